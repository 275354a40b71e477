// The main camera and the small engine object routines between the framework and the engine.
//
// Until the engine's cameras and rasters exist, the main camera is a stand-in kept here: a
// 32-bit frame buffer with the camera's view window and clip planes, handed around as an
// RwCamera pointer so that every caller already has its final shape.
#pragma once

#include <cstdint>
#include <vector>

struct RwCamera;
class IShellWindow;

// 60-degree horizontal field of view: tan(0.5235988).
constexpr float kMainCameraViewWindow = 0.57735026f;
constexpr float kMainCameraNearClip = 1.0f;
constexpr float kMainCameraFarClip = 5000.0f;

RwCamera *CreateMainCamera(int width, int height, int depth);
bool DestroyMainCamera(RwCamera *camera);
// View window (width, 0.75 x width).
void SetCameraViewWindow(float width, RwCamera *camera);

// The millisecond clock every game timer reads.
uint32_t GetMillisecondTime();

void InitEngineHooks();
void TermEngineHooks();

// Stand-in camera state, read by the render step, the screenshot and the tests.
struct CameraViewWindow {
    float x;
    float y;
};
CameraViewWindow CameraGetViewWindow(const RwCamera *camera);
float CameraGetNearClipPlane(const RwCamera *camera);
float CameraGetFarClipPlane(const RwCamera *camera);
int CameraGetRasterWidth(const RwCamera *camera);
int CameraGetRasterHeight(const RwCamera *camera);
int CameraGetDepth(const RwCamera *camera);
// Fills the frame buffer with one colour (0xAARRGGBB).
void CameraClear(RwCamera *camera, uint32_t argb);
// Pixels of the frame buffer, rows top to bottom, 0xAARRGGBB each.
uint32_t *CameraGetPixels(RwCamera *camera);
// Presents the frame buffer in the window.
RwCamera *CameraShowRaster(RwCamera *camera, IShellWindow *window, uint32_t flags);
