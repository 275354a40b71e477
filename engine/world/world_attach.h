// The world library's attachment to the engine, made between RwEngineInit and RwEngineOpen:
// its modules (materials 0x501, meshes 0x502, geometry 0x503, clumps and atomics 0x504,
// lights 0x505 and 0x50A, worlds 0x507 and 0x50B), the extension entries of its objects
// (pipeline claims, bin meshes, native data), the world-object extensions, the clump
// extensions of cameras and lights, and the world device module.
#pragma once

#include "engine/core/types.h"

// True when every registration succeeded.
RwBool RpWorldPluginAttach();

// Names the world library's chunk types and extension entries for the chunk-tree walker
// (chunkdump), and marks its container types.
void RpWorldRegisterChunkTypes();
