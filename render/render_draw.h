// The immediate-mode drawing the render layer lends to the game's classes: the full-screen fade
// quad and the health bar above a vehicle.
#pragma once

#include "engine/core/vector.h"

#include <cstdint>

struct RwCamera;

// The bar as it is to be drawn: the health part is the strip A, E, T, V and the missing part
// T, V, B, F (colours packed alpha, red, green, blue from the high byte down).
struct HealthBarQuad {
    RwV3d a, b, e, f, t, v;
    uint32_t healthColour;
    uint32_t missingColour;
    bool depth;  // depth test and depth write while drawing
};


// A render state's value as a number, and setting one from a number.
uintptr_t GetRenderStateValue(int state);
void SetRenderStateValue(int state, uintptr_t value);
// A colour channel given as a float 0..255, truncated and kept inside a byte.
uint8_t ColourChannelByte(float value);

// A quad over the camera's whole frame buffer in the colour (0xAARRGGBB), blended by its alpha,
// with depth testing and writing off for the quad.
void DrawFullScreenQuad(RwCamera *camera, uint32_t colour);
// The bar's two strips (health, then missing) in world space, depth-tested when it asks.
void DrawHealthBarQuad(const HealthBarQuad &quad);
