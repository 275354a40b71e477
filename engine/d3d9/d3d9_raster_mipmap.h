// Mip levels of rasters whose device does not build them: the levels below level 0 are
// rebuilt from it, by the texture module's generation, whenever level 0 has been written.
#pragma once

#include "engine/core/types.h"

struct RwRaster;
struct RwD3D9RasterExt;

// After a level's unlock: rebuilds the levels below level 0 of the raster's top raster when
// level 0 was written and the raster has rwRASTERFORMATAUTOMIPMAP, unless the device builds
// them (anyDevice: whatever the device does, as for camera textures). True when rebuilt.
bool rwD3D9RasterRebuildMipsAfterUnlock(RwRaster *raster, RwD3D9RasterExt *ext, bool wasWrite, RwUInt8 level,
                                        bool anyDevice);
RwBool rwD3D9RasterGenerateMipmaps(RwRaster *raster);
