// Geometry: the shareable, reference-counted mesh of the world library. Vertex positions and
// normals in one or more morph targets, prelight colours, up to eight texture-coordinate sets,
// indexed triangles that name materials of the geometry's material list, and the mesh header
// the render pipelines draw from. The geometry chunk (type 0x0F): geometry_stream.cpp.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/frame.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"

struct RwMatrix;
struct RwResourceEntry;
struct RwStream;
struct RpGeometry;

struct RwTexCoords {
    RwReal u;
    RwReal v;
};

// In memory: the three vertex indices, then the material index (0xFFFF: no material).
struct RpTriangle {
    RwUInt16 vertIndex[3];
    RwUInt16 matIndex;
};

struct RpMorphTarget {
    RpGeometry *parentGeom;
    RwSphere boundingSphere;
    RwV3d *verts;    // null for a native geometry or one without vertices
    RwV3d *normals;  // null without rpGEOMETRYNORMALS
};

constexpr RwInt32 rwMAXTEXTURECOORDS = 8;

struct RpGeometry {
    RwObjectHeader object;  // type 8
    RwUInt32 flags;         // RpGeometryFlag bits; the set count has its own field
    RwUInt16 lockedSinceLastInst;
    RwInt16 refCount;
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwInt32 numMorphTargets;
    RwInt32 numTexCoordSets;
    RpMaterialList matList;
    RpTriangle *triangles;
    RwRGBA *preLitLum;
    RwTexCoords *texCoords[rwMAXTEXTURECOORDS];
    RpMeshHeader *mesh;
    RwResourceEntry *repEntry;
    RpMorphTarget *morphTarget;
    // geometry plug-in data follows
};

constexpr RwUInt8 rpGEOMETRY = 8;

enum RpGeometryFlag : RwUInt32 {
    rpGEOMETRYTRISTRIP = 0x00000001,
    rpGEOMETRYPOSITIONS = 0x00000002,
    rpGEOMETRYTEXTURED = 0x00000004,
    rpGEOMETRYPRELIT = 0x00000008,
    rpGEOMETRYNORMALS = 0x00000010,
    rpGEOMETRYLIGHT = 0x00000020,
    rpGEOMETRYMODULATEMATERIALCOLOR = 0x00000040,
    rpGEOMETRYTEXTURED2 = 0x00000080,
    rpGEOMETRYTEXCOORDSETSMASK = 0x00FF0000,
    rpGEOMETRYNATIVE = 0x01000000,
    rpGEOMETRYNATIVEINSTANCE = 0x02000000,
};

enum RpGeometryLockMode : RwUInt32 {
    rpGEOMETRYLOCKPOLYGONS = 0x001,
    rpGEOMETRYLOCKVERTICES = 0x002,
    rpGEOMETRYLOCKNORMALS = 0x004,
    rpGEOMETRYLOCKPRELIGHT = 0x008,
    rpGEOMETRYLOCKTEXCOORDS = 0xFF0,
    rpGEOMETRYLOCKTEXCOORDS1 = 0x010,
    rpGEOMETRYLOCKALL = 0xFFF,
};

// The 16-byte header of the geometry chunk's struct.
struct RpGeometryChunkInfo {
    RwUInt32 format;  // the flags with the set count in bits 16-23
    RwInt32 numTriangles;
    RwInt32 numVertices;
    RwInt32 numMorphTargets;
};

typedef void (*RpGeometrySortByMaterialCallBack)(const RpGeometry *oldGeometry, RpGeometry *newGeometry,
                                                 RwUInt16 *remapTable, RwUInt16 numberOfEntries);

constexpr RwUInt32 rwID_GEOMETRYMODULE = 0x503;

// Life. A vertex count above 65535 posts rpERRORTOOMANYVERTICES; more than eight coordinate sets
// are refused with rwERRORBADARGUMENT; negative counts give null without an error.
RpGeometry *RpGeometryCreate(RwInt32 numVerts, RwInt32 numTriangles, RwUInt32 format);
RpGeometry *RpGeometryAddRef(RpGeometry *geometry);
RwBool RpGeometryDestroy(RpGeometry *geometry);
RpGeometry *RpGeometryCreateSpace(RwReal radius);

// Morph targets.
RwInt32 RpGeometryAddMorphTargets(RpGeometry *geometry, RwInt32 mtcount);
RwInt32 RpGeometryAddMorphTarget(RpGeometry *geometry);
// The index must name a morph target, and one must remain.
RpGeometry *RpGeometryRemoveMorphTarget(RpGeometry *geometry, RwInt32 morphTarget);
inline RpMorphTarget *RpGeometryGetMorphTarget(const RpGeometry *geometry, RwInt32 index)
{
    return &geometry->morphTarget[index];
}
// A morph target of a geometry without vertices gets a zero sphere.
const RpMorphTarget *RpMorphTargetCalcBoundingSphere(const RpMorphTarget *morphTarget, RwSphere *boundingSphere);

// Triangles and materials: the triangle is a record of the geometry's triangle array.
RpGeometry *RpGeometryTriangleSetVertexIndices(RpGeometry *geometry, RpTriangle *triangle, RwUInt16 vert1,
                                               RwUInt16 vert2, RwUInt16 vert3);
const RpGeometry *RpGeometryTriangleGetVertexIndices(const RpGeometry *geometry, const RpTriangle *triangle,
                                                     RwUInt16 *vert1, RwUInt16 *vert2, RwUInt16 *vert3);
RpGeometry *RpGeometryTriangleSetMaterial(RpGeometry *geometry, RpTriangle *triangle, RpMaterial *material);
RpMaterial *RpGeometryTriangleGetMaterial(const RpGeometry *geometry, const RpTriangle *triangle);
RpGeometry *RpGeometryForAllMaterials(RpGeometry *geometry, RpMaterialCallBack callBack, void *data);
RpGeometry *RpGeometryForAllMeshes(RpGeometry *geometry, RpMeshCallBack callBack, void *data);
inline RpMaterial *RpGeometryGetMaterial(const RpGeometry *geometry, RwInt32 index)
{
    return geometry->matList.materials[index];
}
inline RwInt32 RpGeometryGetNumMaterials(const RpGeometry *geometry) { return geometry->matList.numMaterials; }

// Locking. Unlock builds the mesh header when there is none; a triangle whose material index
// does not name a slot of a non-empty material list makes it fail (rwERRORBADARGUMENT).
RpGeometry *RpGeometryLock(RpGeometry *geometry, RwInt32 lockMode);
RpGeometry *RpGeometryUnlock(RpGeometry *geometry);
RpGeometry *RpGeometryTransform(RpGeometry *geometry, const RwMatrix *matrix);

// Sorting by material.
const RpGeometry *RpGeometryIsCorrectlySorted(const RpGeometry *geometry, RwBool *result);
RpGeometry *RpGeometrySortByMaterial(const RpGeometry *geometry, RpGeometrySortByMaterialCallBack callback);

// Plug-ins.
RwInt32 RpGeometryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpGeometryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpGeometrySetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpGeometryGetPluginOffset(RwUInt32 pluginID);
RwBool RpGeometryValidatePlugins(const RpGeometry *geometry);

// The geometry chunk. The reader is called just past the chunk's header.
RwUInt32 RpGeometryStreamGetSize(const RpGeometry *geometry);
const RpGeometry *RpGeometryStreamWrite(const RpGeometry *geometry, RwStream *stream);
RpGeometry *RpGeometryStreamRead(RwStream *stream);
RpGeometryChunkInfo *RpGeometryStreamReadHeader(RwStream *stream, RpGeometryChunkInfo *info, RwInt32 *size);

// Engine-internal: the geometry module's registration (engine plug-in 0x503), the registry,
// the bin-mesh entry's registration on geometries, and the size of the geometry struct.
RwInt32 rpGeometryModuleRegister();
RwPluginRegistry *rpGeometryRegistry();
RwInt32 rpGeometryBinMeshRegister();
RwUInt32 rpGeometryStructSize(const RpGeometry *geometry);
// The texture-coordinate set count a format asks for (bits 16-23, else from flags 0x80 and 0x04).
RwInt32 rpGeometryFormatTexCoordSets(RwUInt32 format);
