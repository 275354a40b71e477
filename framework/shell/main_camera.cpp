#include "framework/shell/main_camera.h"

#include "engine/world/world_objects.h"

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "framework/shell/main_loop.h"

#include <cmath>

namespace {

// Visits a child frame and leaves it be: the destroy path walks the children before it looks
// at whether any are left.
RwFrame *LeaveChild(RwFrame *child, void *) { return child; }

void DestroyRasters(RwCamera *camera)
{
    if (RwRaster *const raster = RwCameraGetRaster(camera)) {
        RwRasterDestroy(raster);
        RwCameraSetRaster(camera, nullptr);
    }
    if (RwRaster *const depth = RwCameraGetZRaster(camera)) {
        RwRasterDestroy(depth);
        RwCameraSetZRaster(camera, nullptr);
    }
}

}  // namespace

RwCamera *CreateMainCamera(int width, int height, int depth)
{
    // The camera lives in the engine's memory: without a started engine there is none.
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSSTARTED || width < 0 || height < 0)
        return nullptr;
    RwCamera *const camera = RwCameraCreate();
    if (!camera)
        return nullptr;
    RwRaster *const raster = RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA);
    RwRaster *const zRaster = RwRasterCreate(width, height, depth, rwRASTERTYPEZBUFFER);
    RwFrame *const frame = RwFrameCreate();
    if (!raster || !zRaster || !frame) {
        if (raster)
            RwRasterDestroy(raster);
        if (zRaster)
            RwRasterDestroy(zRaster);
        if (frame)
            RwFrameDestroy(frame);
        RwCameraDestroy(camera);
        return nullptr;
    }
    RwCameraSetRaster(camera, raster);
    RwCameraSetZRaster(camera, zRaster);
    RwCameraSetFrame(camera, frame);
    RwCameraSetProjection(camera, rwPERSPECTIVE);
    RwCameraSetNearClipPlane(camera, kMainCameraNearClip);
    RwCameraSetFarClipPlane(camera, kMainCameraFarClip);
    // The engine's default view window stays for a camera without a size to take a shape from.
    if (width != 0 && height != 0) {
        const float x = std::tan(0.5235988f);
        const RwV2d viewWindow = {x, x / (float(width) / float(height))};
        RwCameraSetViewWindow(camera, &viewWindow);
    }
    return camera;
}

bool DestroyMainCamera(RwCamera *camera)
{
    if (!camera)
        return false;
    if (RwFrame *const frame = RwCameraGetFrame(camera)) {
        RwFrameForAllChildren(frame, LeaveChild, nullptr);
        if (RwFrameGetParent(frame))
            RwFrameRemoveChild(frame);
        RwCameraSetFrame(camera, nullptr);
        DestroyFrameIfChildless(frame);
    }
    // A camera in a world leaves it, so the world's walks never meet a freed camera.
    if (RpWorld *const world = RwCameraGetWorld(camera))
        RpWorldRemoveCamera(world, camera);
    DestroyRasters(camera);
    return RwCameraDestroy(camera) != 0;
}

void SetCameraViewWindow(float width, RwCamera *camera)
{
    if (!camera)
        return;
    const RwV2d viewWindow = {width, 0.75f * width};
    RwCameraSetViewWindow(camera, &viewWindow);
}

bool DestroyFrameIfChildless(RwFrame *frame)
{
    if (!frame || RwFrameGetFirstChild(frame))
        return false;
    RwFrameDestroy(frame);
    return true;
}

void SyncDirtyFrames() { RwFrameSyncDirty(); }

void InitEngineHooks() {}
void TermEngineHooks() {}

float HorizontalDistanceSquaredToCamera(const RwV3d *position)
{
    RwCamera *const camera = GetMainCamera();
    RwFrame *const frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!frame)
        return 0.0f;
    const RwV3d &at = RwFrameGetWorldMatrix(frame)->pos;
    const float dx = position->x - at.x;
    const float dz = position->z - at.z;
    return dx * dx + dz * dz;
}

bool IsFarFromCamera(const RwV3d *position) { return HorizontalDistanceSquaredToCamera(position) >= 22500.0f; }
