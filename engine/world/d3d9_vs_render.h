// Rendering through generated vertex shaders: the per-object matrices and their object-space
// conversions, lights collected into shader constants and into the key, the constant uploads
// for transform, lights, material colour, fog, morphing and effects, the per-mesh draw, and
// complete atomic and world-sector node bodies over six callbacks. Skinning and material
// effects build their nodes from these.
#pragma once

#include "engine/core/camera.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/types.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/instance.h"
#include "engine/world/light.h"
#include "host/gfx/gfx_types.h"

// Drawing of atomics and world sectors through generated vertex shaders is declared here as a set
// of stages joined by two pieces of data, the key and the layout. The key-build and lighting
// callbacks receive the key writable; the shader lookup, the mesh draw and the end callback
// receive it const, so it has to be complete before a shader is looked up. The shader lookup
// receives the layout writable, and the constant uploads and the mesh draw then read it. Matrix
// functions that take only an output work from state set beforehand, so the world matrix must be
// set for each object first.
struct RpAtomic;
struct RpLight;
struct RpMaterial;
struct RpWorldSector;
struct RwFrame;

// Four constant registers: a matrix transposed for m4x4.
typedef float RpD3D9ShaderRegisters[4][4];

// ---- Matrices ---------------------------------------------------------------------------------
void RpD3D9VertexShaderSetWorldMatrix(const RwMatrix *matrix);
// An array parameter is passed as a pointer to its first row in C++, so the result lands in the
// caller's storage. The caller must provide all four rows, 16 floats.
void RpD3D9VertexShaderGetCombinedTransform(RpD3D9ShaderRegisters out);
void RpD3D9VertexShaderGetWorldViewTransform(RpD3D9ShaderRegisters out);
void RpD3D9GetWorldViewMatrix(gfx::Matrix *out);
void RpD3D9GetInverseWorldMatrix(gfx::Matrix *out);
void RpD3D9MatrixInvertOrthonormal(const RwMatrix *matrix, gfx::Matrix *out);
// The plain product gives a gfx::Matrix, while the transposed variants below give shader
// registers. Passing an already transposed matrix to m4x4 as if it were plain would swap its rows
// and columns.
void RpD3D9GetWorldMatrixProduct(gfx::Matrix *out, const gfx::Matrix *matrix);
void RpD3D9GetTransposedWorldProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix);
void RpD3D9GetTransposedWorldViewProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix);
void RpD3D9GetTransposedNormalWorldProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix);
void RpD3D9GetTransposedNormalWorldViewProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix);
void RpD3D9GetTransposedNormalWorld(RpD3D9ShaderRegisters out);
void RpD3D9GetTransposedProjection(RpD3D9ShaderRegisters out);
// A direction has no position, so the object's translation must not affect it, whereas a point has
// to take it into account. That is why the two conversions are separate.
void RpD3D9WorldToObjectDirection(const RwV3d *in, RwV3d *out);
void RpD3D9WorldToObjectPoint(const RwV3d *in, RwV3d *out);
void RpD3D9WorldToObjectRadius(RwReal radius, RwReal *out);
// A matrix of the engine as a 4x4 (right, up, at, position rows; last column 0, 0, 0, 1).
gfx::Matrix rpD3D9Matrix4x4(const RwMatrix *matrix);

// ---- Lights -----------------------------------------------------------------------------------
constexpr RwUInt32 rpD3D9VSMAXLIGHTSOFAKIND = 15;
// Each kind of light has its own fixed array of 15 pointers with its own count. Valid entries run
// from 0 to the count minus one, and a sixteenth light of one kind has no slot.
struct RpD3D9VertexShaderLights {
    RpLight *directional[rpD3D9VSMAXLIGHTSOFAKIND];
    RpLight *point[rpD3D9VSMAXLIGHTSOFAKIND];
    RpLight *spot[rpD3D9VSMAXLIGHTSOFAKIND];
    RwUInt32 numDirectional, numPoint, numSpot;
};

// The arguments here run ambient, object, lists, while the sector version below runs lists,
// sector, ambient. The pointer types differ, so the compiler rejects a call that mixes them up.
RwBool RpD3D9VertexShaderCollectAtomicLights(RwRGBAReal *ambient, RpAtomic *atomic, RpD3D9VertexShaderLights *lists,
                                             RwBool localLights);
RwBool RpD3D9VertexShaderCollectSectorLights(RpD3D9VertexShaderLights *lists, RpWorldSector *sector,
                                             RwRGBAReal *ambient);
// Writes c4 and the light blocks into constants[0..] (constants[0] is c4); returns the register
// after the last one written.
RwUInt32 RpD3D9VertexShaderSetLights(void *object, RwUInt8 type, float (*constants)[4], RwUInt32 *key);
// The colours are changed in place while the key is only read, so the constants must already be
// filled from that same key. Scaling twice multiplies the factors.
void RpD3D9VertexShaderScaleLightColors(float (*constants)[4], const RwUInt32 *key, RwReal ambientFactor,
                                        RwReal diffuseFactor);

// ---- Other constants --------------------------------------------------------------------------
void RpD3D9VertexShaderSetMaterialColor(const RwRGBA *color, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderSetFog(const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderSetMorph(RwReal t, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderSetTextureTransform(const gfx::Matrix *matrix, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderSetEnvironmentMap(RwFrame *frame, const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderSetBumpTransform(RwFrame *frame, RwReal factor, const RpD3D9VertexShaderLayout *layout);

// ---- Drawing and the node bodies --------------------------------------------------------------
typedef RwBool (*RpD3D9VertexShaderKeyBuildCallBack)(void *object, RwUInt8 type, RwUInt32 *key);
// The key is still writable here, so the lights found can shape the shader that is looked up
// afterwards. Since constants[0] is c4, constants[i] is register c(4 + i); constants[3], for
// example, is c7.
typedef RwUInt32 (*RpD3D9VertexShaderLightingCallBack)(void *object, RwUInt8 type, float (*constants)[4],
                                                       RwUInt32 *key);
typedef gfx::VertexShader *(*RpD3D9VertexShaderGetShaderCallBack)(RpMaterial *material, const RwUInt32 *key,
                                                                  RpD3D9VertexShaderLayout *layout);
typedef RwBool (*RpD3D9VertexShaderMeshRenderCallBack)(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh,
                                                       const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout);
typedef void (*RpD3D9VertexShaderEndCallBack)(void *object, RwUInt8 type, const RwUInt32 *key);

// The node's private data.
struct RpD3D9VertexShaderNodeData {
    // The six callbacks live in the node's private data, so a node can replace one stage and keep
    // the others.
    RpD3D9AllInOneInstanceCallBack instanceCallback;
    RpD3D9VertexShaderKeyBuildCallBack keyBuildCallback;
    RpD3D9VertexShaderLightingCallBack lightingCallback;
    RpD3D9VertexShaderGetShaderCallBack getShaderCallback;
    RpD3D9VertexShaderMeshRenderCallBack meshRenderCallback;
    RpD3D9VertexShaderEndCallBack endCallback;
};

// The five functions from here have the signatures of the callback types above, so they can be
// stored in the node data directly or called from a replacement that adds to them.
RwBool RpD3D9VertexShaderKeyBuild(void *object, RwUInt8 type, RwUInt32 *key);
RwUInt32 RpD3D9VertexShaderLightingCallback(void *object, RwUInt8 type, float (*constants)[4], RwUInt32 *key);
gfx::VertexShader *RpD3D9VertexShaderGetShaderCallback(RpMaterial *material, const RwUInt32 *key,
                                                       RpD3D9VertexShaderLayout *layout);
RwBool RpD3D9VertexShaderMeshRenderCallback(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh,
                                            const RwUInt32 *key, const RpD3D9VertexShaderLayout *layout);
void RpD3D9VertexShaderEndCallback(void *object, RwUInt8 type, const RwUInt32 *key);

RwBool RpD3D9VertexShaderAtomicNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params);
RwBool RpD3D9VertexShaderWorldSectorNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params);
