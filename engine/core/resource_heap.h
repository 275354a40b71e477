// The arena heap: a first-fit heap in 32-byte units inside one block of memory, used only
// by the resource arena. Blocks follow in address order, each a 32-byte header and its
// data; no two free blocks are ever adjacent.
#pragma once

#include "engine/core/types.h"

struct RwResHeapBlockHeader;

struct RwResHeap {
    RwResHeapBlockHeader *firstBlock;
    RwResHeapBlockHeader *freeBlocks;  // the lowest free block, null when none is free
};

struct RwResHeapBlockHeader {
    RwResHeap *heap;
    RwResHeapBlockHeader *next;
    RwResHeapBlockHeader *prev;
    RwUInt32 size;  // data bytes, a multiple of 32
    RwUInt32 inUse;
};

static_assert(sizeof(RwResHeapBlockHeader) == 32, "heap blocks are 32-byte units");

constexpr RwUInt32 rwRESHEAPUNIT = 32;

struct RwResHeapStats {
    RwUInt64 usedBytes;
    RwUInt64 freeBytes;
    RwUInt32 largestUsed;
    RwUInt32 largestFree;
    RwUInt32 smallestUsed;  // the largest unsigned value when there is none
    RwUInt32 smallestFree;
};

// The heap record sits at the start of the memory; null when fewer than 64 bytes lie
// between the first and the last 32-byte boundary.
RwResHeap *RwResHeapInit(void *memory, size_t size);
void *RwResHeapAlloc(RwResHeap *heap, size_t size);
void RwResHeapFree(void *block);
void *RwResHeapRealloc(void *block, size_t size);
void *RwResHeapCalloc(RwResHeap *heap, size_t count, size_t size);
void RwResHeapGetStats(const RwResHeap *heap, RwResHeapStats *stats);
void RwResHeapClose(RwResHeap *heap);
