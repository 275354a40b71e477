// The animation toolkit's registration and scheme registry, and keyframe animations: one
// allocation of header, keyframes and custom data.
#include "engine/world/anim.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"

namespace {

constexpr RwUInt32 freeListHint = 0x4001B;
constexpr RwUInt32 animationHint = 0x3001B;
// Nothing allocates from the toolkit's freelist; it exists so that the open can fail as the
// toolkit's users expect when memory is short.
constexpr RwInt32 freeListEntrySize = 4;

// Animations keep pointers to these entries in interpInfo, so an entry must stay in its place once
// registered. The first schemeCount entries are in use.
RtAnimInterpolatorInfo schemes[rtANIMMAXSCHEMES];
RwInt32 schemeCount = 0;
RwInt32 entriesPerBlock = 128;
RwInt32 blocksToPreallocate = 1;
RwFreeList freeListSpace;
RwFreeList *freeList = nullptr;

// Returning null makes the open fail; returning the instance reports success.
void *ToolkitOpen(void *instance, RwInt32, RwInt32)
{
    freeList = RwFreeListCreateAndPreallocateSpace(freeListEntrySize, entriesPerBlock, 4, blocksToPreallocate,
                                                   &freeListSpace, freeListHint);
    return freeList ? instance : nullptr;
}

void *ToolkitClose(void *instance, RwInt32, RwInt32)
{
    if (freeList) {
        RwFreeListDestroy(freeList);
        freeList = nullptr;
    }
    // Empties the registry, so schemes have to be registered again after the engine is reopened.
    schemeCount = 0;
    return instance;
}

}  // namespace

void rtAnimErrorPost(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rwID_ANIMPLUGIN), code};
    RwErrorSet(&error);
}

RwBool RtAnimInitialize() { return RwEngineRegisterPlugin(0, rwID_ANIMPLUGIN, ToolkitOpen, ToolkitClose) > 0; }

// The values are read only when ToolkitOpen runs, so a call after that has no effect on the
// freelist already made.
void RtAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    entriesPerBlock = blockSize;
    blocksToPreallocate = numBlocksToPrealloc;
}

// Stores a copy, so the caller's structure need not outlive the call. Duplicates are looked for
// first, so a repeated type id reports that error even when the registry is full.
RwBool RtAnimRegisterInterpolationScheme(const RtAnimInterpolatorInfo *info)
{
    for (RwInt32 i = 0; i < schemeCount; ++i) {
        if (schemes[i].typeID == info->typeID) {
            rtAnimErrorPost(rtANIMERRORTYPEREGISTERED);
            return 0;
        }
    }
    if (schemeCount >= rtANIMMAXSCHEMES) {
        rtAnimErrorPost(rtANIMERRORREGISTRYFULL);
        return 0;
    }
    schemes[schemeCount++] = *info;
    return 1;
}

// Returns the registry's own entry, not a copy, and posts an error when the id is unknown.
RtAnimInterpolatorInfo *RtAnimGetInterpolatorInfo(RwInt32 typeID)
{
    for (RwInt32 i = 0; i < schemeCount; ++i) {
        if (schemes[i].typeID == typeID) {
            return &schemes[i];
        }
    }
    rtAnimErrorPost(rtANIMERRORUNKNOWNTYPE);
    return nullptr;
}

RtAnimAnimation *RtAnimAnimationCreate(RwInt32 typeID, RwInt32 numFrames, RwInt32 flags, RwReal duration)
{
    RtAnimInterpolatorInfo *const info = RtAnimGetInterpolatorInfo(typeID);
    if (!info) {
        return nullptr;
    }
    // Negative sizes would turn into huge ones in the size_t casts below. Zero keyframes are
    // allowed.
    if (numFrames < 0 || info->animKeyFrameSize <= 0 || info->customDataSize < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, numFrames));
        return nullptr;
    }
    // Ten keyframes of 36 bytes with 8 bytes of custom data take 368 bytes after the header, and
    // customData then points 360 bytes past pFrames.
    const size_t frameBytes = static_cast<size_t>(numFrames) * static_cast<size_t>(info->animKeyFrameSize);
    const size_t total = sizeof(RtAnimAnimation) + frameBytes + static_cast<size_t>(info->customDataSize);
    auto *const animation = static_cast<RtAnimAnimation *>(RwMalloc(total, animationHint));
    if (!animation) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, total));
        return nullptr;
    }
    // The keyframes are the caller's to fill; zeroing them keeps a half-filled animation from
    // holding stray pointers.
    std::memset(animation + 1, 0, frameBytes + static_cast<size_t>(info->customDataSize));
    animation->interpInfo = info;
    animation->numFrames = numFrames;
    animation->flags = flags;
    animation->duration = duration;
    animation->pFrames = animation + 1;
    animation->customData =
        info->customDataSize > 0 ? static_cast<void *>(static_cast<char *>(animation->pFrames) + frameBytes) : nullptr;
    return animation;
}

// The single free releases keyframes and custom data too. The scheme belongs to the registry and
// stays.
RwBool RtAnimAnimationDestroy(RtAnimAnimation *animation)
{
    RwFree(animation);
    return 1;
}

// Each node's first keyframe comes before any second one, so the index of the keyframe linked back
// to the very first equals the node count. With three nodes, keyframe 3 is the first whose
// prevFrame is keyframe 0, giving 3. If no keyframe links back, the result is numFrames.
RwInt32 RtAnimAnimationGetNumNodes(const RtAnimAnimation *animation)
{
    if (animation->numFrames <= 0) {
        return 0;
    }
    const void *const first = animation->pFrames;
    RwInt32 count = 0;
    while (count < animation->numFrames &&
           static_cast<const RtAnimKeyFrameHeader *>(rtANIMGETKEYFRAME(animation, count))->prevFrame != first) {
        ++count;
    }
    return count;
}

// Rewrites the keyframes in place, combining each one with the inverse of its node's pose at the
// given time through the scheme's callback. A failure to create or set up the interpolator returns
// 0 before any keyframe is changed.
RwBool RtAnimAnimationMakeDelta(RtAnimAnimation *animation, RwInt32 numNodes, RwReal time)
{
    RtAnimInterpolatorInfo *const info = animation->interpInfo;
    RtAnimInterpolator *const pose = RtAnimInterpolatorCreate(numNodes, info->interpKeyFrameSize);
    if (!pose) {
        return 0;
    }
    if (!RtAnimInterpolatorSetCurrentAnim(pose, animation)) {
        RtAnimInterpolatorDestroy(pose);
        return 0;
    }
    // The pose must be taken before the loop rewrites the keyframes it is interpolated from.
    RtAnimInterpolatorSetCurrentTime(pose, time);
    // A scheme without this callback leaves the animation as it was, and the call still returns 1.
    if (info->keyFrameMulRecipCB) {
        const RwInt32 count = animation->numFrames;
        for (RwInt32 node = 0; node < numNodes; ++node) {
            void *const poseFrame = rtANIMGETINTERPFRAME(pose, node);
            // A node's first keyframe sits at the node's own index, so numNodes must not exceed
            // the animation's node count.
            RwInt32 current = node;
            info->keyFrameMulRecipCB(rtANIMGETKEYFRAME(animation, current), poseFrame);
            // The node's chain ends at the keyframe timed at the duration; a chain that never
            // gets there ends with the array.
            while (static_cast<RtAnimKeyFrameHeader *>(rtANIMGETKEYFRAME(animation, current))->time <
                   animation->duration) {
                const void *const from = rtANIMGETKEYFRAME(animation, current);
                // Links point backwards, so the search for the keyframe that names this one as its
                // previous only has to look ahead. If keyframe 2 links to 0 and 4 links to 2, node
                // 0 visits 0, 2 and 4.
                RwInt32 next = current + 1;
                while (next < count &&
                       static_cast<RtAnimKeyFrameHeader *>(rtANIMGETKEYFRAME(animation, next))->prevFrame != from) {
                    ++next;
                }
                if (next >= count) {
                    break;
                }
                current = next;
                info->keyFrameMulRecipCB(rtANIMGETKEYFRAME(animation, current), poseFrame);
            }
        }
    }
    RtAnimInterpolatorDestroy(pose);
    return 1;
}
