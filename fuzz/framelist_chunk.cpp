// Arbitrary bytes as a sequence of chunks: frame-list chunks go to the frame-list reader,
// matrix chunks to the matrix reader, anything else is skipped. A list that is read must
// hold together (every parent earlier than its child), write back and read back the same
// size; every frame is destroyed afterwards, which a frame plug-in counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/framelist.h"
#include "engine/core/stream.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

int liveFrames = 0;

void *CountConstruct(void *frame, RwInt32, RwInt32)
{
    ++liveFrames;
    return frame;
}

void *CountDestruct(void *frame, RwInt32, RwInt32)
{
    --liveFrames;
    return frame;
}

bool RegisterCounter() { return RwFrameRegisterPlugin(4, 0xF1, CountConstruct, CountDestruct, nullptr) >= 0; }

void DestroyList(RwFrameList *list)
{
    // Roots carry the rest of the frames.
    std::vector<RwFrame *> roots;
    for (RwInt32 i = 0; i < list->numFrames; ++i) {
        if (!RwFrameGetParent(list->frames[i])) {
            roots.push_back(list->frames[i]);
        }
    }
    for (RwFrame *root : roots) {
        RwFrameDestroyHierarchy(root);
    }
    RwFrameListDeinitialize(list);
}

void CheckList(const RwFrameList *list)
{
    if (list->numFrames < 1) {
        __builtin_trap();
    }
    for (RwInt32 i = 0; i < list->numFrames; ++i) {
        RwInt32 parentIndex = -1;
        RwFrame *const parent = RwFrameGetParent(list->frames[i]);
        if (parent && (!RwFrameListFindFrame(list, parent, &parentIndex) || parentIndex >= i)) {
            __builtin_trap();
        }
    }
}

void WriteAndReadBack(RwFrameList *list)
{
    const auto write = [&](RwStream *writer) { return RwFrameListStreamWrite(list, writer) != nullptr; };
    fuzz_support::WriteAndReadBack(RwFrameListStreamGetSize(list), write, [&](RwStream *reader) {
        RwFrameList again = {nullptr, 0};
        if (RwFrameListStreamRead(reader, &again)) {
            if (again.numFrames != list->numFrames) {
                __builtin_trap();
            }
            DestroyList(&again);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, RegisterCounter);
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type == rwID_FRAMELIST) {
            RwFrameList list = {nullptr, 0};
            if (!RwFrameListStreamRead(stream, &list)) {
                return fuzz_support::ChunkRead::Refused;
            }
            CheckList(&list);
            RwFrameSyncDirty();
            WriteAndReadBack(&list);
            DestroyList(&list);
            return fuzz_support::ChunkRead::Taken;
        }
        if (header.type == rwID_MATRIX) {
            RwMatrix *const matrix = RwMatrixStreamRead(stream, nullptr);
            if (!matrix) {
                return fuzz_support::ChunkRead::Refused;
            }
            RwMatrixDestroy(matrix);
            return fuzz_support::ChunkRead::Taken;
        }
        return fuzz_support::ChunkRead::Skipped;
    });
    RwFrameSyncDirty();
    if (liveFrames != 0) {
        __builtin_trap();
    }
    return 0;
}
