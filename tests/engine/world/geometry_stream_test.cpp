// The geometry chunk byte for byte (struct with triangles, material list, bin-mesh entry), its
// round trip, the native struct, and the refusal of chunks whose counts or indices do not fit.
#include <gtest/gtest.h>

#include "engine/world/geometry.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::Bytes;
using world_test::Chunk;
using world_test::NoExtension;
using world_test::ReadBody;

// Compares the geometry writer's output with chunks built by hand and feeds the reader both good
// and broken ones. The small builder functions nest a struct, a material list and an extension
// into a geometry chunk. The round-trip tests unlock a geometry, write it, read it back and check
// the copy. The refusal test skips the writer and builds its chunks directly, since the writer
// could not be made to contradict itself so freely.
class GeometryStreamTest : public world_test::WorldTest {};

// The bytes of a material as RpMaterialCreate leaves it: a struct of 28 bytes (four words and
// three floats) and an empty extension. The round-trip test compares them exactly, so a changed
// default shows up there.
Bytes MaterialChunk()
{
    Bytes record;
    record.u32(0).u32(0xFFFFFFFF).u32(0).u32(0).f32(1.0f).f32(1.0f).f32(1.0f);
    return Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(NoExtension()));
}

// A count of 0 with no slot entries and no material chunks after it.
Bytes EmptyMaterialList() { return Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, Bytes().i32(0))); }

// The struct body is taken as it is, without any check, so a test can pass counts that contradict
// the data.
Bytes GeometryChunk(const Bytes &structBody, const Bytes &materialList = EmptyMaterialList())
{
    return Chunk(rwID_GEOMETRY, Chunk(rwID_STRUCT, structBody).add(materialList).add(NoExtension()));
}

// Four vertices with prelight colours, one coordinate set and normals; one triangle (1, 2, 3)
// of material slot 4 in a list holding one material five times.
TEST_F(GeometryStreamTest, ChunkBytesAndReadBack)
{
    RpGeometry *const geometry =
        RpGeometryCreate(4, 1, rpGEOMETRYPOSITIONS | rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | rpGEOMETRYTEXTURED);
    ASSERT_NE(geometry, nullptr);
    RpMaterial *const material = RpMaterialCreate();
    // Five slots share one material, which the writer must store once and the reader must share
    // again.
    for (int i = 0; i < 5; ++i) {
        RpMaterialListAppendMaterial(&geometry->matList, material);
    }
    RpMorphTarget *const target = &geometry->morphTarget[0];
    for (RwInt32 v = 0; v < 4; ++v) {
        // Values differ from vertex to vertex, so a swapped or shifted array shows: vertex 3 is at
        // (3, 3.5, -3) with coordinates (0.75, 0.25).
        const RwReal f = static_cast<RwReal>(v);
        geometry->preLitLum[v] = {static_cast<RwUInt8>(v), 10, 20, 255};
        geometry->texCoords[0][v] = {f * 0.25f, 1.0f - f * 0.25f};
        target->verts[v] = {f, f + 0.5f, -f};
        target->normals[v] = {0.0f, 0.0f, 1.0f};
    }
    target->boundingSphere = {{1.0f, 2.0f, 3.0f}, 4.0f};
    RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 1, 2, 3);
    geometry->triangles[0].matIndex = 4;
    // Unlocking builds the mesh that goes into the extension, so it has to follow the triangle and
    // material changes and precede the write.
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);

    Bytes body;
    // The low half of the first word holds the flags and the next byte the number of coordinate
    // sets. The counts of triangles, vertices and morph targets follow.
    body.u32(0x0001001E).i32(1).i32(4).i32(1);  // flags 0x1E (positions, textured, prelit, normals), one set
    for (int v = 0; v < 4; ++v) {
        body.u8(static_cast<uint8_t>(v)).u8(10).u8(20).u8(255);
    }
    for (int v = 0; v < 4; ++v) {
        body.f32(v * 0.25f).f32(1.0f - v * 0.25f);
    }
    // The file order is second vertex, first vertex, material, third vertex, each a little-endian
    // 16-bit value: 2, 1, 4, 3.
    body.u8(0x02).u8(0x00).u8(0x01).u8(0x00).u8(0x04).u8(0x00).u8(0x03).u8(0x00);  // triangle (1, 2, 3), slot 4
    // The bounding sphere, then two words saying that positions and normals follow.
    body.f32(1.0f).f32(2.0f).f32(3.0f).f32(4.0f).i32(1).i32(1);
    for (int v = 0; v < 4; ++v) {
        body.f32(static_cast<float>(v)).f32(v + 0.5f).f32(-static_cast<float>(v));
    }
    for (int v = 0; v < 4; ++v) {
        body.f32(0.0f).f32(0.0f).f32(1.0f);
    }
    // 16 for the header, 16 for colours, 32 for coordinates, 8 for the triangle, 24 for the sphere
    // and its two words, and 48 each for positions and normals.
    EXPECT_EQ(body.size(), 192u);
    // An entry of -1 means that a material chunk follows. Any other entry names an earlier slot
    // with the same material, and here that is the slot just before: slot 4 names 3, slot 3 names
    // 2.
    const Bytes list = Chunk(
        rwID_MATLIST, Chunk(rwID_STRUCT, Bytes().i32(5).i32(-1).i32(0).i32(1).i32(2).i32(3)).add(MaterialChunk()));
    // The bin mesh: a triangle list of one mesh, its material found in the highest slot.
    const Bytes binMesh = Bytes().u32(0).u32(1).u32(3).u32(3).u32(4).u32(1).u32(2).u32(3);
    const Bytes expected =
        Chunk(rwID_GEOMETRY, Chunk(rwID_STRUCT, body).add(list).add(Chunk(rwID_EXTENSION, Chunk(0x50E, binMesh))));

    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(geometry, s), nullptr); });
    EXPECT_EQ(bytes, expected.v);
    // The reported size leaves out the chunk's own header.
    EXPECT_EQ(RpGeometryStreamGetSize(geometry) + rwCHUNKHEADERSIZE, bytes.size());

    RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->flags, 0x1Eu);
    EXPECT_EQ(again->numTexCoordSets, 1);
    EXPECT_EQ(again->triangles[0].vertIndex[0], 1);
    EXPECT_EQ(again->triangles[0].vertIndex[2], 3);
    EXPECT_EQ(again->triangles[0].matIndex, 4);
    EXPECT_EQ(again->preLitLum[3].red, 3);
    EXPECT_EQ(again->texCoords[0][2].u, 0.5f);
    EXPECT_EQ(again->morphTarget[0].verts[3].z, -3.0f);
    EXPECT_EQ(again->morphTarget[0].normals[1].z, 1.0f);
    EXPECT_EQ(again->morphTarget[0].boundingSphere.radius, 4.0f);
    ASSERT_EQ(again->matList.numMaterials, 5);
    EXPECT_EQ(again->matList.materials[0], again->matList.materials[4]);
    ASSERT_NE(again->mesh, nullptr);
    EXPECT_EQ(again->mesh->numMeshes, 1);
    EXPECT_EQ(rpMeshHeaderGetMeshes(again->mesh)[0].indices[1], 2);
    // Written again, the copy gives the same bytes.
    EXPECT_EQ(WrittenBytes([&](RwStream *s) { RpGeometryStreamWrite(again, s); }), bytes);
    RpGeometryDestroy(again);
    RpGeometryDestroy(geometry);
    // Gives up the test's own reference, which is separate from those of the geometry's list.
    RpMaterialDestroy(material);
}

TEST_F(GeometryStreamTest, NativeGeometryWritesAFortyByteStruct)
{
    RpGeometry *const geometry = RpGeometryCreate(4, 2, rpGEOMETRYPOSITIONS | rpGEOMETRYNATIVE);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->triangles, nullptr);
    EXPECT_EQ(geometry->morphTarget[0].verts, nullptr);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    // 16 bytes of header and 24 for the one morph target's sphere and two words. The two triangles
    // are counted in the header but not stored.
    EXPECT_EQ(rpGeometryStructSize(geometry), 40u);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpGeometryStreamWrite(geometry, s), nullptr); });
    Bytes body;
    body.u32(0x01000002).i32(2).i32(4).i32(1).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f).i32(0).i32(0);
    const Bytes expected =
        Chunk(rwID_GEOMETRY, Chunk(rwID_STRUCT, body)
                                 .add(EmptyMaterialList())
                                 .add(Chunk(rwID_EXTENSION, Chunk(0x50E, Bytes().u32(0).u32(0).u32(0)))));
    EXPECT_EQ(bytes, expected.v);
    RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->flags & rpGEOMETRYNATIVE, rpGEOMETRYNATIVE);
    EXPECT_EQ(again->numTriangles, 2);
    RpGeometryDestroy(again);
    RpGeometryDestroy(geometry);
}

TEST_F(GeometryStreamTest, TrianglesWithoutVerticesAreNeitherWrittenNorRead)
{
    RpGeometry *const geometry = RpGeometryCreate(0, 3, rpGEOMETRYPOSITIONS);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    // Three triangles would add 24 bytes, but the size stays at 16 + 24.
    EXPECT_EQ(rpGeometryStructSize(geometry), 40u);
    const auto bytes = WrittenBytes([&](RwStream *s) { RpGeometryStreamWrite(geometry, s); });
    RpGeometry *const again = ReadBody(bytes, RpGeometryStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->numTriangles, 3);
    EXPECT_EQ(again->numVertices, 0);
    EXPECT_EQ(again->triangles, nullptr);  // there is nothing they could index
    EXPECT_EQ(WrittenBytes([&](RwStream *s) { RpGeometryStreamWrite(again, s); }), bytes);
    ASSERT_NE(again->mesh, nullptr);
    EXPECT_EQ(again->mesh->numMeshes, 0);
    RpGeometryDestroy(again);
    RpGeometryDestroy(geometry);

    // A count that no data bounds costs nothing: a billion triangles without vertices.
    Bytes body;
    // At 8 bytes a triangle, this count would ask for 8 GiB if the reader allocated by it.
    body.u32(2).i32(1 << 30).i32(0).i32(1).f32(0).f32(0).f32(0).f32(0).i32(0).i32(0);
    RpGeometry *const many = ReadBody(GeometryChunk(body).v, RpGeometryStreamRead);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->numTriangles, 1 << 30);
    EXPECT_EQ(many->triangles, nullptr);
    RpGeometryDestroy(many);
}

// A morph target of three positions and no normals.
Bytes MorphTarget(int32_t positions, int32_t normals, int vertices)
{
    Bytes b;
    b.f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f).i32(positions).i32(normals);
    // Three floats per vertex for each array present: MorphTarget(1, 0, 3) adds 9 and
    // MorphTarget(1, 1, 3) adds 18. The vertex count is separate from the header's, so the two can
    // disagree.
    for (int i = 0; i < 3 * vertices * ((positions ? 1 : 0) + (normals ? 1 : 0)); ++i) {
        b.f32(0.5f);
    }
    return b;
}

// Takes the vertices in their natural order and stores them in the file's order, second vertex
// first and material before the third.
Bytes Triangle(uint16_t v0, uint16_t v1, uint16_t v2, uint16_t material)
{
    return Bytes().u16(v1).u16(v0).u16(material).u16(v2);
}

TEST_F(GeometryStreamTest, CountsAndIndicesThatDoNotFitAreRefused)
{
    const Bytes oneMaterial = Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, Bytes().i32(1).i32(-1)).add(MaterialChunk()));
    const auto header = [](uint32_t format, int32_t triangles, int32_t vertices, int32_t morphTargets) {
        return Bytes().u32(format).i32(triangles).i32(vertices).i32(morphTargets);
    };
    // The control: a valid chunk of the same shape reads.
    const Bytes valid =
        GeometryChunk(header(2, 1, 3, 1).add(Triangle(0, 1, 2, 0)).add(MorphTarget(1, 0, 3)), oneMaterial);
    RpGeometry *const read = ReadBody(valid.v, RpGeometryStreamRead);
    ASSERT_NE(read, nullptr);
    RpGeometryDestroy(read);

    // Each case breaks one rule. With three vertices the highest index is 2, so 3 is refused.
    // Thirty vertices need 360 bytes of positions where 36 are present. The cases of a negative
    // and of a too large vertex count carry no positions, so the count itself has to be refused.
    const struct {
        const char *what;
        Bytes chunk;
    } cases[] = {
        {"vertex index beyond the vertices",
         GeometryChunk(header(2, 1, 3, 1).add(Triangle(0, 1, 3, 0)).add(MorphTarget(1, 0, 3)), oneMaterial)},
        {"material index beyond the list",
         GeometryChunk(header(2, 1, 3, 1).add(Triangle(0, 1, 2, 1)).add(MorphTarget(1, 0, 3)), oneMaterial)},
        {"no material for a triangle of a non-empty list",
         GeometryChunk(header(2, 1, 3, 1).add(Triangle(0, 1, 2, 0xFFFF)).add(MorphTarget(1, 0, 3)), oneMaterial)},
        {"nine texture-coordinate sets",
         GeometryChunk(header(0x00090002, 0, 1, 1).add(Bytes().f32(0).f32(0)).add(MorphTarget(1, 0, 1)))},
        {"normals without the normals flag", GeometryChunk(header(2, 0, 3, 1).add(MorphTarget(1, 1, 3)))},
        {"positions of a native geometry", GeometryChunk(header(0x01000002, 0, 3, 1).add(MorphTarget(1, 0, 3)))},
        {"positions of a geometry without vertices", GeometryChunk(header(2, 0, 0, 1).add(MorphTarget(1, 0, 1)))},
        {"triangles past the struct", GeometryChunk(header(2, 1000, 3, 1).add(MorphTarget(1, 0, 3)))},
        {"morph targets past the struct", GeometryChunk(header(2, 0, 3, 100000).add(MorphTarget(1, 0, 3)))},
        {"positions past the struct", GeometryChunk(header(2, 0, 30, 1).add(MorphTarget(1, 0, 3)))},
        {"negative vertex count", GeometryChunk(header(2, 0, -3, 1).add(MorphTarget(0, 0, 0)))},
        {"too many vertices", GeometryChunk(header(2, 0, 70000, 1).add(MorphTarget(0, 0, 0)))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReadBody(c.chunk.v, RpGeometryStreamRead), nullptr) << c.what;
        // Takes the error of this case away, so that it does not carry over into the next.
        engine_test::TakeError();
    }
}

}  // namespace
