// The pipeline heap: superblocks whose regions are laid out as blocks behind 32-byte headers,
// a first-fit free list searched from its newest entry, splitting only when 256 bytes or more
// would remain, immediate coalescing on free and a whole-heap reset between executions.
#include <cassert>
#include <cstdio>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline_heap.h"
#include "engine/core/pipeline_internal.h"

namespace {

constexpr RwUInt32 headerSize = sizeof(RxHeapBlockHeader);
// With 32-byte headers this is 96 bytes, so a 1024-byte region starts with one free block of 928
// bytes.
constexpr RwUInt32 regionOverhead = 3 * headerSize;  // start sentinel, first block's header, end sentinel
// Compared with the leftover including its new header, so a block split off holds at least 224
// bytes of data.
constexpr RwUInt32 splitThreshold = 256;
constexpr RwUInt32 entryStep = 32;
constexpr RwUInt32 regionAlignment = 128;
constexpr RwUInt32 superBlockHint = 0x1040409;

// A size of 0 stays 0. Sizes above 0xFFFFFFE0 would wrap to 0, so RxHeapAlloc checks its limit
// before rounding.
RwUInt32 RoundUp32(RwUInt32 size) { return (size + 31u) & ~31u; }

RxHeapBlockHeader *HeaderAt(void *address) { return static_cast<RxHeapBlockHeader *>(address); }

RxHeapBlockHeader *HeaderOf(void *block) { return reinterpret_cast<RxHeapBlockHeader *>(block) - 1; }

void *DataOf(RxHeapBlockHeader *header) { return header + 1; }

// The size is passed in, not read from the header, because callers ask where a header would go for
// a size they have yet to store.
RxHeapBlockHeader *FollowingHeader(RxHeapBlockHeader *header, RwUInt32 size)
{
    return HeaderAt(reinterpret_cast<RwUInt8 *>(header) + headerSize + size);
}

// The entry array may move as it grows: each header's entry pointer follows.
bool GrowEntries(RxHeap *heap)
{
    // Neither the array pointer nor the capacity changes until the allocation has succeeded, so on
    // failure the old entries stay in use.
    const RwUInt32 capacity = heap->entriesAlloced + entryStep;
    const size_t bytes = size_t(capacity) * sizeof(RxHeapFreeBlock);
    auto *const grown = static_cast<RxHeapFreeBlock *>(
        heap->freeBlocks ? RwRealloc(heap->freeBlocks, bytes, rxMODULEHINT | rwMEMHINTFLAG_RESIZABLE)
                         : RwMalloc(bytes, rxMODULEHINT));
    if (!grown) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    heap->freeBlocks = grown;
    heap->entriesAlloced = capacity;
    for (RwUInt32 i = 0; i < heap->entriesUsed; ++i) {
        grown[i].ptr->freeEntry = &grown[i];
    }
    return true;
}

// Appends at the end of the array, where RxHeapAlloc starts its search. A non-null freeEntry is
// what marks a block as free. The entry repeats the header's size so that the search reads just
// the array; code that resizes a free block must update both.
bool AddEntry(RxHeap *heap, RxHeapBlockHeader *header)
{
    if (heap->entriesUsed == heap->entriesAlloced && !GrowEntries(heap)) {
        return false;
    }
    RxHeapFreeBlock *const entry = &heap->freeBlocks[heap->entriesUsed++];
    entry->size = header->size;
    entry->ptr = header;
    header->freeEntry = entry;
    return true;
}

// The last entry moves into the removed one's place.
void RemoveEntry(RxHeap *heap, RxHeapFreeBlock *entry)
{
    assert(heap->entriesUsed > 0);
    // Marks the block as taken. This has to come before the copy below, after which entry->ptr
    // names a different header.
    entry->ptr->freeEntry = nullptr;
    RxHeapFreeBlock *const last = &heap->freeBlocks[--heap->entriesUsed];
    // When the removed entry is itself the last, the copy must be skipped, or the block would get
    // its freeEntry back and count as free again.
    if (entry != last) {
        *entry = *last;
        entry->ptr->freeEntry = entry;
    }
}

// Lays a region out as start sentinel, one free block and end sentinel, chained after the
// end sentinel of the region initialised before it (if any); records the free block.
bool InitRegion(RxHeap *heap, RxHeapSuperBlockDescriptor *descriptor, RxHeapBlockHeader *previousEnd)
{
    auto *const start = HeaderAt(descriptor->start);
    auto *const block = start + 1;
    auto *const end = HeaderAt(static_cast<RwUInt8 *>(descriptor->start) + descriptor->size - headerSize);
    // Zeroing leaves the sentinels with a null freeEntry, so RxHeapFree sees them as taken and
    // merging stops at the edges of the region.
    std::memset(static_cast<void *>(start), 0, 2 * headerSize);
    std::memset(static_cast<void *>(end), 0, headerSize);
    start->prev = previousEnd;
    start->next = block;
    block->prev = start;
    block->next = end;
    block->size = descriptor->size - regionOverhead;
    end->prev = block;
    end->next = nullptr;
    if (previousEnd) {
        previousEnd->next = start;
    } else {
        heap->headBlock = start;
    }
    return AddEntry(heap, block);
}

RxHeapBlockHeader *RegionEnd(const RxHeapSuperBlockDescriptor *descriptor)
{
    return HeaderAt(static_cast<RwUInt8 *>(descriptor->start) + descriptor->size - headerSize);
}

RwUInt32 TotalRegionSize(const RxHeap *heap)
{
    RwUInt32 total = 0;
    for (const RxHeapSuperBlockDescriptor *d = heap->head; d; d = d->next) {
        total += d->size;
    }
    return total;
}

// A superblock of the given region size, its region chained after the newest one's; it
// becomes the head of the list. Null (heap unchanged) when memory runs out.
RxHeapBlockHeader *AddSuperBlock(RxHeap *heap, RwUInt32 regionSize)
{
    // The extra 128 bytes cover the gap between the descriptor and the aligned region start. If
    // the descriptor ends at an address ending in 0x18, the region starts at the one ending in
    // 0x80.
    const size_t bytes = size_t(regionSize) + sizeof(RxHeapSuperBlockDescriptor) + regionAlignment;
    void *const memory = RwMalloc(bytes, superBlockHint);
    if (!memory) {
        return nullptr;
    }
    auto *const descriptor = static_cast<RxHeapSuperBlockDescriptor *>(memory);
    const uintptr_t after = reinterpret_cast<uintptr_t>(descriptor + 1);
    descriptor->start = reinterpret_cast<void *>((after + regionAlignment - 1) & ~uintptr_t(regionAlignment - 1));
    descriptor->size = regionSize;
    // Must be worked out while heap->head is still the old superblock. The new one becomes the
    // head only once its region is set up, so a failure has just this link to undo.
    RxHeapBlockHeader *const previousEnd = heap->head ? RegionEnd(heap->head) : nullptr;
    descriptor->next = heap->head;
    if (!InitRegion(heap, descriptor, previousEnd)) {
        if (previousEnd) {
            previousEnd->next = nullptr;
        }
        RwFree(memory);
        return nullptr;
    }
    heap->head = descriptor;
    return HeaderAt(descriptor->start) + 1;
}

// Turns a free block into an allocated one. Taking 128 bytes from a 928-byte block leaves 800, so
// it splits and the rest holds 768 after its header. Taking 128 from a 320-byte block leaves 192,
// so the whole block is handed out and its size stays 320.
void *TakeBlock(RxHeap *heap, RxHeapBlockHeader *block, RwUInt32 size)
{
    RxHeapFreeBlock *const entry = block->freeEntry;
    assert(entry && block->size >= size);
    if (block->size - size < splitThreshold) {
        RemoveEntry(heap, entry);
        return DataOf(block);
    }
    RxHeapBlockHeader *const rest = FollowingHeader(block, size);
    std::memset(static_cast<void *>(rest), 0, headerSize);
    rest->size = block->size - size - headerSize;
    rest->prev = block;
    rest->next = block->next;
    // Safe without a null check: a region's last block is followed by its end sentinel.
    block->next->prev = rest;
    block->next = rest;
    block->size = size;
    block->freeEntry = nullptr;
    // The rest takes over the block's entry and its place in the array, so a split needs no new
    // entry and can't fail for lack of one.
    entry->ptr = rest;
    entry->size = rest->size;
    rest->freeEntry = entry;
    return DataOf(block);
}

}  // namespace

RxHeap *RxHeapCreate(RwUInt32 size)
{
    if (size < 1024) {
        size = 1024;
    }
    size = RoundUp32(size);
    auto *const heap = static_cast<RxHeap *>(RwMalloc(sizeof(RxHeap), rxMODULEHINT));
    if (!heap) {
        return nullptr;
    }
    // The zeroed pointers let RxHeapDestroy handle a heap whose setup stopped partway.
    std::memset(static_cast<void *>(heap), 0, sizeof(RxHeap));
    heap->superBlockSize = size;
    if (!AddSuperBlock(heap, size)) {
        RxHeapDestroy(heap);
        return nullptr;
    }
    heap->dirty = 1;
    if (!RxHeapReset(heap)) {
        RxHeapDestroy(heap);
        return nullptr;
    }
    return heap;
}

void RxHeapDestroy(RxHeap *heap)
{
    if (!heap) {
        return;
    }
    if (heap->freeBlocks) {
        RwFree(heap->freeBlocks);
    }
    RxHeapSuperBlockDescriptor *descriptor = heap->head;
    while (descriptor) {
        // The descriptor lies at the start of the memory being freed, so its link has to be read
        // first.
        RxHeapSuperBlockDescriptor *const next = descriptor->next;
        RwFree(descriptor);
        descriptor = next;
    }
    RwFree(heap);
}

void *RxHeapAlloc(RxHeap *heap, RwUInt32 size)
{
    // The limit keeps both the rounding and the added region overhead from wrapping in 32 bits.
    if (!heap || size > 0xFFFFFFFFu - 2 * regionAlignment - regionOverhead) {
        return nullptr;
    }
    const RwUInt32 rounded = RoundUp32(size);
    // Runs from the newest entry to the oldest and takes the first that is large enough, not the
    // best fit. A request for 0 bytes also takes a block.
    for (RwUInt32 i = heap->entriesUsed; i-- > 0;) {
        if (heap->freeBlocks[i].size >= rounded) {
            heap->dirty = 1;
            return TakeBlock(heap, heap->freeBlocks[i].ptr, rounded);
        }
    }
    // With a superBlockSize of 1024, a request for 900 bytes rounds to 928 and just fits a
    // standard region. One for 1000 rounds to 1024 and gets a region of 1120.
    const RwUInt32 regionSize =
        rounded + regionOverhead > heap->superBlockSize ? rounded + regionOverhead : heap->superBlockSize;
    const RwUInt32 before = TotalRegionSize(heap);
    RxHeapBlockHeader *const block = AddSuperBlock(heap, regionSize);
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, rounded));
        return nullptr;
    }
    // Kept for a debugger: the heap says how it grew, nothing shows it.
    char message[64];
    std::snprintf(message, sizeof message, "Heap resized from %d to %d bytes", static_cast<int>(before),
                  static_cast<int>(TotalRegionSize(heap)));
    (void)message;
    heap->dirty = 1;
    return TakeBlock(heap, block, rounded);
}

void RxHeapFree(RxHeap *heap, void *pointer)
{
    if (!heap || !pointer) {
        return;
    }
    RxHeapBlockHeader *const block = HeaderOf(pointer);
    assert(!block->freeEntry);  // freed twice
    RxHeapBlockHeader *const prev = block->prev;
    RxHeapBlockHeader *const next = block->next;
    const bool prevFree = prev && prev->freeEntry;
    const bool nextFree = next && next->freeEntry;
    if (prevFree && nextFree) {
        // Two headers become data as well: blocks of 256, 128 and 512 merge into one of 960.
        prev->size += block->size + next->size + 2 * headerSize;
        prev->freeEntry->size = prev->size;
        // This may move the entry of prev within the array; RemoveEntry then updates
        // prev->freeEntry.
        RemoveEntry(heap, next->freeEntry);
        prev->next = next->next;
        next->next->prev = prev;
    } else if (prevFree) {
        prev->size += block->size + headerSize;
        prev->freeEntry->size = prev->size;
        prev->next = next;
        next->prev = prev;
    } else if (nextFree) {
        block->size += next->size + headerSize;
        // The merged block starts at the freed one, so the neighbour's entry is pointed at it and
        // no new entry is needed.
        RxHeapFreeBlock *const entry = next->freeEntry;
        entry->ptr = block;
        entry->size = block->size;
        block->freeEntry = entry;
        block->next = next->next;
        next->next->prev = block;
    } else {
        AddEntry(heap, block);  // without room for the entry the block stays allocated
    }
}

// Tries to grow into a free block that follows before moving the data. A null pointer acts as an
// allocation, but a new size of 0 doesn't free the block. The last parameter is ignored.
void *RxHeapRealloc(RxHeap *heap, void *pointer, RwUInt32 newSize, RwBool)
{
    if (!heap) {
        return nullptr;
    }
    if (!pointer) {
        return RxHeapAlloc(heap, newSize);
    }
    RxHeapBlockHeader *const block = HeaderOf(pointer);
    const RwUInt32 size = RoundUp32(newSize);
    if (size > block->size) {
        const RwUInt32 growth = size - block->size;
        RxHeapBlockHeader *const next = block->next;
        // The neighbour's header counts as usable space, since it disappears in the merge.
        if (next && next->freeEntry && next->size + headerSize >= growth) {
            const RwUInt32 merged = block->size + next->size + headerSize;
            RxHeapFreeBlock *const entry = next->freeEntry;
            RxHeapBlockHeader *const after = next->next;
            if (merged - size > splitThreshold - 1) {
                // The free header moves up; it may overlap where the old one stood.
                RxHeapBlockHeader *const rest = FollowingHeader(block, size);
                // One header goes and one comes, so only the growth is lost. Growing 128 to 256
                // beside a free 512 leaves 384.
                const RwUInt32 restSize = next->size - growth;
                std::memmove(static_cast<void *>(rest), static_cast<void *>(next), headerSize);
                rest->size = restSize;
                rest->prev = block;
                rest->next = after;
                after->prev = rest;
                block->next = rest;
                entry->ptr = rest;
                entry->size = restSize;
                rest->freeEntry = entry;
                block->size = size;
            } else {
                RemoveEntry(heap, entry);
                block->size = merged;
                block->next = after;
                after->prev = block;
            }
            return pointer;
        }
        // If this fails, the old block is untouched and still belongs to the caller.
        void *const moved = RxHeapAlloc(heap, size);
        if (!moved) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
            return nullptr;
        }
        // Copies the old block's full size, which is smaller than the new one here.
        std::memcpy(moved, pointer, block->size);
        RxHeapFree(heap, pointer);
        return moved;
    }
    const RwUInt32 shrink = block->size - size;
    if (shrink < splitThreshold) {
        return pointer;
    }
    RxHeapBlockHeader *const rest = FollowingHeader(block, size);
    std::memset(static_cast<void *>(rest), 0, headerSize);
    rest->size = shrink - headerSize;
    // The entry is secured before any links change, so on failure the block keeps its old size.
    // The header already written lies past the bytes the caller keeps. Shrinking 512 to 128 gives
    // a rest of 352.
    if (!AddEntry(heap, rest)) {
        return pointer;
    }
    rest->prev = block;
    rest->next = block->next;
    block->next->prev = rest;
    block->next = rest;
    block->size = size;
    return pointer;
}

// Makes each superblock one free block again without returning memory, so pointers handed out
// earlier become invalid. The entry array keeps its capacity.
RwBool RxHeapReset(RxHeap *heap)
{
    if (!heap || !heap->head) {
        return 0;
    }
    heap->entriesUsed = 0;
    heap->headBlock = nullptr;
    bool ok = true;
    RxHeapBlockHeader *previousEnd = nullptr;
    for (RxHeapSuperBlockDescriptor *d = heap->head->next; d; d = d->next) {
        // InitRegion stands left of the && so that it still runs for the remaining regions after
        // one has failed.
        ok = InitRegion(heap, d, previousEnd) && ok;
        previousEnd = RegionEnd(d);
    }
    // The head goes last because AddSuperBlock chains the next region after the head's end
    // sentinel, which must therefore close the chain. With superblocks A, B and C, C the newest,
    // the order becomes B, A, C, and C's block is searched first.
    ok = InitRegion(heap, heap->head, previousEnd) && ok;
    heap->dirty = 0;
    return ok ? 1 : 0;
}
