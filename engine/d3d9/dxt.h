// DXT-compressed rasters: level sizes, the DXT1 transparency test and software decoding of
// DXT1, DXT3 and DXT5 blocks into 32-bit RGBA pixels.
#pragma once

#include "engine/core/types.h"

struct RwRaster;

// Bytes of one level as stored in a file: blocks of 8 (DXT1) or 16 bytes covering the
// level (partial blocks counted whole), or height x width x depth / 8 uncompressed.
RwUInt32 RwD3D9RasterGetLevelSize(RwRaster *raster, RwInt32 level);

// True when a block of some level of a DXT1 raster is in three-colour mode and uses its
// transparent index inside the level's area. Locks each level for reading.
RwBool RwD3D9RasterDXT1HasTransparency(RwRaster *raster);

// Bytes of source blocks the decoders read for a width and height.
RwUInt32 RwD3D9DXTSourceSize(RwInt32 width, RwInt32 height, RwInt32 blockBytes);

// Decode into width x height RGBA pixels (pitch width x 4). Edge blocks of sizes that are
// not multiples of 4 are decoded for the pixels inside. The source holds
// RwD3D9DXTSourceSize bytes. DXT1 returns true when a pixel came out transparent.
RwBool RwD3D9DecompressDXT1(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source);
void RwD3D9DecompressDXT3(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source);
void RwD3D9DecompressDXT5(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source);
