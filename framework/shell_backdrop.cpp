#include "framework/shell_backdrop.h"

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "framework/demo_scene.h"
#include "framework/game_clocks.h"
#include "framework/level_scene.h"
#include "framework/main_loop.h"

RwRGBA ShellBackdropColour(uint32_t gameMs)
{
    const uint32_t phase = gameMs / 20 % 128;  // 128 steps of 20 ms
    const uint32_t rise = phase < 64 ? phase : 127 - phase;
    return {0x1C, 0x24, RwUInt8(0x30 + rise), 0xFF};
}

RwRGBA ShellBackdropBandColour() { return {0xE0, 0xA0, 0x30, 0xFF}; }

bool ShellBackdropBand(int width, int height, uint32_t gameMs, RwRect &band)
{
    if (width <= 0 || height <= 0)
        return false;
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

void CShellBackdrop::Attach()
{
    CameraRenderEvent.AddDelegate(this, &CShellBackdrop::Render, kShellBackdropRenderPriority);
}
void CShellBackdrop::Detach() { CameraRenderEvent.RemoveDelegate(this, &CShellBackdrop::Render); }

void CShellBackdrop::Render(RwCamera *camera)
{
    if (!camera || !RwCameraGetRaster(camera) || LevelSceneCameraDraws())
        return;
    if (scene_ && scene_->Render(camera))
        return;
    // The level the game's scene holds, once the game flow has registered its worlds.
    if (!scene_ && CDemoScene::RenderWorlds(camera, GetLevelSceneWorld(), GetLevelSceneTransparentWorld(),
                                            GetLevelSceneAdditiveWorld()))
        return;
    const uint32_t gameMs = GetGameClockMs();
    RwRGBA colour = ShellBackdropColour(gameMs);
    if (!RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return;  // nothing to draw into now (a minimised window, a lost device)

    // The band is a clear of a window into the camera raster: the camera draws into the
    // sub-raster for that one clear and gets its own raster back.
    RwRaster *const raster = RwCameraGetRaster(camera);
    RwRect band;
    if (ShellBackdropBand(RwRasterGetWidth(raster), RwRasterGetHeight(raster), gameMs, band)) {
        if (RwRaster *const window = RwRasterCreate(0, 0, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE)) {
            if (RwRasterSubRaster(window, raster, &band)) {
                RwRGBA bandColour = ShellBackdropBandColour();
                RwCameraSetRaster(camera, window);
                RwCameraClear(camera, &bandColour, rwCAMERACLEARIMAGE);
                RwCameraSetRaster(camera, raster);
            }
            RwRasterDestroy(window);
        }
    }
    // Nothing is drawn in 3-D yet; the update still brackets the frame as the game camera will.
    if (RwCameraBeginUpdate(camera))
        RwCameraEndUpdate(camera);
}
