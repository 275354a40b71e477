// The Direct3D 9 state caches: queued render and texture-stage states, sampler states,
// transforms, lights and materials, each sent to the device only when it changes; and the
// engine's thirty render states translated onto them.
#pragma once

#include "engine/core/device.h"
#include "engine/core/raster.h"
#include "engine/core/types.h"
#include "host/gfx/gfx_types.h"

struct RwMatrix;
struct RwRGBA;
struct RwTexture;

// Device caches.
void RwD3D9SetRenderState(RwUInt32 state, RwUInt32 value);
void RwD3D9GetRenderState(RwUInt32 state, void *value);
void RwD3D9SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value);
void RwD3D9GetTextureStageState(RwUInt32 stage, RwUInt32 type, void *value);
void RwD3D9SetSamplerState(RwUInt32 sampler, RwUInt32 type, RwUInt32 value);
void RwD3D9GetSamplerState(RwUInt32 sampler, RwUInt32 type, void *value);
RwBool RwD3D9ForceRenderState(RwUInt32 state, RwUInt32 value);
RwBool RwD3D9ForceTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value);
RwBool RwD3D9ForceSamplerState(RwUInt32 sampler, RwUInt32 type, RwUInt32 value);
void RwD3D9RenderStateFlushCache();

RwBool RwD3D9SetTransform(RwUInt32 state, const gfx::Matrix *matrix);
void RwD3D9GetTransform(RwUInt32 state, gfx::Matrix *matrix);
RwBool RwD3D9SetTransformWorld(const RwMatrix *matrix);

RwBool RwD3D9SetLight(RwInt32 index, const gfx::Light *light);
RwBool RwD3D9ForceLight(RwInt32 index, const gfx::Light *light);
void RwD3D9GetLight(RwInt32 index, gfx::Light *light);
RwBool RwD3D9EnableLight(RwInt32 index, RwBool enable);
RwInt32 RwD3D9FindSimilarLight(const gfx::Light *light);
RwBool RwD3D9SetMaterial(const gfx::Material *material);
RwBool RwD3D9SetClipPlane(RwUInt32 index, const RwReal *plane);

struct RwSurfaceProperties {
    RwReal ambient;
    RwReal specular;
    RwReal diffuse;
};
RwBool RwD3D9SetSurfaceProperties(const RwSurfaceProperties *properties, const RwRGBA *color, RwUInt32 flags);
// The ambient light colour the lights collect for the object being drawn (r, g, b, a).
RwReal *rwD3D9AmbientLightColour();

// The engine-level layer.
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
void rwD3D9TransformCacheReset();
void rwD3D9TransformCacheClose();
void rwD3D9LightCacheEmpty();
void rwD3D9LightCacheFree();
void rwD3D9LightsRestore();
// A destroyed raster leaves every stage it is bound to.
void rwD3D9RenderStateRasterDestroyed(const RwRaster *raster);

// Engine render states beyond the core's list.
constexpr RwInt32 rwRENDERSTATETEXTUREADDRESSU = 3;
constexpr RwInt32 rwRENDERSTATETEXTUREADDRESSV = 4;
constexpr RwInt32 rwRENDERSTATEFOGCOLOR = 15;
constexpr RwInt32 rwRENDERSTATEFOGTYPE = 16;
constexpr RwInt32 rwRENDERSTATEFOGDENSITY = 17;
constexpr RwInt32 rwRENDERSTATESTENCILENABLE = 21;
constexpr RwInt32 rwRENDERSTATESTENCILFAIL = 22;
constexpr RwInt32 rwRENDERSTATESTENCILZFAIL = 23;
constexpr RwInt32 rwRENDERSTATESTENCILPASS = 24;
constexpr RwInt32 rwRENDERSTATESTENCILFUNCTION = 25;
constexpr RwInt32 rwRENDERSTATESTENCILFUNCTIONREF = 26;
constexpr RwInt32 rwRENDERSTATESTENCILFUNCTIONMASK = 27;
constexpr RwInt32 rwRENDERSTATESTENCILFUNCTIONWRITEMASK = 28;
constexpr RwInt32 rwRENDERSTATEALPHATESTFUNCTIONREF = 30;
