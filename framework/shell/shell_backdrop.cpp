/*
 * Draws the frame without the game camera, from level worlds if there are any, else from clears
 * alone. Free functions turn the game time, raster size and load progress into colours and
 * rectangles, and CShellBackdrop clears them into the camera raster. Its delegates share one
 * stored progress value: the load events write it and the loading frame reads it.
 */
#include "framework/shell/shell_backdrop.h"

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"

RwRGBA ShellBackdropColour(uint32_t gameMs)
{
    // The phase climbs for 64 steps and falls for 64, with the peak of 63 held for two. At 1000 ms
    // it is 50 and blue is 48 + 50 = 98; at 2000 ms it is 100, the rise is 27 and blue is 75.
    const uint32_t phase = gameMs / 20 % 128;  // 128 steps of 20 ms
    const uint32_t rise = phase < 64 ? phase : 127 - phase;
    return {0x1C, 0x24, RwUInt8(0x30 + rise), 0xFF};
}

RwRGBA ShellBackdropBandColour() { return {0xE0, 0xA0, 0x30, 0xFF}; }

bool ShellBackdropBand(int width, int height, uint32_t gameMs, RwRect &band)
{
    if (width <= 0 || height <= 0)
        return false;
    // One pixel every 20 ms, wrapping at the width. On 640 by 480 at 12000 ms, x is 600 and top is
    // 420; the 80 pixel band is cut to the 40 left before the edge, and it is 15 high.
    const int x = int(gameMs / 20 % uint32_t(width));
    const int top = height * 7 / 8;
    const int bandWidth = width / 8 > 0 ? width / 8 : 1;
    const int bandHeight = height / 32 > 0 ? height / 32 : 1;
    band.x = x;
    band.y = top;
    band.w = x + bandWidth <= width ? bandWidth : width - x;
    band.h = top + bandHeight <= height ? bandHeight : height - top;
    return band.w > 0 && band.h > 0;
}

RwRGBA ShellLoadingBarColour() { return {0x50, 0x58, 0x68, 0xFF}; }

bool ShellLoadingBar(int width, int height, float progress, RwRect &frame, RwRect &fill)
{
    if (width < 4 || height < 4)
        return false;
    // On 640 by 480 the frame is at 160, 360 and measures 320 by 15; a progress of 0.5 fills 160.
    // Taking both margins from the width leaves any rounding remainder in the bar.
    frame.x = width / 4;
    frame.y = height * 3 / 4;
    frame.w = width - 2 * frame.x;
    frame.h = height / 32 > 0 ? height / 32 : 1;
    const float part = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
    fill = frame;
    fill.w = int(float(frame.w) * part);
    return true;
}

namespace {

// A clear of a window into the camera raster: the camera draws into the sub-raster for that one
// clear and gets its own raster back.
void ClearRect(RwCamera *camera, const RwRect &rect, RwRGBA colour)
{
    // A loading bar with no progress yet arrives here with zero width.
    if (rect.w <= 0 || rect.h <= 0)
        return;
    RwRaster *const raster = RwCameraGetRaster(camera);
    // This raster has no pixels of its own; as a sub-raster it stands for part of the camera's, so
    // the clear lands in the frame. The camera must have its own raster back before this one is
    // destroyed.
    if (RwRaster *const window = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE)) {
        RwRect area = rect;
        if (RwRasterSubRaster(window, raster, &area)) {
            RwCameraSetRaster(camera, window);
            RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE);
            RwCameraSetRaster(camera, raster);
        }
        RwRasterDestroy(window);
    }
}

}  // namespace

void CShellBackdrop::Attach()
{
    // The events call back into this object, so it must stay alive until Detach has removed the
    // same four delegates.
    CameraRenderEvent.AddDelegate(this, &CShellBackdrop::Render, kShellBackdropRenderPriority);
    LoadingRenderEvent.AddDelegate(this, &CShellBackdrop::RenderLoading, kShellBackdropRenderPriority);
    LoadStartedEvent.AddDelegate(this, &CShellBackdrop::OnLoadStarted, kShellBackdropRenderPriority);
    LoadProgressEvent.AddDelegate(this, &CShellBackdrop::OnLoadProgress, kShellBackdropRenderPriority);
}

void CShellBackdrop::Detach()
{
    CameraRenderEvent.RemoveDelegate(this, &CShellBackdrop::Render);
    LoadingRenderEvent.RemoveDelegate(this, &CShellBackdrop::RenderLoading);
    LoadStartedEvent.RemoveDelegate(this, &CShellBackdrop::OnLoadStarted);
    LoadProgressEvent.RemoveDelegate(this, &CShellBackdrop::OnLoadProgress);
}

// Without this reset a new load would start with the last one's bar.
void CShellBackdrop::OnLoadStarted() { progress_ = 0.0f; }
void CShellBackdrop::OnLoadProgress(float fraction) { progress_ = fraction; }

bool CShellBackdrop::DrawBackdrop(RwCamera *camera)
{
    // Read once, so that colour and band belong to the same moment.
    const uint32_t gameMs = GetGameClockMs();
    RwRGBA colour = ShellBackdropColour(gameMs);
    if (!RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return false;  // nothing to draw into now (a minimised window, a lost device)
    RwRaster *const raster = RwCameraGetRaster(camera);
    RwRect band;
    if (ShellBackdropBand(RwRasterGetWidth(raster), RwRasterGetHeight(raster), gameMs, band))
        ClearRect(camera, band, ShellBackdropBandColour());
    return true;
}

void CShellBackdrop::Render(RwCamera *camera)
{
    if (!camera || !RwCameraGetRaster(camera) || LevelSceneCameraDraws())
        return;
    // The level the game's scene holds, once the game flow has registered its worlds.
    if (RenderWorlds(camera, GetLevelSceneWorld(), GetLevelSceneTransparentWorld(), GetLevelSceneAdditiveWorld()))
        return;
    if (!DrawBackdrop(camera))
        return;
    // Nothing is drawn in 3-D yet; the update still brackets the frame as the game camera will.
    if (RwCameraBeginUpdate(camera))
        RwCameraEndUpdate(camera);
}

void CShellBackdrop::RenderLoading(RwCamera *camera)
{
    if (!camera || !RwCameraGetRaster(camera) || !DrawBackdrop(camera))
        return;
    // Once the stream has been read the level only waits for its loading time.
    const float progress = CLogicManager::IsHeld() ? 1.0f : progress_;
    RwRaster *const raster = RwCameraGetRaster(camera);
    RwRect frame, fill;
    if (ShellLoadingBar(RwRasterGetWidth(raster), RwRasterGetHeight(raster), progress, frame, fill)) {
        // The fill shares the frame's left edge and height, so it has to be cleared second to show
        // on top.
        ClearRect(camera, frame, ShellLoadingBarColour());
        ClearRect(camera, fill, ShellBackdropBandColour());
    }
    if (RwCameraBeginUpdate(camera))
        RwCameraEndUpdate(camera);
}

bool CShellBackdrop::RenderWorlds(RwCamera *camera, RpWorld *opaque, RpWorld *transparent, RpWorld *additive)
{
    if (!opaque || !camera || !RwCameraGetRaster(camera) || !RwCameraGetFrame(camera))
        return false;
    // Adding the camera to a world below makes this a one-time placement: later frames keep
    // wherever the camera has been moved.
    if (!RwCameraGetWorld(camera))
        FrameLookAt(RwCameraGetFrame(camera), RwV3d{kShellViewpointEye[0], kShellViewpointEye[1], kShellViewpointEye[2]},
                    RwV3d{kShellViewpointTarget[0], kShellViewpointTarget[1], kShellViewpointTarget[2]});
    // One clear serves all three worlds, so the later ones draw over the opaque picture and
    // against its depth.
    RwRGBA sky = {0x6C, 0x9C, 0xD0, 0xFF};
    if (!RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return true;  // nothing to draw into now (a minimised window, a lost device)
    // Opaque, then transparent, then additive: the camera goes into each world in turn.
    for (RpWorld *world : {opaque, transparent, additive}) {
        // The opaque world is drawn even without clumps; the other two are skipped when empty,
        // which saves moving the camera.
        if (!world || (world != opaque && RpWorldGetNumClumps(world) == 0))
            continue;
        // The camera leaves its old world before it joins the next, and it stays in the last one
        // drawn. With only the opaque world in use it therefore moves no more after the first
        // frame.
        if (RwCameraGetWorld(camera) != world) {
            if (RwCameraGetWorld(camera))
                RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
            RpWorldAddCamera(world, camera);
        }
        if (RwCameraBeginUpdate(camera)) {
            RpWorldRender(world);
            RwCameraEndUpdate(camera);
        }
    }
    // True also when an update did not begin: the frame counts as taken, and Render leaves the
    // backdrop out.
    return true;
}
