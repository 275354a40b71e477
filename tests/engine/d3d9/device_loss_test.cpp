/*
 * Takes the driver through a simulated device loss and checks what it releases, rebuilds and
 * reports on the way back. A test usually injects the loss, allows the reset, clears the call log
 * and then asks for recovery, so that the counts it reads cover the recovery alone. The last test
 * calls the release and restore steps directly, with no loss, to reach a failure between them. Two
 * file-level counters record how often the driver called the application back.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/d3d9/d3d9_video_memory.h"

using namespace d3d9_test;

namespace {

int releaseCalls = 0;
int restoreCalls = 0;
void CountRelease() { ++releaseCalls; }
void CountRestore() { ++restoreCalls; }

class DeviceLossTest : public DriverTest {
protected:
    // The counters outlive a single test, so they are zeroed here before the callbacks that raise
    // them are registered.
    void SetUp() override
    {
        releaseCalls = restoreCalls = 0;
        DriverSetup setup;
        Open(setup);
        RwD3D9DeviceSetReleaseCallback(CountRelease);
        RwD3D9DeviceSetRestoreCallback(CountRestore);
    }
    // The callbacks are taken off before the base class closes the driver, so that nothing it does
    // while shutting down can still reach the counters.
    void TearDown() override
    {
        RwD3D9DeviceSetReleaseCallback(nullptr);
        RwD3D9DeviceSetRestoreCallback(nullptr);
        DriverTest::TearDown();
    }
};

TEST_F(DeviceLossTest, RecoveryWaitsUntilTheDeviceCanBeResetThenResetsOnce)
{
    // With the loss injected but no reset allowed, each attempt asks the device for its state once
    // and gives up: two attempts, two queries. The release callback must stay silent as well,
    // since resources are given up only when a reset can follow.
    Device()->InjectLoss();
    Log().Clear();
    EXPECT_FALSE(RwD3D9DeviceRecover());
    EXPECT_FALSE(RwD3D9DeviceRecover());
    EXPECT_EQ(Log().Count("TestCooperativeLevel"), 2u);
    EXPECT_EQ(Log().Count("Reset"), 0u);
    EXPECT_EQ(releaseCalls, 0);

    Device()->AllowReset();
    EXPECT_TRUE(RwD3D9DeviceRecover());
    EXPECT_EQ(Log().Count("Reset"), 1u);
    EXPECT_EQ(Log().Named("Reset")[0].result, gfx::OK);
    EXPECT_EQ(releaseCalls, 1);
    EXPECT_EQ(restoreCalls, 1);
    EXPECT_FALSE(Device()->IsLost());

    Log().Clear();
    EXPECT_TRUE(RwD3D9DeviceRecover());  // nothing more to do
    EXPECT_EQ(Log().Count("Reset"), 0u);
}

TEST_F(DeviceLossTest, DefaultPoolRastersAreRebuiltAfterTheReset)
{
    RwRaster *const target = RwRasterCreate(64, 64, 0, rwRASTERTYPECAMERATEXTURE);
    RwRaster *const depth = RwRasterCreate(64, 64, 0, rwRASTERTYPEZBUFFER);
    // This depth raster has the size of the window, so it shares the device's own depth surface
    // instead of owning one. The 64 by 64 one gets its own, which is why a single
    // CreateDepthStencilSurface is expected after the reset.
    RwRaster *const borrowed = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    RwRaster *const managed = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwRaster *const camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    for (RwRaster *r : {target, depth, borrowed, managed, camera}) {
        ASSERT_NE(r, nullptr);
    }
    EXPECT_EQ(rwD3D9VideoMemoryRasterListCount(), 4);  // all but the managed texture
    // The address is kept so that the check after the reset can tell the same texture from a
    // rebuilt one.
    gfx::Resource *const managedTexture = RwD3D9RasterExtGet(managed)->texture;
    // The driver is given the address of this local and writes the rebuilt buffer there during
    // recovery. The variable must therefore stay alive until the buffer is destroyed at the end of
    // the test.
    gfx::VertexBuffer *dynamic = nullptr;
    ASSERT_TRUE(RwD3D9DynamicVertexBufferCreate(1024, &dynamic));

    Device()->InjectLoss();
    Device()->AllowReset();
    Log().Clear();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    ASSERT_EQ(Log().Count("Reset"), 1u);
    EXPECT_EQ(Log().Named("Reset")[0].result, gfx::OK);  // nothing of the default pool was left

    EXPECT_NE(RwD3D9RasterExtGet(target)->texture, nullptr);
    EXPECT_NE(RwD3D9RasterExtGet(depth)->texture, nullptr);
    EXPECT_EQ(RwD3D9RasterExtGet(borrowed)->texture, rwD3D9Device.depthStencilSurface);
    EXPECT_EQ(RwD3D9RasterExtGet(managed)->texture, managedTexture);  // managed survives untouched
    EXPECT_EQ(Log().Count("CreateTexture"), 1u);                      // the camera texture
    // The dynamic buffer and the four rotating ones come back; the owner's slot holds the new one.
    EXPECT_EQ(Log().Count("CreateVertexBuffer"), 5u);
    EXPECT_NE(dynamic, nullptr);
    EXPECT_EQ(Log().Count("CreateDepthStencilSurface"), 1u);

    RwD3D9DynamicVertexBufferDestroy(dynamic);
    for (RwRaster *r : {target, depth, borrowed, managed, camera}) {
        RwRasterDestroy(r);
    }
    EXPECT_EQ(rwD3D9VideoMemoryRasterListCount(), 0);
}

TEST_F(DeviceLossTest, RestoreSendsTheEngineStatesAgain)
{
    RwRenderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void *>(uintptr_t(gfx::CULL_NONE)));
    // The flush sends the cull mode to the device before the loss. The log is cleared afterwards,
    // so the one SetRenderState counted below can only come from the recovery.
    RwD3D9RenderStateFlushCache();
    Device()->InjectLoss();
    Device()->AllowReset();
    Log().Clear();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_CULLMODE, gfx::CULL_NONE}), 1u);
    RwUInt32 value = 0;
    ASSERT_EQ(Device()->GetRenderState(gfx::RS_CULLMODE, &value), gfx::OK);
    EXPECT_EQ(value, static_cast<RwUInt32>(gfx::CULL_NONE));
}

TEST_F(DeviceLossTest, FailedRasterRestoreSkipsTheRestButStillCallsBack)
{
    RwRaster *const target = RwRasterCreate(64, 64, 0, rwRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    RwD3D9DeviceReleaseVideoMemory();
    // A render target larger than the device allows cannot be rebuilt.
    target->width = 1 << 20;
    Log().Clear();
    EXPECT_FALSE(RwD3D9DeviceRestoreVideoMemory());
    EXPECT_EQ(restoreCalls, 1);
    EXPECT_EQ(RwD3D9RasterExtGet(target)->texture, nullptr);
    EXPECT_EQ(Log().Count("SetRenderState"), 0u);  // the state restore did not run
    // Destroying the raster has to work even though its texture was never rebuilt.
    RwRasterDestroy(target);
}

}  // namespace
