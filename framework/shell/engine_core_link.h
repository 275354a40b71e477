// The engine start-up's calls on the engine core and its Direct3D 9 driver.
#pragma once

#include "framework/shell/engine_startup.h"

// The call table that runs the engine's life cycle (init, open on the main window, modes,
// refresh rate, start, matrix tolerances, stop, close, term), its file systems and stream free
// list. The driver is whichever was installed before (RwD3D9Install for the game). The animation
// toolkit, the world library, material effects, skinning, hierarchical and UV animation, the
// per-engine random generator (engine plug-in 0x10C), splines and user data attach with the
// compressed key-frame scheme.
const EngineLink &GetEngineCoreLink();

struct RwFreeList;

// The root of the file system on the working folder: the folder named relatively.
constexpr const char *kWorkingFolderRoot = "./";

// Registers the engine's file system for files named from the working folder: one Windows file
// system named "unc" on the working folder (a Linux folder has no drive letter, as a network
// folder has none), made the default, and the report of files that are there but that the
// engine cannot open, or whose names do not fit (on the standard error, each once a run, named
// by its real path, with the reason). False when the folder cannot be read or the file system
// cannot be made or registered.
bool RegisterFileSystems();

// Finds the free list stream records come from and makes it keep its empty blocks, so that
// opening and closing streams during play does not free and reallocate a block each time.
// Returns that list, or null when none was found.
RwFreeList *KeepStreamFreeListBlocks();
