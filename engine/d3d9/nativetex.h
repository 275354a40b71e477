// Native texture chunks (the struct chunk inside chunk type 0x15, platform id 9): a
// texture's name, mask, filtering, raster description and the raw bytes of every level
// and cube face exactly as the device holds them. Standard functions 25, 26 and 27.
#pragma once

#include "engine/core/types.h"

struct RwRaster;

constexpr RwUInt32 rwD3D9NATIVETEXTUREPLATFORM = 9;

RwBool RwD3D9NativeTextureGetSize(void *size, void *texture, RwInt32);
RwBool RwD3D9NativeTextureWrite(void *stream, void *texture, RwInt32);
RwBool RwD3D9NativeTextureRead(void *stream, void *texture, RwInt32 chunkSize);

// Bytes one level occupies as the device locks it: pitch times its rows (rows of blocks
// for compressed rasters); the raster must be locked at that level.
RwUInt32 rwD3D9LockedLevelBytes(const RwRaster *lockedRaster);
