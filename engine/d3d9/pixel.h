// Pixel formats and conversion: single pixels packed from and unpacked to RGBA by Direct3D
// format, images copied into rasters and back, and the raster format that suits an image's
// content. Answers standard functions 2, 3, 6, 7 and 9.
#pragma once

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/types.h"

typedef RwUInt32 (*RwD3D9PixelPacker)(const RwRGBA &colour);
typedef RwRGBA (*RwD3D9PixelUnpacker)(RwUInt32 value);

// Null for formats without one.
RwD3D9PixelPacker RwD3D9GetPixelPacker(RwUInt32 d3dFormat);
RwD3D9PixelUnpacker RwD3D9GetPixelUnpacker(RwUInt32 d3dFormat);

// Standard functions.
RwBool RwD3D9RGBToPixel(void *pixel, void *colour, RwInt32 formatFlags);
RwBool RwD3D9PixelToRGB(void *colour, void *pixel, RwInt32 formatFlags);
RwBool RwD3D9ImageGetFromRaster(void *image, void *raster, RwInt32);
RwBool RwD3D9RasterSetFromImage(void *raster, void *image, RwInt32);
RwBool RwD3D9ImageFindRasterFormat(void *raster, void *image, RwInt32 flags);

// Engine format flags (nibble and palette flag) that suit the image's content.
RwInt32 RwD3D9ImageFindFormat(const RwImage *image);
// A new image of depth 4 or 8 with a palette made for the image; null on failure.
RwImage *RwD3D9ImagePalettize(RwInt32 depth, const RwImage *image);
