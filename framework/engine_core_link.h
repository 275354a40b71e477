// The engine start-up's calls on the engine core, and a stand-in display device that the core
// opens until the engine's Direct3D 9 driver exists.
#pragma once

#include "framework/engine_startup.h"

// The call table that runs the engine core's life cycle (init, open, modes, start, stop,
// close, term), its file systems and stream free list. The parts the engine does not have yet
// (animation toolkit, world plug-ins, matrix tolerances) succeed without doing anything.
const EngineLink &GetEngineCoreLink();

struct RwFreeList;

// Finds the free list stream records come from and makes it keep its empty blocks, so that
// opening and closing streams during play does not free and reallocate a block each time.
// Returns that list, or null when none was found.
RwFreeList *KeepStreamFreeListBlocks();

// Makes the stand-in device the engine's driver; the driver, when it exists, installs itself
// instead.
void InstallStandInDisplayDevice();
