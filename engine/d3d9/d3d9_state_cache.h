// The Direct3D 9 device state caches: render and texture-stage states queued and sent at
// the next flush, sampler states, transforms, lights and materials, each sent to the device
// only when it changes.
#pragma once

#include "engine/core/types.h"
#include "host/gfx/gfx_types.h"

struct RwMatrix;
struct RwRGBA;

constexpr RwUInt32 rwD3D9NUMTEXTURESTAGES = 8;

// Render, texture-stage and sampler states; the queued ones go to the device at the flush.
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

// The device's start, reset and stop.
void rwD3D9StateCachesReset();  // as for a new device: nothing sent but the states it starts at 0
void rwD3D9StateCachesClose();  // drops what is queued
void rwD3D9TransformCacheReset();
void rwD3D9TransformCacheClose();
void rwD3D9LightCacheEmpty();
void rwD3D9LightCacheFree();
void rwD3D9LightsRestore();
