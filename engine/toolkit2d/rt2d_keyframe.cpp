// Keyframe lists: the packed and unpacked forms, handing updates to props, and the chunk.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_object.h"

namespace {

// Keeps a keyframe list in one of two forms and converts between them. The packed form is a byte
// buffer of flagged entries that name props by index and end with a marker; the unpacked form is
// an array with one record per prop, matched by object. Lock goes from packed to unpacked and
// Unlock goes back, while applying, blending, sizing and writing walk either form through
// ForEachEntry. Colour offsets are 0..255 in the packed form, the stream and the walk, but 1/255
// of that in unpacked records and props, so code on either side of the walk must rescale them.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_KEYFRAMELIST);
constexpr RwInt32 kListVersion = 1;

// The packed form in memory: an entry head, then the sections its flags name, in bit order.
struct PackedHead {
    // Holds the section bits of the entry, or rt2dANIMLISTEND in the head that closes the list.
    RwInt32 flags;
    RwInt32 propIndex;
    // Written as zero and not looked at when read, but part of the size the cursor steps over.
    RwInt32 reserved[2];
};
// Takes four words in memory but only two in the stream, so the packed size and the chunk size of
// an entry differ.
struct PackedAttributes {
    RwInt32 visible;
    RwInt32 depth;
    RwInt32 reserved[2];
};
struct PackedFifth {
    // Prop indices of the two objects the section refers to; Unlock stores -1 where there is no
    // such object.
    RwInt32 indices[2];
    RwInt32 reserved[2];
};

// Derives the flag word from the has fields, so the two cannot disagree in a packed entry. A
// result of 0 means the record updates nothing, which ForEachEntry uses to skip it.
RwUInt32 SectionsOf(const Rt2dAnimObjectUpdate &u)
{
    return (u.hasMatrix ? rt2dANIMMATRIX : 0) | (u.hasColourOffset ? rt2dANIMCOLOUROFFSET : 0) |
           (u.hasColourMultiplier ? rt2dANIMCOLOURMULTIPLIER : 0) | (u.hasAttributes ? rt2dANIMATTRIBUTES : 0) |
           (u.hasFifth ? rt2dANIMFIFTH : 0);
}

// The inverse of SectionsOf: each field becomes exactly 0 or 1, and bits outside the five sections
// are dropped.
void SetSections(Rt2dAnimObjectUpdate *u, RwUInt32 flags)
{
    u->hasMatrix = (flags & rt2dANIMMATRIX) ? 1 : 0;
    u->hasColourOffset = (flags & rt2dANIMCOLOUROFFSET) ? 1 : 0;
    u->hasColourMultiplier = (flags & rt2dANIMCOLOURMULTIPLIER) ? 1 : 0;
    u->hasAttributes = (flags & rt2dANIMATTRIBUTES) ? 1 : 0;
    u->hasFifth = (flags & rt2dANIMFIFTH) ? 1 : 0;
}

Rt2dColour Scaled(const Rt2dColour &c, RwReal s) { return Rt2dColour{c.red * s, c.green * s, c.blue * s, c.alpha * s}; }

// Appends the value's bytes as they lie in memory, so T must be a plain copyable struct, and its
// layout is the layout of the packed form.
template <typename T>
void Put(std::vector<RwUInt8> &out, const T &value)
{
    const auto *const bytes = reinterpret_cast<const RwUInt8 *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Checks the bytes left before copying, so a short buffer leaves both cursor and value untouched.
// The copy goes through memcpy because the cursor need not be aligned for T.
template <typename T>
bool Take(const RwUInt8 *&cursor, const RwUInt8 *end, T *value)
{
    if (static_cast<size_t>(end - cursor) < sizeof(T)) {
        return false;
    }
    std::memcpy(value, cursor, sizeof(T));
    cursor += sizeof(T);
    return true;
}

// The index is passed apart from the record because Unlock looks up a fresh one; u.propIndex is
// ignored here. The sections must go out in the same order as NextPacked takes them. An entry with
// attributes alone is a 16-byte head and 16 bytes of data.
void AppendPacked(std::vector<RwUInt8> &out, RwInt32 propIndex, const Rt2dAnimObjectUpdate &u)
{
    const RwUInt32 flags = SectionsOf(u);
    Put(out, PackedHead{static_cast<RwInt32>(flags), propIndex, {0, 0}});
    if (flags & rt2dANIMMATRIX) {
        Put(out, u.matrix);
    }
    if (flags & rt2dANIMCOLOUROFFSET) {
        Put(out, u.colourOffset);
    }
    if (flags & rt2dANIMCOLOURMULTIPLIER) {
        Put(out, u.colourMultiplier);
    }
    if (flags & rt2dANIMATTRIBUTES) {
        Put(out, PackedAttributes{u.visible, u.depth, {0, 0}});
    }
    if (flags & rt2dANIMFIFTH) {
        Put(out, PackedFifth{{u.fifthIndices[0], u.fifthIndices[1]}, {0, 0}});
    }
}

// The next entry of a packed list; false at its end.
bool NextPacked(const RwUInt8 *&cursor, const RwUInt8 *end, Rt2dAnimObjectUpdate *u)
{
    PackedHead head;
    // The end marker and a buffer too short for another head both end the list.
    if (!Take(cursor, end, &head) || (head.flags & rt2dANIMLISTEND)) {
        return false;
    }
    *u = Rt2dAnimObjectUpdate{};
    u->propIndex = head.propIndex;
    SetSections(u, static_cast<RwUInt32>(head.flags));
    // Once one section fails to fit, the later ones are not tried, and the caller must discard the
    // partly filled entry.
    bool ok = true;
    if (u->hasMatrix) {
        ok = ok && Take(cursor, end, &u->matrix);
    }
    if (u->hasColourOffset) {
        ok = ok && Take(cursor, end, &u->colourOffset);
    }
    if (u->hasColourMultiplier) {
        ok = ok && Take(cursor, end, &u->colourMultiplier);
    }
    if (u->hasAttributes) {
        // Zeroed so that a failed Take still leaves defined values to copy.
        PackedAttributes attributes = {};
        ok = ok && Take(cursor, end, &attributes);
        u->visible = attributes.visible;
        u->depth = attributes.depth;
    }
    if (u->hasFifth) {
        PackedFifth fifth = {};
        ok = ok && Take(cursor, end, &fifth);
        u->fifthIndices[0] = fifth.indices[0];
        u->fifthIndices[1] = fifth.indices[1];
    }
    return ok;
}

// Calls fn(entry) for every entry of the list in either form; stops when fn returns false.
// The entries carry their colour offset in 0..255, as the packed form and the stream do, so a
// packed list goes to the stream and back unchanged.
template <typename Fn>
void ForEachEntry(const Rt2dKeyFrameList *list, Fn fn)
{
    if (list->unpacked) {
        const RwInt32 n = list->updates ? list->updates->count : 0;
        for (RwInt32 i = 0; i < n; ++i) {
            Rt2dAnimObjectUpdate u = static_cast<const Rt2dAnimObjectUpdate *>(list->updates->entries)[i];
            // Works on a copy, so the stored record keeps its own scale: an offset of 0.5 is
            // handed out as 127.5.
            u.colourOffset = Scaled(u.colourOffset, 255.0f);
            // Lock makes a record for every prop, so those without a section are passed over here
            // instead of reaching fn as empty entries.
            if (SectionsOf(u) && !fn(u)) {
                return;
            }
        }
        return;
    }
    const RwUInt8 *cursor = list->packed;
    const RwUInt8 *const end = list->packed + list->packedSize;
    // One record serves the whole walk; NextPacked resets it for each entry, so sections do not
    // leak from one entry to the next.
    Rt2dAnimObjectUpdate u;
    while (cursor && NextPacked(cursor, end, &u)) {
        if (!fn(u)) {
            return;
        }
    }
}

// Slot i of the object array belongs to prop i, which lets an index found here be used for the
// prop as well.
Rt2dObject *const *Objects(const Rt2dAnimProps *props)
{
    return static_cast<Rt2dObject *const *>(props->objects->entries);
}

// The prop an entry is for: by object in unpacked lists, by index in packed ones; -1 for none.
RwInt32 PropOf(const Rt2dAnimProps *props, const Rt2dAnimObjectUpdate &u, bool byObject)
{
    const RwInt32 n = Rt2dPropListGetPropCount(props);
    if (!byObject) {
        return u.propIndex >= 0 && u.propIndex < n ? u.propIndex : -1;
    }
    // The stored index is only a first guess, good while the object still sits where it did at
    // locking. Otherwise the search below finds its present place.
    if (u.propIndex >= 0 && u.propIndex < n && Objects(props)[u.propIndex] == u.object) {
        return u.propIndex;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        if (Objects(props)[i] == u.object) {
            return i;
        }
    }
    return -1;
}

// Accepts any index, so the -1 that PropOf gives for no match can be passed straight in and yields
// null.
Rt2dObject *ObjectAt(const Rt2dAnimProps *props, RwInt32 index)
{
    return props && index >= 0 && index < Rt2dPropListGetPropCount(props) ? Objects(props)[index] : nullptr;
}

// The new record has neither buffer nor updates, which ForEachEntry walks as an empty list.
// Callers go on to SetPacked to give it a proper end marker.
Rt2dKeyFrameList *NewList()
{
    auto *const list = static_cast<Rt2dKeyFrameList *>(rt2dAnimAlloc(rt2dANIMRECORDKEYFRAMELIST));
    if (list) {
        *list = Rt2dKeyFrameList{0.0f, 0, nullptr, 0, nullptr};
    }
    return list;
}

// Adds the end marker to the caller's bytes, so pass them without one; an empty list still takes
// one 16-byte head. The new buffer is allocated before the old one is freed, so on failure the
// list is unchanged.
bool SetPacked(Rt2dKeyFrameList *list, std::vector<RwUInt8> &bytes)
{
    Put(bytes, PackedHead{static_cast<RwInt32>(rt2dANIMLISTEND), 0, {0, 0}});
    auto *const packed = static_cast<RwUInt8 *>(RwMalloc(bytes.size(), kHint));
    if (!packed) {
        return false;
    }
    std::memcpy(packed, bytes.data(), bytes.size());
    RwFree(list->packed);
    list->packed = packed;
    list->packedSize = static_cast<RwUInt32>(bytes.size());
    return true;
}

// Counts stream bytes, not packed ones, and must match what the writer puts out. An entry with a
// colour offset and attributes is 8 + 16 + 8 = 32 bytes.
RwUInt32 EntrySize(const Rt2dAnimObjectUpdate &u)
{
    return 8 + (u.hasMatrix ? rt2dMATRIXCHUNKSIZE : 0) + (u.hasColourOffset ? 16 : 0) +
           (u.hasColourMultiplier ? 16 : 0) + (u.hasAttributes ? 8 : 0) + (u.hasFifth ? 16 : 0);
}

}  // namespace

// Without props the list comes back packed and empty; with props it comes back locked, ready for
// Rt2dKeyFrameListSetUpdate.
Rt2dKeyFrameList *Rt2dKeyFrameListCreate(Rt2dAnimProps *props)
{
    Rt2dKeyFrameList *const list = NewList();
    if (!list) {
        return nullptr;
    }
    std::vector<RwUInt8> none;
    if (!SetPacked(list, none)) {
        rt2dAnimFree(rt2dANIMRECORDKEYFRAMELIST, list);
        return nullptr;
    }
    if (props && !Rt2dKeyFrameListLock(list, props)) {
        Rt2dKeyFrameListDestroy(list);
        return nullptr;
    }
    return list;
}

// Frees whichever form the list holds. The objects that unpacked records point to are not touched.
RwBool Rt2dKeyFrameListDestroy(Rt2dKeyFrameList *list)
{
    if (!list) {
        return 0;
    }
    RwFree(list->packed);
    if (list->updates) {
        RwGrowableArrayDestroy(list->updates);
    }
    rt2dAnimFree(rt2dANIMRECORDKEYFRAMELIST, list);
    return 1;
}

Rt2dKeyFrameList *Rt2dKeyFrameListLock(Rt2dKeyFrameList *list, Rt2dAnimProps *props)
{
    if (!list || !props) {
        return nullptr;
    }
    // A list that is already unpacked is returned as it stands, and the given props are not
    // compared with its records.
    if (list->unpacked) {
        return list;
    }
    const RwInt32 n = Rt2dPropListGetPropCount(props);
    RwGrowableArray *const updates = RwGrowableArrayCreate(sizeof(Rt2dAnimObjectUpdate), kHint);
    auto *const records =
        updates && n > 0 ? static_cast<Rt2dAnimObjectUpdate *>(RwGrowableArrayGetNewEntries(updates, n, kHint))
                         : nullptr;
    // With no props, null records are expected and the list unpacks to an empty array; null
    // records with n above 0 mean the allocation failed. The list is still packed and intact at
    // this point.
    if (!updates || (n > 0 && !records)) {
        if (updates) {
            RwGrowableArrayDestroy(updates);
        }
        return nullptr;
    }
    // Props the list does not update get a record too, because SetUpdate can only fill a record
    // whose object is already there.
    for (RwInt32 i = 0; i < n; ++i) {
        records[i] = Rt2dAnimObjectUpdate{};
        records[i].object = Objects(props)[i];
        records[i].propIndex = i;
    }
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        // An entry whose index lies outside the prop list is dropped, and so is gone after the
        // next Unlock.
        const RwInt32 i = PropOf(props, u, false);
        if (i >= 0) {
            Rt2dAnimObjectUpdate &r = records[i];
            // The assignment below replaces the whole record, and a packed entry carries no
            // object, so the object is put back afterwards. If two entries name the same prop, the
            // later one wins outright; their sections are not merged.
            const Rt2dAnimObjectUpdate keep = r;
            r = u;
            r.object = keep.object;
            r.propIndex = i;
            r.colourOffset = Scaled(u.colourOffset, 1.0f / 255.0f);
            // Indices become object pointers while unpacked; an index out of range, such as -1,
            // becomes null.
            r.fifthObjects[0] = ObjectAt(props, u.fifthIndices[0]);
            r.fifthObjects[1] = ObjectAt(props, u.fifthIndices[1]);
        }
        return true;
    });
    // The buffer can go only now, because the walk above reads it, and the flag changes last
    // because ForEachEntry picks the form by it.
    RwFree(list->packed);
    list->packed = nullptr;
    list->packedSize = 0;
    list->updates = updates;
    list->unpacked = 1;
    return list;
}

Rt2dKeyFrameList *Rt2dKeyFrameListUnlock(Rt2dKeyFrameList *list, Rt2dAnimProps *props)
{
    if (!list || !props) {
        return nullptr;
    }
    if (!list->unpacked) {
        return list;
    }
    std::vector<RwUInt8> bytes;
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        // Records whose object is no longer in the prop list are left out of the packed form.
        const RwInt32 i = PropOf(props, u, true);
        if (i >= 0) {
            Rt2dAnimObjectUpdate packed = u;
            // Turns the object pointers back into indices, with -1 for a null pointer or an object
            // not among the props. The colour offset needs no such step, as the walk has already
            // scaled it to 0..255.
            for (RwInt32 k = 0; k < 2; ++k) {
                packed.fifthIndices[k] = -1;
                for (RwInt32 j = 0; j < Rt2dPropListGetPropCount(props); ++j) {
                    if (u.fifthObjects[k] && Objects(props)[j] == u.fifthObjects[k]) {
                        packed.fifthIndices[k] = j;
                    }
                }
            }
            AppendPacked(bytes, i, packed);
        }
        return true;
    });
    // On failure the list stays unpacked with its records whole, since they are released only
    // after the new buffer is in place.
    if (!SetPacked(list, bytes)) {
        return nullptr;
    }
    if (list->updates) {
        RwGrowableArrayDestroy(list->updates);
        list->updates = nullptr;
    }
    list->unpacked = 0;
    return list;
}

// Works only between Lock and Unlock. The record is replaced, not merged, so a section missing
// from the update is removed from the list. The colour offset must be in the unpacked scale, where
// 1.0 packs to 255.
Rt2dKeyFrameList *Rt2dKeyFrameListSetUpdate(Rt2dKeyFrameList *list, const Rt2dAnimObjectUpdate *update)
{
    if (!list || !update || !list->unpacked || !list->updates) {
        return nullptr;
    }
    auto *const records = static_cast<Rt2dAnimObjectUpdate *>(list->updates->entries);
    for (RwInt32 i = 0; i < list->updates->count; ++i) {
        if (records[i].object == update->object) {
            // The record's own index is kept, since the caller's copy need not carry the right
            // one.
            const RwInt32 index = records[i].propIndex;
            records[i] = *update;
            records[i].propIndex = index;
            records[i].pending = 0;
            return list;
        }
    }
    return nullptr;
}

// Copies the listed sections into the props and leaves the others as they were. The scene objects
// are not changed here; Rt2dKeyFrameListInterpolate does that.
Rt2dKeyFrameList *Rt2dKeyFrameListApply(Rt2dKeyFrameList *list, Rt2dAnimProps *props)
{
    if (!list || !props) {
        return nullptr;
    }
    const bool byObject = list->unpacked != 0;
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        const RwInt32 i = PropOf(props, u, byObject);
        if (i < 0) {
            return true;
        }
        Rt2dAnimObjectUpdate &prop = *Rt2dPropListGetProp(props, i);
        if (u.hasMatrix) {
            prop.matrix = u.matrix;
            prop.hasMatrix = 1;
        }
        if (u.hasColourOffset) {
            // The walk gives 0..255 for both forms, so this scaling is right whether or not the
            // list is locked.
            prop.colourOffset = Scaled(u.colourOffset, 1.0f / 255.0f);
            prop.hasColourOffset = 1;
        }
        if (u.hasColourMultiplier) {
            prop.colourMultiplier = u.colourMultiplier;
            prop.hasColourMultiplier = 1;
        }
        if (u.hasAttributes) {
            prop.visible = u.visible;
            prop.depth = u.depth;
            prop.hasAttributes = 1;
        }
        if (u.hasFifth) {
            for (RwInt32 k = 0; k < 2; ++k) {
                prop.fifthIndices[k] = u.fifthIndices[k];
                // Packed entries know the objects by index alone, so the pointers are looked up
                // for them.
                prop.fifthObjects[k] = byObject ? u.fifthObjects[k] : ObjectAt(props, u.fifthIndices[k]);
            }
            prop.hasFifth = 1;
        }
        prop.pending = 1;
        return true;
    });
    return list;
}

// Blends every object the list updates from its prop's last values toward the list's by t.
void Rt2dKeyFrameListInterpolate(const Rt2dKeyFrameList *list, Rt2dAnimProps *props, RwReal t)
{
    // Neither pointer is checked, so both must be valid. t is not clamped: 0 gives the prop's
    // value and 1 the list's, so from 2 to 6 at 0.25 gives 3.
    const bool byObject = list->unpacked != 0;
    auto blend = [t](const RwV3d &from, const RwV3d &to) {
        return RwV3d{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z)};
    };
    auto blendColour = [t](const Rt2dColour &from, const Rt2dColour &to) {
        return Rt2dColour{from.red + t * (to.red - from.red), from.green + t * (to.green - from.green),
                          from.blue + t * (to.blue - from.blue), from.alpha + t * (to.alpha - from.alpha)};
    };
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        const RwInt32 i = PropOf(props, u, byObject);
        Rt2dObject *const object = ObjectAt(props, i);
        if (!object) {
            return true;
        }
        // The props are only read, so repeated calls with a growing t all start from the same
        // values.
        const Rt2dAnimObjectUpdate &prop = *Rt2dPropListGetProp(props, i);
        if (u.hasMatrix) {
            // The at row is not blended.
            RwMatrix *const m = Rt2dObjectGetMatrix(object);
            m->right = blend(prop.matrix.right, u.matrix.right);
            m->up = blend(prop.matrix.up, u.matrix.up);
            m->pos = blend(prop.matrix.pos, u.matrix.pos);
            // The rows were written directly, so the matrix has to refresh its own state before
            // the object is told that it changed.
            RwMatrixUpdate(m);
            Rt2dObjectMTMChanged(object);
        }
        if (u.hasColourOffset) {
            const Rt2dColour offset = blendColour(prop.colourOffset, Scaled(u.colourOffset, 1.0f / 255.0f));
            Rt2dObjectSetColourOffset(object, &offset);
        }
        if (u.hasColourMultiplier) {
            const Rt2dColour multiplier = blendColour(prop.colourMultiplier, u.colourMultiplier);
            Rt2dObjectSetColourMultiplier(object, &multiplier);
        }
        return true;
    });
}

// The chunk.

RwUInt32 Rt2dKeyFrameListStreamGetSize(const Rt2dKeyFrameList *list)
{
    // The 12 bytes are version, time and entry count. A list with one colour multiplier entry adds
    // 8 + 16 and comes to the header plus 36.
    RwUInt32 size = rwCHUNKHEADERSIZE + 12;
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        size += EntrySize(u);
        return true;
    });
    return size;
}

Rt2dKeyFrameList *Rt2dKeyFrameListStreamWrite(Rt2dKeyFrameList *list, RwStream *stream)
{
    if (!list || !stream) {
        return nullptr;
    }
    // The count stands before the entries in the stream, so it takes a walk of its own. Both walks
    // skip the same records, which keeps it equal to the number written.
    RwInt32 count = 0;
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &) {
        ++count;
        return true;
    });
    rt2dFieldWriter out{stream};
    out.Header(rt2dID_KEYFRAMELIST, Rt2dKeyFrameListStreamGetSize(list));
    out.Int32(kListVersion);
    out.Real(list->time);
    out.Int32(count);
    ForEachEntry(list, [&](const Rt2dAnimObjectUpdate &u) {
        out.Int32(static_cast<RwInt32>(SectionsOf(u)));
        out.Int32(u.propIndex);
        // The matrix goes to the stream directly and not through the field writer, so an earlier
        // failure has to be tested here and a new one recorded by hand.
        if (u.hasMatrix && out.ok && !RwMatrixStreamWrite(&u.matrix, stream)) {
            out.ok = false;
        }
        // Offset first, then multiplier; the reader relies on this order.
        for (const Rt2dColour *c : {u.hasColourOffset ? &u.colourOffset : nullptr,
                                    u.hasColourMultiplier ? &u.colourMultiplier : nullptr}) {
            if (c) {
                out.Real(c->red);
                out.Real(c->green);
                out.Real(c->blue);
                out.Real(c->alpha);
            }
        }
        if (u.hasAttributes) {
            out.Int32(u.visible ? 1 : 0);
            out.Int32(u.depth);
        }
        if (u.hasFifth) {
            out.Int32(u.fifthIndices[0]);
            out.Int32(u.fifthIndices[1]);
            // These two words fill the section to the 16 bytes that EntrySize counts, and the
            // reader takes and drops them.
            out.Int32(0);
            out.Int32(0);
        }
        return out.ok;
    });
    return out.ok ? list : nullptr;
}

// Expects the stream just past the list's chunk header. The list comes back packed, so it must be
// locked before updates can be set.
Rt2dKeyFrameList *Rt2dKeyFrameListStreamRead(RwStream *stream)
{
    rt2dFieldReader in{stream};
    in.Int32();  // the version word, written as 1
    const RwReal time = in.Real();
    const RwInt32 count = in.Int32();
    if (!in.ok) {
        rt2dRefuseChunk("keyframe-list chunk", rwERRORREADSHORT, "the stream ends inside its 12-byte header");
        return nullptr;
    }
    // The smallest entry is a flag word and an index, 8 bytes, so a count too large for the data
    // is turned away before the loop.
    if (!in.Fits(count, 8)) {
        rt2dRefuseChunk("keyframe-list chunk", rwERRORBADARGUMENT,
                        std::to_string(count) + " entries do not fit in the bytes left");
        return nullptr;
    }
    // Entries are gathered here before any list exists, so a refusal part way through has nothing
    // to free.
    std::vector<RwUInt8> bytes;
    for (RwInt32 i = 0; i < count; ++i) {
        Rt2dAnimObjectUpdate u{};
        const RwUInt32 flags = static_cast<RwUInt32>(in.Int32()) & rt2dANIMSECTIONS;
        // Not checked against a prop list, as there is none yet; PropOf rejects a bad index when
        // the list is used.
        u.propIndex = in.Int32();
        SetSections(&u, flags);
        if (u.hasMatrix && in.ok) {
            u.matrix.flags = 0;
            if (!RwStreamFindChunk(stream, rwID_MATRIX, nullptr, nullptr) || !RwMatrixStreamRead(stream, &u.matrix)) {
                in.ok = false;
            }
        }
        for (Rt2dColour *c : {u.hasColourOffset ? &u.colourOffset : nullptr,
                              u.hasColourMultiplier ? &u.colourMultiplier : nullptr}) {
            if (c) {
                c->red = in.Real();
                c->green = in.Real();
                c->blue = in.Real();
                c->alpha = in.Real();
            }
        }
        if (u.hasAttributes) {
            u.visible = in.Int32() != 0 ? 1 : 0;
            u.depth = in.Int32();
        }
        if (u.hasFifth) {
            u.fifthIndices[0] = in.Int32();
            u.fifthIndices[1] = in.Int32();
            in.Int32();
            in.Int32();
        }
        // One check covers the whole entry and comes before the append, so a cut-off entry does
        // not reach the packed bytes.
        if (!in.ok) {
            rt2dRefuseChunk("keyframe-list chunk", rwERRORREADSHORT, "the stream ends inside entry " + std::to_string(i));
            return nullptr;
        }
        AppendPacked(bytes, u.propIndex, u);
    }
    Rt2dKeyFrameList *const list = NewList();
    if (!list || !SetPacked(list, bytes)) {
        if (list) {
            // A failed SetPacked leaves no buffer behind, so the bare record is all there is to
            // release.
            rt2dAnimFree(rt2dANIMRECORDKEYFRAMELIST, list);
        }
        rt2dRefuseChunk("keyframe-list chunk", rwERRORNOMEMORY, "no keyframe list can be made (is the 2-D animation toolkit open?)");
        return nullptr;
    }
    list->time = time;
    return list;
}
