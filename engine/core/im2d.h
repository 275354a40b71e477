// Immediate-mode 2-D: screen-space vertices, already transformed and lit, drawn through the
// four entries of the device record the driver fills (line, triangle, primitive, indexed).
#pragma once

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/types.h"

// 28 bytes.
struct RwImmediate2DVertex {
    RwReal x, y;     // screen pixels
    RwReal z;        // device depth
    RwReal rhw;      // reciprocal w
    RwUInt32 color;  // alpha in the top byte, then red, green, blue
    RwReal u, v;
};
static_assert(sizeof(RwImmediate2DVertex) == 28, "immediate 2-D vertices are 28 bytes");

inline void RwIm2DVertexSet(RwImmediate2DVertex *vertex, RwReal x, RwReal y, RwReal z, RwReal rhw, RwUInt32 color,
                            RwReal u, RwReal v)
{
    *vertex = {x, y, z, rhw, color, u, v};
}

inline RwReal RwIm2DGetNearScreenZ() { return RWSRCGLOBAL(dOpenDevice).zBufferNear; }
inline RwReal RwIm2DGetFarScreenZ() { return RWSRCGLOBAL(dOpenDevice).zBufferFar; }

// Calls through the device record; false when the driver offers none.
inline RwBool RwIm2DRenderLine(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2)
{
    const RwIm2DRenderLineFunction draw = RWSRCGLOBAL(dOpenDevice).fpIm2DRenderLine;
    return draw ? draw(vertices, numVertices, vert1, vert2) : 0;
}
inline RwBool RwIm2DRenderTriangle(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2,
                                   RwInt32 vert3)
{
    const RwIm2DRenderTriangleFunction draw = RWSRCGLOBAL(dOpenDevice).fpIm2DRenderTriangle;
    return draw ? draw(vertices, numVertices, vert1, vert2, vert3) : 0;
}
inline RwBool RwIm2DRenderPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices, RwInt32 numVertices)
{
    const RwIm2DRenderPrimitiveFunction draw = RWSRCGLOBAL(dOpenDevice).fpIm2DRenderPrimitive;
    return draw ? draw(primType, vertices, numVertices) : 0;
}
inline RwBool RwIm2DRenderIndexedPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices, RwInt32 numVertices,
                                           RwUInt16 *indices, RwInt32 numIndices)
{
    const RwIm2DRenderIndexedPrimitiveFunction draw = RWSRCGLOBAL(dOpenDevice).fpIm2DRenderIndexedPrimitive;
    return draw ? draw(primType, vertices, numVertices, indices, numIndices) : 0;
}
