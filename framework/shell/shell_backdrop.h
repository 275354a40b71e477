// The picture the render step shows while the game camera draws no scene: the level scene's
// worlds from a fixed viewpoint while a level is there, else the main camera cleared to a colour
// that breathes with the game clock, with a band that slides along the bottom of the frame as
// the game clock runs. Everything is drawn through the engine's camera clears, so a frame that
// shows the band went through the device from clear to present.
#pragma once

#include <cstdint>

struct RpWorld;
struct RwCamera;
struct RwRect;
struct RwRGBA;

// The backdrop clears the whole frame, so it draws before every other delegate of the camera
// render event (the design-mode connection page among them), whichever was attached first.
constexpr int kShellBackdropRenderPriority = -1;

// The fixed viewpoint a level is seen from until its camera has something to follow: where the
// eye stands and what it looks at.
constexpr float kShellViewpointEye[3] = {0.0f, 7.0f, -20.0f};
constexpr float kShellViewpointTarget[3] = {0.0f, 1.0f, 2.0f};

class CShellBackdrop {
public:
    // Hangs on and off the camera render event, the loading frame's event and the loading
    // progress of level streams.
    void Attach();
    void Detach();
    // One frame's drawing on the camera (a camera render event delegate).
    void Render(RwCamera *camera);
    // The loading frame: the backdrop and, over it, a bar filled with the part of the level
    // stream read so far (all of it once the stream is read and its loading time runs).
    void RenderLoading(RwCamera *camera);

    void OnLoadStarted();
    void OnLoadProgress(float fraction);
    float GetLoadProgress() const { return progress_; }

    // One frame of three worlds through the camera, opaque, then transparent, then additive;
    // a camera that is in no world yet is first put at the fixed viewpoint. False when there is
    // no opaque world or nothing could be drawn into the camera.
    static bool RenderWorlds(RwCamera *camera, RpWorld *opaque, RpWorld *transparent, RpWorld *additive);

private:
    // The backdrop's clear and band; false when the camera cannot be drawn into.
    bool DrawBackdrop(RwCamera *camera);

    float progress_ = 0.0f;
};

// The backdrop colour at a game time: blue rises and falls over 2.56 seconds.
RwRGBA ShellBackdropColour(uint32_t gameMs);
RwRGBA ShellBackdropBandColour();
// The band on a raster of the given size at a game time; false when the raster has no room.
bool ShellBackdropBand(int width, int height, uint32_t gameMs, RwRect &band);
// The loading bar on a raster of the given size: its frame (a quarter of the width in from either
// side, three quarters down) and the part of it filled at a progress of 0 to 1; false when the
// raster has no room. The fill is empty at 0.
RwRGBA ShellLoadingBarColour();
bool ShellLoadingBar(int width, int height, float progress, RwRect &frame, RwRect &fill);
