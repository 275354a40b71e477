// Camera update, clear and presentation on Direct3D 9: the render-target and depth-surface
// caches, view and projection matrices, the scene bracket, presentation with device loss
// and window resizing, extra swap chains for other windows, and two frustum tests.
#pragma once

#include "engine/core/types.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/resource.h"

struct RwCamera;
struct RwRaster;
struct RwSphere;
struct RwBBox;
namespace os {
class Window;
}

// Standard functions 1, 10, 21 and 20.
RwBool RwD3D9CameraBeginUpdate(void *, void *camera, RwInt32);
RwBool RwD3D9CameraEndUpdate(void *camera, void *, RwInt32);
RwBool RwD3D9CameraClear(void *camera, void *colour, RwInt32 clearMask);
RwBool RwD3D9RasterShowRaster(void *raster, void *, RwInt32 flags);

RwBool RwD3D9DeviceBeginScene();
RwBool RwD3D9CameraCreateSwapChain(RwCamera *camera, os::Window *window);
// A swap chain on another window, from the device's present parameters and sized by the
// window; null when the device refuses it. Cameras make theirs with it, and a reset
// device makes them again with it.
gfx::SwapChain *rwD3D9SwapChainCreate(os::Window *window);
void RwD3D9SetStencilClearValue(RwUInt32 value);
RwUInt32 RwD3D9GetStencilClearValue();
RwBool RwD3D9SetRenderTargetSurface(RwUInt32 index, gfx::Surface *surface);
void RwD3D9SetDepthStencil(gfx::Surface *surface);
RwBool RwD3D9SetRenderTargetRaster(RwUInt32 index, RwRaster *raster);
gfx::Surface *RwD3D9GetRenderTargetSurface(RwUInt32 index);
RwBool RwD3D9CameraIsSphereFullyInsideFrustum(const RwCamera *camera, const RwSphere *sphere);
RwBool RwD3D9CameraIsBBoxFullyInsideFrustum(const RwCamera *camera, const RwBBox *box);

// The matrices of the last begin update, and the product the world renderer fills in.
const gfx::Matrix *RwD3D9GetViewMatrix();
const gfx::Matrix *RwD3D9GetProjectionMatrix();
const gfx::Matrix *rwD3D9ViewProjection();
void rwD3D9SetViewProjection(const gfx::Matrix *product);
RwCamera *RwD3D9GetCurrentCamera();

// The device's start and every reset forget the bound targets.
void rwD3D9TargetCachesReset();
