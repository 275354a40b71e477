// Arbitrary bytes as frame lists (0x0E) whose frames carry animation hierarchies in their
// extension data: each hierarchy read is attached to its frames, posed, its matrices updated
// and cut into sub-hierarchies; the list is written and read back with the same node ids and
// hierarchies.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/framelist.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

// Roots are gathered before anything is destroyed, because destroying a hierarchy frees the child
// frames too, and asking a freed frame for its parent would read dead memory.
void DestroyList(RwFrameList *list)
{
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

// Poses the nodes directly in the current animation's interpolation frames, so no key-frame
// animation is needed. The hierarchy must be attached first, since updating modelling matrices
// writes to the frames tied to its nodes.
void Exercise(RpHAnimHierarchy *hierarchy)
{
    RpHAnimHierarchyAttach(hierarchy);
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        auto *const pose = static_cast<RpHAnimInterpFrame *>(rtANIMGETINTERPFRAME(hierarchy->currentAnim, i));
        // A unit quaternion (0.36 + 0.64 = 1), turning about the Y axis; the translation differs
        // by node through its z.
        pose->q = RtQuat{{0.0f, 0.6f, 0.0f}, 0.8f};
        pose->t = RwV3d{1.0f, 0.0f, static_cast<RwReal>(i)};
    }
    const RwInt32 flags = hierarchy->flags;
    // The first pass uses the flags as read; the others add theirs to them, never to those of the
    // pass before.
    for (const RwInt32 extra : {0, rpHANIMHIERARCHYUPDATEMODELLINGMATRICES | rpHANIMHIERARCHYUPDATELTMS,
                                rpHANIMHIERARCHYLOCALSPACEMATRICES | rpHANIMHIERARCHYUPDATELTMS}) {
        hierarchy->flags = flags | extra;
        RpHAnimHierarchyUpdateMatrices(hierarchy);
    }
    hierarchy->flags = flags;
    // The cap of 64 bounds the work on large hierarchies. Each sub-hierarchy is destroyed before
    // the next is cut, while its parent still exists.
    for (RwInt32 i = 0; i < hierarchy->numNodes && i < 64; ++i) {
        if (RpHAnimHierarchy *const sub = RpHAnimHierarchyCreateSubHierarchy(hierarchy, i, 0, -1)) {
            if (hierarchy->pMatrixArray) {
                RpHAnimHierarchyUpdateMatrices(sub);
            }
            RpHAnimHierarchyDestroy(sub);
        }
    }
    RpHAnimIDGetIndex(hierarchy, 3);
    RwFrameSyncDirty();
}

std::vector<RwUInt8> Write(const RwFrameList *list)
{
    return fuzz_support::WrittenBytes([list](RwStream *s) { return RwFrameListStreamWrite(list, s) != nullptr; });
}

// Runs before Exercise, so it compares the list as it was read. An empty result from Write ends
// the check without a failure.
void RoundTrip(const RwFrameList *list)
{
    std::vector<RwUInt8> first = Write(list);
    if (first.empty()) {
        return;
    }
    // The reported size covers the body only; the chunk header adds 12 bytes, so a body of 100
    // must give 112.
    if (first.size() != RwFrameListStreamGetSize(list) + 12) {
        __builtin_trap();
    }
    RwMemory memory;
    RwStream *const reader = fuzz_support::OpenBody(first, &memory);
    RwFrameList again = {nullptr, 0};
    const bool read = RwFrameListStreamRead(reader, &again) != nullptr;
    RwStreamClose(reader, nullptr);
    // Refusing arbitrary input is normal, but refusing bytes the writer has just produced is a
    // failure.
    if (!read) {
        __builtin_trap();
    }
    // The frame list's own fields are its module's business; every frame must come back with
    // the same node id and the same hierarchy.
    if (again.numFrames != list->numFrames) {
        __builtin_trap();
    }
    for (RwInt32 i = 0; i < list->numFrames; ++i) {
        const RpHAnimHierarchy *const a = RpHAnimFrameGetHierarchy(list->frames[i]);
        const RpHAnimHierarchy *const b = RpHAnimFrameGetHierarchy(again.frames[i]);
        // The negations compare presence only. Past this test a and b are both null or both set,
        // so checking a alone is enough below.
        if (RpHAnimFrameGetID(list->frames[i]) != RpHAnimFrameGetID(again.frames[i]) || !a != !b) {
            __builtin_trap();
        }
        if (a && (a->numNodes != b->numNodes || a->flags != b->flags ||
                  a->currentAnim->maxInterpKeyFrameSize != b->currentAnim->maxInterpKeyFrameSize)) {
            __builtin_trap();
        }
        // Equal node counts were established above, so n stays within both node arrays. A frame
        // without a hierarchy skips the loop.
        for (RwInt32 n = 0; a && n < a->numNodes; ++n) {
            const RpHAnimNodeInfo &x = a->pNodeInfo[n];
            const RpHAnimNodeInfo &y = b->pNodeInfo[n];
            if (x.nodeID != y.nodeID || x.nodeIndex != y.nodeIndex || x.flags != y.flags) {
                __builtin_trap();
            }
        }
    }
    DestroyList(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The plug-ins are handed to the engine's start because they extend the frame, and must be
    // attached before the first frame is created.
    static engine_test::StartedEngine engine(1 << 20, fuzz_support::AttachAnimationPlugins);
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type != rwID_FRAMELIST) {
            return fuzz_support::ChunkRead::Skipped;
        }
        RwFrameList list = {nullptr, 0};
        // A refused list is not destroyed here; only a successful read hands over frames to
        // release.
        if (!RwFrameListStreamRead(stream, &list)) {
            return fuzz_support::ChunkRead::Refused;
        }
        RoundTrip(&list);
        for (RwInt32 i = 0; i < list.numFrames; ++i) {
            if (RpHAnimHierarchy *const hierarchy = RpHAnimFrameGetHierarchy(list.frames[i])) {
                Exercise(hierarchy);
            }
        }
        DestroyList(&list);
        return fuzz_support::ChunkRead::Taken;
    });
    // The engine outlives this input, so pending frame updates are settled before the next one.
    RwFrameSyncDirty();
    return 0;
}
