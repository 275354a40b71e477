// The engine's render states on Direct3D 9: the thirty engine states translated onto the
// device state caches (d3d9_state_cache.h), the rasters and textures bound to the eight
// stages, and the states sent when the device starts and again after every reset.
#pragma once

#include "engine/core/device.h"
#include "engine/core/raster.h"
#include "engine/core/types.h"

struct RwTexture;

// Engine render states and the stages' textures.
RwBool RwD3D9RenderStateSet(RwRenderState state, void *value);
RwBool RwD3D9RenderStateGet(RwRenderState state, void *value);
RwBool RwD3D9SetTexture(const RwTexture *texture, RwUInt32 stage);
RwBool RwD3D9SetTextureRaster(RwRaster *raster, RwUInt32 stage);
RwRaster *RwD3D9GetTextureRaster(RwUInt32 stage);
void RwD3D9RenderStateSetSrcBlend(RwUInt32 blend);
void RwD3D9RenderStateSetDestBlend(RwUInt32 blend);
void RwD3D9RenderStateVertexAlphaEnable(RwBool enable);
RwBool RwD3D9RenderStateIsVertexAlphaEnable();
// Where the anisotropy plug-in keeps its level (a byte) in a texture record; 0: none.
void RwD3D9SetTextureAnisotropyOffset(RwInt32 offset);

// The device's start, reset and stop.
void RwD3D9RenderStateOpen();
void RwD3D9RenderStateRestore();
void rwD3D9RenderStateClose();
// A destroyed raster leaves every stage it is bound to.
void rwD3D9RenderStateRasterDestroyed(const RwRaster *raster);
