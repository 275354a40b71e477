// What the driver reads of a texture record: its raster and its filter-and-addressing word.
// The texture module installs its reader; until then a texture record is read as beginning
// with its raster pointer, with point filtering and wrapped addressing.
#pragma once

#include "engine/core/raster.h"
#include "engine/core/types.h"

struct RwD3D9TextureView {
    RwRaster *raster;
    RwUInt32 filterAddressing;  // bits 0-7 filter mode, 8-11 address U, 12-15 address V
};

typedef RwD3D9TextureView (*RwD3D9TextureReader)(const void *texture);
void RwD3D9SetTextureReader(RwD3D9TextureReader reader);
RwD3D9TextureView rwD3D9TextureViewOf(const void *texture);
