// The world device module: usage flags, the re-instance list and the restore hook.
#include <gtest/gtest.h>

#include "engine/core/pipeline.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/geometry.h"
#include "engine/world/world_device.h"
#include "world_fixture.h"

namespace world_test {
namespace {

using WorldDeviceTest = WorldTest;

// Counts the runs of CountRestore. It sits at file scope because the restore hook takes no
// arguments and so has no other way to report back.
int restores = 0;
void CountRestore() { ++restores; }

TEST_F(WorldDeviceTest, UsageFlagsStartAtZeroAndAreKept)
{
    RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
    EXPECT_EQ(RpD3D9GeometryGetUsageFlags(geometry), 0u);
    RpD3D9GeometrySetUsageFlags(geometry, rpD3D9USAGEPRELIGHT | rpD3D9USAGETANGENT);
    EXPECT_EQ(RpD3D9GeometryGetUsageFlags(geometry), rpD3D9USAGEPRELIGHT | rpD3D9USAGETANGENT);
    RpGeometryDestroy(geometry);
}

TEST_F(WorldDeviceTest, ReinstanceListHoldsEachGeometryOnce)
{
    RpGeometry *const a = RpGeometryCreate(3, 0, rpGEOMETRYPOSITIONS);
    RpGeometry *const b = RpGeometryCreate(3, 0, rpGEOMETRYPOSITIONS);
    RpD3D9ReinstanceListAdd(a);
    RpD3D9ReinstanceListAdd(a);
    RpD3D9ReinstanceListAdd(b);
    // Three adds leave two entries, because the second add of a geometry already listed changes
    // nothing.
    EXPECT_EQ(rpD3D9ReinstanceListCount(), 2);
    // A new entry goes in front of the older ones: b, added last, is at index 0.
    EXPECT_EQ(rpD3D9ReinstanceListGet(0), b);
    RpD3D9ReinstanceListRemove(a);
    RpD3D9ReinstanceListRemove(a);  // not listed any more: nothing changes
    EXPECT_EQ(rpD3D9ReinstanceListCount(), 1);
    // The list is emptied before the geometries are destroyed, so it keeps no pointer to either of
    // them for later tests.
    RpD3D9ReinstanceListRemove(b);
    RpGeometryDestroy(a);
    RpGeometryDestroy(b);
}

TEST_F(WorldDeviceTest, RestoreCallsTheSavedHookThenMarksListedGeometries)
{
    // The hook saved at attach is the device's own (none here): chain one in front of ours.
    RwD3D9DeviceCallback ours = RwD3D9DeviceGetRestoreCallback();
    EXPECT_EQ(ours, RpWorldDeviceRestoreCallback);
    RpGeometry *const listed = RpGeometryCreate(3, 0, rpGEOMETRYPOSITIONS);
    RpGeometry *const other = RpGeometryCreate(3, 0, rpGEOMETRYPOSITIONS);
    // Both start with no lock bits set, so any bit seen later comes from the restore callback and
    // not from creating the geometry.
    listed->lockedSinceLastInst = other->lockedSinceLastInst = 0;
    RpWorldDeviceRestoreCallback();  // an empty list: only the saved hook
    EXPECT_EQ(listed->lockedSinceLastInst, 0);
    RpD3D9ReinstanceListAdd(listed);
    RpWorldDeviceRestoreCallback();
    // The listed geometry has every lock bit set, as if all its data had been locked since it was
    // last instanced, while the unlisted one stays at 0.
    EXPECT_EQ(listed->lockedSinceLastInst, rpGEOMETRYLOCKALL);
    EXPECT_EQ(other->lockedSinceLastInst, 0);
    // Marking does not unlist the geometry, so it has to be removed explicitly before it is
    // destroyed.
    EXPECT_EQ(rpD3D9ReinstanceListCount(), 1);
    RpD3D9ReinstanceListRemove(listed);
    RpGeometryDestroy(listed);
    RpGeometryDestroy(other);
}

class ChainedRestoreTest : public WorldTest {
protected:
    void RegisterPlugins() override
    {
        // This must come before the world attaches, which saves the hook it finds and installs its
        // own. In the other order CountRestore would displace the world's callback instead of
        // being chained behind it.
        RwD3D9DeviceSetRestoreCallback(CountRestore);
        WorldTest::RegisterPlugins();
    }
    void TearDown() override
    {
        WorldTest::TearDown();
        // The device hook outlives the fixture, so it is cleared to keep CountRestore out of later
        // tests.
        RwD3D9DeviceSetRestoreCallback(nullptr);
    }
};

TEST_F(ChainedRestoreTest, TheHookItReplacedStillRuns)
{
    restores = 0;
    // Called directly, with no device reset, so a count of exactly 1 can only come from the saved
    // hook.
    RpWorldDeviceRestoreCallback();
    EXPECT_EQ(restores, 1);
}

TEST_F(WorldDeviceTest, DefaultPipelinesExistWhileTheLibraryIsOpen)
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    ASSERT_NE(globals->platformAtomicPipeline, nullptr);
    ASSERT_NE(globals->platformWorldSectorPipeline, nullptr);
    EXPECT_EQ(globals->currentAtomicPipeline, globals->platformAtomicPipeline);
    EXPECT_EQ(globals->platformAtomicPipeline->pluginId, 2u);
    EXPECT_NE(RxPipelineFindNodeByName(globals->platformAtomicPipeline, "nodeD3D9AtomicAllInOne.csl", nullptr, nullptr),
              nullptr);
    EXPECT_NE(RxPipelineFindNodeByName(globals->platformWorldSectorPipeline, "nodeD3D9WorldSectorAllInOne.csl", nullptr,
                                       nullptr),
              nullptr);
}

// Once the default pipelines are destroyed no slot points at them: nothing runs a destroyed
// pipeline before the next open makes them again.
TEST_F(WorldDeviceTest, DestroyedDefaultPipelinesLeaveNoSlotPointingAtThem)
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    RpWorldDeviceSectorPipelineDestroy();
    RpWorldDeviceAtomicPipelineDestroy();
    EXPECT_EQ(globals->platformWorldSectorPipeline, nullptr);
    EXPECT_EQ(globals->currentWorldSectorPipeline, nullptr);
    EXPECT_EQ(globals->platformAtomicPipeline, nullptr);
    EXPECT_EQ(globals->currentAtomicPipeline, nullptr);
    // Creating both again checks that the platform and current slots are refilled, and gives the
    // fixture's teardown the pipelines it has after a normal open.
    ASSERT_TRUE(RpWorldDeviceAtomicPipelineCreate());
    ASSERT_TRUE(RpWorldDeviceSectorPipelineCreate());
    EXPECT_EQ(globals->currentAtomicPipeline, globals->platformAtomicPipeline);
    EXPECT_EQ(globals->currentWorldSectorPipeline, globals->platformWorldSectorPipeline);
}

}  // namespace
}  // namespace world_test
