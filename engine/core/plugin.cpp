/*
 * Keeps, for each object type, a linked list of plug-in entries that reserve blocks of extra data
 * behind the base record, and runs their callbacks over an object. RwPluginRegistryOpen must come
 * first, since entries come from the freelist it creates; RwPluginRegistryAddPlugin then lays out
 * the blocks, and the functions that set stream callbacks look up an entry added earlier. Objects
 * are constructed in registration order and destructed in reverse. RwPluginRegistryClose walks the
 * remembered registries and offset variables to bring both back to their state before any plug-in
 * was added.
 */
#include "engine/core/plugin.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_offsets.h"

namespace {

// Shared state of all registries, filled between open and close. The two block parameters keep
// their values across a close.
struct RegistryModule {
    RwFreeList entryFreeListSpace;
    // Null while the module is closed; RwPluginRegistryAddPlugin uses this as its test for being
    // open.
    RwFreeList *entryFreeList = nullptr;
    RwInt32 entriesPerBlock = 64;
    RwInt32 blocksToPreallocate = 1;
    // Every registry that received a plug-in, so that close can empty it.
    RwPluginRegistry **registries = nullptr;
    RwInt32 numRegistries = 0;
};

RegistryModule registryModule;

// The plug-ins' offset variables to set back to -1 at close: a fixed list, so that keeping one
// never fails for memory; the engine has a few dozen plug-ins.
constexpr RwInt32 maxClearedOffsets = 128;
// Pointers into other modules, written through at close, so each variable must live until then.
RwInt32 *clearedOffsets[maxClearedOffsets] = {};
RwInt32 numClearedOffsets = 0;

void *DefaultConstructor(void *object, RwInt32, RwInt32) { return object; }
void *DefaultDestructor(void *object, RwInt32, RwInt32) { return object; }
// Leaves the plug-in's block in the destination untouched: data is copied only by a plug-in that
// brings its own copy function.
void *DefaultCopy(void *dst, const void *, RwInt32, RwInt32) { return dst; }

RwPluginRegEntry *FindEntry(const RwPluginRegistry *registry, RwUInt32 pluginID)
{
    for (RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        if (entry->pluginID == pluginID) {
            return entry;
        }
    }
    return nullptr;
}

// Rounds up to the next multiple of 8: 20 gives 27 & ~7 = 24, and 24 stays 24. Working in 64 bits
// keeps the addition from overflowing for sizes near INT32_MAX.
RwInt64 AlignOffset(RwInt64 value)
{
    return (value + rwPLUGINOFFSETALIGNMENT - 1) & ~static_cast<RwInt64>(rwPLUGINOFFSETALIGNMENT - 1);
}

// Adds the registry to the list once, however many plug-ins it receives. The list holds plain
// pointers, so a registry must outlive RwPluginRegistryClose.
bool RememberRegistry(RwPluginRegistry *registry)
{
    for (RwInt32 i = 0; i < registryModule.numRegistries; ++i) {
        if (registryModule.registries[i] == registry) {
            return true;
        }
    }
    const size_t bytes = sizeof(RwPluginRegistry *) * static_cast<size_t>(registryModule.numRegistries + 1);
    // The result goes to a local first, so that a failed growth leaves the old pointer and count
    // in use.
    auto *const grown = static_cast<RwPluginRegistry **>(
        RwRealloc(registryModule.registries, bytes, rwMEMHINTDUR_GLOBAL | rwMEMHINTFLAG_RESIZABLE));
    if (!grown) {
        return false;
    }
    registryModule.registries = grown;
    registryModule.registries[registryModule.numRegistries++] = registry;
    return true;
}

}  // namespace

// Returns the offset of the plug-in's block, or -1. Every check and allocation that can fail comes
// before the first change to the registry's size or list, so a refused plug-in leaves its layout
// as it was.
RwInt32 RwPluginRegistryAddPlugin(RwPluginRegistry *registry, RwInt32 size, RwUInt32 pluginID,
                                  RwPluginObjectConstructor constructCB, RwPluginObjectDestructor destructCB,
                                  RwPluginObjectCopy copyCB)
{
    if (!registryModule.entryFreeList) {
        return -1;
    }
    // A record already allocated at the old size would have no room for a new block.
    if (rwEngineOpenCount() != 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORPLUGINREGISTER, pluginID));
        return -1;
    }
    // A repeated ID posts an error yet returns the first block's offset; the size and callbacks of
    // the second call are dropped.
    if (const RwPluginRegEntry *const existing = FindEntry(registry, pluginID)) {
        rwErrorPost(RwErrorMakeCode(rwERRORPLUGINREGISTER, pluginID));
        return existing->offset;
    }
    if (size < 0) {
        return -1;
    }
    // With sizeOfStruct 20 and size 12 the block starts at 24 and the struct grows to 24 + 16 =
    // 40. A size of 0 is accepted and reserves no block of its own.
    const RwInt64 offset = AlignOffset(registry->sizeOfStruct);
    const RwInt64 newSize = offset + AlignOffset(size);
    if (newSize > INT32_MAX || (registry->maxSizeOfStruct > 0 && newSize > registry->maxSizeOfStruct)) {
        return -1;
    }
    if (!RememberRegistry(registry)) {
        return -1;
    }
    auto *const entry =
        static_cast<RwPluginRegEntry *>(RwEngineFreeListAlloc(registryModule.entryFreeList, rwMEMHINTDUR_GLOBAL));
    if (!entry) {
        return -1;
    }
    entry->offset = static_cast<RwInt32>(offset);
    // The size asked for, not the rounded one, is what the callbacks later receive.
    entry->size = size;
    entry->pluginID = pluginID;
    entry->readCB = nullptr;
    entry->writeCB = nullptr;
    entry->getSizeCB = nullptr;
    entry->alwaysCB = nullptr;
    entry->claimCB = nullptr;
    entry->constructCB = constructCB ? constructCB : DefaultConstructor;
    entry->destructCB = destructCB ? destructCB : DefaultDestructor;
    entry->copyCB = copyCB ? copyCB : DefaultCopy;
    entry->nextRegEntry = nullptr;
    // Appending at the tail keeps the list in registration order, which is also the order of
    // rising offsets.
    entry->prevRegEntry = registry->lastRegEntry;
    entry->parentRegistry = registry;
    if (registry->lastRegEntry) {
        registry->lastRegEntry->nextRegEntry = entry;
    } else {
        registry->firstRegEntry = entry;
    }
    registry->lastRegEntry = entry;
    registry->sizeOfStruct = static_cast<RwInt32>(newSize);
    return entry->offset;
}

// Attaches the stream callbacks to a plug-in already added; -1 when its ID is not in the registry.
// A second call replaces all three.
RwInt32 RwPluginRegistryRegisterStream(RwPluginRegistry *registry, RwUInt32 pluginID,
                                       RwPluginDataChunkReadCallBack readCB, RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    RwPluginRegEntry *const entry = FindEntry(registry, pluginID);
    if (!entry) {
        return -1;
    }
    entry->readCB = readCB;
    entry->writeCB = writeCB;
    entry->getSizeCB = getSizeCB;
    return entry->offset;
}

// The callback set here runs after an extension chunk has been read, whether or not the chunk held
// data for this plug-in.
RwInt32 RwPluginRegistryRegisterStreamAlways(RwPluginRegistry *registry, RwUInt32 pluginID,
                                             RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    RwPluginRegEntry *const entry = FindEntry(registry, pluginID);
    if (!entry) {
        return -1;
    }
    entry->alwaysCB = alwaysCB;
    return entry->offset;
}

RwInt32 RwPluginRegistrySetStreamClaimCallback(RwPluginRegistry *registry, RwUInt32 pluginID,
                                               RwPluginDataChunkClaimCallBack claimCB)
{
    RwPluginRegEntry *const entry = FindEntry(registry, pluginID);
    if (!entry) {
        return -1;
    }
    entry->claimCB = claimCB;
    return entry->offset;
}

RwInt32 RwPluginRegistryGetPluginOffset(const RwPluginRegistry *registry, RwUInt32 pluginID)
{
    const RwPluginRegEntry *const entry = FindEntry(registry, pluginID);
    return entry ? entry->offset : -1;
}

RwBool RwPluginRegistrySetStaticPluginsSize(RwPluginRegistry *registry, RwInt32 size)
{
    // Refused once a plug-in is in, so the limit is set against the bare base record.
    if (registry->firstRegEntry) {
        return 0;
    }
    if (registry->maxSizeOfStruct < 1 || registry->maxSizeOfStruct > size) {
        // The limit counts the base record too: a base of 20 and a first call with size 100 allow
        // a total of 120.
        registry->maxSizeOfStruct = registry->sizeOfStruct + size;
    }
    registry->staticAlloc = 1;
    return 1;
}

// Returns null when a constructor fails; by then no plug-in data is left constructed in the
// object.
const RwPluginRegistry *RwPluginRegistryInitObject(const RwPluginRegistry *registry, void *object)
{
    for (RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        if (!entry->constructCB(object, entry->offset, entry->size)) {
            // Unwind the plug-ins already constructed, nearest first; the failing plug-in
            // cleaned up after itself.
            for (RwPluginRegEntry *undo = entry->prevRegEntry; undo; undo = undo->prevRegEntry) {
                undo->destructCB(object, undo->offset, undo->size);
            }
            return nullptr;
        }
    }
    return registry;
}

// Runs backwards, so a plug-in may still rely on those registered before it. Destructor results
// are ignored.
const RwPluginRegistry *RwPluginRegistryDeInitObject(const RwPluginRegistry *registry, void *object)
{
    for (RwPluginRegEntry *entry = registry->lastRegEntry; entry; entry = entry->prevRegEntry) {
        entry->destructCB(object, entry->offset, entry->size);
    }
    return registry;
}

const RwPluginRegistry *RwPluginRegistryCopyObject(const RwPluginRegistry *registry, void *dstObject,
                                                   const void *srcObject)
{
    for (RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
        entry->copyCB(dstObject, srcObject, entry->offset, entry->size);
    }
    return registry;
}

// Null covers three cases alike: plug-in not attached, no claim callback, or a callback that
// returned 0.
const RwPluginRegistry *RwPluginRegistryInvokeClaim(const RwPluginRegistry *registry, RwUInt32 pluginID, void *object,
                                                    RwInt32 extraData)
{
    const RwPluginRegEntry *const entry = FindEntry(registry, pluginID);
    if (!entry || !entry->claimCB) {
        return nullptr;
    }
    return entry->claimCB(object, entry->offset, entry->size, extraData) ? registry : nullptr;
}

// Read only by RwPluginRegistryOpen, so a call after that has no effect until the next open.
void RwPluginRegistrySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    registryModule.entriesPerBlock = blockSize;
    registryModule.blocksToPreallocate = numBlocksToPrealloc;
}

RwBool RwPluginRegistryOpen()
{
    registryModule.entryFreeList = RwFreeListCreateAndPreallocateSpace(
        sizeof(RwPluginRegEntry), registryModule.entriesPerBlock, alignof(RwPluginRegEntry),
        registryModule.blocksToPreallocate, &registryModule.entryFreeListSpace, rwMEMHINTDUR_GLOBAL);
    return registryModule.entryFreeList != nullptr ? 1 : 0;
}

RwBool rwPluginOffsetClearOnClose(RwInt32 *offset)
{
    // Searched before the capacity test, so a variable already kept still succeeds when the list
    // is full.
    for (RwInt32 i = 0; i < numClearedOffsets; ++i) {
        if (clearedOffsets[i] == offset) {
            return 1;
        }
    }
    if (!offset || numClearedOffsets >= maxClearedOffsets) {
        return 0;
    }
    clearedOffsets[numClearedOffsets++] = offset;
    return 1;
}

void RwPluginRegistryClose()
{
    for (RwInt32 i = 0; i < numClearedOffsets; ++i) {
        *clearedOffsets[i] = -1;
    }
    numClearedOffsets = 0;
    for (RwInt32 i = 0; i < registryModule.numRegistries; ++i) {
        RwPluginRegistry *const registry = registryModule.registries[i];
        RwPluginRegEntry *entry = registry->firstRegEntry;
        while (entry) {
            // Fetched first, because the entry must not be read once it is back on the freelist.
            RwPluginRegEntry *const next = entry->nextRegEntry;
            RwEngineFreeListFree(registryModule.entryFreeList, entry);
            entry = next;
        }
        // Without this the next registration would place its block behind the space of plug-ins
        // that are gone.
        registry->sizeOfStruct = registry->origSizeOfStruct;
        registry->firstRegEntry = nullptr;
        registry->lastRegEntry = nullptr;
    }
    RwFree(registryModule.registries);
    registryModule.registries = nullptr;
    registryModule.numRegistries = 0;
    // Destroyed last, after all entries have been returned to it; null here if the open failed or
    // never happened.
    if (registryModule.entryFreeList) {
        RwFreeListDestroy(registryModule.entryFreeList);
        registryModule.entryFreeList = nullptr;
    }
}
