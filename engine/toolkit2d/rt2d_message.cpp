// Maestro messages: the queue, posting message lists with their targets, processing through
// the message handler, the default handler, pointer transitions of buttons, and the payload
// callbacks of the message chunk.
#include <bit>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_pick_region.h"

namespace {

// Allocation hint given to the queue buffer and to the growth of the message and message-list
// arrays.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_MAESTRO);
// Capacity given to queues created from now on; a queue that already exists keeps the capacity it
// was made with.
RwInt32 queueSize = 64;
// The three tables are indexed by message type, and a null entry means that no callback is set for
// that type.
Rt2dMessageStreamGetSizeCallBack sizeCallBacks[rt2dMESSAGETYPES] = {};
Rt2dMessageStreamReadCallBack readCallBacks[rt2dMESSAGETYPES] = {};
Rt2dMessageStreamWriteCallBack writeCallBacks[rt2dMESSAGETYPES] = {};

// A null array counts as empty, so loops over an optional list, such as a frame's buttons, need no
// check of their own.
RwInt32 Count(const RwGrowableArray *array) { return array ? array->count : 0; }

// Does not check for a null array. Rt2dMaestroPostMessageList gets here only for an index below
// Count(maestro->messages), which is 0 for a null array.
const Rt2dMessage *Messages(const Rt2dMaestro *maestro)
{
    return static_cast<const Rt2dMessage *>(maestro->messages->entries);
}

// The value of a string label, -1 when there is no such label.
RwInt32 LabelValue(const Rt2dMaestro *maestro, RwInt32 label)
{
    const Rt2dStringLabel *const l = Rt2dStringLabelGetByIndex(maestro, label);
    return l ? l->value : -1;
}

// An entry index in 32 bits, or -1 when the sum left them.
RwInt32 Narrow(RwInt64 value) { return value >= 0 && value <= 0x7FFFFFFF ? static_cast<RwInt32>(value) : -1; }

// The entry reached from t by following k parent links (-1 when the chain ends first).
RwInt32 Ancestor(const Rt2dMaestro *maestro, RwInt32 t, RwInt32 k)
{
    // With k = 2 this gives the parent of the parent of t, and with k = 0 it gives t itself. The
    // test on t stops the walk as soon as the chain has ended.
    for (RwInt32 i = 0; i < k && t >= 0; ++i) {
        const Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, t);
        t = entry ? entry->parent : -1;
    }
    return t;
}

// Appends at count and never looks at read: the places of messages already handled are not reused
// until Rt2dMaestroProcessMessages has emptied the queue and set both back to 0.
bool Push(Rt2dMessageQueue *queue, const Rt2dMessage &message)
{
    if (queue->count >= queue->capacity) {
        return false;
    }
    queue->buffer[queue->count++] = message;
    return true;
}

// The slot of a transition mask among the button's enabled transitions (flag bits 4 and up):
// how many of them lie at or below the mask's highest bit, less one.
RwInt32 SlotOf(RwUInt32 flags, RwUInt32 mask)
{
    // countl_zero(0) is 32, which would make the highest bit -1 and the shift below undefined.
    if (mask == 0) {
        return -1;
    }
    const RwInt32 highest = 31 - std::countl_zero(mask);
    // Covers the highest bit and those under it: for mask 0x40 the highest bit is 6, and (2 << 6)
    // - 1 is 0x7F.
    const RwUInt32 below = highest >= 31 ? ~0u : (2u << highest) - 1u;
    // With transitions enabled at bits 4, 6 and 7, a mask of bit 6 counts bits 4 and 6, so its
    // list is in slot 1. The slots are therefore packed: enabling a lower transition moves the
    // lists of the higher ones up by one.
    return std::popcount(flags & rt2dBUTTONTRANSITIONS & below) - 1;
}

// Posts the message list the button holds for a transition. The list resolves its relative targets
// from maestro->currentEntry, so callers must set that to the button's entry first. A list that
// does not fit in the queue is dropped without notice.
void PostSlot(Rt2dMaestro *maestro, const Rt2dButton &button, RwUInt32 mask)
{
    // A transition the button has not enabled posts nothing; without this test SlotOf would give
    // the slot of a lower enabled one.
    if (!(mask & button.flags)) {
        return;
    }
    const RwInt32 slot = SlotOf(button.flags, mask);
    // The slot is -1 when the mask matches only flags outside the transitions and no transition
    // lies below them. A negative slot value means that no list is attached.
    if (slot >= 0 && slot < rt2dBUTTONSLOTS && button.slots[slot] >= 0) {
        Rt2dMaestroPostMessageList(maestro, button.slots[slot]);
    }
}

// Shows and hides the button's state objects: children 1, 2, 3 of the button object in the
// order of presence (up, down, over).
void ShowStates(Rt2dObject *buttonObject, RwUInt32 flags, const Rt2dButtonTransition &transition)
{
    // Child 0 holds the pick regions that PointOver tests, so the states start at 1.
    RwInt32 child = 1;
    const struct {
        RwUInt32 flag;
        RwInt32 visible;
    } states[] = {{rt2dBUTTONHASUP, transition.up}, {rt2dBUTTONHASDOWN, transition.down}, {rt2dBUTTONHASOVER, transition.over}};
    for (const auto &state : states) {
        if (flags & state.flag) {
            if (Rt2dObject *const object = Rt2dSceneGetChildByIndex(buttonObject, child)) {
                // Reduced to 1 or 0 because Rt2dObjectSetVisible shows an object for exactly 1 and
                // hides it for other values.
                Rt2dObjectSetVisible(object, state.visible ? 1 : 0);
            }
            // Advances only for states the button has: with up and over but no down, over is child
            // 2. A child that cannot be found still takes its place in the count.
            ++child;
        }
    }
}

// Some pick region of the button object's child 0 holds the point.
bool PointOver(const Rt2dObject *buttonObject, const RwV2d &point)
{
    const Rt2dObject *const regions = Rt2dSceneGetChildByIndex(buttonObject, 0);
    for (RwInt32 i = 0; i < Rt2dSceneGetChildCount(regions); ++i) {
        const Rt2dObject *const region = Rt2dSceneGetChildByIndex(regions, i);
        // The type is tested first, since the point test is meant for pick regions only.
        if (region && Rt2dObjectIsPickRegion(region) && Rt2dPickRegionIsPointIn(region, &point)) {
            return true;
        }
    }
    return false;
}

// Calls fn(button index, button object) for every active button of every entry's current frame,
// with that entry as the current one.
template <typename Fn>
void ForEachActiveButton(Rt2dMaestro *maestro, Fn fn)
{
    // Kept so that the caller's current entry can be put back after the walk.
    const RwInt32 current = maestro->currentEntry;
    for (RwInt32 e = 0; e < Rt2dMaestroGetAnimationCount(maestro); ++e) {
        const Rt2dFrameEntry *const frame = rt2dMaestroCurrentFrame(maestro, e);
        if (!frame) {
            continue;
        }
        // PostSlot, called from fn, starts the targets of its list at this entry.
        maestro->currentEntry = e;
        Rt2dObject *const owner = Rt2dMaestroGetAnimationObject(maestro, e);
        for (RwInt32 k = 0; k < Count(frame->buttons); ++k) {
            // A frame lists buttons by their index in the maestro, not by pointer.
            const RwInt32 index = static_cast<const RwInt32 *>(frame->buttons->entries)[k];
            const Rt2dButton *const button = Rt2dButtonGetByIndex(maestro, index);
            if (!button || !(button->flags & rt2dBUTTONACTIVE)) {
                continue;
            }
            // The button's object is a child of the entry's own animation object, so the same walk
            // works for each entry with its own scene.
            Rt2dObject *const object = Rt2dSceneGetChildByIndex(owner, button->objectIndex);
            if (object) {
                // fn gets the index rather than the button, and looks the button up itself when it
                // has to change its state.
                fn(index, object);
            }
        }
    }
    maestro->currentEntry = current;
}

// Turns a flag or state of any value into 0 or 1, as the transition index sums need.
RwInt32 Bit(RwInt32 value) { return value != 0 ? 1 : 0; }

// Moves an entry to a keyframe and applies it at once. It returns false, with no messages marked
// due, when the keyframe cannot be reached.
bool GotoFrame(Rt2dMaestro *maestro, Rt2dAnimationEntry *entry, RwInt32 keyframe)
{
    (void)maestro;
    if (!Rt2dAnimGotoKeyFrame(&entry->anim, &entry->props, keyframe)) {
        return false;
    }
    Rt2dAnimInterpolate(&entry->anim, &entry->props);
    // Only marks the messages of the new frame as due; nothing is posted here.
    entry->flags |= rt2dENTRYFRAMEMESSAGESDUE;
    return true;
}

}  // namespace

// The queue.

void Rt2dMessageSetQueueSize(RwInt32 size) { queueSize = size > 0 ? size : 64; }

// The record comes from the toolkit's animation records and the buffer from the heap, so the two
// are released in different ways. Returns null, with nothing left allocated, when either cannot be
// had.
Rt2dMessageQueue *rt2dMessageQueueCreate()
{
    auto *const queue = static_cast<Rt2dMessageQueue *>(rt2dAnimAlloc(rt2dANIMRECORDQUEUE));
    if (!queue) {
        return nullptr;
    }
    *queue = Rt2dMessageQueue{
        static_cast<Rt2dMessage *>(RwMalloc(sizeof(Rt2dMessage) * static_cast<size_t>(queueSize), kHint)), 0, 0,
        queueSize};
    if (!queue->buffer) {
        rt2dAnimFree(rt2dANIMRECORDQUEUE, queue);
        return nullptr;
    }
    return queue;
}

// Accepts null. The buffer goes first because its pointer is held in the record.
void rt2dMessageQueueDestroy(Rt2dMessageQueue *queue)
{
    if (queue) {
        RwFree(queue->buffer);
        rt2dAnimFree(rt2dANIMRECORDQUEUE, queue);
    }
}

// The message being handled no longer counts, since read moves on before the handler is called:
// with three posted, the handler of the first one sees 2.
RwInt32 Rt2dMaestroGetQueuedMessageCount(const Rt2dMaestro *maestro)
{
    return maestro && maestro->queue ? maestro->queue->count - maestro->queue->read : 0;
}

// Message lists.

RwInt32 Rt2dMaestroAddMessageList(Rt2dMaestro *maestro, const Rt2dMessage *messages, RwInt32 count)
{
    if (!maestro || count < 0 || (count > 0 && !messages)) {
        return -1;
    }
    RwInt32 used = 0;
    // The list ends at the first null-type message even if count goes further: five messages with
    // a null type at index 2 store two, plus the terminator.
    while (used < count && messages[used].type != rt2dMESSAGETYPENULL) {
        ++used;
    }
    // Taken before the array grows, so it is the index of the first new message.
    const RwInt32 start = Count(maestro->messages);
    auto *const out = static_cast<Rt2dMessage *>(RwGrowableArrayGetNewEntries(maestro->messages, used + 1, kHint));
    auto *const list = out ? static_cast<RwInt32 *>(RwGrowableArrayGetNewEntry(maestro->messageLists, kHint)) : nullptr;
    if (!list) {
        if (out) {
            // Takes the new messages back when the list entry cannot be made, so that no messages
            // remain without a list that leads to them.
            RwGrowableArrayRemoveLastEntries(maestro->messages, used + 1);
        }
        return -1;
    }
    // An empty list may come with a null messages pointer, which must not reach memcpy.
    if (used > 0) {
        std::memcpy(out, messages, sizeof(Rt2dMessage) * static_cast<size_t>(used));
    }
    // Rt2dMaestroPostMessageList stores no length and scans for this terminator; without it a list
    // would run on into the next one.
    out[used] = Rt2dMessage{rt2dMESSAGETYPENULL, -1, 0, 0};
    *list = start;
    // This index is what Rt2dMaestroPostMessageList and the button slots take.
    return Count(maestro->messageLists) - 1;
}

// Queues a stored list, turning its targets into entry indices on the way. Returns null, with
// nothing queued, for a bad list or when there is too little room.
Rt2dMaestro *Rt2dMaestroPostMessageList(Rt2dMaestro *maestro, RwInt32 list)
{
    if (!maestro || !maestro->queue || list < 0 || list >= Count(maestro->messageLists)) {
        return nullptr;
    }
    const RwInt32 start = static_cast<const RwInt32 *>(maestro->messageLists->entries)[list];
    const RwInt32 total = Count(maestro->messages);
    if (start < 0 || start > total) {
        return nullptr;
    }
    RwInt32 end = start;
    RwInt32 queued = 0;
    for (; end < total && Messages(maestro)[end].type != rt2dMESSAGETYPENULL; ++end) {
        // Retarget messages only steer the loop below and are not queued, so they need no room.
        queued += Messages(maestro)[end].type != rt2dMESSAGETYPERETARGET ? 1 : 0;
    }
    Rt2dMessageQueue *const queue = maestro->queue;
    // All or nothing.
    if (queue->capacity - queue->count < queued) {
        return nullptr;
    }
    // The running target: it starts at the current entry, and retarget messages move it for those
    // that follow.
    RwInt32 t = maestro->currentEntry;
    for (RwInt32 i = start; i < end; ++i) {
        const Rt2dMessage &message = Messages(maestro)[i];
        if (message.type == rt2dMESSAGETYPERETARGET) {
            // With a negative target, data2 is the number itself; otherwise it is the index of a
            // string label whose value is used.
            const RwInt32 v = message.target < 0 ? message.data2 : LabelValue(maestro, message.data2);
            // data1 picks the base: -1 sets the target outright, 0 counts from the running target,
            // and k >= 1 counts from its k-th ancestor. From t = 5 with parent 3 and v = 2, these
            // give 2, 7 and, for k = 1, 5.
            if (message.data1 == -1) {
                t = v;
            } else if (message.data1 == 0) {
                // Added in 64 bits, so a large offset cannot overflow before Narrow checks the
                // range.
                t = Narrow(RwInt64{t} + v);
            } else if (message.data1 >= 1) {
                t = Narrow(RwInt64{Ancestor(maestro, t, message.data1)} + v);
            }
            continue;
        }
        // The stored message keeps its unresolved target, so the list can be posted again from
        // another entry.
        Rt2dMessage copy = message;
        // Target -1 takes the running target; other values are string label indices, and a missing
        // label gives -1.
        copy.target = message.target == -1 ? t : LabelValue(maestro, message.target);
        // The result can be ignored because the room was checked above.
        Push(queue, copy);
    }
    return maestro;
}

// Queues messages exactly as given: unlike a posted list, targets must already be entry indices,
// and neither labels nor retargets are resolved. Either the whole batch fits or nothing is queued.
Rt2dMaestro *Rt2dMaestroPostMessages(Rt2dMaestro *maestro, const Rt2dMessage *messages, RwInt32 count)
{
    if (!maestro || !maestro->queue || count < 0 || (count > 0 && !messages) ||
        maestro->queue->capacity - maestro->queue->count < count) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        Push(maestro->queue, messages[i]);
    }
    return maestro;
}

// Hands the queued messages to the handler in the order they were posted, including those posted
// by the handler meanwhile. Returns null when there is no queue or when the handler refused a
// message.
Rt2dMaestro *Rt2dMaestroProcessMessages(Rt2dMaestro *maestro)
{
    if (!maestro || !maestro->queue) {
        return nullptr;
    }
    // A handler that calls this again gets an immediate return; the outer loop goes on to the
    // messages it has posted.
    if (maestro->flags & rt2dMAESTROPROCESSING) {
        return maestro;
    }
    maestro->flags |= rt2dMAESTROPROCESSING;
    // Without a usable camera and raster these stay 0, and pointer moves then end at (0, 1)
    // whatever their pixels.
    maestro->pixelWidth = maestro->pixelHeight = maestro->aspect = 0.0f;
    if (RwCamera *const camera = Rt2dDeviceGetCamera()) {
        const RwRaster *const raster = RwCameraGetRaster(camera);
        if (raster && raster->width > 0 && raster->height > 0) {
            maestro->pixelWidth = 1.0f / static_cast<RwReal>(raster->width);
            maestro->pixelHeight = 1.0f / static_cast<RwReal>(raster->height);
        }
        if (camera->viewWindow.y > 0.0f) {
            maestro->aspect = camera->viewWindow.x / camera->viewWindow.y;
        }
    }
    Rt2dMessageQueue *const queue = maestro->queue;
    // The queue starts over only once it is empty, so one processing handles at most a queue
    // full: a list that posts itself ends when the queue has no room for it.
    bool ok = true;
    while (queue->read < queue->count) {
        // Works on a copy and moves read on first, so a message is not handed out twice, even if
        // the handler refuses it.
        Rt2dMessage message = queue->buffer[queue->read++];
        const Rt2dMessageHandlerCallBack handler = maestro->handler ? maestro->handler : Rt2dMaestroDefaultMessageHandler;
        // The handler must return the very pointer it was given to carry on. Anything else ends
        // the loop, and messages still waiting stay queued for the next call.
        if (handler(maestro, &message) != &message) {
            ok = false;
            break;
        }
        if (queue->read >= queue->count) {
            queue->read = queue->count = 0;
        }
    }
    maestro->flags &= ~rt2dMAESTROPROCESSING;
    return ok ? maestro : nullptr;
}

// Null brings back the default handler.
Rt2dMaestro *Rt2dMaestroSetMessageHandler(Rt2dMaestro *maestro, Rt2dMessageHandlerCallBack handler)
{
    maestro->handler = handler ? handler : Rt2dMaestroDefaultMessageHandler;
    return maestro;
}

Rt2dMessageHandlerCallBack Rt2dMaestroGetMessageHandler(const Rt2dMaestro *maestro) { return maestro->handler; }

// Returning the message means it was dealt with, even if its target does not exist and nothing
// happened. Returning null makes Rt2dMaestroProcessMessages stop.
Rt2dMessage *Rt2dMaestroDefaultMessageHandler(Rt2dMaestro *maestro, Rt2dMessage *message)
{
    Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, message->target);
    switch (message->type) {
    case rt2dMESSAGETYPEPLAY:
        if (entry) {
            entry->flags &= ~rt2dENTRYSTOPPED;
        }
        return message;
    case rt2dMESSAGETYPESTOP:
        if (entry) {
            entry->flags |= rt2dENTRYSTOPPED;
        }
        return message;
    case rt2dMESSAGETYPENEXTFRAME:
        // anim.previous serves as the current keyframe. With 10 keyframes, an entry at 9 stays
        // there, as 10 < 10 fails; there is no wrap to the start.
        if (entry && entry->anim.previous + 1 < Rt2dAnimGetKeyFrameCount(&entry->anim)) {
            GotoFrame(maestro, entry, entry->anim.previous + 1);
        }
        return message;
    case rt2dMESSAGETYPEPREVFRAME:
        if (entry && entry->anim.previous >= 1) {
            GotoFrame(maestro, entry, entry->anim.previous - 1);
        }
        return message;
    case rt2dMESSAGETYPEGOTOFRAME:
        if (entry) {
            // The result is ignored, so a keyframe that cannot be reached still counts as handled.
            GotoFrame(maestro, entry, message->data1);
        }
        return message;
    case rt2dMESSAGETYPEGOTOLABEL:
        if (entry) {
            GotoFrame(maestro, entry, LabelValue(maestro, message->data1));
        }
        return message;
    case 7:
    case 9:
        return message;
    case rt2dMESSAGETYPEPOSTLIST:
        // The new messages go behind those already waiting, and their targets start at
        // maestro->currentEntry, not at this message's target.
        Rt2dMaestroPostMessageList(maestro, message->data1);
        return message;
    case rt2dMESSAGETYPEPOINTERMOVE:
        // Turns pixels into view units with y pointing up. On a 640 by 480 raster with aspect 4/3,
        // pixel (320, 120) becomes x = 320 / 640 * 4/3 = 0.667 and y = 1 - 120 / 480 = 0.75. The
        // pointer must be set before the buttons are tested against it.
        maestro->pointer = RwV2d{static_cast<RwReal>(message->data1) * maestro->pixelWidth * maestro->aspect,
                                 1.0f - static_cast<RwReal>(message->data2) * maestro->pixelHeight};
        rt2dMaestroUpdateButtonsOver(maestro);
        return message;
    case rt2dMESSAGETYPEPOINTERBUTTON:
        rt2dMaestroUpdateButtonsPress(maestro, Bit(message->data1));
        return message;
    case rt2dMESSAGETYPEKEY: {
        if (message->data1 < 0) {
            // A negative key code is refused, which stops the processing.
            return nullptr;
        }
        const Rt2dFrameEntry *const frame = rt2dMaestroCurrentFrame(maestro, message->target);
        for (RwInt32 k = 0; frame && k < Count(frame->buttons); ++k) {
            const Rt2dButton *const button =
                Rt2dButtonGetByIndex(maestro, static_cast<const RwInt32 *>(frame->buttons->entries)[k]);
            if (button && button->keyCode == message->data1) {
                // The list's relative targets must start at the entry the key was sent to, so the
                // current entry is switched for the posting and then put back.
                const RwInt32 current = maestro->currentEntry;
                maestro->currentEntry = message->target;
                // For a key message data2 carries the transition mask that picks the slot.
                PostSlot(maestro, *button, static_cast<RwUInt32>(message->data2));
                maestro->currentEntry = current;
                // Only the first button of the frame with this key code reacts.
                break;
            }
        }
        return message;
    }
    default:
        return nullptr;
    }
}

// Buttons.

void rt2dMaestroUpdateButtonsOver(Rt2dMaestro *maestro)
{
    // Compares the stored over state with the new pointer position and runs the matching
    // transition, also for buttons where nothing changed.
    ForEachActiveButton(maestro, [&](RwInt32 index, Rt2dObject *object) {
        const RwInt32 over = PointOver(object, maestro->pointer) ? 1 : 0;
        const Rt2dButton *button = Rt2dButtonGetByIndex(maestro, index);
        const RwInt32 wasOver = Bit(static_cast<RwInt32>(button->state & rt2dBUTTONOVER));
        // The index has four bits: 8 was over, 4 was pressed, 2 is over, 1 is pressed. A move
        // leaves the press unchanged, so it adds 4 + 1 = 5. Moving onto a button with the pointer
        // up gives 2, with it down 7, and leaving it with the pointer up gives 8.
        const Rt2dButtonTransition &transition = maestro->transitions[5 * Bit(maestro->pointerState) + 2 * over + 8 * wasOver];
        ShowStates(object, button->flags, transition);
        const Rt2dButton copy = *button;
        PostSlot(maestro, copy, transition.mask);
        Rt2dButton *const updated = Rt2dButtonGetByIndex(maestro, index);
        // Stored last, since the index above needs the old over state.
        updated->state = over ? (updated->state | rt2dBUTTONOVER) : (updated->state & ~rt2dBUTTONOVER);
    });
}

// The counterpart for a press or release: the over state is taken as last stored, so a pointer
// move has to be processed before the press that belongs to it.
void rt2dMaestroUpdateButtonsPress(Rt2dMaestro *maestro, RwInt32 state)
{
    const RwInt32 s = Bit(state);
    ForEachActiveButton(maestro, [&](RwInt32 index, Rt2dObject *object) {
        const Rt2dButton copy = *Rt2dButtonGetByIndex(maestro, index);
        const RwInt32 over = Bit(static_cast<RwInt32>(copy.state & rt2dBUTTONOVER));
        // Same four bits as for a move, but here over stays the same and adds 8 + 2 = 10. Pressing
        // over a button gives 1 + 10 = 11, releasing over it 4 + 10 = 14.
        const Rt2dButtonTransition &transition = maestro->transitions[s + 4 * Bit(maestro->pointerState) + 10 * over];
        ShowStates(object, copy.flags, transition);
        PostSlot(maestro, copy, transition.mask);
        Rt2dButton *const updated = Rt2dButtonGetByIndex(maestro, index);
        updated->state = s ? (updated->state | rt2dBUTTONPRESSED) : (updated->state & ~rt2dBUTTONPRESSED);
    });
    // Set after the walk, because the index of each button needs the old pointer state.
    maestro->pointerState = s;
}

// Puts the buttons of an entry back to their up look. Only visibility changes: the stored over and
// pressed bits and the pointer state stay as they are.
void rt2dMaestroResetButtons(Rt2dMaestro *maestro, RwInt32 entry)
{
    const Rt2dAnimationEntry *const e = rt2dMaestroEntry(maestro, entry);
    Rt2dObject *const owner = Rt2dMaestroGetAnimationObject(maestro, entry);
    if (!e || !owner) {
        return;
    }
    const Rt2dButtonTransition upOnly = {0, 1, 0, 0};
    // Goes through the whole frame table, not just the current frame; a button listed in several
    // frames simply gets the same look again.
    for (RwInt32 f = 0; f < Rt2dFrameTableGetFrameCount(e->frames); ++f) {
        const Rt2dFrameEntry *const frame = Rt2dFrameTableGetFrame(e->frames, f);
        for (RwInt32 k = 0; k < Count(frame->buttons); ++k) {
            const Rt2dButton *const button =
                Rt2dButtonGetByIndex(maestro, static_cast<const RwInt32 *>(frame->buttons->entries)[k]);
            Rt2dObject *const object = button ? Rt2dSceneGetChildByIndex(owner, button->objectIndex) : nullptr;
            if (object) {
                ShowStates(object, button->flags, upOnly);
            }
        }
    }
}

// Payload callbacks.

RwBool Rt2dMessageSetSizeCallBack(RwInt32 type, Rt2dMessageStreamGetSizeCallBack callBack)
{
    // The type is used as an array index, so it is checked before the table is touched.
    if (type < 0 || type >= rt2dMESSAGETYPES) {
        return 0;
    }
    // Passing null removes the callback.
    sizeCallBacks[type] = callBack;
    return 1;
}

RwBool Rt2dMessageSetReadCallBack(RwInt32 type, Rt2dMessageStreamReadCallBack callBack)
{
    if (type < 0 || type >= rt2dMESSAGETYPES) {
        return 0;
    }
    readCallBacks[type] = callBack;
    return 1;
}

RwBool Rt2dMessageSetWriteCallBack(RwInt32 type, Rt2dMessageStreamWriteCallBack callBack)
{
    if (type < 0 || type >= rt2dMESSAGETYPES) {
        return 0;
    }
    writeCallBacks[type] = callBack;
    return 1;
}

// Clears the three tables, so callbacks set earlier have to be set again afterwards.
void Rt2dMessageSetStreamCallBacks()
{
    for (RwInt32 type = 0; type < rt2dMESSAGETYPES; ++type) {
        sizeCallBacks[type] = nullptr;
        readCallBacks[type] = nullptr;
        writeCallBacks[type] = nullptr;
    }
}

// Null stands both for a type out of range and for one with no callback, so callers need a single
// test.
Rt2dMessageStreamGetSizeCallBack rt2dMessageSizeCallBack(RwInt32 type)
{
    return type >= 0 && type < rt2dMESSAGETYPES ? sizeCallBacks[type] : nullptr;
}

Rt2dMessageStreamReadCallBack rt2dMessageReadCallBack(RwInt32 type)
{
    return type >= 0 && type < rt2dMESSAGETYPES ? readCallBacks[type] : nullptr;
}

Rt2dMessageStreamWriteCallBack rt2dMessageWriteCallBack(RwInt32 type)
{
    return type >= 0 && type < rt2dMESSAGETYPES ? writeCallBacks[type] : nullptr;
}
