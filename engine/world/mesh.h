// Mesh headers: the drawable form of a geometry's or world sector's triangles, one mesh per
// material, each an index list that is a triangle list or a single triangle strip. Build meshes
// collect triangles; the list builder and the strip builders (tristrip.h) turn them into mesh
// headers. The bin-mesh extension entry (plug-in 0x50E) stores a mesh header with its owner.
#pragma once

#include "engine/core/types.h"

struct RpMaterial;
struct RpMaterialList;
struct RwStream;

enum RpMeshHeaderFlags : RwUInt32 {
    rpMESHHEADERTRILIST = 0x00,
    rpMESHHEADERTRISTRIP = 0x01,
    rpMESHHEADERTRIFAN = 0x02,
    rpMESHHEADERLINELIST = 0x04,
    rpMESHHEADERPOLYLINE = 0x08,
    rpMESHHEADERPOINTLIST = 0x10,
};

// One block: the header, then numMeshes RpMesh records, then every mesh's indices in mesh order.
struct RpMeshHeader {
    RwUInt32 flags;
    RwUInt16 numMeshes;
    RwUInt16 serialNum;  // from the mesh module's counter: a rebuilt header has a new one
    RwUInt32 totalIndicesInMesh;
    RwUInt32 firstMeshOffset;  // 0: the meshes follow the header
};

struct RpMesh {
    RwUInt16 *indices;
    RwUInt32 numIndices;
    RpMaterial *material;
};

inline RpMesh *rpMeshHeaderGetMeshes(RpMeshHeader *header)
{
    return reinterpret_cast<RpMesh *>(reinterpret_cast<RwUInt8 *>(header + 1) + header->firstMeshOffset);
}

struct RpBuildMeshTriangle {
    RwUInt16 vertIndex[3];
    RpMaterial *material;
    RwUInt16 matIndex;
    // First-appearance numbers within the owner of the material's texture, of that texture's
    // raster and of the material's pipeline: the builders sort by them.
    RwUInt16 textureIndex;
    RwUInt16 rasterIndex;
    RwUInt16 pipelineIndex;
};

struct RpBuildMesh {
    RwInt32 triangleBufferSize;
    RwInt32 numTriangles;
    RpBuildMeshTriangle *meshTriangles;
};

typedef RpMeshHeader *(*RpTriStripMeshCallBack)(RpBuildMesh *buildMesh, void *data);
typedef RpMesh *(*RpMeshCallBack)(RpMesh *mesh, RpMeshHeader *meshHeader, void *data);

constexpr RwUInt32 rwID_MESHMODULE = 0x502;
constexpr RwUInt32 rwID_BINMESHPLUGIN = 0x50E;
// Owner flag (geometry or world): the vertex and triangle data live only in the device instance.
constexpr RwUInt32 rpMESHOWNERNATIVE = 0x01000000;

// Mesh headers.
RpMeshHeader *RpMeshHeaderCreate(RwUInt32 size);
RwBool RpMeshHeaderDestroy(RpMeshHeader *header);
RpMeshHeader *RpMeshHeaderForAllMeshes(RpMeshHeader *header, RpMeshCallBack callBack, void *data);
RwUInt16 RpMeshGetNextSerialNumber();
// The shared header of owners without triangles: every field zero, never freed.
RpMeshHeader *rpMeshGetEmptyHeader();
// The primitive type (1 line list ... 6 point list) of a header's kind, and back; 0 for an
// unknown kind.
RwUInt32 RpMeshHeaderGetPrimType(const RpMeshHeader *header);
RwUInt32 RpMeshPrimTypeToMeshFlags(RwUInt32 primType);

// Build meshes.
RpBuildMesh *RpBuildMeshCreate(RwUInt32 bufferSize);
RwBool RpBuildMeshDestroy(RpBuildMesh *buildMesh);
RpBuildMesh *RpBuildMeshAddTriangle(RpBuildMesh *buildMesh, RpMaterial *material, RwInt32 vert1, RwInt32 vert2,
                                    RwInt32 vert3, RwUInt16 matIndex, RwUInt16 textureIndex, RwUInt16 rasterIndex,
                                    RwUInt16 pipelineIndex);
// Flags bit 0 builds strips with the current strip method, else a triangle list. On success the
// build mesh is destroyed; on failure it is left to the caller.
RpMeshHeader *RpBuildMeshCreateMeshHeader(RpBuildMesh *buildMesh, RwUInt32 flags);
RpMeshHeader *RpBuildMeshGenerateTriList(RpBuildMesh *buildMesh, void *data);

// The strip method: null installs the default strip builder with data 0.
RwBool RpMeshSetTriStripMethod(RpTriStripMeshCallBack callBack, void *data);
RwBool RpMeshGetTriStripMethod(RpTriStripMeshCallBack *callBack, void **data);

// The bin-mesh extension entry. The owner's flags say whether it is native (no indices stored).
// The reader refuses kinds, counts, material indices and vertex indices (below numVertices,
// when that is not negative) that do not fit the owner and the entry's length.
RwInt32 RpMeshSize(const RpMeshHeader *header, RwUInt32 ownerFlags);
RwStream *RpMeshWrite(const RpMeshHeader *header, RwUInt32 ownerFlags, RwStream *stream, const RpMaterialList *matList);
RpMeshHeader *RpMeshRead(RwStream *stream, RwInt32 binaryLength, RwUInt32 ownerFlags, RwInt32 numVertices,
                         const RpMaterialList *matList);

// Engine-internal: the mesh module's registration (engine plug-in 0x502).
RwInt32 rpMeshModuleRegister();
