// Free-list statistics: the engine's free lists in the engine's own order, numbered from 0,
// their used entries, and which free list serves a given kind of engine object. Diagnostics
// only; nothing in the game calls them.
#pragma once

#include "engine/core/freelist.h"
#include "engine/core/texture.h"

#include <cstddef>

using FreeListStatisticsCallback = void (*)(RwFreeList *freeList, int number, void *data);

void ForAllFreeLists(FreeListStatisticsCallback callback, void *data);
int CountFreeListUsed(RwFreeList *freeList);
int CountFreeLists();
int TotalFreeListUsed();
// The free list's number, or -1 when it is not one of the engine's.
int FindFreeListIndex(const RwFreeList *freeList);
// The free list of that number, or null.
RwFreeList *GetFreeListAt(int number);
// Fills at most capacity used counts; returns how many it wrote.
int SnapshotFreeListCounts(int *counts, int capacity);
// The number of the first free list whose used count differs from the snapshot (of count
// entries), or 0 when none differs.
int FindChangedFreeList(const int *snapshot, int count);
// The free list engine streams come from, found by opening one; null when none grows.
RwFreeList *FindStreamFreeList();

// Identifies the free lists of a series of engine objects (each made and destroyed once) and
// keeps every free list's used count. True on the first call only.
bool RecordFreeListBaseline();
struct FreeListBaseline {
    static constexpr int kMaxFreeLists = 128;
    int counts[kMaxFreeLists];
    int recorded;   // counts kept (at most kMaxFreeLists)
    int freeLists;  // free lists there were
};
const FreeListBaseline &GetFreeListBaseline();

// Adds stride x height of every texture's raster in the dictionary to the total.
void TexDictionaryRasterBytes(const RwTexDictionary *dictionary, size_t *total);
