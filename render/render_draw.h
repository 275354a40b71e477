// The immediate-mode drawing the render layer lends to the game's classes: the full-screen fade
// quad and the health bar above a vehicle.
#pragma once

#include <cstdint>

struct RwCamera;
struct HealthBarQuad;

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
