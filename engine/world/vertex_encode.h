// Vertex elements in every Direct3D 9 declaration type: writers for positions, normals,
// tangents, texture coordinates, blend weights, blend indices and prelight colours, readers
// of single elements, and the choice of compact types for a range of values. Every writer
// takes (declaration type, first destination element, source, count, stride between vertices)
// and returns the element size; the half-float types are never written, only measured.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "host/gfx/gfx_types.h"

struct RwTexCoords;
struct RpVertexNormal;

RwUInt32 RpD3D9DeclTypeGetSize(RwUInt32 type);
// Sum of the element sizes before the end marker.
RwUInt32 RpD3D9VertexDeclarationGetStride(const gfx::VertexElement *elements);

RwUInt32 RpD3D9WriteVectors(RwUInt32 type, void *destination, const RwV3d *vectors, RwInt32 count, RwUInt32 stride);
// Normals as four signed bytes each (x, y, z, unused), standing for value / 128.
RwUInt32 RpD3D9WriteByteNormals(RwUInt32 type, void *destination, const RpVertexNormal *normals, RwInt32 count,
                                RwUInt32 stride);
RwUInt32 RpD3D9WriteInterpolatedVectors(RwUInt32 type, void *destination, const RwV3d *start, const RwV3d *end,
                                        RwReal t, RwInt32 count, RwUInt32 stride);
RwUInt32 RpD3D9WriteTexCoords(RwUInt32 type, void *destination, const RwTexCoords *coords, RwInt32 count,
                              RwUInt32 stride);
// Four weights a vertex; quantised weights add up exactly to the type's full value.
RwUInt32 RpD3D9WriteWeights(RwUInt32 type, void *destination, const RwReal *weights, RwInt32 count, RwUInt32 stride);
// Four index bytes a vertex.
RwUInt32 RpD3D9WriteBlendIndices(RwUInt32 type, void *destination, const RwUInt8 *indices, RwInt32 count,
                                 RwUInt32 stride);
RwUInt32 RpD3D9WriteRemappedBlendIndices(RwUInt32 type, void *destination, const RwUInt8 *indices, const RwUInt8 *remap,
                                         RwInt32 count, RwUInt32 stride);
// RGBA byte colours as 32-bit colours (alpha highest, blue lowest); true when any alpha is
// below 255.
RwBool RpD3D9WritePrelightColors(void *destination, const RwRGBA *colours, RwInt32 count, RwUInt32 stride);

void RpD3D9ReadVector(RwUInt32 type, RwV3d *out, const void *element);
void RpD3D9ReadTexCoord(RwUInt32 type, RwTexCoords *out, const void *element);

// Per-component bounds; count must be at least 1.
void RpD3D9VectorsGetBounds(const RwV3d *vectors, RwInt32 count, RwV3d *minimum, RwV3d *maximum);
void RpD3D9TexCoordsGetBounds(const RwTexCoords *coords, RwInt32 count, RwTexCoords *minimum, RwTexCoords *maximum);
// A compact declaration type for the values, from the device's supported types.
RwUInt32 RpD3D9FindVectorDeclType(const RwV3d *vectors, RwInt32 count);
RwUInt32 RpD3D9FindTexCoordDeclType(const RwTexCoords *coords, RwInt32 count);
// The declaration types the render paths may use (the device's, less what the vertex-shader
// cache removes); tests set it.
RwUInt32 rpD3D9SupportedDeclTypes();
void rpD3D9SetSupportedDeclTypes(RwUInt32 declTypes);
