// Direct3D 9 rasters: the extension the driver keeps on every raster, the two format tables,
// raster creation, locking and palettes. Format choice and size fitting: d3d9_raster_format.h;
// the default-pool rasters around a device reset: d3d9_video_memory.h; mip levels the driver
// rebuilds: d3d9_raster_mipmap.h.
#pragma once

#include "engine/core/raster.h"
#include "engine/core/types.h"
#include "host/gfx/device.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/resource.h"

struct RwTexture;
namespace os {
class Window;
}

constexpr RwUInt32 rwID_D3D9RASTEREXT = 0x40C;
constexpr RwInt32 rwD3D9DRIVERPLUGINID = 1;  // the driver's error records carry this id

struct RwD3D9Palette {
    gfx::PaletteEntry entries[256];  // red, green, blue, flags: reads like an RwRGBA
    RwUInt32 globalIndex;            // the number the entries are given to the device under
};

struct RwD3D9RasterExt {
    // Texture, cube texture, depth-stencil surface, or a swap chain's back buffer (held
    // without a reference); null otherwise.
    gfx::Resource *texture;
    RwD3D9Palette *palette;
    RwUInt8 alpha;
    RwUInt8 cube;            // low nibble: cube raster; high nibble: the face addressed
    RwUInt8 automipmap;      // low nibble: the device builds mips; high nibble: DXT-compressed
    RwUInt8 lockedMipLevel;  // 255 when none
    gfx::Surface *lockedSurface;
    gfx::LockedRect lockedRect;
    RwUInt32 d3dFormat;
    gfx::SwapChain *swapChain;
    os::Window *window;
};

RwD3D9RasterExt *RwD3D9RasterExtGet(const RwRaster *raster);
// The extension's constructor (clears the swap chain; raster creation sets the rest) and
// destructor (releases the swap chain).
void *RwD3D9RasterExtConstructor(void *raster, RwInt32 offset, RwInt32 size);
void *RwD3D9RasterExtDestructor(void *raster, RwInt32 offset, RwInt32 size);
inline gfx::BaseTexture *rwD3D9ExtTexture(const RwD3D9RasterExt *ext)
{
    return static_cast<gfx::BaseTexture *>(ext->texture);
}
inline gfx::Surface *rwD3D9ExtSurface(const RwD3D9RasterExt *ext) { return static_cast<gfx::Surface *>(ext->texture); }
// The raster owning the storage: parent links followed to the top.
RwRaster *rwD3D9RasterTop(RwRaster *raster);

// The Direct3D format table (formats below 128) and the engine format table (by nibble).
struct RwD3D9FormatInfo {
    RwUInt8 alpha;
    RwUInt8 depth;
    RwUInt16 rwFormat;
};
struct RwD3D9EngineFormatInfo {
    RwUInt32 d3dFormat;
    RwUInt8 depth;
    RwUInt8 alpha;
};
const RwD3D9FormatInfo *rwD3D9FormatInfo(RwUInt32 d3dFormat);               // zeros for formats without one
const RwD3D9EngineFormatInfo *rwD3D9EngineFormatInfo(RwInt32 formatFlags);  // by bits 8-11
RwInt32 RwD3D9FormatGetEngineFormat(RwUInt32 d3dFormat);
inline bool rwD3D9IsDepthStencilFormat(RwUInt32 format)
{
    return format >= gfx::FMT_D16_LOCKABLE && format <= gfx::FMT_D16;
}

// Attach, and the device's start and stop.
RwBool RwD3D9RasterPluginAttach();
RwBool RwD3D9RasterOpen();
void RwD3D9RasterClose();

// Standard functions.
RwBool RwD3D9RasterCreate(void *raster, void *, RwInt32 flags);
RwBool RwD3D9RasterDestroy(void *raster, void *, RwInt32);
RwBool RwD3D9TextureSetRaster(void *texture, void *raster, RwInt32);
RwBool RwD3D9RasterSubRaster(void *raster, void *parent, RwInt32);
RwBool RwD3D9RasterLock(void *pixels, void *raster, RwInt32 flags);
RwBool RwD3D9RasterUnlock(void *raster, void *, RwInt32);
RwBool RwD3D9RasterLockPalette(void *palette, void *raster, RwInt32 lockMode);
RwBool RwD3D9RasterUnlockPalette(void *raster, void *, RwInt32);
RwBool RwD3D9RasterGetMipLevels(void *count, void *raster, RwInt32);
RwBool RwD3D9SetRasterContext(void *raster, void *, RwInt32);
RwRaster *RwD3D9GetRasterContext();

// The device objects behind raster creation: a normal or texture raster's texture (managed;
// palettised rasters get a palette), a camera texture's render target (else a plain texture in
// the back buffer's format), a z-buffer's depth surface (the device's own when the sizes
// match). Each posts its failure and gives false.
RwBool RwD3D9RasterCreateTexture(RwRaster *raster, RwD3D9RasterExt *ext);
RwBool RwD3D9RasterCreateCameraTexture(RwRaster *raster, RwD3D9RasterExt *ext);
RwBool RwD3D9RasterCreateZBuffer(RwRaster *raster, RwD3D9RasterExt *ext);

// For the default-pool list (d3d9_video_memory.h): a z-buffer's depth format for the depth
// buffer's bit depth; a camera raster taking the back buffer's format; a camera texture's
// device object (restoring: as after a reset, posting no error).
RwUInt32 rwD3D9ZBufferFormat();
void rwD3D9RasterTakeBackBufferFormat(RwRaster *raster, RwD3D9RasterExt *ext);
RwBool rwD3D9RasterCreateCameraTexture(RwRaster *raster, RwD3D9RasterExt *ext, bool restoring);

// Other operations.
RwRaster *RwD3D9RasterCreateFromFormat(RwInt32 width, RwInt32 height, RwUInt32 d3dFormat, RwInt32 flags);
RwBool RwD3D9CubeRasterCreateTexture(RwRaster *raster, RwUInt32 d3dFormat, RwInt32 levels);
RwBool RwD3D9TextureHasAlpha(const RwTexture *texture);
RwBool RwD3D9RasterIsCubeRaster(const RwRaster *raster);
RwBool RwD3D9RasterIsCompressed(const RwRaster *raster);
RwBool RwD3D9RasterGetAlpha(const RwRaster *raster);
void RwD3D9RasterClearAlpha(RwRaster *raster);
void RwD3D9RasterSetCubeFace(RwRaster *raster, RwInt32 face);

// Palette numbers, recycled.
RwUInt32 RwD3D9PaletteIndexAlloc();
void RwD3D9PaletteIndexFree(RwUInt32 index);
