/*
 * Keeps the main camera as a plain memory object: a size, clip planes, a view window and a pixel
 * buffer. Callers hold it as an RwCamera pointer, which each function casts back. CameraClear
 * fills the pixels, CameraGetPixels lets others draw into them, and CameraShowRaster passes them
 * to the shell window.
 */
#include "framework/main_camera.h"

#include "framework/shell_window.h"
#include "host/os/clock.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

struct StandInCamera {
    int width = 0;
    int height = 0;
    int depth = 0;
    CameraViewWindow viewWindow{1.0f, 1.0f};  // the engine's default
    float nearClip = 0.05f;
    float farClip = 10.0f;
    bool perspective = false;
    std::vector<uint32_t> pixels;
};

// The pointer must come from CreateMainCamera; handing it to code that reads a real RwCamera would
// misread the memory.
StandInCamera *Get(RwCamera *camera) { return reinterpret_cast<StandInCamera *>(camera); }
const StandInCamera *Get(const RwCamera *camera) { return reinterpret_cast<const StandInCamera *>(camera); }

} // namespace

RwCamera *CreateMainCamera(int width, int height, int depth)
{
    // The limits also bound the pixel buffer, at most 16384 by 16384 words, or 1 GiB.
    if (width < 0 || height < 0 || width > 16384 || height > 16384)
        return nullptr;
    auto *const camera = new (std::nothrow) StandInCamera();
    if (!camera)
        return nullptr;
    camera->width = width;
    camera->height = height;
    camera->depth = depth;
    // Starts as opaque black, in the ARGB order CameraClear takes.
    camera->pixels.assign(size_t(width) * size_t(height), 0xFF000000u);
    camera->perspective = true;
    camera->nearClip = kMainCameraNearClip;
    camera->farClip = kMainCameraFarClip;
    // Half the width of the view is the tangent of 30 degrees, and the height follows the raster's
    // aspect: 640 by 480 gives about 0.577 and 0.433. A height of 0 would divide by zero, so it
    // keeps the default window.
    if (height != 0) {
        const float x = std::tan(0.5235988f);
        camera->viewWindow = {x, x / (float(width) / float(height))};
    }
    return reinterpret_cast<RwCamera *>(camera);
}

bool DestroyMainCamera(RwCamera *camera)
{
    if (!camera)
        return false;
    delete Get(camera);
    return true;
}

void SetCameraViewWindow(float width, RwCamera *camera)
{
    // The height is fixed at 3/4 of the width, whatever the raster's own aspect.
    if (camera)
        Get(camera)->viewWindow = {width, 0.75f * width};
}

uint32_t GetMillisecondTime() { return OsGetMilliseconds(); }

void InitEngineHooks() {}
void TermEngineHooks() {}

// These three need a camera; the raster and depth queries after them answer 0 for null.
CameraViewWindow CameraGetViewWindow(const RwCamera *camera) { return Get(camera)->viewWindow; }
float CameraGetNearClipPlane(const RwCamera *camera) { return Get(camera)->nearClip; }
float CameraGetFarClipPlane(const RwCamera *camera) { return Get(camera)->farClip; }
int CameraGetRasterWidth(const RwCamera *camera) { return camera ? Get(camera)->width : 0; }
int CameraGetRasterHeight(const RwCamera *camera) { return camera ? Get(camera)->height : 0; }
int CameraGetDepth(const RwCamera *camera) { return camera ? Get(camera)->depth : 0; }

void CameraClear(RwCamera *camera, uint32_t argb)
{
    if (camera)
        std::fill(Get(camera)->pixels.begin(), Get(camera)->pixels.end(), argb);
}

uint32_t *CameraGetPixels(RwCamera *camera)
{
    // Null for a camera of zero area too, so callers need only one test.
    return camera && !Get(camera)->pixels.empty() ? Get(camera)->pixels.data() : nullptr;
}

RwCamera *CameraShowRaster(RwCamera *camera, IShellWindow *window, uint32_t)
{
    if (!camera)
        return nullptr;
    if (window)
        window->Present(Get(camera)->pixels.data(), Get(camera)->width, Get(camera)->height);
    return camera;
}
