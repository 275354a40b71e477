// Mesh headers: the shared empty header, the triangle-list builder's material order and
// triangle passes, and the bin-mesh entry byte for byte with its refusals.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/mesh_internal.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::Bytes;

// The fixture gets its setup and teardown from WorldTest. The tests add nothing at this level, and
// BinMeshTest below builds on it.
class MeshTest : public world_test::WorldTest {};

// Copies the indices of one mesh into a vector, so a failed comparison prints whole lists. The
// mesh number counts from zero and is not checked against numMeshes.
std::vector<RwUInt16> Indices(RpMeshHeader *header, int mesh)
{
    const RpMesh &m = rpMeshHeaderGetMeshes(header)[mesh];
    return std::vector<RwUInt16>(m.indices, m.indices + m.numIndices);
}

TEST_F(MeshTest, NoTrianglesGiveTheSharedEmptyHeader)
{
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(0);
    ASSERT_NE(buildMesh, nullptr);
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, 0);
    EXPECT_EQ(header, rpMeshGetEmptyHeader());
    EXPECT_EQ(header->flags, 0u);
    EXPECT_EQ(header->numMeshes, 0);
    EXPECT_EQ(header->serialNum, 0);
    EXPECT_EQ(header->totalIndicesInMesh, 0u);
    EXPECT_TRUE(RpMeshHeaderDestroy(header));  // frees nothing
    // The header is shared, so it has to stay readable after a caller has passed it to
    // RpMeshHeaderDestroy.
    EXPECT_EQ(rpMeshGetEmptyHeader()->numMeshes, 0);
}

// A header's size travels in 32 bits: one that would be larger is refused, not cut short.
TEST_F(MeshTest, AHeaderLargerThanThirtyTwoBitsIsRefused)
{
    // Indices take two bytes each, so 0xFFFFFFFF of them need 0x1FFFFFFFE bytes before the header
    // and mesh record are even counted. Cut to 32 bits that would still look like a plausible
    // size.
    EXPECT_EQ(rpMeshHeaderAllocate(rpMESHHEADERTRILIST, 1, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(engine_test::ErrorIs(engine_test::TakeError(), 0, rwERRORNOMEMORY));
    // A negative mesh count is reported as a bad argument, not as a lack of memory, so callers can
    // tell the two refusals apart.
    EXPECT_EQ(rpMeshHeaderAllocate(rpMESHHEADERTRILIST, -1, 3), nullptr);
    EXPECT_TRUE(engine_test::ErrorIs(engine_test::TakeError(), 0, rwERRORBADARGUMENT));
}

// Translucency: a colour alpha below 255, or a texture raster of an alpha pixel format.
TEST_F(MeshTest, TranslucentMaterialsComeLast)
{
    RwRaster *const alphaRaster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE);
    RwRaster *const opaqueRaster = RwRasterCreate(4, 4, 16, rwRASTERTYPETEXTURE);
    ASSERT_NE(alphaRaster, nullptr);
    ASSERT_NE(opaqueRaster, nullptr);
    // cFormat holds the format shifted down by eight bits. It is set by hand so that the
    // translucency test depends on these two formats and not on what raster creation picked for
    // the requested depth.
    alphaRaster->cFormat = rwRASTERFORMAT8888 >> 8;
    opaqueRaster->cFormat = rwRASTERFORMAT565 >> 8;
    RwTexture *const alphaTexture = RwTextureCreate(alphaRaster);
    RwTexture *const opaqueTexture = RwTextureCreate(opaqueRaster);

    // Each row varies one property of the first material: its alpha or its texture. The last flag
    // says whether that should push it behind the second one.
    struct Case {
        const char *what;
        RwUInt8 alpha;
        RwTexture *texture;
        bool translucent;
    } cases[] = {
        {"colour alpha 128", 128, nullptr, true},
        {"texture of format 8888", 255, alphaTexture, true},
        {"texture of format 565", 255, opaqueTexture, false},
        {"opaque colour", 255, nullptr, false},
    };
    for (const Case &c : cases) {
        RpMaterial *const first = RpMaterialCreate();
        RpMaterial *const second = RpMaterialCreate();
        first->color.alpha = c.alpha;
        RpMaterialSetTexture(first, c.texture);
        RpBuildMesh *const buildMesh = RpBuildMeshCreate(2);
        // The first material is added first, with material index 0, so an opaque one keeps its
        // place and a translucent one has to move to show up as second.
        RpBuildMeshAddTriangle(buildMesh, first, 0, 1, 2, 0, 0, 0, 0);
        RpBuildMeshAddTriangle(buildMesh, second, 3, 4, 5, 1, 0, 0, 0);
        RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, 0);
        ASSERT_NE(header, nullptr) << c.what;
        ASSERT_EQ(header->numMeshes, 2) << c.what;
        EXPECT_EQ(header->flags, rpMESHHEADERTRILIST);
        EXPECT_EQ(header->totalIndicesInMesh, 6u);
        // With alpha 128 the order becomes second, first. With alpha 255 and no texture it stays
        // first, second, which also shows that opaque materials are not reordered.
        EXPECT_EQ(rpMeshHeaderGetMeshes(header)[0].material, c.translucent ? second : first) << c.what;
        // The meshes point at the materials, so the header goes before them.
        RpMeshHeaderDestroy(header);
        RpMaterialDestroy(first);
        RpMaterialDestroy(second);
    }
    // The cases share these textures, so they are released only after the loop. Each texture takes
    // its raster with it.
    RwTextureDestroy(alphaTexture);
    RwTextureDestroy(opaqueTexture);
}

// Each pass takes, in order, the triangles that share no vertex with one taken before in it.
TEST_F(MeshTest, ListTrianglesAreOrderedInPassesOfDisjointTriangles)
{
    RpMaterial *const material = RpMaterialCreate();
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(3);
    // The first pass takes 0 1 2, skips 2 3 4 because vertex 2 is already used, and takes 5 6 7.
    // The second pass takes the skipped 2 3 4, which gives the order expected below.
    RpBuildMeshAddTriangle(buildMesh, material, 0, 1, 2, 0, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 2, 3, 4, 0, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 5, 6, 7, 0, 0, 0, 0);
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, 0);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 1);
    EXPECT_EQ(Indices(header, 0), (std::vector<RwUInt16>{0, 1, 2, 5, 6, 7, 2, 3, 4}));
    const RwUInt16 serial = header->serialNum;
    RpMeshHeader *const next =
        RpBuildMeshCreateMeshHeader(RpBuildMeshAddTriangle(RpBuildMeshCreate(1), material, 0, 1, 2, 0, 0, 0, 0), 0);
    // Serial numbers are 16 bits wide. The cast makes the expected value wrap from 65535 to 0 as
    // the field does, since the sum itself is an int.
    EXPECT_EQ(next->serialNum, static_cast<RwUInt16>(serial + 1));
    RpMeshHeaderDestroy(next);
    RpMeshHeaderDestroy(header);
    RpMaterialDestroy(material);
}

TEST_F(MeshTest, PrimitiveTypesOfTheKinds)
{
    // Each pair is checked in both directions, so the two conversions have to be inverses over
    // this table. Flags of zero are a kind of their own, and the other kinds have one bit each.
    const struct {
        RwUInt32 flags;
        RwUInt32 primType;
    } kinds[] = {{0x00, 3}, {0x01, 4}, {0x02, 5}, {0x04, 1}, {0x08, 2}, {0x10, 6}};
    for (const auto &kind : kinds) {
        RpMeshHeader header = {kind.flags, 0, 0, 0, 0};
        EXPECT_EQ(RpMeshHeaderGetPrimType(&header), kind.primType) << kind.flags;
        EXPECT_EQ(RpMeshPrimTypeToMeshFlags(kind.primType), kind.flags) << kind.primType;
    }
    // 0x40 is not in the table. The answer 0 cannot be mistaken for a known kind, whose numbers
    // run from 1 to 6.
    RpMeshHeader unknown = {0x40, 0, 0, 0, 0};
    EXPECT_EQ(RpMeshHeaderGetPrimType(&unknown), 0u);
}

// Provides a header of two one-triangle meshes, a material list holding their materials at indices
// 0 and 1, and a third material that is deliberately left out of the list.
class BinMeshTest : public MeshTest {
protected:
    void SetUp() override
    {
        MeshTest::SetUp();
        RpMaterialListInitialize(&list);
        a = RpMaterialCreate();
        b = RpMaterialCreate();
        stranger = RpMaterialCreate();
        RpMaterialListAppendMaterial(&list, a);
        RpMaterialListAppendMaterial(&list, b);
        // The argument is a capacity, not a count: two triangles are added, and the header ends up
        // with six indices.
        RpBuildMesh *const buildMesh = RpBuildMeshCreate(3);
        RpBuildMeshAddTriangle(buildMesh, a, 0, 1, 2, 0, 0, 0, 0);
        RpBuildMeshAddTriangle(buildMesh, b, 2, 1, 3, 1, 0, 0, 0);
        header = RpBuildMeshCreateMeshHeader(buildMesh, 0);
    }
    void TearDown() override
    {
        // The header and the list both refer to the materials, so they are released before the
        // materials themselves.
        RpMeshHeaderDestroy(header);
        RpMaterialListDeinitialize(&list);
        RpMaterialDestroy(a);
        RpMaterialDestroy(b);
        RpMaterialDestroy(stranger);
        MeshTest::TearDown();
    }
    // Reads an entry back through a memory stream. The bytes are copied because RwMemory wants a
    // writable pointer, and the copy outlives the stream. The length passed is that of the bytes
    // given, so a shortened entry is short in both. The result is null on refusal, otherwise the
    // caller destroys it.
    RpMeshHeader *Read(const Bytes &entry, RwUInt32 ownerFlags, RwInt32 numVertices)
    {
        std::vector<RwUInt8> bytes(entry.v);
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RpMeshHeader *const read =
            RpMeshRead(stream, static_cast<RwInt32>(bytes.size()), ownerFlags, numVertices, &list);
        RwStreamClose(stream, nullptr);
        return read;
    }

    RpMaterialList list;
    RpMaterial *a = nullptr;
    RpMaterial *b = nullptr;
    RpMaterial *stranger = nullptr;
    RpMeshHeader *header = nullptr;
};

TEST_F(BinMeshTest, EntryBytesAndReadBack)
{
    ASSERT_NE(header, nullptr);
    // ASSERT_NE returns from the enclosing function, here only the lambda, so the comparison below
    // still runs after a failed write.
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMeshWrite(header, 0, s, &list), nullptr); });
    // Three words come first: flags 0, two meshes, six indices in total. Each mesh follows as its
    // index count, its material index and its indices, each widened to 32 bits: 3, 0, then 0 1 2,
    // and 3, 1, then 2 1 3. That makes 13 words, or 52 bytes.
    const Bytes expected =
        Bytes().u32(0).u32(2).u32(6).u32(3).u32(0).u32(0).u32(1).u32(2).u32(3).u32(1).u32(2).u32(1).u32(3);
    EXPECT_EQ(bytes, expected.v);
    EXPECT_EQ(RpMeshSize(header, 0), static_cast<RwInt32>(bytes.size()));

    // Four vertices allow indices 0 to 3, so the highest index in the entry is just within range.
    RpMeshHeader *const read = Read(expected, 0, 4);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->numMeshes, 2);
    EXPECT_EQ(read->totalIndicesInMesh, 6u);
    EXPECT_EQ(rpMeshHeaderGetMeshes(read)[1].material, b);
    EXPECT_EQ(Indices(read, 1), (std::vector<RwUInt16>{2, 1, 3}));
    RpMeshHeaderDestroy(read);
}

TEST_F(BinMeshTest, NativeOwnerStoresNoIndicesAndAStrangerIsIndexZero)
{
    // The stranger is not in the list, so there is no index to write for it and 0 is stored where
    // b gave 1.
    rpMeshHeaderGetMeshes(header)[1].material = stranger;
    const auto bytes =
        WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMeshWrite(header, rpMESHOWNERNATIVE, s, &list), nullptr); });
    // Each mesh keeps its count and material index but no indices: 12 bytes of header and twice 8
    // bytes make 28.
    EXPECT_EQ(bytes, Bytes().u32(0).u32(2).u32(6).u32(3).u32(0).u32(3).u32(0).v);
    EXPECT_EQ(RpMeshSize(header, rpMESHOWNERNATIVE), 12 + 8 * 2);
}

TEST_F(BinMeshTest, MalformedEntriesAreRefused)
{
    // The entries are read with a list of two materials and an owner of four vertices. Material 2
    // and vertex 4 are therefore each one past the last valid value. The second row claims 6
    // indices against a total of 3. The third is padded with zeros up to its total of 6, so that
    // it fails on the counts and not for lack of data.
    const struct {
        const char *what;
        Bytes entry;
    } cases[] = {
        {"unknown kind", Bytes().u32(0x20).u32(1).u32(3).u32(3).u32(0).u32(0).u32(1).u32(2)},
        {"counts past the total", Bytes().u32(0).u32(2).u32(3).u32(3).u32(0).u32(0).u32(1).u32(2).u32(3).u32(1)},
        {"counts short of the total",
         Bytes().u32(0).u32(1).u32(6).u32(3).u32(0).u32(0).u32(1).u32(2).u32(0).u32(0).u32(0)},
        {"material index beyond the list", Bytes().u32(0).u32(1).u32(3).u32(3).u32(2).u32(0).u32(1).u32(2)},
        {"vertex index beyond the owner", Bytes().u32(0).u32(1).u32(3).u32(3).u32(0).u32(0).u32(1).u32(4)},
        {"entry shorter than its counts", Bytes().u32(0).u32(1).u32(3).u32(3).u32(0).u32(0)},
        {"negative mesh count", Bytes().u32(0).u32(0xFFFFFFFF).u32(0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Read(c.entry, 0, 4), nullptr) << c.what;
        // The error is taken but not compared: the test fixes that the entry is refused, not which
        // code is reported.
        engine_test::TakeError();
    }
}

}  // namespace
