// Skinning (plug-in 0x116, "RpSkin"): per geometry a skin of up to four bone indices and weights
// per vertex and one skin-to-bone matrix per bone, optionally partitioned for vertex-shader
// skinning; per atomic the animation hierarchy whose bone matrices drive it. The skin streams
// with its geometry; skinned atomics draw through the plug-in's own pipelines, blending either
// on the processor (matrix palettes and blending kernels) or in a generated vertex shader.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/instance.h"

struct RpAtomic;
struct RpGeometry;
struct RpHAnimHierarchy;
struct RpMaterial;
struct RpMeshHeader;
struct RxPipeline;
struct RxPipelineNode;
struct RwResourceEntry;

constexpr RwUInt32 rwID_SKINPLUGIN = 0x116;
// The largest number of bones a palette holds.
constexpr RwUInt32 rpSKINMAXBONES = 256;
// The largest bone count (and used-bone count) the geometry's skin chunk stores: one byte each.
constexpr RwUInt32 rpSKINMAXSTREAMBONES = 255;
// The skin plug-in's own error code (posted under rwID_SKINPLUGIN): a skin of more bones, or
// more used bones, than its chunk counts cannot be written.
constexpr RwInt32 rpSKINERRORTOOMANYBONES = 1;

struct RpSkinSplitData {
    RwUInt32 boneLimit;
    RwUInt32 numMeshes;
    RwUInt32 numRLE;
    RwUInt8 *matrixRemapIndices;  // bone count bytes: the register slot of each bone, 255 none
    RwUInt8 *meshRLECount;        // numMeshes pairs {first run, run count}
    RwUInt8 *meshRLE;             // numRLE pairs {first bone, bone count}
};

struct RpSkin {
    RwUInt32 numBones;
    RwUInt32 numBoneIds;  // used bones
    RwUInt8 *boneIds;
    RwMatrix *skinToBoneMatrices;
    RwUInt32 maxNumWeightsForVertex;
    RwUInt32 *vertexBoneIndices;
    RwReal *vertexBoneWeights;  // four a vertex
    RwUInt32 bonesNeeded;
    RwUInt32 useVertexShader;
    RpSkinSplitData split;
    void *dataBlock;
    RwUInt32 numVertices;  // of the data block
};

enum RpSkinType : RwUInt32 {
    rpNASKINTYPE = 0,
    rpSKINTYPEGENERIC = 1,
    rpSKINTYPEMATFX = 2,
    rpSKINTYPETOON = 3,
};

// ---- The plug-in --------------------------------------------------------------------------
RwBool RpSkinPluginAttach();
void RpSkinSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// ---- Skins --------------------------------------------------------------------------------
// Weights: four a vertex; indices: one packed word a vertex (index k in bits 8k..8k+7). Null
// sources leave zeros. Counts beyond what a palette or the stream can hold are refused.
RpSkin *RpSkinCreate(RwUInt32 numVertices, RwUInt32 numBones, const RwReal *vertexWeights,
                     const RwUInt32 *vertexIndices, const RwMatrix *inverseMatrices);
RwInt32 RpSkinDestroy(RpSkin *skin);
RpGeometry *RpSkinGeometrySetSkin(RpGeometry *geometry, RpSkin *skin);
RpSkin *RpSkinGeometryGetSkin(const RpGeometry *geometry);
RpAtomic *RpSkinAtomicSetHAnimHierarchy(RpAtomic *atomic, RpHAnimHierarchy *hierarchy);
RpHAnimHierarchy *RpSkinAtomicGetHAnimHierarchy(const RpAtomic *atomic);
inline RwUInt32 RpSkinGetNumBones(const RpSkin *skin) { return skin->numBones; }
inline const RwReal *RpSkinGetVertexBoneWeights(const RpSkin *skin) { return skin->vertexBoneWeights; }
inline const RwUInt32 *RpSkinGetVertexBoneIndices(const RpSkin *skin) { return skin->vertexBoneIndices; }
inline const RwMatrix *RpSkinGetSkinToBoneMatrices(const RpSkin *skin) { return skin->skinToBoneMatrices; }
inline RwBool RpSkinIsSplit(const RpSkin *skin) { return skin->split.numMeshes != 0; }
inline const RwUInt8 *RpSkinGetBoneRemap(const RpSkin *skin) { return skin->split.matrixRemapIndices; }
inline const RwUInt8 *RpSkinGetMeshRunTable(const RpSkin *skin) { return skin->split.meshRLECount; }
inline const RwUInt8 *RpSkinGetRunTable(const RpSkin *skin) { return skin->split.meshRLE; }
// Installs split data (copied) on a skin; false when the tables do not fit the skin.
RwBool RpSkinSetSplitData(RpSkin *skin, RwUInt32 boneLimit, RwUInt32 numMeshes, RwUInt32 numRLE, const RwUInt8 *remap,
                          const RwUInt8 *meshRunTable, const RwUInt8 *runTable);

RpAtomic *RpSkinAtomicSetType(RpAtomic *atomic, RwUInt32 type);
RwUInt32 RpSkinAtomicGetType(const RpAtomic *atomic);
RwMatrix *RpSkinGetMatrixPalette();

// Whether a skin's bone indices and split tables are usable with a hierarchy of numNodes nodes:
// every index of a non-zero weight below both the bone count and the node count, and every run
// inside the remap and run tables.
RwBool rpSkinCheckBones(const RpSkin *skin, RwUInt32 numNodes);
// Whether a skin's counts fit the skin chunk of a geometry stream (at most 255 bones and 255
// used bones); the stream write refuses a skin that does not, posting rpSKINERRORTOOMANYBONES.
RwBool rpSkinFitsChunk(const RpSkin *skin);

// ---- Palettes and software blending ---------------------------------------------------------
void RpSkinD3D9BuildShaderPalette(float (*palette)[4], RpAtomic *atomic, const RpSkin *skin);
RwMatrix *RpSkinD3D9GetX87Palette(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy);
RwMatrix *RpSkinD3D9GetSSEPalette(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy);
// Forgets the cached palette (tests, and after the palette block is reallocated).
void rpSkinPaletteCacheClear();

typedef void (*RpSkinBlendFunction)(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                                    const RwMatrix *palette, void *outPositions, const RwV3d *inPositions,
                                    void *outNormals, const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendFourWeights(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                            const RwMatrix *palette, void *outPositions, const RwV3d *inPositions, void *outNormals,
                            const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendTwoWeights(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                           const RwMatrix *palette, void *outPositions, const RwV3d *inPositions, void *outNormals,
                           const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendOneBone(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices, const RwMatrix *palette,
                        void *outPositions, const RwV3d *inPositions, void *outNormals, const RwV3d *inNormals,
                        RwUInt32 stride);
void RpSkinBlendSingleMatrix(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                             const RwMatrix *matrix, void *outPositions, const RwV3d *inPositions, void *outNormals,
                             const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendFourWeightsSSE(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                               const RwMatrix *palette, void *outPositions, const RwV3d *inPositions, void *outNormals,
                               const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendTwoWeightsSSE(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                              const RwMatrix *palette, void *outPositions, const RwV3d *inPositions, void *outNormals,
                              const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendOneBoneSSE(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                           const RwMatrix *palette, void *outPositions, const RwV3d *inPositions, void *outNormals,
                           const RwV3d *inNormals, RwUInt32 stride);
void RpSkinBlendSingleMatrixSSE(RwUInt32 numVertices, const RwReal *weights, const RwUInt32 *indices,
                                const RwMatrix *matrix, void *outPositions, const RwV3d *inPositions, void *outNormals,
                                const RwV3d *inNormals, RwUInt32 stride);
// Blends the skin's first morph target into the output with the kernel its weights call for.
void rpSkinBlend(RpAtomic *atomic, const RpSkin *skin, RpHAnimHierarchy *hierarchy, void *outPositions,
                 void *outNormals, RwUInt32 stride);

// ---- Direct3D 9 ---------------------------------------------------------------------------
struct RpSkinD3D9Limits {
    RwBool hardwareTL;
    RwBool vertexShaders;
    RwUInt32 maxConstants;
    RwUInt32 maxBones;
};
const RpSkinD3D9Limits *rpSkinD3D9Limits();

typedef void (*RpSkinD3D9RenderCallBack)(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags);
struct RpSkinD3D9NodeData {
    RpSkinD3D9RenderCallBack renderCallback;
    void (*lightingCallback)(void *object);
    RpD3D9VertexShaderKeyBuildCallBack keyBuildCallback;
    RpD3D9VertexShaderLightingCallBack setLightsCallback;
    RpD3D9VertexShaderGetShaderCallBack getShaderCallback;
    RpD3D9VertexShaderMeshRenderCallBack meshRenderCallback;
    RpD3D9VertexShaderEndCallBack endCallback;
};

RxPipeline *RpSkinD3D9PipelineCreate();
RxPipeline *RpSkinD3D9MatFXPipelineCreate();
RxPipeline *rpSkinGetPipeline(RwUInt32 type);
RwBool RpSkinD3D9AtomicNodeBody(RxPipelineNode *node, const struct RxPipelineNodeParam *params);
// The skinned atomic's instance data in the owner's slot (the geometry's with one morph target,
// else the atomic's): indices as the mesh header holds them, the skin's path decided, the
// vertices laid out for it and every element written. Null on failure.
RwResourceEntry *RpSkinD3D9InstanceDataCreate(RpAtomic *atomic, void *owner, RwResourceEntry **ownerRef,
                                              RpMeshHeader *meshHeader);
// The vertex layout and buffers for the skin's path (elements left unwritten); false when a
// buffer or the declaration cannot be had.
RwBool RpSkinD3D9InstanceCallback(RpAtomic *atomic, RpD3D9InstanceHeader *instance, RwBool blends);
// Writes the elements the lock flags name (0xFFF: all, with the blend weights and the blend
// indices remapped to the hierarchy's bone registers).
RwBool RpSkinD3D9ReinstanceCallback(RpAtomic *atomic, RpD3D9InstanceHeader *instance, RpHAnimHierarchy *hierarchy,
                                    RwUInt32 lockFlags);
// Draws the instance on the vertex-shader path with the node's callbacks.
void RpSkinD3D9VertexShaderRender(RpSkinD3D9NodeData *callbacks, RpAtomic *atomic, RpSkin *skin,
                                  RpHAnimHierarchy *hierarchy, RpD3D9InstanceHeader *instance);
RwBool RpSkinD3D9VertexShaderKeyBuild(void *object, RwUInt8 type, RwUInt32 *key);
gfx::VertexShader *RpSkinD3D9MatFXGetShader(RpMaterial *material, const RwUInt32 *key,
                                            RpD3D9VertexShaderLayout *layout);
RwBool RpSkinD3D9MatFXMeshRender(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, const RwUInt32 *key,
                                 const RpD3D9VertexShaderLayout *layout);
// Takes lights or fog out of the key, spot lights first, until the key's registers and three
// per bone fit the constant registers; true when anything was taken out.
RwBool rpSkinD3D9FitLights(RwUInt32 *key, RwUInt32 bonesNeeded, RwUInt32 maxConstants);
