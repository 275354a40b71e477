/*
 * Connects engine cameras to the Direct3D 9 device. A begin update builds the view and projection
 * matrices, checks or resizes the target, binds colour and depth surfaces and opens the scene; the
 * end update only finishes a copy into a camera texture, and showing a raster closes the scene and
 * presents it. Clear shares the target preparation but can run outside an update. Bindings go
 * through file-level caches of surface pointers, which hold no references and must be reset
 * whenever the device's bindings change by another route.
 */
#include "engine/d3d9/d3d9_camera.h"

#include <cassert>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/matrix.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "host/os/window.h"

namespace {

RwCamera *currentCamera = nullptr;
gfx::Matrix viewMatrix;
// Starts with ones on the diagonal. The begin update rewrites elements 0, 5 and 8 to 15, so 1 to
// 4, 6 and 7 keep their starting values for good.
gfx::Matrix projectionMatrix = [] {
    gfx::Matrix m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}();
// Borrowed pointer to a view-projection product; null means none has been set since the last begin
// update changed the matrices.
const gfx::Matrix *viewProjection = nullptr;
// Set when a begin update draws a camera texture's picture in the back buffer instead; the end
// update then copies it over and clears the flag.
bool copyPending = false;
RwUInt32 stencilClearValue = 0;
// What was last bound successfully, by address. No reference is held, so an entry may be compared
// but not dereferenced.
gfx::Surface *renderTargetCache[4] = {};
gfx::Surface *depthSurfaceCache = nullptr;

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

// Counts elements row by row: index 14 is m[3][2], the depth term of the translation row.
float &Element(gfx::Matrix &m, int index) { return m.m[index / 4][index % 4]; }

// Render states are 32-bit words, so a float travels as its bit pattern: 1.0f becomes 0x3F800000.
// The memcpy avoids an invalid pointer cast.
RwUInt32 FloatBits(RwReal value)
{
    RwUInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Gives level 0 with a reference that the caller must release, or null without a texture. The
// raster must hold a real texture: a swap chain raster keeps a surface in the same field, and the
// casts here would misread it.
gfx::Surface *TextureLevelSurface(RwRaster *top)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(top);
    gfx::Surface *surface = nullptr;
    if (!ext->texture) {
        return nullptr;
    }
    // The low four bits mark a cube texture and the high bits hold the face: 0x31 is a cube, face
    // 3.
    if (ext->cube & 0x0F) {
        static_cast<gfx::CubeTexture *>(ext->texture)->GetCubeMapSurface(ext->cube >> 4, 0, &surface);
    } else {
        static_cast<gfx::Texture *>(ext->texture)->GetSurfaceLevel(0, &surface);
    }
    return surface;
}

// The surface of a camera's depth raster, or null.
gfx::Surface *DepthRasterSurface(RwCamera *camera)
{
    RwRaster *const z = camera->zBuffer;
    if (!z) {
        return nullptr;
    }
    RwRaster *const top = rwD3D9RasterTop(z);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(top);
    // A plain depth raster holds its surface directly; any other type is taken as a texture whose
    // top level serves as the depth surface. Either way the caller gets a borrowed pointer and
    // must not release it.
    if ((top->cType & rwRASTERTYPEMASK) == rwRASTERTYPEZBUFFER) {
        return rwD3D9ExtSurface(ext);
    }
    gfx::Surface *const surface = TextureLevelSurface(top);
    if (surface) {
        surface->Release();  // the texture keeps it
    }
    return surface;
}

// Linear is considered only when the sizes differ. Without it the choice falls to point, then to
// no filter, so the device is never asked for a filter it does not report.
RwUInt32 StretchFilter(bool scaled)
{
    const RwUInt32 caps = Dev().caps.stretchRectFilterCaps;
    if (scaled && (caps & (gfx::PTFILTERCAPS_MINFLINEAR | gfx::PTFILTERCAPS_MAGFLINEAR))) {
        return gfx::TEXF_LINEAR;
    }
    if (caps & (gfx::PTFILTERCAPS_MINFPOINT | gfx::PTFILTERCAPS_MAGFPOINT)) {
        return gfx::TEXF_POINT;
    }
    return gfx::TEXF_NONE;
}

// Copies R's rectangle of the back buffer into the same rectangle of a camera texture's level.
// The device stretches only into render targets; a camera texture that could not be made one
// has the back buffer's format and takes the rectangle through system memory instead.
void CopyFromBackBuffer(gfx::Surface *dest, const RwRaster *raster)
{
    gfx::Device *const device = Dev().device;
    gfx::Surface *const back = Dev().backBufferSurface;
    if (!back) {
        return;
    }
    // The right and bottom edges are exclusive: offset (16, 8) with size 64 by 32 gives 16, 8, 80,
    // 40.
    gfx::Rect rect;
    rect.left = raster->nOffsetX;
    rect.top = raster->nOffsetY;
    rect.right = raster->nOffsetX + raster->width;
    rect.bottom = raster->nOffsetY + raster->height;
    gfx::SurfaceDesc destDesc;
    dest->GetDesc(&destDesc);
    if (destDesc.usage & gfx::USAGE_RENDERTARGET) {
        device->StretchRect(back, &rect, dest, &rect, StretchFilter(false));
        return;
    }
    // GetRenderTargetData needs a system-memory surface of the source's full size and format, so
    // the whole back buffer is read even when only a small rectangle is wanted. If a step fails,
    // the texture keeps its old contents.
    gfx::SurfaceDesc backDesc;
    back->GetDesc(&backDesc);
    gfx::Surface *staging = nullptr;
    if (gfx::Failed(device->CreateOffscreenPlainSurface(backDesc.width, backDesc.height, backDesc.format,
                                                        gfx::POOL_SYSTEMMEM, &staging))) {
        return;
    }
    if (gfx::Succeeded(device->GetRenderTargetData(back, staging))) {
        const gfx::Point at = {rect.left, rect.top};
        device->UpdateSurface(staging, &rect, dest, &at);
    }
    staging->Release();
}

// A failed reset at the client size falls back to the mode's size and fits the window to it.
bool ResizeToClient(RwUInt32 width, RwUInt32 height)
{
    RwD3D9DeviceState &dev = Dev();
    const bool windowed = !(dev.currentMode.flags & rwD3D9VIDEOMODEEXCLUSIVE);
    // Direct3D 9 refuses a reset while default-pool resources exist, so they go first and are
    // restored after it.
    RwD3D9DeviceReleaseVideoMemory();
    if (gfx::Succeeded(dev.device->TestCooperativeLevel()) && windowed) {
        dev.present.backBufferWidth = width;
        dev.present.backBufferHeight = height;
    }
    if (gfx::Succeeded(dev.device->Reset(&dev.present))) {
        if (RwD3D9DeviceRestoreVideoMemory()) {
            dev.currentMode.width = width;
            dev.currentMode.height = height;
            return true;
        }
        // The reset worked but the resources could not be rebuilt. What was restored must go again
        // before the second reset.
        RwD3D9DeviceReleaseVideoMemory();
    }
    if (!windowed) {
        return false;
    }
    // The current mode still holds the old size, because it is updated only after full success.
    // That makes it the size to return to.
    dev.present.backBufferWidth = dev.currentMode.width;
    dev.present.backBufferHeight = dev.currentMode.height;
    if (gfx::Failed(dev.device->Reset(&dev.present))) {
        return false;
    }
    // Without this the client area would still differ from the mode, and the next begin update or
    // clear would try the same resize again.
    if (dev.window) {
        dev.window->SetSize(static_cast<int>(dev.currentMode.width), static_cast<int>(dev.currentMode.height));
    }
    RwD3D9DeviceRestoreVideoMemory();
    return true;
}

// Where the drawing goes: a window's own swap chain, a camera texture, or the device's back
// buffer.
enum class Target { SwapChain, CameraTexture, BackBuffer };

// The checks and re-creations begin update and clear share. False: nothing to draw into.
bool PrepareTarget(RwCamera *camera, Target *target)
{
    RwD3D9DeviceState &dev = Dev();
    RwRaster *raster = camera->frameBuffer;
    if (!raster || !dev.device) {
        return false;
    }
    // A sub-raster has no storage of its own, so the kind of target and its surface are read from
    // the raster at the top of its parent chain.
    RwRaster *parent = rwD3D9RasterTop(raster);
    RwD3D9RasterExt *parentExt = RwD3D9RasterExtGet(parent);
    if (parentExt->swapChain) {
        RwUInt32 w = 0;
        RwUInt32 h = 0;
        rwD3D9WindowClientSize(parentExt->window, &w, &h);
        // Our windows keep their client size while minimised; a minimised window has nothing
        // to show, as an empty one.
        if (w == 0 || h == 0 || (parentExt->window && parentExt->window->IsMinimised())) {
            return false;
        }
        // The window has changed size since its swap chain was made. A camera on the whole raster
        // gets a new chain; a camera on a sub-raster leaves the shared chain alone and at most
        // replaces its own depth raster.
        if (static_cast<RwInt32>(w) != parent->originalWidth || static_cast<RwInt32>(h) != parent->originalHeight) {
            if (raster == parent) {
                if (!RwD3D9CameraCreateSwapChain(camera, parentExt->window)) {
                    return false;
                }
                // The call destroyed the old frame buffer, so the three pointers taken from it
                // must be read again.
                raster = camera->frameBuffer;
                parent = rwD3D9RasterTop(raster);
                // A depth raster that is its own parent is replaced when its size differs from the
                // client area; one that is part of another raster is not touched.
                parentExt = RwD3D9RasterExtGet(parent);
            } else if (camera->zBuffer && camera->zBuffer->parent == camera->zBuffer &&
                       (static_cast<RwUInt32>(camera->zBuffer->width) != w ||
                        static_cast<RwUInt32>(camera->zBuffer->height) != h)) {
                RwRasterDestroy(camera->zBuffer);
                camera->zBuffer =
                    RwRasterCreate(static_cast<RwInt32>(w), static_cast<RwInt32>(h), 0, rwRASTERTYPEZBUFFER);
            }
        }
        *target = Target::SwapChain;
        return true;
    }
    RwUInt32 w = 0;
    RwUInt32 h = 0;
    rwD3D9WindowClientSize(dev.window, &w, &h);
    if (w == 0 || h == 0 || (dev.window && dev.window->IsMinimised())) {
        return false;
    }
    // The resize runs only on a mismatch, since a device reset is costly and drops video memory.
    // It also applies to camera textures, which may be drawn by way of the back buffer.
    if ((w != dev.currentMode.width || h != dev.currentMode.height) && !ResizeToClient(w, h)) {
        return false;
    }
    *target =
        (parent->cType & rwRASTERTYPEMASK) == rwRASTERTYPECAMERATEXTURE ? Target::CameraTexture : Target::BackBuffer;
    return true;
}

// The depth range is fixed at 0 to 1, matching the depth that the projection produces between the
// near and far planes.
void SetViewport(RwUInt32 x, RwUInt32 y, RwUInt32 width, RwUInt32 height)
{
    gfx::Viewport viewport;
    viewport.x = x;
    viewport.y = y;
    viewport.width = width;
    viewport.height = height;
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    Dev().device->SetViewport(&viewport);
}

// Both calls go through the caches, so binding the back buffer again costs no device call.
void BindBackBuffer()
{
    RwD3D9SetRenderTargetSurface(0, Dev().backBufferSurface);
    RwD3D9SetDepthStencil(Dev().depthStencilSurface);
}

// Binds a camera texture when it is a render target; returns its surface (referenced) and
// whether it is one.
gfx::Surface *BindCameraTexture(RwCamera *camera, RwRaster *parent, bool *renderTarget)
{
    gfx::Surface *const surface = TextureLevelSurface(parent);
    *renderTarget = false;
    if (!surface) {
        return nullptr;
    }
    gfx::SurfaceDesc desc;
    surface->GetDesc(&desc);
    // Depth is bound only along with the texture. When the texture is not a render target, the
    // bindings stay as they were and the caller decides what to draw into.
    if (desc.usage & gfx::USAGE_RENDERTARGET) {
        *renderTarget = true;
        RwD3D9SetRenderTargetSurface(0, surface);
        RwD3D9SetDepthStencil(DepthRasterSurface(camera));
    }
    return surface;
}

// Packs a colour as the device's 0xAARRGGBB: alpha 0xFF, red 0x11, green 0x22 and blue 0x33 give
// 0xFF112233. The casts come before the shifts so that a high alpha does not overflow a signed
// int.
RwUInt32 Argb(const RwRGBA *c)
{
    return (RwUInt32(c->alpha) << 24) | (RwUInt32(c->red) << 16) | (RwUInt32(c->green) << 8) | c->blue;
}

}  // namespace

// Only forgets the bindings and tells the device nothing. Afterwards the next binding of a real
// surface always reaches the device, even if a new surface has an old one's address.
void rwD3D9TargetCachesReset()
{
    for (gfx::Surface *&slot : renderTargetCache) {
        slot = nullptr;
    }
    depthSurfaceCache = nullptr;
}

RwBool RwD3D9SetRenderTargetSurface(RwUInt32 index, gfx::Surface *surface)
{
    if (index >= 4 || !Dev().device) {
        return 0;
    }
    if (renderTargetCache[index] == surface) {
        return 1;
    }
    // The cache changes only after success, so a refused surface is tried again next time rather
    // than being taken as bound.
    if (gfx::Failed(Dev().device->SetRenderTarget(index, surface))) {
        return 0;
    }
    renderTargetCache[index] = surface;
    return 1;
}

// Null turns the depth buffer off. Failure is not reported, but the cache then keeps its old value
// and the next call tries again.
void RwD3D9SetDepthStencil(gfx::Surface *surface)
{
    if (depthSurfaceCache == surface || !Dev().device) {
        return;
    }
    if (gfx::Succeeded(Dev().device->SetDepthStencilSurface(surface))) {
        depthSurfaceCache = surface;
    }
}

RwBool RwD3D9SetRenderTargetRaster(RwUInt32 index, RwRaster *raster)
{
    if (!raster) {
        return RwD3D9SetRenderTargetSurface(index, nullptr);
    }
    gfx::Surface *const surface = TextureLevelSurface(rwD3D9RasterTop(raster));
    if (!surface) {
        return 0;
    }
    // The device takes its own reference to a bound target, so the one from TextureLevelSurface
    // can be dropped whether or not binding worked.
    const RwBool ok = RwD3D9SetRenderTargetSurface(index, surface);
    surface->Release();
    return ok;
}

gfx::Surface *RwD3D9GetRenderTargetSurface(RwUInt32 index) { return index < 4 ? renderTargetCache[index] : nullptr; }

void RwD3D9SetStencilClearValue(RwUInt32 value) { stencilClearValue = value; }

RwUInt32 RwD3D9GetStencilClearValue() { return stencilClearValue; }

const gfx::Matrix *RwD3D9GetViewMatrix() { return &viewMatrix; }

const gfx::Matrix *RwD3D9GetProjectionMatrix() { return &projectionMatrix; }

const gfx::Matrix *rwD3D9ViewProjection() { return viewProjection; }

// Stores the pointer without copying, so the matrix must outlive its use or be replaced first.
void rwD3D9SetViewProjection(const gfx::Matrix *product) { viewProjection = product; }

RwCamera *RwD3D9GetCurrentCamera() { return currentCamera; }

RwBool RwD3D9DeviceBeginScene()
{
    RwD3D9DeviceState &dev = Dev();
    // Recovery comes first because a lost device has no open scene, whatever the flag says.
    if (!RwD3D9DeviceRecover()) {
        dev.inScene = false;
        return 0;
    }
    // Several cameras can draw in one scene: the end update leaves it open, and
    // RwD3D9RasterShowRaster ends it before presenting.
    if (dev.inScene) {
        return 1;
    }
    if (gfx::Failed(dev.device->BeginScene())) {
        return 0;
    }
    dev.inScene = true;
    return 1;
}

// The order matters: matrices first, then the target, which may replace the frame buffer, then the
// viewport taken from that frame buffer. When the target cannot be prepared it returns 0 with no
// scene begun, though the current camera and both matrices are already set.
RwBool RwD3D9CameraBeginUpdate(void *, void *object, RwInt32)
{
    auto *const camera = static_cast<RwCamera *>(object);
    SetSinglePrecisionFPU();
    currentCamera = camera;

    // The view matrix takes world space to camera space, so it is the inverse of the frame's world
    // matrix. A camera without a frame sits at the origin with identity axes.
    RwMatrix inverse;
    RwFrame *const frame = RwCameraGetFrame(camera);
    if (frame) {
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(frame));
    } else {
        RwMatrixSetIdentity(&inverse);
    }
    const RwV3d *rows[4] = {&inverse.right, &inverse.up, &inverse.at, &inverse.pos};
    for (int r = 0; r < 4; ++r) {
        // Negating the x column mirrors camera space sideways: a point with camera-space x of 2
        // gets view x of -2. The projection and anything else using this matrix must expect that
        // direction.
        viewMatrix.m[r][0] = -rows[r]->x;
        viewMatrix.m[r][1] = rows[r]->y;
        viewMatrix.m[r][2] = rows[r]->z;
        viewMatrix.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    RwD3D9SetTransform(gfx::TS_VIEW, &viewMatrix);

    const RwV2d &w = camera->recipViewWindow;
    const RwV2d &o = camera->viewOffset;
    const RwReal n = camera->nearPlane;
    const RwReal f = camera->farPlane;
    const RwReal d = f - n;
    Element(projectionMatrix, 0) = w.x;
    Element(projectionMatrix, 5) = w.y;
    // Together with element 12 this shears the view by the offset: clip x is w.x * (x + o.x * (z -
    // 1)), so the offset has no effect at depth 1. Elements 9 and 13 do the same for y.
    Element(projectionMatrix, 8) = o.x * w.x;
    Element(projectionMatrix, 9) = o.y * w.y;
    Element(projectionMatrix, 12) = -(o.x * w.x);
    Element(projectionMatrix, 13) = -(o.y * w.y);
    // Both forms map the near plane to 0 and the far plane to 1. With near 1 and far 101, parallel
    // has scale 0.01 and term -0.01; perspective has 1.01 and -1.01, so depth 101 gives 101 before
    // the division by w, which is the depth itself.
    if (camera->projectionType == rwPARALLEL) {
        Element(projectionMatrix, 10) = 1.0f / d;
        Element(projectionMatrix, 11) = 0.0f;
        Element(projectionMatrix, 15) = 1.0f;
    } else {
        Element(projectionMatrix, 10) = f / d;
        Element(projectionMatrix, 11) = 1.0f;
        Element(projectionMatrix, 15) = 0.0f;
    }
    Element(projectionMatrix, 14) = -(Element(projectionMatrix, 10) * n);
    RwD3D9SetTransform(gfx::TS_PROJECTION, &projectionMatrix);
    // Any product set earlier was made from the previous matrices, so it is dropped.
    viewProjection = nullptr;

    Target target;
    if (!PrepareTarget(camera, &target)) {
        return 0;
    }
    // Read only now, because PrepareTarget may have given the camera a new raster.
    RwRaster *const raster = camera->frameBuffer;
    RwRaster *const parent = rwD3D9RasterTop(raster);
    switch (target) {
    case Target::SwapChain:
        RwD3D9SetRenderTargetSurface(0, rwD3D9ExtSurface(RwD3D9RasterExtGet(parent)));
        RwD3D9SetDepthStencil(DepthRasterSurface(camera));
        break;
    case Target::CameraTexture: {
        bool renderTarget = false;
        gfx::Surface *const surface = BindCameraTexture(camera, parent, &renderTarget);
        // The texture cannot be drawn into, so the back buffer stands in and the end update copies
        // the rectangle across.
        if (!renderTarget) {
            copyPending = true;
            BindBackBuffer();
        }
        if (surface) {
            surface->Release();
        }
        break;
    }
    case Target::BackBuffer:
        BindBackBuffer();
        break;
    }
    // Set after the target, because Direct3D 9 resets the viewport to the whole surface when
    // render target 0 changes.
    SetViewport(static_cast<RwUInt32>(raster->nOffsetX), static_cast<RwUInt32>(raster->nOffsetY),
                static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height));
    // Fog runs from the camera's fog plane to its far plane; both states expect float bits.
    RwD3D9SetRenderState(gfx::RS_FOGSTART, FloatBits(camera->fogPlane));
    RwD3D9SetRenderState(gfx::RS_FOGEND, FloatBits(camera->farPlane));
    return RwD3D9DeviceBeginScene();
}

// Works on the camera remembered by the begin update and ignores its arguments. The scene stays
// open for further cameras.
RwBool RwD3D9CameraEndUpdate(void *, void *, RwInt32)
{
    RwCamera *const camera = currentCamera;
    if (camera && camera->frameBuffer && Dev().device) {
        RwRaster *const raster = camera->frameBuffer;
        RwRaster *const parent = rwD3D9RasterTop(raster);
        RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(parent);
        if (!ext->swapChain && (parent->cType & rwRASTERTYPEMASK) == rwRASTERTYPECAMERATEXTURE && copyPending) {
            gfx::Surface *const surface = TextureLevelSurface(parent);
            if (surface) {
                CopyFromBackBuffer(surface, raster);
                surface->Release();
            }
            copyPending = false;
        }
    }
    currentCamera = nullptr;
    return 1;
}

RwBool RwD3D9CameraClear(void *object, void *colourObject, RwInt32 clearMask)
{
    auto *const camera = static_cast<RwCamera *>(object);
    const auto *const colour = static_cast<const RwRGBA *>(colourObject);
    // Without the image bit, or with a null colour, the clear colour is 0.
    const RwUInt32 clearColour = (clearMask & rwCAMERACLEARIMAGE) && colour ? Argb(colour) : 0;
    Target target;
    if (!PrepareTarget(camera, &target)) {
        return 0;
    }
    RwRaster *const raster = camera->frameBuffer;
    RwRaster *const parent = rwD3D9RasterTop(raster);
    gfx::Device *const device = Dev().device;
    // The swap chain and texture branches hand these three bits straight to the device, so they
    // rely on the engine's clear bits having the same values as the device's flags.
    const RwUInt32 maskBits = static_cast<RwUInt32>(clearMask) & 0x7;
    switch (target) {
    case Target::SwapChain:
        RwD3D9SetRenderTargetSurface(0, rwD3D9ExtSurface(RwD3D9RasterExtGet(parent)));
        RwD3D9SetDepthStencil(DepthRasterSurface(camera));
        SetViewport(0, 0, static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height));
        device->Clear(0, nullptr, maskBits, clearColour, 1.0f, stencilClearValue);
        break;
    case Target::CameraTexture: {
        bool renderTarget = false;
        gfx::Surface *const surface = BindCameraTexture(camera, parent, &renderTarget);
        SetViewport(static_cast<RwUInt32>(raster->nOffsetX), static_cast<RwUInt32>(raster->nOffsetY),
                    static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height));
        // Asking to clear depth without a depth surface makes the whole call fail, so only the
        // colour bit is kept: mask 7 becomes 1.
        const RwUInt32 flags = camera->zBuffer ? maskBits : (maskBits & gfx::CLEAR_TARGET);
        device->Clear(0, nullptr, flags, clearColour, 1.0f, stencilClearValue);
        if (!renderTarget && surface) {
            CopyFromBackBuffer(surface, raster);
        }
        if (surface) {
            surface->Release();
        }
        break;
    }
    case Target::BackBuffer: {
        BindBackBuffer();
        // Clear is given no rectangles and so fills the viewport. This confines it to the camera's
        // part of the back buffer.
        SetViewport(static_cast<RwUInt32>(raster->nOffsetX), static_cast<RwUInt32>(raster->nOffsetY),
                    static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height));
        RwUInt32 flags = (clearMask & rwCAMERACLEARIMAGE) ? RwUInt32(gfx::CLEAR_TARGET) : 0u;
        // A depth clear takes the stencil with it when the buffer has one. Image plus depth
        // becomes target, depth and stencil there, and just target and depth otherwise, since
        // clearing a missing stencil would fail.
        if (clearMask & rwCAMERACLEARZ) {
            flags |= gfx::CLEAR_ZBUFFER;
            if (Dev().zBufferHasStencil) {
                flags |= gfx::CLEAR_STENCIL;
            }
        } else if ((clearMask & rwCAMERACLEARSTENCIL) && Dev().zBufferHasStencil) {
            flags |= gfx::CLEAR_STENCIL;
        }
        device->Clear(0, nullptr, flags, clearColour, 1.0f, stencilClearValue);
        break;
    }
    }
    return 1;
}

RwBool RwD3D9RasterShowRaster(void *object, void *, RwInt32 flags)
{
    RwD3D9DeviceState &dev = Dev();
    auto *const raster = static_cast<RwRaster *>(object);
    if (!dev.device) {
        return 0;
    }
    // The scene must end before the frame is presented; the next begin update opens a new one.
    if (dev.inScene) {
        dev.device->EndScene();
        dev.inScene = false;
    }
    const bool waitRetrace = (flags & 1) != 0;
    const RwUInt32 wanted = waitRetrace ? gfx::PRESENT_INTERVAL_ONE : gfx::PRESENT_INTERVAL_IMMEDIATE;
    const RwUInt32 other = waitRetrace ? gfx::PRESENT_INTERVAL_IMMEDIATE : gfx::PRESENT_INTERVAL_ONE;
    // The interval is a presentation parameter, so switching it takes a reset. Only the exact
    // opposite setting triggers one; any other value is left alone.
    if (dev.present.presentationInterval == other) {
        dev.present.presentationInterval = wanted;
        RwD3D9DeviceReleaseVideoMemory();
        if (gfx::Succeeded(dev.device->Reset(&dev.present))) {
            RwD3D9DeviceRestoreVideoMemory();
        }
    }
    RwD3D9RasterExt *const ext = raster ? RwD3D9RasterExtGet(rwD3D9RasterTop(raster)) : nullptr;
    gfx::Result result;
    if (ext && ext->swapChain) {
        result = ext->swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    } else {
        result = dev.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    if (result == gfx::ERR_DEVICELOST) {
        // A lost device can be reset only once it reports not-reset. Until then the result stays a
        // failure and 0 is returned; after a successful reset it is 1, although this frame was not
        // shown.
        result = dev.device->TestCooperativeLevel();
        if (result == gfx::ERR_DEVICENOTRESET) {
            RwD3D9DeviceReleaseVideoMemory();
            result = dev.device->Reset(&dev.present);
            if (gfx::Succeeded(result)) {
                RwD3D9DeviceRestoreVideoMemory();
            }
        }
    }
    RwD3D9DynamicVertexBufferRotate();
    return gfx::Succeeded(result) ? 1 : 0;
}

gfx::SwapChain *rwD3D9SwapChainCreate(os::Window *window)
{
    RwD3D9DeviceState &dev = Dev();
    assert(dev.device);
    // A copy, so the changes below do not reach the parameters used for device resets.
    gfx::PresentParameters pp = dev.present;
    RwUInt32 w = 0;
    RwUInt32 h = 0;
    rwD3D9WindowClientSize(window, &w, &h);
    // Zero sizes the back buffer from the window; an empty window still gets one pixel.
    pp.backBufferWidth = w == 0 ? 1 : 0;
    // Each side is decided alone: a client area of 640 by 0 asks for 0 by 1.
    pp.backBufferHeight = h == 0 ? 1 : 0;
    pp.deviceWindow = window;
    // Swap chain cameras bring their own depth raster, so no automatic one is wanted.
    pp.enableAutoDepthStencil = false;
    gfx::SwapChain *swapChain = nullptr;
    return gfx::Succeeded(dev.device->CreateAdditionalSwapChain(&pp, &swapChain)) ? swapChain : nullptr;
}

RwBool RwD3D9CameraCreateSwapChain(RwCamera *camera, os::Window *window)
{
    RwD3D9DeviceState &dev = Dev();
    // Refused in exclusive mode, for the device's own window and for null. These refusals come
    // before anything is destroyed, so the camera keeps its rasters; a failure further down leaves
    // it without them.
    if (!dev.device || (dev.currentMode.flags & rwD3D9VIDEOMODEEXCLUSIVE) || window == dev.window || !window) {
        return 0;
    }
    if (camera->frameBuffer) {
        RwRasterDestroy(camera->frameBuffer);
        camera->frameBuffer = nullptr;
    }
    if (camera->zBuffer) {
        RwRasterDestroy(camera->zBuffer);
        camera->zBuffer = nullptr;
    }
    gfx::SwapChain *const swapChain = rwD3D9SwapChainCreate(window);
    if (!swapChain) {
        return 0;
    }
    gfx::Surface *back = nullptr;
    if (gfx::Failed(swapChain->GetBackBuffer(0, gfx::BACKBUFFER_TYPE_MONO, &back))) {
        swapChain->Release();
        return 0;
    }
    gfx::SurfaceDesc desc;
    back->GetDesc(&desc);
    // The raster is made without storage, because its pixels are the swap chain's back buffer.
    // Size, depth and format are filled in by hand from the surface.
    RwRaster *const raster = RwRasterCreate(static_cast<RwInt32>(desc.width), static_cast<RwInt32>(desc.height), 0,
                                            rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    if (raster) {
        const RwD3D9FormatInfo *const info = rwD3D9FormatInfo(desc.format);
        raster->width = raster->originalWidth = static_cast<RwInt32>(desc.width);
        raster->height = raster->originalHeight = static_cast<RwInt32>(desc.height);
        raster->depth = info->depth;
        // The raster keeps only the high byte of the format: 0x0600 is stored as 0x06.
        raster->cFormat = static_cast<RwUInt8>(info->rwFormat >> 8);
        RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
        // For this kind of raster the texture field holds a surface, so it is read with
        // rwD3D9ExtSurface and not as a texture.
        ext->texture = back;
        ext->alpha = info->alpha;
        ext->d3dFormat = desc.format;
        ext->window = window;
        // The raster's extension now holds the swap chain. In the other branch nothing does, so it
        // is released there.
        ext->swapChain = swapChain;
        camera->frameBuffer = raster;
    } else {
        swapChain->Release();
    }
    camera->zBuffer =
        RwRasterCreate(static_cast<RwInt32>(desc.width), static_cast<RwInt32>(desc.height), 0, rwRASTERTYPEZBUFFER);
    // Drops the reference from GetBackBuffer. The pointer in the extension stays valid because the
    // swap chain keeps its back buffer alive.
    back->Release();
    return 1;
}

RwBool RwD3D9CameraIsSphereFullyInsideFrustum(const RwCamera *camera, const RwSphere *sphere)
{
    for (const RwFrustumPlane &plane : camera->frustumPlanes) {
        const RwV3d &n = plane.plane.normal;
        const RwReal d =
            n.x * sphere->center.x + n.y * sphere->center.y + n.z * sphere->center.z - plane.plane.distance;
        // The normals point outwards, so d is negative inside. With radius 2, d = -3 passes, -2
        // just touches the plane and still passes, and -1 crosses it and fails.
        if (d > -sphere->radius) {
            return 0;
        }
    }
    return 1;
}

RwBool RwD3D9CameraIsBBoxFullyInsideFrustum(const RwCamera *camera, const RwBBox *box)
{
    for (const RwFrustumPlane &plane : camera->frustumPlanes) {
        // Tests a single corner per plane, the one furthest along the outward normal; if that is
        // inside, the other seven are too. The closest flags must therefore agree with the signs
        // of the normal. For normal (1, 0, 0) and distance 10, a box with sup.x of 8 passes and
        // one with 12 fails.
        const RwV3d corner = {plane.closestX ? box->sup.x : box->inf.x, plane.closestY ? box->sup.y : box->inf.y,
                              plane.closestZ ? box->sup.z : box->inf.z};
        const RwV3d &n = plane.plane.normal;
        if (n.x * corner.x + n.y * corner.y + n.z * corner.z > plane.plane.distance) {
            return 0;
        }
    }
    return 1;
}
