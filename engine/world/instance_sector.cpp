// Instancing of world sectors, world instancing, and tangent generation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/memory.h"
#include "engine/core/resources.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/all_in_one.h"
#include "engine/world/instance.h"
#include "engine/world/vertex_encode.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"

namespace {

// Turns a world sector's separate vertex arrays into one interleaved vertex stream, derives
// tangents from its triangles, and runs this once over a whole world. The sector callback fixes
// the layout first, then takes buffer space, locks it and fills one element at a time, handing the
// tangent element to the tangent writer. That writer reads the instance's index buffer, mesh
// records and vertex total, so these must be in place before it runs. The world pass reaches the
// sectors through their render call and marks the world native at the end.
constexpr RwUInt32 tangentHint = 0x1050D;

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return RwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Float normals win over packed ones. A packed component is divided by 128, so 64 reads as 0.5.
// With neither array the result is the zero vector, whose dot product with anything is 0, so the
// tangent merge below never joins such vertices.
RwV3d NormalOf(const RwV3d *normals, const RpVertexNormal *packed, RwUInt32 i)
{
    if (normals) {
        return normals[i];
    }
    if (packed) {
        return RwV3d{packed[i].x / 128.0f, packed[i].y / 128.0f, packed[i].z / 128.0f};
    }
    return RwV3d{0.0f, 0.0f, 0.0f};
}

}  // namespace

// The layout comes from the flags of the current world, not from the sector, so this returns 0
// when no world is current. The mesh records must already hold their vertex ranges; this adds the
// base index and the prelight alpha to them.
RwBool RpD3D9WorldSectorInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool)
{
    auto *const sector = static_cast<RpWorldSector *>(object);
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world) {
        return 0;
    }
    const RwUInt32 flags = world->flags;
    const RwUInt32 usage = RpD3D9WorldSectorGetUsageFlags(sector);
    const RwUInt32 supported = rpD3D9SupportedDeclTypes();
    const RwUInt32 normalType = (supported & gfx::DTCAPS_DEC3N) ? gfx::DECLTYPE_DEC3N : gfx::DECLTYPE_FLOAT3;
    const RwUInt32 count = sector->numVertices;
    // Set before any element is written, because the tangent writer takes its vertex count from
    // here.
    instance->totalNumVertex = count;
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        // Checked before anything is created, since the colour pass writes by mesh range. With 100
        // vertices, a mesh starting at 90 may have 10 vertices but not 11.
        if (meshes[m].minVert + meshes[m].numVertices > count) {
            return 0;
        }
    }
    // At most six elements are added below, so the end marker still fits.
    gfx::VertexElement elements[8];
    RwUInt32 numElements = 0;
    RpD3D9VertexStream &stream = instance->vertexStream[0];
    // Stride and usage bits must start at zero, because each added element accumulates into them.
    stream = RpD3D9VertexStream{};
    // An element's offset is the stride reached so far, so the order of the calls is the memory
    // layout. Position (12 bytes), a DEC3N normal (4) and a colour (4) put the first coordinate
    // pair at offset 20 and raise the stride to 28.
    auto add = [&](RwUInt32 type, RwUInt32 usageCode, RwUInt32 index, RwUInt32 bit) {
        elements[numElements++] = gfx::VertexElement{0,
                                                     static_cast<RwUInt16>(stream.stride),
                                                     static_cast<RwUInt8>(type),
                                                     gfx::DECLMETHOD_DEFAULT,
                                                     static_cast<RwUInt8>(usageCode),
                                                     static_cast<RwUInt8>(index)};
        stream.stride += RpD3D9DeclTypeGetSize(type);
        stream.geometryFlags = static_cast<RwUInt16>(stream.geometryFlags | bit);
    };
    add(gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION, 0, rpD3D9USAGEPOSITIONS);
    if (flags & rpWORLDNORMALS) {
        add(normalType, gfx::DECLUSAGE_NORMAL, 0, rpD3D9USAGENORMALS);
    }
    if (flags & rpWORLDPRELIT) {
        add(gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0, rpD3D9USAGEPRELIGHT);
    }
    // The two-set flag implies the first set as well, so coordinate index 1 never appears without
    // index 0.
    const bool textured = (flags & (rpWORLDTEXTURED | rpWORLDTEXTURED2)) != 0;
    if (textured) {
        add(gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, 0, 0x010);
    }
    if (flags & rpWORLDTEXTURED2) {
        add(gfx::DECLTYPE_FLOAT2, gfx::DECLUSAGE_TEXCOORD, 1, 0x020);
    }
    const bool tangents = (usage & rpD3D9USAGETANGENT) != 0;
    if (tangents) {
        // The usage bit is 0: the tangent takes up stride but leaves no trace in the stream's
        // geometry flags.
        add(normalType, gfx::DECLUSAGE_TANGENT, 0, 0);
    }
    elements[numElements] = gfx::kDeclEnd;
    if (!RwD3D9CreateVertexDeclaration(elements, &instance->vertexDeclaration)) {
        return 0;
    }
    // An empty sector succeeds with a declaration but no vertex buffer.
    if (count == 0) {
        return 1;
    }
    if (!RwD3D9CreateVertexBuffer(stream.stride, stream.stride * count, &stream.vertexBuffer, &stream.offset)) {
        return 0;
    }
    stream.managed = 1;
    instance->useOffsets = 0;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        // The space may start anywhere in the buffer, so draws are offset by whole vertices.
        // Offset 320 with stride 32 is vertex 10; a mesh with first vertex 5 gets base index 15.
        // The division is exact only while the offset is a multiple of the stride.
        meshes[m].baseIndex = stream.offset / stream.stride + meshes[m].minVert;
    }
    void *data = nullptr;
    // Only this sector's span is locked, so the pointer already stands at its vertex 0 and the
    // buffer offset must not be added again.
    if (gfx::Failed(stream.vertexBuffer->Lock(stream.offset, stream.stride * count, &data, 0))) {
        return 0;
    }
    auto *const base = static_cast<RwUInt8 *>(data);
    // Elements the sector has no array for read as zero.
    std::memset(base, 0, static_cast<size_t>(stream.stride) * count);
    for (RwUInt32 e = 0; e < numElements; ++e) {
        const gfx::VertexElement &element = elements[e];
        RwUInt8 *const at = base + element.offset;
        const auto n = static_cast<RwInt32>(count);
        switch (element.usage) {
        case gfx::DECLUSAGE_POSITION:
            if (sector->vertices) {
                RpD3D9WriteVectors(element.type, at, sector->vertices, n, stream.stride);
            }
            break;
        case gfx::DECLUSAGE_NORMAL:
            if (sector->normals) {
                RpD3D9WriteByteNormals(element.type, at, sector->normals, n, stream.stride);
            }
            break;
        case gfx::DECLUSAGE_COLOR:
            if (sector->preLitLum) {
                // Colours go mesh by mesh, not in one run, because each mesh needs its own answer
                // on whether its range holds alpha below 255. Vertices outside every mesh range
                // keep the zero colour.
                for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
                    RpD3D9MeshInstance &mesh = meshes[m];
                    mesh.vertexAlpha =
                        RpD3D9WritePrelightColors(at + mesh.minVert * stream.stride, sector->preLitLum + mesh.minVert,
                                                  static_cast<RwInt32>(mesh.numVertices), stream.stride);
                }
            }
            break;
        case gfx::DECLUSAGE_TEXCOORD:
            if (element.usageIndex < rwMAXTEXTURECOORDS && sector->texCoords[element.usageIndex]) {
                RpD3D9WriteTexCoords(element.type, at, sector->texCoords[element.usageIndex], n, stream.stride);
            }
            break;
        case gfx::DECLUSAGE_TANGENT: {
            const RwTexCoords *last = nullptr;
            // Searches downwards and stops at the first array found, so tangents follow the
            // highest coordinate set present: set 1 when the sector has sets 0 and 1.
            for (RwInt32 s = rwMAXTEXTURECOORDS - 1; s >= 0 && !last; --s) {
                last = sector->texCoords[s];
            }
            if (sector->vertices && last) {
                RpD3D9WriteTangents(element.type, at, sector->vertices, nullptr, sector->normals, last, instance,
                                    stream.stride);
            }
            break;
        }
        default:
            break;
        }
    }
    stream.vertexBuffer->Unlock();
    return 1;
}

// Sums a tangent per triangle into its corners, merges vertices that share position, normal and a
// similar tangent, then normalises and writes. The destination is left untouched when there are no
// vertices or no index buffer; the element size is returned either way.
RwUInt32 RpD3D9WriteTangents(RwUInt32 type, void *destination, const RwV3d *positions, const RwV3d *normals,
                             const RpVertexNormal *packedNormals, const RwTexCoords *coords,
                             RpD3D9InstanceHeader *instance, RwUInt32 stride)
{
    const RwUInt32 count = instance->totalNumVertex;
    const RwUInt32 size = RpD3D9DeclTypeGetSize(type);
    if (count == 0 || !instance->indexBuffer) {
        return size;
    }
    auto *const tangents = static_cast<RwV3d *>(RwMalloc(sizeof(RwV3d) * count, tangentHint));
    auto *const remap = static_cast<RwUInt32 *>(RwMalloc(sizeof(RwUInt32) * count, tangentHint));
    void *data = nullptr;
    // The lock is tried only once both allocations have succeeded, so the failure path has nothing
    // to unlock.
    if (!tangents || !remap || gfx::Failed(instance->indexBuffer->Lock(0, instance->totalNumIndex * 2, &data, 0))) {
        // Without scratch memory or indices the element is left as it is.
        RwFree(tangents);
        RwFree(remap);
        return size;
    }
    std::memset(tangents, 0, sizeof(RwV3d) * count);
    const auto *const indices = static_cast<const RwUInt16 *>(data);
    const bool strip = instance->primType == gfx::PT_TRIANGLESTRIP;
    const RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    // The first argument is the corner both edges start from. Solves for the direction in which u
    // grows: with edges (2,0,0) and (0,2,0) and coordinate steps (1,0) and (0,1), det is 1 and the
    // tangent is (2,0,0).
    auto addTriangle = [&](RwUInt32 b, RwUInt32 a, RwUInt32 c) {
        if (a >= count || b >= count || c >= count) {
            return;
        }
        const RwV3d e1 = Sub(positions[a], positions[b]);
        const RwV3d e2 = Sub(positions[c], positions[b]);
        const RwReal du1 = coords[a].u - coords[b].u, dv1 = coords[a].v - coords[b].v;
        const RwReal du2 = coords[c].u - coords[b].u, dv2 = coords[c].v - coords[b].v;
        const RwReal det = du1 * dv2 - dv1 * du2;
        // Coordinates that coincide or lie on a line give no direction, and dividing by such a det
        // would blow up.
        if (std::fabs(det) <= 1e-12f) {
            return;
        }
        const RwV3d t{(e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                      (e1.z * dv2 - e2.z * dv1) / det};
        // The tangent is added at full length, so triangles with more distance per unit of u weigh
        // more in the sum.
        for (const RwUInt32 v : {a, b, c}) {
            tangents[v].x += t.x;
            tangents[v].y += t.y;
            tangents[v].z += t.z;
        }
    };
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        const RpD3D9MeshInstance &mesh = meshes[m];
        if (mesh.startIndex + mesh.numIndex > instance->totalNumIndex) {
            continue;
        }
        const RwUInt16 *const list = indices + mesh.startIndex;
        if (strip) {
            for (RwUInt32 i = 0; i + 2 < mesh.numIndex; ++i) {
                // Indices are stored relative to the mesh's first vertex, while positions and
                // coordinates are indexed across the whole instance.
                const RwUInt32 x = list[i] + mesh.minVert, y = list[i + 1] + mesh.minVert,
                               z = list[i + 2] + mesh.minVert;
                // Repeated indices join strips and cover no area. Skipping them still advances i,
                // so the odd and even winding stays in step.
                if (x == y || y == z || x == z) {
                    continue;
                }
                // An odd triple winds the other way: B from its third index, C from its first.
                if (i % 2 == 0) {
                    addTriangle(x, y, z);
                } else {
                    addTriangle(z, y, x);
                }
            }
        } else {
            for (RwUInt32 i = 0; i + 2 < mesh.numIndex; i += 3) {
                addTriangle(list[i] + mesh.minVert, list[i + 1] + mesh.minVert, list[i + 2] + mesh.minVert);
            }
        }
    }
    instance->indexBuffer->Unlock();
    for (RwUInt32 i = 0; i < count; ++i) {
        // An entry equal to its own index stands for itself; a lower value names the vertex it was
        // merged into.
        remap[i] = i;
    }
    // Compares every pair, so the cost grows with the square of the vertex count.
    for (RwUInt32 i = 0; i < count; ++i) {
        const RwV3d ni = NormalOf(normals, packedNormals, i);
        for (RwUInt32 j = i + 1; j < count; ++j) {
            // Already merged into this vertex or an earlier one, so its tangent must not be
            // counted twice.
            if (remap[j] <= i) {
                continue;
            }
            const RwV3d d = Sub(positions[i], positions[j]);
            if (std::fabs(d.x) > 1e-6f || std::fabs(d.y) > 1e-6f || std::fabs(d.z) > 1e-6f) {
                continue;
            }
            const RwV3d nj = NormalOf(normals, packedNormals, j);
            if (RwV3dDotProduct(&ni, &nj) < 0.9999f) {
                continue;
            }
            const RwReal li = RwV3dLength(&tangents[i]), lj = RwV3dLength(&tangents[j]);
            // The lengths are tested first to keep the division defined. A cosine of 0.7 is about
            // 45 degrees; tangents further apart, as across a mirrored texture seam, stay
            // separate.
            if (li <= 0.0f || lj <= 0.0f || RwV3dDotProduct(&tangents[i], &tangents[j]) / (li * lj) <= 0.7f) {
                continue;
            }
            // The sum grows in place, so later candidates are compared with the running total.
            tangents[i].x += tangents[j].x;
            tangents[i].y += tangents[j].y;
            tangents[i].z += tangents[j].z;
            remap[j] = i;
        }
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        if (remap[i] == i) {
            const RwReal squared = RwV3dDotProduct(&tangents[i], &tangents[i]);
            RwV3dScale(&tangents[i], &tangents[i], RwInvSqrt(squared));
        }
    }
    // Going upwards matters: a merged vertex points to a lower index, whose final tangent is
    // already settled when it is copied.
    for (RwUInt32 i = 0; i < count; ++i) {
        if (remap[i] != i) {
            tangents[i] = tangents[remap[i]];
        }
    }
    RpD3D9WriteVectors(type, destination, tangents, static_cast<RwInt32>(count), stride);
    RwFree(tangents);
    RwFree(remap);
    return size;
}

RwBool RpWorldInstance(RpWorld *world)
{
    if (world->flags & rpWORLDNATIVE) {
        return 1;
    }
    // Set only for the duration of the walk; the native flag must wait until afterwards, because a
    // native world's sectors are not instanced anew.
    world->flags |= rpWORLDNATIVEINSTANCE;
    RpWorldForAllWorldSectors(
        world,
        [](RpWorldSector *sector, void *) {
            // An instance whose meshes are unchanged would otherwise be kept, so it is freed to
            // force a new one. The pointer is cleared so that the render call does not find the
            // freed entry.
            if (sector->repEntry) {
                RwResourcesFreeEntry(sector->repEntry);
                sector->repEntry = nullptr;
            }
            RpWorldSectorRender(sector);
            return sector;
        },
        nullptr);
    world->flags &= ~RwUInt32{rpWORLDNATIVEINSTANCE};
    // From here on a second call returns at the top without touching the sectors.
    world->flags |= rpWORLDNATIVE;
    return 1;
}
