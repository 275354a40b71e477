// Triangle-strip builders: each turns a build mesh into a mesh header of strips, one per
// material, joining a material's separate strips with repeated indices. Any of them can be the
// strip method (RpMeshSetTriStripMethod); the default builder is the one the game runs.
#pragma once

#include "engine/world/mesh.h"
#include "engine/world/tristrip_marked.h"

// Strips grown from a start chosen by its open edges; joins keep each triangle's winding.
RpMeshHeader *RpBuildMeshGenerateDefaultTriStrip(RpBuildMesh *buildMesh, void *data);
// As the default, but joins may flip the winding of the triangles that follow.
RpMeshHeader *RpBuildMeshGenerateIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *data);
// The start triangle tries its three orientations and keeps the one covering most triangles.
RpMeshHeader *RpBuildMeshGenerateBestStartTriStrip(RpBuildMesh *buildMesh, void *data);
RpMeshHeader *RpBuildMeshGenerateBestStartIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *data);
// Every candidate triangle and orientation is scored by a forward walk; the best is built.
RpMeshHeader *RpBuildMeshGenerateGreedyTriStrip(RpBuildMesh *buildMesh, void *data);
RpMeshHeader *RpBuildMeshGenerateGreedyIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *data);
// Strips along the edges a marking function chooses in a graph of the triangles that share two
// vertices (data: RpTriStripData, tristrip_marked.h); degenerate triangles are dropped.
RpMeshHeader *RpBuildMeshGenerateMarkedTriStrip(RpBuildMesh *buildMesh, void *data);
// One strip (one mesh) per triangle, in build order.
RpMeshHeader *RpBuildMeshGenerateTrivialTriStrip(RpBuildMesh *buildMesh, void *data);
