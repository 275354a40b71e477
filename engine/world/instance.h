// Instancing on Direct3D 9: the platform-independent data of a geometry (or an atomic's
// interpolated morph targets) or of a world sector, turned into one or two vertex streams, one
// 16-bit index buffer for all meshes, a vertex declaration and a record per mesh, kept in a
// resource-arena entry (or on the heap while an object is instanced ahead of rendering).
#pragma once

#include <cstddef>

#include "engine/core/resources.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/resource.h"

struct RpAtomic;
struct RpMaterial;
struct RpMeshHeader;
struct RpWorld;
struct RpWorldSector;
struct RwResourceEntry;
struct RwTexCoords;
struct RpVertexNormal;

struct RpD3D9VertexStream {
    gfx::VertexBuffer *vertexBuffer;
    RwUInt32 offset;  // of the first vertex in the buffer
    RwUInt32 stride;
    RwUInt16 geometryFlags;  // the usage bits of the elements in this stream
    RwUInt8 managed;         // 1: space in a pooled managed buffer; 0: a dynamic buffer of its own
    RwUInt8 dynamicLock;     // 1: the dynamic buffer is not released with the instance
};

struct RpD3D9MeshInstance {
    RwUInt32 numIndex;  // 0 when not indexed
    RwUInt32 minVert;
    RpMaterial *material;
    RwUInt32 vertexAlpha;  // a prelight colour of the mesh's range has alpha below 255
    gfx::VertexShader *vertexShader;
    RwUInt32 baseIndex;  // BaseVertexIndex of the draw
    RwUInt32 numVertices;
    RwUInt32 startIndex;
    RwUInt32 numPrimitives;
};

struct RpD3D9InstanceHeader {
    RwUInt32 serialNumber;  // of the mesh header the data was built from
    RwUInt32 numMeshes;
    gfx::IndexBuffer *indexBuffer;
    RwUInt32 primType;
    RpD3D9VertexStream vertexStream[2];
    RwUInt32 useOffsets;
    gfx::VertexDeclaration *vertexDeclaration;
    RwUInt32 totalNumIndex;
    RwUInt32 totalNumVertex;
    // A skin blended in software into its own stream 0 (not the rotating buffers): the
    // positions and normals there are the last pose, written again from the geometry once the
    // skin is drawn without a blend.
    RwUInt32 posed;
    // numMeshes mesh records follow
};

inline RpD3D9MeshInstance *rpD3D9InstanceMeshes(RpD3D9InstanceHeader *header)
{
    return reinterpret_cast<RpD3D9MeshInstance *>(header + 1);
}
inline RpD3D9InstanceHeader *rpD3D9InstanceOf(RwResourceEntry *entry)
{
    return static_cast<RpD3D9InstanceHeader *>(rwResourceEntryData(entry));
}

// The vertex positions (three floats each) that the device instance of a geometry keeps in a
// readable vertex buffer: a model loaded for drawing gives its own copy of its vertices up, and
// its shape lives on only there.
struct RpGeometry;
struct RpD3D9InstancePositions {
    const RpD3D9InstanceHeader *instance = nullptr;
    const RwUInt8 *bytes = nullptr;  // the buffer's bytes
    size_t size = 0;
    size_t first = 0;  // where vertex 0's position starts
    size_t stride = 0;

    // Vertex i's position; false past the instance's vertices or the buffer.
    bool Get(size_t i, RwV3d &v) const;
};
// False when the geometry has no instance or its instance keeps no readable positions.
bool RpD3D9GetInstancePositions(const RpGeometry *geometry, RpD3D9InstancePositions &out);

typedef RwBool (*RpD3D9AllInOneInstanceCallBack)(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance);
typedef RwBool (*RpD3D9AllInOneReinstanceCallBack)(void *object, RwResourceEntry *entry,
                                                   RpD3D9AllInOneInstanceCallBack instanceCallback);

// Object types of RpD3D9InstanceDataCreate.
constexpr RwInt32 rpD3D9INSTANCEATOMIC = 1;
constexpr RwInt32 rpD3D9INSTANCEWORLDSECTOR = -1;
// Mesh header flag: the meshes are drawn without indices.
constexpr RwUInt32 rpMESHHEADERUNINDEXED = 0x100;
constexpr RwUInt32 rpD3D9INSTANCEHINT = 0x3050D;

RwResourceEntry *RpD3D9InstanceDataCreate(void *object, void *owner, RwInt32 type, RwResourceEntry **ownerRef,
                                          RpMeshHeader *meshHeader, RpD3D9AllInOneInstanceCallBack instanceCallback,
                                          RwBool native);
void RpD3D9InstanceDataDestroy(RwResourceEntry *entry);
// The sector's instance for drawing: in a world that is not native, kept when the sector's
// meshes have not changed since it was made, else made again. *entry is the instance to draw
// (null when there is none); false when a needed instance could not be made.
struct RpWorldSector;
RwBool RpD3D9WorldSectorUseInstance(RpWorldSector *sector, RwUInt32 worldFlags,
                                    RpD3D9AllInOneInstanceCallBack instanceCallback, RwResourceEntry **entry);
// The same for an atomic: a native geometry's own instance as it stands; else the geometry's (one
// morph target) or the atomic's (several) instance, refreshed through `reinstance` (when given)
// after the geometry was locked or while it morphs, made again when the meshes changed.
struct RpAtomic;
RwBool RpD3D9AtomicUseInstance(RpAtomic *atomic, RpD3D9AllInOneInstanceCallBack instanceCallback,
                               RpD3D9AllInOneReinstanceCallBack reinstance, RwResourceEntry **entry);

RwBool RpD3D9AtomicInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance);
RwBool RpD3D9AtomicReinstanceCallback(void *object, RwResourceEntry *entry,
                                      RpD3D9AllInOneInstanceCallBack instanceCallback);
RwBool RpD3D9WorldSectorInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance);

// Lays out an instance's vertex elements: each element goes to stream 0 (the dynamic stream
// when there are two) or to the last stream, whose stride and usage bits grow with it.
class RpD3D9DeclarationBuilder {
public:
    RpD3D9DeclarationBuilder(RpD3D9InstanceHeader *instance, RwUInt32 numStreams)
        : m_instance(instance), m_numStreams(numStreams)
    {
    }
    void Add(RwUInt32 type, RwUInt32 usage, RwUInt32 index, RwUInt32 usageBit, bool inDynamicStream);
    // Drops a second stream that received nothing, sorts the elements into stream and offset
    // order and creates the instance's declaration. False when the device refuses it.
    RwBool Finish();
    RwUInt32 GetNumStreams() const { return m_numStreams; }
    // The elements in order, ended by the end marker once finished.
    const gfx::VertexElement *GetElements() const { return m_elements; }

private:
    RpD3D9InstanceHeader *m_instance;
    RwUInt32 m_numStreams;
    gfx::VertexElement m_elements[16];
    RwUInt32 m_numElements = 0;
};

// Sets the instance's index buffer (when it has one), its vertex streams and its declaration
// on the device.
void RpD3D9InstanceSetStreams(RpD3D9InstanceHeader *instance);

// Index helpers. The strip conversion writes at most `capacity` indices.
void RpD3D9IndicesGetRange(const RwUInt16 *indices, RwUInt32 count, RwUInt32 *numVertices, RwUInt32 *minimum);
RwUInt32 RpD3D9TriStripToTriList(RwUInt16 *destination, const RwUInt16 *strip, RwUInt32 count, RwUInt32 base,
                                 RwUInt32 capacity);
void RpD3D9SortTriangles(RwUInt16 *indices, RwUInt32 count);
bool RpD3D9ElementCompare(const gfx::VertexElement &a, const gfx::VertexElement &b);
RwUInt32 RpD3D9PrimitiveTypeOf(const RpMeshHeader *header);

// One tangent a vertex from the positions, normals (float or packed bytes) and coordinates of
// the instance's triangles; returns the element size.
RwUInt32 RpD3D9WriteTangents(RwUInt32 type, void *destination, const RwV3d *positions, const RwV3d *normals,
                             const RpVertexNormal *packedNormals, const RwTexCoords *coords,
                             RpD3D9InstanceHeader *instance, RwUInt32 stride);

// Instances every sector of a world once, without drawing; called while a camera of the world
// is updating. True.
RwBool RpWorldInstance(RpWorld *world);
