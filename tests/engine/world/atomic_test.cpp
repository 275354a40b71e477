// Atomics: creation, geometry references, instancing, interpolated and world bounding spheres,
// and the lone atomic chunk with its flags.
#include <gtest/gtest.h>

#include "engine/core/matrix.h"
#include "engine/core/resources.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/world_objects.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::Bytes;
using world_test::Chunk;
using world_test::NoExtension;
using world_test::ReadBody;

// Hangs small geometries with hand-picked bounding spheres on an atomic, then checks reference
// counts, flags, spheres and streamed bytes. RpGeometryCreate gives the test one reference and
// RpAtomicSetGeometry takes another, so a test that keeps its own must release the geometry as
// well as the atomic. Spheres are worked out on request: the tests write the interpolator's
// fields, raise rpINTERPOLATORDIRTYSPHERE and call RpAtomicGetWorldBoundingSphere, which refreshes
// atomic->boundingSphere and applies the frame if there is one. The chunk tests compare against
// bytes spelled out by hand, so a matching mistake in writer and reader cannot hide.
class AtomicTest : public world_test::WorldTest {
protected:
    // A geometry of three points whose morph targets have the given spheres.
    RpGeometry *Geometry(std::initializer_list<RwSphere> spheres)
    {
        RpGeometry *const geometry = RpGeometryCreate(3, 0, rpGEOMETRYPOSITIONS);
        // A new geometry already has one morph target, so three spheres need two more; the loop
        // below then fills indices 0 to 2.
        if (spheres.size() > 1) {
            RpGeometryAddMorphTargets(geometry, static_cast<RwInt32>(spheres.size() - 1));
        }
        RwInt32 i = 0;
        for (const RwSphere &s : spheres) {
            // The sphere is stored directly and no vertex positions are set, so the expected
            // values in the tests depend on these numbers alone.
            geometry->morphTarget[i++].boundingSphere = s;
        }
        return geometry;
    }
};

TEST_F(AtomicTest, CreatedToBeRenderedWithAFreshInterpolator)
{
    RpAtomic *const atomic = RpAtomicCreate();
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(atomic->object.object.type, 1);
    EXPECT_EQ(RpAtomicGetFlags(atomic), 0x05u);
    EXPECT_EQ(atomic->object.object.privateFlags, 0x01);
    EXPECT_EQ(atomic->interpolator.flags, 0x03);
    EXPECT_EQ(atomic->interpolator.time, 1.0f);
    EXPECT_EQ(atomic->interpolator.recipTime, 1.0f);
    EXPECT_EQ(atomic->renderCallBack, RpAtomicDefaultRenderCallBack);
    EXPECT_EQ(RpAtomicGetFrame(atomic), nullptr);
    RpAtomicDestroy(atomic);
}

TEST_F(AtomicTest, SetGeometryReferences)
{
    RpGeometry *const geometry = Geometry({{{1.0f, 2.0f, 3.0f}, 4.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    // With flags 0 the atomic also copies the sphere of the geometry's morph target, hence the
    // radius of 4 below.
    RpAtomicSetGeometry(atomic, geometry, 0);
    EXPECT_EQ(geometry->refCount, 2);
    EXPECT_EQ(atomic->boundingSphere.radius, 4.0f);
    RpAtomicSetGeometry(atomic, geometry, 0);  // already held
    EXPECT_EQ(geometry->refCount, 2);
    RpGeometry *const other = Geometry({{{0.0f, 0.0f, 0.0f}, 9.0f}});
    // The old geometry drops from 2 references to 1 and the new one rises from 1 to 2, while the
    // radius stays 4 instead of becoming 9.
    RpAtomicSetGeometry(atomic, other, 1);  // the sphere stays
    EXPECT_EQ(atomic->boundingSphere.radius, 4.0f);
    EXPECT_EQ(geometry->refCount, 1);
    EXPECT_EQ(other->refCount, 2);
    // The clone shares the geometry, raising its count to 3, and copies the atomic's kept sphere
    // of radius 4, not the geometry's 9.
    RpAtomic *const clone = RpAtomicClone(atomic);
    EXPECT_EQ(other->refCount, 3);
    EXPECT_EQ(clone->boundingSphere.radius, 4.0f);
    RpAtomicDestroy(clone);
    RpAtomicDestroy(atomic);
    EXPECT_EQ(other->refCount, 1);
    RpGeometryDestroy(other);
    RpGeometryDestroy(geometry);
}

TEST_F(AtomicTest, InstanceNeedsOneMorphTargetAndARender)
{
    // Two morph targets make RpAtomicInstance refuse, and the refusal must leave neither native
    // flag behind.
    RpGeometry *const morphing = Geometry({{{0, 0, 0}, 1.0f}, {{0, 0, 0}, 2.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, morphing, 0);
    EXPECT_FALSE(RpAtomicInstance(atomic));
    EXPECT_EQ(morphing->flags & (rpGEOMETRYNATIVE | rpGEOMETRYNATIVEINSTANCE), 0u);

    RpGeometry *const single = Geometry({{{0, 0, 0}, 1.0f}});
    RpAtomicSetGeometry(atomic, single, 0);
    // A render that builds no instance (this geometry has no meshes to draw) leaves the
    // geometry its data.
    EXPECT_FALSE(RpAtomicInstance(atomic));
    EXPECT_EQ(single->flags & rpGEOMETRYNATIVE, 0u);
    // Static because a lambda that becomes a plain function pointer cannot capture a local
    // variable.
    static RwUInt32 flagsSeen = 0;
    atomic->renderCallBack = [](RpAtomic *a) {
        // Taken during the render, since rpGEOMETRYNATIVEINSTANCE is set only for its length: it
        // is seen here and gone again once RpAtomicInstance returns, leaving rpGEOMETRYNATIVE.
        flagsSeen = a->geometry->flags;
        // Stands for the instance a pipeline would build.
        RwResourcesAllocateEntry(a->geometry, &a->geometry->repEntry, 4, nullptr);
        return a;
    };
    EXPECT_TRUE(RpAtomicInstance(atomic));
    EXPECT_EQ(flagsSeen & rpGEOMETRYNATIVEINSTANCE, rpGEOMETRYNATIVEINSTANCE);
    EXPECT_EQ(single->flags & (rpGEOMETRYNATIVE | rpGEOMETRYNATIVEINSTANCE), rpGEOMETRYNATIVE);
    EXPECT_TRUE(RpAtomicInstance(atomic));  // native already
    RpAtomicDestroy(atomic);
    RpGeometryDestroy(single);
    RpGeometryDestroy(morphing);
}

TEST_F(AtomicTest, InterpolatedSphere)
{
    RpGeometry *const geometry = Geometry({{{0, 0, 0}, 1.0f}, {{2, 0, 0}, 3.0f}, {{4, 0, 0}, 5.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    // For the first row the radius is 1 + 0.5 * (3 - 1) = 2 and x is 0 + 0.5 * (2 - 0) = 1. In the
    // last row 7 is beyond the three morph targets, so position is ignored and target 0 gives
    // radius 1 and x 0.
    const struct {
        RwInt16 start;
        RwInt16 end;
        RwReal position;
        RwReal radius;
        RwReal x;
    } cases[] = {
        {0, 1, 0.5f, 2.0f, 1.0f},  // halfway between 0 and 1
        {2, 2, 0.5f, 5.0f, 4.0f},  // equal: that morph target
        {1, 7, 0.5f, 1.0f, 0.0f},  // past the count: morph target 0
    };
    for (const auto &c : cases) {
        atomic->interpolator.startMorphTarget = c.start;
        atomic->interpolator.endMorphTarget = c.end;
        atomic->interpolator.position = c.position;
        // Writing the fields directly does not mark the sphere stale; without this flag the call
        // could answer with the previous row's sphere.
        atomic->interpolator.flags |= rpINTERPOLATORDIRTYSPHERE;
        RpAtomicGetWorldBoundingSphere(atomic);
        EXPECT_EQ(atomic->boundingSphere.radius, c.radius) << c.start << "-" << c.end;
        EXPECT_EQ(atomic->boundingSphere.center.x, c.x) << c.start << "-" << c.end;
        EXPECT_EQ(atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE, 0);
    }
    RpAtomicDestroy(atomic);
    RpGeometryDestroy(geometry);
}

TEST_F(AtomicTest, WorldSphereFollowsTheFrame)
{
    RpGeometry *const geometry = Geometry({{{1.0f, 0.0f, 0.0f}, 2.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    RwFrame *const frame = RwFrameCreate();
    RpAtomicSetFrame(atomic, frame);
    // Only x is stretched, yet the whole radius grows with it, 2 * 2 = 4, so the sphere still
    // encloses the scaled shape; the centre moves from x 1 to 2.
    const RwV3d scale = {2.0f, 1.0f, 1.0f};
    RwFrameScale(frame, &scale, rwCOMBINEREPLACE);
    const RwSphere *sphere = RpAtomicGetWorldBoundingSphere(atomic);
    EXPECT_NEAR(sphere->radius, 4.0f, 4e-3f);
    EXPECT_EQ(sphere->center.x, 2.0f);

    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    // Replacing drops the earlier scale, so the radius returns to 2, and a quarter turn about z
    // carries the centre from (1, 0, 0) to (0, 1, 0). The interpolator is not marked dirty here:
    // the frame's change alone must refresh the world sphere.
    RwFrameRotate(frame, &axis, 90.0f, rwCOMBINEREPLACE);
    sphere = RpAtomicGetWorldBoundingSphere(atomic);
    EXPECT_NEAR(sphere->radius, 2.0f, 2e-3f);
    EXPECT_NEAR(sphere->center.y, 1.0f, 1e-5f);
    RpAtomicDestroy(atomic);
    RwFrameDestroy(frame);
    RpGeometryDestroy(geometry);
}

// An atomic with no frame has no place in the world: its world sphere is its own sphere.
TEST_F(AtomicTest, WorldSphereOfAnAtomicWithoutAFrameIsItsOwnSphere)
{
    RpGeometry *const geometry = Geometry({{{1.0f, 2.0f, 3.0f}, 4.0f}, {{3.0f, 2.0f, 3.0f}, 6.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    // Halfway from target 0 to target 1 gives radius 4 + 0.5 * (6 - 4) = 5 and x 1 + 0.5 * (3 - 1)
    // = 2; y and z agree in both targets. Interpolation must therefore happen even without a
    // frame.
    atomic->interpolator.endMorphTarget = 1;
    atomic->interpolator.position = 0.5f;
    atomic->interpolator.flags |= rpINTERPOLATORDIRTYSPHERE;
    const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->radius, 5.0f);
    EXPECT_EQ(sphere->center.x, 2.0f);
    EXPECT_EQ(sphere->center.y, 2.0f);
    EXPECT_EQ(sphere->center.z, 3.0f);
    RpAtomicDestroy(atomic);
    RpGeometryDestroy(geometry);
}

// Setting a geometry, a null one too, marks the frame of an atomic in a world changed, so that
// its ties to the world's sectors are made again; flag 0x01 asks for nothing more than the swap.
TEST_F(AtomicTest, SettingAGeometryMarksTheFrameOfAnAtomicInAWorld)
{
    RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    RpGeometry *const geometry = Geometry({{{0.0f, 0.0f, 0.0f}, 3.0f}});
    RpAtomic *const atomic = RpAtomicCreate();
    RwFrame *const frame = RwFrameCreate();
    RpAtomicSetFrame(atomic, frame);
    RpWorldAddAtomic(world, atomic);
    // The rows alternate between the geometry and null, so each call really changes what the
    // atomic holds and an unmarked frame cannot be explained by a swap that did nothing.
    const struct {
        RpGeometry *geometry;
        RwUInt32 flags;
        bool marked;
    } cases[] = {
        {geometry, 0, true}, {nullptr, 0, true}, {geometry, 1, false}, {nullptr, 1, false},
    };
    for (const auto &c : cases) {
        // Clears the mark left by attaching the frame or by the row before; otherwise the rows
        // with flag 1 could find the frame already dirty.
        RwFrameSyncDirty();
        ASSERT_FALSE(RwFrameIsDirty(frame));
        RpAtomicSetGeometry(atomic, c.geometry, c.flags);
        EXPECT_EQ(RwFrameIsDirty(frame) != 0, c.marked) << (c.geometry ? "geometry" : "null") << c.flags;
        EXPECT_EQ(atomic->boundingSphere.radius, 3.0f);  // a null geometry leaves the sphere
    }
    RwFrameSyncDirty();
    // The atomic leaves the world before it is destroyed, and the world goes last, when nothing
    // refers to it.
    RpWorldRemoveAtomic(world, atomic);
    RpAtomicDestroy(atomic);
    RwFrameDestroy(frame);
    RpGeometryDestroy(geometry);
    RpWorldDestroy(world);
}

// The lone atomic chunk: a struct of frame 0, geometry 0 and the flags, its geometry chunk, and
// its extension chunk.
TEST_F(AtomicTest, LoneAtomicKeepsItsFlags)
{
    // No vertices, triangles or format flags, which keeps the expected chunk short enough to write
    // out by hand.
    RpGeometry *const geometry = RpGeometryCreate(0, 0, 0);
    ASSERT_NE(RpGeometryUnlock(geometry), nullptr);
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    // Gives up the test's reference; the atomic now holds the only one, and the geometry goes with
    // it at the end.
    RpGeometryDestroy(geometry);
    // Differs from the 0x05 a new atomic starts with, so the check after reading proves that the
    // flags came from the chunk and not from creation.
    RpAtomicSetFlags(atomic, rpATOMICCOLLISIONTEST);  // not rendered
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpAtomicStreamWrite(atomic, s), nullptr); });

    Bytes geometryStruct;
    // Even an empty geometry writes one morph target: the fourth field is 1, followed by its
    // sphere as four zero floats.
    geometryStruct.u32(0).i32(0).i32(0).i32(1).f32(0).f32(0).f32(0).f32(0).i32(0).i32(0);
    const Bytes geometryChunk =
        Chunk(rwID_GEOMETRY, Chunk(rwID_STRUCT, geometryStruct)
                                 .add(Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, Bytes().i32(0))))
                                 .add(Chunk(rwID_EXTENSION, Chunk(0x50E, Bytes().u32(0).u32(0).u32(0)))));
    const Bytes expected = Chunk(
        rwID_ATOMIC, Chunk(rwID_STRUCT, Bytes().u32(0).u32(0).u32(1).u32(0)).add(geometryChunk).add(NoExtension()));
    EXPECT_EQ(bytes, expected.v);
    // The reported size leaves out the atomic chunk's own header, so it is added before comparing
    // with the bytes written.
    EXPECT_EQ(RpAtomicStreamGetSize(atomic) + rwCHUNKHEADERSIZE, bytes.size());

    RpAtomic *const again = ReadBody(bytes, RpAtomicStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RpAtomicGetFlags(again), static_cast<RwUInt32>(rpATOMICCOLLISIONTEST));
    EXPECT_EQ(RpAtomicGetFrame(again), nullptr);
    ASSERT_NE(again->geometry, nullptr);
    // The reader must drop its own reference after handing the geometry to the atomic; a count of
    // 2 would keep the geometry alive after RpAtomicDestroy.
    EXPECT_EQ(again->geometry->refCount, 1);
    RpAtomicDestroy(again);
    RpAtomicDestroy(atomic);
}

TEST_F(AtomicTest, LoneAtomicWithoutItsGeometryIsRefused)
{
    // The extension follows the struct directly, where the reader expects a geometry chunk.
    const Bytes chunk = Chunk(rwID_ATOMIC, Chunk(rwID_STRUCT, Bytes().u32(0).u32(0).u32(5).u32(0)).add(NoExtension()));
    EXPECT_EQ(ReadBody(chunk.v, RpAtomicStreamRead), nullptr);
    EXPECT_FALSE(engine_test::IsNoError(engine_test::TakeError()));  // the stream's end, met first
}

}  // namespace
