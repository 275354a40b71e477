// User data (plug-in 0x11F): named arrays of integers, reals or strings that the exporting tools
// attach to geometries, frames, cameras, lights, materials and textures, kept, copied and freed
// with their object and streamed in its extension chunk.
#pragma once

#include "engine/core/types.h"

struct RpGeometry;
struct RpWorldSector;
struct RwFrame;
struct RwCamera;
struct RpLight;
struct RpMaterial;
struct RwTexture;
struct RwStream;

constexpr RwUInt32 rwID_USERDATAPLUGIN = 0x11F;

enum RpUserDataFormat : RwInt32 {
    rpNAUSERDATAFORMAT = 0,  // a free slot
    rpINTUSERDATA = 1,
    rpREALUSERDATA = 2,
    rpSTRINGUSERDATA = 3,
};

struct RpUserDataArray {
    RwChar *name;  // or null
    RwInt32 format;
    RwInt32 numElements;
    void *data;  // integers, reals or string pointers (a string may be null); null in a free slot
};

// The plug-in's data on each object: the slots.
struct RpUserDataList {
    RwInt32 numElements;
    RpUserDataArray *userData;
};

RwBool RpUserDataPluginAttach();

// Array access; indices are the caller's to keep inside the array.
inline const RwChar *RpUserDataArrayGetName(const RpUserDataArray *array) { return array->name; }
inline RwInt32 RpUserDataArrayGetFormat(const RpUserDataArray *array) { return array->format; }
inline RwInt32 RpUserDataArrayGetNumElements(const RpUserDataArray *array) { return array->numElements; }
inline RwInt32 RpUserDataArrayGetInt(const RpUserDataArray *array, RwInt32 index)
{
    return static_cast<const RwInt32 *>(array->data)[index];
}
inline RwReal RpUserDataArrayGetReal(const RpUserDataArray *array, RwInt32 index)
{
    return static_cast<const RwReal *>(array->data)[index];
}
inline const RwChar *RpUserDataArrayGetString(const RpUserDataArray *array, RwInt32 index)
{
    return static_cast<RwChar *const *>(array->data)[index];
}
inline void RpUserDataArraySetInt(RpUserDataArray *array, RwInt32 index, RwInt32 value)
{
    static_cast<RwInt32 *>(array->data)[index] = value;
}
inline void RpUserDataArraySetReal(RpUserDataArray *array, RwInt32 index, RwReal value)
{
    static_cast<RwReal *>(array->data)[index] = value;
}
// Frees the old string and stores a copy of the new one (or null).
void RpUserDataArraySetString(RpUserDataArray *array, RwInt32 index, const RwChar *string);

// The family of four per object type: add (slot index, -1 when memory runs out), remove (later
// arrays move down one slot), count of slots holding data, get (null past the slot count).
#define RP_USERDATA_FAMILY(Prefix, Type)                                                                               \
    RwInt32 Prefix##AddUserDataArray(Type *object, const RwChar *name, RwInt32 format, RwInt32 numElements);           \
    Type *Prefix##RemoveUserDataArray(Type *object, RwInt32 index);                                                    \
    RwInt32 Prefix##GetUserDataArrayCount(const Type *object);                                                         \
    RpUserDataArray *Prefix##GetUserDataArray(const Type *object, RwInt32 index);

RP_USERDATA_FAMILY(RpGeometry, RpGeometry)
RP_USERDATA_FAMILY(RpWorldSector, RpWorldSector)
RP_USERDATA_FAMILY(RwFrame, RwFrame)
RP_USERDATA_FAMILY(RwCamera, RwCamera)
RP_USERDATA_FAMILY(RpLight, RpLight)
RP_USERDATA_FAMILY(RpMaterial, RpMaterial)
RP_USERDATA_FAMILY(RwTexture, RwTexture)

#undef RP_USERDATA_FAMILY

// Engine-internal: the list operations behind every family.
RwInt32 rpUserDataListAddArray(RpUserDataList *list, const RwChar *name, RwInt32 format, RwInt32 numElements);
bool rpUserDataListRemoveArray(RpUserDataList *list, RwInt32 index);
RwInt32 rpUserDataListCount(const RpUserDataList *list);
RpUserDataArray *rpUserDataListGet(const RpUserDataList *list, RwInt32 index);
void rpUserDataListEmpty(RpUserDataList *list);
bool rpUserDataListCopy(RpUserDataList *dst, const RpUserDataList *src);
RwInt32 rpUserDataListStreamGetSize(const RpUserDataList *list);
bool rpUserDataListStreamWrite(const RpUserDataList *list, RwStream *stream);
// Reads length bytes of sub-chunk body into an empty list; false on any failure.
bool rpUserDataListStreamRead(RpUserDataList *list, RwStream *stream, RwInt32 length);
