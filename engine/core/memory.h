// Memory routing: every engine allocation goes through the four functions held in the
// engine record and carries a memory hint saying what it is for and how long it lives.
#pragma once

#include "engine/core/types.h"

struct RwFreeList;

// Memory hint: owner id in bits 0-15, duration in bits 16-23, resize flag in bit 24.
typedef RwUInt32 RwMemoryHint;

struct RwMemoryFunctions {
    void *(*rwmalloc)(size_t size, RwMemoryHint hint);
    void (*rwfree)(void *block);
    void *(*rwrealloc)(void *block, size_t size, RwMemoryHint hint);
    void *(*rwcalloc)(size_t count, size_t size, RwMemoryHint hint);
};

constexpr RwUInt32 rwMEMHINTDUR_FUNCTION = 0x10000;  // freed before the call returns
constexpr RwUInt32 rwMEMHINTDUR_EVENT = 0x30000;     // lives as long as its object
constexpr RwUInt32 rwMEMHINTDUR_GLOBAL = 0x40000;    // lives as long as engine or module
constexpr RwUInt32 rwMEMHINTDUR_MASK = 0xFF0000;
constexpr RwUInt32 rwMEMHINTFLAG_RESIZABLE = 0x1000000;

// The allocation routes for fixed-size records, held in the engine record.
typedef void *(*RwFreeListAllocRoute)(RwFreeList *freeList, RwMemoryHint hint);
typedef RwFreeList *(*RwFreeListFreeRoute)(RwFreeList *freeList, void *entry);

// Opens the freelist system and installs the given functions (the C runtime's when null).
// Returns 0 when the freelist system cannot be opened.
RwBool RwEngineSetMemoryFunctions(const RwMemoryFunctions *functions);
RwMemoryFunctions *RwEngineGetMemoryFunctions();

// Allocation through the engine record's functions.
void *RwMalloc(size_t size, RwMemoryHint hint);
void RwFree(void *block);
void *RwRealloc(void *block, size_t size, RwMemoryHint hint);
void *RwCalloc(size_t count, size_t size, RwMemoryHint hint);

// Fixed-size records through the engine record's freelist routes.
void *RwEngineFreeListAlloc(RwFreeList *freeList, RwMemoryHint hint);
RwFreeList *RwEngineFreeListFree(RwFreeList *freeList, void *entry);

// The heap behind the routing: the engine's default functions (and the fallback before any are
// installed) take their blocks here, and so may a program that routes its other allocations
// through the engine (the game's own operator new does). It counts the bytes and blocks it
// holds, as the C runtime measures its blocks, so a program can watch its live heap grow or not.
void *RwMemoryHeapAlloc(size_t size);
void *RwMemoryHeapAlignedAlloc(size_t alignment, size_t size);
void *RwMemoryHeapCalloc(size_t count, size_t size);
void *RwMemoryHeapRealloc(void *block, size_t size);
void RwMemoryHeapFree(void *block);
struct RwMemoryHeapUse {
    size_t bytes;
    size_t blocks;
};
RwMemoryHeapUse RwMemoryHeapInUse();

// Engine-internal: chooses the routes (RwEngineInit flags bit 0 bypasses the freelists).
void rwMemorySelectFreeListRoutes(bool bypassFreeLists);
bool rwMemoryFreeListsBypassed();
