/*
 * Converts the Direct3D 9 instance of a geometry or world sector to and from one struct chunk.
 * Both kinds of object are first reduced to an Owner, so that Size, Write and Read exist once and
 * the public functions and plug-in callbacks only wrap them. Write packs the header, mesh records
 * and declaration into one block, then copies the locked index and vertex buffers after it. Read
 * checks the layout, puts a zeroed entry into the owner's slot and lets ReadInstance fill it in
 * stream order; if that fails, the entry is freed again. The owner's mesh header and materials
 * must be in place before Read, which compares the data with them.
 */
#include "engine/world/native_data.h"

#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/resources.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/instance.h"
#include "engine/world/vertex_encode.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "engine/world/world_stream.h"

namespace {

// Four words, two stream records of 16 bytes and four more words: 16 + 32 + 16 = 64.
constexpr RwUInt32 imageHeaderSize = 64;
// Nine 32-bit words for each mesh.
constexpr RwUInt32 meshRecordSize = 36;
// Three 32-bit words, one 16-bit value and two single bytes.
constexpr RwUInt32 streamRecordSize = 16;
// Three words and two stream records: 12 + 2 * 16 = 44. Size adds the chunk header separately.
constexpr RwUInt32 fixedSize = 44;  // platform, S, E and the two stream records, with the struct header
// One more than the device's limit, to leave room for the end marker.
constexpr RwUInt32 maxElements = gfx::kMaxVertexElements + 1;
// Two 16-bit values followed by four single bytes.
constexpr RwUInt32 elementSize = 8;

// The owner's instance, material list, vertex count and morph-target count.
struct Owner {
    // Address of the owner's instance pointer, so that Read can replace the instance through it.
    RwResourceEntry **slot;
    void *object;
    // Null for a sector that belongs to no world.
    const RpMaterialList *materials;
    const RpMeshHeader *mesh;
    RwUInt32 numVertices;
    bool pooledOnly;  // one morph target, or a world sector
    bool native;
};

// The const is cast away because the same Owner also serves Read, which changes the geometry
// through the slot. Size and Write only look at it.
Owner OwnerOf(const RpGeometry *geometry)
{
    auto *const g = const_cast<RpGeometry *>(geometry);
    return Owner{&g->repEntry,
                 g,
                 &g->matList,
                 g->mesh,
                 static_cast<RwUInt32>(g->numVertices),
                 g->numMorphTargets < 2,
                 (g->flags & rpGEOMETRYNATIVE) != 0};
}

// The material list and the native flag come from the sector's world. Without a world the sector
// counts as not native, so Size gives 0, Write writes nothing and Read refuses.
Owner OwnerOf(const RpWorldSector *sector)
{
    auto *const s = const_cast<RpWorldSector *>(sector);
    const RpWorld *const world = RpWorldSectorGetWorld(s);
    return Owner{&s->repEntry,   s,    world ? &world->matList : nullptr,      s->mesh,
                 s->numVertices, true, world && (world->flags & rpWORLDNATIVE)};
}

// The declaration's elements, end marker included; 0 when it cannot be read.
RwUInt32 Elements(const RpD3D9InstanceHeader *instance, gfx::VertexElement *elements)
{
    // The count goes in as the capacity of the array and is returned as the number of elements.
    RwUInt32 count = maxElements;
    if (!instance->vertexDeclaration || gfx::Failed(instance->vertexDeclaration->GetDeclaration(elements, &count))) {
        return 0;
    }
    return count;
}

// A stream without a buffer adds no bytes. With a stride of 32 and 100 vertices the result is
// 3200.
RwUInt32 StreamBytes(const RpD3D9InstanceHeader *instance, const RpD3D9VertexStream &stream)
{
    return stream.vertexBuffer ? stream.stride * instance->totalNumVertex : 0;
}

// The sum has to equal what Write puts out, because Write takes the length of its struct from
// here. One mesh, 4 elements, 6 indices and 4 vertices of stride 32 in a single stream give 44 +
// 100 + 32 + 12 + 128 = 316 bytes, plus the chunk header. An instance without an index buffer is
// expected to have a totalNumIndex of 0.
RwInt32 Size(const Owner &owner)
{
    if (!owner.native || !*owner.slot) {
        return 0;
    }
    const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(*owner.slot);
    gfx::VertexElement elements[maxElements];
    const RwUInt32 e = Elements(instance, elements);
    const RwUInt32 s = imageHeaderSize + meshRecordSize * instance->numMeshes;
    return static_cast<RwInt32>(rwCHUNKHEADERSIZE + fixedSize + s + elementSize * e + 2 * instance->totalNumIndex +
                                StreamBytes(instance, instance->vertexStream[0]) +
                                StreamBytes(instance, instance->vertexStream[1]));
}

// The same 16-byte layout is used twice: inside the image header, and again in front of each
// stream's vertex data.
void PutStream(RwUInt8 *p, const RpD3D9VertexStream &stream)
{
    rwRecordPutUInt32(p, stream.vertexBuffer ? 1 : 0);
    rwRecordPutUInt32(p + 4, stream.offset);
    rwRecordPutUInt32(p + 8, stream.stride);
    rwRecordPutUInt16(p + 12, stream.geometryFlags);
    p[14] = stream.managed;
    p[15] = stream.dynamicLock;
}

bool WriteLocked(RwStream *stream, gfx::Buffer *buffer, RwUInt32 offset, RwUInt32 size, RwUInt32 flags)
{
    // An empty range returns before the lock, since Direct3D 9 takes a length of zero as the whole
    // buffer.
    if (size == 0) {
        return true;
    }
    void *data = nullptr;
    if (gfx::Failed(buffer->Lock(offset, size, &data, flags))) {
        return false;
    }
    const bool ok = RwStreamWrite(stream, data, size) != nullptr;
    // The buffer is unlocked before the result is looked at, so a failed write does not leave it
    // locked.
    buffer->Unlock();
    return ok;
}

RwStream *Write(RwStream *stream, const Owner &owner)
{
    // Having nothing to write is a success and returns the stream; null is kept for failures. The
    // condition is the same one for which Size gives 0.
    if (!owner.native || !*owner.slot) {
        return stream;
    }
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(*owner.slot);
    const RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    gfx::VertexElement elements[maxElements];
    const RwUInt32 e = Elements(instance, elements);
    const RwUInt32 s = imageHeaderSize + meshRecordSize * instance->numMeshes;
    // Size includes the chunk header, while the header itself must state only the length of the
    // body.
    const RwUInt32 bodySize = static_cast<RwUInt32>(Size(owner)) - rwCHUNKHEADERSIZE;
    // The fixed part: platform, S, the image, E and the elements.
    const RwUInt32 headBytes = 8 + s + 4 + elementSize * e;
    auto *const head = static_cast<RwUInt8 *>(RwMalloc(headBytes, 0x1050D));
    if (!head) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, headBytes));
        return nullptr;
    }
    std::memset(head, 0, headBytes);
    RwUInt8 *p = head;
    rwRecordPutUInt32(p, rpNATIVEDATAPLATFORMD3D9);
    // The reader derives the mesh count from this size: 172 means (172 - 64) / 36 = 3 meshes.
    rwRecordPutUInt32(p + 4, s);
    p += 8;
    rwRecordPutUInt32(p, instance->serialNumber);
    rwRecordPutUInt32(p + 4, instance->numMeshes);
    rwRecordPutUInt32(p + 8, instance->indexBuffer ? 1 : 0);
    rwRecordPutUInt32(p + 12, instance->primType);
    PutStream(p + 16, instance->vertexStream[0]);
    PutStream(p + 32, instance->vertexStream[1]);
    rwRecordPutUInt32(p + 48, instance->useOffsets);
    rwRecordPutUInt32(p + 52, instance->vertexDeclaration ? 1 : 0);
    rwRecordPutUInt32(p + 56, instance->totalNumIndex);
    rwRecordPutUInt32(p + 60, instance->totalNumVertex);
    p += imageHeaderSize;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m, p += meshRecordSize) {
        const RpD3D9MeshInstance &mesh = meshes[m];
        // A mesh without a material, or an owner without a list, stores -1, which ReadInstance
        // turns back into null.
        const RwInt32 material =
            mesh.material && owner.materials ? RpMaterialListFindMaterialIndex(owner.materials, mesh.material) : -1;
        // The order is part of the format, as ReadInstance fetches the fields by byte offset;
        // numVertices, for example, is at 24. The shader flag at 16 and the base index at 20 are
        // not read back, and the base index is worked out anew for the new buffers.
        const RwUInt32 fields[9] = {mesh.numIndex,
                                    mesh.minVert,
                                    static_cast<RwUInt32>(material),
                                    mesh.vertexAlpha,
                                    mesh.vertexShader ? 1u : 0u,
                                    mesh.baseIndex,
                                    mesh.numVertices,
                                    mesh.startIndex,
                                    mesh.numPrimitives};
        for (RwUInt32 f = 0; f < 9; ++f) {
            rwRecordPutUInt32(p + 4 * f, fields[f]);
        }
    }
    rwRecordPutUInt32(p, e);
    p += 4;
    for (RwUInt32 i = 0; i < e; ++i, p += elementSize) {
        rwRecordPutUInt16(p, elements[i].stream);
        rwRecordPutUInt16(p + 2, elements[i].offset);
        p[4] = elements[i].type;
        p[5] = elements[i].method;
        p[6] = elements[i].usage;
        p[7] = elements[i].usageIndex;
    }
    // The block is freed right after this one write, whether or not it succeeded, so the later
    // steps have nothing to release.
    bool ok = rpStreamWriteHeader(stream, rwID_STRUCT, bodySize) && RwStreamWrite(stream, head, headBytes);
    RwFree(head);
    if (ok && instance->indexBuffer) {
        ok = WriteLocked(stream, instance->indexBuffer, 0, 2 * instance->totalNumIndex, 0);
    }
    // Each record goes directly in front of its vertex data, and a record is written even for an
    // absent stream because the reader expects two. Once ok is false, nothing more is written.
    for (const RpD3D9VertexStream &vertexStream : instance->vertexStream) {
        RwUInt8 record[streamRecordSize];
        PutStream(record, vertexStream);
        ok = ok && RwStreamWrite(stream, record, sizeof record);
        if (ok && vertexStream.vertexBuffer) {
            // The lock begins at the stream's offset, as the instance's vertices need not start at
            // the beginning of the buffer.
            ok = WriteLocked(stream, vertexStream.vertexBuffer, vertexStream.offset,
                             StreamBytes(instance, vertexStream), gfx::LOCK_NOSYSLOCK);
        }
    }
    return ok ? stream : nullptr;
}

// ReadInstance uses only the stride and geometry flags of the result. The offset and the managed
// flag depend on the buffer it creates, so the stored ones do not carry over.
RpD3D9VertexStream GetStream(const RwUInt8 *p, bool *present)
{
    *present = rwRecordGetUInt32(p) != 0;
    RpD3D9VertexStream stream{};
    stream.offset = rwRecordGetUInt32(p + 4);
    stream.stride = rwRecordGetUInt32(p + 8);
    stream.geometryFlags = rwRecordGetUInt16(p + 12);
    stream.dynamicLock = p[15];
    return stream;
}

// A cut entry (a short read, or a struct that ends before what it declares) fails without an
// error of the reader's own: the stream says what it has to say about its end.
bool ReadExact(RwStream *stream, void *buffer, RwUInt32 size) { return RwStreamRead(stream, buffer, size) == size; }

// Values that do not fit the owner or the device are refused with an error.
bool Refuse(RwInt32 value)
{
    rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, value));
    return false;
}

// Fills a new instance from the entry; false leaves the caller to destroy it.
bool ReadInstance(RwStream *stream, const Owner &owner, RpD3D9InstanceHeader *instance, const RwUInt8 *image,
                  RwUInt32 numMeshes, RwUInt32 length)
{
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    instance->serialNumber = rwRecordGetUInt32(image);
    instance->numMeshes = numMeshes;
    instance->primType = rwRecordGetUInt32(image + 12);
    instance->totalNumIndex = rwRecordGetUInt32(image + 56);
    instance->totalNumVertex = rwRecordGetUInt32(image + 60);
    // This check lets the switch over primitive types further down treat its default case as
    // triangle strips and fans only.
    if (instance->primType < gfx::PT_POINTLIST || instance->primType > gfx::PT_TRIANGLEFAN) {
        return Refuse(static_cast<RwInt32>(instance->primType));
    }
    // The instance holds the owner's vertices, so a differing count would not describe this owner.
    if (instance->totalNumVertex != owner.numVertices || instance->totalNumVertex == 0) {
        return Refuse(static_cast<RwInt32>(instance->totalNumVertex));
    }
    // The indices must fit what is left of the entry before anything is made for them.
    RwUInt64 consumed = 8 + imageHeaderSize + meshRecordSize * static_cast<RwUInt64>(numMeshes);
    // The extra 4 bytes are the element count that follows the image. One mesh and 6 indices need
    // at least 108 + 4 + 12 = 124 bytes. The sum is made in 64 bits because doubling a large index
    // count could wrap in 32.
    if (consumed + 4 + 2 * static_cast<RwUInt64>(instance->totalNumIndex) > length) {
        return false;  // cut
    }
    // Read has already made sure that the owner has a mesh header with exactly numMeshes meshes,
    // so indexing by m stays in bounds.
    const RpMesh *const ownerMeshes = rpMeshHeaderGetMeshes(const_cast<RpMeshHeader *>(owner.mesh));
    const RwInt32 numMaterials = owner.materials ? owner.materials->numMaterials : 0;
    for (RwUInt32 m = 0; m < numMeshes; ++m) {
        const RwUInt8 *const r = image + imageHeaderSize + meshRecordSize * m;
        RpD3D9MeshInstance &mesh = meshes[m];
        mesh.numIndex = rwRecordGetUInt32(r);
        mesh.minVert = rwRecordGetUInt32(r + 4);
        const auto material = static_cast<RwInt32>(rwRecordGetUInt32(r + 8));
        mesh.vertexAlpha = rwRecordGetUInt32(r + 12) != 0;
        mesh.numVertices = rwRecordGetUInt32(r + 24);
        mesh.startIndex = rwRecordGetUInt32(r + 28);
        mesh.numPrimitives = rwRecordGetUInt32(r + 32);
        // Without a list numMaterials is 0, which leaves -1 as the one accepted value.
        if (material < -1 || material >= numMaterials) {
            return Refuse(material);
        }
        mesh.material = material >= 0 ? owner.materials->materials[material] : nullptr;
        // Mesh m of the instance must use the same material as mesh m of the owner, so the order
        // of the meshes matters too.
        if (mesh.material != ownerMeshes[m].material) {
            return Refuse(material);
        }
        // One operand of each sum is widened first; otherwise a huge start value could wrap round
        // and pass as a small one.
        if (static_cast<RwUInt64>(mesh.minVert) + mesh.numVertices > instance->totalNumVertex ||
            static_cast<RwUInt64>(mesh.startIndex) + mesh.numIndex > instance->totalNumIndex) {
            return Refuse(static_cast<RwInt32>(m));
        }
        // No more primitives than the mesh's indices (or vertices, unindexed) make.
        const RwUInt32 n = instance->totalNumIndex ? mesh.numIndex : mesh.numVertices;
        RwUInt32 most = 0;
        switch (instance->primType) {
        case gfx::PT_POINTLIST:
            most = n;
            break;
        case gfx::PT_LINELIST:
            most = n / 2;
            break;
        case gfx::PT_LINESTRIP:
            most = n > 0 ? n - 1 : 0;
            break;
        case gfx::PT_TRIANGLELIST:
            most = n / 3;
            break;
        default:
            most = n > 2 ? n - 2 : 0;
            break;
        }
        if (mesh.numPrimitives > most) {
            return Refuse(static_cast<RwInt32>(mesh.numPrimitives));
        }
    }
    RwUInt8 countBytes[4];
    if (!ReadExact(stream, countBytes, 4)) {
        return false;
    }
    const RwUInt32 e = rwRecordGetUInt32(countBytes);
    consumed += 4;
    // At least one real element and the end marker are required. The upper bound keeps the reads
    // below inside the two local arrays.
    if (e < 2 || e > maxElements) {
        return Refuse(static_cast<RwInt32>(e));
    }
    if (consumed + elementSize * static_cast<RwUInt64>(e) > length) {
        return false;  // cut
    }
    gfx::VertexElement elements[maxElements];
    RwUInt8 raw[maxElements * elementSize];
    if (!ReadExact(stream, raw, elementSize * e)) {
        return false;
    }
    consumed += elementSize * e;
    for (RwUInt32 i = 0; i < e; ++i) {
        const RwUInt8 *const r = raw + elementSize * i;
        elements[i] = gfx::VertexElement{rwRecordGetUInt16(r), rwRecordGetUInt16(r + 2), r[4], r[5], r[6], r[7]};
    }
    // Every element but the last names stream 0 or 1 and a known type; the last ends the list.
    for (RwUInt32 i = 0; i + 1 < e; ++i) {
        // The limit on the stream number also protects the code further down, which uses it as an
        // index into the two vertex streams.
        if (elements[i].stream > 1 || elements[i].type >= gfx::DECLTYPE_UNUSED || elements[i].method != 0 ||
            elements[i].usage > gfx::DECLUSAGE_SAMPLE) {
            return Refuse(static_cast<RwInt32>(i));
        }
    }
    // The stored last element is replaced by the proper end marker, so the declaration is
    // terminated whatever was read there.
    elements[e - 1] = gfx::kDeclEnd;
    if (!RwD3D9CreateVertexDeclaration(elements, &instance->vertexDeclaration)) {
        return false;
    }
    // A count of 0 means unindexed drawing, and indexBuffer stays null from the clearing done in
    // Read.
    if (instance->totalNumIndex > 0) {
        const RwUInt32 bytes = 2 * instance->totalNumIndex;
        if (consumed + bytes > length) {
            return false;  // cut
        }
        void *data = nullptr;
        if (!RwD3D9IndexBufferCreate(instance->totalNumIndex, &instance->indexBuffer)) {
            // The pointer is reset so that freeing the entry does not meet a value left behind by
            // the failed creation.
            instance->indexBuffer = nullptr;
            return false;
        }
        if (gfx::Failed(instance->indexBuffer->Lock(0, 0, &data, 0))) {
            return false;
        }
        // The result is only kept here, since returning at once would leave the index buffer
        // locked.
        const bool read = ReadExact(stream, data, bytes);
        // Every index stays within the vertices of the mesh that draws it.
        bool inRange = read;
        const auto *const indices = static_cast<const RwUInt16 *>(data);
        for (RwUInt32 m = 0; m < numMeshes && inRange; ++m) {
            for (RwUInt32 i = 0; i < meshes[m].numIndex && inRange; ++i) {
                // Indices are relative to the mesh's first vertex, because minVert is added
                // through baseIndex. A mesh with minVert 100 and 50 vertices may therefore hold
                // indices 0 to 49.
                inRange = indices[meshes[m].startIndex + i] < meshes[m].numVertices;
            }
        }
        instance->indexBuffer->Unlock();
        if (!inRange) {
            // A short read fails without an error here, while an index out of range posts one.
            return read ? Refuse(0) : false;
        }
        consumed += bytes;
    }
    RwUInt32 buffers = 0;
    for (RwUInt32 i = 0; i < 2; ++i) {
        RwUInt8 record[streamRecordSize];
        if (consumed + streamRecordSize > length || !ReadExact(stream, record, streamRecordSize)) {
            return false;  // cut
        }
        consumed += streamRecordSize;
        bool present = false;
        RpD3D9VertexStream read = GetStream(record, &present);
        RpD3D9VertexStream &target = instance->vertexStream[i];
        target.stride = read.stride;
        target.geometryFlags = read.geometryFlags;
        target.dynamicLock = 0;
        if (!present) {
            continue;
        }
        // Each of the stream's elements must lie inside its stride.
        RwUInt32 need = 0;
        // Finds the furthest end of the elements in this stream, leaving out the end marker. A
        // 12-byte element at offset 12 needs a stride of at least 24.
        for (RwUInt32 k = 0; k + 1 < e; ++k) {
            if (elements[k].stream == i) {
                const RwUInt32 end = elements[k].offset + RpD3D9DeclTypeGetSize(elements[k].type);
                need = end > need ? end : need;
            }
        }
        const RwUInt64 bytes = static_cast<RwUInt64>(read.stride) * instance->totalNumVertex;
        if (read.stride == 0 || read.stride > 0x400 || need > read.stride) {
            return Refuse(static_cast<RwInt32>(read.stride));
        }
        // The length has 32 bits, so once this check passes the casts of bytes below lose nothing.
        // It also comes before the buffer is created.
        if (consumed + bytes > length) {
            return false;  // cut
        }
        void *data = nullptr;
        // A pooled buffer comes with an offset chosen by the call, and only that range is locked.
        // An owner with several morph targets gets a dynamic buffer of its own, filled from offset
        // 0. Discarding on lock is allowed only for dynamic buffers in Direct3D 9, hence the
        // different flags.
        if (owner.pooledOnly) {
            if (!RwD3D9CreateVertexBuffer(read.stride, static_cast<RwUInt32>(bytes), &target.vertexBuffer,
                                          &target.offset)) {
                return false;
            }
            target.managed = 1;
            if (gfx::Failed(target.vertexBuffer->Lock(target.offset, static_cast<RwUInt32>(bytes), &data,
                                                      gfx::LOCK_NOSYSLOCK))) {
                return false;
            }
        } else {
            target.offset = 0;
            if (!RwD3D9DynamicVertexBufferCreate(static_cast<RwUInt32>(bytes), &target.vertexBuffer)) {
                return false;
            }
            target.managed = 0;
            if (gfx::Failed(target.vertexBuffer->Lock(0, static_cast<RwUInt32>(bytes), &data,
                                                      gfx::LOCK_NOSYSLOCK | gfx::LOCK_DISCARD))) {
                return false;
            }
        }
        const bool ok = ReadExact(stream, data, static_cast<RwUInt32>(bytes));
        // Unlocked before the result is tested, so a short read does not leave the vertex buffer
        // locked.
        target.vertexBuffer->Unlock();
        if (!ok) {
            return false;
        }
        consumed += bytes;
        ++buffers;
    }
    // An element in a stream without a buffer would be read from nothing.
    for (RwUInt32 k = 0; k + 1 < e; ++k) {
        if (!instance->vertexStream[elements[k].stream].vertexBuffer) {
            return Refuse(static_cast<RwInt32>(k));
        }
    }
    if (buffers < 2) {
        instance->useOffsets = 0;
        const RpD3D9VertexStream &first = instance->vertexStream[0];
        for (RwUInt32 m = 0; m < numMeshes; ++m) {
            // With a single buffer, its offset can be folded into the base index as whole
            // vertices. An offset of 640 with stride 32 and minVert 5 gives 20 + 5 = 25. A stride
            // of 0 is caught to avoid dividing by it.
            meshes[m].baseIndex = (first.stride ? first.offset / first.stride : 0) + meshes[m].minVert;
        }
    } else {
        // Two streams may differ in offset and stride, so one base index could not express both
        // offsets; it holds minVert alone.
        instance->useOffsets = (rwD3D9Device.caps.devCaps2 & gfx::DEVCAPS2_STREAMOFFSET) ? 1 : 0;
        for (RwUInt32 m = 0; m < numMeshes; ++m) {
            meshes[m].baseIndex = meshes[m].minVert;
        }
    }
    // The checks above keep consumed from exceeding length, so the difference cannot wrap.
    // Skipping the rest leaves the stream at the end of the struct.
    return consumed == length || RwStreamSkip(stream, static_cast<RwUInt32>(length - consumed));
}

bool Read(RwStream *stream, const Owner &owner)
{
    if (!owner.native) {
        return Refuse(0);  // only a native owner's data lives in its instance
    }
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return false;
    }
    // A struct too short for the platform, S and an image header is a cut entry.
    RwUInt8 head[8];
    // The minimum is 8 + 64 = 72 bytes, which also keeps the later subtraction length - 8 from
    // wrapping.
    if (length < 8 + imageHeaderSize || !ReadExact(stream, head, 8)) {
        return false;
    }
    // Data for another platform fails without posting an error.
    if (rwRecordGetUInt32(head) != rpNATIVEDATAPLATFORMD3D9) {
        return false;
    }
    const RwUInt32 s = rwRecordGetUInt32(head + 4);
    // The image must be a header and a whole number of mesh records: 100 is accepted as one mesh,
    // 110 is not.
    if (s < imageHeaderSize || (s - imageHeaderSize) % meshRecordSize != 0) {
        return Refuse(static_cast<RwInt32>(s));
    }
    if (s > length - 8) {
        return false;  // cut
    }
    const RwUInt32 numMeshes = (s - imageHeaderSize) / meshRecordSize;
    if (!owner.mesh || owner.mesh->numMeshes != numMeshes || numMeshes == 0) {
        return Refuse(static_cast<RwInt32>(numMeshes));
    }
    auto *const image = static_cast<RwUInt8 *>(RwMalloc(s, 0x1050D));
    if (!image) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, s));
        return false;
    }
    if (!ReadExact(stream, image, s)) {
        RwFree(image);
        return false;
    }
    // The count is stored in the image as well as implied by its size, and the two must agree.
    if (rwRecordGetUInt32(image + 4) != numMeshes) {
        RwFree(image);
        return Refuse(static_cast<RwInt32>(numMeshes));
    }
    // The old instance is released only now, so an entry turned down by the checks above leaves it
    // in place. A failure after this point leaves the owner without an instance.
    if (*owner.slot) {
        RwResourcesFreeEntry(*owner.slot);
        *owner.slot = nullptr;
    }
    // Entry, instance header and mesh array share one allocation; size leaves out the entry
    // itself.
    const size_t size = sizeof(RpD3D9InstanceHeader) + sizeof(RpD3D9MeshInstance) * numMeshes;
    auto *const entry = static_cast<RwResourceEntry *>(RwMalloc(sizeof(RwResourceEntry) + size, rpD3D9INSTANCEHINT));
    if (!entry) {
        RwFree(image);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return false;
    }
    entry->link.next = entry->link.prev = nullptr;
    entry->size = static_cast<RwInt32>(size);
    entry->owner = owner.object;
    // Gives the entry the address of the owner's pointer, through which freeing the entry can
    // clear it.
    entry->ownerRef = owner.slot;
    entry->destroyNotify = RpD3D9InstanceDataDestroy;
    *owner.slot = entry;
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    // Must come before ReadInstance: when that stops halfway, the handles it has not reached are
    // still null as the entry is freed.
    std::memset(static_cast<void *>(instance), 0, size);
    const bool ok = ReadInstance(stream, owner, instance, image, numMeshes, length);
    RwFree(image);
    if (!ok) {
        RwResourcesFreeEntry(entry);  // releases what this read made, clears the slot
        return false;
    }
    return true;
}

// This callback and the five after it adapt the plug-in stream signatures to the public functions.
// They ignore the entry length, offset and size arguments; reading is bounded by the length of the
// struct chunk instead.
RwInt32 GeometrySize(const void *object, RwInt32, RwInt32)
{
    return RpD3D9GeometryNativeSize(static_cast<const RpGeometry *>(object));
}
RwStream *GeometryWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return RpD3D9GeometryNativeWrite(stream, static_cast<const RpGeometry *>(object));
}
RwStream *GeometryRead(RwStream *stream, RwInt32, void *object, RwInt32, RwInt32)
{
    return RpD3D9GeometryNativeRead(stream, static_cast<RpGeometry *>(object)) ? stream : nullptr;
}
RwInt32 SectorSize(const void *object, RwInt32, RwInt32)
{
    return RpD3D9WorldSectorNativeSize(static_cast<const RpWorldSector *>(object));
}
RwStream *SectorWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return RpD3D9WorldSectorNativeWrite(stream, static_cast<const RpWorldSector *>(object));
}
RwStream *SectorRead(RwStream *stream, RwInt32, void *object, RwInt32, RwInt32)
{
    return RpD3D9WorldSectorNativeRead(stream, static_cast<RpWorldSector *>(object)) ? stream : nullptr;
}

}  // namespace

RwInt32 RpD3D9GeometryNativeSize(const RpGeometry *geometry) { return Size(OwnerOf(geometry)); }
RwStream *RpD3D9GeometryNativeWrite(RwStream *stream, const RpGeometry *geometry)
{
    return Write(stream, OwnerOf(geometry));
}
// Null means failure, after which the geometry may have lost its earlier instance.
RpGeometry *RpD3D9GeometryNativeRead(RwStream *stream, RpGeometry *geometry)
{
    return Read(stream, OwnerOf(geometry)) ? geometry : nullptr;
}
RwInt32 RpD3D9WorldSectorNativeSize(const RpWorldSector *sector) { return Size(OwnerOf(sector)); }
RwStream *RpD3D9WorldSectorNativeWrite(RwStream *stream, const RpWorldSector *sector)
{
    return Write(stream, OwnerOf(sector));
}
RpWorldSector *RpD3D9WorldSectorNativeRead(RwStream *stream, RpWorldSector *sector)
{
    return Read(stream, OwnerOf(sector)) ? sector : nullptr;
}

// The plug-in is registered with size 0, as the data lives in the owner's instance and not in the
// object. Each registration comes before its stream callbacks, and the first failure skips the
// rest without undoing what was done.
RwBool rpNativeDataRegister()
{
    return RpGeometryRegisterPlugin(0, rwID_NATIVEDATAPLUGIN, nullptr, nullptr, nullptr) >= 0 &&
           RpGeometryRegisterPluginStream(rwID_NATIVEDATAPLUGIN, GeometryRead, GeometryWrite, GeometrySize) >= 0 &&
           RpWorldSectorRegisterPlugin(0, rwID_NATIVEDATAPLUGIN, nullptr, nullptr, nullptr) >= 0 &&
           RpWorldSectorRegisterPluginStream(rwID_NATIVEDATAPLUGIN, SectorRead, SectorWrite, SectorSize) >= 0;
}
