// The dictionary schema toolkit (0x1BF): dictionaries of named entries of one kind, read from and
// written to a chunk. A schema (`RtDictType`) describes the kind: its chunk types and how to name,
// reference, release, read, write and size an entry; it keeps every dictionary made for it and
// one current dictionary, which readers of other objects consult to resolve names.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/types.h"

struct RwStream;
struct RtDict;

constexpr RwUInt32 rwID_DICTSCHEMAPLUGIN = 0x1BF;

typedef void (*RtDictEntryAddRefCallBack)(void *entry);
typedef void (*RtDictEntryDestroyCallBack)(void *entry);  // drops a reference
typedef const RwChar *(*RtDictEntryGetNameCallBack)(const void *entry);
typedef RwUInt32 (*RtDictEntryStreamGetSizeCallBack)(const void *entry);
typedef void *(*RtDictEntryStreamReadCallBack)(RwStream *stream);  // a new entry with one reference
typedef RtDict *(*RtDictStreamReadCompatibilityCallBack)(RwStream *stream);
typedef RwBool (*RtDictEntryStreamWriteCallBack)(const void *entry, RwStream *stream);

typedef RtDict *(*RtDictCallBack)(RtDict *dictionary, void *data);
typedef void *(*RtDictEntryCallBack)(void *entry, void *data);

struct RtDictType {
    const RwChar *name;
    RwUInt32 dictChunkType;  // also the owner id of the schema's memory hints
    RwUInt32 entryChunkType;
    RwUInt32 compatibilityVersion;  // dictionaries stamped below it go to the legacy reader
    RwGrowableArray *dictionaries;  // of RtDict pointers
    RtDict *current;
    RtDictEntryAddRefCallBack addRefCB;
    RtDictEntryDestroyCallBack destroyCB;
    RtDictEntryGetNameCallBack getNameCB;
    RtDictEntryStreamGetSizeCallBack streamGetSizeCB;
    RtDictEntryStreamReadCallBack streamReadCB;
    RtDictStreamReadCompatibilityCallBack streamReadCompatibilityCB;  // null: none
    RtDictEntryStreamWriteCallBack streamWriteCB;
};

struct RtDict {
    RtDictType *type;
    RwGrowableArray *entries;  // of entry pointers
};

// Schemas.
RtDictType *RtDictTypeInit(RtDictType *type);
RwBool RtDictTypeDestruct(RtDictType *type);
RtDict *RtDictTypeCreateDict(RtDictType *type);
inline RtDict *RtDictTypeGetCurrentDict(const RtDictType *type) { return type->current; }
RtDictType *RtDictTypeSetCurrentDict(RtDictType *type, RtDict *dictionary);
RwBool RtDictTypeForAllDicts(RtDictType *type, RtDictCallBack callBack, void *data);
// Reads the body of a dictionary chunk whose header the caller found.
RtDict *RtDictTypeStreamReadDict(RtDictType *type, RwStream *stream);

// Dictionaries.
RtDict *RtDictAddEntry(RtDict *dictionary, void *entry);
RtDict *RtDictRemoveEntry(RtDict *dictionary, void *entry);
void *RtDictFindNamedEntry(RtDict *dictionary, const RwChar *name);
RtDict *RtDictForAllEntries(RtDict *dictionary, RtDictEntryCallBack callBack, void *data);
RwInt32 RtDictGetNumEntries(const RtDict *dictionary);
RwUInt32 RtDictStreamGetSize(const RtDict *dictionary);
const RtDict *RtDictStreamWrite(const RtDict *dictionary, RwStream *stream);
RwBool RtDictDestroy(RtDict *dictionary);
