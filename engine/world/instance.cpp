// Instance data: creation with the shared index buffer, destruction, and the atomic instance
// and re-instance callbacks.
#include "engine/world/instance.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/pipeline.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "engine/world/vertex_encode.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"

namespace {

// The pipeline plug-in whose atomics always get one stream.
constexpr RwUInt32 singleStreamPipelineId = 0x12E;

// Without hardware transform and lighting, RpD3D9AtomicInstanceCallback puts the whole vertex in
// one stream, whatever the geometry's usage flags say.
bool HardwareTnL() { return (rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) != 0; }
// Tells whether a stream may start at a byte offset inside its vertex buffer. With two streams,
// that decides whether the static one may share a managed buffer and whether useOffsets is set.
bool StreamOffsets() { return (rwD3D9Device.caps.devCaps2 & gfx::DEVCAPS2_STREAMOFFSET) != 0; }

// Turns a count of indices, or of vertices for unindexed meshes, into a primitive count. A strip
// of 5 gives 3 triangles and a list of 7 gives 2, the odd index being ignored. The guards on
// strips and fans keep the unsigned subtraction from wrapping when there are too few indices for
// one primitive.
RwUInt32 PrimitiveCount(RwUInt32 type, RwUInt32 n)
{
    switch (type) {
    case gfx::PT_LINELIST:
        return n / 2;
    case gfx::PT_LINESTRIP:
        return n > 0 ? n - 1 : 0;
    case gfx::PT_TRIANGLELIST:
        return n / 3;
    case gfx::PT_TRIANGLESTRIP:
    case gfx::PT_TRIANGLEFAN:
        return n > 2 ? n - 2 : 0;
    default:
        return 0;
    }
}

// Gives the vertex buffers back by the route they came from. A managed stream is a range of a
// buffer, so it is returned with its stride and byte size; totalNumVertex must therefore still
// hold the count it was created with. Other buffers are destroyed here unless dynamicLock marks
// them as borrowed from the rotating buffers.
void ReleaseStreams(RpD3D9InstanceHeader *instance)
{
    for (RpD3D9VertexStream &stream : instance->vertexStream) {
        if (stream.vertexBuffer) {
            if (stream.managed) {
                RwD3D9DestroyVertexBuffer(stream.stride, stream.stride * instance->totalNumVertex, stream.vertexBuffer,
                                          stream.offset);
            } else if (stream.offset == 0 && !stream.dynamicLock) {
                RwD3D9DynamicVertexBufferDestroy(stream.vertexBuffer);
            }
        }
        // The reset also clears the stride and geometry flags, which RpD3D9DeclarationBuilder::Add
        // accumulates and so must find empty.
        stream = RpD3D9VertexStream{};
    }
}

// Finds the geometry behind an entry's owner by the type byte in the object header, so the owner
// must begin with an RwObjectHeader. An owner that is neither a geometry nor an atomic, such as a
// world sector, gives null, as does a null owner.
RpGeometry *GeometryOfOwner(void *owner)
{
    if (!owner) {
        return nullptr;
    }
    const RwUInt8 type = static_cast<RwObjectHeader *>(owner)->type;
    if (type == rpGEOMETRY) {
        return static_cast<RpGeometry *>(owner);
    }
    if (type == rpATOMIC) {
        return static_cast<RpAtomic *>(owner)->geometry;
    }
    return nullptr;
}

// Where each element of a declaration sits.
struct ElementPlace {
    // While this is false the other fields carry no meaning; Find returns such a place for an
    // element the declaration lacks.
    bool present = false;
    RwUInt32 stream = 0;
    RwUInt32 offset = 0;
    RwUInt32 type = 0;
};

// The scan stops at the end marker and has no other bound, so the array must be terminated. Both
// callers of WriteAtomic see to that: Finish appends the marker, and the re-instance path writes
// it over the last element fetched.
ElementPlace Find(const gfx::VertexElement *elements, RwUInt32 usage, RwUInt32 usageIndex)
{
    for (const gfx::VertexElement *e = elements; e->type != gfx::DECLTYPE_UNUSED; ++e) {
        if (e->usage == usage && e->usageIndex == usageIndex) {
            return ElementPlace{true, e->stream, e->offset, e->type};
        }
    }
    return ElementPlace{};
}

// Writes the geometry's elements into the streams the mask selects (both instancings).
bool WriteAtomic(RpAtomic *atomic, RpD3D9InstanceHeader *instance, const gfx::VertexElement *elements,
                 RwUInt32 numStreams, RwUInt32 mask, bool first)
{
    RpGeometry *const geometry = atomic->geometry;
    const RwUInt32 count = instance->totalNumVertex;
    // A stream left null here is not being written this time: destination() then gives null for
    // its elements and the writes below pass over them.
    RwUInt8 *locked[2] = {nullptr, nullptr};
    for (RwUInt32 i = 0; i < numStreams && i < 2; ++i) {
        RpD3D9VertexStream &stream = instance->vertexStream[i];
        if (!stream.vertexBuffer) {
            continue;
        }
        RwUInt32 flags = gfx::LOCK_NOSYSLOCK;
        // A re-instance locks just the streams holding something the mask names, so a change to
        // texture coordinates need not touch a stream of positions.
        if (!first) {
            if (mask != rpGEOMETRYLOCKALL && !(mask & stream.geometryFlags)) {
                continue;
            }
            // Discarding drops the old contents of the buffer, so the mask is widened to cover
            // everything in the stream. If a stream holds positions and normals and the normals
            // alone were locked, the positions are written again too.
            if (!stream.managed) {
                flags |= gfx::LOCK_DISCARD;
                mask |= stream.geometryFlags;  // a discarded buffer must be written whole
            }
        }
        void *data = nullptr;
        // On failure the streams locked so far are unlocked before leaving, so that no buffer
        // stays locked.
        if (gfx::Failed(stream.vertexBuffer->Lock(stream.offset, stream.stride * count, &data, flags))) {
            for (RwUInt32 j = 0; j < i; ++j) {
                if (locked[j]) {
                    instance->vertexStream[j].vertexBuffer->Unlock();
                }
            }
            return false;
        }
        locked[i] = static_cast<RwUInt8 *>(data);
    }
    // Null stands for an element that is absent or whose stream is not locked. strideOf has no
    // such check, so it is called after destination() has given a pointer.
    auto destination = [&](const ElementPlace &place) -> RwUInt8 * {
        return place.present && place.stream < 2 && locked[place.stream] ? locked[place.stream] + place.offset
                                                                         : nullptr;
    };
    auto strideOf = [&](const ElementPlace &place) { return instance->vertexStream[place.stream].stride; };

    const ElementPlace position = Find(elements, gfx::DECLUSAGE_POSITION, 0);
    const ElementPlace normal = Find(elements, gfx::DECLUSAGE_NORMAL, 0);
    const bool normals = (geometry->flags & rpGEOMETRYNORMALS) != 0;
    // With a single morph target both ends stay at 0, which selects the plain copy below.
    RwInt32 start = 0, end = 0;
    RwReal t = 0.0f;
    if (geometry->numMorphTargets > 1) {
        const RpInterpolator &in = atomic->interpolator;
        // Indices outside the morph target array fall back to target 0, so the references taken
        // below stay inside it.
        const bool valid = in.startMorphTarget >= 0 && in.startMorphTarget < geometry->numMorphTargets &&
                           in.endMorphTarget >= 0 && in.endMorphTarget < geometry->numMorphTargets;
        start = valid ? in.startMorphTarget : 0;
        end = valid ? in.endMorphTarget : 0;
        // The fraction of the way from the start target to the end target: a position of 0.25 with
        // a recipTime of 2 gives 0.5.
        t = in.position * in.recipTime;
    }
    const RpMorphTarget &a = geometry->morphTarget[start];
    const RpMorphTarget &b = geometry->morphTarget[end];
    if (a.verts) {
        // With equal ends or a zero fraction the result is the start target itself, so it is
        // copied without blending, and just for the parts the mask names.
        if (start == end || t == 0.0f) {
            if ((mask & rpGEOMETRYLOCKVERTICES) && destination(position)) {
                RpD3D9WriteVectors(position.type, destination(position), a.verts, static_cast<RwInt32>(count),
                                   strideOf(position));
            }
            if (normals && a.normals && (mask & rpGEOMETRYLOCKNORMALS) && destination(normal)) {
                RpD3D9WriteVectors(normal.type, destination(normal), a.normals, static_cast<RwInt32>(count),
                                   strideOf(normal));
            }
        } else {
            // Blended vectors depend on the atomic's interpolator as well as on the geometry, so
            // they are written whenever their stream is locked, without asking the mask. Both
            // targets must have the array in question.
            if (destination(position) && b.verts) {
                RpD3D9WriteInterpolatedVectors(position.type, destination(position), a.verts, b.verts, t,
                                               static_cast<RwInt32>(count), strideOf(position));
            }
            if (normals && a.normals && b.normals && destination(normal)) {
                RpD3D9WriteInterpolatedVectors(normal.type, destination(normal), a.normals, b.normals, t,
                                               static_cast<RwInt32>(count), strideOf(normal));
            }
        }
    }
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    const ElementPlace colour = Find(elements, gfx::DECLUSAGE_COLOR, 0);
    if ((geometry->flags & rpGEOMETRYPRELIT) && geometry->preLitLum && (mask & rpGEOMETRYLOCKPRELIGHT) &&
        destination(colour)) {
        // Colours are written mesh by mesh, not in one run, because the result of the write is
        // kept per mesh in vertexAlpha. Meshes whose vertex ranges overlap write the same colours
        // twice, which does no harm.
        for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
            RpD3D9MeshInstance &mesh = meshes[m];
            if (mesh.minVert + mesh.numVertices > count) {
                continue;  // checked when the instance was made; never past the arrays
            }
            mesh.vertexAlpha = RpD3D9WritePrelightColors(destination(colour) + mesh.minVert * strideOf(colour),
                                                         geometry->preLitLum + mesh.minVert,
                                                         static_cast<RwInt32>(mesh.numVertices), strideOf(colour));
        }
    }
    for (RwInt32 set = 0; set < geometry->numTexCoordSets; ++set) {
        const ElementPlace coords = Find(elements, gfx::DECLUSAGE_TEXCOORD, static_cast<RwUInt32>(set));
        // The lock bit moves up one place per set, so one set can be rewritten while the others
        // keep their contents.
        if ((mask & (rpGEOMETRYLOCKTEXCOORDS1 << set)) && destination(coords) && geometry->texCoords[set]) {
            RpD3D9WriteTexCoords(coords.type, destination(coords), geometry->texCoords[set],
                                 static_cast<RwInt32>(count), strideOf(coords));
        }
    }
    const ElementPlace tangent = Find(elements, gfx::DECLUSAGE_TANGENT, 0);
    // Tangents are derived from positions, normals and the last texture coordinate set, so a
    // change to their sources must rewrite them. The mask 0xFF2 covers the eight bits 0x010 to
    // 0x800, which the declaration gives to texture coordinate sets, and bit 0x002. The test for
    // at least one set protects the index numTexCoordSets - 1. The start morph target is used
    // unblended.
    if ((RpD3D9GeometryGetUsageFlags(geometry) & rpD3D9USAGETANGENT) && geometry->numTexCoordSets > 0 &&
        (mask & 0xFF2) && destination(tangent) && a.verts && a.normals) {
        RpD3D9WriteTangents(tangent.type, destination(tangent), a.verts, a.normals, nullptr,
                            geometry->texCoords[geometry->numTexCoordSets - 1], instance, strideOf(tangent));
    }
    for (RwUInt32 i = 0; i < 2; ++i) {
        if (locked[i]) {
            instance->vertexStream[i].vertexBuffer->Unlock();
        }
    }
    return true;
}

}  // namespace

// Translates the mesh header's primitive type to the Direct3D one. An unknown type gives 0, for
// which PrimitiveCount also gives 0 primitives.
RwUInt32 RpD3D9PrimitiveTypeOf(const RpMeshHeader *header)
{
    switch (RpMeshHeaderGetPrimType(header)) {
    case 1:
        return gfx::PT_LINELIST;
    case 2:
        return gfx::PT_LINESTRIP;
    case 3:
        return gfx::PT_TRIANGLELIST;
    case 4:
        return gfx::PT_TRIANGLESTRIP;
    case 5:
        return gfx::PT_TRIANGLEFAN;
    case 6:
        return gfx::PT_POINTLIST;
    default:
        return 0;
    }
}

// Finds the span of vertices the indices cover, not the number of different ones: indices 7, 4, 9
// give a minimum of 4 and 6 vertices, 4 to 9. An empty list gives zeros without reading the
// pointer, which may then be null.
void RpD3D9IndicesGetRange(const RwUInt16 *indices, RwUInt32 count, RwUInt32 *numVertices, RwUInt32 *minimum)
{
    if (count == 0) {
        *numVertices = 0;
        *minimum = 0;
        return;
    }
    RwUInt32 lo = indices[0], hi = indices[0];
    for (RwUInt32 i = 1; i < count; ++i) {
        lo = indices[i] < lo ? indices[i] : lo;
        hi = indices[i] > hi ? indices[i] : hi;
    }
    *minimum = lo;
    *numVertices = hi - lo + 1;
}

// Writes a strip as separate triangles with indices relative to base, and returns how many indices
// were written. For the strip 5, 6, 7, 8 with base 5 the output is 0, 1, 2 and 3, 2, 1. Writing i
// + 2 < count, not i < count - 2, keeps strips of fewer than two indices from wrapping around.
RwUInt32 RpD3D9TriStripToTriList(RwUInt16 *destination, const RwUInt16 *strip, RwUInt32 count, RwUInt32 base,
                                 RwUInt32 capacity)
{
    RwUInt32 written = 0;
    for (RwUInt32 i = 0; i + 2 < count; ++i) {
        const RwUInt16 a = strip[i], b = strip[i + 1], c = strip[i + 2];
        // A repeated index makes a triangle without area, used to join strips, so it is dropped.
        // The position i still advances over it, which keeps the winding of the triangles that
        // follow right.
        if (a == b || b == c || a == c) {
            continue;
        }
        // Stops at a triangle boundary, so a full buffer never ends in part of a triangle.
        if (written + 3 > capacity) {
            break;
        }
        // Successive triangles of a strip alternate in winding. The odd ones are written back to
        // front so that the whole list faces the same way.
        if (i % 2 == 0) {
            destination[written] = static_cast<RwUInt16>(a - base);
            destination[written + 1] = static_cast<RwUInt16>(b - base);
            destination[written + 2] = static_cast<RwUInt16>(c - base);
        } else {
            destination[written] = static_cast<RwUInt16>(c - base);
            destination[written + 1] = static_cast<RwUInt16>(b - base);
            destination[written + 2] = static_cast<RwUInt16>(a - base);
        }
        written += 3;
    }
    return written;
}

// Reorders whole triangles in place so that those sharing low vertex numbers come together. The
// corners inside a triangle are not moved, since that could flip its winding. Indices beyond the
// last whole triangle stay where they are.
void RpD3D9SortTriangles(RwUInt16 *indices, RwUInt32 count)
{
    struct Triangle {
        RwUInt16 v[3];
    };
    // Relies on Triangle being exactly three 16-bit indices with no padding, so that the index
    // array can be viewed as an array of them.
    auto *const triangles = reinterpret_cast<Triangle *>(indices);
    // The key packs the corners, sorted ascending, into one number with the lowest on top.
    // Triangle (3, 4, 2) has key 2, 3, 4 and so goes before (5, 2, 9), whose key is 2, 5, 9.
    // Sorting a copy leaves the triangle itself alone.
    auto key = [](const Triangle &t) {
        RwUInt16 s[3] = {t.v[0], t.v[1], t.v[2]};
        std::sort(s, s + 3);
        return (static_cast<RwUInt64>(s[0]) << 32) | (static_cast<RwUInt64>(s[1]) << 16) | s[2];
    };
    // A stable sort keeps triangles with the same three vertices in their original order.
    std::stable_sort(triangles, triangles + count / 3,
                     [&](const Triangle &x, const Triangle &y) { return key(x) < key(y); });
}

// Orders elements by stream and then by offset, for the sort in RpD3D9DeclarationBuilder::Finish.
bool RpD3D9ElementCompare(const gfx::VertexElement &a, const gfx::VertexElement &b)
{
    return a.stream != b.stream ? a.stream < b.stream : a.offset < b.offset;
}

// Builds an instance in three steps: the entry with its header and mesh records, then the index
// buffer, then the vertex data through the callback. The object is what the callback reads, while
// the owner is what the entry is recorded under; they differ when an atomic instances data its
// geometry owns. Null is returned when the entry cannot be allocated or the callback fails. A
// failed index buffer does not end the creation: indexBuffer stays null and totalNumIndex 0.
RwResourceEntry *RpD3D9InstanceDataCreate(void *object, void *owner, RwInt32 type, RwResourceEntry **ownerRef,
                                          RpMeshHeader *meshHeader, RpD3D9AllInOneInstanceCallBack instanceCallback,
                                          RwBool native)
{
    const RwUInt32 numMeshes = meshHeader->numMeshes;
    // The mesh records share one allocation with the header, so freeing the entry frees both.
    const RwInt32 size = static_cast<RwInt32>(sizeof(RpD3D9InstanceHeader) +
                                              sizeof(RpD3D9MeshInstance) * static_cast<size_t>(numMeshes));
    RwResourceEntry *entry = nullptr;
    if (native) {
        // Kept on the heap: an instance that is the only copy of its data is never evicted.
        // Its owner is recorded, so that destroying it still takes the owner off the
        // re-instance list and clears the owner's slot.
        entry = static_cast<RwResourceEntry *>(
            RwMalloc(sizeof(RwResourceEntry) + static_cast<size_t>(size), rpD3D9INSTANCEHINT));
        if (!entry) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
            return nullptr;
        }
        entry->link.next = entry->link.prev = nullptr;
        entry->size = size;
        entry->owner = owner;
        entry->ownerRef = ownerRef;
        entry->destroyNotify = RpD3D9InstanceDataDestroy;
        if (ownerRef) {
            *ownerRef = entry;
        }
    } else {
        entry = RwResourcesAllocateEntry(owner, ownerRef, size, RpD3D9InstanceDataDestroy);
        if (!entry) {
            return nullptr;
        }
    }
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    // Clearing must come before any field is set. The callback's ReleaseStreams and
    // RpD3D9InstanceDataDestroy both test the buffer pointers, so these must be null until
    // something is created.
    std::memset(static_cast<void *>(instance), 0, static_cast<size_t>(size));
    // The use functions compare this with the mesh header's number; a difference means the meshes
    // were rebuilt and the instance is stale.
    instance->serialNumber = meshHeader->serialNum;
    instance->numMeshes = numMeshes;

    RpMesh *const meshes = rpMeshHeaderGetMeshes(meshHeader);
    RpD3D9MeshInstance *const records = rpD3D9InstanceMeshes(instance);
    RwUInt32 primType = RpD3D9PrimitiveTypeOf(meshHeader);
    const bool indexed = !(meshHeader->flags & rpMESHHEADERUNINDEXED);
    RwUInt32 total = 0;
    bool convert = false;
    if (indexed) {
        for (RwUInt32 m = 0; m < numMeshes; ++m) {
            total += meshes[m].numIndices;
        }
        RwUInt32 triangles = 0;
        if (type == rpD3D9INSTANCEATOMIC) {
            triangles = static_cast<RwUInt32>(static_cast<RpAtomic *>(object)->geometry->numTriangles);
        } else if (type == rpD3D9INSTANCEWORLDSECTOR) {
            triangles = static_cast<RpWorldSector *>(object)->numTriangles;
        }
        // A strip becomes a triangle list when the list is shorter. With 100 triangles and 340
        // strip indices the list needs 300, so it is converted; with 250 strip indices it stays a
        // strip. Just atomics and world sectors are considered, as their triangle counts are known
        // here.
        if (total > 0 && (meshHeader->flags & rpMESHHEADERTRISTRIP) &&
            (type == rpD3D9INSTANCEATOMIC || type == rpD3D9INSTANCEWORLDSECTOR) && triangles * 3 < total) {
            convert = true;
            // From here on total is the size of the buffer in list indices, and the loop below
            // uses it as the limit for what conversion may write.
            total = triangles * 3;
        }
    }
    RwUInt16 *indices = nullptr;
    if (indexed && total > 0) {
        void *data = nullptr;
        if (RwD3D9IndexBufferCreate(total, &instance->indexBuffer)) {
            // If the lock fails the buffer is released at once, since it would hold no indices.
            // With indices null, the loop below still fills in the vertex ranges.
            if (gfx::Failed(instance->indexBuffer->Lock(0, 0, &data, 0))) {
                instance->indexBuffer->Release();
                instance->indexBuffer = nullptr;
            } else {
                indices = static_cast<RwUInt16 *>(data);
            }
        } else {
            instance->indexBuffer = nullptr;
        }
    }
    if (convert) {
        primType = gfx::PT_TRIANGLELIST;
    }
    instance->primType = primType;
    instance->totalNumIndex = indices ? total : 0;
    RwUInt32 vertexBase = 0, startIndex = 0;
    for (RwUInt32 m = 0; m < numMeshes; ++m) {
        const RpMesh &mesh = meshes[m];
        RpD3D9MeshInstance &record = records[m];
        // Unindexed meshes use consecutive vertices, with numIndices as their vertex count: after
        // a mesh of 30, the next one begins at vertex 30.
        if (!indexed) {
            record.minVert = vertexBase;
            record.numVertices = mesh.numIndices;
            vertexBase += mesh.numIndices;
        } else {
            // A mesh without an index array is treated as empty, giving a range of zero vertices.
            RpD3D9IndicesGetRange(mesh.indices, mesh.indices ? mesh.numIndices : 0, &record.numVertices,
                                  &record.minVert);
        }
        record.material = mesh.material;
        RwUInt32 n = mesh.numIndices;
        if (indices) {
            record.startIndex = startIndex;
            RwUInt16 *const out = indices + startIndex;
            // Meshes are packed one after another, so a mesh may use just what the earlier ones
            // left.
            const RwUInt32 room = total - startIndex;
            RwUInt32 written = 0;
            if (!mesh.indices) {
                written = 0;
            } else if (convert) {
                written = RpD3D9TriStripToTriList(out, mesh.indices, mesh.numIndices, record.minVert, room);
            } else {
                written = mesh.numIndices < room ? mesh.numIndices : room;
                for (RwUInt32 i = 0; i < written; ++i) {
                    // Indices are stored relative to the mesh's lowest vertex, and baseIndex, set
                    // by the atomic callback, adds it back. With minVert 100, index 103 is stored
                    // as 3.
                    out[i] = static_cast<RwUInt16>(mesh.indices[i] - record.minVert);
                }
            }
            record.numIndex = written;
            // By now primType is the converted type, so this covers strips turned into lists as
            // well as meshes that were lists from the start.
            if (primType == gfx::PT_TRIANGLELIST) {
                RpD3D9SortTriangles(out, written);
            }
            // Advances by what was really written, since conversion may drop triangles; the next
            // mesh then follows without a gap.
            startIndex += written;
            n = written;
        }
        // Here n is the number of indices written, or the mesh's own count when there is no index
        // buffer to fill.
        record.numPrimitives = PrimitiveCount(primType, n);
    }
    if (indices) {
        instance->indexBuffer->Unlock();
    }
    // The callback runs last because it needs the vertex ranges in the mesh records. On failure
    // the entry is freed and the owner's slot cleared, so that no pointer to it remains there.
    if (!instanceCallback(object, instance, 0)) {
        RwResourcesFreeEntry(entry);
        if (ownerRef) {
            *ownerRef = nullptr;
        }
        return nullptr;
    }
    return entry;
}

// Releases what the instance holds; the memory of the entry itself is left to whoever destroys it.
// The dynamic test must come before ReleaseStreams, which resets the very fields it reads.
void RpD3D9InstanceDataDestroy(RwResourceEntry *entry)
{
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    // A stream filled from the rotating buffers each frame (dynamicLock) may have none yet.
    const bool dynamic = (instance->vertexStream[0].vertexBuffer && !instance->vertexStream[0].managed) ||
                         (instance->vertexStream[1].vertexBuffer && !instance->vertexStream[1].managed) ||
                         instance->vertexStream[0].dynamicLock || instance->vertexStream[1].dynamicLock;
    if (dynamic) {
        // Instances with a dynamic stream are those whose geometry was put on the re-instance
        // list, so it is taken off here. A null owner or a world sector yields no geometry and is
        // passed over.
        if (RpGeometry *const geometry = GeometryOfOwner(entry->owner)) {
            RpD3D9ReinstanceListRemove(geometry);
        }
    }
    if (instance->indexBuffer) {
        instance->indexBuffer->Release();
        instance->indexBuffer = nullptr;
    }
    if (instance->vertexDeclaration) {
        RwD3D9DeleteVertexDeclaration(instance->vertexDeclaration);
        instance->vertexDeclaration = nullptr;
    }
    ReleaseStreams(instance);
}

// Works in two ways. A re-instance reads the layout back from the vertex declaration and rewrites
// what has been locked, keeping the buffers. A first instancing chooses the number of streams,
// builds the declaration, creates the buffers and fills them completely. Zero means failure.
RwBool RpD3D9AtomicInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    RpGeometry *const geometry = atomic->geometry;
    if (reinstance) {
        gfx::VertexElement elements[gfx::kMaxVertexElements + 1];
        RwUInt32 count = gfx::kMaxVertexElements + 1;
        if (!instance->vertexDeclaration ||
            gfx::Failed(instance->vertexDeclaration->GetDeclaration(elements, &count)) || count == 0) {
            return 1;  // nothing to rewrite: the instance keeps what it has
        }
        // WriteAtomic searches this array up to the end marker, so the last element is made one
        // explicitly.
        elements[count - 1] = gfx::kDeclEnd;
        RwUInt32 streams = 0;
        // The number of streams is the highest stream number plus one. The end marker is left out,
        // as its stream number names no real stream.
        for (RwUInt32 i = 0; i + 1 < count; ++i) {
            streams = elements[i].stream + 1u > streams ? elements[i].stream + 1u : streams;
        }
        return WriteAtomic(atomic, instance, elements, streams, geometry->lockedSinceLastInst, false);
    }

    const RwUInt32 usage = RpD3D9GeometryGetUsageFlags(geometry);
    const RwInt32 sets = geometry->numTexCoordSets;
    instance->totalNumVertex = static_cast<RwUInt32>(geometry->numVertices);
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        // WriteAtomic and the draw offsets rely on these ranges lying inside the geometry, so the
        // check comes before any buffer is created.
        if (meshes[m].minVert + meshes[m].numVertices > instance->totalNumVertex) {
            return 0;  // a mesh that names vertices the geometry does not have
        }
    }
    ReleaseStreams(instance);
    // One stream is enough when nothing is expected to change after instancing: at most one morph
    // target and no dynamic usage. Otherwise stream 0 takes the changing elements and stream 1 the
    // rest, so that an update rewrites less.
    const bool oneStream = (geometry->numMorphTargets <= 1 && !(usage & rpD3D9USAGEDYNAMICMASK)) || !HardwareTnL() ||
                           (atomic->pipeline && atomic->pipeline->pluginId == singleStreamPipelineId);
    RwUInt32 numStreams = oneStream ? 1 : 2;
    RwUInt32 layoutUsage = usage;
    if (!oneStream) {
        // Morphing rewrites positions and normals, so they are marked as changing even when the
        // usage flags do not say so.
        if (geometry->numMorphTargets > 1) {
            layoutUsage |= rpGEOMETRYLOCKVERTICES | rpGEOMETRYLOCKNORMALS;
        }
        RpD3D9ReinstanceListAdd(geometry);
    }
    const RwUInt32 supported = rpD3D9SupportedDeclTypes();
    RpD3D9DeclarationBuilder declaration(instance, numStreams);
    auto add = [&](RwUInt32 type, RwUInt32 usageCode, RwUInt32 index, RwUInt32 bit, bool dynamicStream) {
        declaration.Add(type, usageCode, index, bit, dynamicStream);
    };
    // The packed normal takes 4 bytes in place of the 12 of three floats, where the device
    // supports it.
    const RwUInt32 normalType = (supported & gfx::DTCAPS_DEC3N) ? gfx::DECLTYPE_DEC3N : gfx::DECLTYPE_FLOAT3;
    // The order of these calls fixes the layout, as an element goes at the current end of its
    // stream. In one stream, a position, packed normal, colour and one texture coordinate set sit
    // at offsets 0, 12, 16 and 20, with a stride of 28.
    add(gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION, 0, rpD3D9USAGEPOSITIONS,
        (layoutUsage & rpD3D9USAGEPOSITIONS) != 0);
    if (geometry->flags & rpGEOMETRYNORMALS) {
        add(normalType, gfx::DECLUSAGE_NORMAL, 0, rpD3D9USAGENORMALS, (layoutUsage & rpD3D9USAGENORMALS) != 0);
    }
    if (geometry->flags & rpGEOMETRYPRELIT) {
        add(gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0, rpD3D9USAGEPRELIGHT,
            (layoutUsage & rpD3D9USAGEPRELIGHT) != 0);
    }
    for (RwInt32 set = 0; set < sets; ++set) {
        const RwUInt32 bit = 0x010u << set;
        add(gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, static_cast<RwUInt32>(set), bit, (layoutUsage & bit) != 0);
    }
    // The tangent has no lock bit of its own, hence the 0. It goes in the changing stream when one
    // of the sources covered by 0xFF2 is marked as changing.
    if ((usage & rpD3D9USAGETANGENT) && sets > 0) {
        add(normalType, gfx::DECLUSAGE_TANGENT, 0, 0, (layoutUsage & 0xFF2) != 0);
    }
    if (!declaration.Finish()) {
        return 0;
    }
    // Finish may have dropped an empty second stream, so the count is read again.
    numStreams = declaration.GetNumStreams();
    const RwUInt32 count = instance->totalNumVertex;
    for (RwUInt32 i = 0; i < numStreams; ++i) {
        RpD3D9VertexStream &stream = instance->vertexStream[i];
        if (stream.stride == 0 || count == 0) {
            continue;
        }
        // Managed buffers may hand out a range at a nonzero offset. One stream can absorb that in
        // baseIndex; with two, the static stream needs a device that supports stream offsets.
        // Otherwise the stream gets a buffer of its own, starting at 0.
        if (oneStream || (i > 0 && StreamOffsets())) {
            if (!RwD3D9CreateVertexBuffer(stream.stride, stream.stride * count, &stream.vertexBuffer, &stream.offset)) {
                return 0;
            }
            stream.managed = 1;
        } else {
            stream.offset = 0;
            if (!RwD3D9DynamicVertexBufferCreate(stream.stride * count, &stream.vertexBuffer)) {
                return 0;
            }
            stream.managed = 0;
        }
    }
    if (numStreams == 1) {
        const RpD3D9VertexStream &stream = instance->vertexStream[0];
        for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
            // The stream's offset is folded into the base index as whole vertices: offset 640 with
            // stride 32 adds 20 to minVert. This needs the offset to be a multiple of the stride.
            meshes[m].baseIndex = (stream.stride ? stream.offset / stream.stride : 0) + meshes[m].minVert;
        }
        instance->useOffsets = 0;
    } else {
        // Two streams share one base index, so a single stream's offset cannot be folded into it;
        // useOffsets passes the offsets to the device instead.
        for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
            meshes[m].baseIndex = meshes[m].minVert;
        }
        instance->useOffsets = StreamOffsets() ? 1 : 0;
    }
    return WriteAtomic(atomic, instance, declaration.GetElements(), numStreams, rpGEOMETRYLOCKALL, true);
}

// Refreshes an existing instance. With one morph target the work goes to the given callback;
// otherwise the vertices are rewritten when the atomic's interpolator has moved or the geometry
// has been locked.
RwBool RpD3D9AtomicReinstanceCallback(void *object, RwResourceEntry *entry,
                                      RpD3D9AllInOneInstanceCallBack instanceCallback)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    RpGeometry *const geometry = atomic->geometry;
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    if (geometry->numMorphTargets == 1) {
        if (instanceCallback && !instanceCallback(object, instance, 1)) {
            return 0;
        }
        return 1;
    }
    if ((atomic->interpolator.flags & rpINTERPOLATORDIRTYINSTANCE) || geometry->lockedSinceLastInst) {
        // The instance callback takes its mask from the geometry, so positions and normals are
        // added for the length of the call: they must be blended again even if nobody locked them.
        // The real lock flags are put back afterwards.
        const RwUInt16 saved = geometry->lockedSinceLastInst;
        geometry->lockedSinceLastInst = static_cast<RwUInt16>(saved | rpGEOMETRYLOCKVERTICES | rpGEOMETRYLOCKNORMALS);
        RpD3D9AtomicInstanceCallback(object, instance, 1);
        geometry->lockedSinceLastInst = saved;
    }
    return 1;
}

// Gives the sector's instance, reusing the present one while its serial number matches the mesh
// header and replacing it otherwise. A native world's entry is handed out as it stands, without a
// serial check, and may be null.
RwBool RpD3D9WorldSectorUseInstance(RpWorldSector *sector, RwUInt32 worldFlags,
                                    RpD3D9AllInOneInstanceCallBack instanceCallback, RwResourceEntry **entry)
{
    *entry = sector->repEntry;
    if (worldFlags & rpWORLDNATIVE) {
        return 1;
    }
    if (*entry && rpD3D9InstanceOf(*entry)->serialNumber == sector->mesh->serialNum) {
        RwResourcesUseEntry(*entry);
        return 1;
    }
    if (*entry) {
        RwResourcesFreeEntry(*entry);
    }
    *entry = RpD3D9InstanceDataCreate(sector, sector, rpD3D9INSTANCEWORLDSECTOR, &sector->repEntry, sector->mesh,
                                      instanceCallback, (worldFlags & rpWORLDNATIVEINSTANCE) != 0);
    return *entry != nullptr;
}

RwBool RpD3D9AtomicUseInstance(RpAtomic *atomic, RpD3D9AllInOneInstanceCallBack instanceCallback,
                               RpD3D9AllInOneReinstanceCallBack reinstance, RwResourceEntry **entry)
{
    RpGeometry *const geometry = atomic->geometry;
    if (geometry->flags & rpGEOMETRYNATIVE) {
        *entry = geometry->repEntry;  // null once nothing holds the geometry's data: nothing to draw
        return 1;
    }
    // With one morph target the vertices are the same for all atomics of the geometry, so the
    // instance is kept on the geometry and shared. With more, the contents depend on the atomic's
    // interpolator, and it needs an instance of its own.
    RwResourceEntry **const slot = geometry->numMorphTargets == 1 ? &geometry->repEntry : &atomic->repEntry;
    void *const owner = geometry->numMorphTargets == 1 ? static_cast<void *>(geometry) : atomic;
    *entry = *slot;
    if (*entry && rpD3D9InstanceOf(*entry)->serialNumber == geometry->mesh->serialNum) {
        // A morphing atomic goes through the re-instance callback even without a lock; the
        // standard callback then decides from the dirty flag whether there is work.
        if ((geometry->lockedSinceLastInst || geometry->numMorphTargets > 1) && reinstance) {
            if (!reinstance(atomic, *entry, instanceCallback)) {
                RwResourcesFreeEntry(*entry);
                *entry = nullptr;
                return 0;
            }
            // Both marks are cleared after the callback has succeeded, since it reads them to
            // decide what to rewrite.
            atomic->interpolator.flags &= ~rpINTERPOLATORDIRTYINSTANCE;
            geometry->lockedSinceLastInst = 0;
        }
        RwResourcesUseEntry(*entry);
        return 1;
    }
    if (*entry) {
        RwResourcesFreeEntry(*entry);
    }
    *entry = RpD3D9InstanceDataCreate(atomic, owner, rpD3D9INSTANCEATOMIC, slot, geometry->mesh, instanceCallback,
                                      (geometry->flags & rpGEOMETRYNATIVEINSTANCE) != 0);
    if (!*entry) {
        return 0;
    }
    // A new instance was written whole, so earlier locks are already taken care of.
    geometry->lockedSinceLastInst = 0;
    return 1;
}

// Appends an element at the end of its stream. Changing elements go to stream 0 and the others to
// the last stream, which is also stream 0 when there is just one.
void RpD3D9DeclarationBuilder::Add(RwUInt32 type, RwUInt32 usage, RwUInt32 index, RwUInt32 usageBit,
                                   bool inDynamicStream)
{
    if (m_numElements + 1 >= sizeof(m_elements) / sizeof(m_elements[0])) {
        return;  // room is kept for the end marker
    }
    const RwUInt32 s = inDynamicStream ? 0 : m_numStreams - 1;
    RpD3D9VertexStream &stream = m_instance->vertexStream[s];
    m_elements[m_numElements++] = gfx::VertexElement{
        static_cast<RwUInt16>(s), static_cast<RwUInt16>(stream.stride), static_cast<RwUInt8>(type),
        gfx::DECLMETHOD_DEFAULT,  static_cast<RwUInt8>(usage),          static_cast<RwUInt8>(index)};
    // The stride so far was the new element's offset, so it may grow only after the element has
    // been stored.
    stream.stride += RpD3D9DeclTypeGetSize(type);
    // These bits later tell WriteAtomic which streams a lock concerns.
    stream.geometryFlags = static_cast<RwUInt16>(stream.geometryFlags | usageBit);
}

// Completes the declaration once the elements have been added. If all of them went to stream 0,
// the empty second stream is dropped, so GetNumStreams should be asked after this call.
RwBool RpD3D9DeclarationBuilder::Finish()
{
    if (m_numStreams == 2 && m_instance->vertexStream[1].stride == 0) {
        m_numStreams = 1;
    }
    // Elements may have been added alternately to the two streams, so they are put in stream order
    // first. The end marker is placed afterwards, in the room Add kept, so that it is not sorted
    // in among them.
    std::sort(m_elements, m_elements + m_numElements, RpD3D9ElementCompare);
    m_elements[m_numElements] = gfx::kDeclEnd;
    return RwD3D9CreateVertexDeclaration(m_elements, &m_instance->vertexDeclaration) ? 1 : 0;
}

// Binds the instance for drawing. Without an index buffer the device's current one is left in
// place. Both streams are passed even when the second is unused and its buffer null.
void RpD3D9InstanceSetStreams(RpD3D9InstanceHeader *instance)
{
    if (instance->indexBuffer) {
        RwD3D9SetIndices(instance->indexBuffer);
    }
    const RwD3D9Stream streams[2] = {
        {instance->vertexStream[0].vertexBuffer, instance->vertexStream[0].offset, instance->vertexStream[0].stride},
        {instance->vertexStream[1].vertexBuffer, instance->vertexStream[1].offset, instance->vertexStream[1].stride},
    };
    RwD3D9SetStreams(streams, instance->useOffsets);
    RwD3D9SetVertexDeclaration(instance->vertexDeclaration);
}

// Reads one position out of the buffer's bytes. With first 640 and stride 32, vertex 3 is at byte
// 736. The whole vector must lie inside the buffer; otherwise the result is false and v is
// unchanged. Copying the bytes avoids any demand on their alignment.
bool RpD3D9InstancePositions::Get(size_t i, RwV3d &v) const
{
    const size_t at = first + i * stride;
    if (!instance || i >= instance->totalNumVertex || at + sizeof(RwV3d) > size)
        return false;
    std::memcpy(&v, bytes + at, sizeof(RwV3d));
    return true;
}

// Sets up a view of the positions without copying them: out points into the instance and its
// vertex buffer, so it is usable just as long as those exist. It looks at the geometry's own slot,
// so an instance that RpD3D9AtomicUseInstance keeps on an atomic is not found. On failure out is
// left reset.
bool RpD3D9GetInstancePositions(const RpGeometry *geometry, RpD3D9InstancePositions &out)
{
    out = {};
    const RpD3D9InstanceHeader *const instance =
        geometry && geometry->repEntry ? rpD3D9InstanceOf(geometry->repEntry) : nullptr;
    if (!instance || !instance->vertexDeclaration || instance->totalNumVertex == 0)
        return false;
    const gfx::VertexElement *position = nullptr;
    for (const gfx::VertexElement &e : instance->vertexDeclaration->Elements())
        if (e.usage == gfx::DECLUSAGE_POSITION && e.usageIndex == 0)
            position = &e;
    // Get copies raw bytes into an RwV3d, so positions in another format than three floats are
    // refused.
    if (!position || position->type != gfx::DECLTYPE_FLOAT3 || position->stream >= 2)
        return false;
    const RpD3D9VertexStream &stream = instance->vertexStream[position->stream];
    if (!stream.vertexBuffer || !stream.vertexBuffer->HasStorage() || stream.stride < sizeof(RwV3d))
        return false;
    out.instance = instance;
    out.bytes = stream.vertexBuffer->Data();
    out.size = stream.vertexBuffer->Size();
    // The stream's place in the buffer and the element's place in the vertex together give the
    // byte of the first position.
    out.first = size_t(stream.offset) + position->offset;
    out.stride = stream.stride;
    return true;
}
