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
#include "tests/engine/core/fake_device.h"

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

struct FuzzEngine {
    engine_test::FakeDevice device;
    FuzzEngine()
    {
        device.Install();
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        if (!RwEngineInit(nullptr, 0, 1 << 20) || RwFrameRegisterPlugin(4, 0xF1, CountConstruct, CountDestruct, nullptr) < 0 ||
            !RwEngineOpen(&params) || !RwEngineStart()) {
            __builtin_trap();
        }
    }
};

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
    RwStream *const writer = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!writer) {
        return;
    }
    const bool written = RwFrameListStreamWrite(list, writer) != nullptr;
    RwMemory memory = {nullptr, 0};
    RwStreamClose(writer, &memory);
    if (written) {
        if (memory.length != RwFrameListStreamGetSize(list) + rwCHUNKHEADERSIZE) {
            __builtin_trap();
        }
        RwMemory body = {memory.start + rwCHUNKHEADERSIZE, memory.length - rwCHUNKHEADERSIZE};
        RwStream *const reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &body);
        RwFrameList again = {nullptr, 0};
        if (reader && RwFrameListStreamRead(reader, &again)) {
            if (again.numFrames != list->numFrames) {
                __builtin_trap();
            }
            DestroyList(&again);
        }
        if (reader) {
            RwStreamClose(reader, nullptr);
        }
    }
    RwFree(memory.start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine engine;
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    RwChunkHeaderInfo header;
    while (RwStreamReadChunkHeaderInfo(stream, &header)) {
        if (header.type == rwID_FRAMELIST) {
            RwFrameList list = {nullptr, 0};
            if (!RwFrameListStreamRead(stream, &list)) {
                break;
            }
            CheckList(&list);
            RwFrameSyncDirty();
            WriteAndReadBack(&list);
            DestroyList(&list);
        } else if (header.type == rwID_MATRIX) {
            RwMatrix *const matrix = RwMatrixStreamRead(stream, nullptr);
            if (!matrix) {
                break;
            }
            RwMatrixDestroy(matrix);
        } else if (!RwStreamSkip(stream, header.length)) {
            break;
        }
    }
    RwStreamClose(stream, nullptr);
    RwFrameSyncDirty();
    if (liveFrames != 0) {
        __builtin_trap();
    }
    RwError error;
    RwErrorGet(&error);
    return 0;
}
