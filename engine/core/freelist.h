// Freelists: fixed-size records handed out from blocks of equal entries with an in-use
// bitmap, so that creating and destroying records rarely reaches the heap.
#pragma once

#include "engine/core/types.h"

struct RwFreeList {
    RwUInt32 entrySize;  // bytes per entry, a multiple of the alignment
    RwUInt32 entriesPerBlock;
    RwUInt32 heapSize;     // bytes of the in-use bitmap per block
    RwUInt32 alignment;    // power of two
    RwLinkList blockList;  // newest block first
    RwUInt32 flags;        // rwFREELISTFLAG_*
    RwLLLink link;         // in the engine's list of all freelists
};

constexpr RwUInt32 rwFREELISTFLAG_STATIC = 0x1;      // record in caller space, never freed
constexpr RwUInt32 rwFREELISTFLAG_FREEBLOCKS = 0x2;  // a block goes as its last entry goes

typedef void (*RwFreeListCallBack)(void *entry, void *data);

RwFreeList *RwFreeListCreate(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment, RwUInt32 hint);
RwFreeList *RwFreeListCreateAndPreallocateSpace(RwInt32 entrySize, RwInt32 entriesPerBlock, RwInt32 alignment,
                                                RwInt32 numBlocksToPreallocate, RwFreeList *inPlaceSpace,
                                                RwUInt32 hint);
RwBool RwFreeListDestroy(RwFreeList *freeList);

// The routes installed in the engine record when freelists are on; callers go through
// RwEngineFreeListAlloc and RwEngineFreeListFree.
void *RwFreeListAlloc(RwFreeList *freeList, RwUInt32 hint);
RwFreeList *RwFreeListFree(RwFreeList *freeList, void *entry);

// Calls the callback for every entry in use; the callback may free its entry.
RwFreeList *RwFreeListForAllUsed(RwFreeList *freeList, RwFreeListCallBack callBack, void *data);

// Frees blocks without an entry in use; 0 when none was freed, else a positive count.
RwInt32 RwFreeListPurge(RwFreeList *freeList);
RwInt32 RwFreeListPurgeAllFreeLists();

void RwFreeListSetFlags(RwFreeList *freeList, RwUInt32 flags);
RwUInt32 RwFreeListGetFlags(const RwFreeList *freeList);

// Engine-internal: the freelist system lives from RwEngineInit to RwEngineTerm.
bool rwFreeListSystemOpen();
void rwFreeListSystemClose();
void rwFreeListSetPreallocation(bool allowed);
