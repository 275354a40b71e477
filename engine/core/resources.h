// The resource arena: instanced rendering data kept in entries of one fixed-size arena,
// managed as a cache. Entries not used for the longest time are evicted when the arena is
// full; their owners are told and rebuild the data when they next need it.
#pragma once

#include "engine/core/types.h"

struct RwResEntry;

typedef void (*RwResEntryDestroyNotify)(RwResEntry *entry);

// The header in front of an entry's data.
struct RwResEntry {
    RwLLLink link;
    RwInt32 size;  // bytes of data asked for
    void *owner;
    RwResEntry **ownerRef;  // the owner's pointer to this entry, or null
    RwResEntryDestroyNotify destroyNotify;
};

// The entry's data, right after the header.
inline void *rwResEntryData(RwResEntry *entry) { return reinterpret_cast<char *>(entry) + sizeof(RwResEntry); }

RwResEntry *RwResourcesAllocateResEntry(void *owner, RwResEntry **ownerRef, RwInt32 size,
                                        RwResEntryDestroyNotify destroyNotify);
RwBool RwResourcesFreeResEntry(RwResEntry *entry);
void RwResourcesUseResEntry(RwResEntry *entry);
void RwResourcesEndFrame();
RwBool RwResourcesEmptyArena();
RwUInt32 RwResourcesGetArenaSize();
RwUInt32 RwResourcesGetArenaUsage();
RwBool RwResourcesSetArenaSize(RwUInt32 size);
