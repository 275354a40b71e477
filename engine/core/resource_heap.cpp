/*
 * Hands out pieces of one caller-supplied stretch of memory and keeps its bookkeeping in headers
 * inside that same memory. RwResHeapInit makes one big free block; allocating and shrinking cut
 * blocks with SplitAfter, while freeing and growing in place join them with AbsorbNext. Each of
 * these has to leave freeBlocks on the lowest free block, because RwResHeapAlloc starts its search
 * there and would miss a lower one. Data directly follows its header, which is how RwResHeapFree
 * and RwResHeapRealloc find the block and its heap from a bare pointer.
 */
#include "engine/core/resource_heap.h"

#include <cstring>

namespace {

// Remainders are multiples of 32, so the smallest one split off is 96 bytes: a header and 64 bytes
// of data. Smaller ones stay with the block as slack.
constexpr RwUInt32 splitThreshold = 64;  // a block is split only when more than this remains

uintptr_t AlignUp(uintptr_t value) { return (value + rwRESHEAPUNIT - 1) & ~static_cast<uintptr_t>(rwRESHEAPUNIT - 1); }
uintptr_t AlignDown(uintptr_t value) { return value & ~static_cast<uintptr_t>(rwRESHEAPUNIT - 1); }

char *Data(RwResHeapBlockHeader *block) { return reinterpret_cast<char *>(block) + sizeof(RwResHeapBlockHeader); }

RwResHeapBlockHeader *HeaderOf(void *data)
{
    return reinterpret_cast<RwResHeapBlockHeader *>(static_cast<char *>(data) - sizeof(RwResHeapBlockHeader));
}

// Joins the next block into this one.
void AbsorbNext(RwResHeapBlockHeader *block)
{
    RwResHeapBlockHeader *const next = block->next;
    // The absorbed header becomes data too: 64 and 96 bytes join to 192. Callers must move
    // heap->freeBlocks themselves if it names the absorbed block.
    block->size += next->size + static_cast<RwUInt32>(sizeof(RwResHeapBlockHeader));
    block->next = next->next;
    if (block->next) {
        block->next->prev = block;
    }
}

// Makes a free block of what lies after the first `keep` data bytes of the block, joined
// with a following free block.
RwResHeapBlockHeader *SplitAfter(RwResHeapBlockHeader *block, RwUInt32 keep)
{
    // The new header needs room, so block->size must exceed keep by at least 32; callers test
    // splitThreshold first. Cutting 256 bytes after 128 leaves a free block of 96.
    auto *const rest = reinterpret_cast<RwResHeapBlockHeader *>(Data(block) + keep);
    rest->heap = block->heap;
    rest->size = block->size - keep - static_cast<RwUInt32>(sizeof(RwResHeapBlockHeader));
    rest->inUse = 0;
    rest->prev = block;
    rest->next = block->next;
    if (rest->next) {
        rest->next->prev = rest;
    }
    block->next = rest;
    block->size = keep;
    // This happens when a block in use shrinks in front of a free one. freeBlocks moves to rest
    // first, because the header it names is about to be absorbed.
    if (rest->next && !rest->next->inUse) {
        if (rest->heap->freeBlocks == rest->next) {
            rest->heap->freeBlocks = rest;
        }
        AbsorbNext(rest);
    }
    return rest;
}

bool RoundSize(size_t size, RwUInt32 *rounded)
{
    // Keeps the rounded size within 32 bits. A size of 0 still gets one unit; 33 becomes 64.
    if (size > 0xFFFFFFFFu - rwRESHEAPUNIT) {
        return false;
    }
    const RwUInt32 value = static_cast<RwUInt32>(AlignUp(size));
    *rounded = value ? value : rwRESHEAPUNIT;
    return true;
}

}  // namespace

RwResHeap *RwResHeapInit(void *memory, size_t size)
{
    if (!memory) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    // The heap record takes the bytes before this boundary: 4096 bytes at an aligned address leave
    // one free block of 4096 - 32 - 32 = 4032.
    const uintptr_t first = AlignUp(start + sizeof(RwResHeap));
    const uintptr_t end = AlignDown(start + size);
    if (end < first || end - first < 2 * rwRESHEAPUNIT || end - first - sizeof(RwResHeapBlockHeader) > 0xFFFFFFFFu) {
        return nullptr;
    }
    auto *const heap = static_cast<RwResHeap *>(memory);
    auto *const block = reinterpret_cast<RwResHeapBlockHeader *>(first);
    block->heap = heap;
    block->next = nullptr;
    block->prev = nullptr;
    block->size = static_cast<RwUInt32>(end - first - sizeof(RwResHeapBlockHeader));
    block->inUse = 0;
    heap->firstBlock = block;
    heap->freeBlocks = block;
    return heap;
}

void *RwResHeapAlloc(RwResHeap *heap, size_t size)
{
    RwUInt32 need;
    if (!heap || !RoundSize(size, &need)) {
        return nullptr;
    }
    // The links run in address order, so this finds the lowest free block that is large enough.
    RwResHeapBlockHeader *block = heap->freeBlocks;
    while (block && (block->inUse || block->size < need)) {
        block = block->next;
    }
    if (!block) {
        return nullptr;
    }
    if (block->size - need > splitThreshold) {
        SplitAfter(block, need);
    }
    block->inUse = 1;
    if (heap->freeBlocks == block) {
        RwResHeapBlockHeader *next = block->next;
        while (next && next->inUse) {
            next = next->next;
        }
        heap->freeBlocks = next;
    }
    return Data(block);
}

void RwResHeapFree(void *data)
{
    if (!data) {
        return;
    }
    RwResHeapBlockHeader *block = HeaderOf(data);
    RwResHeap *const heap = block->heap;
    block->inUse = 0;
    if (!heap->freeBlocks || block < heap->freeBlocks) {
        heap->freeBlocks = block;
    }
    // At most one neighbour on each side can be free. Freeing 64 bytes between free blocks of 32
    // and 128 leaves one of 224 + 2 * 32 = 288.
    if (block->prev && !block->prev->inUse) {
        RwResHeapBlockHeader *const prev = block->prev;
        AbsorbNext(prev);
        if (heap->freeBlocks == block) {
            heap->freeBlocks = prev;
        }
        block = prev;
    }
    if (block->next && !block->next->inUse) {
        if (heap->freeBlocks == block->next) {
            heap->freeBlocks = block;
        }
        AbsorbNext(block);
    }
}

// Grows into a following free block when that suffices and otherwise moves the data; shrinking
// never moves it. On failure the result is null and the old block stays in use, unchanged. Null
// data is refused, as it names no heap to allocate from.
void *RwResHeapRealloc(void *data, size_t size)
{
    if (!data) {
        return nullptr;
    }
    RwResHeapBlockHeader *const block = HeaderOf(data);
    RwResHeap *const heap = block->heap;
    RwUInt32 need;
    if (!RoundSize(size, &need)) {
        return nullptr;
    }
    if (need > block->size) {
        const RwUInt32 growth = need - block->size;
        RwResHeapBlockHeader *const next = block->next;
        // The neighbour's header counts as room: a block of 64 can grow to 160 over a free one of
        // 64, since 64 + 32 covers the missing 96.
        if (next && !next->inUse && next->size + sizeof(RwResHeapBlockHeader) >= growth) {
            const RwUInt32 available = next->size + static_cast<RwUInt32>(sizeof(RwResHeapBlockHeader));
            if (heap->freeBlocks == next) {
                heap->freeBlocks = nullptr;  // set again below
            }
            AbsorbNext(block);
            if (available - growth > splitThreshold) {
                RwResHeapBlockHeader *const rest = SplitAfter(block, need);
                if (!heap->freeBlocks || rest < heap->freeBlocks) {
                    heap->freeBlocks = rest;
                }
            } else if (!heap->freeBlocks) {
                // The lowest free block was swallowed whole, so the next lowest, if there is one,
                // lies further on.
                RwResHeapBlockHeader *scan = block->next;
                while (scan && scan->inUse) {
                    scan = scan->next;
                }
                heap->freeBlocks = scan;
            }
            return data;
        }
        void *const moved = RwResHeapAlloc(heap, need);
        if (!moved) {
            return nullptr;
        }
        std::memcpy(moved, data, block->size);
        RwResHeapFree(data);
        return moved;
    }
    if (block->size - need > splitThreshold) {
        RwResHeapBlockHeader *const rest = SplitAfter(block, need);
        if (!heap->freeBlocks || rest < heap->freeBlocks) {
            heap->freeBlocks = rest;
        }
    }
    return data;
}

void *RwResHeapCalloc(RwResHeap *heap, size_t count, size_t size)
{
    if (size && count > static_cast<size_t>(-1) / size) {
        return nullptr;
    }
    void *const data = RwResHeapAlloc(heap, count * size);
    if (data) {
        std::memset(data, 0, count * size);
    }
    return data;
}

void RwResHeapGetStats(const RwResHeap *heap, RwResHeapStats *stats)
{
    *stats = {0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    for (const RwResHeapBlockHeader *block = heap->firstBlock; block; block = block->next) {
        if (block->inUse) {
            stats->usedBytes += block->size;
            stats->largestUsed = block->size > stats->largestUsed ? block->size : stats->largestUsed;
            stats->smallestUsed = block->size < stats->smallestUsed ? block->size : stats->smallestUsed;
        } else {
            stats->freeBytes += block->size;
            stats->largestFree = block->size > stats->largestFree ? block->size : stats->largestFree;
            stats->smallestFree = block->size < stats->smallestFree ? block->size : stats->smallestFree;
        }
    }
}

// Nothing to release: the record and the headers lie in memory that the caller frees.
void RwResHeapClose(RwResHeap *) {}
