/*
 * Allocation runs in two layers. The lower one wraps the C heap and counts the bytes and blocks in
 * use; the upper one calls the functions installed in the engine record and falls back to the
 * lower one when a slot is empty. Freelist entries take a separate pair of pointers in the record,
 * which rwMemorySelectFreeListRoutes must set before the first entry is requested. The counts stay
 * right only if a block obtained from the lower layer is also released through it.
 */
#include "engine/core/memory.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>

#include "engine/core/engine.h"
#include "engine/core/freelist.h"

namespace {

// Relaxed: the counts are read for reports, never to order anything; any thread allocates.
std::atomic<size_t> heapBytes{0};
std::atomic<size_t> heapBlocks{0};

// Counts the usable size, which may exceed the size asked for, so that Uncount can read the same
// figure from the block alone. A failed allocation passes through as null and is not counted.
void *Counted(void *block)
{
    if (block) {
        heapBytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
        heapBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

// Has to run before the block is freed, since the size is read from the block.
void Uncount(void *block)
{
    heapBytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    heapBlocks.fetch_sub(1, std::memory_order_relaxed);
}

void *DefaultMalloc(size_t size, RwUInt32) { return RwMemoryHeapAlloc(size); }
void DefaultFree(void *block) { RwMemoryHeapFree(block); }
void *DefaultRealloc(void *block, size_t size, RwUInt32) { return RwMemoryHeapRealloc(block, size); }
void *DefaultCalloc(size_t count, size_t size, RwUInt32) { return RwMemoryHeapCalloc(count, size); }

const RwMemoryFunctions defaultMemoryFunctions = {DefaultMalloc, DefaultFree, DefaultRealloc, DefaultCalloc};

bool freeListsBypassed = false;

// Gives each entry its own heap block of the list's entry size, leaving the list itself untouched.
void *BypassAlloc(RwFreeList *freeList, RwUInt32 hint) { return RwMalloc(freeList->entrySize, hint); }

RwFreeList *BypassFree(RwFreeList *freeList, void *entry)
{
    RwFree(entry);
    return freeList;
}

}  // namespace

void *RwMemoryHeapAlloc(size_t size) { return Counted(std::malloc(size)); }

void *RwMemoryHeapAlignedAlloc(size_t alignment, size_t size)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t rounded = (size + alignment - 1) / alignment * alignment;
    return Counted(std::aligned_alloc(alignment, rounded ? rounded : alignment));
}

void *RwMemoryHeapCalloc(size_t count, size_t size) { return Counted(std::calloc(count, size)); }

void *RwMemoryHeapRealloc(void *block, size_t size)
{
    if (!block)
        return RwMemoryHeapAlloc(size);
    // Read now, because after a successful realloc the old pointer may no longer be used.
    const size_t before = malloc_usable_size(block);
    void *const moved = std::realloc(block, size);
    if (!moved) {
        // A size of 0 frees the block; any other failure leaves it as it was.
        if (size == 0) {
            heapBytes.fetch_sub(before, std::memory_order_relaxed);
            heapBlocks.fetch_sub(1, std::memory_order_relaxed);
        }
        return nullptr;
    }
    // One block has replaced another, so only the byte count changes.
    heapBytes.fetch_sub(before, std::memory_order_relaxed);
    heapBytes.fetch_add(malloc_usable_size(moved), std::memory_order_relaxed);
    return moved;
}

void RwMemoryHeapFree(void *block)
{
    if (!block)
        return;
    Uncount(block);
    std::free(block);
}

// The two counts are loaded one after the other, so while other threads allocate they may belong
// to slightly different moments.
RwMemoryHeapUse RwMemoryHeapInUse()
{
    return {heapBytes.load(std::memory_order_relaxed), heapBlocks.load(std::memory_order_relaxed)};
}

RwBool RwEngineSetMemoryFunctions(const RwMemoryFunctions *functions)
{
    // If the freelist system cannot open, the installed functions stay as they were.
    if (!rwFreeListSystemOpen()) {
        return 0;
    }
    // The table is copied, so the caller's structure need not outlive the call. Null installs the
    // counted heap functions.
    RWSRCGLOBAL(memoryFuncs) = functions ? *functions : defaultMemoryFunctions;
    return 1;
}

RwMemoryFunctions *RwEngineGetMemoryFunctions() { return &RWSRCGLOBAL(memoryFuncs); }

// Before RwEngineInit installs functions the record's slots are empty; the C runtime
// stands in so that nothing called early dereferences a null slot.
void *RwMalloc(size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwmalloc ? m.rwmalloc(size, hint) : RwMemoryHeapAlloc(size);
}

void RwFree(void *block)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    if (m.rwfree) {
        m.rwfree(block);
    } else {
        RwMemoryHeapFree(block);
    }
}

void *RwRealloc(void *block, size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwrealloc ? m.rwrealloc(block, size, hint) : RwMemoryHeapRealloc(block, size);
}

void *RwCalloc(size_t count, size_t size, RwUInt32 hint)
{
    const RwMemoryFunctions &m = RWSRCGLOBAL(memoryFuncs);
    return m.rwcalloc ? m.rwcalloc(count, size, hint) : RwMemoryHeapCalloc(count, size);
}

void *RwEngineFreeListAlloc(RwFreeList *freeList, RwUInt32 hint) { return RWSRCGLOBAL(memoryAlloc)(freeList, hint); }

RwFreeList *RwEngineFreeListFree(RwFreeList *freeList, void *entry) { return RWSRCGLOBAL(memoryFree)(freeList, entry); }

// Both pointers change together, because an entry must be released by the route that supplied it;
// switch only while no entries are out. Preallocation is turned off when bypassing, as blocks set
// aside in the lists would go unused.
void rwMemorySelectFreeListRoutes(bool bypassFreeLists)
{
    freeListsBypassed = bypassFreeLists;
    RWSRCGLOBAL(memoryAlloc) = bypassFreeLists ? BypassAlloc : RwFreeListAlloc;
    RWSRCGLOBAL(memoryFree) = bypassFreeLists ? BypassFree : RwFreeListFree;
    rwFreeListSetPreallocation(!bypassFreeLists);
}

bool rwMemoryFreeListsBypassed() { return freeListsBypassed; }
