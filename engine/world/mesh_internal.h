// The material order shared by the triangle-list builder and the strip builders
// (engine-internal).
#pragma once

#include "engine/world/mesh.h"

// Pointers to the build mesh's triangles in material order: translucent materials last, then
// by raster, pipeline, texture and material index, each ascending. Every triangle of a material
// takes the keys of that material's first triangle in build order, so a material's triangles
// lie together and keep their build order. Null (out of memory posted) when the scratch memory
// cannot be had; the caller frees the array with RwFree.
RpBuildMeshTriangle **rpBuildMeshSortByMaterial(const RpBuildMesh *buildMesh);

// Mesh headers hold at most this many meshes (the count is 16-bit).
constexpr RwInt32 rpMESHMAXMESHES = 0xFFFF;

// A header block with room for numMeshes meshes and numIndices indices, its fields set for a
// header of the given kind with the next serial number; null (out of memory posted) on failure.
RpMeshHeader *rpMeshHeaderAllocate(RwUInt32 flags, RwInt32 numMeshes, RwUInt32 numIndices);
