/*
 * Drives one frame end to end, from setup through clear and show to reading the window's pixels
 * back, so a break anywhere along that path fails here.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"

using namespace d3d9_test;

namespace {

class DriverSmokeTest : public DriverTest {};

// The engine's device on an SDL2 window under the offscreen driver: a camera clears its
// raster and shows it, and the window holds the clear colour.
TEST_F(DriverSmokeTest, PresentsAClearedBackBufferIntoAnSdlWindow)
{
    DriverSetup setup;
    setup.sdlWindow = true;
    setup.windowWidth = 96;
    setup.windowHeight = 64;
    Open(setup);
    ASSERT_TRUE(window->HasSdlWindow());
    RwCamera *const camera = RwCameraCreate();
    // Both rasters take the window's 96 by 64 size, so the shown image covers every pixel compared
    // below.
    RwRaster *const raster = RwRasterCreate(96, 64, 0, rwRASTERTYPECAMERA);
    RwRaster *const depth = RwRasterCreate(96, 64, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(raster, nullptr);
    ASSERT_NE(depth, nullptr);
    RwCameraSetRaster(camera, raster);
    RwCameraSetZRaster(camera, depth);
    RwRGBA colour = {30, 90, 150, 255};
    ASSERT_NE(RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
    ASSERT_NE(RwCameraShowRaster(camera, window.get(), 0), nullptr);
    std::vector<uint32_t> pixels;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(window->ReadBack(&pixels, &w, &h));
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 64);
    for (const uint32_t p : pixels) {
        // Pixels read back as alpha, red, green, blue from the top byte down: 255, 30, 90, 150
        // gives FF, 1E, 5A, 96.
        ASSERT_EQ(p, 0xFF1E5A96u);
    }
    EXPECT_EQ(Device()->PresentCount(), 1u);
    // The camera goes first because it still refers to both rasters.
    RwCameraDestroy(camera);
    RwRasterDestroy(depth);
    RwRasterDestroy(raster);
}

}  // namespace
