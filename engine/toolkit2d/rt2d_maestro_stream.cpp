// The maestro chunk: the stored word, the bounding box, the labels, the scene, the buttons, the
// message lists and messages, and the animation entries with their frame tables. Every count
// is checked against the bytes left before anything is made for it.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"

namespace {

// Turns a maestro into one chunk and back, and puts a newly read maestro into its starting state.
// The size, write and read paths walk the same fields in the same order, so a change to the layout
// has to be made in all three. On reading, one field reader is handed from section to section and
// its ok flag is tested before the values read are relied on. The scene is set before the
// animations are read, because each entry is bound to an object of it as soon as it is stored.
// Refusals are reported where they are found and travel up as false or null.
constexpr const char *kChunk = "maestro chunk";
constexpr RwInt32 kButtonFields = 4;
// The least an animation entry takes: an empty frame table, parent, child and the chunk
// header and keyframe count of its animation.
constexpr RwUInt64 kLeastEntry = 4 + 8 + rwCHUNKHEADERSIZE + 4;

// A null array counts as empty, so the size and write loops need no null test of their own.
RwInt32 Count(const RwGrowableArray *array) { return array ? array->count : 0; }

// The result is false in every case, so a reader can report and give up in one return statement.
bool Fail(RwInt32 code, const std::string &why)
{
    rt2dRefuseChunk(kChunk, code, why);
    return false;
}

// Despite the name, true means the count may be used; false means it was refused and the error is
// already reported. The each argument is the least number of bytes one item can take, so a count
// the stream could not hold is stopped before memory is asked for.
bool TooMany(const rt2dFieldReader &in, RwInt32 count, RwUInt64 each, const char *what)
{
    if (!in.ok) {
        return Fail(rwERRORREADSHORT, std::string("the stream ends before its count of ") + what);
    }
    if (!in.Fits(count, each)) {
        return Fail(rwERRORBADARGUMENT, std::to_string(count) + " " + what + " do not fit in the bytes left");
    }
    return true;
}

bool ReadLabels(Rt2dMaestro *maestro, rt2dFieldReader &in)
{
    const RwInt32 count = in.Int32();
    // The least label is 12 bytes: its name length, type and value, with no name between them.
    if (!TooMany(in, count, 12, "labels")) {
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        const RwInt32 length = in.Int32();
        // The 8 bytes are the type and value after the name, so a name of 5 bytes needs 13. The
        // sum is made in 64 bits so that a length near the 32-bit limit cannot wrap, and it is
        // tested before the string is allocated.
        if (!in.ok || length < 0 || !in.Fits(1, static_cast<RwUInt64>(length) + 8)) {
            return Fail(in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                        "label " + std::to_string(i) + " has a name of " + std::to_string(length) +
                            " bytes, more than the bytes left");
        }
        std::string name(static_cast<size_t>(length), '\0');
        in.Bytes(name.data(), static_cast<RwUInt32>(length));
        const RwInt32 type = in.Int32();
        const RwInt32 value = in.Int32();
        if (!in.ok) {
            return Fail(rwERRORREADSHORT, "the stream ends inside label " + std::to_string(i));
        }
        // The name ends at its first zero, whatever the length said.
        const RwChar *const text = length > 0 ? name.c_str() : nullptr;
        // A length of 0 gives a null name, while a length of 1 holding just the zero gives an
        // empty one. The writer keeps the same difference.
        if (Rt2dStringLabelAdd(maestro, type, text, value) < 0) {
            return Fail(rwERRORNOMEMORY, "no memory for its labels");
        }
    }
    return true;
}

// The stream states its own number of slots per button, which may differ from rt2dBUTTONSLOTS.
// Each button is fitted to the fixed array: surplus slots are dropped and absent ones become -1,
// no message list.
bool ReadButtons(Rt2dMaestro *maestro, rt2dFieldReader &in)
{
    const RwInt32 count = in.Int32();
    // This word is read to keep the position and then ignored; three words are read before the
    // slots whatever it says.
    in.Int32();  // the fields before the slots
    const RwInt32 slots = in.Int32();
    // The slot count is bounded first because it goes into the size of one button below, where a
    // negative value cast to unsigned would become huge.
    if (!in.ok || slots < 0 || slots > 0x10000) {
        return Fail(in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT, "its buttons have " + std::to_string(slots) + " slots");
    }
    // With 32 slots a button takes 12 + 4 * 32 = 140 bytes.
    if (!TooMany(in, count, 12 + 4 * static_cast<RwUInt64>(slots), "buttons")) {
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        const RwInt32 key = in.Int32();
        const RwInt32 object = in.Int32();
        const auto flags = static_cast<RwUInt32>(in.Int32());
        RwInt32 kept[rt2dBUTTONSLOTS];
        // Slots past the array are still read, or the next button would start in the middle of
        // this one. With 40 slots the last 8 are dropped; with 20, entries 20 to 31 are filled by
        // the next loop.
        for (RwInt32 s = 0; s < slots; ++s) {
            const RwInt32 list = in.Int32();
            if (s < rt2dBUTTONSLOTS) {
                kept[s] = list;
            }
        }
        for (RwInt32 s = slots; s < rt2dBUTTONSLOTS; ++s) {
            kept[s] = -1;
        }
        if (!in.ok) {
            return Fail(rwERRORREADSHORT, "the stream ends inside button " + std::to_string(i));
        }
        if (Rt2dButtonAdd(maestro, key, object, flags, kept) < 0) {
            return Fail(rwERRORNOMEMORY, "no memory for its buttons");
        }
    }
    return true;
}

bool ReadMessages(Rt2dMaestro *maestro, rt2dFieldReader &in)
{
    const RwInt32 lists = in.Int32();
    if (!TooMany(in, lists, 4, "message lists")) {
        return false;
    }
    if (lists > 0) {
        // All the starts are reserved in one call and filled through the returned pointer before
        // the array can grow again, since growing may move it.
        auto *const starts =
            static_cast<RwInt32 *>(RwGrowableArrayGetNewEntries(maestro->messageLists, lists, rt2dHintEvent(rt2dID_MAESTRO)));
        if (!starts) {
            return Fail(rwERRORNOMEMORY, "no memory for its message lists");
        }
        // A stream that ends in this loop is caught by the test of the message count that follows.
        for (RwInt32 i = 0; i < lists; ++i) {
            starts[i] = in.Int32();
        }
    }
    const RwInt32 count = in.Int32();
    // 16 bytes are the four fixed words; a payload comes on top and is not part of this bound.
    if (!TooMany(in, count, 16, "messages")) {
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        Rt2dMessage message;
        message.type = in.Int32();
        message.target = in.Int32();
        message.data1 = in.Int32();
        message.data2 = in.Int32();
        if (!in.ok) {
            return Fail(rwERRORREADSHORT, "the stream ends inside message " + std::to_string(i));
        }
        // The type just read selects the payload reader, which takes its bytes straight from the
        // stream. It must consume exactly what the write callback for that type wrote, or the
        // messages after it are misread. No callback means no payload.
        if (const Rt2dMessageStreamReadCallBack read = rt2dMessageReadCallBack(message.type)) {
            if (!read(maestro, &message, in.stream)) {
                return Fail(rwERRORREADSHORT, "the payload of message " + std::to_string(i) + " cannot be read");
            }
        }
        // The slot is taken once the message and its payload are complete, so a failed read adds
        // no half-filled message to the array.
        auto *const slot =
            static_cast<Rt2dMessage *>(RwGrowableArrayGetNewEntry(maestro->messages, rt2dHintEvent(rt2dID_MAESTRO)));
        if (!slot) {
            return Fail(rwERRORNOMEMORY, "no memory for its messages");
        }
        *slot = message;
    }
    return true;
}

// The caller owns the table returned. A count of 0 gives an empty table, not null; null means
// failure, already reported, with the partial table destroyed.
Rt2dFrameTable *ReadFrameTable(rt2dFieldReader &in)
{
    const RwInt32 count = in.Int32();
    // A frame takes at least 16 bytes: label, value, button count and message list. Three buttons
    // make it 28.
    if (!TooMany(in, count, 16, "frames")) {
        return nullptr;
    }
    Rt2dFrameTable *const frames = Rt2dFrameTableCreate();
    if (!frames) {
        Fail(rwERRORNOMEMORY, "no memory for a frame table");
        return nullptr;
    }
    // One buffer serves all the frames, which works because the table copies the indices.
    std::vector<RwInt32> buttons;
    for (RwInt32 i = 0; i < count; ++i) {
        const RwInt32 label = in.Int32();
        const RwInt32 value = in.Int32();
        const RwInt32 n = in.Int32();
        if (!TooMany(in, n, 4, "frame buttons")) {
            Rt2dFrameTableDestroy(frames);
            return nullptr;
        }
        buttons.resize(static_cast<size_t>(n));
        for (RwInt32 &button : buttons) {
            button = in.Int32();
        }
        const RwInt32 list = in.Int32();
        if (!in.ok) {
            Fail(rwERRORREADSHORT, "the stream ends inside frame " + std::to_string(i));
            Rt2dFrameTableDestroy(frames);
            return nullptr;
        }
        if (!Rt2dFrameTableAddFrame(frames, label, value, buttons.data(), n, list)) {
            Fail(rwERRORNOMEMORY, "no memory for its frames");
            Rt2dFrameTableDestroy(frames);
            return nullptr;
        }
    }
    return frames;
}

// Each entry is built in a local, moved into the maestro's array and bound before the next one is
// read, because a later entry may name it as parent.
bool ReadAnimations(Rt2dMaestro *maestro, rt2dFieldReader &in)
{
    const RwInt32 count = in.Int32();
    if (!TooMany(in, count, kLeastEntry, "animations")) {
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        // Zeroed first because the failure path below deinitialises the animation even when
        // rt2dAnimInit was never reached.
        Rt2dAnimationEntry entry = {};
        entry.parent = -1;
        entry.child = -1;
        entry.frames = ReadFrameTable(in);
        if (!entry.frames) {
            return false;
        }
        entry.parent = in.Int32();
        entry.child = in.Int32();
        RwChunkHeaderInfo header;
        bool ok = in.ok && RwStreamReadChunkHeaderInfo(in.stream, &header);
        if (!ok) {
            Fail(rwERRORREADSHORT, "animation " + std::to_string(i) + " has no animation chunk");
        } else if (i > 0 && (entry.parent < 0 || entry.parent >= i || entry.child < 0)) {
            // A parent must come earlier in the stream: entry 2 may name 0 or 1, but not itself or
            // 5. That rules out cycles and means the parent is already bound. Entry 0 is exempt
            // since its values are replaced below.
            ok = Fail(rwERRORBADARGUMENT, "animation " + std::to_string(i) + " is bound to parent " +
                                              std::to_string(entry.parent) + ", child " + std::to_string(entry.child));
        }
        ok = ok && rt2dAnimInit(&entry.anim) && Rt2dAnimStreamReadInto(&entry.anim, in.stream);
        auto *const slot = ok ? static_cast<Rt2dAnimationEntry *>(
                                    RwGrowableArrayGetNewEntry(maestro->animations, rt2dHintEvent(rt2dID_MAESTRO)))
                              : nullptr;
        // All failures since the frame table was read meet here, while the local entry still owns
        // its animation and table. Only the failure to get a slot is reported at this point.
        if (!slot) {
            rt2dAnimDeinit(&entry.anim);
            Rt2dFrameTableDestroy(entry.frames);
            return ok ? Fail(rwERRORNOMEMORY, "no memory for its animations") : false;
        }
        // Entry 0 stands for the scene itself, so whatever binding the stream gave it is
        // discarded.
        if (i == 0) {
            entry.parent = entry.child = -1;
        }
        *slot = entry;
        // The copy above handed the animation and frame table to the array, so failures from here
        // on must not free them through the local. The stream index serves as array index, which
        // holds only if the maestro had no animations before the read.
        if (!rt2dMaestroBindEntry(maestro, i)) {
            return Fail(rwERRORNOMEMORY, "no memory for the props of animation " + std::to_string(i));
        }
        // Entry 0 may go without an object, as in a maestro with no scene, but a later entry that
        // finds none is refused.
        if (i > 0 && !Rt2dMaestroGetAnimationObject(maestro, i)) {
            return Fail(rwERRORBADARGUMENT, "animation " + std::to_string(i) + " is bound to no object of the scene");
        }
    }
    return true;
}

bool ReadBody(Rt2dMaestro *maestro, RwStream *stream)
{
    rt2dFieldReader in{stream};
    maestro->storedWord = in.Int32();
    maestro->bbox.x = in.Real();
    maestro->bbox.y = in.Real();
    maestro->bbox.w = in.Real();
    maestro->bbox.h = in.Real();
    if (!in.ok) {
        return Fail(rwERRORREADSHORT, "the stream ends inside its bounding box");
    }
    if (!ReadLabels(maestro, in)) {
        return false;
    }
    const RwInt32 sceneSize = in.Int32();
    if (!in.ok) {
        return Fail(rwERRORREADSHORT, "the stream ends before its scene");
    }
    // The size only tells whether a scene follows; the scene's extent comes from its own chunk.
    // Zero or less means there is none.
    if (sceneSize >= 1) {
        if (!RwStreamFindChunk(stream, rt2dID_SCENE, nullptr, nullptr)) {
            return Fail(rwERRORREADSHORT, "a scene is announced but no scene chunk follows");
        }
        Rt2dObject *const scene = Rt2dSceneStreamRead(stream);
        if (!scene) {
            return false;
        }
        // The maestro takes the scene at once, so a later failure in the body has no loose scene
        // to destroy.
        Rt2dMaestroSetScene(maestro, scene);
    }
    // The order is that of the stream, and the first section to fail stops the rest.
    return ReadButtons(maestro, in) && ReadMessages(maestro, in) && ReadAnimations(maestro, in);
}

// Everything but the scene starts hidden, buttons show their up objects, and each animation
// stands at its first keyframe.
void Prepare(Rt2dMaestro *maestro)
{
    // Hiding is a pass of its own because an entry's object can be a child of an earlier entry's
    // object. In a single loop, hiding a later entry could undo what an earlier one had just
    // shown.
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        Rt2dObject *const object = Rt2dMaestroGetAnimationObject(maestro, i);
        if (object && object != maestro->scene) {
            Rt2dObjectSetVisible(object, 0);
        }
    }
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        rt2dMaestroResetButtons(maestro, i);
        Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        // The animation is rewound and stepped on the prop list first; applying comes last so that
        // the objects take the resulting values.
        Rt2dAnimReset(&entry->anim, &entry->props);
        Rt2dAnimStep(&entry->anim, &entry->props, 1);
        Rt2dPropListApply(&entry->props);
    }
}

// A type without a size callback counts as having no payload. The size has to match what the
// type's write callback emits, or the size in the chunk header is wrong.
RwUInt32 MessagePayloadSize(Rt2dMaestro *maestro, Rt2dMessage *message)
{
    const Rt2dMessageStreamGetSizeCallBack size = rt2dMessageSizeCallBack(message->type);
    return size ? size(maestro, message) : 0;
}

}  // namespace

// The maestro must not be null here, unlike in the writer, which tests for it before calling.
RwUInt32 Rt2dMaestroStreamGetSize(Rt2dMaestro *maestro)
{
    // After the chunk header come the stored word (4), the four reals of the box (16) and the
    // label count (4).
    RwUInt32 size = rwCHUNKHEADERSIZE + 4 + 16 + 4;
    for (RwInt32 i = 0; i < Count(maestro->labels); ++i) {
        const RwChar *const name = Rt2dStringLabelGetName(maestro, Rt2dStringLabelGetByIndex(maestro, i));
        // A name is stored with its zero: "play" makes 12 + 5 = 17 bytes, and a label without a
        // name 12.
        size += 12 + (name ? static_cast<RwUInt32>(std::strlen(name)) + 1 : 0);
    }
    size += 4 + (maestro->scene ? Rt2dSceneStreamGetSize(maestro->scene) : 0);
    // The 12 bytes are the button count, field count and slot count, so two buttons make 12 + 2 *
    // 140 = 292.
    size += 12 + static_cast<RwUInt32>(Count(maestro->buttons)) * (12 + 4 * rt2dBUTTONSLOTS);
    size += 4 + 4 * static_cast<RwUInt32>(Count(maestro->messageLists));
    size += 4;
    for (RwInt32 i = 0; i < Count(maestro->messages); ++i) {
        size += 16 + MessagePayloadSize(maestro, static_cast<Rt2dMessage *>(maestro->messages->entries) + i);
    }
    size += 4;
    for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        const Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        // 4 bytes for the frame count and 8 for parent and child; the animation's size includes
        // its own chunk.
        size += 4 + 8 + Rt2dAnimStreamGetSize(&entry->anim);
        for (RwInt32 f = 0; f < Rt2dFrameTableGetFrameCount(entry->frames); ++f) {
            size += 16 + 4 * static_cast<RwUInt32>(Count(Rt2dFrameTableGetFrame(entry->frames, f)->buttons));
        }
    }
    return size;
}

// Returns null if any part failed, by which time some of the chunk may already be in the stream.
Rt2dMaestro *Rt2dMaestroStreamWrite(Rt2dMaestro *maestro, RwStream *stream)
{
    if (!maestro || !stream) {
        return nullptr;
    }
    rt2dFieldWriter out{stream};
    // The header goes out ahead of the body, so the whole size is worked out beforehand.
    out.Header(rt2dID_MAESTRO, Rt2dMaestroStreamGetSize(maestro));
    out.Int32(maestro->storedWord);
    out.Real(maestro->bbox.x);
    out.Real(maestro->bbox.y);
    out.Real(maestro->bbox.w);
    out.Real(maestro->bbox.h);
    out.Int32(Count(maestro->labels));
    for (RwInt32 i = 0; i < Count(maestro->labels); ++i) {
        const Rt2dStringLabel *const label = Rt2dStringLabelGetByIndex(maestro, i);
        const RwChar *const name = Rt2dStringLabelGetName(maestro, label);
        const RwInt32 length = name ? static_cast<RwInt32>(std::strlen(name)) + 1 : 0;
        out.Int32(length);
        if (name) {
            out.Bytes(name, static_cast<RwUInt32>(length));
        }
        out.Int32(label->type);
        out.Int32(label->value);
    }
    out.Int32(maestro->scene ? static_cast<RwInt32>(Rt2dSceneStreamGetSize(maestro->scene)) : 0);
    // The scene writes to the stream directly, past the field writer, so its failure has to be
    // carried into ok by hand.
    if (maestro->scene && out.ok && !Rt2dSceneStreamWrite(maestro->scene, stream)) {
        out.ok = false;
    }
    out.Int32(Count(maestro->buttons));
    out.Int32(kButtonFields);
    out.Int32(rt2dBUTTONSLOTS);
    for (RwInt32 i = 0; i < Count(maestro->buttons); ++i) {
        const Rt2dButton *const button = Rt2dButtonGetByIndex(maestro, i);
        out.Int32(button->keyCode);
        out.Int32(button->objectIndex);
        out.Int32(static_cast<RwInt32>(button->flags));
        for (const RwInt32 slot : button->slots) {
            out.Int32(slot);
        }
    }
    // Lists are stored as start positions in the message array, so both arrays must be written
    // whole and in their present order for the starts to stay valid.
    out.Int32(Count(maestro->messageLists));
    for (RwInt32 i = 0; i < Count(maestro->messageLists); ++i) {
        out.Int32(static_cast<const RwInt32 *>(maestro->messageLists->entries)[i]);
    }
    out.Int32(Count(maestro->messages));
    for (RwInt32 i = 0; i < Count(maestro->messages); ++i) {
        Rt2dMessage *const message = static_cast<Rt2dMessage *>(maestro->messages->entries) + i;
        out.Int32(message->type);
        out.Int32(message->target);
        out.Int32(message->data1);
        out.Int32(message->data2);
        if (const Rt2dMessageStreamWriteCallBack write = rt2dMessageWriteCallBack(message->type)) {
            // Testing ok first keeps the callback from writing after an earlier failure.
            out.ok = out.ok && write(maestro, message, stream);
        }
    }
    out.Int32(Rt2dMaestroGetAnimationCount(maestro));
    for (RwInt32 i = 0; out.ok && i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
        Rt2dAnimationEntry *const entry = rt2dMaestroEntry(maestro, i);
        out.Int32(Rt2dFrameTableGetFrameCount(entry->frames));
        for (RwInt32 f = 0; f < Rt2dFrameTableGetFrameCount(entry->frames); ++f) {
            const Rt2dFrameEntry *const frame = Rt2dFrameTableGetFrame(entry->frames, f);
            out.Int32(frame->label);
            out.Int32(frame->value);
            out.Int32(Count(frame->buttons));
            for (RwInt32 b = 0; b < Count(frame->buttons); ++b) {
                out.Int32(static_cast<const RwInt32 *>(frame->buttons->entries)[b]);
            }
            out.Int32(frame->messageList);
        }
        // The parent and child follow the frames and precede the animation chunk, the order
        // ReadAnimations expects.
        out.Int32(entry->parent);
        out.Int32(entry->child);
        out.ok = out.ok && Rt2dAnimStreamWrite(&entry->anim, stream);
    }
    return out.ok ? maestro : nullptr;
}

Rt2dMaestro *Rt2dMaestroStreamRead(Rt2dMaestro *maestro, RwStream *stream)
{
    if (!stream) {
        return nullptr;
    }
    Rt2dMaestro *const target = maestro ? maestro : Rt2dMaestroCreate();
    if (!target) {
        Fail(rwERRORNOMEMORY, "no maestro can be made (is the 2-D animation toolkit open?)");
        return nullptr;
    }
    if (!ReadBody(target, stream)) {
        // Only a maestro made here is destroyed. One passed in stays with the caller and keeps
        // whatever was read before the failure.
        if (!maestro) {
            Rt2dMaestroDestroy(target);
        }
        return nullptr;
    }
    // This waits for the whole body, since it needs the entries bound and the buttons and frame
    // tables in place.
    Prepare(target);
    return target;
}
