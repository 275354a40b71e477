// The default-pool rasters: every raster whose device object a device reset destroys is on
// one list, so that the objects are released before each Reset and made again after it.
// On it stand camera rasters, z-buffers, camera textures, rasters of a depth-stencil format,
// palettised rasters (whose palettes the device forgets) and default-pool rasters made
// from a Direct3D format.
#pragma once

#include "engine/core/types.h"

struct RwRaster;

// A node of the list, newest at the head.
struct RwD3D9VideoMemoryRasterList {
    RwRaster *raster;
    RwD3D9VideoMemoryRasterList *next;
};

// The device's start (the list's node freelist) and stop (every node and the freelist).
RwBool rwD3D9VideoMemoryRasterListOpen();
void RwD3D9VideoMemoryRasterListDestroy();

void RwD3D9VideoMemoryRasterListAdd(RwRaster *raster);
void RwD3D9VideoMemoryRasterListRemove(RwRaster *raster);  // the first node holding it, if any

// Around every Reset: release each listed top raster's device object, then make it again
// for the reset device. Restore is false when any object could not be made; it still
// goes on to the others.
void RwD3D9VideoMemoryRasterListRelease();
RwBool RwD3D9VideoMemoryRasterListRestore();

RwInt32 rwD3D9VideoMemoryRasterListCount();
bool rwD3D9VideoMemoryRasterListContains(const RwRaster *raster);
