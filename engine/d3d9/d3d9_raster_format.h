// Format decisions for Direct3D 9 rasters: device format checks, the format chosen or
// validated when a raster is created, the substitution of supported formats, the fitting
// of texture sizes to the device's limits, and the rebuilding of a raster as a mip-mapped
// texture in a format the device takes.
#pragma once

#include "engine/core/raster.h"
#include "engine/core/types.h"

RwBool RwD3D9CheckDepthFormat(RwUInt32 format);
RwBool RwD3D9CheckTextureFormat(RwUInt32 format);
RwBool RwD3D9CheckRenderTargetFormat(RwUInt32 format);
RwBool RwD3D9CheckDepthTextureFormat(RwUInt32 format);
RwBool RwD3D9CheckCubeTextureFormat(RwUInt32 format);
RwBool RwD3D9CheckCubeRenderTargetFormat(RwUInt32 format);
RwBool RwD3D9CheckAutoMipmapGenTextureFormat(RwUInt32 format);
RwBool RwD3D9CheckAutoMipmapGenRenderTargetFormat(RwUInt32 format);
RwBool RwD3D9CheckAutoMipmapGenCubeTextureFormat(RwUInt32 format);
RwBool RwD3D9CheckAutoMipmapGenCubeRenderTargetFormat(RwUInt32 format);
RwBool RwD3D9RasterCheckFormat(RwBool cube, RwUInt32 format, RwInt32 rasterType);

RwBool RwD3D9RasterValidateFormat(RwInt32 flags, RwRaster *raster);
RwInt32 RwD3D9RasterFindFormat(RwInt32 type, RwInt32 flags);
RwBool RwD3D9RasterSetFormat(RwRaster *raster, RwInt32 flags);
void RwD3D9RasterAdjustSize(RwInt32 *width, RwInt32 *height, RwInt32 flags);

// Rebuilds a top-level normal, texture or camera-texture raster in place as a texture with
// automatic mip levels (cube rasters stay cube rasters, every face kept), in a 16- or 32-bit
// format the device takes that keeps the raster's alpha. The new object is made and filled
// before the old one is let go: on any failure the raster is left as it was and false returned.
RwBool RwD3D9RasterConvertToMipmapped(RwRaster *raster);
