/*
 * Runs a camera through clear, begin update, end update and show on a test device, and checks both
 * the calls that reach the device and the pixels it presents. The fixture opens the driver, builds
 * one camera with a frame and two rasters sized to the window, and takes them down again. Many
 * tests empty the call log just before the step they study, so that earlier calls are not counted.
 * Begin update has to succeed before anything is drawn; it returns null while the window is
 * minimised or empty, the device is lost or the camera has no raster.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include <cstdlib>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "host/gfx/image.h"
#include "tests/support/test_paths.h"

using namespace d3d9_test;

namespace {

// Holds the objects a cycle needs. A null pointer means there is nothing for TearDown to destroy,
// either because opening stopped early or because the test destroyed the object itself.
class CameraCycleTest : public DriverTest {
protected:
    // The assertions leave only this function when they fail, so a test carries on after a failed
    // OpenCamera. The raster pointers are stored before they are checked, and TearDown destroys
    // whatever was made.
    void OpenCamera(DriverSetup setup)
    {
        Open(setup);
        camera = RwCameraCreate();
        frame = RwFrameCreate();
        RwCameraSetFrame(camera, frame);
        raster = RwRasterCreate(setup.windowWidth, setup.windowHeight, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(setup.windowWidth, setup.windowHeight, 0, rwRASTERTYPEZBUFFER);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(depth, nullptr);
        RwCameraSetRaster(camera, raster);
        RwCameraSetZRaster(camera, depth);
    }
    void TearDown() override
    {
        // The camera goes before the frame and rasters it points to, and the driver is closed
        // last, after the rasters made on it are gone.
        if (camera) {
            RwCameraDestroy(camera);
            RwFrameDestroy(frame);
        }
        if (depth) {
            RwRasterDestroy(depth);
        }
        if (raster) {
            RwRasterDestroy(raster);
        }
        DriverTest::TearDown();
    }
    // One frame: clear, begin update, end update, show.
    bool Frame(RwRGBA colour, RwUInt32 flags = 0)
    {
        // The chain stops at the first step that returns null, so after a failed begin update
        // neither end update nor show runs. Tests that need end update after such a failure call
        // it directly.
        return RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ) && RwCameraBeginUpdate(camera) &&
               RwCameraEndUpdate(camera) && RwCameraShowRaster(camera, window.get(), flags);
    }
    RwCamera *camera = nullptr;
    RwFrame *frame = nullptr;
    RwRaster *raster = nullptr;
    RwRaster *depth = nullptr;
};

TEST_F(CameraCycleTest, ShowsTheClearColour)
{
    DriverSetup setup;
    setup.windowWidth = 160;
    setup.windowHeight = 120;
    // Under a real display (the Xvfb entry of this suite) the window is an X11 one.
    const bool x11 = std::getenv("BRONTAVAX_TEST_X11") != nullptr;
    setup.sdlWindow = x11;
    setup.keepVideoDriver = x11;
    setup.visible = x11;
    OpenCamera(setup);
    if (x11) {
        ASSERT_TRUE(window->HasSdlWindow());
        ASSERT_FALSE(window->IsHeadless());
    }
    const RwRGBA colour = {200, 100, 50, 255};
    ASSERT_TRUE(Frame(colour));
    EXPECT_EQ(RWSRCGLOBAL(curCamera), nullptr);
    const gfx::Image &shown = Device()->LastPresentedFrame();
    ASSERT_EQ(shown.width, 160u);
    ASSERT_EQ(shown.height, 120u);
    for (const uint32_t p : shown.pixels) {
        ASSERT_EQ(p, 0xFFC86432u);
    }
    // The window's own read-back is the screenshot, kept as PNG.
    gfx::Image screenshot;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(window->ReadBack(&screenshot.pixels, &w, &h));
    screenshot.width = static_cast<uint32_t>(w);
    screenshot.height = static_cast<uint32_t>(h);
    testing_support::ScratchDir dir;
    ASSERT_TRUE(gfx::WritePng((dir / "frame.png").string(), screenshot));
    gfx::Image reread;
    ASSERT_TRUE(gfx::ReadPng((dir / "frame.png").string(), &reread));
    EXPECT_EQ(reread.At(80, 60), 0xFFC86432u);
    EXPECT_EQ(reread.At(0, 0), 0xFFC86432u);
}

TEST_F(CameraCycleTest, BeginUpdateSetsViewProjectionAndOneScene)
{
    DriverSetup setup;
    OpenCamera(setup);
    const RwV3d position = {1, 2, 3};
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    RwCameraSetNearClipPlane(camera, 1.0f);
    RwCameraSetFarClipPlane(camera, 101.0f);
    Log().Clear();
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(RWSRCGLOBAL(curCamera), camera);
    // A view matrix moves the world opposite to the camera, so position (1, 2, 3) gives the
    // translation (-1, -2, -3), and the negated x column turns the first into +1.
    const gfx::Matrix *const view = RwD3D9GetViewMatrix();
    EXPECT_FLOAT_EQ(view->m[3][0], 1.0f);  // the x column negated
    EXPECT_FLOAT_EQ(view->m[3][1], -2.0f);
    EXPECT_FLOAT_EQ(view->m[3][2], -3.0f);
    const gfx::Matrix *const projection = RwD3D9GetProjectionMatrix();
    // With near 1 and far 101 the depth scale is far / (far - near) = 1.01, and the offset is
    // -near times that. Since w is z, depth 1 maps to (1.01 - 1.01) / 1 = 0 and depth 101 to
    // (102.01 - 1.01) / 101 = 1.
    EXPECT_FLOAT_EQ(projection->m[2][2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(projection->m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(projection->m[3][2], -(101.0f / 100.0f));
    EXPECT_EQ(Log().Count("SetTransform", {gfx::TS_VIEW}), 1u);
    EXPECT_EQ(Log().Count("SetTransform", {gfx::TS_PROJECTION}), 1u);
    EXPECT_EQ(Log().Count("BeginScene"), 1u);
    ASSERT_NE(RwCameraEndUpdate(camera), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);  // a second camera pass joins the scene
    RwCameraEndUpdate(camera);
    EXPECT_EQ(Log().Count("BeginScene"), 1u);
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_EQ(Log().Count("EndScene"), 1u);
    EXPECT_EQ(Log().Count("Present"), 1u);
}

// A camera without a frame views from the origin along z (the identity, x negated); one without
// a frame-buffer raster has nothing to clear or draw into and begins no scene.
TEST_F(CameraCycleTest, AFramelessCameraViewsFromTheOriginAndARasterlessOneDrawsNothing)
{
    DriverSetup setup;
    OpenCamera(setup);
    RwCameraSetFrame(camera, nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    const gfx::Matrix *const view = RwD3D9GetViewMatrix();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const float expected = r != c ? 0.0f : (r == 0 ? -1.0f : 1.0f);
            EXPECT_EQ(view->m[r][c], expected) << r << "," << c;
        }
    }
    ASSERT_NE(RwCameraEndUpdate(camera), nullptr);
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);

    // The frame is put back so that the missing raster is the only reason for the refusals below.
    RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, nullptr);
    Log().Clear();
    RwRGBA colour = {1, 2, 3, 255};
    EXPECT_EQ(RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
    EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(Log().Count("BeginScene"), 0u);
    EXPECT_EQ(Log().Count("Clear"), 0u);
    TakeError();
}

TEST_F(CameraCycleTest, DepthClearTakesStencilWhenTheFormatHasIt)
{
    DriverSetup setup;  // full profile: D24S8
    OpenCamera(setup);
    const RwRGBA colour = {0, 0, 0, 255};
    Log().Clear();
    RwCameraClear(camera, const_cast<RwRGBA *>(&colour), rwCAMERACLEARZ);
    auto clears = Log().Named("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // Only a Z clear was requested, yet the stencil is cleared too, as both share one D24S8
    // surface.
    EXPECT_EQ(clears[0].Arg(1), static_cast<uint64_t>(gfx::CLEAR_ZBUFFER | gfx::CLEAR_STENCIL));
    Log().Clear();
    RwCameraClear(camera, const_cast<RwRGBA *>(&colour), rwCAMERACLEARIMAGE | rwCAMERACLEARSTENCIL);
    EXPECT_EQ(Log().Named("Clear")[0].Arg(1), static_cast<uint64_t>(gfx::CLEAR_TARGET | gfx::CLEAR_STENCIL));
}

TEST_F(CameraCycleTest, CameraTexturesAreDrawnDirectlyOrCopiedAtEndUpdate)
{
    DriverSetup setup;
    OpenCamera(setup);
    RwRaster *const target = RwRasterCreate(64, 64, 0, rwRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    // The camera must get its own raster back before target is destroyed, or it would keep a
    // pointer to a dead raster.
    RwRaster *const saved = RwCameraGetRaster(camera);
    RwCameraSetRaster(camera, target);
    RwCameraSetZRaster(camera, nullptr);
    const RwRGBA colour = {10, 20, 30, 255};
    Log().Clear();
    ASSERT_NE(RwCameraClear(camera, const_cast<RwRGBA *>(&colour), rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
    ASSERT_EQ(Log().Count("Clear"), 1u);
    EXPECT_EQ(Log().Named("Clear")[0].Arg(1), static_cast<uint64_t>(gfx::CLEAR_TARGET));  // no depth raster
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    gfx::Surface *level = nullptr;
    static_cast<gfx::Texture *>(RwD3D9RasterExtGet(target)->texture)->GetSurfaceLevel(0, &level);
    EXPECT_EQ(RwD3D9GetRenderTargetSurface(0), level);
    RwCameraEndUpdate(camera);
    EXPECT_EQ(Log().Count("StretchRect"), 0u);  // a render target needs no copy
    // Read before show: the colour 0A 14 1E is already in the texture, because the camera drew
    // straight into it.
    EXPECT_EQ(Device()->ReadSurface(level).At(5, 5), 0xFF0A141Eu);
    level->Release();
    RwCameraShowRaster(camera, nullptr, 0);
    RwCameraSetRaster(camera, saved);
    RwRasterDestroy(target);
}

// A camera texture the device would not make a render target has the back buffer's format; the
// camera draws it in the back buffer and copies its rectangle in at clear and at end update.
TEST_F(CameraCycleTest, CameraTextureThatIsNoRenderTargetIsCopiedFromTheBackBuffer)
{
    DriverSetup setup;
    OpenCamera(setup);
    // rwRASTERDONTALLOCATE leaves the raster without a texture, so the test can attach one made
    // without render-target usage.
    RwRaster *const target = RwRasterCreate(64, 32, 0, rwRASTERTYPECAMERATEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_NE(target, nullptr);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(target);
    gfx::Texture *plain = nullptr;
    ASSERT_TRUE(gfx::Succeeded(
        Device()->CreateTexture(64, 32, 1, 0, rwD3D9Device.present.backBufferFormat, gfx::POOL_DEFAULT, &plain)));
    ext->texture = plain;
    ext->d3dFormat = rwD3D9Device.present.backBufferFormat;
    RwRaster *const saved = RwCameraGetRaster(camera);
    RwCameraSetRaster(camera, target);
    RwCameraSetZRaster(camera, nullptr);
    gfx::Surface *level = nullptr;
    plain->GetSurfaceLevel(0, &level);

    const RwRGBA colour = {10, 20, 30, 255};
    ASSERT_NE(RwCameraClear(camera, const_cast<RwRGBA *>(&colour), rwCAMERACLEARIMAGE), nullptr);
    // Texel (63, 31) is the last of the 64 by 32 texture, so finding the colour there shows that
    // the copy at clear reaches the far corner.
    EXPECT_EQ(Device()->ReadSurface(level).At(63, 31), 0xFF0A141Eu);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    EXPECT_EQ(RwD3D9GetRenderTargetSurface(0), rwD3D9Device.backBufferSurface);
    // This fills the back buffer directly on the device. The texture keeps the old colour until
    // end update copies the rectangle, which the reads before and after RwCameraEndUpdate pin
    // down.
    Device()->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF405060u, 1.0f, 0);  // what the scene draws
    EXPECT_EQ(Device()->ReadSurface(level).At(5, 5), 0xFF0A141Eu);
    RwCameraEndUpdate(camera);
    EXPECT_EQ(Device()->ReadSurface(level).At(5, 5), 0xFF405060u);
    EXPECT_EQ(Device()->ReadSurface(level).At(63, 31), 0xFF405060u);
    RwCameraShowRaster(camera, nullptr, 0);

    level->Release();
    RwCameraSetRaster(camera, saved);
    ext->texture = nullptr;  // the raster allocated nothing of its own
    plain->Release();
    RwRasterDestroy(target);
}

TEST_F(CameraCycleTest, ResizedWindowResetsTheDeviceOnceToTheNewSize)
{
    DriverSetup setup;
    OpenCamera(setup);
    window->SetSize(320, 240);
    Log().Clear();
    // The depth raster still has the old window size, so it is dropped, and the pointer is cleared
    // to stop TearDown destroying it twice.
    RwRasterDestroy(depth);
    depth = nullptr;
    RwCameraSetZRaster(camera, nullptr);
    raster->width = 320;
    raster->height = 240;
    const RwRGBA colour = {9, 9, 9, 255};
    ASSERT_TRUE(Frame(colour));
    // The first frame resets the device to 320 by 240; the second finds the sizes equal and must
    // not reset again.
    ASSERT_TRUE(Frame(colour));
    EXPECT_EQ(Log().Count("Reset"), 1u);
    EXPECT_EQ(rwD3D9Device.currentMode.width, 320u);
    EXPECT_EQ(rwD3D9Device.present.backBufferWidth, 320u);
    EXPECT_EQ(Device()->LastPresentedFrame().width, 320u);
}

TEST_F(CameraCycleTest, MinimisedOrEmptyWindowDrawsNothingUntilRestored)
{
    DriverSetup setup;
    OpenCamera(setup);
    const RwRGBA first = {10, 20, 30, 255};
    const RwRGBA second = {40, 50, 60, 255};
    ASSERT_TRUE(Frame(first));
    // Each case pairs a way to make the window undrawable with the way back to 640 by 480. The
    // lambdas capture nothing and so convert to plain function pointers.
    struct Case {
        const char *name;
        void (*hide)(os::Window &);
        void (*show)(os::Window &);
    } cases[] = {
        {"minimised", [](os::Window &w) { w.Minimise(); }, [](os::Window &w) { w.Restore(); }},
        {"no height", [](os::Window &w) { w.SetSize(640, 0); }, [](os::Window &w) { w.SetSize(640, 480); }},
        {"no width", [](os::Window &w) { w.SetSize(0, 480); }, [](os::Window &w) { w.SetSize(640, 480); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.hide(*window);
        Log().Clear();
        EXPECT_EQ(RwCameraClear(camera, const_cast<RwRGBA *>(&second), rwCAMERACLEARIMAGE), nullptr);
        EXPECT_EQ(RwCameraBeginUpdate(camera), nullptr);
        RwCameraEndUpdate(camera);
        EXPECT_EQ(Log().Count("Clear"), 0u);
        EXPECT_EQ(Log().Count("BeginScene"), 0u);
        EXPECT_EQ(Log().Count("Reset"), 0u);  // the mode's size stands
        EXPECT_EQ(rwD3D9Device.currentMode.width, 640u);
        EXPECT_EQ(rwD3D9Device.currentMode.height, 480u);

        c.show(*window);
        ASSERT_TRUE(Frame(second));
        // The window returns to the size of the current mode, so drawing resumes without a reset.
        EXPECT_EQ(Log().Count("Reset"), 0u);
        EXPECT_EQ(Device()->LastPresentedFrame().At(7, 7), 0xFF28323Cu);
        // Ending on the first colour keeps the next case from passing on a frame left over from
        // this one.
        ASSERT_TRUE(Frame(first));
    }
}

TEST_F(CameraCycleTest, SwapChainCameraSkipsItsMinimisedOrEmptyWindow)
{
    DriverSetup setup;
    OpenCamera(setup);
    os::WindowDesc desc;
    desc.width = 48;
    desc.height = 32;
    desc.memoryOnly = true;
    std::unique_ptr<os::Window> other = os::Window::Create(desc);
    ASSERT_NE(other, nullptr);
    RwCamera *const side = RwCameraCreate();
    RwCameraSetFrame(side, frame);
    // Creating the swap chain also gives the camera rasters of the window's size, here 48 wide;
    // the test destroys them at the end.
    ASSERT_TRUE(RwD3D9CameraCreateSwapChain(side, other.get()));
    ASSERT_NE(RwCameraGetRaster(side), nullptr);
    EXPECT_EQ(RwCameraGetRaster(side)->width, 48);
    const RwRGBA colour = {200, 0, 100, 255};
    auto frameOf = [&]() {
        return RwCameraClear(side, const_cast<RwRGBA *>(&colour), rwCAMERACLEARIMAGE | rwCAMERACLEARZ) &&
               RwCameraBeginUpdate(side) && RwCameraEndUpdate(side) && RwCameraShowRaster(side, other.get(), 0);
    };

    other->Minimise();
    Log().Clear();
    EXPECT_EQ(RwCameraClear(side, const_cast<RwRGBA *>(&colour), rwCAMERACLEARIMAGE), nullptr);
    EXPECT_EQ(RwCameraBeginUpdate(side), nullptr);
    RwCameraEndUpdate(side);
    // Restoring the window with no height left switches from the minimised case to the empty one,
    // which must be refused as well, without building a new swap chain.
    other->SetSize(48, 0);
    other->Restore();
    EXPECT_EQ(RwCameraBeginUpdate(side), nullptr);
    RwCameraEndUpdate(side);
    EXPECT_EQ(Log().Count("Clear"), 0u);
    EXPECT_EQ(Log().Count("BeginScene"), 0u);
    EXPECT_EQ(Log().Count("CreateAdditionalSwapChain"), 0u);

    other->SetSize(48, 32);
    ASSERT_TRUE(frameOf());
    EXPECT_EQ(Log().Count("SwapChain::Present"), 1u);
    std::vector<uint32_t> shown;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(other->ReadBack(&shown, &w, &h));
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 32);
    // Row 5, column 5 of a 48-wide image is index 5 * 48 + 5 = 245; the colour 200, 0, 100 is C8,
    // 00, 64 in hex.
    EXPECT_EQ(shown[5 * 48 + 5], 0xFFC80064u);
    // The rasters are reached through the camera, so they are destroyed before its pointers to
    // them are cleared. The frame belongs to the fixture and is only detached before side goes.
    RwRasterDestroy(RwCameraGetZRaster(side));
    RwRasterDestroy(RwCameraGetRaster(side));
    RwCameraSetRaster(side, nullptr);
    RwCameraSetZRaster(side, nullptr);
    RwCameraSetFrame(side, nullptr);
    RwCameraDestroy(side);
}

TEST_F(CameraCycleTest, DeviceLostAtPresentRecoversWhenItCanBeReset)
{
    DriverSetup setup;
    OpenCamera(setup);
    const RwRGBA colour = {50, 60, 70, 255};
    ASSERT_TRUE(Frame(colour));
    Device()->LoseAtPresent(1);
    EXPECT_FALSE(Frame(colour));                // lost at present, not yet resettable
    EXPECT_FALSE(RwCameraBeginUpdate(camera));  // still lost: the scene waits
    RwCameraEndUpdate(camera);
    Device()->AllowReset();
    Log().Clear();
    ASSERT_TRUE(Frame(colour));  // cleared while lost: the reset comes at the scene
    EXPECT_EQ(Log().Count("Reset"), 1u);
    // The clear of the previous frame was issued while the device was lost, so pixels are checked
    // only after a second frame: 50, 60, 70 is 32, 3C, 46 in hex.
    ASSERT_TRUE(Frame(colour));
    EXPECT_EQ(Device()->LastPresentedFrame().At(3, 3), 0xFF323C46u);
}

TEST_F(CameraCycleTest, RetraceWaitChangesResetTheDevice)
{
    DriverSetup setup;
    OpenCamera(setup);
    const RwRGBA colour = {0, 0, 0, 255};
    Log().Clear();
    // Flag 1 waits for the retrace. Going from no wait to waiting resets, the repeat does not, and
    // going back resets again: two resets for three frames.
    ASSERT_TRUE(Frame(colour, 1));
    ASSERT_TRUE(Frame(colour, 1));
    ASSERT_TRUE(Frame(colour, 0));
    EXPECT_EQ(Log().Count("Reset"), 2u);
    EXPECT_EQ(rwD3D9Device.present.presentationInterval, static_cast<RwUInt32>(gfx::PRESENT_INTERVAL_IMMEDIATE));
}

TEST_F(CameraCycleTest, FrustumInsideTestsCountATouchingSphereAsInside)
{
    DriverSetup setup;
    OpenCamera(setup);
    // The frustum tests run outside an update here, so pending changes to the frame are brought up
    // to date first.
    RwFrameSyncDirty();
    // The far plane is z = 10: a sphere touching it from inside is inside, any further out not.
    const RwSphere touching = {{0, 0, 9}, 1.0f};
    // This sphere reaches 9.5 + 1 = 10.5, beyond the far plane, while the touching one ends
    // exactly at 9 + 1 = 10.
    const RwSphere crossing = {{0, 0, 9.5f}, 1.0f};
    EXPECT_TRUE(RwD3D9CameraIsSphereFullyInsideFrustum(camera, &touching));
    EXPECT_FALSE(RwD3D9CameraIsSphereFullyInsideFrustum(camera, &crossing));
    // A box lists its upper corner first, then its lower one. Both boxes stay within the side
    // planes, so only their far z, 5 or 11 against 10, decides.
    const RwBBox inside = {{0.5f, 0.5f, 5}, {-0.5f, -0.5f, 4}};
    const RwBBox across = {{0.5f, 0.5f, 11}, {-0.5f, -0.5f, 4}};
    EXPECT_TRUE(RwD3D9CameraIsBBoxFullyInsideFrustum(camera, &inside));
    EXPECT_FALSE(RwD3D9CameraIsBBoxFullyInsideFrustum(camera, &across));
}

}  // namespace

namespace {

// The layout must match FVF_XYZ | FVF_DIFFUSE: three floats of position, then the packed alpha,
// red, green, blue colour. Its size is passed as the stride.
struct ColouredVertex {
    float x, y, z;
    uint32_t colour;
};

// A triangle on the camera's right (+x of its frame) lands on the left of the screen, as the
// engine's cameras look down +z with right pointing to screen left; one above lands on top.
TEST_F(CameraCycleTest, ViewAndProjectionPlaceGeometryOnScreen)
{
    DriverSetup setup;
    setup.windowWidth = 100;
    setup.windowHeight = 100;
    OpenCamera(setup);
    const RwRGBA black = {0, 0, 0, 255};
    ASSERT_NE(RwCameraClear(camera, const_cast<RwRGBA *>(&black), rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    RwD3D9SetTransformWorld(nullptr);
    // Culling is off so that the winding of the triangles does not matter, and lighting is off so
    // that the vertex colours reach the screen unchanged.
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    RwD3D9SetRenderState(gfx::RS_LIGHTING, 0);
    RwD3D9SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
    // At distance 5 the unit view window spans -5..5 on both axes.
    const ColouredVertex right[3] = {{1, -1, 5, 0xFFFF0000u}, {4, -1, 5, 0xFFFF0000u}, {2.5f, -4, 5, 0xFFFF0000u}};
    const ColouredVertex up[3] = {{-1, 1, 5, 0xFF00FF00u}, {-4, 1, 5, 0xFF00FF00u}, {-2.5f, 4, 5, 0xFF00FF00u}};
    ASSERT_TRUE(RwD3D9DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, right, sizeof(ColouredVertex)));
    ASSERT_TRUE(RwD3D9DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, up, sizeof(ColouredVertex)));
    RwCameraEndUpdate(camera);
    ASSERT_NE(RwCameraShowRaster(camera, nullptr, 0), nullptr);
    const gfx::Image &frame = Device()->LastPresentedFrame();
    // Pixel (25, 70) looks at x = 2.5, y = -2, inside the red triangle: x / 5 = 0.5 is mirrored,
    // so (1 - 0.5) / 2 * 100 = 25, and y / 5 = -0.4 gives (1 + 0.4) / 2 * 100 = 70.
    EXPECT_EQ(frame.At(25, 70), 0xFFFF0000u);  // +x and -y: left and low
    EXPECT_EQ(frame.At(75, 30), 0xFF00FF00u);  // -x and +y: right and high
    // The red triangle would land here if x were not mirrored.
    EXPECT_EQ(frame.At(75, 70), 0xFF000000u);
    EXPECT_EQ(frame.At(50, 50), 0xFF000000u);
}

}  // namespace
