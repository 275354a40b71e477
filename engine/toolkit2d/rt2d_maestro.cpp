// Maestros: records, animation entries bound to objects of the scene, frame tables, string
// labels and buttons, locking, and the time step that runs the entries.
#include "engine/toolkit2d/rt2d_maestro.h"

#include <cstring>
#include <vector>

#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_object.h"

namespace {

// Runs a maestro, which owns a scene and a tree of animation entries stored with parents before
// children. Each entry is bound to an object reached through its parent's object, and its prop
// list is rebuilt whenever the scene is set, locked or unlocked. Rt2dMaestroAddDeltaTime cuts
// elapsed time at keyframe boundaries, moves the visible entries, posts and processes their frame
// messages, and restarts those that reach their end. Frame tables, string labels and buttons are
// growable arrays addressed by index, so indices stay good as they grow while pointers into them
// may not.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_MAESTRO);

// Rt2dMaestroInit copies this table into the maestro, so changing one maestro's transitions leaves
// the others alone.
constexpr Rt2dButtonTransition kTransitions[16] = {
    {0, 1, 0, 0},    {0, 1, 0, 0}, {16, 0, 0, 1},  {0, 0, 0, 1},   {1024, 1, 0, 0}, {0, 1, 0, 0},
    {0, 0, 0, 1},    {2560, 0, 1, 0}, {32, 1, 0, 0}, {0, 0, 0, 1},  {0, 0, 0, 1},    {64, 0, 1, 0},
    {0, 1, 0, 0},    {4352, 1, 0, 0}, {128, 0, 0, 1}, {0, 0, 1, 0},
};

RwGrowableArray *NewArray(RwInt32 entrySize) { return RwGrowableArrayCreate(entrySize, kHint); }

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void DestroyArray(RwGrowableArray *&array)
{
    if (array) {
        RwGrowableArrayDestroy(array);
        array = nullptr;
    }
}

// A missing array counts as empty, which lets loops run over a maestro that was only partly set
// up.
RwInt32 Count(const RwGrowableArray *array) { return array ? array->count : 0; }

// A null source gives an empty table, so a null result always means that memory ran out. Button
// lists are copied too, and the copy shares nothing with the source.
Rt2dFrameTable *CopyFrameTable(const Rt2dFrameTable *from)
{
    Rt2dFrameTable *const to = Rt2dFrameTableCreate();
    if (!to || !from) {
        return to;
    }
    to->flags = from->flags;
    for (RwInt32 i = 0; i < Rt2dFrameTableGetFrameCount(from); ++i) {
        const Rt2dFrameEntry *const frame = Rt2dFrameTableGetFrame(from, i);
        const RwInt32 n = Count(frame->buttons);
        const auto *const buttons = n > 0 ? static_cast<const RwInt32 *>(frame->buttons->entries) : nullptr;
        // On failure the half-made copy is destroyed together with the frames already added.
        if (!Rt2dFrameTableAddFrame(to, frame->label, frame->value, buttons, n, frame->messageList)) {
            Rt2dFrameTableDestroy(to);
            return nullptr;
        }
    }
    return to;
}

// Also used on an entry that was never stored. The bound object is left alone because it belongs
// to the scene.
void DeinitEntry(Rt2dAnimationEntry *entry)
{
    rt2dAnimDeinit(&entry->anim);
    rt2dPropListDeinit(&entry->props);
    Rt2dFrameTableDestroy(entry->frames);
    entry->frames = nullptr;
}

// Back to keyframe 0 with its messages due.
void Restart(Rt2dMaestro *maestro, RwInt32 index)
{
    // The index must be valid, as the entry is used unchecked. Interpolating last brings the
    // objects in line with the position just set.
    Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, index);
    Rt2dAnimReset(&entry->anim, &entry->props);
    Rt2dAnimStep(&entry->anim, &entry->props, 1);
    Rt2dAnimInterpolate(&entry->anim, &entry->props);
    // Nothing is posted here. Rt2dMaestroAddDeltaTime sends the messages on a later pass, once the
    // entry is visible.
    entry->flags |= rt2dENTRYFRAMEMESSAGESDUE;
}

void PostFrameMessages(Rt2dMaestro *maestro, RwInt32 index)
{
    // No frame, or a negative message list, means there is nothing to post.
    const Rt2dFrameEntry *const frame = rt2dMaestroCurrentFrame(maestro, index);
    if (frame && frame->messageList >= 0) {
        // The posting entry is made current for the duration of the call and the former one put
        // back, so posting for one entry does not disturb another that is being handled.
        const RwInt32 current = maestro->currentEntry;
        maestro->currentEntry = index;
        Rt2dMaestroPostMessageList(maestro, frame->messageList);
        maestro->currentEntry = current;
    }
}

// An entry without an object counts as hidden, so the time step passes over it.
bool EntryVisible(const Rt2dMaestro *maestro, RwInt32 index)
{
    const Rt2dObject *const object = Rt2dMaestroGetAnimationObject(maestro, index);
    return object && Rt2dObjectIsVisible(object);
}

// The rhythm of a time step, set by the first running entry: the clock, the next boundary and
// the interval between boundaries. False when nothing runs or the interval is empty.
bool Rhythm(const Rt2dMaestro *maestro, RwReal *clock, RwReal *boundary, RwReal *interval)
{
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        const Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        if (entry->flags & rt2dENTRYSTOPPED) {
            continue;
        }
        const Rt2dAnim &anim = entry->anim;
        // Between keyframes at 1.0 and 1.5 with time 1.2, the clock is 1.2, the boundary 1.5 and
        // the interval 0.5. With no next keyframe the last gap is used again: if the last two
        // keyframes are at 1.0 and 1.5 and time is 1.5, the clock is set back to 1.0, so a full
        // interval lies before the boundary.
        if (anim.next >= 0) {
            *clock = anim.time;
            *boundary = Rt2dAnimGetNextFrameTime(&anim);
            *interval = *boundary - Rt2dAnimGetPrevFrameTime(&anim);
        } else if (Rt2dAnimGetKeyFrameCount(&anim) >= 2 && anim.previous >= 1) {
            *boundary = Rt2dAnimGetPrevFrameTime(&anim);
            *interval = *boundary - static_cast<const Rt2dKeyFrame *>(anim.keyframes->entries)[anim.previous - 1].time;
            *clock = anim.time - *interval;
        } else {
            return false;
        }
        // The first running entry decides alone; later ones are not consulted. The time step moves
        // its boundary by this interval, so it has to be above zero.
        return *interval > 0.0f;
    }
    return false;
}

}  // namespace

// Records.

Rt2dMaestro *Rt2dMaestroInit(Rt2dMaestro *maestro)
{
    if (!maestro) {
        return nullptr;
    }
    // Clears the record without freeing anything, so it must not be used on a maestro that still
    // holds arrays. The zeros also let Rt2dMaestroDestroy skip whatever was not created.
    std::memset(static_cast<void *>(maestro), 0, sizeof(Rt2dMaestro));
    maestro->animations = NewArray(sizeof(Rt2dAnimationEntry));
    maestro->labels = NewArray(sizeof(Rt2dStringLabel));
    maestro->buttons = NewArray(sizeof(Rt2dButton));
    maestro->messages = NewArray(sizeof(Rt2dMessage));
    maestro->messageLists = NewArray(sizeof(RwInt32));
    maestro->stringPool = NewArray(1);
    maestro->handler = Rt2dMaestroDefaultMessageHandler;
    maestro->pointer = RwV2d{4294967296.0f, 4294967296.0f};
    // No entry is current until messages are posted for one.
    maestro->currentEntry = -1;
    std::memcpy(maestro->transitions, kTransitions, sizeof(kTransitions));
    maestro->queue = rt2dMessageQueueCreate();
    // The results are tested together after all have been tried. On failure the parts that were
    // made stay in the record, and the caller has to release them, as Rt2dMaestroCreate does.
    if (!maestro->animations || !maestro->labels || !maestro->buttons || !maestro->messages ||
        !maestro->messageLists || !maestro->stringPool || !maestro->queue) {
        return nullptr;
    }
    return maestro;
}

Rt2dMaestro *Rt2dMaestroCreate()
{
    auto *const maestro = static_cast<Rt2dMaestro *>(rt2dAnimAlloc(rt2dANIMRECORDMAESTRO));
    if (!maestro) {
        return nullptr;
    }
    if (!Rt2dMaestroInit(maestro)) {
        Rt2dMaestroDestroy(maestro);
        return nullptr;
    }
    return maestro;
}

// Releases the scene as well, so a scene given to the maestro must not be destroyed separately.
RwBool Rt2dMaestroDestroy(Rt2dMaestro *maestro)
{
    if (!maestro) {
        return 0;
    }
    // What the entries hold has to go first, because the entries themselves live in the array
    // destroyed next.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        DeinitEntry(rt2dMaestroEntry(maestro, i));
    }
    DestroyArray(maestro->animations);
    DestroyArray(maestro->labels);
    DestroyArray(maestro->buttons);
    DestroyArray(maestro->messages);
    DestroyArray(maestro->messageLists);
    DestroyArray(maestro->stringPool);
    if (maestro->scene) {
        Rt2dSceneDestroy(maestro->scene);
        maestro->scene = nullptr;
    }
    rt2dMessageQueueDestroy(maestro->queue);
    maestro->queue = nullptr;
    rt2dAnimFree(rt2dANIMRECORDMAESTRO, maestro);
    return 1;
}

// Keeps a copy, so the caller's box need not outlive the call. Neither pointer may be null.
Rt2dMaestro *Rt2dMaestroSetBBox(Rt2dMaestro *maestro, const Rt2dBBox *box)
{
    maestro->bbox = *box;
    return maestro;
}

// Points into the maestro, so it shows later changes and is good only as long as the maestro is.
const Rt2dBBox *Rt2dMaestroGetBBox(const Rt2dMaestro *maestro) { return &maestro->bbox; }

// The maestro takes over the scene and destroys the one it had, unless it is given the same one
// again. A null scene is allowed and leaves the entries without objects.
Rt2dMaestro *Rt2dMaestroSetScene(Rt2dMaestro *maestro, Rt2dObject *scene)
{
    if (!maestro) {
        return nullptr;
    }
    if (maestro->scene && maestro->scene != scene) {
        Rt2dSceneDestroy(maestro->scene);
    }
    maestro->scene = scene;
    // Goes upward from 0 because each entry is found through its parent's object, which must
    // already be the new one.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        rt2dMaestroBindEntry(maestro, i);
    }
    return maestro;
}

Rt2dObject *Rt2dMaestroGetScene(const Rt2dMaestro *maestro) { return maestro->scene; }

Rt2dMaestro *Rt2dMaestroRender(Rt2dMaestro *maestro)
{
    if (maestro && maestro->scene) {
        Rt2dSceneRenderIdentity(maestro->scene);
    }
    return maestro;
}

// Animation entries.

Rt2dAnimationEntry *rt2dMaestroEntry(const Rt2dMaestro *maestro, RwInt32 index)
{
    // The accessors below lean on this check and pass its null on. The pointer returned goes into
    // a growable array, so do not keep it across a call that may add an animation.
    if (!maestro || index < 0 || index >= Count(maestro->animations)) {
        return nullptr;
    }
    return static_cast<Rt2dAnimationEntry *>(maestro->animations->entries) + index;
}

RwInt32 Rt2dMaestroGetAnimationCount(const Rt2dMaestro *maestro) { return maestro ? Count(maestro->animations) : 0; }

Rt2dAnim *Rt2dMaestroGetAnimation(const Rt2dMaestro *maestro, RwInt32 entry)
{
    Rt2dAnimationEntry *const e = rt2dMaestroEntry(maestro, entry);
    return e ? &e->anim : nullptr;
}

Rt2dAnimProps *Rt2dMaestroGetPropList(const Rt2dMaestro *maestro, RwInt32 entry)
{
    Rt2dAnimationEntry *const e = rt2dMaestroEntry(maestro, entry);
    return e ? &e->props : nullptr;
}

Rt2dObject *Rt2dMaestroGetAnimationObject(const Rt2dMaestro *maestro, RwInt32 entry)
{
    const Rt2dAnimationEntry *const e = rt2dMaestroEntry(maestro, entry);
    return e ? e->object : nullptr;
}

// Can be called again at any time, since the old prop list is released first. An entry whose
// object cannot be found is not a failure: it gets a null object, and false means a bad index or a
// prop list that could not be made.
bool rt2dMaestroBindEntry(Rt2dMaestro *maestro, RwInt32 index)
{
    Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, index);
    if (!entry) {
        return false;
    }
    // Parents come before their children, so the parent's object is already bound.
    Rt2dObject *object = maestro->scene;
    // Entry 0 stands for the scene itself; the others take child number entry->child of their
    // parent's object. If the parent is unbound, the child is left unbound too.
    if (index > 0) {
        const Rt2dAnimationEntry *const parent =
            entry->parent >= 0 && entry->parent < index ? rt2dMaestroEntry(maestro, entry->parent) : nullptr;
        object = parent && parent->object ? Rt2dSceneGetChildByIndex(parent->object, entry->child) : nullptr;
    }
    entry->object = object;
    rt2dPropListDeinit(&entry->props);
    // Only a scene has children to animate, so for any other object the prop list is set up with
    // null.
    return Rt2dPropListInit(&entry->props, object && Rt2dObjectIsScene(object) ? object : nullptr) != nullptr;
}

// Copies both the animation and the frame table, so the caller keeps its own. A null frame table
// gives the entry an empty one.
Rt2dMaestro *Rt2dMaestroAddAnimation(Rt2dMaestro *maestro, RwInt32 parent, RwInt32 child, Rt2dAnim *anim,
                                     const Rt2dFrameTable *frames)
{
    if (!maestro || !anim) {
        return nullptr;
    }
    const RwInt32 index = Rt2dMaestroGetAnimationCount(maestro);
    // A parent must already be in the array, which is what keeps parents ahead of children: with
    // three entries present, parent may be 0, 1 or 2. For the first entry both arguments are
    // ignored and stored as -1.
    if (index > 0 && (parent < 0 || parent >= index || child < 0)) {
        return nullptr;
    }
    // Built on the stack and stored only when complete, so a failure leaves the maestro with the
    // entries it had.
    Rt2dAnimationEntry entry = {};
    entry.parent = index > 0 ? parent : -1;
    entry.child = index > 0 ? child : -1;
    entry.frames = CopyFrameTable(frames);
    if (!entry.frames || !rt2dAnimInit(&entry.anim) || !Rt2dAnimCopy(&entry.anim, anim)) {
        DeinitEntry(&entry);
        return nullptr;
    }
    // The plain copy into the slot hands over what the local entry holds, so the local one must
    // not be released after that.
    auto *const slot = static_cast<Rt2dAnimationEntry *>(RwGrowableArrayGetNewEntry(maestro->animations, kHint));
    if (!slot) {
        DeinitEntry(&entry);
        return nullptr;
    }
    *slot = entry;
    rt2dMaestroBindEntry(maestro, index);
    return maestro;
}

Rt2dMaestro *Rt2dMaestroLock(Rt2dMaestro *maestro)
{
    if (!maestro) {
        return nullptr;
    }
    if (maestro->flags & rt2dMAESTROLOCKED) {
        return maestro;
    }
    // The scene is locked before the entries, and if that fails nothing else has changed and the
    // maestro still counts as unlocked.
    if (maestro->scene && !Rt2dSceneLock(maestro->scene)) {
        return nullptr;
    }
    // Locking moved the scene's children: every prop list is rebuilt before it is used.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        // Binding and locking can share one loop because an entry depends only on parents, which
        // come earlier.
        rt2dMaestroBindEntry(maestro, i);
        Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        Rt2dAnimLockProps(&entry->anim, &entry->props);
    }
    maestro->flags |= rt2dMAESTROLOCKED;
    return maestro;
}

Rt2dMaestro *Rt2dMaestroUnlock(Rt2dMaestro *maestro)
{
    if (!maestro) {
        return nullptr;
    }
    if (!(maestro->flags & rt2dMAESTROLOCKED)) {
        return maestro;
    }
    // The animations are unlocked while their prop lists still name the objects of the locked
    // scene. Doing this after the scene is unlocked would pair them with stale lists.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        Rt2dAnimUnlockProps(&entry->anim, &entry->props);
    }
    if (maestro->scene && !Rt2dSceneUnlock(maestro->scene)) {
        return nullptr;
    }
    // Objects and prop lists are looked up afresh, now that the scene has its unlocked form.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        rt2dMaestroBindEntry(maestro, i);
    }
    maestro->flags &= ~rt2dMAESTROLOCKED;
    return maestro;
}

// Frame i goes with keyframe i, so the frame is picked by the keyframe last passed. The result is
// null for a bad entry, before the first keyframe, or when the table is shorter than the
// animation.
Rt2dFrameEntry *rt2dMaestroCurrentFrame(const Rt2dMaestro *maestro, RwInt32 entry)
{
    const Rt2dAnimationEntry *const e = rt2dMaestroEntry(maestro, entry);
    return e ? Rt2dFrameTableGetFrame(e->frames, e->anim.previous) : nullptr;
}

Rt2dMaestro *Rt2dMaestroAddDeltaTime(Rt2dMaestro *maestro, RwReal deltaTime)
{
    if (!maestro) {
        return nullptr;
    }
    RwReal clock = 0.0f, boundary = 0.0f, interval = 0.0f;
    // Written as a negated comparison so that a NaN is turned away along with steps that are too
    // small.
    if (!(deltaTime > 0.0001f) || !Rhythm(maestro, &clock, &boundary, &interval)) {
        return maestro;
    }
    // Taken once, so entries added by message handling during the loop wait for the next call.
    const RwInt32 n = Rt2dMaestroGetAnimationCount(maestro);
    std::vector<bool> restarted;
    // Each turn runs up to the next boundary or uses up the time. With clock 1.2, boundary 1.5,
    // interval 0.5 and a step of 1.0, the turns take 0.3, 0.5 and 0.2.
    while (deltaTime > 0.0001f) {
        const RwReal remaining = boundary - clock;
        const bool atBoundary = deltaTime >= remaining;
        // If the clock is already at or past the boundary, the turn takes no time and only moves
        // the boundary on.
        const RwReal step = atBoundary ? (remaining > 0.0f ? remaining : 0.0f) : deltaTime;
        // A step too small for the time left to notice, or a boundary too far out for the
        // interval to move, would never end the loop: the rest of such a step is dropped.
        if (step > 0.0f ? !(deltaTime - step < deltaTime) : !(boundary + interval > boundary)) {
            break;
        }
        clock += step;
        deltaTime -= step;
        if (atBoundary) {
            boundary += interval;
        }
        for (RwInt32 i = 0; i < n; ++i) {
            // A hidden entry stands still and keeps its due messages until it is shown.
            if (!EntryVisible(maestro, i)) {
                continue;
            }
            Rt2dAnimationEntry *entry = rt2dMaestroEntry(maestro, i);
            if (entry->flags & rt2dENTRYFRAMEMESSAGESDUE) {
                // Cleared before posting, so that a restart caused by the messages can set it
                // again without being lost.
                entry->flags &= ~rt2dENTRYFRAMEMESSAGESDUE;
                PostFrameMessages(maestro, i);
                // Processed at once, so that what the messages change, such as stopping this
                // entry, holds before it moves.
                Rt2dMaestroProcessMessages(maestro);
                rt2dMaestroUpdateButtonsOver(maestro);
                // Fetched again because message handling may have moved the array.
                entry = rt2dMaestroEntry(maestro, i);
            }
            // Both conditions are tested after the messages, which may have hidden or stopped the
            // entry.
            if (EntryVisible(maestro, i) && !(entry->flags & rt2dENTRYSTOPPED)) {
                const RwInt32 before = entry->anim.previous;
                Rt2dAnimAddDeltaTime(&entry->anim, &entry->props, step);
                Rt2dAnimInterpolate(&entry->anim, &entry->props);
                // Messages go out when the keyframe changes, not on every step; they wait for the
                // next processing call.
                if (entry->anim.previous != before) {
                    PostFrameMessages(maestro, i);
                }
            }
        }
        // Processing at the boundary comes after the loop, so the entries have all made their step
        // before these messages act.
        if (atBoundary) {
            Rt2dMaestroProcessMessages(maestro);
            rt2dMaestroUpdateButtonsOver(maestro);
        }
        // Entries at their end start again, and so do their children, hidden.
        restarted.assign(static_cast<size_t>(n), false);
        for (RwInt32 i = 0; i < n; ++i) {
            const Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
            // An animation without keyframes has no end to reach. Hidden entries are tested as
            // well.
            if ((entry->flags & rt2dENTRYSTOPPED) || Rt2dAnimGetKeyFrameCount(&entry->anim) == 0 ||
                entry->anim.time < Rt2dAnimGetFinalKeyFrameTime(&entry->anim)) {
                continue;
            }
            // Remembered for the next loop, since the restart itself wipes out the sign that the
            // entry had ended.
            restarted[static_cast<size_t>(i)] = true;
            Restart(maestro, i);
        }
        // Starts at 1 because entry 0 has no parent. Children restarted here are not marked, so
        // this reaches direct children of ended entries and goes no deeper.
        for (RwInt32 j = 1; j < n; ++j) {
            const RwInt32 parent = rt2dMaestroEntry(maestro, j)->parent;
            if (parent >= 0 && parent < j && restarted[static_cast<size_t>(parent)]) {
                Restart(maestro, j);
                // Hidden children do not advance until something shows them again, and then their
                // due messages go out first.
                if (Rt2dObject *const object = Rt2dMaestroGetAnimationObject(maestro, j)) {
                    Rt2dObjectSetVisible(object, 0);
                }
            }
        }
    }
    return maestro;
}

// Frame tables.

Rt2dFrameTable *Rt2dFrameTableCreate()
{
    auto *const frames = static_cast<Rt2dFrameTable *>(rt2dAnimAlloc(rt2dANIMRECORDFRAMETABLE));
    if (!frames) {
        return nullptr;
    }
    *frames = Rt2dFrameTable{NewArray(sizeof(Rt2dFrameEntry)), 0};
    if (!frames->entries) {
        rt2dAnimFree(rt2dANIMRECORDFRAMETABLE, frames);
        return nullptr;
    }
    return frames;
}

// Accepts null, which DeinitEntry relies on when the table was never made. Each frame owns its
// button array, so those go before the frames.
RwBool Rt2dFrameTableDestroy(Rt2dFrameTable *frames)
{
    if (!frames) {
        return 0;
    }
    for (RwInt32 i = 0; i < Rt2dFrameTableGetFrameCount(frames); ++i) {
        DestroyArray(Rt2dFrameTableGetFrame(frames, i)->buttons);
    }
    DestroyArray(frames->entries);
    rt2dAnimFree(rt2dANIMRECORDFRAMETABLE, frames);
    return 1;
}

// The buttons are copied. A negative messageList marks a frame with no messages to post.
Rt2dFrameTable *Rt2dFrameTableAddFrame(Rt2dFrameTable *frames, RwInt32 label, RwInt32 value, const RwInt32 *buttons,
                                       RwInt32 buttonCount, RwInt32 messageList)
{
    if (!frames || buttonCount < 0 || (buttonCount > 0 && !buttons)) {
        return nullptr;
    }
    Rt2dFrameEntry frame = {label, value, NewArray(sizeof(RwInt32)), messageList};
    // The button array is made ready before a slot is taken in the table, so a failure leaves the
    // frame count as it was.
    void *const slots =
        frame.buttons && buttonCount > 0 ? RwGrowableArrayGetNewEntries(frame.buttons, buttonCount, kHint) : nullptr;
    auto *const entry = frame.buttons && (buttonCount == 0 || slots)
                            ? static_cast<Rt2dFrameEntry *>(RwGrowableArrayGetNewEntry(frames->entries, kHint))
                            : nullptr;
    if (!entry) {
        DestroyArray(frame.buttons);
        return nullptr;
    }
    // The pointer is still good here, because the slot taken in between came from a different
    // array.
    if (buttonCount > 0) {
        std::memcpy(slots, buttons, sizeof(RwInt32) * static_cast<size_t>(buttonCount));
    }
    *entry = frame;
    return frames;
}

RwInt32 Rt2dFrameTableGetFrameCount(const Rt2dFrameTable *frames) { return frames ? Count(frames->entries) : 0; }

Rt2dFrameEntry *Rt2dFrameTableGetFrame(const Rt2dFrameTable *frames, RwInt32 index)
{
    // A null table has a count of 0, so it is turned away by the same test, as is the -1 of an
    // animation with no previous keyframe.
    if (index < 0 || index >= Rt2dFrameTableGetFrameCount(frames)) {
        return nullptr;
    }
    return static_cast<Rt2dFrameEntry *>(frames->entries->entries) + index;
}

// String labels.

RwInt32 Rt2dStringLabelAdd(Rt2dMaestro *maestro, RwInt32 type, const RwChar *name, RwInt32 value)
{
    if (!maestro) {
        return -1;
    }
    // Stays -1 for a label without a name, which Rt2dStringLabelGetName reports as null.
    RwInt32 offset = -1;
    if (name) {
        // The terminating zero is stored too, so names lie end to end: after "ab" at offset 0 the
        // next starts at 3.
        const RwInt32 n = static_cast<RwInt32>(std::strlen(name)) + 1;
        // Must be read before the pool grows. An offset is kept and not a pointer, because growing
        // may move the pool.
        offset = Count(maestro->stringPool);
        void *const bytes = RwGrowableArrayGetNewEntries(maestro->stringPool, n, kHint);
        if (!bytes) {
            return -1;
        }
        std::memcpy(bytes, name, static_cast<size_t>(n));
    }
    auto *const label = static_cast<Rt2dStringLabel *>(RwGrowableArrayGetNewEntry(maestro->labels, kHint));
    if (!label) {
        return -1;
    }
    *label = Rt2dStringLabel{type, offset, value};
    return Count(maestro->labels) - 1;
}

Rt2dStringLabel *Rt2dStringLabelGetByIndex(const Rt2dMaestro *maestro, RwInt32 index)
{
    if (!maestro || index < 0 || index >= Count(maestro->labels)) {
        return nullptr;
    }
    return static_cast<Rt2dStringLabel *>(maestro->labels->entries) + index;
}

// The pointer goes into the pool, so use it before another label is added.
const RwChar *Rt2dStringLabelGetName(const Rt2dMaestro *maestro, const Rt2dStringLabel *label)
{
    if (!maestro || !label || label->name < 0 || label->name >= Count(maestro->stringPool)) {
        return nullptr;
    }
    return static_cast<const RwChar *>(maestro->stringPool->entries) + label->name;
}

// Type and name must both match, with case counting, and the lowest index wins among duplicates.
// Labels without a name are not found.
RwInt32 Rt2dStringLabelFind(const Rt2dMaestro *maestro, RwInt32 type, const RwChar *name)
{
    if (!maestro || !name) {
        return -1;
    }
    for (RwInt32 i = 0; i < Count(maestro->labels); ++i) {
        const Rt2dStringLabel *const label = Rt2dStringLabelGetByIndex(maestro, i);
        const RwChar *const labelName = Rt2dStringLabelGetName(maestro, label);
        if (label->type == type && labelName && std::strcmp(labelName, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Buttons.

RwInt32 Rt2dButtonAdd(Rt2dMaestro *maestro, RwInt32 keyCode, RwInt32 objectIndex, RwUInt32 flags,
                      const RwInt32 slots[rt2dBUTTONSLOTS])
{
    if (!maestro) {
        return -1;
    }
    auto *const button = static_cast<Rt2dButton *>(RwGrowableArrayGetNewEntry(maestro->buttons, kHint));
    if (!button) {
        return -1;
    }
    *button = Rt2dButton{keyCode, objectIndex, flags, 0, {}};
    // Without a slot array each slot is set to -1; otherwise the caller's array must hold
    // rt2dBUTTONSLOTS values.
    for (RwInt32 i = 0; i < rt2dBUTTONSLOTS; ++i) {
        button->slots[i] = slots ? slots[i] : -1;
    }
    return Count(maestro->buttons) - 1;
}

// The pointer may go stale when another button is added, so keep the index instead.
Rt2dButton *Rt2dButtonGetByIndex(const Rt2dMaestro *maestro, RwInt32 index)
{
    if (!maestro || index < 0 || index >= Count(maestro->buttons)) {
        return nullptr;
    }
    return static_cast<Rt2dButton *>(maestro->buttons->entries) + index;
}
