// The driver with a camera whose frame and depth rasters cover the window, for tests that
// draw and read the frame back.
#pragma once

#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "host/gfx/image.h"

namespace d3d9_test {

class DrawTest : public DriverTest {
protected:
    // Both rasters get the size of the window, so what is drawn through the camera lines up with
    // the back buffer read afterwards. A failed assertion leaves only this function, not the
    // calling test; whatever was created by then is destroyed in TearDown.
    void OpenCamera(DriverSetup setup = {})
    {
        Open(setup);
        camera = RwCameraCreate();
        frame = RwFrameCreate();
        ASSERT_NE(camera, nullptr);
        RwCameraSetFrame(camera, frame);
        raster = RwRasterCreate(setup.windowWidth, setup.windowHeight, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(setup.windowWidth, setup.windowHeight, 0, rwRASTERTYPEZBUFFER);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(depth, nullptr);
        RwCameraSetRaster(camera, raster);
        RwCameraSetZRaster(camera, depth);
        RwCameraSetNearClipPlane(camera, 0.5f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        width = setup.windowWidth;
        height = setup.windowHeight;
    }
    // The order matters: an update that a test left open is ended first, the camera goes before
    // the rasters it refers to, and the driver closes last because the rasters need it.
    void TearDown() override
    {
        if (RWSRCGLOBAL(curCamera)) {
            RwCameraEndUpdate(RWSRCGLOBAL(curCamera));
        }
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
    // Clears to the colour and begins the camera's update.
    void Begin(RwRGBA colour)
    {
        ASSERT_NE(RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    }
    // Completes what Begin started and then reads the back buffer, so the image holds everything
    // drawn in between.
    gfx::Image End()
    {
        RwCameraEndUpdate(camera);
        return Device()->ReadBackBuffer();
    }
    // Packs a colour the way images store their pixels, alpha on top: {10, 20, 30, 255} becomes
    // 0xFF0A141E.
    static RwUInt32 Argb(RwRGBA c)
    {
        return (RwUInt32(c.alpha) << 24) | (RwUInt32(c.red) << 16) | (RwUInt32(c.green) << 8) | c.blue;
    }

    // The pointers stay null until OpenCamera has run, which is how TearDown knows what there is
    // to destroy.
    RwCamera *camera = nullptr;
    RwFrame *frame = nullptr;
    RwRaster *raster = nullptr;
    RwRaster *depth = nullptr;
    int width = 0;
    int height = 0;
};

}  // namespace d3d9_test
