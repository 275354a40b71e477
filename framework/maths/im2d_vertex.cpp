/*
 * Fills 2-D vertices for immediate drawing: both public functions bring their colour to
 * alpha-red-green-blue and share SetVertex, which adds the engine's near depth.
 */
#include "framework/maths/im2d_vertex.h"

#include "engine/core/im2d.h"

namespace {

RwImmediate2DVertex *SetVertex(RwImmediate2DVertex *vertex, float x, float y, float u, float v, uint32_t argb)
{
    RwIm2DVertexSet(vertex, x, y, RwIm2DGetNearScreenZ(), 1.0f, argb, u, v);
    return vertex;
}

}  // namespace

RwImmediate2DVertex *SetIm2DVertex(RwImmediate2DVertex *vertex, float x, float y, float u, float v, uint8_t red,
                                   uint8_t green, uint8_t blue, uint8_t alpha)
{
    return SetVertex(vertex, x, y, u, v, uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
}

RwImmediate2DVertex *SetIm2DVertexPacked(RwImmediate2DVertex *vertex, float x, float y, float u, float v, uint32_t rgba)
{
    // For example 0x11223344 becomes 0x00112233 | 0x44000000 = 0x44112233.
    return SetVertex(vertex, x, y, u, v, rgba >> 8 | rgba << 24);
}
