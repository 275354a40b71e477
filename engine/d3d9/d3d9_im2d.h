// Immediate-mode 2-D on Direct3D 9: screen-space lines, triangles and (indexed) primitives
// through the driver's own dynamic vertex buffer (devices without hardware transform and
// lighting) or the shared dynamic buffers, and a dynamic index buffer. Vertices land shifted by
// the sub-raster offset of the raster being drawn into.
#pragma once

#include "engine/core/im2d.h"
#include "engine/core/types.h"

// The device record's four 2-D entries.
RwBool RwD3D9Immediate2DRenderLine(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2);
RwBool RwD3D9Immediate2DRenderTriangle(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2,
                                       RwInt32 vert3);
RwBool RwD3D9Immediate2DRenderPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices, RwInt32 numVertices);
RwBool RwD3D9Immediate2DRenderIndexedPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices,
                                               RwInt32 numVertices, RwUInt16 *indices, RwInt32 numIndices);

// Buffers and declaration: at device start and after a reset; closed at stop and before one.
RwBool RwD3D9Immediate2DOpen();
void RwD3D9Immediate2DClose();
// The states every 2-D draw sets before drawing.
void RwD3D9Immediate2DSetStates();

// Inspection for tests: whether the own vertex buffer is used, and the next free vertex and index.
bool rwD3D9Immediate2DOwnBuffer();
RwUInt32 rwD3D9Immediate2DNextVertex();
RwUInt32 rwD3D9Immediate2DNextIndex();
