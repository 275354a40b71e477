// Worlds: creation, the sector tree and its walks, sector boxes, the world chunk and what its
// reader refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/world/world.h"
#include "world_fixture.h"

namespace world_test {
namespace {

// Builds small worlds through the engine's own constructors, serialises them to bytes and reads
// them back, to check tree shape, sector boxes, the stream layout and the reader's refusals. The
// fixture supplies the path: a builder fills sectors and links them under planes, Written turns a
// world into bytes, a test may patch those bytes in place, and Read gives a new world or null.
// FindChunk and fixed field offsets locate what to patch, so they must follow the stream layout
// exactly. DeepWorld skips the writer and assembles a world chunk field by field. Each test
// destroys the worlds it gets.
class WorldChunkTest : public WorldTest {
protected:
    // The first corner of the initialiser is sup and the second inf, so hi comes before lo.
    static RwBBox Box(RwReal lo, RwReal hi) { return RwBBox{{hi, hi, hi}, {lo, lo, lo}}; }

    // A sector of n vertices along x from x0 and one triangle (0, 1, 2) of material `material`.
    static RpWorldSector *Sector(const RpWorld *world, RwInt32 n, RwReal x0, RwUInt16 material = 0)
    {
        // Fewer than three vertices give a sector without a triangle, since the triangle written
        // below needs indices 0, 1 and 2. The optional arrays are filled only where they are not
        // null, so callers set the world's flags and coordinate set count before calling this.
        RpWorldSector *const s = rpWorldSectorCreate(world, n, n >= 3 ? 1 : 0);
        for (RwInt32 i = 0; i < n; ++i) {
            // y alternates between 0 and 1, which keeps the triangle from collapsing to a line.
            // The attributes below also vary with i, so a reader that shifted or reordered
            // vertices would fail the byte comparisons.
            s->vertices[i] = RwV3d{x0 + static_cast<RwReal>(i), static_cast<RwReal>(i % 2), 0.5f};
            if (s->normals) {
                s->normals[i] = RpVertexNormal{0, 127, static_cast<RwInt8>(-i), 0};
            }
            if (s->preLitLum) {
                s->preLitLum[i] = RwRGBA{static_cast<RwUInt8>(i), 20, 30, 255};
            }
            if (s->texCoords[0]) {
                s->texCoords[0][i] = RwTexCoords{0.25f * static_cast<RwReal>(i), 1.0f};
            }
        }
        if (n >= 3) {
            s->triangles[0] = RpTriangle{{0, 1, 2}, material};
        }
        // sup.x is one past the last vertex: four vertices from -8 end at -5 and the box ends at
        // -4.
        s->tightBoundingBox = RwBBox{{x0 + static_cast<RwReal>(n), 1, 1}, {x0, 0, 0}};
        return s;
    }

    // A prelit, textured world with normals: a plane on x (left up to 10, right from 5) over two
    // sectors, and three materials.
    RpWorld *TwoSectorWorld()
    {
        RwBBox box = Box(-100, 100);
        RpWorld *const world = RpWorldCreate(&box);
        world->flags = rpWORLDPOSITIONS | rpWORLDPRELIT | rpWORLDTEXTURED | rpWORLDNORMALS;
        world->numTexCoordSets = 1;
        for (int i = 0; i < 3; ++i) {
            RpMaterial *const m = RpMaterialCreate();
            m->color = RwRGBA{static_cast<RwUInt8>(10 * i), 0, 0, 255};
            // The list keeps its own reference, so the destroy that follows only gives up the
            // creator's and the material lives on in the world.
            RpMaterialListAppendMaterial(&world->matList, m);
            RpMaterialDestroy(m);
        }
        // The sectors differ in vertex count (4 and 5) and material (1 and 2), so mixing them up
        // would show. The tests' byte offsets rely on the left one having four vertices.
        RpWorldSector *const left = Sector(world, 4, -8.0f, 1);
        RpWorldSector *const right = Sector(world, 5, 6.0f, 2);
        RpPlaneSector *const plane = rpPlaneSectorCreate(0, 10.0f, 5.0f, reinterpret_cast<RpSector *>(left),
                                                         reinterpret_cast<RpSector *>(right));
        // Different from both the left value 10 and the right value 5, so the round trip can tell
        // the three stored numbers apart.
        plane->value = 7.5f;
        EXPECT_NE(rpWorldSetTree(world, reinterpret_cast<RpSector *>(plane)), nullptr);
        return world;
    }

    static std::vector<RwUInt8> Written(const RpWorld *world)
    {
        return engine_test::WrittenBytes(
            [world](RwStream *stream) { EXPECT_NE(RpWorldStreamWrite(world, stream), nullptr); });
    }

    // Gives null when the reader refuses the bytes; otherwise the caller must destroy the world
    // returned.
    static RpWorld *Read(std::vector<RwUInt8> bytes)
    {
        return ReadBody(std::move(bytes), [](RwStream *stream) { return RpWorldStreamRead(stream); });
    }

    // The offset of the first chunk header of a type (scanning header by header from `from`,
    // descending into every chunk).
    static size_t FindChunk(const std::vector<RwUInt8> &bytes, uint32_t type, size_t from = 0)
    {
        // Every fourth byte is tried as the start of a 12-byte header: type at 0, size at 4 (not
        // used), stamp at 8. Requiring the stamp as well keeps a payload word that happens to
        // equal the type from matching. A chunk whose own stamp has been patched is no longer
        // found, so look up offsets before patching.
        for (size_t at = from; at + 12 <= bytes.size(); at += 4) {
            uint32_t t, stamp;
            std::memcpy(&t, &bytes[at], 4);
            std::memcpy(&stamp, &bytes[at + 8], 4);
            if (t == type && stamp == kStamp) {
                return at;
            }
        }
        return SIZE_MAX;
    }

    // Overwrites four bytes in place in the host's byte order; the buffer never grows, so at + 4
    // must lie within it.
    static void Put32(std::vector<RwUInt8> &bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
};

TEST_F(WorldChunkTest, CreatedWorldHasOneEmptySectorCoveringItsBox)
{
    RwBBox box = {{3000, 3000, 3000}, {-3000, -3000, -3000}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    const std::vector<RpWorldSector *> sectors = WorldSectors(world);
    ASSERT_EQ(sectors.size(), 1u);
    const RpWorldSector *const sector = sectors[0];
    EXPECT_EQ(sector->type, rpWORLDSECTORTYPE);
    EXPECT_EQ(sector->numTriangles, 0);
    EXPECT_EQ(std::memcmp(&sector->boundingBox, &box, sizeof box), 0);
    EXPECT_EQ(std::memcmp(&sector->tightBoundingBox, &box, sizeof box), 0);
    // Even an empty sector has a mesh header; it just counts no meshes.
    ASSERT_NE(sector->mesh, nullptr);
    EXPECT_EQ(sector->mesh->numMeshes, 0);
    EXPECT_EQ(world->renderOrder, rpWORLDRENDERBACK2FRONT);
    EXPECT_EQ(world->flags, 0u);
    EXPECT_EQ(RpWorldSectorGetWorld(sector), world);
    EXPECT_TRUE(RpWorldDestroy(world));
}

TEST_F(WorldChunkTest, TwoLevelsOfPlanesVisitFourSectorsLeftToRight)
{
    RwBBox box = Box(-100, 100);
    RpWorld *const world = RpWorldCreate(&box);
    RpWorldSector *leaves[4];
    for (RpWorldSector *&leaf : leaves) {
        leaf = rpWorldSectorCreate(world, 0, 0);
    }
    // The plane type is the byte offset of the axis in a vector: 0 is x and 8 is z. The leaves are
    // therefore (x<0, z<0), (x<0, z>0), (x>0, z<0) and (x>0, z>0) in index order.
    auto *const left =
        rpPlaneSectorCreate(8, 0, 0, reinterpret_cast<RpSector *>(leaves[0]), reinterpret_cast<RpSector *>(leaves[1]));
    auto *const right =
        rpPlaneSectorCreate(8, 0, 0, reinterpret_cast<RpSector *>(leaves[2]), reinterpret_cast<RpSector *>(leaves[3]));
    auto *const root =
        rpPlaneSectorCreate(0, 0, 0, reinterpret_cast<RpSector *>(left), reinterpret_cast<RpSector *>(right));
    // The planes were created without reference to a world, so the leaves can only get their boxes
    // here, where the world's box is cut down the tree.
    ASSERT_NE(rpWorldSetTree(world, reinterpret_cast<RpSector *>(root)), nullptr);
    EXPECT_EQ(WorldSectors(world), (std::vector<RpWorldSector *>{leaves[0], leaves[1], leaves[2], leaves[3]}));
    // Boxes: x then z halves of the world's box.
    EXPECT_EQ(leaves[1]->boundingBox.sup.x, 0.0f);
    EXPECT_EQ(leaves[1]->boundingBox.inf.z, 0.0f);
    EXPECT_EQ(leaves[2]->boundingBox.inf.x, 0.0f);
    EXPECT_EQ(leaves[2]->boundingBox.sup.z, 0.0f);
    for (RpWorldSector *leaf : leaves) {
        EXPECT_EQ(RpWorldSectorGetWorld(leaf), world);
    }
    RpWorldDestroy(world);
}

TEST_F(WorldChunkTest, OverlappingPlaneGivesItsChildrenBothValues)
{
    RpWorld *const world = TwoSectorWorld();
    const auto *const plane = reinterpret_cast<const RpPlaneSector *>(world->rootSector);
    const auto *const left = reinterpret_cast<const RpWorldSector *>(plane->leftSubTree);
    const auto *const right = reinterpret_cast<const RpWorldSector *>(plane->rightSubTree);
    // Each child is bounded by its own plane value: left ends at 10 and right starts at 5, so they
    // share the strip from 5 to 10. The dividing value 7.5 bounds neither.
    EXPECT_EQ(left->boundingBox.sup.x, 10.0f);
    EXPECT_EQ(left->boundingBox.inf.x, -100.0f);
    EXPECT_EQ(right->boundingBox.inf.x, 5.0f);
    EXPECT_EQ(right->boundingBox.sup.x, 100.0f);
    RpWorldDestroy(world);
}

TEST_F(WorldChunkTest, RoundTripKeepsFlagsPlaneValuesAndSectors)
{
    RpWorld *const world = TwoSectorWorld();
    const std::vector<RwUInt8> bytes = Written(world);
    // The size function counts the body only; the written bytes also include the world's own
    // 12-byte chunk header.
    EXPECT_EQ(bytes.size(), RpWorldStreamGetSize(world) + 12u);
    RpWorld *const read = Read(bytes);
    ASSERT_NE(read, nullptr);
    // TwoSectorWorld does not set this flag itself; its left value 10 lies beyond its right value
    // 5, which is what makes the sectors overlap.
    EXPECT_EQ(read->flags & rpWORLDSECTORSOVERLAP, rpWORLDSECTORSOVERLAP);
    EXPECT_EQ(read->flags & 0xFF, world->flags & 0xFF);
    EXPECT_EQ(read->numTexCoordSets, 1);
    EXPECT_EQ(read->matList.numMaterials, 3);
    const auto *const plane = reinterpret_cast<const RpPlaneSector *>(read->rootSector);
    // The type tells a plane from a sector, so it is asserted before the plane's fields are read
    // through the cast.
    ASSERT_EQ(plane->type, 0);
    EXPECT_EQ(plane->value, 7.5f);
    EXPECT_EQ(plane->leftValue, 10.0f);
    EXPECT_EQ(plane->rightValue, 5.0f);
    const auto *const right = reinterpret_cast<const RpWorldSector *>(plane->rightSubTree);
    const auto *const original = reinterpret_cast<const RpWorldSector *>(
        reinterpret_cast<const RpPlaneSector *>(world->rootSector)->rightSubTree);
    ASSERT_EQ(right->numVertices, 5);
    EXPECT_EQ(std::memcmp(right->vertices, original->vertices, 5 * sizeof(RwV3d)), 0);
    EXPECT_EQ(std::memcmp(right->normals, original->normals, 5 * sizeof(RpVertexNormal)), 0);
    EXPECT_EQ(std::memcmp(right->preLitLum, original->preLitLum, 5 * sizeof(RwRGBA)), 0);
    EXPECT_EQ(std::memcmp(right->texCoords[0], original->texCoords[0], 5 * sizeof(RwTexCoords)), 0);
    EXPECT_EQ(right->triangles[0].matIndex, 2);
    ASSERT_NE(right->mesh, nullptr);
    EXPECT_EQ(right->mesh->numMeshes, 1);
    // The mesh must point into the read world's own list, not at the original's material; the
    // sector's one triangle uses index 2.
    EXPECT_EQ(rpMeshHeaderGetMeshes(right->mesh)[0].material, read->matList.materials[2]);
    EXPECT_EQ(RpWorldSectorGetWorld(right), read);
    // Written again, the same bytes.
    EXPECT_EQ(Written(read), bytes);
    RpWorldDestroy(read);
    RpWorldDestroy(world);
}

TEST_F(WorldChunkTest, OldStreamsStoreTheMaterialFirst)
{
    RwBBox box = Box(-100, 100);
    RpWorld *const world = RpWorldCreate(&box);
    // With positions alone, the triangles follow directly after the vertex positions in the
    // sector's struct.
    world->flags = rpWORLDPOSITIONS;
    for (int i = 0; i < 3; ++i) {
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialListAppendMaterial(&world->matList, m);
        RpMaterialDestroy(m);
    }
    // Ten vertices make 7, 8 and 9 valid indices. Taken in the current order, the patched triangle
    // would be vertices 2, 7, 8 with material 9, which the three-entry list does not have.
    RpWorldSector *const sector = Sector(world, 10, 0.0f);
    rpWorldSetTree(world, reinterpret_cast<RpSector *>(sector));
    std::vector<RwUInt8> bytes = Written(world);
    RpWorldDestroy(world);
    // The sector's struct stamped 0x35000, its triangle stored as (material 2, 7, 8, 9).
    const size_t sectorAt = FindChunk(bytes, rwID_ATOMICSECT);
    ASSERT_NE(sectorAt, SIZE_MAX);
    // Skips the sector's 12-byte header to reach its struct's header, whose stamp is at 8. Only
    // that stamp is changed.
    Put32(bytes, sectorAt + 12 + 8, RwChunkLibraryStamp(0x35000, 0));
    // Two headers (24 bytes), 44 bytes of fixed fields and ten 12-byte positions put the triangle
    // 188 bytes past the sector's header.
    const size_t triangle = sectorAt + 24 + 44 + 12 * 10;
    const RwUInt16 old[4] = {2, 7, 8, 9};
    std::memcpy(&bytes[triangle], old, sizeof old);
    RpWorld *const read = Read(bytes);
    ASSERT_NE(read, nullptr);
    const RpTriangle &t = reinterpret_cast<RpWorldSector *>(read->rootSector)->triangles[0];
    EXPECT_EQ(t.vertIndex[0], 7);
    EXPECT_EQ(t.vertIndex[1], 8);
    EXPECT_EQ(t.vertIndex[2], 9);
    EXPECT_EQ(t.matIndex, 2);
    RpWorldDestroy(read);
}

TEST_F(WorldChunkTest, ReaderRefusesWhatDoesNotFit)
{
    RpWorld *const world = TwoSectorWorld();
    const std::vector<RwUInt8> valid = Written(world);
    RpWorldDestroy(world);
    // The left sector: four vertices with normals, prelight colours and one coordinate set.
    const size_t sectorStruct = FindChunk(valid, rwID_ATOMICSECT) + 24;
    // Each vertex takes 28 bytes: position 12, normal 4, colour 4, coordinates 8. The triangle is
    // thus 44 + 112 = 156 bytes into the struct.
    const size_t triangle = sectorStruct + 44 + 4 * (12 + 4 + 4 + 8);
    // Offsets count from the start of the buffer, and the world's struct begins at 24, after two
    // headers. Within it the triangle count is at 16, vertices at 20, sectors at 28 and the
    // collision word at 32. The window case sets the sector's material base to 2; its triangle's
    // material 1 then means entry 3, past the last entry, 2. The index case stores 4 and 1 as two
    // 16-bit indices, where the sector's vertices end at 3.
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        RwInt32 error;
    } cases[] = {
        {"collision data", 24 + 32, 1, rwERRORBADVERSION},
        {"sectors beyond 16 bits", 24 + 28, 70000, rwERRORBADARGUMENT},
        {"more vertices than the stream holds", 24 + 20, 0x7FFFFFF, rwERRORREADSHORT},
        {"more sectors than the struct announced", 24 + 28, 1, rwERRORBADARGUMENT},
        {"more triangles than the struct announced", 24 + 16, 1, rwERRORBADARGUMENT},
        {"a window past the material list", sectorStruct, 2, rwERRORBADARGUMENT},
        {"a vertex index past the sector's vertices", triangle, 4 | (1u << 16), rwERRORBADARGUMENT},
        {"a vertex count beyond 16 bits", sectorStruct + 8, 0x10000, rwERRORBADARGUMENT},
        {"an axis that is none", FindChunk(valid, rwID_PLANESECT) + 24, 12, rwERRORBADARGUMENT},
    };
    // Every case patches one word of a fresh copy, so each refusal has a single cause. Reading the
    // untouched bytes afterwards shows that they were acceptable to begin with.
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = valid;
        Put32(bytes, c.at, c.value);
        EXPECT_EQ(Read(bytes), nullptr) << c.what;
        EXPECT_ENGINE_ERROR(0, c.error) << c.what;
    }
    RpWorld *const read = Read(valid);
    EXPECT_NE(read, nullptr);
    RpWorldDestroy(read);
}

// A world of `depth` nested planes, each with a sector on its left.
Bytes DeepWorld(int depth)
{
    // An empty sector: three words, six floats of box and two words make the 44 fixed bytes, with
    // no vertex or triangle data after them.
    const Bytes sector = Chunk(
        rwID_ATOMICSECT, Chunk(rwID_STRUCT, Bytes()
                                                .add(Bytes().u32(0).u32(0).u32(0))
                                                .add(Bytes().f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).u32(0).u32(0)))
                             .add(NoExtension()));
    Bytes tree = sector;
    for (int i = 0; i < depth; ++i) {
        // The tree grows from the innermost plane outwards. The third word marks the left child as
        // a sector, the fourth the right one, which is a sector only for the first plane built;
        // later planes hold the previous tree there. Depth 2 gives plane(sector, plane(sector,
        // sector)).
        const Bytes plane = Bytes().u32(0).f32(0).u32(1).u32(i == 0 ? 1 : 0).f32(0).f32(0);
        tree = Chunk(rwID_PLANESECT, Chunk(rwID_STRUCT, plane).add(sector).add(tree));
    }
    Bytes header;
    // The counts must match the tree: one left sector for each plane plus the innermost right one,
    // so depth + 1 sectors, with no triangles or vertices.
    header.u32(0)
        .f32(0)
        .f32(0)
        .f32(0)
        .u32(0)
        .u32(0)
        .u32(static_cast<uint32_t>(depth))
        .u32(static_cast<uint32_t>(depth + 1));
    header.u32(0).u32(rpWORLDPOSITIONS).f32(1).f32(1).f32(1).f32(-1).f32(-1).f32(-1);
    return Chunk(rwID_WORLD, Chunk(rwID_STRUCT, header)
                                 .add(Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, Bytes().u32(0))))
                                 .add(tree)
                                 .add(NoExtension()));
}

TEST_F(WorldChunkTest, TreesDeeperThanTheWalksAreRefused)
{
    // The deepest tree allowed must both load and be walked to its last sector; one plane more is
    // refused while reading.
    RpWorld *const deepest = Read(DeepWorld(rpWORLDMAXTREEDEPTH).v);
    ASSERT_NE(deepest, nullptr);
    RwInt32 sectors = 0;
    RpWorldForAllWorldSectors(
        deepest,
        [](RpWorldSector *s, void *data) {
            ++*static_cast<RwInt32 *>(data);
            // Returning the sector keeps the walk going, so the count covers the whole tree.
            return s;
        },
        &sectors);
    EXPECT_EQ(sectors, rpWORLDMAXTREEDEPTH + 1);
    RpWorldDestroy(deepest);
    EXPECT_EQ(Read(DeepWorld(rpWORLDMAXTREEDEPTH + 1).v), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
}

}  // namespace
}  // namespace world_test
