// Rasters: the engine's pixel surfaces (textures, camera frame and depth buffers, render
// targets, windows into other rasters). The record lives here; pixels, palettes and the
// device object behind a raster belong to the driver, reached through the standard-function
// table. The module also keeps the raster context stack that 2-D drawing and clears use.
#pragma once

#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RwRaster {
    RwRaster *parent;  // the top-level raster owning the storage; itself when not a sub-raster
    RwUInt8 *cpPixels;
    RwUInt8 *palette;
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;
    RwInt32 stride;
    RwInt16 nOffsetX;
    RwInt16 nOffsetY;
    RwUInt8 cType;
    RwUInt8 cFlags;
    RwUInt8 privateFlags;
    RwUInt8 cFormat;
    RwInt32 originalWidth;  // level-0 size, kept while a smaller level is locked
    RwInt32 originalHeight;
    // The size of the picture a texture raster shows, before the device fitted the raster to
    // what it supports (a power of two, a largest side); 0 when it is the raster's own.
    RwInt32 imageWidth;
    RwInt32 imageHeight;
    // raster plug-in data follows
};

struct RwRect {
    RwInt32 x;
    RwInt32 y;
    RwInt32 w;
    RwInt32 h;
};

// Create flags: type in bits 0-2, flags in bits 3-7, format in bits 8-15. Plain constants,
// since callers combine them.
constexpr RwInt32 rwRASTERTYPENORMAL = 0x00;
constexpr RwInt32 rwRASTERTYPEZBUFFER = 0x01;
constexpr RwInt32 rwRASTERTYPECAMERA = 0x02;
constexpr RwInt32 rwRASTERTYPETEXTURE = 0x04;
constexpr RwInt32 rwRASTERTYPECAMERATEXTURE = 0x05;
constexpr RwInt32 rwRASTERTYPEMASK = 0x07;
constexpr RwInt32 rwRASTERDONTALLOCATE = 0x80;

constexpr RwInt32 rwRASTERFORMATDEFAULT = 0x0000;
constexpr RwInt32 rwRASTERFORMAT1555 = 0x0100;
constexpr RwInt32 rwRASTERFORMAT565 = 0x0200;
constexpr RwInt32 rwRASTERFORMAT4444 = 0x0300;
constexpr RwInt32 rwRASTERFORMATLUM8 = 0x0400;
constexpr RwInt32 rwRASTERFORMAT8888 = 0x0500;
constexpr RwInt32 rwRASTERFORMAT888 = 0x0600;
constexpr RwInt32 rwRASTERFORMAT16 = 0x0700;
constexpr RwInt32 rwRASTERFORMAT24 = 0x0800;
constexpr RwInt32 rwRASTERFORMAT32 = 0x0900;
constexpr RwInt32 rwRASTERFORMAT555 = 0x0A00;
constexpr RwInt32 rwRASTERFORMATAUTOMIPMAP = 0x1000;
constexpr RwInt32 rwRASTERFORMATPAL8 = 0x2000;
constexpr RwInt32 rwRASTERFORMATPAL4 = 0x4000;
constexpr RwInt32 rwRASTERFORMATMIPMAP = 0x8000;
constexpr RwInt32 rwRASTERFORMATPIXELFORMATMASK = 0x0F00;
constexpr RwInt32 rwRASTERFORMATMASK = 0xFF00;

constexpr RwUInt8 rwRASTERGAMMACORRECTED = 0x01;
constexpr RwUInt8 rwRASTERPIXELLOCKEDREAD = 0x02;
constexpr RwUInt8 rwRASTERPIXELLOCKEDWRITE = 0x04;
constexpr RwUInt8 rwRASTERPIXELLOCKED = 0x06;
constexpr RwUInt8 rwRASTERPALETTELOCKED = 0x08;
constexpr RwUInt8 rwRASTERPALETTELOCKEDWRITE = 0x10;

constexpr RwUInt32 rwRASTERLOCKWRITE = 0x01;
constexpr RwUInt32 rwRASTERLOCKREAD = 0x02;
constexpr RwUInt32 rwRASTERLOCKNOFETCH = 0x04;
constexpr RwUInt32 rwRASTERLOCKREADWRITE = 0x03;

// The raster context stack: ten entries, entry 0 the dummy raster, so at most nine pushed.
constexpr RwInt32 rwRASTERCONTEXTSTACKSIZE = 10;

inline RwInt32 RwRasterGetType(const RwRaster *raster) { return raster->cType & rwRASTERTYPEMASK; }
inline RwInt32 RwRasterGetFormat(const RwRaster *raster) { return RwInt32(raster->cFormat) << 8; }
inline RwInt32 RwRasterGetWidth(const RwRaster *raster) { return raster->width; }
inline RwInt32 RwRasterGetHeight(const RwRaster *raster) { return raster->height; }
// The picture's own size, which 2-D layouts go by: the same whatever the device made of it.
inline RwInt32 RwRasterGetImageWidth(const RwRaster *raster) { return raster->imageWidth > 0 ? raster->imageWidth : raster->width; }
inline RwInt32 RwRasterGetImageHeight(const RwRaster *raster)
{
    return raster->imageHeight > 0 ? raster->imageHeight : raster->height;
}
inline RwInt32 RwRasterGetDepth(const RwRaster *raster) { return raster->depth; }
inline RwInt32 RwRasterGetStride(const RwRaster *raster) { return raster->stride; }
inline RwRaster *RwRasterGetParent(const RwRaster *raster) { return raster->parent; }

// Life.
RwRaster *RwRasterCreate(RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags);
RwBool RwRasterDestroy(RwRaster *raster);
RwRaster *RwRasterSubRaster(RwRaster *subRaster, RwRaster *raster, RwRect *rect);
// Notes the size of the picture the raster was made for, where its maker fitted the size to
// the device before creating it.
RwRaster *RwRasterSetImageSize(RwRaster *raster, RwInt32 width, RwInt32 height);
void RwRasterGetOffset(const RwRaster *raster, RwInt16 *xOffset, RwInt16 *yOffset);
// Before RwEngineStart: entries per block (128) and blocks preallocated (1).
void RwRasterSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Pixels and palettes.
RwUInt8 *RwRasterLock(RwRaster *raster, RwUInt8 level, RwInt32 lockMode);
RwRaster *RwRasterUnlock(RwRaster *raster);
RwUInt8 *RwRasterLockPalette(RwRaster *raster, RwInt32 lockMode);
RwRaster *RwRasterUnlockPalette(RwRaster *raster);
RwInt32 RwRasterGetNumLevels(RwRaster *raster);

// The context stack and drawing into the context.
RwRaster *RwRasterPushContext(RwRaster *raster);
RwRaster *RwRasterPopContext();
RwRaster *RwRasterGetCurrentContext();
RwBool RwRasterClear(RwInt32 pixelValue);
RwBool RwRasterClearRect(RwRect *rect, RwInt32 pixelValue);
RwRaster *RwRasterRender(RwRaster *raster, RwInt32 x, RwInt32 y);
RwRaster *RwRasterRenderFast(RwRaster *raster, RwInt32 x, RwInt32 y);
RwRaster *RwRasterRenderScaled(RwRaster *raster, RwRect *rect);
RwRaster *RwRasterShowRaster(RwRaster *raster, void *dev, RwUInt32 flags);

// Plug-ins, registered before the engine opens.
RwInt32 RwRasterRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwRasterGetPluginOffset(RwUInt32 pluginID);
RwBool RwRasterValidatePlugins();

// The module's open and close, called by the engine with its record, the module's data offset
// and size: the open sets the module up (null when it cannot), the close undoes it.
void *RwRasterModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RwRasterModuleClose(void *instance, RwInt32 offset, RwInt32 size);

// Engine-internal: the module's registration (core module 0x407).
RwInt32 rwRasterModuleRegister();
