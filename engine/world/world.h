// Worlds: static geometry split into world sectors by a binary tree of axis-aligned planes,
// the world's material list, and the clumps and lights put into it (world_objects.h). The
// world module (engine plug-in 0x507) keeps the list of live worlds; the world chunk (0x0B)
// with its plane sectors (0x0A) and world sectors (0x09): world_chunk.cpp.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/frame.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

struct RpWorld;
struct RpWorldSector;
struct RwResourceEntry;
struct RwStream;
struct RxPipeline;

enum RpWorldFlag : RwUInt32 {
    rpWORLDTRISTRIP = 0x00000001,
    rpWORLDPOSITIONS = 0x00000002,
    rpWORLDTEXTURED = 0x00000004,
    rpWORLDPRELIT = 0x00000008,
    rpWORLDNORMALS = 0x00000010,
    rpWORLDLIGHT = 0x00000020,
    rpWORLDMODULATEMATERIALCOLOR = 0x00000040,
    rpWORLDTEXTURED2 = 0x00000080,
    rpWORLDTEXCOORDSETSMASK = 0x00FF0000,
    rpWORLDNATIVE = 0x01000000,
    rpWORLDNATIVEINSTANCE = 0x02000000,
    rpWORLDSECTORSOVERLAP = 0x40000000,  // plane sectors carry separate left and right values
};

enum RpWorldRenderOrder : RwInt32 {
    rpWORLDRENDERNARENDERORDER = 0,
    rpWORLDRENDERFRONT2BACK = 1,
    rpWORLDRENDERBACK2FRONT = 2,
};

// Private flag of a world read from a stream: the world, its sectors and their arrays are one
// block.
constexpr RwUInt8 rpWORLDSINGLEMALLOC = 0x01;
constexpr RwUInt8 rpWORLD = 7;

// The type of a tree node: a plane sector's split axis as the byte offset of the component in
// a vector (0, 4, 8), or -1 for a world sector.
constexpr RwInt32 rpWORLDSECTORTYPE = -1;

// The walks of a sector tree keep their pending subtrees on a stack of this many entries;
// deeper trees are refused when read.
constexpr RwInt32 rpWORLDMAXTREEDEPTH = 64;

// The common head of both node kinds.
struct RpSector {
    RwInt32 type;
};

struct RpPlaneSector {
    RwInt32 type;  // 0, 4, 8
    RwReal value;
    RpSector *leftSubTree;   // coordinates up to leftValue
    RpSector *rightSubTree;  // coordinates from rightValue
    RwReal leftValue;
    RwReal rightValue;
};

// Normals of world sectors: signed bytes standing for value / 128.
struct RpVertexNormal {
    RwInt8 x;
    RwInt8 y;
    RwInt8 z;
    RwUInt8 pad;
};

struct RpWorldSector {
    RwInt32 type;           // -1
    RpTriangle *triangles;  // material index relative to matListWindowBase
    RwV3d *vertices;
    RpVertexNormal *normals;  // world flag 0x10
    RwTexCoords *texCoords[rwMAXTEXTURECOORDS];
    RwRGBA *preLitLum;  // world flag 0x08
    RwResourceEntry *repEntry;
    RwLinkList collAtomicsInWorldSector;  // atomic ties (world_objects.h)
    RwLinkList lightsInWorldSector;       // light ties
    RwBBox boundingBox;                   // the region the tree gives the sector
    RwBBox tightBoundingBox;              // the box of its geometry
    RpMeshHeader *mesh;
    RxPipeline *pipeline;  // null: the world's or the default sector pipeline
    RwUInt16 matListWindowBase;
    RwUInt16 numVertices;
    RwUInt16 numTriangles;
    RwUInt16 pad;
    // world-sector plug-in data follows
};

typedef RpWorldSector *(*RpWorldSectorCallBackRender)(RpWorldSector *sector);
typedef RpWorldSector *(*RpWorldSectorCallBack)(RpWorldSector *sector, void *data);

struct RpWorld {
    RwObjectHeader object;  // type 7; private flags rpWORLDSINGLEMALLOC
    RwUInt32 flags;         // RpWorldFlag bits
    RwInt32 renderOrder;    // RpWorldRenderOrder
    RpMaterialList matList;
    RpSector *rootSector;
    RwInt32 numTexCoordSets;
    RwInt32 numClumpsInWorld;
    RwLLLink *currentClumpLink;  // kept valid when the clump it names is removed
    RwLinkList clumpList;
    RwLinkList lightList;             // local lights (point, spot, soft spot)
    RwLinkList directionalLightList;  // every other light: the global lights
    RwV3d worldOrigin;
    RwBBox boundingBox;
    RpWorldSectorCallBackRender renderCallBack;
    RxPipeline *pipeline;  // world-wide sector pipeline; null for the default
    // world plug-in data follows
};

// The 64-byte world struct, decoded.
struct RpWorldChunkInfo {
    RwInt32 rootIsWorldSector;
    RwV3d invWorldOrigin;
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwInt32 numPlaneSectors;
    RwInt32 numWorldSectors;
    RwInt32 colSectorSize;
    RwInt32 format;
    RwBBox boundingBox;
};

// The 24-byte plane sector struct, decoded.
struct RpPlaneSectorChunkInfo {
    RwInt32 type;
    RwReal value;
    RwBool leftIsWorldSector;
    RwBool rightIsWorldSector;
    RwReal leftValue;
    RwReal rightValue;
};

// The 44-byte world sector struct, decoded.
struct RpWorldSectorChunkInfo {
    RwInt32 matListWindowBase;
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwV3d inf;
    RwV3d sup;
    RwInt32 collSectorPresent;
    RwInt32 unused;
};

constexpr RwUInt32 rwID_WORLDMODULE = 0x507;
constexpr RwUInt32 rwID_WORLDCOUNTMODULE = 0x50B;

// Life. A created world has one empty world sector covering the box.
RpWorld *RpWorldCreate(RwBBox *boundingBox);
RwBool RpWorldDestroy(RpWorld *world);

// Walks: the callback's null result stops the walk; each returns its world.
RpWorld *RpWorldForAllClumps(RpWorld *world, RpClumpCallBack callback, void *data);
RpWorld *RpWorldForAllMaterials(RpWorld *world, RpMaterialCallBack callback, void *data);
RpWorld *RpWorldForAllLights(RpWorld *world, RpLightCallBack callback, void *data);
// The global lights of the engine's current world.
RwBool RpWorldForAllGlobalLights(RpLightCallBack callback, void *data);
// Every world sector in tree order, left before right.
RpWorld *RpWorldForAllWorldSectors(RpWorld *world, RpWorldSectorCallBack callback, void *data);
RpWorldSector *RpWorldSectorForAllMeshes(RpWorldSector *sector, RpMeshCallBack callback, void *data);

inline RwUInt32 RpWorldGetFlags(const RpWorld *world) { return world->flags; }
inline RpWorld *RpWorldSetFlags(RpWorld *world, RwUInt32 flags)
{
    world->flags = flags;
    return world;
}
inline RwInt32 RpWorldGetNumClumps(const RpWorld *world) { return world->numClumpsInWorld; }
inline RpWorld *RpWorldSetRenderOrder(RpWorld *world, RwInt32 order)
{
    world->renderOrder = order;
    return world;
}
inline const RwBBox *RpWorldGetBBox(const RpWorld *world) { return &world->boundingBox; }
inline const RwBBox *RpWorldSectorGetBBox(const RpWorldSector *sector) { return &sector->boundingBox; }
inline const RwBBox *RpWorldSectorGetTightBBox(const RpWorldSector *sector) { return &sector->tightBoundingBox; }
RwBool RpWorldCalcTightBoundingBox(const RpWorld *world, RwBBox *box);

// Rendering of sectors: the render callback (null installs the default) and the pipelines.
RpWorld *RpWorldSetSectorRenderCallBack(RpWorld *world, RpWorldSectorCallBackRender callback);
RpWorldSectorCallBackRender RpWorldGetSectorRenderCallBack(const RpWorld *world);
RpWorldSector *RpWorldDefaultSectorRenderCallBack(RpWorldSector *sector);
// Null restores the pipeline the world device module made; returns the one now in force.
RxPipeline *RpWorldSetDefaultSectorPipeline(RxPipeline *pipeline);
// Frees the sector's instance data and renders it through the current world's callback.
RpWorldSector *RpWorldSectorInstanceStep(RpWorldSector *sector);
// The world holding a sector, or null.
RpWorld *RpWorldSectorGetWorld(const RpWorldSector *sector);

// Plug-ins on worlds and world sectors.
RwInt32 RpWorldRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpWorldRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpWorldSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpWorldSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB);
RwInt32 RpWorldGetPluginOffset(RwUInt32 pluginID);
RwBool RpWorldValidatePlugins(const RpWorld *world);
RwInt32 RpWorldSectorRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                    RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpWorldSectorRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                          RwPluginDataChunkWriteCallBack writeCB,
                                          RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpWorldSectorSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpWorldSectorSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB);
RwInt32 RpWorldSectorGetPluginOffset(RwUInt32 pluginID);
RwBool RpWorldSectorValidatePlugins(const RpWorldSector *sector);

// The world chunk. The reader is called just past the chunk's header. Trees deeper than 64
// planes, more than 65535 sectors of either kind, counts the stream cannot hold, and windows
// or indices outside what they index are refused.
RwUInt32 RpWorldStreamGetSize(const RpWorld *world);
const RpWorld *RpWorldStreamWrite(const RpWorld *world, RwStream *stream);
RpWorld *RpWorldStreamRead(RwStream *stream);
RpWorldChunkInfo *RpWorldStreamReadHeader(RwStream *stream, RpWorldChunkInfo *info, RwInt32 *size);
RpPlaneSectorChunkInfo *RpPlaneSectorStreamReadHeader(RwStream *stream, RpPlaneSectorChunkInfo *info, RwInt32 *size);
RpWorldSectorChunkInfo *RpWorldSectorStreamReadHeader(RwStream *stream, RpWorldSectorChunkInfo *info, RwInt32 *size);

// Engine-internal: the world modules' registration (engine plug-ins 0x507 and 0x50B) with the
// extension entries of worlds and sectors; the registries; the world list; the building of
// sector meshes and bounding boxes; the freeing of one world sector's own data.
RwInt32 rpWorldModuleRegister();
RwPluginRegistry *rpWorldRegistry();
RwPluginRegistry *rpWorldSectorRegistry();
bool rpWorldListAdd(RpWorld *world, RwUInt64 blockSize);
void rpWorldListRemove(RpWorld *world);
bool rpWorldBuildSectorMeshes(RpWorld *world);
void rpWorldSetSectorBoundingBoxes(RpWorld *world);
RwInt32 rpWorldFormatTexCoordSets(RwUInt32 format);
// Tears a tree down: every world sector's data and, unless the tree lives in a world's block,
// every record and array.
void rpWorldDestroyTree(RpSector *root, bool block);
// The number of planes on the longest path from the root; false past rpWORLDMAXTREEDEPTH.
bool rpWorldTreeDepth(const RpSector *root, RwInt32 *depth);

// Building worlds by hand (tools and tests). A world sector gets zeroed arrays for the world's
// flags and set count (none for a native world) and its plug-in data; a plane sector splits
// axis type (0, 4, 8) with the left subtree up to leftValue and the right one from rightValue.
// rpWorldSetTree replaces a created world's tree (the old one destroyed), gives the sectors
// their boxes and builds their meshes; null when the tree is deeper than the walks allow or a
// mesh cannot be built. Fill each sector's arrays and set its counts and tight box first.
RpWorldSector *rpWorldSectorCreate(const RpWorld *world, RwInt32 numVertices, RwInt32 numTriangles);
RpPlaneSector *rpPlaneSectorCreate(RwInt32 type, RwReal leftValue, RwReal rightValue, RpSector *left, RpSector *right);
RpWorld *rpWorldSetTree(RpWorld *world, RpSector *root);
// While a world is being read, its sectors' extension readers find it here.
RpWorld *rpWorldBeingRead();
void rpWorldSetBeingRead(RpWorld *world);
