// 2-D animations: the animation toolkit's freelists, keyframe stepping and time, prop lists,
// interpolation and the animation chunk.
#include "engine/toolkit2d/rt2d_anim.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"

namespace {

// Plays keyframed changes onto the objects of a 2-D scene. An animation holds an array of times
// and keyframe lists plus a cursor: previous is the keyframe last passed and next the one ahead,
// with -1 for none. Moving in time steps this cursor and applies each passed list to a prop list,
// which collects updates until Rt2dPropListApply hands them to the objects. Records come from
// freelists, so Rt2dAnimOpen must run before anything is created. Streams carry the keyframes, and
// copying an animation goes through a stream in memory.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_ANIM);
// The least a keyframe takes in a stream: its time and the headers of its list chunk.
constexpr RwUInt64 kLeastKeyFrame = 4 + rwCHUNKHEADERSIZE + 12;

// Read only when Rt2dAnimOpen makes the lists, so new values take effect at the next open.
rt2dFreeListParams params = {20, 1};
// Indexed by record kind; null while closed and for a list that could not be made.
RwFreeList *freeLists[rt2dANIMRECORDS] = {};
bool opened = false;
// One callback shared by all animations; null when no one is to be told.
Rt2dAnimOnEndReachedCallBack endReached = nullptr;

RwInt32 RecordSize(rt2dAnimRecord kind)
{
    switch (kind) {
    case rt2dANIMRECORDANIM:
        return sizeof(Rt2dAnim);
    case rt2dANIMRECORDMAESTRO:
        return sizeof(Rt2dMaestro);
    case rt2dANIMRECORDQUEUE:
        return sizeof(Rt2dMessageQueue);
    case rt2dANIMRECORDKEYFRAMELIST:
        return sizeof(Rt2dKeyFrameList);
    case rt2dANIMRECORDPROPS:
        return sizeof(Rt2dAnimProps);
    case rt2dANIMRECORDFRAMETABLE:
        return sizeof(Rt2dFrameTable);
    default:
        return 0;
    }
}

// Needs a non-null array. Callers check an index against KeyFrameCount first, which answers 0 when
// there is no array.
Rt2dKeyFrame *KeyFrames(const Rt2dAnim *anim) { return static_cast<Rt2dKeyFrame *>(anim->keyframes->entries); }

RwInt32 KeyFrameCount(const Rt2dAnim *anim) { return anim->keyframes ? anim->keyframes->count : 0; }

void ApplyKeyFrame(Rt2dAnim *anim, Rt2dAnimProps *props, RwInt32 index)
{
    // Null props are allowed: the cursor then moves through the keyframes without recording any
    // updates.
    if (props && index >= 0 && index < KeyFrameCount(anim)) {
        Rt2dKeyFrameListApply(KeyFrames(anim)[index].list, props);
    }
}

void StepForward(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    // Needs next to be a valid index. With three keyframes and next at 2, previous becomes 2 and
    // next -1, which stops further forward steps.
    const RwInt32 i = anim->next;
    anim->time = KeyFrames(anim)[i].time;
    ApplyKeyFrame(anim, props, i);
    anim->previous = i;
    anim->next = i + 1 < KeyFrameCount(anim) ? i + 1 : -1;
}

// Back to the keyframe before the previous one, which is applied (nothing before the first).
void StepBackward(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    // Needs previous to be at least 0. From previous 2 the cursor moves to previous 1 and next 2,
    // at keyframe 1's time; from previous 0 it moves to -1 and 0, at time zero.
    anim->next = anim->previous;
    anim->previous = anim->previous - 1;
    if (anim->previous >= 0) {
        anim->time = KeyFrames(anim)[anim->previous].time;
        ApplyKeyFrame(anim, props, anim->previous);
    } else {
        anim->time = 0.0f;
    }
}

// The greatest keyframe time, or 0 for an animation without keyframes.
RwReal LastTime(const Rt2dAnim *anim) { return anim->last >= 0 ? KeyFrames(anim)[anim->last].time : 0.0f; }

Rt2dObject *const *Objects(const Rt2dAnimProps *props)
{
    return static_cast<Rt2dObject *const *>(props->objects->entries);
}

}  // namespace

void Rt2dAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    params = {blockSize, numBlocksToPrealloc};
}

RwBool Rt2dAnimOpen()
{
    // Opening again first destroys the present lists, so no record taken from them may still be in
    // use.
    if (opened) {
        Rt2dAnimClose();
    }
    bool ok = true;
    for (RwInt32 kind = 0; kind < rt2dANIMRECORDS; ++kind) {
        freeLists[kind] = rt2dCreateFreeList(RecordSize(static_cast<rt2dAnimRecord>(kind)), 8, params, 20, rt2dID_ANIM);
        // The loop goes on after a failure, and the toolkit counts as open even then, so that
        // Rt2dAnimClose or a second open clears away the lists that were made.
        ok = ok && freeLists[kind];
    }
    opened = true;
    return ok;
}

void Rt2dAnimClose()
{
    for (RwFreeList *&list : freeLists) {
        if (list) {
            RwFreeListDestroy(list);
            list = nullptr;
        }
    }
    opened = false;
}

RwBool Rt2dAnimIsOpen() { return opened; }

void *rt2dAnimAlloc(rt2dAnimRecord kind)
{
    // Gives null for a kind out of range and before the toolkit is open, which the create
    // functions pass on as their own failure.
    RwFreeList *const list = kind >= 0 && kind < rt2dANIMRECORDS ? freeLists[kind] : nullptr;
    return list ? RwFreeListAlloc(list, kHint) : nullptr;
}

void rt2dAnimFree(rt2dAnimRecord kind, void *record)
{
    RwFreeList *const list = kind >= 0 && kind < rt2dANIMRECORDS ? freeLists[kind] : nullptr;
    if (list && record) {
        RwFreeListFree(list, record);
    }
}

// Animations.

Rt2dAnim *rt2dAnimInit(Rt2dAnim *anim)
{
    *anim = Rt2dAnim{RwGrowableArrayCreate(sizeof(Rt2dKeyFrame), kHint), 1.0f, 0.0f, rt2dANIMINTERPOLATE, -1, -1, -1};
    // On failure the record is left with default values and a null array. It still belongs to the
    // caller, and rt2dAnimDeinit accepts it.
    return anim->keyframes ? anim : nullptr;
}

void rt2dAnimDeinit(Rt2dAnim *anim)
{
    if (anim->keyframes) {
        // The animation owns its keyframe lists, so they are destroyed before the array that
        // points to them. The reset afterwards makes a second call harmless.
        for (RwInt32 i = 0; i < KeyFrameCount(anim); ++i) {
            Rt2dKeyFrameListDestroy(KeyFrames(anim)[i].list);
        }
        RwGrowableArrayDestroy(anim->keyframes);
    }
    *anim = Rt2dAnim{nullptr, 1.0f, 0.0f, 0, -1, -1, -1};
}

Rt2dAnim *Rt2dAnimCreate()
{
    auto *const anim = static_cast<Rt2dAnim *>(rt2dAnimAlloc(rt2dANIMRECORDANIM));
    if (!anim) {
        return nullptr;
    }
    if (!rt2dAnimInit(anim)) {
        rt2dAnimFree(rt2dANIMRECORDANIM, anim);
        return nullptr;
    }
    return anim;
}

// The prop list is not touched; it has to be destroyed separately.
RwBool Rt2dAnimDestroy(Rt2dAnim *anim, Rt2dAnimProps *)
{
    if (!anim) {
        return 0;
    }
    rt2dAnimDeinit(anim);
    rt2dAnimFree(rt2dANIMRECORDANIM, anim);
    return 1;
}

// On success the animation owns the list and will destroy it; on null the list still belongs to
// the caller. The cursor does not move, so after adding to a new animation call Rt2dAnimReset to
// point next at the first keyframe.
Rt2dAnim *Rt2dAnimAddKeyFrameList(Rt2dAnim *anim, Rt2dKeyFrameList *list, RwReal time)
{
    if (!anim || !list || !anim->keyframes) {
        return nullptr;
    }
    // Keyframes are kept in the order they are added, and stepping follows that order, so add them
    // by rising time.
    auto *const entry = static_cast<Rt2dKeyFrame *>(RwGrowableArrayGetNewEntry(anim->keyframes, kHint));
    if (!entry) {
        return nullptr;
    }
    *entry = Rt2dKeyFrame{time, list};
    const RwInt32 index = KeyFrameCount(anim) - 1;
    // last points to the keyframe with the greatest time. An equal time does not replace it: times
    // 0, 2 and 2 leave last at 1.
    if (anim->last < 0 || time > LastTime(anim)) {
        anim->last = index;
    }
    return anim;
}

Rt2dAnim *Rt2dAnimSetSpeed(Rt2dAnim *anim, RwReal speed)
{
    // Used by Rt2dAnimAddDeltaTime and for the overshoot; a negative speed plays backwards.
    // Rt2dAnimSetTime takes positions that are not scaled by it.
    anim->speed = speed;
    return anim;
}

Rt2dAnim *Rt2dAnimSetInterpolate(Rt2dAnim *anim, RwBool on)
{
    if (on) {
        anim->flags |= rt2dANIMINTERPOLATE;
    } else {
        anim->flags &= ~rt2dANIMINTERPOLATE;
    }
    return anim;
}

RwBool Rt2dAnimIsInterpolated(const Rt2dAnim *anim) { return (anim->flags & rt2dANIMINTERPOLATE) != 0; }
RwInt32 Rt2dAnimGetKeyFrameCount(const Rt2dAnim *anim) { return KeyFrameCount(anim); }

// The list returned still belongs to the animation; an index out of range gives null.
Rt2dKeyFrameList *Rt2dAnimGetKeyFrameListByIndex(const Rt2dAnim *anim, RwInt32 index)
{
    return index >= 0 && index < KeyFrameCount(anim) ? KeyFrames(anim)[index].list : nullptr;
}

RwReal Rt2dAnimGetCurrentTime(const Rt2dAnim *anim) { return anim->time; }
RwReal Rt2dAnimGetFinalKeyFrameTime(const Rt2dAnim *anim) { return LastTime(anim); }
RwInt32 Rt2dAnimGetPrevFrameIndex(const Rt2dAnim *anim) { return anim->previous; }

RwReal Rt2dAnimGetPrevFrameTime(const Rt2dAnim *anim)
{
    return anim->previous >= 0 ? KeyFrames(anim)[anim->previous].time : 0.0f;
}

// With no keyframe ahead this gives the keyframe count, one past the last valid index, rather than
// the -1 stored inside.
RwInt32 Rt2dAnimGetNextFrameIndex(const Rt2dAnim *anim) { return anim->next >= 0 ? anim->next : KeyFrameCount(anim); }

RwReal Rt2dAnimGetNextFrameTime(const Rt2dAnim *anim)
{
    return anim->next >= 0 ? KeyFrames(anim)[anim->next].time : LastTime(anim);
}

Rt2dAnim *Rt2dAnimReset(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    if (!anim) {
        return nullptr;
    }
    anim->time = 0.0f;
    anim->previous = -1;
    anim->next = KeyFrameCount(anim) > 0 ? 0 : -1;
    // Keyframe 0 is applied but not passed: previous stays -1, so the first forward step applies
    // it once more.
    ApplyKeyFrame(anim, props, 0);
    return anim;
}

Rt2dAnim *Rt2dAnimStep(Rt2dAnim *anim, Rt2dAnimProps *props, RwInt32 count)
{
    if (!anim) {
        return nullptr;
    }
    // Stops quietly at either end, so a count larger than the keyframes left is fine; a count of 0
    // does nothing.
    if (count >= 1) {
        for (RwInt32 i = 0; i < count && anim->next >= 0; ++i) {
            StepForward(anim, props);
        }
    } else if (count < 0) {
        for (RwInt32 i = 0; i > count && anim->previous >= 0; --i) {
            StepBackward(anim, props);
        }
    }
    return anim;
}

Rt2dAnim *Rt2dAnimSetTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal time)
{
    if (!anim) {
        return nullptr;
    }
    // Equal (or not a number): nothing happens.
    if (!(time > anim->time) && !(time < anim->time)) {
        return anim;
    }
    // Decided before the time is clamped, so a request past the end still counts as forward.
    const bool forward = time > anim->time;
    bool overshot = false;
    RwReal overshoot = 0.0f;
    // Stands in for a zero speed, which would otherwise be divided by below.
    const RwReal speed = anim->speed != 0.0f ? anim->speed : 1.0f;
    if (time < 0.0f) {
        overshoot = time / speed;
        time = 0.0f;
        overshot = true;
    } else if (anim->last >= 0 && time > LastTime(anim)) {
        // Dividing by the speed turns the distance past the end back into unused delta time: with
        // the last keyframe at 2, speed 2 and a requested time of 3, the overshoot is 0.5. Going
        // below zero works the same way.
        overshoot = (time - LastTime(anim)) / speed;
        time = LastTime(anim);
        overshot = true;
    }
    if (forward) {
        // Forward passes a keyframe that lies exactly at the time, and backward keeps it passed.
        // With keyframes at 0, 1 and 2, time 1 gives previous 1 and next 2 from either side.
        while (anim->next >= 0 && KeyFrames(anim)[anim->next].time <= time) {
            StepForward(anim, props);
        }
    } else {
        while (anim->previous >= 0 && KeyFrames(anim)[anim->previous].time > time) {
            StepBackward(anim, props);
        }
    }
    // Each step has set the time to a keyframe's own, so the requested time is put back here.
    anim->time = time;
    // Called last, when time and cursor agree, so the callback may reset or move the animation
    // itself, for example to loop it by the overshoot.
    if (overshot && endReached) {
        endReached(anim, props, overshoot);
    }
    return anim;
}

Rt2dAnim *Rt2dAnimAddDeltaTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal deltaTime)
{
    return anim ? Rt2dAnimSetTime(anim, props, anim->time + deltaTime * anim->speed) : nullptr;
}

Rt2dAnim *Rt2dAnimGotoKeyFrame(Rt2dAnim *anim, Rt2dAnimProps *props, RwInt32 index)
{
    if (!anim || index < 0 || index >= KeyFrameCount(anim)) {
        return nullptr;
    }
    // Going back replays from the start: from previous 3 to index 1, the reset and one step reach
    // keyframe 0, and one more step reaches 1. Going forward applies each keyframe in between.
    if (index < anim->previous) {
        Rt2dAnimReset(anim, props);
        Rt2dAnimStep(anim, props, 1);
    }
    return Rt2dAnimStep(anim, props, index - anim->previous);
}

Rt2dAnim *Rt2dAnimGotoTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal time)
{
    if (!anim) {
        return nullptr;
    }
    // A time of zero or less leaves the animation where it is.
    if (time > 0.0f) {
        Rt2dAnimReset(anim, props);
        if (LastTime(anim) > 0.0f) {
            // The time goes through the speed as if it had elapsed since the start: 2 at speed 0.5
            // ends up at position 1.
            Rt2dAnimAddDeltaTime(anim, props, time);
        }
    }
    return anim;
}

Rt2dAnim *Rt2dAnimInterpolate(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    if (!anim || !props) {
        return nullptr;
    }
    // The pending updates land first, so the blend starts from the keyframe just passed.
    Rt2dPropListApply(props);
    RwReal t = 0.0f;
    if ((anim->flags & rt2dANIMINTERPOLATE) && anim->previous >= 0 && anim->next >= 0) {
        const RwReal from = KeyFrames(anim)[anim->previous].time;
        const RwReal span = KeyFrames(anim)[anim->next].time - from;
        // The fraction of the way to the next keyframe: from 1 to 3, time 1.5 gives 0.25. Two
        // keyframes at the same time give 0 instead of a division by zero.
        t = span > 0.0f ? (anim->time - from) / span : 0.0f;
    }
    const RwInt32 target = anim->next >= 0 ? anim->next : anim->last;
    // At 0 there is nothing to blend, as the previous keyframe's updates have just been applied.
    // It is also 0 when interpolation is off or the cursor has no keyframe on one side.
    if (target >= 0 && t > 0.0f && t < 1.0f) {
        Rt2dKeyFrameListInterpolate(KeyFrames(anim)[target].list, props, t);
    }
    return anim;
}

Rt2dAnimOnEndReachedCallBack Rt2dAnimSetOnEndReachedCallBack(Rt2dAnimOnEndReachedCallBack callBack)
{
    // The old callback is returned so that the caller can put it back later.
    const Rt2dAnimOnEndReachedCallBack previous = endReached;
    endReached = callBack;
    return previous;
}

Rt2dAnimOnEndReachedCallBack Rt2dAnimGetOnEndReachedCallBack() { return endReached; }

Rt2dAnim *Rt2dAnimLockProps(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    if (!anim || !props) {
        return nullptr;
    }
    // The first list that fails ends the walk with null; the lists before it stay locked.
    for (RwInt32 i = 0; i < KeyFrameCount(anim); ++i) {
        if (!Rt2dKeyFrameListLock(KeyFrames(anim)[i].list, props)) {
            return nullptr;
        }
    }
    return anim;
}

Rt2dAnim *Rt2dAnimUnlockProps(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    if (!anim || !props) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < KeyFrameCount(anim); ++i) {
        if (!Rt2dKeyFrameListUnlock(KeyFrames(anim)[i].list, props)) {
            return nullptr;
        }
    }
    return anim;
}

// Prop lists.

Rt2dAnimProps *Rt2dPropListInit(Rt2dAnimProps *props, Rt2dObject *scene)
{
    if (!props) {
        return nullptr;
    }
    *props = Rt2dAnimProps{scene, RwGrowableArrayCreate(sizeof(Rt2dObject *), kHint),
                           RwGrowableArrayCreate(sizeof(Rt2dAnimObjectUpdate), kHint)};
    // A null scene is allowed and makes an empty prop list.
    const RwInt32 n = scene ? Rt2dSceneGetChildCount(scene) : 0;
    auto *const objects = props->objects && n > 0
                              ? static_cast<Rt2dObject **>(RwGrowableArrayGetNewEntries(props->objects, n, kHint))
                              : nullptr;
    auto *const records = props->props && n > 0 ? static_cast<Rt2dAnimObjectUpdate *>(
                                                      RwGrowableArrayGetNewEntries(props->props, n, kHint))
                                                : nullptr;
    // Null entries count as a failure only if the scene has children, since none are requested for
    // an empty one. The cleanup copes with just one of the arrays being there.
    if (!props->objects || !props->props || (n > 0 && (!objects || !records))) {
        rt2dPropListDeinit(props);
        return nullptr;
    }
    // Object and record share the index i; Rt2dPropListApply depends on this pairing.
    for (RwInt32 i = 0; i < n; ++i) {
        Rt2dObject *const object = Rt2dSceneGetChildByIndex(scene, i);
        objects[i] = object;
        Rt2dPropCreate(&records[i], object, i);
    }
    return props;
}

Rt2dAnimObjectUpdate *Rt2dPropCreate(Rt2dAnimObjectUpdate *prop, Rt2dObject *object, RwInt32 index)
{
    *prop = Rt2dAnimObjectUpdate{};
    // All flags are still zero from the line above, so the record holds starting values but
    // nothing is applied until an update marks it as pending.
    prop->object = object;
    prop->propIndex = index;
    // The blend toward the first keyframe starts from the object as it is.
    if (object) {
        prop->matrix = object->localMatrix;
        const Rt2dColour &o = object->colourOffset;
        // Brings the offset from 0 to 255 down to 0 to 1, so 51 becomes 0.2; the multiplier is
        // copied without scaling.
        prop->colourOffset = Rt2dColour{o.red / 255.0f, o.green / 255.0f, o.blue / 255.0f, o.alpha / 255.0f};
        prop->colourMultiplier = object->colourMultiplier;
        prop->visible = Rt2dObjectIsVisible(object) ? 1 : 0;
        prop->depth = object->depth;
    }
    return prop;
}

void rt2dPropListDeinit(Rt2dAnimProps *props)
{
    // Frees the arrays only; the scene and its objects do not belong to the prop list.
    if (props->objects) {
        RwGrowableArrayDestroy(props->objects);
    }
    if (props->props) {
        RwGrowableArrayDestroy(props->props);
    }
    *props = Rt2dAnimProps{nullptr, nullptr, nullptr};
}

Rt2dAnimProps *Rt2dPropListCreate(Rt2dObject *scene)
{
    auto *const props = static_cast<Rt2dAnimProps *>(rt2dAnimAlloc(rt2dANIMRECORDPROPS));
    if (!props) {
        return nullptr;
    }
    if (!Rt2dPropListInit(props, scene)) {
        rt2dAnimFree(rt2dANIMRECORDPROPS, props);
        return nullptr;
    }
    return props;
}

RwBool Rt2dPropListDestroy(Rt2dAnimProps *props)
{
    if (!props) {
        return 0;
    }
    rt2dPropListDeinit(props);
    rt2dAnimFree(rt2dANIMRECORDPROPS, props);
    return 1;
}

RwInt32 Rt2dPropListGetPropCount(const Rt2dAnimProps *props)
{
    // The smaller of the two counts, so an index below it is valid in both arrays; a null or
    // emptied prop list counts 0.
    return props && props->objects && props->props ? std::min(props->objects->count, props->props->count) : 0;
}

Rt2dAnimObjectUpdate *Rt2dPropListGetProp(const Rt2dAnimProps *props, RwInt32 index)
{
    if (index < 0 || index >= Rt2dPropListGetPropCount(props)) {
        return nullptr;
    }
    return static_cast<Rt2dAnimObjectUpdate *>(props->props->entries) + index;
}

Rt2dAnimProps *Rt2dPropListApply(Rt2dAnimProps *props)
{
    if (!props) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < Rt2dPropListGetPropCount(props); ++i) {
        Rt2dAnimObjectUpdate &prop = *Rt2dPropListGetProp(props, i);
        Rt2dObject *const object = Objects(props)[i];
        if (!prop.pending || !object) {
            continue;
        }
        if (prop.hasMatrix) {
            Rt2dObjectSetMatrix(object, &prop.matrix);
        }
        if (prop.hasColourOffset) {
            Rt2dObjectSetColourOffset(object, &prop.colourOffset);
        }
        if (prop.hasColourMultiplier) {
            Rt2dObjectSetColourMultiplier(object, &prop.colourMultiplier);
        }
        if (prop.hasAttributes) {
            // The scene is marked for new depth ordering only when a depth really changes, which
            // spares it the work for updates that merely touch visibility.
            if (prop.depth != object->depth) {
                Rt2dObjectSetDepth(object, prop.depth);
                if (props->scene) {
                    Rt2dSceneSetDepthDirty(props->scene);
                }
            }
            Rt2dObjectSetVisible(object, prop.visible ? 1 : 0);
        }
        // Clearing the flags makes a second apply do nothing until new updates arrive; the values
        // themselves stay in the record.
        prop.pending = prop.hasMatrix = prop.hasColourOffset = prop.hasColourMultiplier = 0;
        prop.hasAttributes = prop.hasFifth = 0;
    }
    return props;
}

// The animation chunk.

RwUInt32 Rt2dAnimStreamGetSize(const Rt2dAnim *anim)
{
    // The chunk header and the 4-byte count, then 4 bytes of time and the list for each keyframe.
    // Two lists of 40 and 60 bytes add 4 + 44 + 64 = 112 to the header.
    RwUInt32 size = rwCHUNKHEADERSIZE + 4;
    for (RwInt32 i = 0; i < KeyFrameCount(anim); ++i) {
        size += 4 + Rt2dKeyFrameListStreamGetSize(KeyFrames(anim)[i].list);
    }
    return size;
}

Rt2dAnim *Rt2dAnimStreamWrite(Rt2dAnim *anim, RwStream *stream)
{
    if (!anim || !stream) {
        return nullptr;
    }
    // The order of count, then time and list for each keyframe, must match Rt2dAnimStreamReadInto.
    // Speed, flags and the current position are not written.
    rt2dFieldWriter out{stream};
    out.Header(rt2dID_ANIM, Rt2dAnimStreamGetSize(anim));
    out.Int32(KeyFrameCount(anim));
    for (RwInt32 i = 0; out.ok && i < KeyFrameCount(anim); ++i) {
        out.Real(KeyFrames(anim)[i].time);
        out.ok = out.ok && Rt2dKeyFrameListStreamWrite(KeyFrames(anim)[i].list, stream);
    }
    return out.ok ? anim : nullptr;
}

Rt2dAnim *Rt2dAnimStreamReadInto(Rt2dAnim *anim, RwStream *stream)
{
    if (!anim || !stream || !anim->keyframes) {
        return nullptr;
    }
    // The chunk header must already have been read, so the stream stands at the keyframe count.
    // Keyframes are added to those the animation already has.
    rt2dFieldReader in{stream};
    const RwInt32 n = in.Int32();
    // A count the remaining bytes cannot hold is refused before the loop begins, using the least
    // size a keyframe can take.
    if (!in.ok || !in.Fits(n, kLeastKeyFrame)) {
        rt2dRefuseChunk("animation chunk", in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                        in.ok ? std::to_string(n) + " keyframes do not fit in the bytes left"
                              : "the stream ends before its keyframe count");
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        const RwReal time = in.Real();
        if (!in.ok || !RwStreamFindChunk(stream, rt2dID_KEYFRAMELIST, nullptr, nullptr)) {
            rt2dRefuseChunk("animation chunk", rwERRORREADSHORT, "keyframe " + std::to_string(i) + " has no list chunk");
            return nullptr;
        }
        Rt2dKeyFrameList *const list = Rt2dKeyFrameListStreamRead(stream);
        if (!list) {
            // Keyframes read so far stay in the animation; on null the caller destroys it, as
            // Rt2dAnimStreamRead does.
            return nullptr;
        }
        if (!Rt2dAnimAddKeyFrameList(anim, list, time)) {
            // The list was not taken over by the animation, so it has to be destroyed here.
            Rt2dKeyFrameListDestroy(list);
            return nullptr;
        }
    }
    // Puts the cursor at the start as Rt2dAnimReset does, but applies nothing, as there are no
    // props here.
    anim->time = 0.0f;
    anim->previous = -1;
    anim->next = KeyFrameCount(anim) > 0 ? 0 : -1;
    return anim;
}

Rt2dAnim *Rt2dAnimStreamRead(RwStream *stream)
{
    Rt2dAnim *const anim = Rt2dAnimCreate();
    if (!anim) {
        rt2dRefuseChunk("animation chunk", rwERRORNOMEMORY,
                        "no animation can be made (is the 2-D animation toolkit open?)");
        return nullptr;
    }
    if (!Rt2dAnimStreamReadInto(anim, stream)) {
        Rt2dAnimDestroy(anim, nullptr);
        return nullptr;
    }
    return anim;
}

Rt2dAnim *Rt2dAnimCopy(Rt2dAnim *destination, Rt2dAnim *source)
{
    // Copying onto itself is refused, as is a null on either side.
    if (!destination || !source || destination == source) {
        return nullptr;
    }
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out) {
        return nullptr;
    }
    const bool written = Rt2dAnimStreamWrite(source, out) != nullptr;
    RwMemory memory = {nullptr, 0};
    // Closing hands the written block over to memory, so it is done even if writing failed; the
    // block is freed at the end.
    RwStreamClose(out, &memory);
    Rt2dAnim *result = nullptr;
    if (written && memory.start) {
        if (RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
            if (RwStreamFindChunk(in, rt2dID_ANIM, nullptr, nullptr)) {
                // The destination is emptied only once the chunk has been found, so earlier
                // failures leave it as it was. A failure after this point loses its old keyframes,
                // and its speed and flags return to their defaults in any case.
                rt2dAnimDeinit(destination);
                if (rt2dAnimInit(destination) && Rt2dAnimStreamReadInto(destination, in)) {
                    result = destination;
                }
            }
            // The reader is closed before the block it reads from is freed.
            RwStreamClose(in, nullptr);
        }
    }
    RwFree(memory.start);
    return result;
}

Rt2dAnim *Rt2dAnimDuplicate(Rt2dAnim *source)
{
    Rt2dAnim *const copy = Rt2dAnimCreate();
    // A null source makes the copy fail too, so the new animation is destroyed and null returned.
    if (copy && !Rt2dAnimCopy(copy, source)) {
        Rt2dAnimDestroy(copy, nullptr);
        return nullptr;
    }
    return copy;
}
