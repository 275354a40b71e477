// Images: pixels in main memory as 4- or 8-bit palette indices or 32-bit RGBA, the form in
// which pictures are read, converted, masked, gamma corrected and resampled before they go
// into rasters. The module also holds the image path (where image files are looked for),
// the registry of image file formats by extension, the gamma tables and the image chunk.
#pragma once

#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RwRaster;
struct RwStream;

struct RwImage {
    RwInt32 flags;  // rwIMAGEALLOCATED, rwIMAGEGAMMACORRECTED
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;   // bits per pixel: 4, 8 or 32
    RwInt32 stride;  // bytes per row
    RwUInt8 *cpPixels;
    RwRGBA *palette;  // 2^depth entries for depth 4 and 8, else null
    // image plug-in data follows
};

constexpr RwInt32 rwIMAGEALLOCATED = 0x1;  // the image owns its pixel block
constexpr RwInt32 rwIMAGEGAMMACORRECTED = 0x2;

typedef RwImage *(*RwImageCallBackRead)(const RwChar *imageName);
typedef RwImage *(*RwImageCallBackWrite)(RwImage *image, const RwChar *imageName);

inline RwInt32 RwImageGetWidth(const RwImage *image) { return image->width; }
inline RwInt32 RwImageGetHeight(const RwImage *image) { return image->height; }
inline RwInt32 RwImageGetDepth(const RwImage *image) { return image->depth; }
inline RwInt32 RwImageGetStride(const RwImage *image) { return image->stride; }
inline RwUInt8 *RwImageGetPixels(const RwImage *image) { return image->cpPixels; }
inline RwRGBA *RwImageGetPalette(const RwImage *image) { return image->palette; }
inline void RwImageSetPixels(RwImage *image, RwUInt8 *pixels) { image->cpPixels = pixels; }
inline void RwImageSetPalette(RwImage *image, RwRGBA *palette) { image->palette = palette; }
inline void RwImageSetStride(RwImage *image, RwInt32 stride) { image->stride = stride; }

// Life and pixel storage.
RwImage *RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth);
RwBool RwImageDestroy(RwImage *image);
RwImage *RwImageAllocatePixels(RwImage *image);
RwImage *RwImageFreePixels(RwImage *image);
RwImage *RwImageResize(RwImage *image, RwInt32 width, RwInt32 height);
// The stride RwImageAllocatePixels gives: whole bytes per pixel times width, to 4 bytes.
RwInt32 rwImageStrideFor(RwInt32 width, RwInt32 depth);

// Conversions.
RwImage *RwImageCopy(RwImage *destImage, const RwImage *sourceImage);
RwImage *RwImageMakeMask(RwImage *image);
RwImage *RwImageApplyMask(RwImage *image, const RwImage *mask);
RwImage *RwImageResample(RwImage *dstImage, const RwImage *srcImage);
RwImage *RwImageCreateResample(const RwImage *srcImage, RwInt32 width, RwInt32 height);

// Gamma.
RwImage *RwImageGammaCorrect(RwImage *image);
RwRGBA *RwRGBAGammaCorrect(RwRGBA *rgb);
RwBool RwImageSetGamma(RwReal gammaValue);
RwReal RwImageGetGamma();
const RwUInt8 *rwImageGetGammaTable();
const RwUInt8 *rwImageGetInverseGammaTable();

// The image path: prefixes separated by semicolons, each put straight before a file name.
const RwChar *RwImageSetPath(const RwChar *path);
const RwChar *RwImageGetPath();
void RwImageGetPathBuffer(RwChar **buffer, RwInt32 *size);

// File formats and files.
RwBool RwImageRegisterImageFormat(const RwChar *imageFormat, RwImageCallBackRead imageRead,
                                  RwImageCallBackWrite imageWrite);
RwImage *RwImageRead(const RwChar *imageName);
RwImage *RwImageReadMasked(const RwChar *imageName, const RwChar *maskname);
RwImage *RwImageWrite(RwImage *image, const RwChar *imageName);
const RwChar *RwImageFindFileExtension(const RwChar *imageName);

// Images and rasters, through the driver.
RwImage *RwImageSetFromRaster(RwImage *image, RwRaster *raster);
RwRaster *RwRasterSetFromImage(RwRaster *raster, RwImage *image);
RwImage *RwImageFindRasterFormat(RwImage *ipImage, RwInt32 nRasterType, RwInt32 *npWidth, RwInt32 *npHeight,
                                 RwInt32 *npDepth, RwInt32 *npFormat);
RwRaster *RwRasterRead(const RwChar *filename);
RwRaster *RwRasterReadMaskedRaster(const RwChar *filename, const RwChar *maskname);
RwUInt32 RwRGBAToPixel(const RwRGBA *rgbIn, RwInt32 rasterFormat);
RwRGBA *RwRGBASetFromPixel(RwRGBA *rgbOut, RwUInt32 pixelValue, RwInt32 rasterFormat);

// The image chunk (type 0x18). The reader starts after the 0x18 chunk header.
RwUInt32 RwImageStreamGetSize(const RwImage *image);
RwImage *RwImageStreamWrite(const RwImage *image, RwStream *stream);
RwImage *RwImageStreamRead(RwStream *stream);

// Plug-ins, registered before the engine opens.
RwInt32 RwImageRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwImageGetPluginOffset(RwUInt32 pluginID);
RwBool RwImageValidatePlugins();

// Before RwEngineStart: entries per block and blocks preallocated of the image (128, 1)
// and format-record (3, 1) freelists.
void RwImageSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void RwImageFormatSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
