#include "engine/core/memory.h"

#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/core/freelist.h"

namespace {

void *DefaultMalloc(size_t size, RwUInt32) { return std::malloc(size); }
void DefaultFree(void *block) { std::free(block); }
void *DefaultRealloc(void *block, size_t size, RwUInt32) { return std::realloc(block, size); }
void *DefaultCalloc(size_t count, size_t size, RwUInt32) { return std::calloc(count, size); }

const RwMemoryFunctions defaultMemoryFunctions = {DefaultMalloc, DefaultFree, DefaultRealloc, DefaultCalloc};

bool freeListsBypassed = false;

void *BypassAlloc(RwFreeList *freeList, RwUInt32 hint) { return RwMalloc(freeList->entrySize, hint); }

RwFreeList *BypassFree(RwFreeList *freeList, void *entry)
{
    RwFree(entry);
    return freeList;
}

}  // namespace

RwBool RwEngineSetMemoryFunctions(const RwMemoryFunctions *functions)
{
    if (!rwFreeListSystemOpen()) {
        return 0;
    }
    RWSRCGLOBAL(memoryFuncs) = functions ? *functions : defaultMemoryFunctions;
    return 1;
}

RwMemoryFunctions *RwEngineGetMemoryFunctions() { return &RWSRCGLOBAL(memoryFuncs); }

// Before RwEngineInit installs functions the record's slots are empty; the C runtime
// stands in so that nothing called early dereferences a null slot.
void *RwMalloc(size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwmalloc ? m.rwmalloc(size, hint) : std::malloc(size);
}

void RwFree(void *block)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    if (m.rwfree) {
        m.rwfree(block);
    } else {
        std::free(block);
    }
}

void *RwRealloc(void *block, size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwrealloc ? m.rwrealloc(block, size, hint) : std::realloc(block, size);
}

void *RwCalloc(size_t count, size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwcalloc ? m.rwcalloc(count, size, hint) : std::calloc(count, size);
}

void *RwEngineFreeListAlloc(RwFreeList *freeList, RwUInt32 hint) { return RWSRCGLOBAL(memoryAlloc)(freeList, hint); }

RwFreeList *RwEngineFreeListFree(RwFreeList *freeList, void *entry) { return RWSRCGLOBAL(memoryFree)(freeList, entry); }

void rwMemorySelectFreeListRoutes(bool bypassFreeLists)
{
    freeListsBypassed = bypassFreeLists;
    RWSRCGLOBAL(memoryAlloc) = bypassFreeLists ? BypassAlloc : RwFreeListAlloc;
    RWSRCGLOBAL(memoryFree) = bypassFreeLists ? BypassFree : RwFreeListFree;
    rwFreeListSetPreallocation(!bypassFreeLists);
}

bool rwMemoryFreeListsBypassed() { return freeListsBypassed; }
