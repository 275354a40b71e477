// Geometry: creation limits, texture-coordinate sets, bounding spheres, triangle materials,
// locking and the mesh build, morph targets, sorting by material and transforming.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/matrix.h"
#include "engine/world/geometry.h"
#include "engine/world/world_error.h"
#include "world_fixture.h"

namespace {

using engine_test::TakeError;

// Builds small geometries through the public calls and reads the results straight from their
// fields, destroying each geometry at the end. Triangles name materials by slot in the geometry's
// material list, and unlocking turns that assignment into the mesh header, so materials are set
// before the unlock. A created material carries its creator's reference and each list slot holds
// another, so a test drops its own references as well as the geometry. Refused calls return null
// or -1, and the engine error is examined next to the call that caused it.
class GeometryTest : public world_test::WorldTest {};

// The vertex count is accepted up to 65535, and 65536 is refused with an error from the world
// plug-in. Negative vertex or triangle counts are refused too, but they post nothing, so a caller
// has only the null return to go by.
TEST_F(GeometryTest, VertexCountLimits)
{
    RpGeometry *const largest = RpGeometryCreate(65535, 1, rpGEOMETRYPOSITIONS);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->numVertices, 65535);
    EXPECT_EQ(largest->refCount, 1);
    EXPECT_EQ(largest->numMorphTargets, 1);
    // 0xFFFF is the index of a triangle without a material, and a new triangle starts with it.
    EXPECT_EQ(largest->triangles[0].matIndex, 0xFFFF);
    RpGeometryDestroy(largest);
    EXPECT_NO_ENGINE_ERROR();

    EXPECT_EQ(RpGeometryCreate(65536, 1, 0), nullptr);
    EXPECT_ENGINE_ERROR(rpWORLDERRORPLUGINID, rpERRORTOOMANYVERTICES);
    EXPECT_EQ(RpGeometryCreate(-1, 1, 0), nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(RpGeometryCreate(3, -1, 0), nullptr);
    EXPECT_NO_ENGINE_ERROR();
}

TEST_F(GeometryTest, TextureCoordinateSets)
{
    // The bits from 16 up can give the number of sets directly: 0x00010000 is one and 0x00080000
    // is eight. When they are zero the texture flags decide, and the two-set flag wins if both are
    // present. The resulting flags are normalised from the count: one set leaves
    // rpGEOMETRYTEXTURED, more than one leaves rpGEOMETRYTEXTURED2 and none leaves neither.
    const struct {
        RwUInt32 format;
        RwInt32 sets;
        RwUInt32 textureFlags;
    } cases[] = {
        {0x00010000, 1, rpGEOMETRYTEXTURED},
        {rpGEOMETRYTEXTURED2 | rpGEOMETRYTEXTURED, 2, rpGEOMETRYTEXTURED2},
        {rpGEOMETRYTEXTURED, 1, rpGEOMETRYTEXTURED},
        {0x00080000, 8, rpGEOMETRYTEXTURED2},
        {0, 0, 0},
    };
    for (const auto &c : cases) {
        RpGeometry *const geometry = RpGeometryCreate(3, 1, c.format);
        ASSERT_NE(geometry, nullptr) << std::hex << c.format;
        EXPECT_EQ(geometry->numTexCoordSets, c.sets) << std::hex << c.format;
        EXPECT_EQ(geometry->flags & (rpGEOMETRYTEXTURED | rpGEOMETRYTEXTURED2), c.textureFlags) << c.format;
        // The count bits are not kept in the flags; after creation the number of sets is found
        // only in numTexCoordSets.
        EXPECT_EQ(geometry->flags & rpGEOMETRYTEXCOORDSETSMASK, 0u);
        for (RwInt32 s = 0; s < c.sets; ++s) {
            EXPECT_NE(geometry->texCoords[s], nullptr);
        }
        RpGeometryDestroy(geometry);
    }
    // A geometry holds at most eight sets.
    EXPECT_EQ(RpGeometryCreate(3, 1, 0x00090000), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
}

TEST_F(GeometryTest, BoundingSphereOfTwoPoints)
{
    // A geometry with no triangles is valid, which lets the tests that only need vertices skip
    // materials and meshes.
    RpGeometry *const geometry = RpGeometryCreate(2, 0, rpGEOMETRYPOSITIONS);
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    target->verts[0] = {0.0f, 0.0f, 0.0f};
    target->verts[1] = {2.0f, 0.0f, 0.0f};
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    // The centre is the midpoint of 0 and 2 on x. The exact radius would be 1; the tolerance
    // around 1.001 leaves room for one that is slightly enlarged.
    EXPECT_EQ(target->boundingSphere.center.x, 1.0f);
    EXPECT_EQ(target->boundingSphere.center.y, 0.0f);
    EXPECT_NEAR(target->boundingSphere.radius, 1.001f, 1e-3f);
    RpGeometryDestroy(geometry);

    // Without vertices there is no point to start from: the sphere is zero.
    RpGeometry *const empty = RpGeometryCreate(0, 0, 0);
    // The sphere starts with fives so that the zeros read afterwards can only come from the call.
    RwSphere sphere = {{5.0f, 5.0f, 5.0f}, 5.0f};
    RpMorphTargetCalcBoundingSphere(RpGeometryGetMorphTarget(empty, 0), &sphere);
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.center.x, 0.0f);
    RpGeometryDestroy(empty);
}

TEST_F(GeometryTest, TriangleMaterials)
{
    RpGeometry *const geometry = RpGeometryCreate(3, 2, 0);
    RpMaterial *const a = RpMaterialCreate();
    RpMaterial *const b = RpMaterialCreate();
    RpTriangle *const t = &geometry->triangles[0];
    // Setting a material that is not in the list appends it, here to slot 0. The list takes its
    // own reference, so the count is two: one for the creator and one for the slot.
    ASSERT_NE(RpGeometryTriangleSetMaterial(geometry, t, a), nullptr);
    EXPECT_EQ(t->matIndex, 0);
    EXPECT_EQ(a->refCount, 2);
    // Null clears the triangle's index but leaves the list alone: a still fills slot 0, which is
    // why the two appends below land in slots 1 and 2.
    RpGeometryTriangleSetMaterial(geometry, t, nullptr);
    EXPECT_EQ(t->matIndex, 0xFFFF);
    EXPECT_EQ(RpGeometryTriangleGetMaterial(geometry, t), nullptr);
    // With a in two slots the higher one is stored.
    RpMaterialListAppendMaterial(&geometry->matList, b);
    RpMaterialListAppendMaterial(&geometry->matList, a);
    RpGeometryTriangleSetMaterial(geometry, t, a);
    EXPECT_EQ(t->matIndex, 2);
    EXPECT_EQ(RpGeometryTriangleGetMaterial(geometry, t), a);
    // An index a caller wrote past the list names no material.
    for (const RwUInt16 past : {RwUInt16(3), RwUInt16(0xFFFE)}) {
        // The list has slots 0 to 2, so 3 is the first index past it and 0xFFFE the highest that
        // is not the no-material mark. The lookup has to compare with the list's length, not just
        // with 0xFFFF.
        t->matIndex = past;
        EXPECT_EQ(RpGeometryTriangleGetMaterial(geometry, t), nullptr) << past;
    }
    RwUInt16 v[3];
    RpGeometryTriangleSetVertexIndices(geometry, t, 2, 0, 1);
    RpGeometryTriangleGetVertexIndices(geometry, t, &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[2], 1);
    RpGeometryDestroy(geometry);
    // The geometry held a twice, once for each slot, and both references are gone; the one left
    // belongs to the creator.
    EXPECT_EQ(a->refCount, 1);
    RpMaterialDestroy(a);
    RpMaterialDestroy(b);
}

TEST_F(GeometryTest, UnlockBuildsTheMeshHeaderOnce)
{
    // A new geometry is already open for editing, so it can be unlocked without a lock call first.
    RpGeometry *const geometry = RpGeometryCreate(3, 1, 0);
    RpMaterial *const material = RpMaterialCreate();
    RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 0, 1, 2);
    RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    RpMeshHeader *const built = geometry->mesh;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->numMeshes, 1);
    const RwUInt16 serial = built->serialNum;
    // Prelight colours do not affect which triangles belong to which mesh, so this lock keeps the
    // header and only records its bit in lockedSinceLastInst.
    RpGeometryLock(geometry, rpGEOMETRYLOCKPRELIGHT);
    EXPECT_EQ(RpGeometryUnlock(geometry), geometry);
    EXPECT_EQ(geometry->mesh, built);  // unchanged
    EXPECT_EQ(geometry->lockedSinceLastInst, rpGEOMETRYLOCKPRELIGHT);
    // Locking the polygons discards the header at once, so pointers to it or its meshes must not
    // be kept across such a lock.
    RpGeometryLock(geometry, rpGEOMETRYLOCKPOLYGONS);
    EXPECT_EQ(geometry->mesh, nullptr);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    // The serial number is compared and not the address, because an allocator may hand the freed
    // block out again for the new header.
    EXPECT_NE(geometry->mesh->serialNum, serial);
    int meshes = 0;
    RpGeometryForAllMeshes(
        geometry, [](RpMesh *mesh, RpMeshHeader *, void *data) { return ++*static_cast<int *>(data), mesh; }, &meshes);
    EXPECT_EQ(meshes, 1);
    RpGeometryDestroy(geometry);
    RpMaterialDestroy(material);
}

TEST_F(GeometryTest, EmptyMaterialListGivesTheEmptyHeader)
{
    // None of the five triangles has a material, yet the unlock succeeds, because the material
    // list is empty too. The header is the one shared empty header and not an allocation of this
    // geometry.
    RpGeometry *const geometry = RpGeometryCreate(3, 5, 0);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    EXPECT_EQ(geometry->mesh, rpMeshGetEmptyHeader());
    RpGeometryDestroy(geometry);
}

// With materials, every triangle must name one of them.
TEST_F(GeometryTest, UnlockRefusesATriangleWithoutAMaterialOfTheList)
{
    RpGeometry *const geometry = RpGeometryCreate(3, 2, 0);
    RpMaterial *const material = RpMaterialCreate();
    RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
    EXPECT_EQ(RpGeometryUnlock(geometry), nullptr);  // the second triangle has none
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    // A refused unlock leaves no partly built header behind, so naming the missing material and
    // unlocking again is enough.
    EXPECT_EQ(geometry->mesh, nullptr);
    RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[1], material);
    EXPECT_NE(RpGeometryUnlock(geometry), nullptr);  // usable again
    RpGeometryDestroy(geometry);
    RpMaterialDestroy(material);
}

TEST_F(GeometryTest, DestroyOfASharedGeometryOnlyDropsAReference)
{
    RpGeometry *const geometry = RpGeometryCreate(3, 1, 0);
    RpGeometryAddRef(geometry);
    RpGeometryDestroy(geometry);
    // Creation gives one reference and the added one makes two, so the first destroy leaves the
    // geometry alive and readable; the second frees it.
    EXPECT_EQ(geometry->refCount, 1);
    RpGeometryDestroy(geometry);
}

TEST_F(GeometryTest, MorphTargetsKeepTheirPositions)
{
    RpGeometry *const geometry = RpGeometryCreate(2, 0, rpGEOMETRYPOSITIONS | rpGEOMETRYNORMALS);
    geometry->morphTarget[0].verts[1] = {1.0f, 2.0f, 3.0f};
    geometry->morphTarget[0].normals[1] = {0.0f, 1.0f, 0.0f};
    // The return value is the index of the first new morph target: one existed, so the new ones
    // are 1 and 2. The array may move when it grows, so the lines below reach it through the
    // geometry again.
    EXPECT_EQ(RpGeometryAddMorphTargets(geometry, 2), 1);
    ASSERT_EQ(geometry->numMorphTargets, 3);
    EXPECT_EQ(geometry->morphTarget[0].verts[1].z, 3.0f);
    EXPECT_EQ(geometry->morphTarget[0].normals[1].y, 1.0f);
    EXPECT_EQ(geometry->morphTarget[2].parentGeom, geometry);
    // The nines mark the last morph target, so that its move from index 2 to index 1 can be seen
    // when the middle one is removed.
    geometry->morphTarget[2].verts[0] = {9.0f, 9.0f, 9.0f};
    ASSERT_NE(RpGeometryRemoveMorphTarget(geometry, 1), nullptr);
    ASSERT_EQ(geometry->numMorphTargets, 2);
    EXPECT_EQ(geometry->morphTarget[0].verts[1].y, 2.0f);
    EXPECT_EQ(geometry->morphTarget[1].verts[0].x, 9.0f);
    EXPECT_EQ(RpGeometryRemoveMorphTarget(geometry, 2), nullptr);  // no such morph target
    RpGeometryRemoveMorphTarget(geometry, 0);
    EXPECT_EQ(RpGeometryRemoveMorphTarget(geometry, 0), nullptr);  // the last one stays
    EXPECT_EQ(geometry->numMorphTargets, 1);
    RpGeometryDestroy(geometry);
}

// Adding no morph targets names where the next would go and changes nothing; a negative count,
// or one that takes the total past 2^31, is refused with the geometry unchanged.
TEST_F(GeometryTest, AddingMorphTargetsTakesNoneAndRefusesNegativeCounts)
{
    RpGeometry *const geometry = RpGeometryCreate(2, 0, rpGEOMETRYPOSITIONS);
    ASSERT_EQ(RpGeometryAddMorphTargets(geometry, 2), 1);
    geometry->morphTarget[2].verts[1] = {4.0f, 5.0f, 6.0f};
    // The array's address is remembered to show that neither a zero count nor a refused one
    // reallocates it.
    const RpMorphTarget *const block = geometry->morphTarget;
    // The geometry holds 1 + 2 = 3 morph targets, so a count of zero returns 3. INT32_MAX is
    // positive but 3 + INT32_MAX does not fit in 32 bits, so it has to be caught before the sum is
    // used.
    const struct {
        RwInt32 count, result;
        bool error;
    } cases[] = {{0, 3, false}, {-1, -1, true}, {INT32_MIN, -1, true}, {INT32_MAX, -1, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(RpGeometryAddMorphTargets(geometry, c.count), c.result) << c.count;
        if (c.error) {
            EXPECT_NE(TakeError().errorCode, rwERRORNOERROR) << c.count;
        } else {
            EXPECT_NO_ENGINE_ERROR();
        }
        EXPECT_EQ(geometry->numMorphTargets, 3) << c.count;
        EXPECT_EQ(geometry->morphTarget, block) << c.count;
        EXPECT_EQ(geometry->morphTarget[2].verts[1].y, 5.0f) << c.count;
    }
    RpGeometryDestroy(geometry);
}

// Two materials: the first uses vertices 0-2, the second 2-4 (vertex 2 shared).
class SortTest : public GeometryTest {
protected:
    void SetUp() override
    {
        GeometryTest::SetUp();
        // Six vertices are made but the triangles use only 0 to 4. Vertex 5 is the spare that the
        // sorting tests stretch a span to or see dropped.
        geometry = RpGeometryCreate(6, 2, rpGEOMETRYPOSITIONS | rpGEOMETRYPRELIT);
        a = RpMaterialCreate();
        b = RpMaterialCreate();
        c = RpMaterialCreate();
        for (RwInt32 v = 0; v < 6; ++v) {
            // Position and colour both carry the vertex's own number, so a copied vertex shows
            // which one it came from.
            geometry->morphTarget[0].verts[v] = {static_cast<RwReal>(v), 0.0f, 0.0f};
            geometry->preLitLum[v] = {static_cast<RwUInt8>(v), 0, 0, 255};
        }
        RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[0], 2, 3, 4);
        // The order of these calls fixes the slots: b is set first and gets slot 0, a gets slot 1,
        // and c is appended as slot 2.
        RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[0], b);
        RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[1], 0, 1, 2);
        RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[1], a);
        RpMaterialListAppendMaterial(&geometry->matList, c);  // used by no triangle
    }
    void TearDown() override
    {
        RpGeometryDestroy(geometry);
        for (RpMaterial *m : {a, b, c}) {
            RpMaterialDestroy(m);
        }
        GeometryTest::TearDown();
    }
    RpGeometry *geometry = nullptr;
    RpMaterial *a = nullptr;
    RpMaterial *b = nullptr;
    RpMaterial *c = nullptr;
};

TEST_F(SortTest, UnusedMaterialsCountNothing)
{
    RwBool sorted = 0;
    // The call's return value tells only whether it worked; the answer comes through the second
    // argument. A material's span is its highest vertex index minus its lowest plus one, and the
    // spans are added up against the vertex count. It is a count, not a search for shared
    // vertices: vertex 2 is used by both materials here and the answer is still true.
    ASSERT_NE(RpGeometryIsCorrectlySorted(geometry, &sorted), nullptr);
    EXPECT_TRUE(sorted);  // spans 3 + 3 = 6 fit the six vertices
    RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[1], 0, 1, 5);
    ASSERT_NE(RpGeometryIsCorrectlySorted(geometry, &sorted), nullptr);
    EXPECT_FALSE(sorted);  // 3 + 6 > 6
}

TEST_F(SortTest, SortedCopySharesNoVertexBetweenMaterials)
{
    // The callback captures nothing, so it can reach the vector only because that is static. It
    // copies the table instead of keeping the pointer.
    static std::vector<RwUInt16> remap;
    RpGeometry *const copy =
        RpGeometrySortByMaterial(geometry, [](const RpGeometry *, RpGeometry *, RwUInt16 *table, RwUInt16 count) {
            remap.assign(table, table + count);
        });
    ASSERT_NE(copy, nullptr);
    // b (slot 0) takes old vertices 2, 3, 4; a (slot 1) old 0, 1, 2.
    EXPECT_EQ(copy->numVertices, 6);
    // The table is indexed by new vertex and gives the old one. Old vertex 2 appears twice, once
    // for each material, and old vertex 5 is gone because no triangle uses it.
    EXPECT_EQ(remap, (std::vector<RwUInt16>{2, 3, 4, 0, 1, 2}));
    EXPECT_EQ(copy->triangles[0].vertIndex[0], 0);
    // The second triangle's old corners 0, 1, 2 became 3, 4, 5. New vertex 5 is therefore old
    // vertex 2, and new vertex 3 is old vertex 0, which the position and colour below confirm.
    EXPECT_EQ(copy->triangles[1].vertIndex[2], 5);
    EXPECT_EQ(copy->triangles[1].matIndex, 1);
    EXPECT_EQ(copy->morphTarget[0].verts[5].x, 2.0f);
    EXPECT_EQ(copy->preLitLum[3].red, 0);
    EXPECT_EQ(copy->matList.numMaterials, 3);
    EXPECT_EQ(copy->lockedSinceLastInst, rpGEOMETRYLOCKALL);
    ASSERT_NE(copy->mesh, nullptr);
    // The unused c keeps its slot in the copied list, so material indices stay the same, but it
    // gets no mesh.
    EXPECT_EQ(copy->mesh->numMeshes, 2);
    RwBool sorted = 0;
    RpGeometryIsCorrectlySorted(copy, &sorted);
    EXPECT_TRUE(sorted);
    RpGeometryDestroy(copy);
}

TEST_F(GeometryTest, TransformMovesPointsAndRecomputesTheSphere)
{
    RpGeometry *const geometry = RpGeometryCreate(2, 0, rpGEOMETRYPOSITIONS | rpGEOMETRYNORMALS);
    RpMorphTarget *const target = &geometry->morphTarget[0];
    target->verts[0] = {0.0f, 0.0f, 0.0f};
    target->verts[1] = {2.0f, 0.0f, 0.0f};
    target->normals[0] = target->normals[1] = {1.0f, 0.0f, 0.0f};
    RwMatrix matrix;
    RwMatrixSetIdentity(&matrix);
    const RwV3d by = {0.0f, 0.0f, 5.0f};
    RwMatrixTranslate(&matrix, &by, rwCOMBINEREPLACE);
    ASSERT_EQ(RpGeometryTransform(geometry, &matrix), geometry);
    EXPECT_EQ(target->verts[1].z, 5.0f);
    EXPECT_EQ(target->boundingSphere.center.z, 5.0f);
    // Normals are directions and take no translation. Had the 5 been added and the result brought
    // back to unit length, x would have dropped to about 0.196.
    EXPECT_NEAR(target->normals[0].x, 1.0f, 1e-3f);
    EXPECT_EQ(geometry->lockedSinceLastInst & 0x6, 0x6);
    RpGeometryDestroy(geometry);
}

}  // namespace
