// The UV animation module: its registration, keyframe schemes and dictionary schema, and UV
// animations with their reference counts.
#include "engine/world/uvanim.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"

namespace {

// Plugs UV animations into the animation toolkit and the dictionary system. Opening the module
// registers two keyframe schemes and the dictionary schema; after that RpUVAnimCreate makes an
// animation by naming a scheme's type ID and fills in its custom data. That custom data holds the
// name, the channel map and a reference count, and the schema's entry callbacks work through the
// same reference functions as other callers. An animation is freed when its last reference is
// dropped.
constexpr RwUInt32 freeListHint = 0x40135;
constexpr RwUInt32 schemaCompatibilityVersion = 0x36000;

// Both values are read only when the module opens, so RpUVAnimSetFreeListCreateParams has to be
// called before that to have an effect.
RwInt32 entriesPerBlock = 128;
RwInt32 blocksToPreallocate = 1;
RwFreeList freeListSpace;
RwFreeList *freeList = nullptr;
RwInt32 openCount = 0;

const RtAnimInterpolatorInfo linearScheme = {
    rpUVANIMLINEARKEYFRAMETYPEID,
    static_cast<RwInt32>(sizeof(RpUVAnimInterpFrame)),
    static_cast<RwInt32>(sizeof(RpUVAnimKeyFrame)),
    RpUVAnimLinearKeyFrameApply,
    RpUVAnimLinearKeyFrameBlend,
    RpUVAnimLinearKeyFrameInterpolate,
    RpUVAnimLinearKeyFrameAdd,
    RpUVAnimLinearKeyFrameMulRecip,
    RpUVAnimKeyFrameStreamRead,
    RpUVAnimKeyFrameStreamWrite,
    RpUVAnimKeyFrameStreamGetSize,
    static_cast<RwInt32>(sizeof(RpUVAnimCustomData)),
};

// Differs from the linear scheme in its type ID and its five keyframe operations. The sizes and
// stream callbacks are shared, because the keyframe data is a union of both forms.
const RtAnimInterpolatorInfo paramScheme = {
    rpUVANIMPARAMKEYFRAMETYPEID,
    static_cast<RwInt32>(sizeof(RpUVAnimInterpFrame)),
    static_cast<RwInt32>(sizeof(RpUVAnimKeyFrame)),
    RpUVAnimParamKeyFrameApply,
    RpUVAnimParamKeyFrameBlend,
    RpUVAnimParamKeyFrameInterpolate,
    RpUVAnimParamKeyFrameAdd,
    RpUVAnimParamKeyFrameMulRecip,
    RpUVAnimKeyFrameStreamRead,
    RpUVAnimKeyFrameStreamWrite,
    RpUVAnimKeyFrameStreamGetSize,
    static_cast<RwInt32>(sizeof(RpUVAnimCustomData)),
};

void AddRefEntry(void *entry) { RpUVAnimAddRef(static_cast<RpUVAnim *>(entry)); }
// Drops one reference only, so an animation that a material or other holder still references
// outlives its dictionary entry.
void DestroyEntry(void *entry) { RpUVAnimDestroy(static_cast<RpUVAnim *>(entry)); }
const RwChar *EntryName(const void *entry) { return RpUVAnimGetName(static_cast<const RpUVAnim *>(entry)); }
RwUInt32 EntrySize(const void *entry)
{
    return static_cast<RwUInt32>(RtAnimAnimationStreamGetSize(static_cast<const RtAnimAnimation *>(entry)));
}

// A dictionary entry must be a UV animation: an animation chunk of another scheme is refused.
void *ReadEntry(RwStream *stream)
{
    RtAnimAnimation *const animation = RtAnimAnimationStreamRead(stream);
    if (animation && !RpUVAnimIsUVAnim(animation)) {
        // Destroyed through the toolkit and not RpUVAnimDestroy, because the reference count lies
        // in custom data that this animation may not have.
        RtAnimAnimationDestroy(animation);
        rtAnimErrorPost(rtANIMERRORUNKNOWNTYPE);
        return nullptr;
    }
    return animation;
}

RwBool WriteEntry(const void *entry, RwStream *stream)
{
    return RtAnimAnimationStreamWrite(static_cast<const RtAnimAnimation *>(entry), stream);
}

// Entries are stored as ordinary animation chunks, so the chunk ID does not show which scheme they
// use; ReadEntry has to check that.
RtDictType schema = {
    "UVAnim",   rwID_UVANIMDICT, rwID_ANIMANIMATION, schemaCompatibilityVersion,
    nullptr,    nullptr,         AddRefEntry,        DestroyEntry,
    EntryName,  EntrySize,       ReadEntry,          nullptr,
    WriteEntry,
};

void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    // The custom data of UV animations lives in the toolkit's allocation of each animation; the
    // freelist is kept so that the module fails to open where its users expect it to.
    freeList = RwFreeListCreateAndPreallocateSpace(sizeof(RpUVAnimCustomData), entriesPerBlock, 4, blocksToPreallocate,
                                                   &freeListSpace, freeListHint);
    if (!freeList) {
        return nullptr;
    }
    // Undoes the freelist on failure, since the module then counts as not opened.
    if (!RtDictTypeInit(&schema)) {
        RwFreeListDestroy(freeList);
        freeList = nullptr;
        return nullptr;
    }
    RtAnimRegisterInterpolationScheme(&linearScheme);
    RtAnimRegisterInterpolationScheme(&paramScheme);
    ++openCount;
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    --openCount;
    RtDictTypeDestruct(&schema);
    if (freeList) {
        RwFreeListDestroy(freeList);
        freeList = nullptr;
    }
    return instance;
}

// Does no checking: the animation must be one that RpUVAnimIsUVAnim accepts, as other schemes may
// keep different custom data or none.
RpUVAnimCustomData *Custom(const RpUVAnim *animation)
{
    return static_cast<RpUVAnimCustomData *>(animation->customData);
}

}  // namespace

RwBool RpUVAnimPluginAttach()
{
    if (RwEngineRegisterPlugin(0, rwID_UVANIMPLUGIN, ModuleOpen, ModuleClose) < 0) {
        return 0;
    }
    return rpUVAnimMaterialRegister();
}

void RpUVAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    entriesPerBlock = blockSize;
    blocksToPreallocate = numBlocksToPrealloc;
}

RtDictType *RpUVAnimGetDictSchema() { return &schema; }

RwBool RpUVAnimIsUVAnim(const RtAnimAnimation *animation)
{
    const RwInt32 type = animation->interpInfo->typeID;
    return (type == rpUVANIMLINEARKEYFRAMETYPEID || type == rpUVANIMPARAMKEYFRAMETYPEID) && animation->customData;
}

// Returns null for a scheme other than 0 or 1 and when the toolkit cannot create the animation.
// Nodes past the eighth get no entry in the channel map, and without a map every node feeds
// channel 0. The caller holds the first reference.
RpUVAnim *RpUVAnimCreate(const RwChar *name, RwUInt32 numNodes, RwUInt32 numFrames, RwReal duration,
                         const RwUInt32 *nodeIndexToUVChannelMap, RwInt32 scheme)
{
    if (scheme != 0 && scheme != 1) {
        return nullptr;
    }
    RpUVAnim *const animation =
        RtAnimAnimationCreate(scheme == 0 ? rpUVANIMLINEARKEYFRAMETYPEID : rpUVANIMPARAMKEYFRAMETYPEID,
                              static_cast<RwInt32>(numFrames), 0, duration);
    if (!animation) {
        return nullptr;
    }
    RpUVAnimCustomData *const custom = Custom(animation);
    // The zeroing also terminates the name: of a 40-character name strncpy copies 31 characters,
    // and the last byte stays 0.
    std::memset(custom, 0, sizeof(*custom));
    if (name) {
        std::strncpy(custom->name, name, rpUVANIMNAMELENGTH - 1);
    }
    for (RwUInt32 i = 0; i < numNodes && i < rpUVANIMNUMNODECHANNELS; ++i) {
        custom->nodeToUVChannelMap[i] = nodeIndexToUVChannelMap ? static_cast<RwInt32>(nodeIndexToUVChannelMap[i]) : 0;
    }
    custom->refCount = 1;
    return animation;
}

RpUVAnim *RpUVAnimAddRef(RpUVAnim *animation)
{
    ++Custom(animation)->refCount;
    return animation;
}

// After a create and one RpUVAnimAddRef the count is 2; the first call here leaves 1 and the
// second reaches 0 and frees the animation. The result is 1 either way.
RwBool RpUVAnimDestroy(RpUVAnim *animation)
{
    if (--Custom(animation)->refCount <= 0) {
        RtAnimAnimationDestroy(animation);
    }
    return 1;
}

const RwChar *RpUVAnimGetName(const RpUVAnim *animation) { return Custom(animation)->name; }

RpUVAnim *rpUVAnimCreatePlaceholder(const RwChar *name)
{
    const RwUInt32 channels[1] = {0};
    RpUVAnim *const animation = RpUVAnimCreate(name, 1, 2, 1.0f, channels, 0);
    if (!animation) {
        return nullptr;
    }
    // Two identity keyframes, at times 0 and 1 to match the duration of 1, so the placeholder
    // leaves texture coordinates unchanged at any time.
    for (RwInt32 i = 0; i < 2; ++i) {
        auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        k->time = static_cast<RwReal>(i);
        k->data.linear = RpUVAnimLinearKeyFrameData{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
    }
    // Keyframes of one node are chained backwards; with a single node, the second follows the
    // first.
    static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 1))->prevFrame =
        static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 0));
    return animation;
}
