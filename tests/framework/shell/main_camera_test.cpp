// The main camera on the engine: its settings, rasters and frame, its destruction, the camera
// rasters following the window's size, and the picture the render step shows.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "host/gfx/image.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using framework_test::HeadlessEngine;

// The horizontal value is tan(30 degrees) = 0.57735, from half of the sixty degrees; the vertical
// one is that times 600 / 800, which is 0.43301.
TEST(MainCamera, EightHundredBySixHundredHasTheSixtyDegreeViewWindowAndItsRasters)
{
    HeadlessEngine engine(800, 600);
    ASSERT_TRUE(engine.Started());
    RwCamera *const camera = CreateMainCamera(800, 600, 32);
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(camera->viewWindow.x, 0.57735f, 1e-5f);
    EXPECT_NEAR(camera->viewWindow.y, 0.43301f, 1e-5f);
    EXPECT_FLOAT_EQ(camera->nearPlane, 1.0f);
    EXPECT_FLOAT_EQ(camera->farPlane, 5000.0f);
    EXPECT_EQ(camera->projectionType, rwPERSPECTIVE);
    RwRaster *const raster = RwCameraGetRaster(camera);
    RwRaster *const depth = RwCameraGetZRaster(camera);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPECAMERA);
    EXPECT_EQ(RwRasterGetType(depth), rwRASTERTYPEZBUFFER);
    EXPECT_EQ(RwRasterGetWidth(raster), 800);
    EXPECT_EQ(RwRasterGetHeight(depth), 600);
    RwFrame *const frame = RwCameraGetFrame(camera);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(RwFrameGetParent(frame), nullptr);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(frame)->pos.x, 0.0f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(frame)->right.x, 1.0f);

    // Only the horizontal value is passed in; the vertical one follows from the camera's
    // proportions, 0.5 * 600 / 800 = 0.375.
    SetCameraViewWindow(0.5f, camera);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.375f);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

TEST(MainCamera, ZeroHeightKeepsTheEngineDefaultViewWindow)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    // A height of 0 does not make the creation fail. It gives no usable proportion, so the view
    // window stays at 1 by 1.
    RwCamera *const camera = CreateMainCamera(64, 0, 32);
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 1.0f);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

TEST(MainCamera, NoneWithoutAStartedEngineOrWhenTheRastersCannotBeMade)
{
    // Runs before the HeadlessEngine below exists, so the order of these lines is part of the
    // test.
    EXPECT_EQ(CreateMainCamera(64, 48, 32), nullptr);  // no engine at all
    HeadlessEngine engine(64, 48);
    ASSERT_TRUE(engine.Started());
    EXPECT_EQ(CreateMainCamera(65, 48, 32), nullptr);  // larger than the window it shows in
    EXPECT_EQ(CreateMainCamera(-1, 48, 32), nullptr);
    EXPECT_FALSE(DestroyMainCamera(nullptr));
}

TEST(MainCamera, DestroyingDetachesTheFrameAndKeepsItWhileChildrenHangBelow)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    RwCamera *const camera = CreateMainCamera(64, 48, 32);
    ASSERT_NE(camera, nullptr);
    RwFrame *const frame = RwCameraGetFrame(camera);
    RwFrame *const parent = RwFrameCreate();
    RwFrame *const child = RwFrameCreate();
    // Links parent, camera frame and child in a chain, so that destroying the camera meets both a
    // parent to leave and a child that keeps the frame from being freed.
    RwFrameAddChild(parent, frame);
    RwFrameAddChild(frame, child);

    EXPECT_TRUE(DestroyMainCamera(camera));
    EXPECT_EQ(RwFrameGetFirstChild(parent), nullptr);  // taken out of its parent
    EXPECT_EQ(RwFrameGetParent(frame), nullptr);
    EXPECT_EQ(RwFrameGetFirstChild(frame), child);                    // kept: a child still hangs below
    // The object list is a ring through the frame's own link, so a link that points at itself
    // means an empty list.
    EXPECT_EQ(frame->objectList.link.next, &frame->objectList.link);  // the camera is gone from it
    // The kept frame is now the test's to free. The hierarchy call takes the child with it, but
    // not the parent, which the frame has already left.
    RwFrameDestroyHierarchy(frame);
    RwFrameDestroy(parent);
}

TEST(MainCamera, FramesAreDestroyedOnlyWithoutChildren)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    RwFrame *const parent = RwFrameCreate();
    RwFrame *const child = RwFrameCreate();
    RwFrameAddChild(parent, child);
    EXPECT_FALSE(DestroyFrameIfChildless(parent));
    RwFrameRemoveChild(child);
    EXPECT_TRUE(DestroyFrameIfChildless(child));
    EXPECT_TRUE(DestroyFrameIfChildless(parent));
    EXPECT_FALSE(DestroyFrameIfChildless(nullptr));
}

TEST(MainCamera, SyncDirtyFramesBringsTheWorldMatricesUpToDate)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    RwCamera *const camera = CreateMainCamera(64, 48, 32);
    ASSERT_NE(camera, nullptr);
    RwFrame *const frame = RwCameraGetFrame(camera);
    // Clears whatever creating the camera left dirty, so the dirty flag seen below comes from the
    // translation alone.
    SyncDirtyFrames();
    const RwV3d step = {0.0f, 0.0f, 25.0f};
    RwFrameTranslate(frame, &step, rwCOMBINEREPLACE);
    // Moving a frame only marks it; the world matrix is checked after the next SyncDirtyFrames has
    // cleared the mark.
    EXPECT_NE(RwFrameIsDirty(frame), 0u);
    SyncDirtyFrames();
    EXPECT_EQ(RwFrameIsDirty(frame), 0u);
    EXPECT_FLOAT_EQ(frame->ltm.pos.z, 25.0f);
    // The camera's frustum followed its frame: the near corners lie 1 unit past it.
    EXPECT_NEAR(camera->frustumCorners[0].z, 26.0f, 1e-4f);
    DestroyMainCamera(camera);
}

// Runs its tests on the main camera that StartSystem makes instead of one created by hand. Rasters
// larger than the window cannot be made, so the size given to StartSystem and the engine's 64 by
// 48 belong together.
class CameraRasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.Started());
        CLogicManager::Reset();
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
        SetMainWindow(&engine.Window());
        StartSystem(64, 48, 32);
        ASSERT_NE(GetMainCamera(), nullptr);
    }
    void TearDown() override
    {
        StopSystem();
        SetMainWindow(nullptr);
        CLogicManager::Reset();
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    }
    HeadlessEngine engine{64, 48};
};

TEST_F(CameraRasterTest, SystemStartOpensTheTwoDToolkitOnTheMainCameraAndTheStopClosesIt)
{
    ASSERT_TRUE(Rt2dIsOpen());
    EXPECT_EQ(Rt2dDeviceGetCamera(), GetMainCamera());
    StopSystem();
    EXPECT_FALSE(Rt2dIsOpen());
    StartSystem(64, 48, 32);  // TearDown stops it again
    EXPECT_TRUE(Rt2dIsOpen());
}

struct ResizeCounter {
    int raised = 0;
    void OnResize() { ++raised; }
};

// A draw on the camera render event, as a game camera's: it clears the whole raster.
struct ClearingDraw {
    void Render(RwCamera *camera)
    {
        RwRGBA grey = {0x40, 0x40, 0x40, 0xFF};
        RwCameraClear(camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    }
};

TEST_F(CameraRasterTest, WindowResizeGivesTheCameraNewRastersOnTheSameFrameAndView)
{
    RwFrame *const frame = RwCameraGetFrame(GetMainCamera());
    const RwV3d position = {3.0f, 4.0f, 5.0f};
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    // 64 by 48 and 96 by 72 have the same 4:3 shape, so 0.8 across gives 0.6 down both before and
    // after the resize.
    SetCameraViewWindow(0.8f, GetMainCamera());
    ResizeCounter counter;
    ResizeCameraRastersEvent.AddDelegate(&counter, &ResizeCounter::OnResize, 0);

    // The host window grows before the message arrives: rasters larger than the window cannot be
    // made, and the resize would then keep the old ones.
    engine.HostWindow().SetSize(96, 72);
    // The size message carries the width in the low 16 bits and the height above them. The shift
    // binds tighter than the or, so the value is 72 * 65536 + 96.
    WindowProc({OS_MSG_SIZE, 0, intptr_t(96 | 72 << 16)});
    ResizeCameraRastersEvent.RemoveDelegate(&counter, &ResizeCounter::OnResize);

    // The camera is asked for again after the resize instead of reusing an earlier pointer; what
    // must stay the same is its frame, with the position on it.
    RwCamera *const camera = GetMainCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(counter.raised, 1);
    EXPECT_EQ(RwCameraGetFrame(camera), frame);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(frame)->pos.x, 3.0f);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(camera)), 96);
    EXPECT_EQ(RwRasterGetHeight(RwCameraGetZRaster(camera)), 72);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.8f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.6f);

    // The next frame drawn reaches the screen at the new size.
    ClearingDraw draw;
    CameraRenderEvent.AddDelegate(&draw, &ClearingDraw::Render, 0);
    RenderFrame();
    CameraRenderEvent.RemoveDelegate(&draw, &ClearingDraw::Render);
    EXPECT_EQ(engine.Device().LastPresentedFrame().width, 96u);
    EXPECT_EQ(engine.Device().LastPresentedFrame().height, 72u);
}

TEST_F(CameraRasterTest, ResizeKeepsTheCameraWhenTheSizeIsZeroOrTheRastersCannotBeMade)
{
    RwCamera *const camera = GetMainCamera();
    // Both sizes that change nothing still return true: keeping the old rasters counts as success,
    // unlike a call made without a main camera.
    ASSERT_TRUE(ResizeCameraRasters(0, 0, 32));  // minimised
    EXPECT_EQ(GetMainCamera(), camera);
    ASSERT_TRUE(ResizeCameraRasters(4096, 4096, 32));  // larger than the window
    EXPECT_EQ(GetMainCamera(), camera);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(camera)), 64);
}

TEST_F(CameraRasterTest, ResizeWithoutAMainCameraReportsFailure)
{
    RwCamera *const camera = GetMainCamera();
    SetMainCamera(nullptr);
    EXPECT_FALSE(ResizeCameraRasters(32, 24, 32));
    // Put back so that StopSystem in TearDown finds the camera again.
    SetMainCamera(camera);
}

// What the window shows, every pixel of it.
std::vector<uint32_t> WindowPixels(HeadlessEngine &engine)
{
    // The size is checked against 64 by 48, so this helper suits only windows of that size.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    EXPECT_TRUE(engine.Window().ReadBack(pixels, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    return pixels;
}

// Nothing draws into the main camera before a game camera does: the system's start shows the
// new camera raster as it is made, black.
TEST_F(CameraRasterTest, SystemStartShowsTheNewCameraRasterBlack)
{
    EXPECT_GE(engine.Device().PresentCount(), 2u);  // the start's two frames
    const std::vector<uint32_t> pixels = WindowPixels(engine);
    // Each pixel holds alpha in its top byte, then red, green and blue, so this is opaque black. A
    // count of 64 * 48 = 3072 means that no pixel differs.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), std::ptrdiff_t(64 * 48));
}

// A frame (or a loading frame) that nobody draws into shows the camera raster as the last draw
// left it, whatever the game clock says.
TEST_F(CameraRasterTest, AFrameNobodyDrawsIntoShowsTheRasterAsTheLastDrawLeftIt)
{
    RwRGBA lastDrawn = {0x33, 0x66, 0x99, 0xFF};
    // Clears the raster directly, without a render event, and only its image. The colour 33 66 99
    // must then survive both kinds of frame below.
    ASSERT_TRUE(RwCameraClear(GetMainCamera(), &lastDrawn, rwCAMERACLEARIMAGE));
    for (const uint32_t seconds : {1u, 2u}) {
        // Sets the second count to 50 and then 100 ticks, which is one and two seconds at 20 ms a
        // tick; the picture has to be the same at both.
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(50u * seconds));
        uint32_t before = engine.Device().PresentCount();
        RenderFrame();
        EXPECT_EQ(engine.Device().PresentCount(), before + 1);
        std::vector<uint32_t> pixels = WindowPixels(engine);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF336699u), std::ptrdiff_t(64 * 48)) << seconds;

        before = engine.Device().PresentCount();
        RenderLoadingFrame();
        EXPECT_EQ(engine.Device().PresentCount(), before + 1);
        pixels = WindowPixels(engine);
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF336699u), std::ptrdiff_t(64 * 48)) << seconds;
    }
}

}  // namespace

namespace {

TEST(MainCamera, DistancesToTheCameraAreTakenOverXAndZFromItsFrame)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    const RwV3d far = {150, 0, 0};
    EXPECT_EQ(HorizontalDistanceSquaredToCamera(&far), 0.0f);  // no main camera
    RwCamera *const camera = CreateMainCamera(64, 48, 32);
    ASSERT_NE(camera, nullptr);
    SetMainCamera(camera);
    // The height of 99 must not enter any result, as only x and z count.
    const RwV3d position = {10, 99, 20};
    RwFrameTranslate(RwCameraGetFrame(camera), &position, rwCOMBINEREPLACE);
    struct Case {
        RwV3d point;
        float squared;
        bool far;
    };
    // From x 10, z 20 the first point is 3 and 4 away: 9 + 16 = 25, whatever its height. The
    // second is exactly 150 away, 22500 squared, and already counts as far; 149.9 does not, so the
    // limit itself belongs to the far side.
    for (const Case &c : {Case{{13, -50, 24}, 25.0f, false}, Case{{160, 0, 20}, 22500.0f, true},
                          Case{{159.9f, 0, 20}, 149.9f * 149.9f, false}}) {
        EXPECT_NEAR(HorizontalDistanceSquaredToCamera(&c.point), c.squared, 0.01f) << c.point.x;
        EXPECT_EQ(IsFarFromCamera(&c.point), c.far) << c.point.x;
    }
    // The main camera is unset first, so the global pointer does not outlive the camera destroyed
    // next.
    SetMainCamera(nullptr);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

}  // namespace
