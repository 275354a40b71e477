// Materials (how a triangle's surface looks: colour, texture, lighting coefficients, pipeline)
// and material lists (the growable arrays of material references that geometries and worlds
// carry and triangles index), with the material chunk (type 7) and the material list chunk
// (type 8).
#pragma once

#include "engine/core/plugin.h"
#include "engine/core/types.h"
#include "engine/d3d9/d3d9_state_cache.h"

struct RwStream;
struct RwTexture;
struct RxPipeline;

struct RpMaterial {
    RwTexture *texture;  // holds one reference; null for none
    RwRGBA color;
    RxPipeline *pipeline;  // null: the default material pipeline
    RwSurfaceProperties surfaceProps;
    RwInt16 refCount;
    RwInt16 pad;
    // material plug-in data follows
};

struct RpMaterialList {
    RpMaterial **materials;  // every used slot holds one reference
    RwInt32 numMaterials;
    RwInt32 space;  // slots allocated
};

// The 28-byte struct of the material chunk, as read.
struct RpMaterialChunkInfo {
    RwInt32 flags;
    RwRGBA color;
    RwInt32 unused;
    RwBool textured;
    RwSurfaceProperties surfaceProps;
};

typedef RpMaterial *(*RpMaterialCallBack)(RpMaterial *material, void *data);

constexpr RwUInt32 rwID_MATERIALMODULE = 0x501;

// Materials.
RpMaterial *RpMaterialCreate();
RwBool RpMaterialDestroy(RpMaterial *material);
RpMaterial *RpMaterialClone(RpMaterial *material);
RpMaterial *RpMaterialSetTexture(RpMaterial *material, RwTexture *texture);
inline RpMaterial *RpMaterialAddRef(RpMaterial *material)
{
    ++material->refCount;
    return material;
}
// Null sets ambient, specular and diffuse to 1.
void RpMaterialSetDefaultSurfaceProperties(const RwSurfaceProperties *properties);
// Before the engine starts: entries per block (256) and blocks preallocated (1).
void RpMaterialSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
// Null restores the pipeline the world device module made; returns the one now in force.
RxPipeline *RpMaterialSetDefaultPipeline(RxPipeline *pipeline);

// Plug-ins.
RwInt32 RpMaterialRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpMaterialRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpMaterialSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpMaterialSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB);
RwInt32 RpMaterialGetPluginOffset(RwUInt32 pluginID);
RwPluginRegistry *RpMaterialGetPluginRegistry();
RwBool RpMaterialValidatePlugins(const RpMaterial *material);

// The material chunk. The reader is called just past the chunk's header.
RwUInt32 RpMaterialStreamGetSize(const RpMaterial *material);
const RpMaterial *RpMaterialStreamWrite(const RpMaterial *material, RwStream *stream);
RpMaterial *RpMaterialStreamRead(RwStream *stream);
// Reads only the struct; size gets the struct chunk's size plus its 12-byte header.
RpMaterialChunkInfo *RpMaterialStreamReadHeader(RwStream *stream, RpMaterialChunkInfo *info, RwInt32 *size);

// Material lists.
RpMaterialList *RpMaterialListInitialize(RpMaterialList *list);
RpMaterialList *RpMaterialListDeinitialize(RpMaterialList *list);
RpMaterialList *RpMaterialListCopy(RpMaterialList *dst, const RpMaterialList *src);
inline RpMaterial *RpMaterialListGetMaterial(const RpMaterialList *list, RwInt32 index)
{
    return list->materials[index];
}
inline RwInt32 RpMaterialListGetNumMaterials(const RpMaterialList *list) { return list->numMaterials; }
RpMaterialList *RpMaterialListSetSize(RpMaterialList *list, RwInt32 size);
RwInt32 RpMaterialListAppendMaterial(RpMaterialList *list, RpMaterial *material);
RwInt32 RpMaterialListFindMaterialIndex(const RpMaterialList *list, const RpMaterial *material);
RpMaterial **RpMaterialListAlloc(RwUInt32 count);

// The material list chunk. The reader is called just past the chunk's header and
// initialises the list it fills.
RwUInt32 RpMaterialListStreamGetSize(const RpMaterialList *list);
const RpMaterialList *RpMaterialListStreamWrite(const RpMaterialList *list, RwStream *stream);
RpMaterialList *RpMaterialListStreamRead(RwStream *stream, RpMaterialList *list);

// Engine-internal: the material module's registration (engine plug-in 0x501).
RwInt32 rpMaterialModuleRegister();
// Engine-internal: registers the pipeline-claim entry on materials.
RwInt32 rpMaterialPipelineClaimRegister();
