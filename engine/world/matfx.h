// Material effects (plug-in 0x120): up to two extra passes a material carries with it (a bump
// map lit from a frame, an environment map, a second texture blended over the first, and the
// texture-coordinate transforms UV animation drives), the enabled flag of atomics and world
// sectors that selects the plug-in's pipelines, and the extension chunks of all three. The
// drawing side (pipelines, fixed-function and pixel-shader passes, and the vertex-shader paths
// the skinned renderer calls) is declared at the end.
#pragma once

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/texture.h"
#include "engine/core/types.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/instance.h"

struct RpAtomic;
struct RpMaterial;
struct RpWorldSector;
struct RxPipeline;
struct RwResourceEntry;

constexpr RwUInt32 rwID_MATERIALEFFECTSPLUGIN = 0x120;

enum RpMatFXMaterialFlags : RwUInt32 {
    rpMATFXEFFECTNULL = 0,
    rpMATFXEFFECTBUMPMAP = 1,
    rpMATFXEFFECTENVMAP = 2,
    rpMATFXEFFECTBUMPENVMAP = 3,
    rpMATFXEFFECTDUAL = 4,
    rpMATFXEFFECTUVTRANSFORM = 5,
    rpMATFXEFFECTDUALUVTRANSFORM = 6,
    rpMATFXEFFECTMAX = 7,
};

// Pass types.
enum RpMatFXPassType : RwUInt32 {
    rpMATFXPASSNULL = 0,
    rpMATFXPASSBUMPMAP = 1,
    rpMATFXPASSENVMAP = 2,
    rpMATFXPASSDUAL = 4,
    rpMATFXPASSUVTRANSFORM = 5,
};

struct RpMatFXBumpMapData {
    RwFrame *frame;            // the light source; null: the current camera's frame
    RwTexture *bumpedTexture;  // the base colours with the height in alpha
    RwTexture *texture;        // the height map itself
    RwReal coef;               // stored negated
    RwReal invBumpWidth;       // 1 / width of the bumped texture's raster
};

struct RpMatFXEnvMapData {
    RwFrame *frame;  // orients the environment; null: none
    RwTexture *texture;
    RwReal coef;
    RwUInt32 useFrameBufferAlpha;
    RwUInt32 unused;
};

struct RpMatFXDualData {
    RwTexture *texture;
    RwUInt32 srcBlendMode;
    RwUInt32 dstBlendMode;
    RwUInt32 unused[2];
};

struct RpMatFXUVTransformData {
    RwMatrix *baseTransform;  // borrowed
    RwMatrix *dualTransform;  // borrowed
};

union RpMatFXPassData {
    RpMatFXBumpMapData bumpMap;
    RpMatFXEnvMapData envMap;
    RpMatFXDualData dual;
    RpMatFXUVTransformData uvTransform;
};

struct RpMatFXPass {
    RpMatFXPassData data;
    RwUInt32 passType;
};

struct RpMaterialEffectsData {
    RpMatFXPass pass[2];
    RwUInt32 effectType;
};

// ---- The plug-in --------------------------------------------------------------------------
RwBool RpMaterialEffectsPluginAttach();
void RpMaterialEffectsSetFreeListParams(RwInt32 recordsPerBlock, RwInt32 blocksToPreallocate);
// Whether the plug-in was attached (the skin plug-in asks before making its effects pipeline).
RwBool RpMaterialEffectsPluginAttached();
// The engine plug-in's open and close (instance, data offset, size): the first open makes the
// record freelist and opens the Direct3D 9 side (null when either fails); the last close
// undoes both.
void *RpMaterialEffectsOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RpMaterialEffectsClose(void *instance, RwInt32 offset, RwInt32 size);

// ---- Materials ----------------------------------------------------------------------------
RpMaterial *RpMaterialEffectsSetEffects(RpMaterial *material, RwUInt32 effectType);
RwUInt32 RpMaterialEffectsGetEffects(const RpMaterial *material);
RpMaterialEffectsData *RpMaterialEffectsGetData(const RpMaterial *material);

// A setter or getter of a pass the material does not have does nothing: setters return null,
// getters null or 0.
RpMaterial *RpMaterialEffectsSetBumpMapTexture(RpMaterial *material, RwTexture *texture);
RpMaterial *RpMaterialEffectsSetBumpMapFrame(RpMaterial *material, RwFrame *frame);
RpMaterial *RpMaterialEffectsSetBumpMapCoefficient(RpMaterial *material, RwReal coef);
RwTexture *RpMaterialEffectsGetBumpMapBumpedTexture(const RpMaterial *material);
RwTexture *RpMaterialEffectsGetBumpMapTexture(const RpMaterial *material);
RwFrame *RpMaterialEffectsGetBumpMapFrame(const RpMaterial *material);
RwReal RpMaterialEffectsGetBumpMapCoefficient(const RpMaterial *material);
RpMaterial *RpMaterialEffectsSetupBumpMap(RpMaterial *material, RwTexture *texture, RwFrame *frame, RwReal coef);

RpMaterial *RpMaterialEffectsSetEnvMapTexture(RpMaterial *material, RwTexture *texture);
RpMaterial *RpMaterialEffectsSetEnvMapFrame(RpMaterial *material, RwFrame *frame);
RpMaterial *RpMaterialEffectsSetEnvMapFrameBufferAlpha(RpMaterial *material, RwBool useFrameBufferAlpha);
RpMaterial *RpMaterialEffectsSetEnvMapCoefficient(RpMaterial *material, RwReal coef);
RwTexture *RpMaterialEffectsGetEnvMapTexture(const RpMaterial *material);
RwFrame *RpMaterialEffectsGetEnvMapFrame(const RpMaterial *material);
RwBool RpMaterialEffectsGetEnvMapFrameBufferAlpha(const RpMaterial *material);
RwReal RpMaterialEffectsGetEnvMapCoefficient(const RpMaterial *material);
RpMaterial *RpMaterialEffectsSetupEnvMap(RpMaterial *material, RwTexture *texture, RwFrame *frame,
                                         RwBool useFrameBufferAlpha, RwReal coef);

RpMaterial *RpMaterialEffectsSetDualTexture(RpMaterial *material, RwTexture *texture);
RpMaterial *RpMaterialEffectsSetDualBlendModes(RpMaterial *material, RwUInt32 srcBlend, RwUInt32 dstBlend);
RwTexture *RpMaterialEffectsGetDualTexture(const RpMaterial *material);
const RpMaterial *RpMaterialEffectsGetDualBlendModes(const RpMaterial *material, RwUInt32 *srcBlend,
                                                     RwUInt32 *dstBlend);
RpMaterial *RpMaterialEffectsSetupDualTexture(RpMaterial *material, RwTexture *texture, RwUInt32 srcBlend,
                                              RwUInt32 dstBlend);

RpMaterial *RpMaterialEffectsSetUVTransformMatrices(RpMaterial *material, RwMatrix *baseTransform,
                                                    RwMatrix *dualTransform);
const RpMaterial *RpMaterialEffectsGetUVTransformMatrices(const RpMaterial *material, RwMatrix **baseTransform,
                                                          RwMatrix **dualTransform);

RwBool RpMaterialEffectsMaterialHasBumpMap(const RpMaterial *material);

// The pass of a type, or null.
RpMatFXPass *rpMaterialEffectsFindPass(const RpMaterial *material, RwUInt32 passType);
// The interleaved name of a bumped texture (at most 30 characters and the terminator).
void rpMaterialEffectsBumpedName(const RwChar *baseName, const RwChar *bumpName, RwChar out[32]);

// ---- Atomics and world sectors --------------------------------------------------------------
RpAtomic *RpMaterialEffectsAtomicEnable(RpAtomic *atomic);
RwBool RpMaterialEffectsAtomicQuery(const RpAtomic *atomic);
RpWorldSector *RpMaterialEffectsWorldSectorEnable(RpWorldSector *sector);
RwBool RpMaterialEffectsWorldSectorQuery(const RpWorldSector *sector);

// ---- Direct3D 9 -------------------------------------------------------------------------------
constexpr RwInt32 rpMATFXD3D9ATOMICPIPELINE = 1;
constexpr RwInt32 rpMATFXD3D9WORLDSECTORPIPELINE = 2;

RwBool RpMaterialEffectsD3D9Open();
RwBool RpMaterialEffectsD3D9Close();
RxPipeline *RpMaterialEffectsGetD3D9Pipeline(RwInt32 type);
RwBool RpMaterialEffectsD3D9AtomicInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance);
RwBool RpMaterialEffectsD3D9WorldSectorInstanceCallback(void *object, RpD3D9InstanceHeader *instance,
                                                        RwBool reinstance);
void RpMaterialEffectsD3D9RenderCallback(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags);

// The vertex-shader paths of skinned atomics: the mesh's shader and constants are set already.
void RpMaterialEffectsD3D9RenderEnvMapVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh,
                                         RwTexture *baseTexture, RwTexture *envTexture, const RwUInt32 *key);
void RpMaterialEffectsD3D9RenderDualVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, RwTexture *baseTexture,
                                       RwTexture *dualTexture, const RwUInt32 *key,
                                       const RpD3D9VertexShaderLayout *layout);
void RpMaterialEffectsD3D9RenderBumpMapVS(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh,
                                          RwTexture *baseTexture, RwTexture *bumpTexture, RwTexture *envTexture);

// Device capabilities as read at open, and the draws the last render made (tests).
struct RpMatFXD3D9Caps {
    RwUInt32 stageCount;
    RwBool multiTexture;
    RwBool multiplyAdd;
    RwBool modulate2x;
    RwBool pixelShaders;
};
const RpMatFXD3D9Caps *rpMaterialEffectsD3D9Caps();
// Draw calls issued by the effect renderers since the counter was last cleared.
RwUInt32 rpMaterialEffectsD3D9DrawCount();
void rpMaterialEffectsD3D9ResetDrawCount();
