// The user-data plug-in's registration on its seven object types, its extension data (the array
// count, then per array its name, format, element count and elements) and the per-type
// families of functions.
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/user_data.h"
#include "engine/world/world.h"

namespace {

// Places a user-data list inside each object of seven types and moves it to and from the stream.
// Attaching registers one set of callbacks for all the types and records where each type keeps its
// list; the callbacks get that offset as an argument, while the public functions look it up
// through ListOf. Reading goes through Take, which charges each read against the bytes left in the
// sub-chunk, so that damaged counts and lengths fail before they are used. Size and write must
// walk the same slots in the same layout, and read must mirror them.
constexpr RwUInt32 readHint = 0x3011F;

enum ObjectType {
    geometryType,
    worldSectorType,
    frameType,
    cameraType,
    lightType,
    materialType,
    textureType,
    typeCount
};

// -1 marks a type that is not registered. A type added to the enumeration needs its own -1 here:
// an element left out would start at 0, which ListOf takes for a valid offset.
RwInt32 offsets[typeCount] = {-1, -1, -1, -1, -1, -1, -1};

RpUserDataList *List(void *object, RwInt32 offset)
{
    return reinterpret_cast<RpUserDataList *>(static_cast<char *>(object) + offset);
}

const RpUserDataList *List(const void *object, RwInt32 offset)
{
    return reinterpret_cast<const RpUserDataList *>(static_cast<const char *>(object) + offset);
}

// Gives the list the empty state that Copy, Read and Destruct rely on, since each of them begins
// by emptying it and so reads its count and pointer.
void *Construct(void *object, RwInt32 offset, RwInt32)
{
    *List(object, offset) = RpUserDataList{0, nullptr};
    return object;
}

void *Destruct(void *object, RwInt32 offset, RwInt32)
{
    rpUserDataListEmpty(List(object, offset));
    return object;
}

// Whatever the destination held is freed first. A null result reports that memory ran out, and the
// partly copied list stays on the destination in a state that Destruct can free.
void *Copy(void *dst, const void *src, RwInt32 offset, RwInt32)
{
    return rpUserDataListCopy(List(dst, offset), List(src, offset)) ? dst : nullptr;
}

RwInt32 Size(const void *object, RwInt32 offset, RwInt32) { return rpUserDataListStreamGetSize(List(object, offset)); }

RwStream *Write(RwStream *stream, RwInt32, const void *object, RwInt32 offset, RwInt32)
{
    return rpUserDataListStreamWrite(List(object, offset), stream) ? stream : nullptr;
}

RwStream *Read(RwStream *stream, RwInt32 length, void *object, RwInt32 offset, RwInt32)
{
    RpUserDataList *const list = List(object, offset);
    // The stream reader stores a new block over the old pointer without freeing it, so the list
    // has to be empty beforehand.
    rpUserDataListEmpty(list);
    if (!rpUserDataListStreamRead(list, stream, length)) {
        // Drops the arrays read before the failure, so that the object ends up with no user data
        // instead of part of it.
        rpUserDataListEmpty(list);
        return nullptr;
    }
    return stream;
}

// The plug-in keeps no data in the engine instance, so opening and closing just hand the instance
// back, which reports success.
void *OpenEngine(void *instance, RwInt32, RwInt32) { return instance; }
void *CloseEngine(void *instance, RwInt32, RwInt32) { return instance; }

// Reads bytes of the sub-chunk, counting them against what is left of it.
bool Take(RwStream *stream, void *buffer, RwUInt32 bytes, RwInt64 *left)
{
    // Compared as signed 64-bit values, so that a negative remainder fails too: a sub-chunk length
    // of -1 is refused at the first 4-byte read.
    if (static_cast<RwInt64>(bytes) > *left) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, bytes));
        return false;
    }
    *left -= bytes;
    if (bytes == 0) {
        return true;
    }
    if (RwStreamRead(stream, buffer, bytes) != bytes) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, bytes));
        return false;
    }
    return true;
}

// Decodes from a byte buffer, so the result does not depend on the byte order of the machine.
bool TakeInt(RwStream *stream, RwInt32 *value, RwInt64 *left)
{
    RwUInt8 bytes[4];
    if (!Take(stream, bytes, 4, left)) {
        return false;
    }
    *value = static_cast<RwInt32>(rwRecordGetUInt32(bytes));
    return true;
}

// A name or string: its length including the terminator (0 for none), then the characters,
// which must end with the terminator.
bool TakeString(RwStream *stream, RwChar **out, RwInt64 *left)
{
    RwInt32 length;
    if (!TakeInt(stream, &length, left)) {
        return false;
    }
    *out = nullptr;
    if (length == 0) {
        return true;
    }
    // Checked before the allocation, so that a damaged length cannot ask for more memory than the
    // sub-chunk has bytes. With 10 bytes left, a length of 11 is refused.
    if (length < 0 || length > *left) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return false;
    }
    auto *const text = static_cast<RwChar *>(RwMalloc(static_cast<size_t>(length), readHint));
    if (!text) {
        return false;
    }
    if (!Take(stream, text, static_cast<RwUInt32>(length), left)) {
        RwFree(text);
        return false;
    }
    // StringSize later runs strlen over this text, which would read past the block if the
    // terminator were absent.
    if (text[length - 1] != 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, length));
        RwFree(text);
        return false;
    }
    *out = text;
    return true;
}

// Null gives 0 and an empty string gives 1 for its terminator, so the two remain distinct in the
// stream and TakeString restores each as it was.
RwInt32 StringSize(const RwChar *string) { return string ? static_cast<RwInt32>(std::strlen(string)) + 1 : 0; }

bool PutInt(RwStream *stream, RwInt32 value) { return RwStreamWriteInt32(stream, &value, sizeof(value)) != nullptr; }

bool PutString(RwStream *stream, const RwChar *string)
{
    const RwInt32 length = StringSize(string);
    return PutInt(stream, length) && (length == 0 || RwStreamWrite(stream, string, static_cast<RwUInt32>(length)));
}

// The object's list, or null while the plug-in is not attached (the object has none).
RpUserDataList *ListOf(const void *object, ObjectType type)
{
    return offsets[type] < 0 ? nullptr : List(const_cast<void *>(object), offsets[type]);
}

}  // namespace

// An array named "ab" with three integers gives 4 for the array count, 4 + 3 for the name, 8 for
// format and element count and 12 for the elements, 31 in all. Slots whose format marks them free
// add nothing, and a list with no other slots gives 0, not the 4 bytes of its count.
RwInt32 rpUserDataListStreamGetSize(const RpUserDataList *list)
{
    RwInt64 size = 4;
    RwInt32 arrays = 0;
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        const RpUserDataArray &array = list->userData[i];
        if (array.format == rpNAUSERDATAFORMAT) {
            continue;
        }
        ++arrays;
        size += 4 + StringSize(array.name) + 8;
        if (array.format == rpSTRINGUSERDATA) {
            for (RwInt32 e = 0; e < array.numElements; ++e) {
                size += 4 + StringSize(RpUserDataArrayGetString(&array, e));
            }
        } else if (array.format == rpINTUSERDATA || array.format == rpREALUSERDATA) {
            size += 4 * static_cast<RwInt64>(array.numElements);
        }
    }
    return arrays == 0 ? 0 : static_cast<RwInt32>(size);
}

bool rpUserDataListStreamWrite(const RpUserDataList *list, RwStream *stream)
{
    RwInt32 arrays = 0;
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        // The reader expects exactly this many arrays, so the test has to match the one that skips
        // slots in the loop below.
        arrays += list->userData[i].format != rpNAUSERDATAFORMAT ? 1 : 0;
    }
    if (!PutInt(stream, arrays)) {
        return false;
    }
    for (RwInt32 i = 0; i < list->numElements; ++i) {
        const RpUserDataArray &array = list->userData[i];
        if (array.format == rpNAUSERDATAFORMAT) {
            continue;
        }
        if (!PutString(stream, array.name) || !PutInt(stream, array.format) || !PutInt(stream, array.numElements)) {
            return false;
        }
        // An array of an unknown format is written without elements, as their size is not known;
        // the reader likewise takes none for it.
        if (array.format == rpSTRINGUSERDATA) {
            for (RwInt32 e = 0; e < array.numElements; ++e) {
                if (!PutString(stream, RpUserDataArrayGetString(&array, e))) {
                    return false;
                }
            }
        } else if ((array.format == rpINTUSERDATA || array.format == rpREALUSERDATA) && array.numElements > 0) {
            // Integers and reals alike go as 32-bit words.
            if (!RwStreamWriteInt32(stream, static_cast<const RwInt32 *>(array.data),
                                    4 * static_cast<RwUInt32>(array.numElements))) {
                return false;
            }
        }
    }
    return true;
}

// Expects an empty list and stops at the first failure, leaving what it has read so far for the
// caller to free, as Read does. Bytes are charged to left throughout, and what remains at the end
// is skipped so that the stream stands just past the sub-chunk.
bool rpUserDataListStreamRead(RpUserDataList *list, RwStream *stream, RwInt32 length)
{
    RwInt64 left = length;
    RwInt32 count;
    if (!TakeInt(stream, &count, &left)) {
        return false;
    }
    // Each array takes at least its name length, format and element count.
    if (count < 0 || count > left / 12) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, count));
        return false;
    }
    if (count > 0) {
        const size_t bytes = sizeof(RpUserDataArray) * static_cast<size_t>(count);
        list->userData = static_cast<RpUserDataArray *>(RwMalloc(bytes, readHint));
        if (!list->userData) {
            return false;
        }
        // With zeroed slots and the count set at once, emptying the list after a failure at any
        // array meets only complete, partial or zero slots, and it can free all three.
        std::memset(list->userData, 0, bytes);
        list->numElements = count;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        RpUserDataArray *const array = &list->userData[i];
        RwInt32 format;
        RwInt32 numElements;
        if (!TakeString(stream, &array->name, &left) || !TakeInt(stream, &format, &left) ||
            !TakeInt(stream, &numElements, &left)) {
            return false;
        }
        // Elements of the three formats take at least 4 bytes each; those of any other format
        // take none.
        const bool known = format >= rpINTUSERDATA && format <= rpSTRINGUSERDATA;
        // Keeps the allocation below in proportion to the sub-chunk: with 10 bytes left, at most
        // two elements are accepted. A string counts as 4 bytes here because even a null one has
        // its length word.
        if (numElements < 0 || (known && numElements > left / 4)) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, numElements));
            return false;
        }
        // This is the size in memory, which for strings is a pointer per element and so differs
        // from what the stream holds.
        const size_t element = format == rpSTRINGUSERDATA ? sizeof(RwChar *) : (known ? 4 : 0);
        const size_t bytes = element * static_cast<size_t>(numElements);
        array->data = RwMalloc(bytes > 0 ? bytes : 1, readHint);
        if (!array->data) {
            return false;
        }
        std::memset(array->data, 0, bytes > 0 ? bytes : 1);
        // Format and count are stored before the strings are read, because FreeArray needs both to
        // find the strings already read when a later one fails.
        array->format = format;
        array->numElements = numElements;
        if (format == rpSTRINGUSERDATA) {
            for (RwInt32 e = 0; e < numElements; ++e) {
                if (!TakeString(stream, &static_cast<RwChar **>(array->data)[e], &left)) {
                    return false;
                }
            }
        } else if (known) {
            // An empty integer or real array, as the writer writes one, reads back empty.
            auto *const words = static_cast<RwUInt8 *>(array->data);
            if (!Take(stream, words, static_cast<RwUInt32>(bytes), &left)) {
                return false;
            }
            // Each word is decoded in place. Copying its bits with memcpy serves integers and
            // reals alike, without going through a pointer of the wrong type.
            for (RwInt32 e = 0; e < numElements; ++e) {
                const RwUInt32 value = rwRecordGetUInt32(words + 4 * e);
                std::memcpy(words + 4 * e, &value, 4);
            }
        }
    }
    // Data a later version may add is passed over.
    return left == 0 || RwStreamSkip(stream, static_cast<RwUInt32>(left)) != nullptr;
}

RwBool RpUserDataPluginAttach()
{
    // The loop variable must be a reference, since the address passed on has to be that of the
    // table entry. All seven are handed over before any registration, so an attach that stops
    // halfway has covered them too.
    for (RwInt32 &offset : offsets) {
        rwPluginOffsetClearOnClose(&offset);
    }
    if (RwEngineRegisterPlugin(0, rwID_USERDATAPLUGIN, OpenEngine, CloseEngine) < 0) {
        return 0;
    }
    const RwInt32 size = sizeof(RpUserDataList);
    const RwUInt32 id = rwID_USERDATAPLUGIN;
    // Each type needs both its storage and its stream callbacks, and the first that fails ends the
    // attach with 0. The offsets differ from type to type, which is why each result is kept
    // separately.
    offsets[geometryType] = RpGeometryRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[geometryType] < 0 || RpGeometryRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[worldSectorType] = RpWorldSectorRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[worldSectorType] < 0 || RpWorldSectorRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[frameType] = RwFrameRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[frameType] < 0 || RwFrameRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[cameraType] = RwCameraRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[cameraType] < 0 || RwCameraRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[lightType] = RpLightRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[lightType] < 0 || RpLightRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[materialType] = RpMaterialRegisterPlugin(size, id, Construct, Destruct, Copy);
    if (offsets[materialType] < 0 || RpMaterialRegisterPluginStream(id, Read, Write, Size) < 0) {
        return 0;
    }
    offsets[textureType] = RwTextureRegisterPlugin(size, id, Construct, Destruct, Copy);
    return offsets[textureType] >= 0 && RwTextureRegisterPluginStream(id, Read, Write, Size) >= 0;
}

// While the type is not registered, add returns -1, count 0 and get null, and remove does nothing.
// Remove returns the object whether or not the index was valid, so its result does not tell if an
// array was removed.
#define RP_USERDATA_FAMILY_DEFINE(Prefix, Type, ObjectKind)                                                            \
    RwInt32 Prefix##AddUserDataArray(Type *object, const RwChar *name, RwInt32 format, RwInt32 numElements)            \
    {                                                                                                                  \
        RpUserDataList *const list = ListOf(object, ObjectKind);                                                       \
        return list ? rpUserDataListAddArray(list, name, format, numElements) : -1;                                    \
    }                                                                                                                  \
    Type *Prefix##RemoveUserDataArray(Type *object, RwInt32 index)                                                     \
    {                                                                                                                  \
        if (RpUserDataList *const list = ListOf(object, ObjectKind)) {                                                 \
            rpUserDataListRemoveArray(list, index);                                                                    \
        }                                                                                                              \
        return object;                                                                                                 \
    }                                                                                                                  \
    RwInt32 Prefix##GetUserDataArrayCount(const Type *object)                                                          \
    {                                                                                                                  \
        const RpUserDataList *const list = ListOf(object, ObjectKind);                                                 \
        return list ? rpUserDataListCount(list) : 0;                                                                   \
    }                                                                                                                  \
    RpUserDataArray *Prefix##GetUserDataArray(const Type *object, RwInt32 index)                                       \
    {                                                                                                                  \
        const RpUserDataList *const list = ListOf(object, ObjectKind);                                                 \
        return list ? rpUserDataListGet(list, index) : nullptr;                                                        \
    }

// The third argument selects the offset, and the compiler does not check it against the type: a
// mismatched pair would build and then look for the list at another type's offset.
RP_USERDATA_FAMILY_DEFINE(RpGeometry, RpGeometry, geometryType)
RP_USERDATA_FAMILY_DEFINE(RpWorldSector, RpWorldSector, worldSectorType)
RP_USERDATA_FAMILY_DEFINE(RwFrame, RwFrame, frameType)
RP_USERDATA_FAMILY_DEFINE(RwCamera, RwCamera, cameraType)
RP_USERDATA_FAMILY_DEFINE(RpLight, RpLight, lightType)
RP_USERDATA_FAMILY_DEFINE(RpMaterial, RpMaterial, materialType)
RP_USERDATA_FAMILY_DEFINE(RwTexture, RwTexture, textureType)
