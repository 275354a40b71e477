// The resource arena: instanced rendering data kept in entries of one fixed-size arena,
// managed as a cache. Entries not used for the longest time are evicted when the arena is
// full; their owners are told and rebuild the data when they next need it.
#pragma once

#include "engine/core/types.h"

struct RwResourceEntry;

typedef void (*RwResourceEntryDestroyNotify)(RwResourceEntry *entry);

// The header in front of an entry's data.
struct RwResourceEntry {
    RwLLLink link;
    RwInt32 size;  // bytes of data asked for
    void *owner;
    RwResourceEntry **ownerRef;  // the owner's pointer to this entry, or null
    RwResourceEntryDestroyNotify destroyNotify;
};

// The entry's data, right after the header.
inline void *rwResourceEntryData(RwResourceEntry *entry)
{
    return reinterpret_cast<char *>(entry) + sizeof(RwResourceEntry);
}

RwResourceEntry *RwResourcesAllocateEntry(void *owner, RwResourceEntry **ownerRef, RwInt32 size,
                                          RwResourceEntryDestroyNotify destroyNotify);
RwBool RwResourcesFreeEntry(RwResourceEntry *entry);
void RwResourcesUseEntry(RwResourceEntry *entry);
void RwResourcesEndFrame();
RwBool RwResourcesEmptyArena();
RwUInt32 RwResourcesGetArenaSize();
RwUInt32 RwResourcesGetArenaUsage();
RwBool RwResourcesSetArenaSize(RwUInt32 size);
