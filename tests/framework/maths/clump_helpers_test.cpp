// Clump helpers: the bounding sphere of a clump's first atomic, atomic spheres made five times
// larger, geometry counts, and the light-volume hand-over; and the immediate 2-D vertices.
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world_attach.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/im2d_vertex.h"
#include "tests/support/engine_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Builds small clumps by hand so that each test knows its spheres and counts in advance. Atomic()
// makes a loose atomic, Clump() takes such atomics over and remembers the clump, and TearDown()
// destroys what was remembered, so a test frees nothing itself. An atomic never handed to Clump()
// would leak.
class ClumpHelpersTest : public engine_test::EngineTest {
protected:
    // The world plugin supplies clumps, atomics and geometries, and it can be attached only before
    // the engine is opened.
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    void TearDown() override
    {
        // Destroying a clump takes its atomics and frame with it. This has to come before the base
        // TearDown, while the engine can still free them.
        for (RpClump *clump : clumps)
            RpClumpDestroy(clump);
        engine_test::EngineTest::TearDown();
    }
    // An atomic of `vertices` vertices and `triangles` triangles whose sphere is (centre, radius).
    RpAtomic *Atomic(RwV3d centre, float radius, int vertices = 3, int triangles = 1)
    {
        RpGeometry *const geometry = RpGeometryCreate(vertices, triangles, rpGEOMETRYPOSITIONS);
        // The sphere is written straight into morph target 0; the vertex positions are never
        // filled in, so nothing could be calculated from them.
        RpGeometryGetMorphTarget(geometry, 0)->boundingSphere = RwSphere{centre, radius};
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, geometry, 0);
        // Geometries are reference counted: the atomic took its own reference, so this drops only
        // the creator's and the geometry lives as long as the atomic.
        RpGeometryDestroy(geometry);
        return atomic;
    }
    // A clump on a frame at `at` holding the atomics.
    RpClump *Clump(RwV3d at, const std::vector<RpAtomic *> &atomics)
    {
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RwFrameTranslate(frame, &at, rwCOMBINEREPLACE);
        RpClumpSetFrame(clump, frame);
        for (RpAtomic *atomic : atomics) {
            // Sharing the clump's frame puts the atomic at `at` with no offset of its own.
            RpAtomicSetFrame(atomic, frame);
            RpClumpAddAtomic(clump, atomic);
        }
        clumps.push_back(clump);
        return clump;
    }
    std::vector<RpClump *> clumps;
};

TEST_F(ClumpHelpersTest, TheClumpSphereIsTheWorldSphereOfTheFirstAtomicVisited)
{
    // The frame only translates, so the centre moves from (1, 2, 3) to (11, 2, 3) and the radius
    // stays 4.
    RpClump *const clump = Clump({10, 0, 0}, {Atomic({1, 2, 3}, 4)});
    RwSphere sphere;
    ASSERT_EQ(GetClumpBoundingSphere(&sphere, clump), &sphere);
    EXPECT_FLOAT_EQ(sphere.center.x, 11.0f);
    EXPECT_FLOAT_EQ(sphere.center.y, 2.0f);
    EXPECT_FLOAT_EQ(sphere.center.z, 3.0f);
    EXPECT_FLOAT_EQ(sphere.radius, 4.0f);
    // Without atomics the sphere is empty.
    sphere.radius = 9.0f;
    GetClumpBoundingSphere(&sphere, Clump({5, 5, 5}, {}));
    EXPECT_EQ(sphere.radius, 0.0f);
    EXPECT_EQ(sphere.center.x, 0.0f);
}

TEST_F(ClumpHelpersTest, EnlargingMakesTheGeometryAndTheAtomicSpheresFiveTimesLarger)
{
    RpAtomic *const atomic = Atomic({0, 0, 0}, 2);
    RpClump *const clump = Clump({0, 0, 0}, {atomic});
    const auto geometryRadius = [&] {
        return RpGeometryGetMorphTarget(RpAtomicGetGeometry(atomic), 0)->boundingSphere.radius;
    };
    atomic->boundingSphere.radius = 3.0f;
    // With the flag cleared the atomic's own radius of 3 counts as current and grows to 15, apart
    // from the geometry's, which goes from 2 to 10.
    atomic->interpolator.flags &= ~rpINTERPOLATORDIRTYSPHERE;
    RpClumpForAllAtomics(clump, EnlargeAtomicBoundingSphere, nullptr);
    EXPECT_FLOAT_EQ(geometryRadius(), 10.0f);
    EXPECT_FLOAT_EQ(atomic->boundingSphere.radius, 15.0f);
    // An atomic whose interpolator marks its sphere out of date takes the geometry's (now 50)
    // before its own grows.
    atomic->interpolator.flags |= rpINTERPOLATORDIRTYSPHERE;
    // The order shows in the result: the geometry grows from 10 to 50 first, the atomic takes that
    // 50 in place of its 15, then grows to 250.
    RpClumpForAllAtomics(clump, EnlargeAtomicBoundingSphere, nullptr);
    EXPECT_FLOAT_EQ(geometryRadius(), 50.0f);
    EXPECT_FLOAT_EQ(atomic->boundingSphere.radius, 250.0f);
    EXPECT_EQ(atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE, 0);
}

TEST_F(ClumpHelpersTest, GeometryCountsAreSummedOverEveryAtomic)
{
    RpClump *const clump = Clump({0, 0, 0}, {Atomic({0, 0, 0}, 1, 3, 1), Atomic({0, 0, 0}, 1, 8, 12)});
    // Starting from nines shows that the counts are reset and not added to: 3 + 8 vertices give
    // 11, not 20.
    ClumpGeometryCounts counts = {9, 9, 9, 9};
    EXPECT_EQ(SumClumpGeometryCounts(clump, &counts), clump);
    EXPECT_EQ(counts.atomics, 2);
    EXPECT_EQ(counts.vertices, 11);
    EXPECT_EQ(counts.triangles, 13);
    EXPECT_EQ(counts.materials, 0);
}

struct RecordingLightVolumes : ILightVolumeManager {
    void SetUpClump(RpClump *clump, bool lit) override { calls.emplace_back(clump, lit); }
    std::vector<std::pair<RpClump *, bool>> calls;
};

TEST_F(ClumpHelpersTest, ClumpsReachTheLightVolumesOnlyWhenTheyExist)
{
    RpClump *const clump = Clump({0, 0, 0}, {});
    ASSERT_FALSE(LightVolumeManagerExists());
    ApplyLightVolumeToClump(clump, true);  // nothing to hand it to
    RecordingLightVolumes volumes;
    SetLightVolumeManager(&volumes);
    EXPECT_EQ(GetLightVolumeManager(), &volumes);
    ApplyLightVolumeToClump(clump, false);
    // A null clump is dropped before the manager sees it, so one call is recorded.
    ApplyLightVolumeToClump(nullptr, true);
    // The manager is a local, so its pointer is cleared before it goes out of scope.
    SetLightVolumeManager(nullptr);
    EXPECT_EQ(volumes.calls, (std::vector<std::pair<RpClump *, bool>>{{clump, false}}));
}

TEST(Im2DVertex, ColoursArePackedAlphaRedGreenBlue)
{
    RwImmediate2DVertex v = {};
    ASSERT_EQ(SetIm2DVertex(&v, 10, 20, 0.25f, 0.75f, 0x11, 0x22, 0x33, 0x44), &v);
    EXPECT_EQ(v.x, 10.0f);
    EXPECT_EQ(v.y, 20.0f);
    EXPECT_EQ(v.rhw, 1.0f);
    EXPECT_EQ(v.color, 0x44112233u);
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, 0.75f);
    // A red-green-blue-alpha word turns into the same packing.
    SetIm2DVertexPacked(&v, 1, 2, 0, 0, 0x11223344u);
    // The low byte 0x44, alpha, moves to the top and the other three shift down by eight bits.
    EXPECT_EQ(v.color, 0x44112233u);
}

}  // namespace
