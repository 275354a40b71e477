/*
 * Implements rasters on Direct3D 9: creation, locking, palettes, mip counts and destruction, with
 * the device objects kept in an extension block inside the raster. The plugin has to be attached
 * first, since that fixes the block's offset and fills the format table. Creation picks a path by
 * raster type and puts rasters with default-pool objects on the video memory list; destruction
 * repeats the same tests to undo it. A lock maps a level surface or a system-memory copy, and the
 * unlock writes back and hands over to the mip rebuild. Palette numbers and the raster context are
 * file-level state, reset at close.
 */
#include "engine/d3d9/d3d9_raster.h"

#include <cassert>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/d3d9_raster_mipmap.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_video_memory.h"

namespace {

constexpr RwUInt32 paletteHint = 0x30411;
constexpr RwUInt32 paletteStackHint = 0x1030411;
constexpr RwInt32 paletteStackGrowth = 512;

// Byte offset of the extension inside a raster; -1 until the plugin is attached, which
// RwD3D9RasterExtGet asserts against.
RwInt32 extOffset = -1;
// Indexed directly by Direct3D format code, so only codes below 128 fit; four-character codes such
// as DXT1 are far larger and get noFormat instead.
RwD3D9FormatInfo d3dFormatTable[128];
// Indexed by the pixel-format nibble of the raster flags: 0x500 gives entry 5, 32-bit A8R8G8B8
// with alpha. The zero rows at the end keep all sixteen nibble values in bounds.
const RwD3D9EngineFormatInfo engineFormatTable[16] = {
    {gfx::FMT_UNKNOWN, 0, 0},
    {gfx::FMT_A1R5G5B5, 16, 1},
    {gfx::FMT_R5G6B5, 16, 0},
    {gfx::FMT_A4R4G4B4, 16, 1},
    {gfx::FMT_L8, 8, 0},
    {gfx::FMT_A8R8G8B8, 32, 1},
    {gfx::FMT_X8R8G8B8, 32, 0},
    {gfx::FMT_D16, 16, 0},
    {gfx::FMT_D24X8, 32, 0},
    {gfx::FMT_D32, 32, 0},
    {gfx::FMT_X1R5G5B5, 16, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
    {0, 0, 0},
};
// Answer for format codes outside the table: no alpha, depth 0, no engine format.
const RwD3D9FormatInfo noFormat = {0, 0, 0};

RwFreeList *paletteFreeList = nullptr;
// Stack of freed palette numbers, which are handed out again before paletteCounter advances.
RwUInt16 *paletteStack = nullptr;
RwInt32 paletteStackCount = 0;
RwInt32 paletteStackCapacity = 0;
RwUInt32 paletteCounter = 0;
RwRaster *rasterContext = nullptr;

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

// Clears the table first, so codes without a row read as no alpha, depth 0 and engine format 0.
void FillFormatTable()
{
    std::memset(d3dFormatTable, 0, sizeof d3dFormatTable);
    struct Row {
        RwUInt32 format;
        RwUInt8 alpha;
        RwUInt8 depth;
        // Engine format flags in their full position; users shift right by 8 to get the byte kept
        // in cFormat, so 0x600 becomes 0x06.
        RwUInt16 rwFormat;
    };
    const Row rows[] = {
        {20, 0, 24, 0},     {21, 1, 32, 0x500}, {22, 0, 32, 0x600}, {23, 0, 16, 0x200}, {24, 0, 16, 0xA00},
        {25, 1, 16, 0x100}, {26, 1, 16, 0x300}, {27, 0, 8, 0},      {28, 1, 8, 0},      {29, 1, 16, 0},
        {30, 0, 16, 0},     {31, 1, 32, 0},     {32, 1, 32, 0},     {33, 0, 32, 0},     {34, 0, 32, 0},
        {35, 1, 32, 0},     {36, 1, 64, 0},     {40, 1, 16, 0},     {41, 0, 8, 0x2000}, {50, 0, 8, 0x400},
        {51, 1, 16, 0},     {52, 1, 8, 0},      {60, 0, 16, 0},     {61, 0, 16, 0},     {62, 0, 32, 0},
        {63, 0, 32, 0},     {64, 0, 32, 0},     {67, 1, 32, 0},     {70, 0, 16, 0x700}, {71, 0, 32, 0x900},
        {73, 0, 16, 0x700}, {75, 0, 32, 0x900}, {77, 0, 32, 0x900}, {79, 0, 32, 0x900}, {80, 0, 16, 0x700},
        {81, 0, 16, 0},     {82, 0, 32, 0x900}, {83, 0, 32, 0x900}, {110, 0, 64, 0},    {111, 0, 16, 0},
        {112, 0, 32, 0},    {113, 1, 64, 0},    {114, 0, 32, 0},    {115, 0, 64, 0},    {116, 1, 128, 0},
        {117, 0, 16, 0},
    };
    for (const Row &row : rows) {
        d3dFormatTable[row.format] = {row.alpha, row.depth, row.rwFormat};
    }
}

RwInt32 TypeOf(const RwRaster *raster) { return raster->cType & rwRASTERTYPEMASK; }

// A raster that owns its storage is its own parent; a sub-raster points to another one.
bool IsTop(const RwRaster *raster) { return raster->parent == raster; }

// Creates the free list on first use and returns null if that or the entry allocation fails. A new
// palette is zeroed and then given a device palette number, which PaletteFree hands back.
RwD3D9Palette *PaletteAlloc()
{
    if (!paletteFreeList) {
        paletteFreeList = RwFreeListCreate(sizeof(RwD3D9Palette), 64, 4, paletteHint);
        if (!paletteFreeList) {
            return nullptr;
        }
    }
    auto *const palette = static_cast<RwD3D9Palette *>(RwEngineFreeListAlloc(paletteFreeList, paletteHint));
    if (palette) {
        std::memset(static_cast<void *>(palette), 0, sizeof *palette);
        palette->globalIndex = RwD3D9PaletteIndexAlloc();
    }
    return palette;
}

// The number goes back before the entry is freed, because it is read from that entry. Does nothing
// without a palette, so the failure path of texture creation need not test for one.
void PaletteFree(RwD3D9RasterExt *ext)
{
    if (ext->palette) {
        RwD3D9PaletteIndexFree(ext->palette->globalIndex);
        RwEngineFreeListFree(paletteFreeList, ext->palette);
        ext->palette = nullptr;
    }
}

// Creates the 2-D or cube texture in the default pool, where Direct3D 9 requires render targets to
// live. A failed creation call leaves ext->texture null; posting the error is left to the caller,
// which may first try a second format.
gfx::Result CreateCameraTextureObject(RwRaster *raster, RwD3D9RasterExt *ext, RwUInt32 format, RwUInt32 usage)
{
    const RwInt32 flags = RwInt32(raster->cFormat) << 8;
    // Zero levels asks Direct3D for the full chain down to 1x1; without the mipmap flag there is a
    // single level.
    const RwUInt32 levels = (flags & rwRASTERFORMATMIPMAP) ? 0 : 1;
    gfx::Device *const device = Dev().device;
    if (!device) {
        return gfx::ERR_INVALIDCALL;
    }
    gfx::Result result;
    // The low nibble of cube marks a cube raster, whose edge length is taken from the width alone.
    if (ext->cube & 0x0F) {
        gfx::CubeTexture *cube = nullptr;
        result = device->CreateCubeTexture(static_cast<RwUInt32>(raster->width), levels, usage, format,
                                           gfx::POOL_DEFAULT, &cube);
        ext->texture = gfx::Succeeded(result) ? cube : nullptr;
    } else {
        gfx::Texture *texture = nullptr;
        result = device->CreateTexture(static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height),
                                       levels, usage, format, gfx::POOL_DEFAULT, &texture);
        ext->texture = gfx::Succeeded(result) ? texture : nullptr;
    }
    return result;
}

// A raster with its own swap chain uses that chain's back buffer, others the device's. The result
// is treated as borrowed: lock and unlock release level surfaces but not this one.
gfx::Surface *CameraSurface(RwD3D9RasterExt *topExt)
{
    if (topExt->swapChain) {
        return topExt->swapChain->BackBuffer();
    }
    return Dev().backBufferSurface;
}

// Level surface of a texture raster, with a reference the caller releases.
gfx::Surface *LevelSurface(RwD3D9RasterExt *topExt, RwUInt32 level)
{
    gfx::Surface *surface = nullptr;
    if (!topExt->texture) {
        return nullptr;
    }
    if (topExt->cube & 0x0F) {
        auto *const cube = static_cast<gfx::CubeTexture *>(topExt->texture);
        // The high nibble of cube is the selected face, so 0x31 opens face 3.
        if (gfx::Failed(cube->GetCubeMapSurface(topExt->cube >> 4, level, &surface))) {
            return nullptr;
        }
    } else {
        auto *const texture = static_cast<gfx::Texture *>(topExt->texture);
        if (gfx::Failed(texture->GetSurfaceLevel(level, &surface))) {
            return nullptr;
        }
    }
    return surface;
}

// Right and bottom are exclusive: offset (16, 8) with size 64x32 gives 16, 8, 80, 40. The lock
// calls this before scaling width and height to a mip level and the unlock after restoring them,
// so both get the same rectangle.
gfx::Rect SubRect(const RwRaster *raster)
{
    gfx::Rect rect;
    rect.left = raster->nOffsetX;
    rect.top = raster->nOffsetY;
    rect.right = raster->nOffsetX + raster->width;
    rect.bottom = raster->nOffsetY + raster->height;
    return rect;
}

}  // namespace

// Clears the swap chain because the destructor tests it; RwD3D9RasterCreate zeroes the whole block
// itself.
void *RwD3D9RasterExtConstructor(void *object, RwInt32 offset, RwInt32)
{
    auto *const ext = reinterpret_cast<RwD3D9RasterExt *>(static_cast<char *>(object) + offset);
    ext->swapChain = nullptr;
    return object;
}

// Releases the swap chain only; textures and palettes are let go in RwD3D9RasterDestroy.
void *RwD3D9RasterExtDestructor(void *object, RwInt32 offset, RwInt32)
{
    auto *const ext = reinterpret_cast<RwD3D9RasterExt *>(static_cast<char *>(object) + offset);
    if (ext->swapChain) {
        ext->swapChain->Release();
        ext->swapChain = nullptr;
    }
    return object;
}

// Creates the texture behind a normal or texture raster, whose type, format, size and automipmap
// must already be filled in. Returns 0 after posting an error, and a palette allocated on the way
// is given back.
RwBool RwD3D9RasterCreateTexture(RwRaster *raster, RwD3D9RasterExt *ext)
{
    // cFormat holds the format flags shifted down by 8; shifting back lets them be tested against
    // the rwRASTERFORMAT constants.
    const RwInt32 format = RwInt32(raster->cFormat) << 8;
    const RwInt32 nibble = format & rwRASTERFORMATPIXELFORMATMASK;
    const bool palettised = (format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) != 0;
    if (palettised) {
        // With a palette the nibble describes the palette entries, not the pixels, which are
        // stored as 8-bit indices for both palette kinds.
        if (nibble != rwRASTERFORMAT888 && nibble != rwRASTERFORMAT8888) {
            rwD3D9PostError(rwERRORDRIVER, "Palletized texture can only be rwRASTERFORMAT888 or rwRASTERFORMAT8888.");
            return 0;
        }
        ext->palette = PaletteAlloc();
        if (!ext->palette) {
            rwD3D9PostError(rwERRORDRIVER, "Failed to create texture.");
            return 0;
        }
        ext->d3dFormat = gfx::FMT_P8;
    } else {
        ext->d3dFormat = rwD3D9EngineFormatInfo(nibble)->d3dFormat;
    }
    ext->alpha = rwD3D9EngineFormatInfo(nibble)->alpha;
    // Takes pointers to width and height and may change them, so it has to run before they are
    // read for the creation call.
    RwD3D9RasterAdjustSize(&raster->width, &raster->height, raster->cType | format);
    const RwUInt32 levels = (format & rwRASTERFORMATMIPMAP) ? 0 : 1;
    const RwUInt32 usage = (ext->automipmap & 0x0F) ? RwUInt32(gfx::USAGE_AUTOGENMIPMAP) : 0u;
    gfx::Device *const device = Dev().device;
    // Starts as a failure so that having no device takes the same error path as a failed call.
    gfx::Result result = gfx::ERR_INVALIDCALL;
    bool defaultPool = false;
    if (device) {
        const RwUInt32 w = static_cast<RwUInt32>(raster->width);
        const RwUInt32 h = static_cast<RwUInt32>(raster->height);
        if (ext->cube & 0x0F) {
            gfx::CubeTexture *cube = nullptr;
            result = device->CreateCubeTexture(w, levels, usage, ext->d3dFormat, gfx::POOL_MANAGED, &cube);
            ext->texture = gfx::Succeeded(result) ? cube : nullptr;
        } else {
            gfx::Texture *texture = nullptr;
            // Direct3D 9 does not allow depth-stencil textures in the managed pool, so they go to
            // the default pool, with one level and no automatic mipmaps.
            if (rwD3D9IsDepthStencilFormat(ext->d3dFormat)) {
                result = device->CreateTexture(w, h, 1, gfx::USAGE_DEPTHSTENCIL, ext->d3dFormat, gfx::POOL_DEFAULT,
                                               &texture);
                defaultPool = true;
            } else {
                result = device->CreateTexture(w, h, levels, usage, ext->d3dFormat, gfx::POOL_MANAGED, &texture);
            }
            ext->texture = gfx::Succeeded(result) ? texture : nullptr;
        }
    }
    if (gfx::Failed(result)) {
        PaletteFree(ext);
        rwD3D9PostError(rwERRORDRIVER, "Failed to create texture.");
        return 0;
    }
    // Default-pool resources must be released before a device reset, so such rasters are tracked;
    // palettised ones are listed as well. RwD3D9RasterDestroy removes rasters by the same two
    // conditions, and the two places must stay in step.
    if (defaultPool || palettised) {
        RwD3D9VideoMemoryRasterListAdd(raster);
    }
    return 1;
}

// Shares the device's own depth surface when the size equals the window's client area, otherwise
// creates a separate one. The shared case takes no reference, and RwD3D9RasterDestroy recognises
// it by comparing pointers.
RwBool RwD3D9RasterCreateZBuffer(RwRaster *raster, RwD3D9RasterExt *ext)
{
    ext->d3dFormat = rwD3D9ZBufferFormat();
    ext->alpha = 0;
    RwUInt32 clientWidth = 0;
    RwUInt32 clientHeight = 0;
    rwD3D9WindowClientSize(Dev().window, &clientWidth, &clientHeight);
    if (static_cast<RwUInt32>(raster->width) == clientWidth && static_cast<RwUInt32>(raster->height) == clientHeight &&
        Dev().depthStencilSurface) {
        ext->texture = Dev().depthStencilSurface;
        return 1;
    }
    gfx::Device *const device = Dev().device;
    gfx::Result result = gfx::ERR_INVALIDCALL;
    gfx::Surface *surface = nullptr;
    if (device) {
        // Pushes managed textures out of video memory first, to make room for the default-pool
        // surface.
        device->EvictManagedResources();
        // A depth surface must have the same multisampling as the render target it is used with,
        // hence the values from the present parameters.
        result = device->CreateDepthStencilSurface(
            static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height), ext->d3dFormat,
            Dev().present.multiSampleType, Dev().present.multiSampleQuality, false, &surface);
    }
    if (gfx::Failed(result)) {
        ext->texture = nullptr;
        rwD3D9PostError(rwERRORDRIVER, result == gfx::ERR_OUTOFVIDEOMEMORY
                                           ? "Out of video memory. Failed to create raster."
                                           : "Failed to create raster.");
        return 0;
    }
    ext->texture = surface;
    return 1;
}

// Depth format of a z-buffer raster, from the depth buffer's bit depth.
RwUInt32 rwD3D9ZBufferFormat()
{
    // The format with a stencil bit is preferred; D16 is the fallback and is returned without a
    // check.
    if (Dev().zBufferDepth == 16) {
        return RwD3D9CheckDepthFormat(gfx::FMT_D15S1) ? gfx::FMT_D15S1 : gfx::FMT_D16;
    }
    if (Dev().zBufferDepth == 32) {
        // Tried in order of preference, stencil formats first; if none passes, D24X8 is returned
        // unchecked.
        for (const RwUInt32 format : {gfx::FMT_D24S8, gfx::FMT_D24X4S4, gfx::FMT_D32}) {
            if (RwD3D9CheckDepthFormat(format)) {
                return format;
            }
        }
        return gfx::FMT_D24X8;
    }
    // Depths other than 16 and 32 have no mapping.
    return gfx::FMT_UNKNOWN;
}

// Copies the back buffer's description into the raster. For format code 22 the table holds 0x600,
// 32 and no alpha, so cFormat becomes 0x06, depth 32 and alpha 0. The whole of cFormat is
// replaced, including its mipmap and palette bits.
void rwD3D9RasterTakeBackBufferFormat(RwRaster *raster, RwD3D9RasterExt *ext)
{
    const RwUInt32 format = Dev().present.backBufferFormat;
    const RwD3D9FormatInfo *const info = rwD3D9FormatInfo(format);
    raster->cFormat = static_cast<RwUInt8>(info->rwFormat >> 8);
    raster->depth = info->depth;
    ext->d3dFormat = format;
    ext->alpha = info->alpha;
}

// A render target in the raster's format, else a plain default-pool texture in the back
// buffer's format that the camera draws into through a copy.
RwBool rwD3D9RasterCreateCameraTexture(RwRaster *raster, RwD3D9RasterExt *ext, bool restoring)
{
    const RwUInt32 autoUsage = (ext->automipmap & 0x0F) ? RwUInt32(gfx::USAGE_AUTOGENMIPMAP) : 0u;
    gfx::Result result = CreateCameraTextureObject(raster, ext, ext->d3dFormat, gfx::USAGE_RENDERTARGET | autoUsage);
    // Running out of video memory ends the attempt at once; only other failures, such as a format
    // that cannot be a render target, go on to the fallback. With restoring set, failures are
    // returned but not posted.
    if (result == gfx::ERR_OUTOFVIDEOMEMORY) {
        if (!restoring) {
            rwD3D9PostError(rwERRORDRIVER, "Out of video memory. Failed to create raster.");
        }
        return 0;
    }
    if (gfx::Succeeded(result)) {
        return 1;
    }
    result = CreateCameraTextureObject(raster, ext, Dev().present.backBufferFormat, autoUsage);
    // Has to follow the creation call, which reads the mipmap bit from the cFormat that this
    // replaces.
    rwD3D9RasterTakeBackBufferFormat(raster, ext);
    if (!restoring) {
        // A first creation takes the display mode's depth over the table's; a restore keeps the
        // table's value.
        raster->depth = static_cast<RwInt32>(Dev().currentMode.depth);
    }
    if (gfx::Failed(result)) {
        if (!restoring) {
            rwD3D9PostError(rwERRORDRIVER, "Failed to create raster.");
        }
        return 0;
    }
    return 1;
}

// Settles format, alpha and size, then leaves the creation and its fallback to
// rwD3D9RasterCreateCameraTexture. Palettes are refused because a palettised format cannot serve
// as a render target.
RwBool RwD3D9RasterCreateCameraTexture(RwRaster *raster, RwD3D9RasterExt *ext)
{
    if ((RwInt32(raster->cFormat) << 8) & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4)) {
        rwD3D9PostError(rwERRORDRIVER, "rwRASTERTYPECAMERATEXTURE can not be palletized.");
        return 0;
    }
    const RwD3D9EngineFormatInfo *const info = rwD3D9EngineFormatInfo(RwInt32(raster->cFormat) << 8);
    ext->d3dFormat = info->d3dFormat;
    ext->alpha = info->alpha;
    RwD3D9RasterAdjustSize(&raster->width, &raster->height, raster->cType | (RwInt32(raster->cFormat) << 8));
    if (Dev().device) {
        Dev().device->EvictManagedResources();
    }
    return rwD3D9RasterCreateCameraTexture(raster, ext, false) ? 1 : 0;
}

// The extension lies inside the raster's own memory, so the pointer is valid only as long as the
// raster is. Constness is cast away: a const raster still yields a writable block.
RwD3D9RasterExt *RwD3D9RasterExtGet(const RwRaster *raster)
{
    assert(extOffset >= 0);  // the extension is attached before any raster exists
    return reinterpret_cast<RwD3D9RasterExt *>(reinterpret_cast<char *>(const_cast<RwRaster *>(raster)) + extOffset);
}

// A raster with a null parent counts as its own top.
RwRaster *rwD3D9RasterTop(RwRaster *raster)
{
    RwRaster *top = raster;
    // A sub-raster's parent is set to its owner's top when it is made; the walk only guards
    // against chains a caller built by hand.
    for (RwInt32 guard = 0; top->parent && top->parent != top && guard < 64; ++guard) {
        top = top->parent;
    }
    return top;
}

// The result is never null; unknown codes give an all-zero entry, so callers read the fields
// without a test.
const RwD3D9FormatInfo *rwD3D9FormatInfo(RwUInt32 d3dFormat)
{
    return d3dFormat < 128 ? &d3dFormatTable[d3dFormat] : &noFormat;
}

// Masks first, so whole flag words can be passed with mipmap or palette bits set: 0x8500 picks
// entry 5, the same as 0x500.
const RwD3D9EngineFormatInfo *rwD3D9EngineFormatInfo(RwInt32 formatFlags)
{
    return &engineFormatTable[(formatFlags & rwRASTERFORMATPIXELFORMATMASK) >> 8];
}

RwInt32 RwD3D9FormatGetEngineFormat(RwUInt32 d3dFormat) { return rwD3D9FormatInfo(d3dFormat)->rwFormat; }

// Must succeed before a raster is created, since registration reserves the block and yields its
// offset. A negative offset means failure and leaves the format table unfilled.
RwBool RwD3D9RasterPluginAttach()
{
    extOffset = RwRasterRegisterPlugin(sizeof(RwD3D9RasterExt), rwID_D3D9RASTEREXT, RwD3D9RasterExtConstructor,
                                       RwD3D9RasterExtDestructor, nullptr);
    if (extOffset < 0) {
        return 0;
    }
    FillFormatTable();
    return 1;
}

RwBool RwD3D9RasterOpen()
{
    rasterContext = nullptr;
    return rwD3D9VideoMemoryRasterListOpen();
}

// Rasters with palettes have to be destroyed before this, because their entries belong to the free
// list destroyed here. The counter restarts at 0, so palettes are numbered afresh after the next
// open.
void RwD3D9RasterClose()
{
    RwD3D9VideoMemoryRasterListDestroy();
    if (paletteStack) {
        RwFree(paletteStack);
    }
    paletteStack = nullptr;
    paletteStackCount = 0;
    paletteStackCapacity = 0;
    paletteCounter = 0;
    if (paletteFreeList) {
        RwFreeListDestroy(paletteFreeList);
        paletteFreeList = nullptr;
    }
    rasterContext = nullptr;
}

// Reuses the most recently freed number, otherwise takes a fresh one. After handing out 0, 1 and 2
// and getting 1 back, the next call gives 1 and the one after it 3.
RwUInt32 RwD3D9PaletteIndexAlloc()
{
    if (paletteStackCount > 0) {
        return paletteStack[--paletteStackCount];
    }
    return paletteCounter++;
}

void RwD3D9PaletteIndexFree(RwUInt32 index)
{
    assert(index <= 0xFFFF);  // the stack keeps 16-bit numbers
    if (paletteStackCount == paletteStackCapacity) {
        // Grows by 512 entries, 1024 bytes, at a time. The globals change only once the allocation
        // has succeeded, so a failure leaves the old stack usable.
        const RwInt32 capacity = paletteStackCapacity + paletteStackGrowth;
        const size_t bytes = static_cast<size_t>(capacity) * sizeof(RwUInt16);
        // The first allocation drops the hint's top byte: 0x1030411 & 0xFFFFFF is 0x30411, the
        // value of paletteHint.
        auto *const grown = static_cast<RwUInt16 *>(paletteStack ? RwRealloc(paletteStack, bytes, paletteStackHint)
                                                                 : RwMalloc(bytes, paletteStackHint & 0xFFFFFF));
        if (!grown) {
            return;  // the number is lost; the counter hands out fresh ones
        }
        paletteStack = grown;
        paletteStackCapacity = capacity;
    }
    paletteStack[paletteStackCount++] = static_cast<RwUInt16>(index);
}

// Sets up an already allocated raster from the flags and branches on its type; width and height
// must be set beforehand. Returns 0 when validation or the creation of the device object fails.
RwBool RwD3D9RasterCreate(void *object, void *, RwInt32 flags)
{
    auto *const raster = static_cast<RwRaster *>(object);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    raster->cpPixels = nullptr;
    raster->palette = nullptr;
    raster->cType = static_cast<RwUInt8>(flags & rwRASTERTYPEMASK);
    // Keeps bits 3 to 7 of the low byte as flags; the raster type sits in the bits below them.
    raster->cFlags = static_cast<RwUInt8>(flags & 0xF8);
    // Has to precede creation, which reads cube and automipmap from this block, and makes texture
    // and palette start as null.
    std::memset(static_cast<void *>(ext), 0, sizeof *ext);
    // Stays 255 until the first lock stores a real level.
    ext->lockedMipLevel = 255;

    if (!RwD3D9RasterValidateFormat(flags, raster)) {
        return 0;
    }
    const RwInt32 type = TypeOf(raster);
    // A raster without size gets no storage and is marked so, which makes destruction skip the
    // release. Cameras are listed even here, because RwD3D9RasterDestroy removes them without
    // looking at the flag.
    if (raster->width == 0 || raster->height == 0) {
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->stride = 0;
        if (raster->depth == 0) {
            raster->depth = 16;
        }
        if (type == rwRASTERTYPECAMERA) {
            RwD3D9VideoMemoryRasterListAdd(raster);
        }
        return 1;
    }
    const bool dontAllocate = (raster->cFlags & rwRASTERDONTALLOCATE) != 0;
    switch (type) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
        return dontAllocate ? 1 : RwD3D9RasterCreateTexture(raster, ext);
    case rwRASTERTYPEZBUFFER:
        if (dontAllocate) {
            return 1;
        }
        if (!RwD3D9RasterCreateZBuffer(raster, ext)) {
            return 0;
        }
        // Listed even when it shares the device's depth surface; destruction removes it from the
        // list in both cases.
        RwD3D9VideoMemoryRasterListAdd(raster);
        return 1;
    case rwRASTERTYPECAMERA: {
        // The raster stands for the back buffer, so neither side may exceed the window: with an
        // 800x600 client area, 800x601 is refused. Callers that pass rwRASTERDONTALLOCATE skip
        // this check.
        if (!dontAllocate) {
            RwUInt32 w = 0;
            RwUInt32 h = 0;
            rwD3D9WindowClientSize(Dev().window, &w, &h);
            if (static_cast<RwUInt32>(raster->width) > w || static_cast<RwUInt32>(raster->height) > h) {
                rwD3D9PostError(rwERRORDRIVER, "Camera raster is too big.");
                return 0;
            }
        }
        raster->depth = static_cast<RwInt32>(rwD3D9FormatDepth(Dev().present.backBufferFormat));
        raster->stride = 0;
        raster->cpPixels = nullptr;
        // A camera raster owns no texture; its surface is looked up from the swap chain or the
        // device when it is locked.
        raster->cFlags = rwRASTERDONTALLOCATE;
        raster->originalWidth = raster->width;
        raster->originalHeight = raster->height;
        ext->d3dFormat = Dev().present.backBufferFormat;
        RwD3D9VideoMemoryRasterListAdd(raster);
        return 1;
    }
    case rwRASTERTYPECAMERATEXTURE: {
        if (dontAllocate) {
            return 1;
        }
        if (!RwD3D9RasterCreateCameraTexture(raster, ext)) {
            return 0;
        }
        RwD3D9VideoMemoryRasterListAdd(raster);
        return 1;
    }
    default:
        return 1;
    }
}

// Undoes creation, using the same type and flag tests. The render state is told and the raster
// context cleared first, while the raster's texture still exists.
RwBool RwD3D9RasterDestroy(void *object, void *, RwInt32)
{
    auto *const raster = static_cast<RwRaster *>(object);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    rwD3D9RenderStateRasterDestroyed(raster);
    if (rasterContext == raster) {
        rasterContext = nullptr;
    }
    const bool dontAllocate = (raster->cFlags & rwRASTERDONTALLOCATE) != 0;
    // Sub-rasters use the top raster's texture, so nothing is released for them; only camera
    // sub-rasters are taken off the list.
    if (!IsTop(raster)) {
        if (TypeOf(raster) == rwRASTERTYPECAMERA) {
            RwD3D9VideoMemoryRasterListRemove(raster);
        }
        return 1;
    }
    switch (TypeOf(raster)) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
        if (dontAllocate) {
            break;
        }
        // A palette or a depth format is what put the raster on the list. The branches exclude
        // each other, so it is removed once even if both hold.
        if (ext->palette) {
            RwD3D9VideoMemoryRasterListRemove(raster);
            PaletteFree(ext);
        } else if (rwD3D9IsDepthStencilFormat(ext->d3dFormat)) {
            RwD3D9VideoMemoryRasterListRemove(raster);
        }
        if (ext->texture) {
            ext->texture->Release();
            ext->texture = nullptr;
        }
        break;
    case rwRASTERTYPEZBUFFER:
        if (!dontAllocate) {
            RwD3D9VideoMemoryRasterListRemove(raster);
            // The shared depth surface was taken without a reference, so its pointer is dropped
            // without a release.
            if (ext->texture && ext->texture != Dev().depthStencilSurface) {
                ext->texture->Release();
            }
            ext->texture = nullptr;
        }
        break;
    case rwRASTERTYPECAMERA:
        RwD3D9VideoMemoryRasterListRemove(raster);
        break;
    case rwRASTERTYPECAMERATEXTURE:
        if (!dontAllocate) {
            RwD3D9VideoMemoryRasterListRemove(raster);
            if (ext->texture) {
                ext->texture->Release();
                ext->texture = nullptr;
            }
        }
        break;
    default:
        rwD3D9PostError(rwERRORRASTERFORMAT, nullptr);
        return 0;
    }
    return 1;
}

RwBool RwD3D9TextureSetRaster(void *texture, void *raster, RwInt32)
{
    *static_cast<RwRaster **>(texture) = static_cast<RwRaster *>(raster);
    return 1;
}

// Takes layout and format from the parent but no device object: locks reach the texture through
// the top raster. Size and offsets are not set here.
RwBool RwD3D9RasterSubRaster(void *object, void *parentObject, RwInt32)
{
    auto *const raster = static_cast<RwRaster *>(object);
    const auto *const parent = static_cast<const RwRaster *>(parentObject);
    raster->stride = parent->stride;
    raster->depth = parent->depth;
    raster->cType = parent->cType;
    raster->cFormat = parent->cFormat;
    raster->cpPixels = nullptr;
    return 1;
}

// Maps one mip level and returns its pixels. The low byte of flags is the access mode and the next
// byte the level: 0x0201 is mode 0x01 at level 2. While locked, width, height and stride describe
// that level, and the full size waits in originalWidth and originalHeight. A failed lock leaves
// cpPixels null, so the raster still counts as unlocked.
RwBool RwD3D9RasterLock(void *pixelsOut, void *object, RwInt32 flags)
{
    auto *const raster = static_cast<RwRaster *>(object);
    // A non-null cpPixels is the lock marker. Locks do not nest, because a second one would
    // overwrite the saved size and surface.
    if (raster->cpPixels) {
        rwD3D9PostError(rwERRORLOCK, nullptr);
        return 0;
    }
    RwRaster *const top = rwD3D9RasterTop(raster);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    RwD3D9RasterExt *const topExt = RwD3D9RasterExtGet(top);
    const RwUInt32 mode = static_cast<RwUInt32>(flags) & 0xFF;
    const RwUInt8 level = static_cast<RwUInt8>((flags >> 8) & 0xFF);
    // Read-only locks also suppress the dirty mark, which spares a managed texture a needless
    // upload.
    const RwUInt32 lockFlags = (mode & rwRASTERLOCKWRITE)
                                   ? gfx::LOCK_NOSYSLOCK
                                   : gfx::LOCK_READONLY | gfx::LOCK_NOSYSLOCK | gfx::LOCK_NO_DIRTY_UPDATE;
    const gfx::Rect rect = SubRect(raster);
    // A null rectangle locks the whole surface; a sub-raster locks only its own part.
    const gfx::Rect *const lockRect = raster == top ? nullptr : &rect;

    switch (TypeOf(raster)) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        // The surface comes from the top raster's texture but is stored in this raster's
        // extension, so a sub-raster keeps its own lock state. The reference is held until the
        // unlock.
        ext->lockedSurface = LevelSurface(topExt, level);
        if (!ext->lockedSurface) {
            return 0;
        }
        if (gfx::Failed(ext->lockedSurface->LockRect(&ext->lockedRect, lockRect, lockFlags))) {
            ext->lockedSurface->Release();
            ext->lockedSurface = nullptr;
            return 0;
        }
        break;
    }
    case rwRASTERTYPECAMERA:
    case rwRASTERTYPECAMERATEXTURE: {
        const bool cameraTexture = TypeOf(raster) == rwRASTERTYPECAMERATEXTURE;
        gfx::Surface *const source = cameraTexture ? LevelSurface(topExt, level) : CameraSurface(topExt);
        gfx::Device *const device = Dev().device;
        if (!source || !device) {
            if (cameraTexture && source) {
                source->Release();
            }
            return 0;
        }
        gfx::SurfaceDesc desc;
        // GetRenderTargetData needs a system-memory surface of the same size and format, so the
        // copy follows the source's description.
        source->GetDesc(&desc);
        gfx::Surface *copy = nullptr;
        bool ok = gfx::Succeeded(
            device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, gfx::POOL_SYSTEMMEM, &copy));
        // Pixels are fetched only when reading is asked for. After a write-only lock the copy
        // holds no image, and the unlock sends back the whole area, so the caller has to fill all
        // of it.
        if (ok && (mode & rwRASTERLOCKREAD)) {
            ok = gfx::Succeeded(device->GetRenderTargetData(source, copy));
        }
        if (ok && gfx::Failed(copy->LockRect(&ext->lockedRect, lockRect, lockFlags))) {
            ok = false;
        }
        // Only the level surface carries a reference; the camera surface is borrowed. The source
        // is not needed past this point, as the unlock looks it up again.
        if (cameraTexture) {
            source->Release();
        }
        if (!ok) {
            if (copy) {
                copy->Release();
            }
            return 0;
        }
        ext->lockedSurface = copy;
        break;
    }
    default:
        rwD3D9PostError(rwERRORLOCK, nullptr);
        return 0;
    }
    if (mode & rwRASTERLOCKREAD) {
        raster->privateFlags |= rwRASTERPIXELLOCKEDREAD;
    }
    if (mode & rwRASTERLOCKWRITE) {
        raster->privateFlags |= rwRASTERPIXELLOCKEDWRITE;
    }
    raster->cpPixels = static_cast<RwUInt8 *>(ext->lockedRect.bits);
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    // Sides halve with each level and stop at 1: 256x64 at level 7 becomes 2x1.
    raster->width = raster->width >> level ? raster->width >> level : 1;
    raster->height = raster->height >> level ? raster->height >> level : 1;
    raster->stride = ext->lockedRect.pitch;
    ext->lockedMipLevel = level;
    *static_cast<RwUInt8 **>(pixelsOut) = raster->cpPixels;
    return 1;
}

// Ends a lock: restores the size, releases the surface and, for a camera type locked for writing,
// copies the pixels back to the device. The lock bits are cleared before the mip rebuild is
// called, so it gets a raster that is no longer marked as locked.
RwBool RwD3D9RasterUnlock(void *object, void *, RwInt32)
{
    auto *const raster = static_cast<RwRaster *>(object);
    if (!raster->cpPixels) {
        rwD3D9PostError(rwERRORUNLOCK, nullptr);
        return 0;
    }
    RwRaster *const top = rwD3D9RasterTop(raster);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    RwD3D9RasterExt *const topExt = RwD3D9RasterExtGet(top);
    // Saved before the lock bits are cleared; it decides whether pixels are copied back and is
    // passed on to the mip rebuild.
    const bool wasWrite = (raster->privateFlags & rwRASTERPIXELLOCKEDWRITE) != 0;
    const RwUInt8 level = ext->lockedMipLevel;
    raster->width = raster->originalWidth;
    raster->height = raster->originalHeight;
    raster->stride = 0;
    raster->cpPixels = nullptr;
    const RwUInt8 lockMask = static_cast<RwUInt8>(~rwRASTERPIXELLOCKED);

    switch (TypeOf(raster)) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
        if (ext->lockedSurface) {
            ext->lockedSurface->UnlockRect();
            ext->lockedSurface->Release();
            ext->lockedSurface = nullptr;
        }
        raster->privateFlags &= lockMask;
        rwD3D9RasterRebuildMipsAfterUnlock(raster, ext, wasWrite, level, false);
        return 1;
    case rwRASTERTYPECAMERA:
    case rwRASTERTYPECAMERATEXTURE: {
        gfx::Surface *const copy = ext->lockedSurface;
        ext->lockedSurface = nullptr;
        if (copy) {
            copy->UnlockRect();
        }
        // A read-only copy has nothing to send back, so it is just dropped.
        if (!wasWrite) {
            if (copy) {
                copy->Release();
            }
            raster->privateFlags &= lockMask;
            return 1;
        }
        const bool cameraTexture = TypeOf(raster) == rwRASTERTYPECAMERATEXTURE;
        gfx::Surface *const dest = cameraTexture ? LevelSurface(topExt, level) : CameraSurface(topExt);
        // UpdateSurface copies from system memory to the default pool, the reverse of the
        // read-back in the lock. A sub-raster sends only its rectangle, to the same position, and
        // leaves the rest of the surface alone.
        if (dest && copy && Dev().device) {
            if (raster == top) {
                Dev().device->UpdateSurface(copy, nullptr, dest, nullptr);
            } else {
                const gfx::Rect rect = SubRect(raster);
                const gfx::Point point = {raster->nOffsetX, raster->nOffsetY};
                Dev().device->UpdateSurface(copy, &rect, dest, &point);
            }
        }
        if (cameraTexture && dest) {
            dest->Release();
        }
        if (copy) {
            copy->Release();
        }
        raster->privateFlags &= lockMask;
        if (cameraTexture) {
            rwD3D9RasterRebuildMipsAfterUnlock(raster, ext, wasWrite, level, true);
        }
        return 1;
    }
    default:
        raster->privateFlags &= lockMask;
        return 1;
    }
}

// Hands out the entries kept in system memory; the device gets changes only when
// RwD3D9RasterUnlockPalette uploads them. Posts an error for types other than normal, texture and
// camera texture, and for rasters without a palette.
RwBool RwD3D9RasterLockPalette(void *paletteOut, void *object, RwInt32 lockMode)
{
    auto *const raster = static_cast<RwRaster *>(object);
    const RwInt32 type = TypeOf(raster);
    if (type != rwRASTERTYPENORMAL && type != rwRASTERTYPETEXTURE && type != rwRASTERTYPECAMERATEXTURE) {
        rwD3D9PostError(rwERRORLOCK, nullptr);
        return 0;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    if (!ext->palette) {
        rwD3D9PostError(rwERRORLOCK, nullptr);
        return 0;
    }
    raster->palette = reinterpret_cast<RwUInt8 *>(ext->palette->entries);
    raster->privateFlags |= rwRASTERPALETTELOCKED;
    if (lockMode & rwRASTERLOCKWRITE) {
        raster->privateFlags |= rwRASTERPALETTELOCKEDWRITE;
    }
    *static_cast<RwUInt8 **>(paletteOut) = raster->palette;
    return 1;
}

RwBool RwD3D9RasterUnlockPalette(void *object, void *, RwInt32)
{
    auto *const raster = static_cast<RwRaster *>(object);
    const RwInt32 type = TypeOf(raster);
    if (type != rwRASTERTYPENORMAL && type != rwRASTERTYPETEXTURE && type != rwRASTERTYPECAMERATEXTURE) {
        rwD3D9PostError(rwERRORUNLOCK, nullptr);
        return 0;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Uploads only after a write lock; a read lock leaves the device's palette as it is.
    if ((raster->privateFlags & rwRASTERPALETTELOCKEDWRITE) && ext->palette && Dev().device) {
        Dev().device->SetPaletteEntries(ext->palette->globalIndex, ext->palette->entries);
    }
    raster->privateFlags &= static_cast<RwUInt8>(~(rwRASTERPALETTELOCKED | rwRASTERPALETTELOCKEDWRITE));
    raster->palette = nullptr;
    return 1;
}

// Asks the top raster's texture when there is one. Otherwise it counts halvings of the larger side
// until nothing is left: 256 goes 256, 128 and on to 1, which makes 9. Camera and z-buffer types
// answer 1.
RwBool RwD3D9RasterGetMipLevels(void *countOut, void *object, RwInt32)
{
    RwRaster *const top = rwD3D9RasterTop(static_cast<RwRaster *>(object));
    const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(top);
    RwInt32 count = 1;
    const RwInt32 type = TypeOf(top);
    if (type == rwRASTERTYPENORMAL || type == rwRASTERTYPETEXTURE || type == rwRASTERTYPECAMERATEXTURE) {
        if (ext->texture) {
            count = static_cast<RwInt32>(rwD3D9ExtTexture(ext)->GetLevelCount());
        } else {
            RwInt32 size = top->width > top->height ? top->width : top->height;
            count = 0;
            while (size > 0) {
                ++count;
                size >>= 1;
            }
        }
    }
    *static_cast<RwInt32 *>(countOut) = count;
    return 1;
}

RwBool RwD3D9SetRasterContext(void *raster, void *, RwInt32)
{
    rasterContext = static_cast<RwRaster *>(raster);
    return 1;
}

RwRaster *RwD3D9GetRasterContext() { return rasterContext; }

// Creates a raster for an exact Direct3D format. The raster is first made with allocation turned
// off, the texture is created here, and only then is the don't-allocate flag cleared so that
// destruction releases it. Returns null if the support check or the creation fails.
RwRaster *RwD3D9RasterCreateFromFormat(RwInt32 width, RwInt32 height, RwUInt32 d3dFormat, RwInt32 flags)
{
    const RwInt32 type = flags & rwRASTERTYPEMASK;
    if (type == rwRASTERTYPENORMAL || type == rwRASTERTYPEZBUFFER) {
        flags &= ~(rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    }
    RwRaster *const raster = RwRasterCreate(width, height, 0, flags | rwRASTERDONTALLOCATE);
    if (!raster) {
        return nullptr;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Creation chose the nibble for its own default format; the device builds the levels
    // only when it can for this one.
    const RwInt32 bothMips = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;
    const bool automatic = (flags & bothMips) == bothMips && RwD3D9CheckAutoMipmapGenTextureFormat(d3dFormat);
    ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0xF0) | (automatic ? 1 : 0));
    RwUInt32 usage = (ext->automipmap & 0x0F) ? RwUInt32(gfx::USAGE_AUTOGENMIPMAP) : 0u;
    RwUInt32 pool = gfx::POOL_MANAGED;
    bool ok;
    // Picks usage and pool by role and runs the matching support check: render targets and depth
    // textures go to the default pool, the rest stay managed.
    if ((type & rwRASTERTYPECAMERATEXTURE) == rwRASTERTYPECAMERATEXTURE) {
        ok = RwD3D9CheckRenderTargetFormat(d3dFormat);
        usage |= gfx::USAGE_RENDERTARGET;
        pool = gfx::POOL_DEFAULT;
    } else if (!rwD3D9IsDepthStencilFormat(d3dFormat)) {
        ok = RwD3D9CheckTextureFormat(d3dFormat);
    } else {
        ok = RwD3D9CheckDepthTextureFormat(d3dFormat);
        usage |= gfx::USAGE_DEPTHSTENCIL;
        pool = gfx::POOL_DEFAULT;
    }
    gfx::Texture *texture = nullptr;
    if (ok && Dev().device) {
        ok = gfx::Succeeded(
            Dev().device->CreateTexture(static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height),
                                        (flags & rwRASTERFORMATMIPMAP) ? 0 : 1, usage, d3dFormat, pool, &texture));
    } else {
        ok = false;
    }
    if (!ok) {
        // The don't-allocate flag is still set here, so destruction does not look for a texture to
        // release.
        RwRasterDestroy(raster);
        return nullptr;
    }
    ext->texture = texture;
    if (pool == gfx::POOL_DEFAULT) {
        RwD3D9VideoMemoryRasterListAdd(raster);
    }
    raster->cFlags &= static_cast<RwUInt8>(~rwRASTERDONTALLOCATE);
    // Clears the pixel-format nibble chosen for the default format, to be refilled below, and
    // keeps the bits above it.
    raster->cFormat &= 0xF0;
    ext->d3dFormat = d3dFormat;
    // Compressed formats are marked by 0x10 in automipmap, which RwD3D9RasterIsCompressed tests.
    // They are labelled with an uncompressed engine format, 565 without alpha for DXT1 and 4444
    // with alpha for the others, at depth 16, although the blocks take fewer bits per pixel.
    if (d3dFormat >= gfx::FMT_DXT1 && d3dFormat <= gfx::FMT_DXT5 &&
        (d3dFormat == gfx::FMT_DXT1 || d3dFormat == gfx::FMT_DXT2 || d3dFormat == gfx::FMT_DXT3 ||
         d3dFormat == gfx::FMT_DXT4 || d3dFormat == gfx::FMT_DXT5)) {
        ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0x0F) | 0x10);
        ext->alpha = d3dFormat == gfx::FMT_DXT1 ? 0 : 1;
        raster->cFormat |=
            static_cast<RwUInt8>((d3dFormat == gfx::FMT_DXT1 ? rwRASTERFORMAT565 : rwRASTERFORMAT4444) >> 8);
        raster->depth = 16;
    } else {
        ext->automipmap &= 0x0F;
        // Codes from 128 up have no table row; they keep the alpha and depth set at creation, and
        // the nibble stays empty.
        if (d3dFormat < 128) {
            const RwD3D9FormatInfo *const info = rwD3D9FormatInfo(d3dFormat);
            ext->alpha = info->alpha;
            raster->depth = info->depth;
            raster->cFormat |= static_cast<RwUInt8>(info->rwFormat >> 8);
            if (d3dFormat == gfx::FMT_P8) {
                ext->palette = PaletteAlloc();
            }
        }
    }
    return raster;
}

// Gives an existing raster a cube texture. Success clears the don't-allocate flag, so destruction
// releases the texture; failure leaves that flag alone, but the raster is already marked as a cube
// with the new format.
RwBool RwD3D9CubeRasterCreateTexture(RwRaster *raster, RwUInt32 d3dFormat, RwInt32 levels)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    ext->cube = static_cast<RwUInt8>((ext->cube & 0xF0) | 1);
    ext->d3dFormat = d3dFormat;
    // Without either of these filter capability bits, the requested level count is cut to one.
    if (!(Dev().caps.cubeTextureFilterCaps & 0x30000)) {
        levels = 1;
    }
    RwUInt32 usage = (ext->automipmap & 0x0F) ? RwUInt32(gfx::USAGE_AUTOGENMIPMAP) : 0u;
    gfx::Device *const device = Dev().device;
    if (!device) {
        return 0;
    }
    gfx::CubeTexture *cube = nullptr;
    gfx::Result result;
    // Render-target cubes live in the default pool and are therefore listed; the others are
    // managed and need no tracking.
    if (TypeOf(raster) == rwRASTERTYPECAMERATEXTURE) {
        usage |= gfx::USAGE_RENDERTARGET;
        result = device->CreateCubeTexture(static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(levels), usage,
                                           d3dFormat, gfx::POOL_DEFAULT, &cube);
        if (gfx::Succeeded(result)) {
            RwD3D9VideoMemoryRasterListAdd(raster);
        }
    } else {
        result = device->CreateCubeTexture(static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(levels), usage,
                                           d3dFormat, gfx::POOL_MANAGED, &cube);
    }
    if (gfx::Failed(result)) {
        return 0;
    }
    ext->texture = cube;
    raster->cFlags &= static_cast<RwUInt8>(~rwRASTERDONTALLOCATE);
    return 1;
}

// A texture without a raster reports no alpha.
RwBool RwD3D9TextureHasAlpha(const RwTexture *texture)
{
    const RwRaster *const raster = RwTextureGetRaster(texture);
    return raster ? RwD3D9RasterExtGet(raster)->alpha : 0;
}

RwBool RwD3D9RasterIsCubeRaster(const RwRaster *raster) { return RwD3D9RasterExtGet(raster)->cube & 0x0F; }

// The high nibble is the compression mark; the low one holds the automatic mipmap flag.
RwBool RwD3D9RasterIsCompressed(const RwRaster *raster) { return (RwD3D9RasterExtGet(raster)->automipmap & 0xF0) != 0; }

RwBool RwD3D9RasterGetAlpha(const RwRaster *raster) { return RwD3D9RasterExtGet(raster)->alpha; }

// Changes only what the alpha queries report; pixels and format stay as they are.
void RwD3D9RasterClearAlpha(RwRaster *raster) { RwD3D9RasterExtGet(raster)->alpha = 0; }

// Selects the face that later locks open and keeps the cube mark: face 3 on 0x01 gives 0x31. Locks
// read the face from the top raster. It must not change while a camera texture is locked, because
// the unlock looks the face up again to write the pixels back.
void RwD3D9RasterSetCubeFace(RwRaster *raster, RwInt32 face)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    ext->cube = static_cast<RwUInt8>((ext->cube & 0x0F) | ((face & 0x0F) << 4));
}
