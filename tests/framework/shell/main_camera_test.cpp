// The main camera on the engine: its settings, rasters and frame, its destruction, the camera
// rasters following the window's size, and the picture the render step shows.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "framework/shell/application.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_backdrop.h"
#include "host/gfx/image.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

namespace {

using framework_test::HeadlessEngine;

uint32_t Argb(const RwRGBA &c)
{
    return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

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

    SetCameraViewWindow(0.5f, camera);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.5f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.375f);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

TEST(MainCamera, ZeroHeightKeepsTheEngineDefaultViewWindow)
{
    HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    RwCamera *const camera = CreateMainCamera(64, 0, 32);
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 1.0f);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

TEST(MainCamera, NoneWithoutAStartedEngineOrWhenTheRastersCannotBeMade)
{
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
    RwFrameAddChild(parent, frame);
    RwFrameAddChild(frame, child);

    EXPECT_TRUE(DestroyMainCamera(camera));
    EXPECT_EQ(RwFrameGetFirstChild(parent), nullptr);  // taken out of its parent
    EXPECT_EQ(RwFrameGetParent(frame), nullptr);
    EXPECT_EQ(RwFrameGetFirstChild(frame), child);                    // kept: a child still hangs below
    EXPECT_EQ(frame->objectList.link.next, &frame->objectList.link);  // the camera is gone from it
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
    SyncDirtyFrames();
    const RwV3d step = {0.0f, 0.0f, 25.0f};
    RwFrameTranslate(frame, &step, rwCOMBINEREPLACE);
    EXPECT_NE(RwFrameIsDirty(frame), 0u);
    SyncDirtyFrames();
    EXPECT_EQ(RwFrameIsDirty(frame), 0u);
    EXPECT_FLOAT_EQ(frame->ltm.pos.z, 25.0f);
    // The camera's frustum followed its frame: the near corners lie 1 unit past it.
    EXPECT_NEAR(camera->frustumCorners[0].z, 26.0f, 1e-4f);
    DestroyMainCamera(camera);
}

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

TEST_F(CameraRasterTest, WindowResizeGivesTheCameraNewRastersOnTheSameFrameAndView)
{
    RwFrame *const frame = RwCameraGetFrame(GetMainCamera());
    const RwV3d position = {3.0f, 4.0f, 5.0f};
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    SetCameraViewWindow(0.8f, GetMainCamera());
    ResizeCounter counter;
    ResizeCameraRastersEvent.AddDelegate(&counter, &ResizeCounter::OnResize, 0);

    engine.HostWindow().SetSize(96, 72);
    WindowProc({OS_MSG_SIZE, 0, intptr_t(96 | 72 << 16)});
    ResizeCameraRastersEvent.RemoveDelegate(&counter, &ResizeCounter::OnResize);

    RwCamera *const camera = GetMainCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(counter.raised, 1);
    EXPECT_EQ(RwCameraGetFrame(camera), frame);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(frame)->pos.x, 3.0f);
    EXPECT_EQ(RwRasterGetWidth(RwCameraGetRaster(camera)), 96);
    EXPECT_EQ(RwRasterGetHeight(RwCameraGetZRaster(camera)), 72);
    EXPECT_FLOAT_EQ(camera->viewWindow.x, 0.8f);
    EXPECT_FLOAT_EQ(camera->viewWindow.y, 0.6f);

    // The next frame reaches the screen at the new size.
    CShellBackdrop backdrop;
    backdrop.Attach();
    RenderFrame();
    backdrop.Detach();
    EXPECT_EQ(engine.Device().LastPresentedFrame().width, 96u);
    EXPECT_EQ(engine.Device().LastPresentedFrame().height, 72u);
}

TEST_F(CameraRasterTest, ResizeKeepsTheCameraWhenTheSizeIsZeroOrTheRastersCannotBeMade)
{
    RwCamera *const camera = GetMainCamera();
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
    SetMainCamera(camera);
}

TEST_F(CameraRasterTest, RenderStepShowsTheBackdropOfTheGameClock)
{
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(50u));  // one second of game time
    CShellBackdrop backdrop;
    backdrop.Attach();
    const uint32_t before = engine.Device().PresentCount();
    RenderFrame();
    backdrop.Detach();
    EXPECT_EQ(engine.Device().PresentCount(), before + 1);

    RwRect band;
    ASSERT_TRUE(ShellBackdropBand(64, 48, 1000, band));
    EXPECT_EQ(band.x, 50);
    EXPECT_EQ(band.y, 42);
    EXPECT_EQ(band.w, 8);
    EXPECT_EQ(band.h, 1);
    const uint32_t background = Argb(ShellBackdropColour(1000));
    EXPECT_EQ(background, 0xFF1C2462u);
    const uint32_t bandColour = Argb(ShellBackdropBandColour());
    // What the window shows is what the device presented.
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(engine.Window().ReadBack(pixels, width, height));
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 48);
    const auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    EXPECT_EQ(at(0, 0), background);
    EXPECT_EQ(at(49, 42), background);
    EXPECT_EQ(at(50, 42), bandColour);
    EXPECT_EQ(at(57, 42), bandColour);
    EXPECT_EQ(at(58, 42), background);
    EXPECT_EQ(at(53, 43), background);
    EXPECT_EQ(engine.Device().LastPresentedFrame().At(53, 42), bandColour);
}

struct BackdropCase {
    uint32_t gameMs;
    int width;
    int height;
    RwRect band;
    bool drawn;
};

TEST(ShellBackdrop, BandSlidesWithTheGameClockAndStaysInsideTheRaster)
{
    const BackdropCase cases[] = {
        {0, 640, 480, {0, 420, 80, 15}, true},
        {20 * 600, 640, 480, {600, 420, 40, 15}, true},  // cut at the right edge
        {20 * 640, 640, 480, {0, 420, 80, 15}, true},    // wraps around
        {0, 4, 2, {0, 1, 1, 1}, true},                   // at least one pixel each way
        {0, 0, 480, {}, false},
    };
    for (const BackdropCase &c : cases) {
        RwRect band = {};
        EXPECT_EQ(ShellBackdropBand(c.width, c.height, c.gameMs, band), c.drawn) << c.gameMs;
        if (!c.drawn)
            continue;
        EXPECT_EQ(band.x, c.band.x) << c.gameMs;
        EXPECT_EQ(band.y, c.band.y) << c.gameMs;
        EXPECT_EQ(band.w, c.band.w) << c.gameMs;
        EXPECT_EQ(band.h, c.band.h) << c.gameMs;
    }
    EXPECT_EQ(ShellBackdropColour(0).blue, 0x30);
    EXPECT_EQ(ShellBackdropColour(63 * 20).blue, 0x30 + 63);
    EXPECT_EQ(ShellBackdropColour(127 * 20).blue, 0x30);  // back down before it starts again
}

// The loading frame's bar: a quarter of the width in from either side, three quarters down, a
// thirty-second of the height tall; its fill is the part of it the progress says, clamped.
TEST(ShellBackdrop, TheLoadingBarFillsWithTheProgress)
{
    struct BarCase {
        float progress;
        int fillWidth;
    };
    for (const BarCase &c : {BarCase{0.0f, 0}, BarCase{0.5f, 320}, BarCase{1.0f, 640}, BarCase{-1.0f, 0},
                             BarCase{7.0f, 640}}) {
        RwRect frame = {}, fill = {};
        ASSERT_TRUE(ShellLoadingBar(1280, 960, c.progress, frame, fill));
        EXPECT_EQ(frame.x, 320);
        EXPECT_EQ(frame.y, 720);
        EXPECT_EQ(frame.w, 640);
        EXPECT_EQ(frame.h, 30);
        EXPECT_EQ(fill.x, frame.x);
        EXPECT_EQ(fill.y, frame.y);
        EXPECT_EQ(fill.h, frame.h);
        EXPECT_EQ(fill.w, c.fillWidth) << c.progress;
    }
    RwRect frame = {}, fill = {};
    EXPECT_FALSE(ShellLoadingBar(3, 100, 0.5f, frame, fill));
    ASSERT_TRUE(ShellLoadingBar(8, 8, 1.0f, frame, fill));
    EXPECT_EQ(frame.h, 1);
    EXPECT_NE(Argb(ShellLoadingBarColour()), Argb(ShellBackdropBandColour()));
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
    const RwV3d position = {10, 99, 20};
    RwFrameTranslate(RwCameraGetFrame(camera), &position, rwCOMBINEREPLACE);
    struct Case {
        RwV3d point;
        float squared;
        bool far;
    };
    for (const Case &c : {Case{{13, -50, 24}, 25.0f, false}, Case{{160, 0, 20}, 22500.0f, true},
                          Case{{159.9f, 0, 20}, 149.9f * 149.9f, false}}) {
        EXPECT_NEAR(HorizontalDistanceSquaredToCamera(&c.point), c.squared, 0.01f) << c.point.x;
        EXPECT_EQ(IsFarFromCamera(&c.point), c.far) << c.point.x;
    }
    SetMainCamera(nullptr);
    EXPECT_TRUE(DestroyMainCamera(camera));
}

}  // namespace
