// The main camera and the small engine object routines between the framework and the engine:
// the camera with its rasters and frame, view windows, and flushing and freeing frames.
#pragma once

#include <cstdint>

struct RwCamera;
struct RwFrame;

// 60-degree horizontal field of view: tan(0.5235988).
constexpr float kMainCameraViewWindow = 0.57735026f;
constexpr float kMainCameraNearClip = 1.0f;
constexpr float kMainCameraFarClip = 5000.0f;

// A perspective camera on a new frame, with a camera raster and a depth raster of the given
// size. Null when the engine is not started or any part of it cannot be made (nothing is left
// behind then).
RwCamera *CreateMainCamera(int width, int height, int depth);
// Frees the camera, its rasters and its frame when no other frame hangs below it.
bool DestroyMainCamera(RwCamera *camera);
// View window (width, 0.75 x width).
void SetCameraViewWindow(float width, RwCamera *camera);

// Destroys the frame when it has no children; false (frame kept) otherwise.
bool DestroyFrameIfChildless(RwFrame *frame);
// Brings every changed frame hierarchy up to date now.
void SyncDirtyFrames();

void InitEngineHooks();
void TermEngineHooks();

struct RwV3d;
// The x/z distance squared from the camera's position: the main camera's frame, onto which the
// game camera puts its matrix for every frame it draws. 0 without a main camera or frame.
float HorizontalDistanceSquaredToCamera(const RwV3d *position);
// At least 150 units (22500 squared) from the camera over x and z.
bool IsFarFromCamera(const RwV3d *position);
