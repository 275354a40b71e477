/*
 * Draws one raster into the current raster context, or fills a rectangle of that context with a
 * pixel value. The standard functions pass fixed options to two generic routines, which fetch the
 * context and choose a route by raster type. Textures going to a camera or camera texture become a
 * quad drawn through immediate 2-D, while the other accepted pairs are copied surface to surface.
 * Clears use the device's clear, a colour fill or a locked write, depending on where the pixels
 * live. Sub-rasters are resolved to the top raster that owns the storage, with their offsets
 * applied on the way.
 */
#include "engine/d3d9/d3d9_raster_draw.h"

#include <algorithm>

#include "engine/core/error.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/pixel.h"

namespace {

const char *const combinationMessage = "SRC, DST Raster render combination not supported";

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

RwRaster *Top(RwRaster *raster) { return rwD3D9RasterTop(raster); }

RwUInt32 TypeOf(const RwRaster *raster) { return raster->cType & rwRASTERTYPEMASK; }

bool IsCameraKind(RwUInt32 type) { return type == rwRASTERTYPECAMERA || type == rwRASTERTYPECAMERATEXTURE; }

// Posts the driver error and returns 0, so a caller can report and fail in a single return
// statement.
RwBool Unsupported()
{
    rwD3D9PostError(rwERRORDRIVER, combinationMessage);
    return 0;
}

// Level 0 of a texture raster (the face as stored for a cube), referenced; null when none.
gfx::Surface *LevelZero(RwRaster *top)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(top);
    gfx::Surface *surface = nullptr;
    if (!ext->texture) {
        return nullptr;
    }
    // The low nibble of the cube byte decides which interface the stored pointer is cast to, and
    // the high nibble picks the face. A cube byte of 0x31, for example, gives face 3. Both getters
    // add a reference to the surface, which the caller must release.
    if (ext->cube & 0x0F) {
        if (gfx::Failed(
                static_cast<gfx::CubeTexture *>(ext->texture)->GetCubeMapSurface(ext->cube >> 4, 0, &surface))) {
            return nullptr;
        }
    } else if (gfx::Failed(static_cast<gfx::Texture *>(ext->texture)->GetSurfaceLevel(0, &surface))) {
        return nullptr;
    }
    return surface;
}

// The surface a raster's pixels live in, referenced (the caller releases it): a camera's
// back buffer (its swap chain's or the device's), else level 0 of its texture.
gfx::Surface *RasterSurface(RwRaster *raster)
{
    RwRaster *const top = Top(raster);
    if (TypeOf(top) == rwRASTERTYPECAMERA) {
        RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(top);
        gfx::Surface *const back = ext->swapChain ? ext->swapChain->BackBuffer() : Dev().backBufferSurface;
        // The back buffer is borrowed from the swap chain or the device state, while a texture
        // level arrives with a reference of its own. Adding one here lets callers release either
        // kind in the same way.
        if (back) {
            back->AddRef();
        }
        return back;
    }
    return LevelZero(top);
}

// Picks a filter the device reports for StretchRect. Either the minifying or the magnifying bit is
// enough, and TEXF_NONE is the answer when neither bit of the wanted kind is present.
RwUInt32 StretchFilter(bool scaled)
{
    const RwUInt32 caps = Dev().caps.stretchRectFilterCaps;
    if (scaled && (caps & (gfx::PTFILTERCAPS_MINFLINEAR | gfx::PTFILTERCAPS_MAGFLINEAR))) {
        return gfx::TEXF_LINEAR;
    }
    if (!scaled && (caps & (gfx::PTFILTERCAPS_MINFPOINT | gfx::PTFILTERCAPS_MAGFPOINT))) {
        return gfx::TEXF_POINT;
    }
    return gfx::TEXF_NONE;
}

// The engine's state setter takes its argument as a pointer, so a plain number travels in the
// pointer's own bits. Going through uintptr_t widens it cleanly where pointers are 64 bits.
void *StateArgument(RwUInt32 value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

// The getter writes through a pointer instead, so the value starts at 0 in case nothing is
// written.
RwUInt32 EngineState(RwRenderState state)
{
    RwUInt32 value = 0;
    RwD3D9RenderStateGet(state, &value);
    return value;
}

// Limits drawing and device clears to the context's area of its top raster, with the full depth
// range from 0 to 1.
void SetViewport(const RwRaster *raster)
{
    gfx::Viewport viewport;
    viewport.x = static_cast<RwUInt32>(raster->nOffsetX);
    viewport.y = static_cast<RwUInt32>(raster->nOffsetY);
    viewport.width = static_cast<RwUInt32>(raster->width);
    viewport.height = static_cast<RwUInt32>(raster->height);
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    Dev().device->SetViewport(&viewport);
}

// The rectangle inside the context, in the context's own coordinates; false when empty.
bool ClipToContext(const RwRaster *context, const RwRect &rect, RwRect *clipped)
{
    // The sums are made in 64 bits, so a huge width cannot wrap round. With a context 640 wide, x
    // = -10 and w = 50 give left 0 and right 40, hence a clipped width of 40. A negative or zero
    // size ends up as empty, and then the output is left unwritten.
    const RwInt64 left = std::max<RwInt64>(rect.x, 0);
    const RwInt64 top = std::max<RwInt64>(rect.y, 0);
    const RwInt64 right = std::min<RwInt64>(RwInt64(rect.x) + rect.w, context->width);
    const RwInt64 bottom = std::min<RwInt64>(RwInt64(rect.y) + rect.h, context->height);
    if (left >= right || top >= bottom) {
        return false;
    }
    *clipped = {static_cast<RwInt32>(left), static_cast<RwInt32>(top), static_cast<RwInt32>(right - left),
                static_cast<RwInt32>(bottom - top)};
    return true;
}

// Moves a rectangle from the context's coordinates to those of the surface that holds it. Right
// and bottom are exclusive: offset 100, x = 5 and w = 20 give left 105 and right 125.
gfx::Rect DeviceRect(const RwRaster *context, const RwRect &rect)
{
    gfx::Rect r;
    r.left = context->nOffsetX + rect.x;
    r.top = context->nOffsetY + rect.y;
    r.right = r.left + rect.w;
    r.bottom = r.top + rect.h;
    return r;
}

// The value as a device colour: 32-bit values as they are, others through the raster's format.
RwUInt32 DeviceColour(RwRaster *context, RwInt32 pixelValue, bool keep32)
{
    if (keep32 && context->depth == 32) {
        return static_cast<RwUInt32>(pixelValue);
    }
    // The value is unpacked in the context's own format and packed again as 8888, because the
    // device's clear and colour fill take a 32-bit colour whatever the surface's format is.
    RwRGBA colour = {0, 0, 0, 0};
    RwUInt32 pixel = static_cast<RwUInt32>(pixelValue);
    RwD3D9PixelToRGB(&colour, &pixel, RwRasterGetFormat(context));
    RwUInt32 packed = 0;
    RwD3D9RGBToPixel(&packed, &colour, rwRASTERFORMAT8888);
    return packed;
}

// Finds the entry with the smallest squared distance over four channels, reading the value with
// red in its lowest byte. For 0xFF0000FF the target is red 255, green 0, blue 0 and flags 255, so
// an entry of 250, 0, 0, 255 scores 25. On a tie the lower index wins, since only a smaller
// distance replaces the best.
RwUInt8 NearestPaletteIndex(const RwD3D9Palette *palette, RwUInt32 value)
{
    const RwInt32 wanted[4] = {RwInt32(value & 0xFF), RwInt32((value >> 8) & 0xFF), RwInt32((value >> 16) & 0xFF),
                               RwInt32(value >> 24)};
    RwUInt32 best = 0;
    // A negative distance means that no entry has been measured yet, so entry 0 is always accepted
    // first.
    RwInt64 bestDistance = -1;
    for (RwUInt32 i = 0; i < 256; ++i) {
        const gfx::PaletteEntry &entry = palette->entries[i];
        const RwInt32 have[4] = {entry.red, entry.green, entry.blue, entry.flags};
        RwInt64 distance = 0;
        for (int c = 0; c < 4; ++c) {
            distance += RwInt64(wanted[c] - have[c]) * (wanted[c] - have[c]);
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) {
                break;
            }
        }
    }
    return static_cast<RwUInt8>(best);
}

// Fills the rectangle by writing through a lock. The rectangle must already be clipped, because
// the loops do no bounds checks of their own. Rows and columns are counted from the pointer the
// lock returns, with no offset added here.
RwBool ClearInMemory(RwRaster *context, const RwRect &rect, RwInt32 pixelValue)
{
    RwUInt8 *pixels = nullptr;
    if (!RwD3D9RasterLock(&pixels, context, rwRASTERLOCKWRITE)) {
        rwD3D9PostError(rwERRORRASTERFORMAT, "the raster to clear cannot be locked");
        return 0;
    }
    const RwUInt32 value = static_cast<RwUInt32>(pixelValue);
    const RwInt32 depth = context->depth;
    bool ok = true;
    if (depth == 32 || depth == 16 || depth == 8) {
        RwUInt8 index = 0;
        if (depth == 8) {
            // The palette is looked up on the top raster, which owns the storage. An 8-bit raster
            // without one has nothing to match the colour against, so the clear fails.
            const RwD3D9Palette *const palette = RwD3D9RasterExtGet(Top(context))->palette;
            if (palette) {
                index = NearestPaletteIndex(palette, value);
            } else {
                ok = false;
            }
        }
        for (RwInt32 y = rect.y; ok && y < rect.y + rect.h; ++y) {
            RwUInt8 *const row = pixels + size_t(y) * static_cast<size_t>(context->stride);
            for (RwInt32 x = rect.x; x < rect.x + rect.w; ++x) {
                if (depth == 32) {
                    reinterpret_cast<RwUInt32 *>(row)[x] = value;
                } else if (depth == 16) {
                    // Only the low 16 bits are stored, so the value must already be packed in the
                    // raster's format: 0x12345678 would write 0x5678.
                    reinterpret_cast<RwUInt16 *>(row)[x] = static_cast<RwUInt16>(value);
                } else {
                    row[x] = index;
                }
            }
        }
    } else {
        ok = false;
    }
    // The unlock comes before the result is examined, so an unsupported depth or a missing palette
    // does not leave the raster locked.
    RwD3D9RasterUnlock(context, nullptr, 0);
    if (!ok) {
        rwD3D9PostError(rwERRORRASTERFORMAT, "no clear for the raster's depth");
        return 0;
    }
    return 1;
}

// Clears a camera or z-buffer context through the device, inside the context's area only.
RwBool DeviceClear(RwRaster *context, const RwRect &rect, RwUInt32 flags, RwUInt32 colour)
{
    gfx::Device *const device = Dev().device;
    gfx::Viewport saved;
    // Direct3D clips a clear to the viewport, so the context's viewport is set for the call and
    // the previous one put back afterwards. The target or depth surface has to be bound by the
    // caller beforehand.
    device->GetViewport(&saved);
    SetViewport(context);
    const gfx::Rect r = DeviceRect(context, rect);
    const gfx::ClearRect clearRect = {r.left, r.top, r.right, r.bottom};
    // Depth is cleared to 1.0, the far end of the range, and stencil to 0. The flags decide which
    // of the colour, depth and stencil values takes effect.
    const bool ok = gfx::Succeeded(device->Clear(1, &clearRect, flags, colour, 1.0f, 0));
    device->SetViewport(&saved);
    return ok ? 1 : 0;
}

// A quad drawn into the back buffer for a camera texture that is no render target goes into
// that texture: the context's rectangle of the back buffer is copied into its level 0.
void CopyBackBufferInto(RwRaster *context, bool scaled)
{
    gfx::Device *const device = Dev().device;
    gfx::Surface *const back = Dev().backBufferSurface;
    gfx::Surface *const dest = LevelZero(Top(context));
    // LevelZero returns a referenced surface, so it has to be released even when it is the back
    // buffer that is missing.
    if (!back || !dest) {
        if (dest) {
            dest->Release();
        }
        return;
    }
    const RwRect whole = {0, 0, context->width, context->height};
    // The same rectangle serves for source and destination, because the quad was drawn at the
    // position it is to have in the texture.
    const gfx::Rect rect = DeviceRect(context, whole);
    gfx::SurfaceDesc destDesc;
    dest->GetDesc(&destDesc);
    // StretchRect can write to a render-target surface directly. For a plain texture the pixels go
    // through system memory instead.
    if (destDesc.usage & gfx::USAGE_RENDERTARGET) {
        device->StretchRect(back, &rect, dest, &rect, StretchFilter(scaled));
    } else {
        gfx::SurfaceDesc backDesc;
        back->GetDesc(&backDesc);
        gfx::Surface *staging = nullptr;
        // GetRenderTargetData copies a whole target and needs a system-memory surface of the same
        // size and format, so the staging surface takes both from the back buffer. UpdateSurface
        // then moves just the context's rectangle.
        if (gfx::Succeeded(device->CreateOffscreenPlainSurface(backDesc.width, backDesc.height, backDesc.format,
                                                               gfx::POOL_SYSTEMMEM, &staging))) {
            if (gfx::Succeeded(device->GetRenderTargetData(back, staging))) {
                const gfx::Point at = {rect.left, rect.top};
                device->UpdateSurface(staging, &rect, dest, &at);
            }
            staging->Release();
        }
    }
    dest->Release();
}

}  // namespace

// Draws the source as a textured quad, into the camera texture itself when it can be bound as a
// render target and into the back buffer otherwise. Without a device it reports success and draws
// nothing. It also returns 1 when the scene cannot be begun, so the result does not prove that
// pixels were drawn.
RwBool RwD3D9RasterRenderQuad(RwRaster *context, RwRaster *raster, const RwRect *rect, RwBool scaled, RwBool blend)
{
    RwD3D9DeviceState &dev = Dev();
    if (!dev.device) {
        return 1;
    }
    const bool cameraTexture = TypeOf(context) == rwRASTERTYPECAMERATEXTURE;
    bool textureTarget = false;
    if (cameraTexture && RwD3D9SetRenderTargetRaster(0, Top(context))) {
        textureTarget = true;
    } else {
        RwD3D9SetRenderTargetSurface(0, dev.backBufferSurface);
    }
    // The quad needs no depth test. Direct3D 9 also wants a depth surface at least as large as the
    // render target, which a camera texture's size need not satisfy.
    RwD3D9SetDepthStencil(nullptr);
    SetViewport(context);

    if (RwD3D9DeviceBeginScene()) {
        RwRaster *const top = Top(raster);
        const RwReal x = static_cast<RwReal>(rect->x);
        const RwReal y = static_cast<RwReal>(rect->y);
        // Unscaled drawing ignores the rectangle's width and height and keeps the source's own
        // size. Only x and y are then read from it.
        const RwReal w = static_cast<RwReal>(scaled ? rect->w : raster->width);
        const RwReal h = static_cast<RwReal>(scaled ? rect->h : raster->height);
        // Texture coordinates are fractions of the top raster, since that is what gets bound. A
        // sub-raster at offset 64 and 64 wide in a top raster 256 wide runs from u0 = 0.25 to u1 =
        // 0.5.
        const RwReal u0 = static_cast<RwReal>(raster->nOffsetX) / static_cast<RwReal>(top->width);
        const RwReal u1 = static_cast<RwReal>(raster->nOffsetX + raster->width) / static_cast<RwReal>(top->width);
        const RwReal v0 = static_cast<RwReal>(raster->nOffsetY) / static_cast<RwReal>(top->height);
        const RwReal v1 = static_cast<RwReal>(raster->nOffsetY + raster->height) / static_cast<RwReal>(top->height);
        RwImmediate2DVertex quad[4] = {
            {x, y, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v0},
            {x, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u0, v1},
            {x + w, y, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v0},
            {x + w, y + h, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v1},
        };

        // These engine states are read before the quad and written back after it. The value array
        // and both loops use the length 7, so a state added here needs all three changed.
        const RwRenderState saved[] = {rwRENDERSTATESRCBLEND,          rwRENDERSTATEDESTBLEND,
                                       rwRENDERSTATEVERTEXALPHAENABLE, rwRENDERSTATEFOGENABLE,
                                       rwRENDERSTATETEXTUREFILTER,     rwRENDERSTATETEXTUREADDRESSU,
                                       rwRENDERSTATETEXTUREADDRESSV};
        RwUInt32 values[7];
        for (int i = 0; i < 7; ++i) {
            values[i] = EngineState(saved[i]);
        }
        // The texture raster is saved apart from the others because it is a pointer, which the
        // 32-bit value slots could not hold on a 64-bit build.
        RwRaster *savedRaster = nullptr;
        RwD3D9RenderStateGet(rwRENDERSTATETEXTURERASTER, &savedRaster);
        RwUInt32 zEnable = 0;
        RwUInt32 cullMode = 0;
        RwD3D9GetRenderState(gfx::RS_ZENABLE, &zEnable);
        RwD3D9GetRenderState(gfx::RS_CULLMODE, &cullMode);

        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, top);
        // Blending needs both the caller's request and alpha in the source. Otherwise it is
        // switched off and the blend factors stay as they were, having no effect.
        if (blend && RwD3D9RasterGetAlpha(top)) {
            RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateArgument(1));
            RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, StateArgument(5));
            RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, StateArgument(6));
        } else {
            RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateArgument(0));
        }
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, StateArgument(0));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREFILTER, StateArgument(scaled ? 2 : 1));
        // Clamping keeps filtering at the quad's edges from picking up texels from the opposite
        // side of the texture.
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESSU, StateArgument(gfx::TADDRESS_CLAMP));
        RwD3D9RenderStateSet(rwRENDERSTATETEXTUREADDRESSV, StateArgument(gfx::TADDRESS_CLAMP));
        RwD3D9SetRenderState(gfx::RS_ZENABLE, 0);
        // With culling off, the strip is drawn whatever its winding, so the vertex order only has
        // to form the rectangle.
        RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
        RwD3D9Immediate2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);

        for (int i = 0; i < 7; ++i) {
            RwD3D9RenderStateSet(saved[i], StateArgument(values[i]));
        }
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, savedRaster);
        RwD3D9SetRenderState(gfx::RS_ZENABLE, zEnable);
        RwD3D9SetRenderState(gfx::RS_CULLMODE, cullMode);
    }

    // A bound camera texture is replaced by the back buffer and the device's depth surface, so
    // later drawing does not land in the texture. If binding it failed, the quad is in the back
    // buffer and is copied over from there.
    if (textureTarget) {
        RwD3D9SetRenderTargetSurface(0, dev.backBufferSurface);
        RwD3D9SetDepthStencil(dev.depthStencilSurface);
    } else if (cameraTexture) {
        CopyBackBufferInto(context, scaled != 0);
    }
    return 1;
}

// Copies pixels between the surfaces of two rasters, with the device call chosen by whether each
// top raster is a camera or camera texture. A missing surface and a failed call both end in the
// unsupported-combination error, but a missing device gives 0 without posting.
RwBool RwD3D9RasterCopySurface(RwRaster *context, RwRaster *raster, const RwRect *rect, RwBool scaled)
{
    gfx::Device *const device = Dev().device;
    if (!device) {
        return 0;
    }
    gfx::Surface *const source = RasterSurface(raster);
    gfx::Surface *const dest = RasterSurface(context);
    bool ok = source && dest;
    if (ok) {
        gfx::Rect sourceRect;
        sourceRect.left = raster->nOffsetX;
        sourceRect.top = raster->nOffsetY;
        sourceRect.right = raster->nOffsetX + raster->width;
        sourceRect.bottom = raster->nOffsetY + raster->height;
        gfx::Rect destRect;
        destRect.left = context->nOffsetX + rect->x;
        destRect.top = context->nOffsetY + rect->y;
        destRect.right = destRect.left + (scaled ? rect->w : raster->width);
        destRect.bottom = destRect.top + (scaled ? rect->h : raster->height);
        const bool sourceCamera = IsCameraKind(TypeOf(Top(raster)));
        const bool destCamera = IsCameraKind(TypeOf(Top(context)));
        if (sourceCamera && destCamera) {
            ok = gfx::Succeeded(device->StretchRect(source, &sourceRect, dest, &destRect, StretchFilter(scaled != 0)));
        } else if (sourceCamera) {
            // GetRenderTargetData takes no rectangles, so the two computed above play no part on
            // this path and the whole surface is copied.
            ok = gfx::Succeeded(device->GetRenderTargetData(source, dest));
        } else {
            // UpdateSurface takes a destination point and cannot scale, so just the upper left
            // corner of the destination rectangle is used.
            const gfx::Point at = {destRect.left, destRect.top};
            ok = gfx::Succeeded(device->UpdateSurface(source, &sourceRect, dest, &at));
        }
    }
    // Either surface may have been obtained without the other, so each reference is dropped on its
    // own.
    if (source) {
        source->Release();
    }
    if (dest) {
        dest->Release();
    }
    return ok ? 1 : Unsupported();
}

// Routes a draw by the types of context and source. Null arguments or an unset context give 0 with
// no error, while a z-buffer on either side posts the unsupported-combination error.
RwBool RwD3D9RasterRenderGeneric(RwRaster *raster, const RwRect *rect, RwBool scaled, RwBool blend)
{
    RwRaster *const context = RwD3D9GetRasterContext();
    if (!raster || !rect || !context) {
        return 0;
    }
    const RwUInt32 contextType = context->cType;
    const RwUInt32 sourceType = TypeOf(raster);
    const bool plainSource = sourceType == rwRASTERTYPENORMAL || sourceType == rwRASTERTYPETEXTURE ||
                             sourceType == rwRASTERTYPECAMERATEXTURE;
    switch (contextType) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
    case rwRASTERTYPECAMERA:
    case rwRASTERTYPECAMERATEXTURE:
        break;
    default:
        return Unsupported();
    }
    if (sourceType == rwRASTERTYPEZBUFFER) {
        return Unsupported();
    }
    if (!plainSource && sourceType != rwRASTERTYPECAMERA) {
        return 1;  // types 3, 6 and 7 hold nothing to draw
    }
    // A texture can be sampled, so it is drawn as a quad when the context is a camera or camera
    // texture. The remaining pairs have a camera as source or a plain raster as context, and they
    // are copied.
    if (plainSource && IsCameraKind(contextType)) {
        return RwD3D9RasterRenderQuad(context, raster, rect, scaled, blend);
    }
    return RwD3D9RasterCopySurface(context, raster, rect, scaled);
}

// Draws at the source's own size, blending if the source has alpha.
RwBool RwD3D9RasterRender(void *raster, void *rect, RwInt32)
{
    return RwD3D9RasterRenderGeneric(static_cast<RwRaster *>(raster), static_cast<const RwRect *>(rect), 0, 1);
}

// Stretches the source to the rectangle, blending if the source has alpha.
RwBool RwD3D9RasterRenderScaled(void *raster, void *rect, RwInt32)
{
    return RwD3D9RasterRenderGeneric(static_cast<RwRaster *>(raster), static_cast<const RwRect *>(rect), 1, 1);
}

// Draws at the source's own size with blending off, even for a source with alpha.
RwBool RwD3D9RasterRenderFast(void *raster, void *rect, RwInt32)
{
    return RwD3D9RasterRenderGeneric(static_cast<RwRaster *>(raster), static_cast<const RwRect *>(rect), 0, 0);
}

// Clears the part of the rectangle that lies inside the context. The type is tested first, so an
// unsupported one is reported even for an empty rectangle. Clipping comes before the device test,
// so a rectangle wholly outside succeeds without a device.
RwBool RwD3D9RasterClearGeneric(const RwRect *requested, RwInt32 pixelValue)
{
    RwRaster *const context = RwD3D9GetRasterContext();
    if (!context || !requested) {
        return 0;
    }
    RwRect rect;
    const RwUInt32 type = context->cType;
    if (type == 3 || type > rwRASTERTYPECAMERATEXTURE) {
        rwD3D9PostError(rwERRORRASTERFORMAT, "no clear for the raster's type");
        return 0;
    }
    if (!ClipToContext(context, *requested, &rect)) {
        return 1;  // nothing of the context is covered
    }
    gfx::Device *const device = Dev().device;
    if (!device) {
        return 0;
    }
    RwRaster *const top = Top(context);
    switch (type) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        gfx::Surface *const surface = LevelZero(top);
        if (!surface) {
            rwD3D9PostError(rwERRORRASTERFORMAT, "the raster to clear has no pixels");
            return 0;
        }
        // ColorFill works on default-pool surfaces, so a raster in another pool is filled through
        // a lock. The pool is read and the surface released before that lock is taken.
        const bool defaultPool = surface->GetPool() == gfx::POOL_DEFAULT;
        RwBool ok = 1;
        if (defaultPool) {
            const gfx::Rect r = DeviceRect(context, rect);
            ok = gfx::Succeeded(device->ColorFill(surface, &r, DeviceColour(context, pixelValue, false))) ? 1 : 0;
        }
        surface->Release();
        return defaultPool ? ok : ClearInMemory(context, rect, pixelValue);
    }
    case rwRASTERTYPEZBUFFER: {
        RwD3D9SetDepthStencil(rwD3D9ExtSurface(RwD3D9RasterExtGet(top)));
        // The pixel value is not used for a z-buffer, which is cleared to depth 1.0 whatever the
        // caller passes.
        const RwBool ok = DeviceClear(context, rect, gfx::CLEAR_ZBUFFER, 0);
        RwD3D9SetDepthStencil(Dev().depthStencilSurface);
        return ok;
    }
    case rwRASTERTYPECAMERA: {
        // A 32-bit pixel value is already a device colour here and is passed on unchanged. Other
        // depths are converted from the context's format.
        const RwUInt32 colour = DeviceColour(context, pixelValue, true);
        RwD3D9SetRenderTargetSurface(0, Dev().backBufferSurface);
        RwD3D9SetDepthStencil(Dev().depthStencilSurface);
        return DeviceClear(context, rect, gfx::CLEAR_TARGET, colour);
    }
    default: {  // camera texture
        gfx::Surface *const surface = LevelZero(top);
        if (!surface) {
            return 0;
        }
        const gfx::Rect r = DeviceRect(context, rect);
        const bool ok = gfx::Succeeded(device->ColorFill(surface, &r, DeviceColour(context, pixelValue, true)));
        surface->Release();
        return ok ? 1 : 0;
    }
    }
}

RwBool RwD3D9RasterClearRect(void *rect, void *, RwInt32 pixelValue)
{
    return RwD3D9RasterClearGeneric(static_cast<const RwRect *>(rect), pixelValue);
}

// Clears the whole context by passing a rectangle at 0, 0 with the context's own size, since the
// generic clear counts from the context's offset.
RwBool RwD3D9RasterClear(void *, void *, RwInt32 pixelValue)
{
    RwRaster *const context = RwD3D9GetRasterContext();
    if (!context) {
        return 0;
    }
    const RwRect whole = {0, 0, context->width, context->height};
    return RwD3D9RasterClearGeneric(&whole, pixelValue);
}
