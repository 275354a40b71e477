// The geometry chunk (type 0x0F): a struct with the counts, vertex data, triangles and morph
// targets; the material list chunk; the extension chunk, where the bin-mesh entry (plug-in
// 0x50E) keeps the mesh header. Every count read is checked against the struct that holds it
// before anything is allocated, and every index against what it indexes.
#include <cstring>
#include <initializer_list>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/geometry.h"
#include "engine/world/world_stream.h"

namespace {

constexpr RwUInt32 headerSize = 16;
// Per morph target: the sphere as four reals, then two words telling whether positions and normals
// follow.
constexpr RwUInt32 morphRecordSize = 24;

// Collects small writes into whole blocks.
class BlockWriter {
public:
    explicit BlockWriter(RwStream *s) : stream(s) {}
    // Copies into the buffer and writes it out whenever it fills up. With 4090 bytes buffered, a
    // 24-byte Put copies 6, flushes, and keeps the other 18. True may mean only buffered, so the
    // user of the class has to end with Flush; no destructor does it.
    bool Put(const void *bytes, size_t size)
    {
        const auto *p = static_cast<const RwUInt8 *>(bytes);
        while (size > 0) {
            const size_t n = size < sizeof buffer - used ? size : sizeof buffer - used;
            std::memcpy(buffer + used, p, n);
            used += n;
            p += n;
            size -= n;
            if (used == sizeof buffer && !Flush()) {
                return false;
            }
        }
        return true;
    }
    bool PutWord(RwUInt32 value)
    {
        RwUInt8 bytes[4];
        rwRecordPutUInt32(bytes, value);
        return Put(bytes, 4);
    }
    bool PutReal(RwReal value) { return PutWord(std::bit_cast<RwUInt32>(value)); }
    // The buffer is emptied even when the write fails, so a failed block is not tried again. With
    // nothing buffered this succeeds without touching the stream.
    bool Flush()
    {
        const bool ok = used == 0 || RwStreamWrite(stream, buffer, static_cast<RwUInt32>(used)) != nullptr;
        used = 0;
        return ok;
    }

private:
    RwStream *stream;
    RwUInt8 buffer[4096];
    size_t used = 0;
};

// The layout has to stay in step with rpGeometryStructSize, whose result is already in the chunk
// header by now, and with ReadStructData, which reads the same order back: header, prelight
// colours, coordinate sets, triangles, morph targets.
bool WriteStruct(const RpGeometry *geometry, RwStream *stream)
{
    BlockWriter out(stream);
    const RwUInt32 format = geometry->flags | static_cast<RwUInt32>(geometry->numTexCoordSets) << 16;
    if (!out.PutWord(format) || !out.PutWord(static_cast<RwUInt32>(geometry->numTriangles)) ||
        !out.PutWord(static_cast<RwUInt32>(geometry->numVertices)) ||
        !out.PutWord(static_cast<RwUInt32>(geometry->numMorphTargets))) {
        return false;
    }
    const RwInt32 n = geometry->numVertices;
    // Without vertices the triangles are left out too, although their count stays in the header.
    // DataBytes follows the same rule.
    if (!(geometry->flags & rpGEOMETRYNATIVE) && n > 0) {
        if (geometry->preLitLum && !out.Put(geometry->preLitLum, sizeof(RwRGBA) * static_cast<size_t>(n))) {
            return false;
        }
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s) {
            for (RwInt32 v = 0; v < n; ++v) {
                if (!out.PutReal(geometry->texCoords[s][v].u) || !out.PutReal(geometry->texCoords[s][v].v)) {
                    return false;
                }
            }
        }
        for (RwInt32 t = 0; t < geometry->numTriangles && geometry->triangles; ++t) {
            const RpTriangle &triangle = geometry->triangles[t];
            // Vertices 1, 2, 3 with material 4 become the words 0x00010002 and 0x00030004.
            // ReadStructData takes them apart in 16-bit halves, low half first, which is why it
            // reads index 1 before index 0 and the material before index 2.
            if (!out.PutWord(static_cast<RwUInt32>(triangle.vertIndex[0]) << 16 | triangle.vertIndex[1]) ||
                !out.PutWord(static_cast<RwUInt32>(triangle.vertIndex[2]) << 16 | triangle.matIndex)) {
                return false;
            }
        }
    }
    for (RwInt32 m = 0; m < geometry->numMorphTargets; ++m) {
        const RpMorphTarget &target = geometry->morphTarget[m];
        const RwSphere &sphere = target.boundingSphere;
        // A native geometry's data lives in its instance: arrays it still holds from before it
        // was instanced are not written.
        const RwV3d *const verts = (geometry->flags & rpGEOMETRYNATIVE) ? nullptr : target.verts;
        const RwV3d *const normals = (geometry->flags & rpGEOMETRYNATIVE) ? nullptr : target.normals;
        if (!out.PutReal(sphere.center.x) || !out.PutReal(sphere.center.y) || !out.PutReal(sphere.center.z) ||
            !out.PutReal(sphere.radius) || !out.PutWord(verts ? 1 : 0) || !out.PutWord(normals ? 1 : 0)) {
            return false;
        }
        for (const RwV3d *array : {verts, normals}) {
            for (RwInt32 v = 0; array && v < n; ++v) {
                if (!out.PutReal(array[v].x) || !out.PutReal(array[v].y) || !out.PutReal(array[v].z)) {
                    return false;
                }
            }
        }
    }
    // Writes the last, partly filled block; without it the end of the struct would be lost.
    return out.Flush();
}

RpGeometryChunkInfo DecodeHeader(const RwUInt8 *bytes)
{
    // Counts above 0x7FFFFFFF turn negative here, and RpGeometryStreamRead refuses them as such.
    return RpGeometryChunkInfo{rwRecordGetUInt32(bytes), static_cast<RwInt32>(rwRecordGetUInt32(bytes + 4)),
                               static_cast<RwInt32>(rwRecordGetUInt32(bytes + 8)),
                               static_cast<RwInt32>(rwRecordGetUInt32(bytes + 12))};
}

// Bytes of vertex data and triangles the struct holds before its morph-target records.
RwUInt64 DataBytes(RwUInt32 format, RwInt64 numTriangles, RwInt64 numVertices, RwInt64 sets)
{
    if ((format & rpGEOMETRYNATIVE) || numVertices == 0) {
        return 0;
    }
    const RwUInt64 prelit = (format & rpGEOMETRYPRELIT) ? 4 * numVertices : 0;
    // Worked out in 64 bits so that large counts from a stream cannot wrap. Four prelit vertices
    // with one coordinate set and two triangles take 16 + 8 * (2 + 4) = 64 bytes.
    return prelit + 8 * static_cast<RwUInt64>(numTriangles + numVertices * sets);
}

bool ReadBytes(RwStream *stream, void *buffer, RwUInt32 size)
{
    if (RwStreamRead(stream, buffer, size) != size) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, size));
        return false;
    }
    return true;
}

// Reads what follows the 16-byte header and leaves the stream at the end of the struct. consumed
// tracks the position, so no morph target can run past length into the next chunk. On failure the
// geometry is left half filled for the caller to destroy. The morph-target count is passed in
// because the chunk may announce none while the geometry still has its first.
bool ReadStructData(RpGeometry *geometry, RwStream *stream, RwUInt32 length, RwInt32 numMorphTargets)
{
    const RwInt32 n = geometry->numVertices;
    RwUInt64 consumed = headerSize;
    if (!(geometry->flags & rpGEOMETRYNATIVE) && n > 0) {
        if (geometry->preLitLum && !ReadBytes(stream, geometry->preLitLum, 4 * static_cast<RwUInt32>(n))) {
            return false;
        }
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s) {
            // Fills the whole set in one call, which relies on the u and v pairs lying in memory
            // without gaps.
            if (!RwStreamReadReal(stream, &geometry->texCoords[s][0].u, 8 * static_cast<RwUInt32>(n))) {
                return false;
            }
        }
        for (RwInt32 t = 0; t < geometry->numTriangles; ++t) {
            RwUInt8 record[8];
            if (!ReadBytes(stream, record, sizeof record)) {
                return false;
            }
            RpTriangle &triangle = geometry->triangles[t];
            triangle.vertIndex[1] = rwRecordGetUInt16(record);
            triangle.vertIndex[0] = rwRecordGetUInt16(record + 2);
            triangle.matIndex = rwRecordGetUInt16(record + 4);
            triangle.vertIndex[2] = rwRecordGetUInt16(record + 6);
            for (const RwUInt16 v : triangle.vertIndex) {
                if (v >= n) {
                    rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, v));
                    return false;
                }
            }
        }
        // RpGeometryStreamRead has already checked that these bytes fit length, so they are added
        // in one step.
        consumed += DataBytes(geometry->flags, geometry->numTriangles, n, geometry->numTexCoordSets);
    }
    // Creation refuses more than 65535 vertices, so this is at most 12 * 65535 = 786420 and cannot
    // overflow.
    const RwUInt32 arrayBytes = 12 * static_cast<RwUInt32>(n);
    for (RwInt32 m = 0; m < numMorphTargets; ++m) {
        RwUInt8 record[morphRecordSize];
        if (consumed + morphRecordSize > length || !ReadBytes(stream, record, sizeof record)) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
            return false;
        }
        consumed += morphRecordSize;
        RpMorphTarget &target = geometry->morphTarget[m];
        target.boundingSphere = RwSphere{rwRecordGetV3d(record), rwRecordGetReal(record + 12)};
        const bool positions = rwRecordGetUInt32(record + 16) != 0;
        const bool normals = rwRecordGetUInt32(record + 20) != 0;
        // Data announced for arrays the geometry does not have is malformed.
        if ((positions && !target.verts) || (normals && !target.normals)) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, m));
            return false;
        }
        const RwUInt64 bytes = (positions ? arrayBytes : 0) + (normals ? arrayBytes : 0);
        // The two flags just read decide how large the arrays are, so this is the earliest point
        // at which they can be checked.
        if (consumed + bytes > length) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
            return false;
        }
        consumed += bytes;
        if (positions && !RwStreamReadReal(stream, &target.verts[0].x, arrayBytes)) {
            return false;
        }
        if (normals && !RwStreamReadReal(stream, &target.normals[0].x, arrayBytes)) {
            return false;
        }
    }
    // The checks above keep consumed at or below length, so the subtraction cannot wrap. Extra
    // bytes at the end are skipped.
    return consumed == length || RwStreamSkip(stream, static_cast<RwUInt32>(length - consumed));
}

RwInt32 BinMeshSize(const void *object, RwInt32, RwInt32)
{
    const auto *const geometry = static_cast<const RpGeometry *>(object);
    return geometry->mesh ? RpMeshSize(geometry->mesh, geometry->flags) : 0;
}

RwStream *BinMeshWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    const auto *const geometry = static_cast<const RpGeometry *>(object);
    return RpMeshWrite(geometry->mesh, geometry->flags, stream, &geometry->matList);
}

// The new header is read before the old one is destroyed, so a failed read leaves the geometry's
// mesh in place. The vertex count and material list are passed on for the read, so both must be
// set up by the time the extension is reached.
RwStream *BinMeshRead(RwStream *stream, RwInt32 binaryLength, void *object, RwInt32, RwInt32)
{
    auto *const geometry = static_cast<RpGeometry *>(object);
    RpMeshHeader *const header =
        RpMeshRead(stream, binaryLength, geometry->flags, geometry->numVertices, &geometry->matList);
    if (!header) {
        return nullptr;
    }
    if (geometry->mesh) {
        RpMeshHeaderDestroy(geometry->mesh);
    }
    geometry->mesh = header;
    return stream;
}

}  // namespace

RwInt32 rpGeometryBinMeshRegister()
{
    // Size 0 asks for no plug-in bytes in the geometry: the mesh header lives in its own mesh
    // field. The plug-in is registered before its stream callbacks, and a failure skips them.
    const RwInt32 offset = RpGeometryRegisterPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr);
    if (offset < 0) {
        return offset;
    }
    return RpGeometryRegisterPluginStream(rwID_BINMESHPLUGIN, BinMeshRead, BinMeshWrite, BinMeshSize);
}

// Computes the length without writing, because it goes into the chunk header ahead of the data.
// One triangle on three vertices with positions only, no colours or coordinate sets, and one morph
// target takes 16 + 8 + 24 + 36 = 84 bytes. A native geometry with one morph target takes 16 + 24
// = 40.
RwUInt32 rpGeometryStructSize(const RpGeometry *geometry)
{
    const RwUInt64 n = static_cast<RwUInt64>(geometry->numVertices);
    RwUInt64 size = headerSize + DataBytes(geometry->flags, geometry->numTriangles, geometry->numVertices,
                                           geometry->numTexCoordSets);
    const bool native = (geometry->flags & rpGEOMETRYNATIVE) != 0;
    for (RwInt32 m = 0; m < geometry->numMorphTargets; ++m) {
        const RpMorphTarget &target = geometry->morphTarget[m];
        size += morphRecordSize + (target.verts && !native ? 12 * n : 0) + (target.normals && !native ? 12 * n : 0);
    }
    return static_cast<RwUInt32>(size);
}

// The three headers are those of the inner chunks: struct, material list and extension. The
// geometry chunk's own header is not counted.
RwUInt32 RpGeometryStreamGetSize(const RpGeometry *geometry)
{
    return rpGeometryStructSize(geometry) + RpMaterialListStreamGetSize(&geometry->matList) +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(rpGeometryRegistry(), geometry)) + 3 * rwCHUNKHEADERSIZE;
}

// Each step runs only if the one before it succeeded. A null return can leave a partly written
// chunk in the stream.
const RpGeometry *RpGeometryStreamWrite(const RpGeometry *geometry, RwStream *stream)
{
    if (!rpStreamWriteHeader(stream, rwID_GEOMETRY, RpGeometryStreamGetSize(geometry)) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, rpGeometryStructSize(geometry)) || !WriteStruct(geometry, stream) ||
        !RpMaterialListStreamWrite(&geometry->matList, stream) ||
        !RwPluginRegistryWriteDataChunks(rpGeometryRegistry(), stream, geometry)) {
        return nullptr;
    }
    return geometry;
}

// Checks the counts, creates the geometry, then fills it in stream order. Once ok turns false the
// remaining steps are skipped, and the single exit at the end destroys the half-read geometry.
RpGeometry *RpGeometryStreamRead(RwStream *stream)
{
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return nullptr;
    }
    RwUInt8 bytes[headerSize];
    if (length < headerSize || !ReadBytes(stream, bytes, headerSize)) {
        return nullptr;
    }
    const RpGeometryChunkInfo info = DecodeHeader(bytes);
    const RwInt32 sets = rpGeometryFormatTexCoordSets(info.format);
    // Negative counts must go before the size sum below, where conversion to unsigned would make
    // them huge.
    if (info.numTriangles < 0 || info.numVertices < 0 || info.numMorphTargets < 0 || sets > rwMAXTEXTURECOORDS) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, info.numMorphTargets));
        return nullptr;
    }
    // The counts must fit the struct that holds them before anything is allocated for them.
    const RwUInt64 least = headerSize + DataBytes(info.format, info.numTriangles, info.numVertices, sets) +
                           static_cast<RwUInt64>(morphRecordSize) * static_cast<RwUInt64>(info.numMorphTargets);
    // 1000 triangles, 3 vertices without colours or coordinate sets, and 1 morph target need at
    // least 16 + 8000 + 24 = 8040 bytes. Positions and normals are not included, since only the
    // morph-target records tell whether they are present.
    if (least > length) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    // Without vertices the stream holds no triangles, so nothing bounds their count: such a
    // geometry keeps the count but gets no triangle array (there is nothing its triangles could
    // index, and it is written back without triangles as it was read).
    const bool noTriangleData = info.numVertices == 0 && !(info.format & rpGEOMETRYNATIVE);
    RpGeometry *const geometry =
        RpGeometryCreate(info.numVertices, noTriangleData ? 0 : info.numTriangles, info.format);
    if (!geometry) {
        return nullptr;
    }
    // Restores the announced count where creation was given 0.
    geometry->numTriangles = info.numTriangles;
    // Creation supplies the first morph target, so a count of 3 adds 2.
    bool ok = info.numMorphTargets <= 1 || RpGeometryAddMorphTargets(geometry, info.numMorphTargets - 1) >= 0;
    ok = ok && ReadStructData(geometry, stream, length, info.numMorphTargets);
    ok = ok && RwStreamFindChunk(stream, rwID_MATLIST, nullptr, nullptr) &&
         RpMaterialListStreamRead(stream, &geometry->matList);
    // This has to wait until the material list is read, as it follows the struct. The null test
    // covers a geometry that keeps a triangle count without an array.
    for (RwInt32 t = 0; ok && geometry->triangles && t < geometry->numTriangles; ++t) {
        const RwUInt16 matIndex = geometry->triangles[t].matIndex;
        if (matIndex != 0xFFFF && matIndex >= geometry->matList.numMaterials) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, matIndex));
            ok = false;
        }
    }
    ok = ok && RwPluginRegistryReadDataChunks(rpGeometryRegistry(), stream, geometry);
    // Runs after the plug-in chunks: a mesh header read by BinMeshRead is then already in place,
    // and unlocking builds one only if there is none.
    ok = ok && RpGeometryUnlock(geometry);
    if (!ok) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

// Gets the counts without creating a geometry. The rest of the struct is skipped, so on success
// the stream stands just past it.
RpGeometryChunkInfo *RpGeometryStreamReadHeader(RwStream *stream, RpGeometryChunkInfo *info, RwInt32 *size)
{
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return nullptr;
    }
    RwUInt8 bytes[headerSize];
    if (length < headerSize || !ReadBytes(stream, bytes, headerSize) ||
        (length > headerSize && !RwStreamSkip(stream, length - headerSize))) {
        return nullptr;
    }
    *info = DecodeHeader(bytes);
    // The size reported covers the struct and its chunk header, not the whole geometry chunk.
    // Callers may pass null.
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}
