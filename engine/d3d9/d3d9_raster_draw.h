// Drawing rasters into the current raster context and clearing it: a textured quad through
// immediate 2-D or a surface copy, depending on the two rasters' kinds; clears in memory, by
// colour fill or by the device's clear. Answers standard functions 13, 14, 17, 18 and 19.
#pragma once

#include "engine/core/raster.h"
#include "engine/core/types.h"

// Standard functions.
RwBool RwD3D9RasterClearRect(void *rect, void *, RwInt32 pixelValue);
RwBool RwD3D9RasterClear(void *, void *, RwInt32 pixelValue);
RwBool RwD3D9RasterRender(void *raster, void *rect, RwInt32);
RwBool RwD3D9RasterRenderScaled(void *raster, void *rect, RwInt32);
RwBool RwD3D9RasterRenderFast(void *raster, void *rect, RwInt32);

// The work behind them.
RwBool RwD3D9RasterRenderGeneric(RwRaster *raster, const RwRect *rect, RwBool scaled, RwBool blend);
RwBool RwD3D9RasterRenderQuad(RwRaster *context, RwRaster *raster, const RwRect *rect, RwBool scaled, RwBool blend);
RwBool RwD3D9RasterCopySurface(RwRaster *context, RwRaster *raster, const RwRect *rect, RwBool scaled);
// The rectangle is relative to the context's own offset and is clipped to the context.
RwBool RwD3D9RasterClearGeneric(const RwRect *rect, RwInt32 pixelValue);
