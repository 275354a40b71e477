/*
 * Draws the full-screen colour quad and the two-part health bar through the immediate-mode calls,
 * and converts render states and colour channels for callers. The quad works in screen space and
 * brackets its draw with OverlayStates and RestoreStates. The bar works in world space through
 * Strip and holds its states in a scope object, which puts the earlier ones back on return.
 */
#include "render/render_draw.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/im3d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"

#include <cstdint>

namespace {

void SetState(RwRenderState state, uintptr_t value) { RwRenderStateSet(state, reinterpret_cast<void *>(value)); }

// Blending by the vertices' alpha with no texture: what both overlays draw with.
void OverlayStates(bool depth)
{
    SetState(rwRENDERSTATETEXTURERASTER, 0);
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetState(rwRENDERSTATESRCBLEND, 5);
    SetState(rwRENDERSTATEDESTBLEND, 6);
    SetState(rwRENDERSTATEZTESTENABLE, depth ? 1 : 0);
    SetState(rwRENDERSTATEZWRITEENABLE, depth ? 1 : 0);
}

// Sets fixed values, not the ones found before the draw: depth test and write end up on and vertex
// alpha off, while the raster and the blend factors stay as OverlayStates set them.
void RestoreStates()
{
    SetState(rwRENDERSTATEZTESTENABLE, 1);
    SetState(rwRENDERSTATEZWRITEENABLE, 1);
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
}

void Strip(const RwV3d &a, const RwV3d &b, const RwV3d &c, const RwV3d &d, uint32_t colour)
{
    RwImmediate3DVertex v[4] = {};
    const RwV3d *const corners[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        RwIm3DVertexSetPos(&v[i], corners[i]->x, corners[i]->y, corners[i]->z);
        // The colour is packed with alpha in the high byte: 0x80FF4000 gives red 255, green 64,
        // blue 0, alpha 128.
        RwIm3DVertexSetRGBA(&v[i], uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 24));
    }
    // Rendering and ending are only valid after a successful transform, so a failed one skips
    // both.
    if (RwImmediate3DTransform(v, 4, nullptr, 0)) {
        RwImmediate3DRenderPrimitive(rwPRIMTYPETRISTRIP);
        RwImmediate3DEnd();
    }
}

}  // namespace

uintptr_t GetRenderStateValue(int state)
{
    uintptr_t value = 0;
    RwRenderStateGet(RwRenderState(state), &value);
    return value;
}

void SetRenderStateValue(int state, uintptr_t value) { SetState(RwRenderState(state), value); }

uint8_t ColourChannelByte(float value)
{
    // Written as a negated test so that a NaN also gives 0. Both bounds come before the cast
    // because converting a float outside the byte's range is undefined: -3 gives 0, 300 gives 255
    // and 254.9 gives 254.
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return uint8_t(value);
}

void DrawFullScreenQuad(RwCamera *camera, uint32_t colour)
{
    RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    if (!raster)
        return;
    const float w = float(RwRasterGetWidth(raster)), h = float(RwRasterGetHeight(raster));
    const float z = RwIm2DGetNearScreenZ();
    // The reciprocal of the near distance goes with the near screen depth, for example 20 for a
    // near plane of 0.05; a plane at or below 0 falls back to 1 instead of dividing by it.
    const float rhw = camera->nearPlane > 0.0f ? 1.0f / camera->nearPlane : 1.0f;
    RwImmediate2DVertex v[4];
    // Strip order: left top, left bottom, right top, right bottom, so the two triangles share the
    // diagonal.
    RwIm2DVertexSet(&v[0], 0.0f, 0.0f, z, rhw, colour, 0.0f, 0.0f);
    RwIm2DVertexSet(&v[1], 0.0f, h, z, rhw, colour, 0.0f, 1.0f);
    RwIm2DVertexSet(&v[2], w, 0.0f, z, rhw, colour, 1.0f, 0.0f);
    RwIm2DVertexSet(&v[3], w, h, z, rhw, colour, 1.0f, 1.0f);
    OverlayStates(false);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, v, 4);
    RestoreStates();
}

void DrawHealthBarQuad(const HealthBarQuad &quad)
{
    // The bar is drawn opaque and unfogged from either side, and whatever pass it is drawn in
    // gets its own states back.
    constexpr uintptr_t kBlendZero = 1, kBlendOne = 2, kShadeGouraud = 2;
    const RwRenderStateScope states({
        {rwRENDERSTATETEXTURERASTER, 0},
        {rwRENDERSTATEVERTEXALPHAENABLE, 0},
        {rwRENDERSTATEFOGENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, quad.depth ? 1u : 0u},
        {rwRENDERSTATEZTESTENABLE, quad.depth ? 1u : 0u},
        {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
        {rwRENDERSTATESRCBLEND, kBlendOne},
        {rwRENDERSTATEDESTBLEND, kBlendZero},
        {rwRENDERSTATESHADEMODE, kShadeGouraud},
        {rwRENDERSTATEBORDERCOLOR, 0},
    });
    // The first strip ends on the edge T-V and the second starts on it, so the two colours meet
    // without a gap.
    Strip(quad.a, quad.e, quad.t, quad.v, quad.healthColour);
    Strip(quad.t, quad.v, quad.b, quad.f, quad.missingColour);
}
