// Growable arrays: contiguous fixed-size entries that grow by a quarter when full.
#pragma once

#include "engine/core/types.h"

struct RwGrowableArray {
    void *entries;     // capacity × entry size bytes
    RwInt32 count;     // entries in use
    RwInt32 capacity;  // entries allocated
    RwInt32 entrySize;
};

RwGrowableArray *RwGrowableArrayCreate(RwInt32 entrySize, RwUInt32 hint);
RwBool RwGrowableArrayDestroy(RwGrowableArray *array);
// Frees the record and hands the storage to the caller; null (storage freed) when empty.
void *RwGrowableArrayDestroyKeepEntries(RwGrowableArray *array);
RwBool RwGrowableArrayFreeEntries(void *entries);

void *RwGrowableArrayGetNewEntry(RwGrowableArray *array, RwUInt32 hint);
void *RwGrowableArrayGetNewEntries(RwGrowableArray *array, RwInt32 n, RwUInt32 hint);
RwBool RwGrowableArrayRemoveEntry(RwGrowableArray *array, RwInt32 index);
RwGrowableArray *RwGrowableArrayRemoveLastEntries(RwGrowableArray *array, RwInt32 n);
RwGrowableArray *RwGrowableArrayEmpty(RwGrowableArray *array);

RwInt32 RwGrowableArrayGetNumEntries(const RwGrowableArray *array);
void *RwGrowableArrayGetEntry(const RwGrowableArray *array, RwInt32 index);  // no range check
void *RwGrowableArrayGetArray(const RwGrowableArray *array);                 // null when empty
void *RwGrowableArrayGetFirstEntry(const RwGrowableArray *array);
void *RwGrowableArrayGetEndEntry(const RwGrowableArray *array);
