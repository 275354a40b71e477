// 2-D animations: a list of keyframes, each a time and a keyframe list of updates to the
// children of a scene (the props): a new local matrix, colour offset, colour multiplier,
// visibility and depth. Moving an animation to a time applies the keyframes passed on the way
// to the props as pending updates; interpolating writes them to the objects, blended toward
// the next keyframe. The animation toolkit opens after Rt2dOpen and closes before Rt2dClose.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/toolkit2d/rt2d_brush.h"

struct RwStream;
struct Rt2dObject;
struct Rt2dAnim;
struct Rt2dAnimProps;

// Sections of an update, as flag bits of a keyframe-list entry.
constexpr RwUInt32 rt2dANIMMATRIX = 0x1;
constexpr RwUInt32 rt2dANIMCOLOUROFFSET = 0x2;
constexpr RwUInt32 rt2dANIMCOLOURMULTIPLIER = 0x4;
constexpr RwUInt32 rt2dANIMATTRIBUTES = 0x8;  // visibility and depth
constexpr RwUInt32 rt2dANIMFIFTH = 0x10;      // two object references, carried but not applied
constexpr RwUInt32 rt2dANIMSECTIONS = 0x1F;
constexpr RwUInt32 rt2dANIMLISTEND = 0x20;  // ends a packed keyframe list

// Animation flags.
constexpr RwUInt32 rt2dANIMINTERPOLATE = 0x2;

// What a keyframe does to one prop; also a prop's record of its last updates.
struct Rt2dAnimObjectUpdate {
    Rt2dObject *object;
    RwInt32 propIndex;  // the object's index among the prop list's objects
    RwInt32 pending;    // a prop has updates waiting
    RwInt32 hasMatrix;
    RwMatrix matrix;
    RwInt32 hasColourOffset;
    Rt2dColour colourOffset;  // 0..1
    RwInt32 hasColourMultiplier;
    Rt2dColour colourMultiplier;
    RwInt32 hasAttributes;
    RwInt32 visible;
    RwInt32 depth;
    RwInt32 hasFifth;
    RwInt32 fifthIndices[2];
    Rt2dObject *fifthObjects[2];
};

// Packed (a compact sequence of entries by prop index, as read) or unpacked (an update per
// prop, by object).
struct Rt2dKeyFrameList {
    RwReal time;
    RwInt32 unpacked;
    RwUInt8 *packed;
    RwUInt32 packedSize;
    RwGrowableArray *updates;  // of Rt2dAnimObjectUpdate, while unpacked
};

struct Rt2dKeyFrame {
    RwReal time;
    Rt2dKeyFrameList *list;  // owned
};

struct Rt2dAnim {
    RwGrowableArray *keyframes;  // of Rt2dKeyFrame, in time order
    RwReal speed;
    RwReal time;
    RwUInt32 flags;
    RwInt32 previous;  // index of the last keyframe applied, -1 before the first
    RwInt32 next;      // index of the next keyframe to apply, -1 after the last
    RwInt32 last;      // index of the keyframe of the greatest time, -1 without keyframes
};

// The animated scene's children in child order (a prop index is a child index) and a record
// per child.
struct Rt2dAnimProps {
    Rt2dObject *scene;
    RwGrowableArray *objects;  // of Rt2dObject *
    RwGrowableArray *props;    // of Rt2dAnimObjectUpdate
};

typedef Rt2dAnim *(*Rt2dAnimOnEndReachedCallBack)(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal overshoot);

// The animation toolkit's freelists: one setting for all, read at open (default 20, 1).
void Rt2dAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
RwBool Rt2dAnimOpen();
void Rt2dAnimClose();
RwBool Rt2dAnimIsOpen();

// Animations.
Rt2dAnim *Rt2dAnimCreate();
RwBool Rt2dAnimDestroy(Rt2dAnim *anim, Rt2dAnimProps *props);
// Appends a keyframe (the animation takes the list); it becomes the last when it is the first
// or later than the last.
Rt2dAnim *Rt2dAnimAddKeyFrameList(Rt2dAnim *anim, Rt2dKeyFrameList *list, RwReal time);
Rt2dAnim *Rt2dAnimSetSpeed(Rt2dAnim *anim, RwReal speed);
Rt2dAnim *Rt2dAnimSetInterpolate(Rt2dAnim *anim, RwBool on);
RwBool Rt2dAnimIsInterpolated(const Rt2dAnim *anim);
RwInt32 Rt2dAnimGetKeyFrameCount(const Rt2dAnim *anim);
Rt2dKeyFrameList *Rt2dAnimGetKeyFrameListByIndex(const Rt2dAnim *anim, RwInt32 index);
RwReal Rt2dAnimGetCurrentTime(const Rt2dAnim *anim);
RwReal Rt2dAnimGetFinalKeyFrameTime(const Rt2dAnim *anim);
RwInt32 Rt2dAnimGetPrevFrameIndex(const Rt2dAnim *anim);   // -1 before the first
RwReal Rt2dAnimGetPrevFrameTime(const Rt2dAnim *anim);     // 0 before the first
RwInt32 Rt2dAnimGetNextFrameIndex(const Rt2dAnim *anim);   // the keyframe count at the end
RwReal Rt2dAnimGetNextFrameTime(const Rt2dAnim *anim);     // the last keyframe's time at the end

// Playing.
Rt2dAnim *Rt2dAnimReset(Rt2dAnim *anim, Rt2dAnimProps *props);
// Forward (count >= 1) or backward (count < 0) by keyframes; backward steps apply the
// keyframe stepped back to.
Rt2dAnim *Rt2dAnimStep(Rt2dAnim *anim, Rt2dAnimProps *props, RwInt32 count);
// Stops at 0 and at the last keyframe's time; the overshoot (divided by the speed) goes to the
// end callback.
Rt2dAnim *Rt2dAnimSetTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal time);
Rt2dAnim *Rt2dAnimAddDeltaTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal deltaTime);
Rt2dAnim *Rt2dAnimGotoKeyFrame(Rt2dAnim *anim, Rt2dAnimProps *props, RwInt32 index);
Rt2dAnim *Rt2dAnimGotoTime(Rt2dAnim *anim, Rt2dAnimProps *props, RwReal time);
// Writes the pending updates to the objects, then blends the objects toward the next keyframe
// (right, up and position rows of the matrix, colour offset and multiplier).
Rt2dAnim *Rt2dAnimInterpolate(Rt2dAnim *anim, Rt2dAnimProps *props);
Rt2dAnimOnEndReachedCallBack Rt2dAnimSetOnEndReachedCallBack(Rt2dAnimOnEndReachedCallBack callBack);
Rt2dAnimOnEndReachedCallBack Rt2dAnimGetOnEndReachedCallBack();
// Unpack or pack every keyframe list against the prop list.
Rt2dAnim *Rt2dAnimLockProps(Rt2dAnim *anim, Rt2dAnimProps *props);
Rt2dAnim *Rt2dAnimUnlockProps(Rt2dAnim *anim, Rt2dAnimProps *props);

// Prop lists.
Rt2dAnimProps *Rt2dPropListCreate(Rt2dObject *scene);
Rt2dAnimProps *Rt2dPropListInit(Rt2dAnimProps *props, Rt2dObject *scene);
RwBool Rt2dPropListDestroy(Rt2dAnimProps *props);
// Writes every pending update to its object and clears the pending flags.
Rt2dAnimProps *Rt2dPropListApply(Rt2dAnimProps *props);
RwInt32 Rt2dPropListGetPropCount(const Rt2dAnimProps *props);
// A prop record of the object as it is now (its blends start from there).
Rt2dAnimObjectUpdate *Rt2dPropCreate(Rt2dAnimObjectUpdate *prop, Rt2dObject *object, RwInt32 index);
Rt2dAnimObjectUpdate *Rt2dPropListGetProp(const Rt2dAnimProps *props, RwInt32 index);

// Keyframe lists. A list made with a prop list is unpacked with an update (no sections) per
// prop; without one it is packed and empty.
Rt2dKeyFrameList *Rt2dKeyFrameListCreate(Rt2dAnimProps *props);
RwBool Rt2dKeyFrameListDestroy(Rt2dKeyFrameList *list);
Rt2dKeyFrameList *Rt2dKeyFrameListLock(Rt2dKeyFrameList *list, Rt2dAnimProps *props);
Rt2dKeyFrameList *Rt2dKeyFrameListUnlock(Rt2dKeyFrameList *list, Rt2dAnimProps *props);
// Replaces the update of the same object (unpacked lists).
Rt2dKeyFrameList *Rt2dKeyFrameListSetUpdate(Rt2dKeyFrameList *list, const Rt2dAnimObjectUpdate *update);
// Hands the list's updates to their props as pending updates; entries naming no prop of the
// list are skipped.
Rt2dKeyFrameList *Rt2dKeyFrameListApply(Rt2dKeyFrameList *list, Rt2dAnimProps *props);
// Blends the objects the list updates from their props' last values toward the list's by t.
void Rt2dKeyFrameListInterpolate(const Rt2dKeyFrameList *list, Rt2dAnimProps *props, RwReal t);

// The animation chunk (type 0x1A9) and the keyframe-list chunk (type 0x1B0). Sizes count the
// chunk's own header; the readers take the body after it.
RwUInt32 Rt2dAnimStreamGetSize(const Rt2dAnim *anim);
Rt2dAnim *Rt2dAnimStreamWrite(Rt2dAnim *anim, RwStream *stream);
Rt2dAnim *Rt2dAnimStreamRead(RwStream *stream);
Rt2dAnim *Rt2dAnimStreamReadInto(Rt2dAnim *anim, RwStream *stream);
RwUInt32 Rt2dKeyFrameListStreamGetSize(const Rt2dKeyFrameList *list);
Rt2dKeyFrameList *Rt2dKeyFrameListStreamWrite(Rt2dKeyFrameList *list, RwStream *stream);
Rt2dKeyFrameList *Rt2dKeyFrameListStreamRead(RwStream *stream);
// Copies through a memory stream.
Rt2dAnim *Rt2dAnimCopy(Rt2dAnim *destination, Rt2dAnim *source);
Rt2dAnim *Rt2dAnimDuplicate(Rt2dAnim *source);

// Toolkit-internal: animations and prop lists embedded in other records.
Rt2dAnim *rt2dAnimInit(Rt2dAnim *anim);
void rt2dAnimDeinit(Rt2dAnim *anim);
void rt2dPropListDeinit(Rt2dAnimProps *props);
// Records of the animation toolkit's freelists.
enum rt2dAnimRecord : RwInt32 {
    rt2dANIMRECORDANIM,
    rt2dANIMRECORDMAESTRO,
    rt2dANIMRECORDQUEUE,
    rt2dANIMRECORDKEYFRAMELIST,
    rt2dANIMRECORDPROPS,
    rt2dANIMRECORDFRAMETABLE,
    rt2dANIMRECORDS
};
void *rt2dAnimAlloc(rt2dAnimRecord kind);
void rt2dAnimFree(rt2dAnimRecord kind, void *record);
