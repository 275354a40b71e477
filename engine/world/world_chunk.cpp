// The world chunk (type 0x0B): the 64-byte struct, the material list, the sector tree as plane
// sector chunks (0x0A) and world sector chunks (0x09), and the world's extension chunk. A world
// read from a stream is one block holding the world, its sectors and their arrays; every count
// of the struct is checked against what the stream can still hold before the block is sized
// from it, and every sector is carved from the block only while room is left for it.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world.h"
#include "engine/world/world_stream.h"

namespace {

// Writes a world as nested chunks and rebuilds it from them. Writing sizes the tree first, because
// each chunk header carries the length of what follows, then emits struct, materials, tree and
// extension in that order. Reading checks the struct's counts, allocates one zeroed block, and
// lets a shared Reader carve sectors, planes and arrays from it while recursing left before right.
// Materials must be read before the tree, since triangles are checked against them. Plug-in data
// is built per sector inside the recursion and for the world last, which decides how a failed read
// is taken down.
constexpr RwUInt32 worldStructSize = 64;
constexpr RwUInt32 planeStructSize = 24;
constexpr RwUInt32 sectorStructSize = 44;
constexpr RwUInt32 worldHint = 0x3000B;
// Upper limit for the announced number of plane sectors and of world sectors, each taken alone.
constexpr RwInt32 maxSectors = 0xFFFF;
// The fewest bytes a sector's chunk can take: its header, its struct chunk and an empty
// extension chunk; and a plane sector's header and struct chunk.
constexpr RwUInt64 leastSectorBytes = 3 * rwCHUNKHEADERSIZE + sectorStructSize;
constexpr RwUInt64 leastPlaneBytes = 2 * rwCHUNKHEADERSIZE + planeStructSize;
// Streams before this version store a triangle as material, vertex 0, vertex 1, vertex 2.
constexpr RwUInt32 triangleOrderVersion = 0x36002;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
RwUInt64 Align8(RwUInt64 n) { return (n + 7) & ~RwUInt64{7}; }

// Rebuilds the format word from the live set count instead of trusting bits 16 to 23 of the flags.
// The overlap bit is forced on because WriteTree stores separate left and right values. Flags 0x09
// with two sets give 0x40020009.
RwUInt32 FormatWord(const RpWorld *world)
{
    return (world->flags & ~RwUInt32{rpWORLDTEXCOORDSETSMASK}) | (static_cast<RwUInt32>(world->numTexCoordSets) << 16) |
           rpWORLDSECTORSOVERLAP;
}

// Bytes of a world sector's vertex data and triangles in its struct.
RwUInt64 SectorDataBytes(RwUInt32 flags, RwInt32 sets, RwUInt64 vertices, RwUInt64 triangles)
{
    // A native world's sector struct holds only the fixed 44-byte record, so no array bytes are
    // counted, carved or read for it.
    if (flags & rpWORLDNATIVE) {
        return 0;
    }
    // Twelve bytes of position, plus four for a packed normal. With normals, prelight colours and
    // one coordinate set, 100 vertices and 50 triangles take 1600 + 400 + 8 * (100 + 50) = 3200
    // bytes.
    RwUInt64 bytes = vertices * ((flags & rpWORLDNORMALS) ? 16 : 12);
    if (flags & rpWORLDPRELIT) {
        bytes += 4 * vertices;
    }
    return bytes + 8 * (vertices * static_cast<RwUInt64>(sets) + triangles);
}

// ---- Writing ---------------------------------------------------------------------------------

RwUInt32 SectorStructSize(const RpWorld *world, const RpWorldSector *sector)
{
    // The narrowing is harmless: both sector counts are 16-bit, so the sum stays far below 4 GB.
    return sectorStructSize + static_cast<RwUInt32>(SectorDataBytes(world->flags, world->numTexCoordSets,
                                                                    sector->numVertices, sector->numTriangles));
}

// A subtree's chunk size without its own header.
RwUInt32 TreeSize(const RpWorld *world, const RpSector *node)
{
    // A negative type marks a leaf. Both node structs start with the type field, which is what
    // makes the casts from RpSector work.
    if (node->type < 0) {
        const auto *const sector = reinterpret_cast<const RpWorldSector *>(node);
        // Two headers: one for the struct chunk, one for the extension chunk. The sector's own
        // header is counted by its parent.
        return 2 * rwCHUNKHEADERSIZE + SectorStructSize(world, sector) +
               static_cast<RwUInt32>(RwPluginRegistryGetSize(rpWorldSectorRegistry(), sector));
    }
    const auto *const plane = reinterpret_cast<const RpPlaneSector *>(node);
    // Three headers: the plane's struct and one for each child. A plane over two empty sectors
    // without extension data comes to seven headers plus 24 + 44 + 44 bytes.
    return 3 * rwCHUNKHEADERSIZE + planeStructSize + TreeSize(world, plane->leftSubTree) +
           TreeSize(world, plane->rightSubTree);
}

// Emits header, struct and extension of one leaf. The arrays go out as positions, normals,
// colours, coordinate sets, triangles; ReadSectorArrays and ReadTriangles expect exactly this
// order, so a change here needs the same change there.
bool WriteSector(const RpWorld *world, const RpWorldSector *sector, RwStream *stream)
{
    const RwUInt32 structSize = SectorStructSize(world, sector);
    // Zeroed because the last two words, at offsets 36 and 40, are never filled in below.
    RwUInt8 record[sectorStructSize] = {};
    rwRecordPutUInt32(record, sector->matListWindowBase);
    rwRecordPutUInt32(record + 4, sector->numTriangles);
    rwRecordPutUInt32(record + 8, sector->numVertices);
    // Only the tight box is stored. The region box is derived again from the planes when the world
    // is read. The lower corner comes first here, the reverse of the world struct.
    rwRecordPutV3d(record + 12, sector->tightBoundingBox.inf);
    rwRecordPutV3d(record + 24, sector->tightBoundingBox.sup);
    if (!rpStreamWriteHeader(stream, rwID_ATOMICSECT, TreeSize(world, reinterpret_cast<const RpSector *>(sector))) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, structSize) || !RwStreamWrite(stream, record, sizeof record)) {
        return false;
    }
    const RwUInt32 n = sector->numVertices;
    // With no vertices the array pointers may be null, so the block that takes the address of
    // element 0 is skipped.
    if (!(world->flags & rpWORLDNATIVE) && n > 0) {
        // Reals and 16-bit values pass through the typed stream writers, while normals and colours
        // are single bytes and are written raw.
        if (!RwStreamWriteReal(stream, &sector->vertices[0].x, 12 * n)) {
            return false;
        }
        if ((world->flags & rpWORLDNORMALS) && !RwStreamWrite(stream, sector->normals, 4 * n)) {
            return false;
        }
        if ((world->flags & rpWORLDPRELIT) && !RwStreamWrite(stream, sector->preLitLum, 4 * n)) {
            return false;
        }
        for (RwInt32 s = 0; s < world->numTexCoordSets; ++s) {
            if (!RwStreamWriteReal(stream, &sector->texCoords[s][0].u, 8 * n)) {
                return false;
            }
        }
    }
    // Tested apart from the vertices because each count can be zero on its own. A triangle goes
    // out in its memory layout, three vertex indices and then the material index, as four 16-bit
    // values.
    if (!(world->flags & rpWORLDNATIVE) && sector->numTriangles > 0 &&
        !RwStreamWriteInt16(stream, reinterpret_cast<const RwInt16 *>(sector->triangles),
                            8 * static_cast<RwUInt32>(sector->numTriangles))) {
        return false;
    }
    return RwPluginRegistryWriteDataChunks(rpWorldSectorRegistry(), stream, sector) != nullptr;
}

// Writes a subtree in preorder: the node, its left side, then its right. A false result can leave
// part of the chunk in the stream, since headers go out before their contents are known to
// succeed.
bool WriteTree(const RpWorld *world, const RpSector *node, RwStream *stream, RwInt32 depth)
{
    // The root has depth 0, so a leaf under 64 planes sits at depth 64 and still passes. This
    // matches ReadPlaneSector, which refuses a plane at depth 64.
    if (depth > rpWORLDMAXTREEDEPTH) {
        return false;
    }
    if (node->type < 0) {
        return WriteSector(world, reinterpret_cast<const RpWorldSector *>(node), stream);
    }
    const auto *const plane = reinterpret_cast<const RpPlaneSector *>(node);
    RwUInt8 record[planeStructSize];
    rwRecordPutUInt32(record, static_cast<RwUInt32>(plane->type));
    rwRecordPutReal(record + 4, plane->value);
    // The reader needs these two words to know which chunk type to look for next, as it searches
    // for each child by type.
    rwRecordPutUInt32(record + 8, plane->leftSubTree->type < 0 ? 1 : 0);
    rwRecordPutUInt32(record + 12, plane->rightSubTree->type < 0 ? 1 : 0);
    rwRecordPutReal(record + 16, plane->leftValue);
    rwRecordPutReal(record + 20, plane->rightValue);
    return rpStreamWriteHeader(stream, rwID_PLANESECT, TreeSize(world, node)) &&
           rpStreamWriteHeader(stream, rwID_STRUCT, planeStructSize) && RwStreamWrite(stream, record, sizeof record) &&
           WriteTree(world, plane->leftSubTree, stream, depth + 1) &&
           WriteTree(world, plane->rightSubTree, stream, depth + 1);
}

// Sums over a whole tree, needed before the tree is written because the world struct announces
// them.
struct Totals {
    RwInt32 planes = 0, sectors = 0, triangles = 0, vertices = 0;
};

Totals Count(const RpWorld *world)
{
    Totals totals;
    // The walk takes a non-const world, hence the cast; the callback only reads, and returns the
    // sector because a null result would end the walk early.
    RpWorldForAllWorldSectors(
        const_cast<RpWorld *>(world),
        [](RpWorldSector *sector, void *data) {
            auto *const t = static_cast<Totals *>(data);
            ++t->sectors;
            t->triangles += sector->numTriangles;
            t->vertices += sector->numVertices;
            return sector;
        },
        &totals);
    // Every plane has two children, so a tree of s leaves has s - 1 planes.
    totals.planes = totals.sectors - 1;
    return totals;
}

// ---- Reading ---------------------------------------------------------------------------------

RpWorldChunkInfo DecodeWorld(const RwUInt8 *r)
{
    RpWorldChunkInfo info;
    info.rootIsWorldSector = static_cast<RwInt32>(rwRecordGetUInt32(r));
    info.invWorldOrigin = rwRecordGetV3d(r + 4);
    info.numTriangles = static_cast<RwInt32>(rwRecordGetUInt32(r + 16));
    info.numVertices = static_cast<RwInt32>(rwRecordGetUInt32(r + 20));
    info.numPlaneSectors = static_cast<RwInt32>(rwRecordGetUInt32(r + 24));
    info.numWorldSectors = static_cast<RwInt32>(rwRecordGetUInt32(r + 28));
    info.colSectorSize = static_cast<RwInt32>(rwRecordGetUInt32(r + 32));
    info.format = static_cast<RwInt32>(rwRecordGetUInt32(r + 36));
    // The upper corner is stored first, at 40, and the lower one at 52, which ends the record at
    // byte 64.
    info.boundingBox.sup = rwRecordGetV3d(r + 40);
    info.boundingBox.inf = rwRecordGetV3d(r + 52);
    return info;
}

RpPlaneSectorChunkInfo DecodePlane(const RwUInt8 *r)
{
    // Values are matched to members by position. Swapping two members of the same type in the
    // struct, such as leftValue and rightValue, would compile and silently exchange them.
    return RpPlaneSectorChunkInfo{static_cast<RwInt32>(rwRecordGetUInt32(r)),
                                  rwRecordGetReal(r + 4),
                                  static_cast<RwBool>(rwRecordGetUInt32(r + 8)),
                                  static_cast<RwBool>(rwRecordGetUInt32(r + 12)),
                                  rwRecordGetReal(r + 16),
                                  rwRecordGetReal(r + 20)};
}

RpWorldSectorChunkInfo DecodeSector(const RwUInt8 *r)
{
    // Also filled by position: inf at 12, sup at 24, then the two trailing words.
    return RpWorldSectorChunkInfo{static_cast<RwInt32>(rwRecordGetUInt32(r)),
                                  static_cast<RwInt32>(rwRecordGetUInt32(r + 4)),
                                  static_cast<RwInt32>(rwRecordGetUInt32(r + 8)),
                                  rwRecordGetV3d(r + 12),
                                  rwRecordGetV3d(r + 24),
                                  static_cast<RwInt32>(rwRecordGetUInt32(r + 36)),
                                  static_cast<RwInt32>(rwRecordGetUInt32(r + 40))};
}

// Posts the error and yields false, so a bool function can return the call directly; functions
// returning pointers call it and then return null.
bool Refuse(RwInt32 code, RwInt32 value = 0)
{
    rwErrorPost(RwErrorMakeCode(code, value));
    return false;
}

// Hands out pieces of the world's block in reading order, each at an 8-byte boundary, and
// counts what the struct announced: more sectors, vertices or triangles than it said are
// refused.
struct Reader {
    // Also supplies the flags, set count and material list that the sector readers consult, so
    // those must be set before the tree is read.
    RpWorld *world;
    // Next free byte. It starts at a rounded offset and moves only by rounded amounts, so its
    // offset in the block stays a multiple of 8.
    RwUInt8 *cursor;
    RwUInt8 *end;
    // Budgets that start at the announced counts and are decremented per node; a negative value
    // means the tree holds more than the struct said.
    RwInt32 planesLeft, sectorsLeft, verticesLeft, trianglesLeft;

    // Returns zeroed memory, as the whole block was cleared beforehand. Pieces are never released
    // singly; they go with the block.
    void *Carve(RwUInt64 bytes)
    {
        const RwUInt64 rounded = Align8(bytes);
        // Compares against the room left rather than advancing the pointer first, so the cursor
        // never passes the end even after rounding.
        if (rounded > static_cast<RwUInt64>(end - cursor)) {
            return nullptr;
        }
        void *const piece = cursor;
        cursor += rounded;
        return piece;
    }
};

// Declared early because ReadPlaneSector and ReadTree call each other.
RpSector *ReadTree(Reader &reader, RwStream *stream, bool worldSector, RwInt32 depth);

// Fills the array that ReadSectorArrays carved, and leaves each index checked, so later users can
// index vertices and materials directly.
bool ReadTriangles(Reader &reader, RpWorldSector *sector, RwStream *stream, RwUInt32 version)
{
    const RwUInt32 count = sector->numTriangles;
    if (count == 0) {
        return true;
    }
    if (!RwStreamReadInt16(stream, reinterpret_cast<RwInt16 *>(sector->triangles), 8 * count)) {
        return false;
    }
    const RpMaterialList &materials = reader.world->matList;
    for (RwUInt32 t = 0; t < count; ++t) {
        RpTriangle &triangle = sector->triangles[t];
        // In the older order the material lands in the first vertex slot and the last vertex in
        // matIndex. Values 7, 10, 11, 12 are rotated to vertices 10, 11, 12 and material 7. The
        // material is saved first because its slot is overwritten at once.
        if (version < triangleOrderVersion) {
            const RwUInt16 material = triangle.vertIndex[0];
            triangle.vertIndex[0] = triangle.vertIndex[1];
            triangle.vertIndex[1] = triangle.vertIndex[2];
            triangle.vertIndex[2] = triangle.matIndex;
            triangle.matIndex = material;
        }
        // A sector with triangles but no vertices is refused here too, since even index 0 is out
        // of range.
        for (const RwUInt16 v : triangle.vertIndex) {
            if (v >= sector->numVertices) {
                return Refuse(rwERRORBADARGUMENT, v);
            }
        }
        // The stored index is relative to the sector's window. With base 3 and index 2 the list
        // needs at least six materials. Two 16-bit values cannot overflow the sum.
        if (sector->matListWindowBase + static_cast<RwInt32>(triangle.matIndex) >= materials.numMaterials) {
            return Refuse(rwERRORBADARGUMENT, triangle.matIndex);
        }
    }
    return true;
}

// Carves all arrays, triangles included, before reading any of them, but reads only the vertex
// data; ReadTriangles continues from that stream position.
bool ReadSectorArrays(Reader &reader, RpWorldSector *sector, RwStream *stream)
{
    const RpWorld *const world = reader.world;
    const RwUInt64 n = sector->numVertices;
    bool carved = true;
    // An empty array stays null and is no failure. A failed carve is remembered in the flag, so
    // one test after the last array covers them all before any pointer is used.
    auto carve = [&](RwUInt64 bytes) -> void * {
        if (bytes == 0) {
            return nullptr;
        }
        void *const piece = reader.Carve(bytes);
        carved = carved && piece;
        return piece;
    };
    sector->vertices = static_cast<RwV3d *>(carve(12 * n));
    if (world->flags & rpWORLDNORMALS) {
        sector->normals = static_cast<RpVertexNormal *>(carve(4 * n));
    }
    if (world->flags & rpWORLDPRELIT) {
        sector->preLitLum = static_cast<RwRGBA *>(carve(4 * n));
    }
    // CountsPlausible has already limited the set count to the size of the texCoords array.
    for (RwInt32 s = 0; s < world->numTexCoordSets; ++s) {
        sector->texCoords[s] = static_cast<RwTexCoords *>(carve(8 * n));
    }
    sector->triangles = static_cast<RpTriangle *>(carve(8 * static_cast<RwUInt64>(sector->numTriangles)));
    if (!carved) {
        return Refuse(rwERRORREADSHORT);
    }
    if (n == 0) {
        return true;
    }
    const RwUInt32 n32 = static_cast<RwUInt32>(n);
    if (!RwStreamReadReal(stream, &sector->vertices[0].x, 12 * n32) ||
        ((world->flags & rpWORLDNORMALS) && RwStreamRead(stream, sector->normals, 4 * n32) != 4 * n32) ||
        ((world->flags & rpWORLDPRELIT) && RwStreamRead(stream, sector->preLitLum, 4 * n32) != 4 * n32)) {
        return Refuse(rwERRORREADSHORT);
    }
    for (RwInt32 s = 0; s < world->numTexCoordSets; ++s) {
        if (!RwStreamReadReal(stream, &sector->texCoords[s][0].u, 8 * n32)) {
            return false;
        }
    }
    return true;
}

// Reads one leaf from just past its header. Until the plug-ins are initialised a failure can
// simply return null, since the memory belongs to the block; after that the sector has to be torn
// down.
RpSector *ReadWorldSector(Reader &reader, RwStream *stream)
{
    RwUInt32 length = 0, version = 0;
    // The version found here belongs to the struct chunk and decides the triangle order in
    // ReadTriangles.
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        return nullptr;
    }
    RwUInt8 record[sectorStructSize];
    if (length < sectorStructSize || RwStreamRead(stream, record, sectorStructSize) != sectorStructSize) {
        Refuse(rwERRORREADSHORT, static_cast<RwInt32>(length));
        return nullptr;
    }
    const RpWorldSectorChunkInfo info = DecodeSector(record);
    const RpWorld *const world = reader.world;
    // The three values are narrowed to 16-bit members below. The tests below zero catch stored
    // words with the top bit set.
    if (info.numTriangles < 0 || info.numTriangles > 0xFFFF || info.numVertices < 0 || info.numVertices > 0xFFFF ||
        info.matListWindowBase < 0 || info.matListWindowBase > 0xFFFF) {
        Refuse(rwERRORBADARGUMENT, info.numVertices);
        return nullptr;
    }
    const RwUInt64 data = SectorDataBytes(world->flags, world->numTexCoordSets, static_cast<RwUInt64>(info.numVertices),
                                          static_cast<RwUInt64>(info.numTriangles));
    // The arrays must fit in this struct chunk, or reading them would run into the next one. Three
    // vertices without normals, colours or coordinates and one triangle need 44 + 36 + 8 = 88
    // bytes.
    if (sectorStructSize + data > length) {
        Refuse(rwERRORREADSHORT, static_cast<RwInt32>(length));
        return nullptr;
    }
    const bool native = (world->flags & rpWORLDNATIVE) != 0;
    // The block was sized from the announced totals. If 100 vertices were announced, sectors of 60
    // and 50 leave 40, then -10, and the second is refused. Native sectors carve no arrays, so
    // their vertex and triangle counts are not charged.
    if (--reader.sectorsLeft < 0 || (!native && ((reader.verticesLeft -= info.numVertices) < 0 ||
                                                 (reader.trianglesLeft -= info.numTriangles) < 0))) {
        Refuse(rwERRORBADARGUMENT, reader.sectorsLeft);
        return nullptr;
    }
    // The registry's size covers the sector and its plug-in data; sizeof(RpWorldSector) would be
    // too small.
    auto *const sector =
        static_cast<RpWorldSector *>(reader.Carve(static_cast<RwUInt64>(rpWorldSectorRegistry()->sizeOfStruct)));
    if (!sector) {
        Refuse(rwERRORREADSHORT);
        return nullptr;
    }
    sector->type = rpWORLDSECTORTYPE;
    // The initialiser takes the upper corner first, though the record stores the lower one first.
    sector->tightBoundingBox = RwBBox{info.sup, info.inf};
    sector->matListWindowBase = static_cast<RwUInt16>(info.matListWindowBase);
    sector->numVertices = static_cast<RwUInt16>(info.numVertices);
    sector->numTriangles = static_cast<RwUInt16>(info.numTriangles);
    rwLinkListInitialize(&sector->collAtomicsInWorldSector);
    rwLinkListInitialize(&sector->lightsInWorldSector);
    if (!native) {
        if (!ReadSectorArrays(reader, sector, stream) || !ReadTriangles(reader, sector, stream, version)) {
            return nullptr;  // nothing of the sector's own is held yet: its plug-ins never ran
        }
    }
    const RwUInt64 consumed = sectorStructSize + data;
    // Skips surplus bytes of a longer struct so that the stream stands at the extension chunk.
    if (consumed < length && !RwStreamSkip(stream, static_cast<RwUInt32>(length - consumed))) {
        return nullptr;
    }
    // From here on the plug-ins hold their part of the sector, so the failure path below goes
    // through rpWorldDestroyTree. Its true argument keeps it from freeing memory that lies in the
    // world's block.
    RwPluginRegistryInitObject(rpWorldSectorRegistry(), sector);
    rpPipelineClaimClear();
    if (!RwPluginRegistryReadDataChunks(rpWorldSectorRegistry(), stream, sector)) {
        rpPipelineClaimClear();
        rpWorldDestroyTree(reinterpret_cast<RpSector *>(sector), true);
        return nullptr;
    }
    // Invoked only once all extension data has been read; the clear before the read keeps an
    // earlier object's claim from reaching this sector.
    rpPipelineClaimInvoke(rpWorldSectorRegistry(), sector);
    return reinterpret_cast<RpSector *>(sector);
}

RpSector *ReadPlaneSector(Reader &reader, RwStream *stream, RwInt32 depth)
{
    RwUInt8 record[planeStructSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, planeStructSize, &length)) {
        return nullptr;
    }
    const RpPlaneSectorChunkInfo info = DecodePlane(record);
    // The type is used as a byte offset into a vector, so any other value would address something
    // that is not a component.
    if (info.type != 0 && info.type != 4 && info.type != 8) {
        Refuse(rwERRORBADARGUMENT, info.type);
        return nullptr;
    }
    // Also bounds the recursion of the reader itself. Depth 63 is the 64th plane on a path and the
    // last one accepted.
    if (depth >= rpWORLDMAXTREEDEPTH) {
        Refuse(rwERRORBADARGUMENT, depth);
        return nullptr;
    }
    if (--reader.planesLeft < 0) {
        Refuse(rwERRORBADARGUMENT, reader.planesLeft);
        return nullptr;
    }
    auto *const plane = static_cast<RpPlaneSector *>(reader.Carve(sizeof(RpPlaneSector)));
    if (!plane) {
        Refuse(rwERRORREADSHORT);
        return nullptr;
    }
    plane->type = info.type;
    plane->value = info.value;
    // Without the overlap flag the record's last two values are ignored and both sides meet at the
    // split value. With it, left 12 and right 8 let the two sides share the range 8 to 12.
    const bool overlap = (reader.world->flags & rpWORLDSECTORSOVERLAP) != 0;
    plane->leftValue = overlap ? info.leftValue : info.value;
    plane->rightValue = overlap ? info.rightValue : info.value;
    // Left first, as written; the stream is only read forward.
    RpSector *const left = ReadTree(reader, stream, info.leftIsWorldSector != 0, depth + 1);
    if (!left) {
        return nullptr;
    }
    RpSector *const right = ReadTree(reader, stream, info.rightIsWorldSector != 0, depth + 1);
    if (!right) {
        // The right side has cleaned up after itself, but the finished left subtree still holds
        // plug-in data. The plane needs nothing, being plain memory in the block.
        rpWorldDestroyTree(left, true);
        return nullptr;
    }
    plane->leftSubTree = left;
    plane->rightSubTree = right;
    return reinterpret_cast<RpSector *>(plane);
}

// The node kind comes from the parent's record, or from the world struct for the root. Only planes
// deepen the tree, so leaves are not given the depth.
RpSector *ReadTree(Reader &reader, RwStream *stream, bool worldSector, RwInt32 depth)
{
    if (!RwStreamFindChunk(stream, worldSector ? rwID_ATOMICSECT : rwID_PLANESECT, nullptr, nullptr)) {
        return nullptr;
    }
    return worldSector ? ReadWorldSector(reader, stream) : ReadPlaneSector(reader, stream, depth);
}

// Refuses struct counts that do not fit 16 bits or that the rest of the stream cannot hold.
bool CountsPlausible(const RpWorldChunkInfo &info, RwInt32 sets, RwStream *stream)
{
    // At least one world sector is required because every path ends in a leaf. Negative counts
    // must be stopped here, before they are widened to unsigned 64-bit values.
    if (info.numPlaneSectors < 0 || info.numPlaneSectors > maxSectors || info.numWorldSectors < 1 ||
        info.numWorldSectors > maxSectors || info.numTriangles < 0 || info.numVertices < 0) {
        return Refuse(rwERRORBADARGUMENT, info.numWorldSectors);
    }
    if (sets > rwMAXTEXTURECOORDS) {
        return Refuse(rwERRORBADARGUMENT, sets);
    }
    const RwUInt64 least =
        leastSectorBytes * static_cast<RwUInt64>(info.numWorldSectors) +
        leastPlaneBytes * static_cast<RwUInt64>(info.numPlaneSectors) +
        SectorDataBytes(static_cast<RwUInt32>(info.format), sets, static_cast<RwUInt64>(info.numVertices),
                        static_cast<RwUInt64>(info.numTriangles));
    // Checked before any allocation, so a short stream with huge counts is refused without first
    // claiming memory for them.
    if (!rpStreamHas(stream, least)) {
        return Refuse(rwERRORREADSHORT, info.numVertices);
    }
    return true;
}

// Gives an upper bound, not the exact use: which arrays need padding depends on how vertices are
// spread over sectors, which the totals do not tell. The 64-bit casts come before the products to
// avoid overflow.
RwUInt64 BlockSize(const RpWorldChunkInfo &info, RwInt32 sets)
{
    const auto sectors = static_cast<RwUInt64>(info.numWorldSectors);
    RwUInt64 size = Align8(static_cast<RwUInt64>(rpWorldRegistry()->sizeOfStruct)) +
                    sectors * Align8(static_cast<RwUInt64>(rpWorldSectorRegistry()->sizeOfStruct)) +
                    static_cast<RwUInt64>(info.numPlaneSectors) * Align8(sizeof(RpPlaneSector));
    // The factor four stands for positions, normals, colours and triangles, with the coordinate
    // sets added. Three positions take 36 bytes and are carved as 40, for example.
    if (!(info.format & rpWORLDNATIVE)) {
        // Each sector's arrays start at 8-byte boundaries: up to 7 bytes of padding each.
        size += SectorDataBytes(static_cast<RwUInt32>(info.format), sets, static_cast<RwUInt64>(info.numVertices),
                                static_cast<RwUInt64>(info.numTriangles)) +
                sectors * 7 * (4 + rwMAXTEXTURECOORDS);
    }
    return size;
}

}  // namespace

RwUInt32 RpWorldStreamGetSize(const RpWorld *world)
{
    // Four headers: struct, material list, root node and extension. The world's own header is left
    // out, as chunk lengths do not include it.
    return 4 * rwCHUNKHEADERSIZE + worldStructSize + RpMaterialListStreamGetSize(&world->matList) +
           TreeSize(world, world->rootSector) +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(rpWorldRegistry(), world));
}

const RpWorld *RpWorldStreamWrite(const RpWorld *world, RwStream *stream)
{
    // Counted first because the struct precedes the tree, and the reader uses these totals as its
    // budgets.
    const Totals totals = Count(world);
    // The word at offset 32 stays zero; RpWorldStreamRead refuses a value of one or more there.
    RwUInt8 record[worldStructSize] = {};
    rwRecordPutUInt32(record, world->rootSector->type < 0 ? 1 : 0);
    // The origin is stored negated and negated again on reading.
    rwRecordPutV3d(record + 4, RwV3d{-world->worldOrigin.x, -world->worldOrigin.y, -world->worldOrigin.z});
    rwRecordPutUInt32(record + 16, static_cast<RwUInt32>(totals.triangles));
    rwRecordPutUInt32(record + 20, static_cast<RwUInt32>(totals.vertices));
    rwRecordPutUInt32(record + 24, static_cast<RwUInt32>(totals.planes));
    rwRecordPutUInt32(record + 28, static_cast<RwUInt32>(totals.sectors));
    rwRecordPutUInt32(record + 36, FormatWord(world));
    rwRecordPutV3d(record + 40, world->boundingBox.sup);
    rwRecordPutV3d(record + 52, world->boundingBox.inf);
    // The chain fixes the chunk order and stops at the first failure, leaving what was already
    // written in the stream.
    if (!rpStreamWriteHeader(stream, rwID_WORLD, RpWorldStreamGetSize(world)) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, worldStructSize) || !RwStreamWrite(stream, record, sizeof record) ||
        !RpMaterialListStreamWrite(&world->matList, stream) || !WriteTree(world, world->rootSector, stream, 0) ||
        !RwPluginRegistryWriteDataChunks(rpWorldRegistry(), stream, world)) {
        return nullptr;
    }
    return world;
}

RpWorld *RpWorldStreamRead(RwStream *stream)
{
    RwUInt8 record[worldStructSize];
    if (!rpStreamReadStruct(stream, record, worldStructSize, nullptr)) {
        return nullptr;
    }
    const RpWorldChunkInfo info = DecodeWorld(record);
    if (info.colSectorSize >= 1) {
        Refuse(rwERRORBADVERSION, info.colSectorSize);
        return nullptr;
    }
    const RwInt32 sets = rpWorldFormatTexCoordSets(static_cast<RwUInt32>(info.format));
    // Must precede BlockSize, which relies on non-negative counts and a valid set count.
    if (!CountsPlausible(info, sets, stream)) {
        return nullptr;
    }
    const RwUInt64 blockSize = BlockSize(info, sets);
    auto *const block = static_cast<RwUInt8 *>(RwMalloc(static_cast<size_t>(blockSize), worldHint));
    if (!block) {
        Refuse(rwERRORNOMEMORY, static_cast<RwInt32>(blockSize));
        return nullptr;
    }
    // Later code relies on the zeros: arrays a sector does not have, the pipelines and the clump
    // count are not set one by one.
    std::memset(block, 0, static_cast<size_t>(blockSize));
    auto *const world = reinterpret_cast<RpWorld *>(block);
    world->object = RwObjectHeader{rpWORLD, 0, 0, rpWORLDSINGLEMALLOC, nullptr};
    world->flags = static_cast<RwUInt32>(info.format);
    world->renderOrder = rpWORLDRENDERBACK2FRONT;
    world->worldOrigin = RwV3d{-info.invWorldOrigin.x, -info.invWorldOrigin.y, -info.invWorldOrigin.z};
    world->numTexCoordSets = sets;
    RpMaterialListInitialize(&world->matList);
    rwLinkListInitialize(&world->clumpList);
    rwLinkListInitialize(&world->lightList);
    rwLinkListInitialize(&world->directionalLightList);
    // An empty clump list has no link to name, so the current link starts at the terminator.
    world->currentClumpLink = rwLinkListGetTerminator(&world->clumpList);
    world->renderCallBack = RpWorldDefaultSectorRenderCallBack;
    // Until this succeeds, the block is all there is to release.
    if (!rpWorldListAdd(world, blockSize)) {
        RwFree(block);
        return nullptr;
    }
    // The first piece starts after the world record and its plug-in data, rounded up to 8.
    Reader reader{world,
                  block + Align8(static_cast<RwUInt64>(rpWorldRegistry()->sizeOfStruct)),
                  block + blockSize,
                  info.numPlaneSectors,
                  info.numWorldSectors,
                  info.numVertices,
                  info.numTriangles};
    // The previous value is restored on both success and failure, so a read nested in another
    // world's read does not lose the outer one.
    RpWorld *const outer = rpWorldBeingRead();
    rpWorldSetBeingRead(world);
    bool ok =
        RwStreamFindChunk(stream, rwID_MATLIST, nullptr, nullptr) && RpMaterialListStreamRead(stream, &world->matList);
    if (ok) {
        world->rootSector = ReadTree(reader, stream, info.rootIsWorldSector != 0, 0);
        ok = world->rootSector != nullptr;
    }
    if (ok) {
        // Set before the sector boxes are computed, as the planes divide this region among the
        // sectors.
        world->boundingBox = info.boundingBox;
        rpWorldSetSectorBoundingBoxes(world);
        // World plug-ins are initialised only when a complete tree exists. This marks the point
        // after which failure goes through RpWorldDestroy instead of the manual path.
        RwPluginRegistryInitObject(rpWorldRegistry(), world);
        rpPipelineClaimClear();
        ok = RwPluginRegistryReadDataChunks(rpWorldRegistry(), stream, world) != nullptr;
        if (ok) {
            rpPipelineClaimInvoke(rpWorldRegistry(), world);
            ok = rpWorldBuildSectorMeshes(world);
        } else {
            rpPipelineClaimClear();
        }
        if (!ok) {
            rpWorldSetBeingRead(outer);
            RpWorldDestroy(world);
            return nullptr;
        }
    }
    rpWorldSetBeingRead(outer);
    // Reached when the materials or the tree failed. ReadTree has already taken down any sectors
    // it built, so the list entry, the materials and the block remain.
    if (!ok) {
        // The world's own plug-ins never ran: take it down by hand.
        rpWorldListRemove(world);
        RpMaterialListDeinitialize(&world->matList);
        RwFree(block);
        return nullptr;
    }
    return world;
}

// Decodes the struct without judging its values; those checks belong to RpWorldStreamRead. On
// failure info and size are untouched. Size may be null, and otherwise receives the struct chunk's
// length including its header.
RpWorldChunkInfo *RpWorldStreamReadHeader(RwStream *stream, RpWorldChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[worldStructSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, worldStructSize, &length)) {
        return nullptr;
    }
    *info = DecodeWorld(record);
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}

// Same contract as the world version; the axis type is returned as stored, even if it is not 0, 4
// or 8.
RpPlaneSectorChunkInfo *RpPlaneSectorStreamReadHeader(RwStream *stream, RpPlaneSectorChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[planeStructSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, planeStructSize, &length)) {
        return nullptr;
    }
    *info = DecodePlane(record);
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}

// The size covers the vertex and triangle arrays too, because they share the struct chunk with the
// 44-byte record.
RpWorldSectorChunkInfo *RpWorldSectorStreamReadHeader(RwStream *stream, RpWorldSectorChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[sectorStructSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, sectorStructSize, &length)) {
        return nullptr;
    }
    *info = DecodeSector(record);
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}
