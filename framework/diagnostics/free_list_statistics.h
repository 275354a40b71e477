// Free-list statistics: the engine's free lists in the engine's own order, numbered from 0,
// their used entries, and which free list serves a given kind of engine object. Diagnostics
// only: the start-up records the baseline, and nothing in the game reads it back.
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

// Identifies the free lists of a series of engine and framework objects (each made and
// destroyed once: camera, frame, texture dictionary, matrix, pipeline, atomic, clump, material,
// 2-D brush and path, message link and registered message, memory stream, raster with a
// texture, skin, animation hierarchy) and keeps every free list's used count. True on the
// first call only.
bool RecordFreeListBaseline();
struct FreeListBaseline {
    static constexpr int kMaxFreeLists = 128;
    int counts[kMaxFreeLists];
    int recorded;   // counts kept (at most kMaxFreeLists)
    int freeLists;  // free lists there were
};
const FreeListBaseline &GetFreeListBaseline();
// What the baseline found for each kind of object it probed: the number of the free list that
// serves the kind, -1 for a kind made elsewhere (or not made) and before the baseline.
struct FreeListProbe {
    const char *kind;
    int number;
};
const FreeListProbe *GetFreeListBaselineProbes(int *count);

// Adds stride x height of every texture's raster in the dictionary to the total.
void TexDictionaryRasterBytes(const RwTexDictionary *dictionary, size_t *total);
