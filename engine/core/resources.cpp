/*
 * Caches data blocks in a fixed-size arena and evicts old ones to make room for new ones. Each
 * entry in the arena is on one of two lists, used this frame or not; allocating or using an entry
 * puts it on the used list, and RwResourcesEndFrame turns everything into the unused list for the
 * next frame. Evicting, emptying and resizing all go through RwResourcesFreeEntry, which tells the
 * owner and clears its pointer. The state lives in the engine's module data, so the public calls
 * check ModuleOpen before touching it.
 */
#include "engine/core/resources.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/modules.h"
#include "engine/core/resource_heap.h"

namespace {

constexpr RwInt32 resourcesModuleId = 0x40B;

// usedEntries and freeEntries point at listA and listB, either way round; RwResourcesEndFrame
// swaps the pointers, so code must not name the two lists directly.
struct ResourcesData {
    RwUInt32 arenaSize;
    RwUInt64 currentSize;  // sizes of all live entries
    RwUInt64 reusedSize;   // evicted this frame although used this frame
    RwResHeap *heap;
    void *memory;
    RwLinkList listA;
    RwLinkList listB;
    RwLinkList *freeEntries;  // not used since the last frame end, most recent first
    RwLinkList *usedEntries;  // used this frame, most recent first
};

struct ResourcesModule {
    RwInt32 offset = -1;
    RwInt32 openCount = 0;
};

ResourcesModule resourcesModule;

ResourcesData *Data() { return rwEngineModuleData<ResourcesData>(resourcesModule.offset); }

bool ModuleOpen() { return resourcesModule.openCount > 0 && rwEngineIsOpen(); }

RwResourceEntry *EntryOf(RwLLLink *link) { return rwLLLinkGetData(link, RwResourceEntry, link); }

// Builds the arena memory and heap for the size; false (error posted) when it cannot.
bool BuildArena(ResourcesData *data, RwUInt32 size, RwUInt32 hint)
{
    data->arenaSize = size;
    data->heap = nullptr;
    data->memory = nullptr;
    // No arena is a valid setting: the heap stays null and allocating an entry fails with an
    // error.
    if (size == 0) {
        return true;
    }
    data->memory = RwMalloc(size, hint);
    if (!data->memory) {
        data->arenaSize = 0;
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return false;
    }
    data->heap = RwResHeapInit(data->memory, size);
    if (!data->heap) {
        RwFree(data->memory);
        data->memory = nullptr;
        rwErrorPost(RwErrorMakeCode(rwERRORRESOURCEARENA));
        return false;
    }
    return true;
}

void ReleaseArena(ResourcesData *data)
{
    // Must come before the memory goes: the entries and the headers RwResHeapFree works on lie
    // inside it.
    RwResourcesEmptyArena();
    if (data->heap) {
        RwResHeapClose(data->heap);
    }
    RwFree(data->memory);
    data->heap = nullptr;
    data->memory = nullptr;
}

void *ResourcesOpen(void *instance, RwInt32 offset, RwInt32)
{
    resourcesModule.offset = offset;
    ResourcesData *const data = Data();
    rwLinkListInitialize(&data->listA);
    rwLinkListInitialize(&data->listB);
    data->usedEntries = &data->listA;
    data->freeEntries = &data->listB;
    data->currentSize = 0;
    data->reusedSize = 0;
    if (!BuildArena(data, RWSRCGLOBAL(resArenaInitSize), rwMEMHINTDUR_GLOBAL | resourcesModuleId)) {
        return nullptr;
    }
    ++resourcesModule.openCount;
    return instance;
}

void *ResourcesClose(void *instance, RwInt32, RwInt32)
{
    // The count drops only afterwards, because RwResourcesEmptyArena does nothing once ModuleOpen
    // is false.
    ReleaseArena(Data());
    --resourcesModule.openCount;
    return instance;
}

void FreeEntries(RwLinkList *list)
{
    while (!rwLinkListEmpty(list)) {
        // Freeing takes the entry off its list, which is what ends this loop.
        RwResourcesFreeEntry(EntryOf(rwLinkListGetFirstLLLink(list)));
    }
}

}  // namespace

RwInt32 rwResourcesModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(ResourcesData), resourcesModuleId, ResourcesOpen, ResourcesClose);
}

RwResourceEntry *RwResourcesAllocateEntry(void *owner, RwResourceEntry **ownerRef, RwInt32 size,
                                          RwResourceEntryDestroyNotify destroyNotify)
{
    if (!ModuleOpen() || size < 0) {
        if (ownerRef) {
            *ownerRef = nullptr;
        }
        rwErrorPost(RwErrorMakeCode(ModuleOpen() ? rwERRORBADARGUMENT : rwERRORBADENGINESTATE));
        return nullptr;
    }
    ResourcesData *const data = Data();
    const size_t bytes = sizeof(RwResourceEntry) + static_cast<size_t>(size);
    void *block = nullptr;
    // Each failed attempt evicts one entry and tries again, the longest unused first and entries
    // of this frame only when no others remain. Free space must be contiguous, so several may go
    // before the block fits. A size too large for the arena empties it completely before failing.
    while (data->heap && !(block = RwResHeapAlloc(data->heap, bytes))) {
        if (!rwLinkListEmpty(data->freeEntries)) {
            RwResourcesFreeEntry(EntryOf(rwLinkListGetLastLLLink(data->freeEntries)));
        } else if (!rwLinkListEmpty(data->usedEntries)) {
            RwResourceEntry *const oldest = EntryOf(rwLinkListGetLastLLLink(data->usedEntries));
            data->reusedSize += static_cast<RwUInt32>(oldest->size);
            RwResourcesFreeEntry(oldest);
        } else {
            break;
        }
    }
    if (!block) {
        if (ownerRef) {
            *ownerRef = nullptr;
        }
        rwErrorPost(RwErrorMakeCode(rwERRORRESOURCEARENA, size));
        return nullptr;
    }
    auto *const entry = static_cast<RwResourceEntry *>(block);
    rwLinkListAddLLLink(data->usedEntries, &entry->link);
    entry->owner = owner;
    entry->size = size;
    entry->ownerRef = ownerRef;
    entry->destroyNotify = destroyNotify;
    data->currentSize += static_cast<RwUInt32>(size);
    if (ownerRef) {
        *ownerRef = entry;
    }
    return entry;
}

void RwResourcesUseEntry(RwResourceEntry *entry)
{
    if (!ModuleOpen() || !entry || !rwLLLinkAttached(&entry->link)) {
        return;
    }
    rwLLLinkRemove(&entry->link);
    rwLinkListAddLLLink(Data()->usedEntries, &entry->link);
}

RwBool RwResourcesFreeEntry(RwResourceEntry *entry)
{
    if (!entry) {
        return 0;
    }
    // The callback runs first, while the entry's data and the owner's pointer to it are still
    // intact.
    if (entry->destroyNotify) {
        entry->destroyNotify(entry);
    }
    if (entry->ownerRef) {
        *entry->ownerRef = nullptr;
    }
    // Being on a list marks an entry as arena memory; one that is not goes back through RwFree
    // instead.
    if (rwLLLinkAttached(&entry->link)) {
        rwLLLinkRemove(&entry->link);
        if (ModuleOpen()) {
            Data()->currentSize -= static_cast<RwUInt32>(entry->size);
        }
        RwResHeapFree(entry);
    } else {
        RwFree(entry);
    }
    return 1;
}

void RwResourcesEndFrame()
{
    if (!ModuleOpen()) {
        return;
    }
    ResourcesData *const data = Data();
    // Appending in order keeps the most recent first: used A, B and unused C, D become A, B, C, D.
    // The swap then makes that the unused list and the emptied one the used list.
    while (!rwLinkListEmpty(data->freeEntries)) {
        RwLLLink *const link = rwLinkListGetFirstLLLink(data->freeEntries);
        rwLLLinkRemove(link);
        rwLinkListAppendLLLink(data->usedEntries, link);
    }
    RwLinkList *const emptied = data->freeEntries;
    data->freeEntries = data->usedEntries;
    data->usedEntries = emptied;
    data->reusedSize = 0;
}

RwBool RwResourcesEmptyArena()
{
    if (!ModuleOpen()) {
        return 1;
    }
    ResourcesData *const data = Data();
    FreeEntries(data->usedEntries);
    FreeEntries(data->freeEntries);
    data->reusedSize = 0;
    return 1;
}

RwUInt32 RwResourcesGetArenaSize() { return ModuleOpen() ? Data()->arenaSize : RWSRCGLOBAL(resArenaInitSize); }

RwUInt32 RwResourcesGetArenaUsage()
{
    if (!ModuleOpen()) {
        return 0;
    }
    ResourcesData *const data = Data();
    // Counts what the frame asked for, not what is resident: an entry of 300 bytes evicted and
    // rebuilt within the frame counts as 600, so the result can exceed the arena size.
    RwUInt64 usage = data->reusedSize;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(data->usedEntries);
         link != rwLinkListGetTerminator(data->usedEntries); link = link->next) {
        usage += static_cast<RwUInt32>(EntryOf(link)->size);
    }
    return usage > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<RwUInt32>(usage);
}

RwBool RwResourcesSetArenaSize(RwUInt32 size)
{
    RWSRCGLOBAL(resArenaInitSize) = size;
    if (!ModuleOpen()) {
        return 1;
    }
    ResourcesData *const data = Data();
    // All entries are lost, even when the size is unchanged, and the old arena is not restored if
    // building the new one fails.
    ReleaseArena(data);
    return BuildArena(data, size, rwMEMHINTDUR_EVENT | resourcesModuleId) ? 1 : 0;
}
