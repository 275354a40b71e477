// UV animation on materials: up to eight interpolators per material, the two texture-coordinate
// matrices built from them, and the material's extension data (a slot mask and the names of the
// slots' animations, resolved through the current UV animation dictionary).
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/stream.h"
#include "engine/world/material.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_stream.h"

namespace {

// The block each material carries for this plugin. The material owns the matrices and the
// interpolators, and for each interpolator that plays a UV animation it also owes one reference on
// that animation, which ReleaseSlot gives back.
struct MaterialData {
    RwMatrix *uv[2];  // channel 0 and channel 1 matrices, present while some node uses them
    RtAnimInterpolator *interpolators[rpUVANIMMAXSLOTS];
};

// Where the block lies inside a material. It is -1 until rpUVAnimMaterialRegister succeeds, and
// Data gives a usable pointer just while it is set.
RwInt32 materialOffset = -1;
// One callback shared by all materials; null means that none is called.
RpUVAnimUVTransformCallBack uvTransformCallBack = nullptr;

MaterialData *Data(void *material)
{
    return reinterpret_cast<MaterialData *>(static_cast<char *>(material) + materialOffset);
}

const MaterialData *Data(const void *material)
{
    return reinterpret_cast<const MaterialData *>(static_cast<const char *>(material) + materialOffset);
}

// The cast holds just for an interpolator that has a current animation of a UV scheme, so callers
// test both before they come here.
const RpUVAnimCustomData *Custom(const RtAnimInterpolator *interpolator)
{
    return static_cast<const RpUVAnimCustomData *>(interpolator->pCurrentAnim->customData);
}

// The channel the interpolator's node feeds, or -1.
RwInt32 NodeChannel(const RtAnimInterpolator *interpolator, RwInt32 node)
{
    // The tests run in this order because the scheme test needs an animation. The last one keeps
    // the node inside nodeToUVChannelMap, since an interpolator may have more nodes than the map
    // has entries.
    if (!interpolator->pCurrentAnim || !RpUVAnimIsUVAnim(interpolator->pCurrentAnim) ||
        node >= rpUVANIMNUMNODECHANNELS) {
        return -1;
    }
    const RwInt32 channel = Custom(interpolator)->nodeToUVChannelMap[node];
    // The map can come straight from a stream, so a value other than 0 or 1 counts as no channel
    // and cannot index the two matrices.
    return channel == 0 || channel == 1 ? channel : -1;
}

// Makes each channel's matrix exist exactly while some interpolator has a node on it.
bool UpdateMatrices(MaterialData *data)
{
    // First collects the channels in use over all slots, then creates or destroys to match. A
    // matrix that is still needed is kept, so its pointer stays the same.
    bool used[2] = {false, false};
    for (RtAnimInterpolator *interpolator : data->interpolators) {
        for (RwInt32 node = 0; interpolator && node < interpolator->numNodes; ++node) {
            const RwInt32 channel = NodeChannel(interpolator, node);
            if (channel >= 0) {
                used[channel] = true;
            }
        }
    }
    for (int channel = 0; channel < 2; ++channel) {
        if (used[channel] && !data->uv[channel]) {
            data->uv[channel] = RwMatrixCreate();
            if (!data->uv[channel]) {
                // Channel 0 may already have been changed when channel 1 fails. A caller that puts
                // the slots back has to call this again to bring the matrices into line, as
                // RpUVAnimMaterialSetAnim does.
                return false;
            }
        } else if (!used[channel] && data->uv[channel]) {
            RwMatrixDestroy(data->uv[channel]);
            data->uv[channel] = nullptr;
        }
    }
    return true;
}

// Makes an interpolator sized for the animation's nodes and its scheme's frame size, and starts
// the animation on it. It takes no reference on the animation: each caller settles that itself, so
// a failure here leaves nothing to give back.
RtAnimInterpolator *CreateInterpolator(RpUVAnim *animation)
{
    const RwInt32 numNodes = RtAnimAnimationGetNumNodes(animation);
    RtAnimInterpolator *const interpolator =
        RtAnimInterpolatorCreate(numNodes, animation->interpInfo->interpKeyFrameSize);
    if (interpolator && !RtAnimInterpolatorSetCurrentAnim(interpolator, animation)) {
        RtAnimInterpolatorDestroy(interpolator);
        return nullptr;
    }
    return interpolator;
}

// Empties a slot and gives back its reference; an empty slot is left alone. The matrices are not
// touched, so a caller that keeps the material has to run UpdateMatrices afterwards.
void ReleaseSlot(MaterialData *data, RwInt32 slot)
{
    if (RtAnimInterpolator *const interpolator = data->interpolators[slot]) {
        if (interpolator->pCurrentAnim && RpUVAnimIsUVAnim(interpolator->pCurrentAnim)) {
            // Done while the interpolator still exists, since the animation is reached through it.
            RpUVAnimDestroy(interpolator->pCurrentAnim);
        }
        RtAnimInterpolatorDestroy(interpolator);
        data->interpolators[slot] = nullptr;
    }
}

RwInt32 SetSlots(const MaterialData *data)
{
    RwInt32 count = 0;
    for (const RtAnimInterpolator *interpolator : data->interpolators) {
        count += interpolator ? 1 : 0;
    }
    return count;
}

void *Construct(void *material, RwInt32, RwInt32)
{
    // All pointers start as null. The copy, the read and the destructor take a null pointer as an
    // empty slot or an unused channel.
    std::memset(Data(material), 0, sizeof(MaterialData));
    return material;
}

void *Destruct(void *material, RwInt32, RwInt32)
{
    MaterialData *const data = Data(material);
    for (RwMatrix *&matrix : data->uv) {
        if (matrix) {
            RwMatrixDestroy(matrix);
            matrix = nullptr;
        }
    }
    for (RwInt32 slot = 0; slot < rpUVANIMMAXSLOTS; ++slot) {
        ReleaseSlot(data, slot);
    }
    return material;
}

// Gives the copy its own interpolators at the source's times, while the animations themselves are
// shared and gain a reference each. Slots without a current animation are left out. The
// destination's slots must be empty, as Construct leaves them, because they are overwritten
// without a release.
void *Copy(void *dst, const void *src, RwInt32, RwInt32)
{
    MaterialData *const to = Data(dst);
    const MaterialData *const from = Data(src);
    for (RwInt32 slot = 0; slot < rpUVANIMMAXSLOTS; ++slot) {
        RtAnimInterpolator *const source = from->interpolators[slot];
        if (!source || !source->pCurrentAnim) {
            continue;
        }
        RtAnimInterpolator *const copy = CreateInterpolator(source->pCurrentAnim);
        if (!copy) {
            // Just the slots below the failing one can hold anything, and each of those has
            // already taken its reference.
            for (RwInt32 undo = 0; undo < slot; ++undo) {
                ReleaseSlot(to, undo);
            }
            return nullptr;
        }
        copy->currentTime = source->currentTime;
        copy->pNextFrame = nullptr;  // the brackets are rebuilt at the next advance
        RtAnimInterpolatorCopy(copy, source);
        RpUVAnimAddRef(copy->pCurrentAnim);
        to->interpolators[slot] = copy;
    }
    // The copy gets its channel matrices too, so that it animates like its source.
    return UpdateMatrices(to) ? dst : nullptr;
}

// A material without animations reports 0. Otherwise the sum is the struct header, four bytes of
// mask and one name field per filled slot, which must match what Write puts out.
RwInt32 Size(const void *material, RwInt32, RwInt32)
{
    const RwInt32 slots = SetSlots(Data(material));
    return slots ? static_cast<RwInt32>(rwCHUNKHEADERSIZE) + 4 + rpUVANIMNAMELENGTH * slots : 0;
}

RwStream *Write(RwStream *stream, RwInt32, const void *material, RwInt32, RwInt32)
{
    const MaterialData *const data = Data(material);
    RwInt32 mask = 0;
    for (RwInt32 slot = 0; slot < rpUVANIMMAXSLOTS; ++slot) {
        // Bit n stands for slot n, so slots 0 and 2 give a mask of 5. The names follow in rising
        // slot order, which is how Read pairs them up again.
        mask |= data->interpolators[slot] ? 1 << slot : 0;
    }
    if (!rpStreamWriteHeader(stream, rwID_STRUCT, 4 + rpUVANIMNAMELENGTH * SetSlots(data)) ||
        !RwStreamWriteInt32(stream, &mask, sizeof(mask))) {
        return nullptr;
    }
    for (const RtAnimInterpolator *interpolator : data->interpolators) {
        if (!interpolator) {
            continue;
        }
        // A slot that plays no UV animation still writes a field of zeros, because the reader
        // expects one name for each bit of the mask. Copying one byte less than the field keeps
        // the closing zero.
        RwChar name[rpUVANIMNAMELENGTH] = {};
        if (interpolator->pCurrentAnim && RpUVAnimIsUVAnim(interpolator->pCurrentAnim)) {
            std::memcpy(name, Custom(interpolator)->name, rpUVANIMNAMELENGTH - 1);
        }
        if (!RwStreamWrite(stream, name, rpUVANIMNAMELENGTH)) {
            return nullptr;
        }
    }
    return stream;
}

// Rebuilds the slots from their names, so the dictionary that holds the animations must be current
// before the material is read. If a later step fails, the slots filled so far stay on the
// material, and Destruct releases them.
RwStream *Read(RwStream *stream, RwInt32 length, void *material, RwInt32, RwInt32)
{
    // Taken before the struct header is read, so that the last step can work out how much of the
    // extension has been consumed.
    const RwUInt64 atStart = RwStreamBytesRemaining(stream);
    RwUInt32 structLength;
    RwInt32 mask;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &structLength, nullptr) || structLength < 4 ||
        !RwStreamReadInt32(stream, &mask, sizeof(mask))) {
        return nullptr;
    }
    MaterialData *const data = Data(material);
    // Counts the bytes of the struct read so far, beginning with the mask.
    RwUInt32 used = 4;
    for (RwInt32 slot = 0; slot < rpUVANIMMAXSLOTS; ++slot) {
        if (!(mask & (1 << slot))) {
            continue;
        }
        RwChar name[rpUVANIMNAMELENGTH];
        // The struct's own length is tested before the stream is touched. With two bits set but
        // room for one name, the second name fails here and does not eat into the data that
        // follows.
        if (used + rpUVANIMNAMELENGTH > structLength ||
            RwStreamRead(stream, name, rpUVANIMNAMELENGTH) != rpUVANIMNAMELENGTH) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, structLength));
            return nullptr;
        }
        used += rpUVANIMNAMELENGTH;
        name[rpUVANIMNAMELENGTH - 1] = 0;
        RtDict *const dictionary = RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema());
        auto *animation = dictionary ? static_cast<RpUVAnim *>(RtDictFindNamedEntry(dictionary, name)) : nullptr;
        if (animation) {
            RpUVAnimAddRef(animation);
        } else {
            // A name the dictionary lacks still loads: an animation that does not move.
            animation = rpUVAnimCreatePlaceholder(name);
            if (!animation) {
                return nullptr;
            }
        }
        // Whichever way the animation was found, one reference is held by now. It passes to the
        // slot, or is given back just below when no interpolator can be made.
        RtAnimInterpolator *const interpolator = CreateInterpolator(animation);
        if (!interpolator) {
            RpUVAnimDestroy(animation);
            return nullptr;
        }
        // A material that already had an animation in this slot gives it up here and does not leak
        // it.
        ReleaseSlot(data, slot);
        data->interpolators[slot] = interpolator;
    }
    // Bytes after the last name are passed over, so a longer struct still loads.
    if (used < structLength && !RwStreamSkip(stream, structLength - used)) {
        return nullptr;
    }
    if (!UpdateMatrices(data)) {
        return nullptr;
    }
    // The extension data ends where its sub-chunk says.
    return rpStreamFinishChunk(stream, atStart, static_cast<RwUInt32>(length)) ? stream : nullptr;
}

}  // namespace

// Reserves the block in every material and hooks up its stream functions. The offset is tested
// first, since those functions reach the data through it.
RwBool rpUVAnimMaterialRegister()
{
    rwPluginOffsetClearOnClose(&materialOffset);
    materialOffset = RpMaterialRegisterPlugin(sizeof(MaterialData), rwID_UVANIMPLUGIN, Construct, Destruct, Copy);
    if (materialOffset < 0) {
        return 0;
    }
    return RpMaterialRegisterPluginStream(rwID_UVANIMPLUGIN, Read, Write, Size) >= 0;
}

void RpUVAnimSetUVTransformCallBack(RpUVAnimUVTransformCallBack callBack) { uvTransformCallBack = callBack; }

// Plays an animation in a slot and takes a reference of its own, so the caller keeps the one it
// had. A slot out of range or an animation that is not a UV one returns null and changes nothing.
RpMaterial *RpUVAnimMaterialSetAnim(RpMaterial *material, RpUVAnim *animation, RwUInt32 slot)
{
    if (slot >= static_cast<RwUInt32>(rpUVANIMMAXSLOTS) || !RpUVAnimIsUVAnim(animation)) {
        return nullptr;
    }
    RtAnimInterpolator *const interpolator = CreateInterpolator(animation);
    if (!interpolator) {
        return nullptr;
    }
    MaterialData *const data = Data(material);
    RtAnimInterpolator *const previous = data->interpolators[slot];
    // Put in place before the old one is released, because UpdateMatrices looks at the slots, and
    // a failure there must still be reversible.
    data->interpolators[slot] = interpolator;
    if (!UpdateMatrices(data)) {
        // A failed call leaves the slot as it was: the new interpolator goes and takes no reference.
        data->interpolators[slot] = previous;
        RtAnimInterpolatorDestroy(interpolator);
        // With the old interpolator back in its slot, this drops a matrix that was made just for
        // the new animation.
        UpdateMatrices(data);
        return nullptr;
    }
    // The animation the slot played before loses the reference its interpolator held.
    data->interpolators[slot] = previous;
    // ReleaseSlot works on what the slot holds, which is why the old interpolator was put back for
    // a moment. The matrices already fit the new one.
    ReleaseSlot(data, static_cast<RwInt32>(slot));
    data->interpolators[slot] = interpolator;
    RpUVAnimAddRef(animation);
    return material;
}

// The material keeps ownership; the result is null for an empty slot as well as for one out of
// range.
RtAnimInterpolator *RpUVAnimMaterialGetInterpolator(RpMaterial *material, RwUInt32 slot)
{
    return slot < static_cast<RwUInt32>(rpUVANIMMAXSLOTS) ? Data(material)->interpolators[slot] : nullptr;
}

// Stores the pointer and nothing else: the old interpolator is not destroyed, no reference is
// taken and the matrices are not updated. The old one is thus the caller's to deal with, and one
// reference on the new one's animation must come with it, as releasing the slot gives one back.
RpMaterial *RpUVAnimMaterialSetInterpolator(RpMaterial *material, RtAnimInterpolator *interpolator, RwUInt32 slot)
{
    if (slot >= static_cast<RwUInt32>(rpUVANIMMAXSLOTS)) {
        return nullptr;
    }
    Data(material)->interpolators[slot] = interpolator;
    return material;
}

// Moves each interpolator to the given time. The matrices keep their old contents until
// RpUVAnimMaterialApplyInterpolators runs.
RpMaterial *RpUVAnimMaterialSetCurrentTime(RpMaterial *material, RwReal time)
{
    for (RtAnimInterpolator *interpolator : Data(material)->interpolators) {
        if (interpolator) {
            RtAnimInterpolatorSetCurrentTime(interpolator, time);
        }
    }
    return material;
}

RpMaterial *RpUVAnimMaterialAddAnimTime(RpMaterial *material, RwReal time)
{
    for (RtAnimInterpolator *interpolator : Data(material)->interpolators) {
        if (interpolator) {
            RtAnimInterpolatorAddAnimTime(interpolator, time);
        }
    }
    return material;
}

RpMaterial *RpUVAnimMaterialSubAnimTime(RpMaterial *material, RwReal time)
{
    for (RtAnimInterpolator *interpolator : Data(material)->interpolators) {
        if (interpolator) {
            RtAnimInterpolatorSubAnimTime(interpolator, time);
        }
    }
    return material;
}

RwBool RpUVAnimMaterialHasAnims(RpMaterial *material) { return SetSlots(Data(material)) > 0; }

// Rebuilds the channel matrices from the frames the interpolators hold now, so the time has to be
// set or advanced first. Several nodes on one channel are combined, slot by slot and node by node.
RpMaterial *RpUVAnimMaterialApplyInterpolators(RpMaterial *material)
{
    MaterialData *const data = Data(material);
    // Starting from identity keeps the last call's transforms from piling up in the matrices.
    for (RwMatrix *matrix : data->uv) {
        if (matrix) {
            RwMatrixSetIdentity(matrix);
        }
    }
    for (RtAnimInterpolator *interpolator : data->interpolators) {
        for (RwInt32 node = 0; interpolator && interpolator->keyFrameApplyCB && node < interpolator->numNodes; ++node) {
            const RwInt32 channel = NodeChannel(interpolator, node);
            if (channel < 0 || !data->uv[channel]) {
                continue;
            }
            RwMatrix transform;
            interpolator->keyFrameApplyCB(&transform, rtANIMGETINTERPFRAME(interpolator, node));
            // Each transform goes in front of what the matrix holds, so a later slot acts on the
            // coordinates before an earlier one. Swapping two slots can therefore change the
            // picture.
            RwMatrixTransform(data->uv[channel], &transform, rwCOMBINEPRECONCAT);
        }
    }
    // Called even when the material has no matrix at all, so the callback must accept null for
    // either channel.
    if (uvTransformCallBack) {
        uvTransformCallBack(material, data->uv[0], data->uv[1]);
    }
    return material;
}

// Null for a channel that no node feeds. The matrix belongs to the material and may be destroyed
// when its animations change, so the pointer should not be kept across such a change.
RwMatrix *RpUVAnimMaterialGetUVTransformMatrix(RpMaterial *material, RwInt32 channel)
{
    return channel == 0 || channel == 1 ? Data(material)->uv[channel] : nullptr;
}
