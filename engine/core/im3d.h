// Immediate-mode 3-D: caller-owned vertices with a world matrix, transformed once and rendered
// any number of times as lines or triangles, with or without indices, then ended. One batch at
// a time; both steps run through pipelines the driver builds (a transform pipeline and one
// render pipeline per primitive type).
#pragma once

#include "engine/core/device.h"
#include "engine/core/types.h"

struct RwMatrix;
struct RxPipeline;

// 36 bytes, as the caller holds it.
struct RwImmediate3DVertex {
    RwReal x, y, z;
    RwReal nx, ny, nz;
    RwUInt32 color;  // alpha in the top byte, then red, green, blue
    RwReal u, v;
};
static_assert(sizeof(RwImmediate3DVertex) == 36, "immediate 3-D vertices are 36 bytes");

inline void RwIm3DVertexSetPos(RwImmediate3DVertex *vertex, RwReal x, RwReal y, RwReal z)
{
    vertex->x = x;
    vertex->y = y;
    vertex->z = z;
}
inline void RwIm3DVertexSetRGBA(RwImmediate3DVertex *vertex, RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a)
{
    vertex->color = (RwUInt32(a) << 24) | (RwUInt32(r) << 16) | (RwUInt32(g) << 8) | b;
}
inline void RwIm3DVertexSetUV(RwImmediate3DVertex *vertex, RwReal u, RwReal v)
{
    vertex->u = u;
    vertex->v = v;
}

// Transform flags.
constexpr RwUInt32 rwIM3DVERTEXUV = 0x01;   // the texture coordinates are used
constexpr RwUInt32 rwIM3DALLOPAQUE = 0x02;  // every vertex alpha is 255
constexpr RwUInt32 rwIM3DNOCLIP = 0x04;     // no vertex needs clipping
constexpr RwUInt32 rwIM3DVERTEXXYZ = 0x08;  // always added; no Direct3D 9 node reads them
constexpr RwUInt32 rwIM3DVERTEXRGBA = 0x10;

// What the render pipeline draws.
struct RwImmediate3DRenderPacket {
    RxPipeline *pipeline;
    RwPrimitiveType primType;
    RwUInt16 *indices;  // null when not indexed
    RwUInt32 numIndices;
};

// The batch open between a transform and its end (open while its vertices are non-null).
struct RwImmediate3DTransformBatch {
    RwUInt16 numVerts;
    RwImmediate3DVertex *objVerts;
    RwUInt32 stride;
    RwUInt32 flags;
    const RwMatrix *ltm;  // null for identity
    RwImmediate3DRenderPacket render;
};

// Core error codes (plug-in id 1).
constexpr RwInt32 rwERRORIM3DNOTACTIVE = 35;        // render without an open batch
constexpr RwInt32 rwERRORIM3DPRIMTYPE = 37;         // primitive type not supported
constexpr RwInt32 rwERRORIM3DTOOMANYVERTICES = 50;  // more than 65535 vertices

RwImmediate3DVertex *RwImmediate3DTransform(RwImmediate3DVertex *vertices, RwUInt32 count, const RwMatrix *ltm,
                                            RwUInt32 flags);
RwBool RwImmediate3DRenderPrimitive(RwPrimitiveType primType);
RwBool RwImmediate3DRenderIndexedPrimitive(RwPrimitiveType primType, RwUInt16 *indices, RwInt32 numIndices);
RwBool RwImmediate3DRenderTriangle(RwUInt16 vert1, RwUInt16 vert2, RwUInt16 vert3);
RwBool RwImmediate3DRenderLine(RwUInt16 vert1, RwUInt16 vert2);
RwBool RwImmediate3DEnd();
RwImmediate3DTransformBatch *RwImmediate3DGetTransformBatch();

// Pipelines; setting null restores the default.
RxPipeline *RwImmediate3DGetTransformPipeline();
RxPipeline *RwImmediate3DSetTransformPipeline(RxPipeline *pipeline);
RxPipeline *RwImmediate3DGetRenderPipeline(RwPrimitiveType primType);
RxPipeline *RwImmediate3DSetRenderPipeline(RxPipeline *pipeline, RwPrimitiveType primType);

// The driver's default pipelines: the module builds them through these when it opens (after
// the device started) and destroys them when it closes. The render pipeline serves the five
// slots triangle list, triangle fan, triangle strip, line list and polyline, in that order.
struct RwImmediate3DDriverPipelines {
    RwBool (*transformCreate)(RxPipeline **outPipeline);
    void (*transformDestroy)(RxPipeline **pipelineSlot);
    RwBool (*renderCreate)(RxPipeline **slots);
    void (*renderDestroy)(RxPipeline **slots);
};
constexpr RwInt32 rwIM3DNUMRENDERSLOTS = 5;
// Installed by the driver's attach step; every RwEngineInit forgets the previous driver's.
void RwImmediate3DSetDriverPipelines(const RwImmediate3DDriverPipelines *functions);

// Engine-internal: the module's registration (core module 0x40A).
RwInt32 rwIm3DModuleRegister();
