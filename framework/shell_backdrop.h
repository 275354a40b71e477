// The picture the render step shows while the game camera draws no scene: the main camera
// cleared to a colour that breathes with the game clock, with a band that slides along the
// bottom of the frame as the game clock runs. Everything is drawn through the engine's camera
// clears, so a frame that shows the band went through the device from clear to present.
#pragma once

#include <cstdint>

struct RwCamera;
struct RwRect;
struct RwRGBA;

class CDemoScene;

// The backdrop clears the whole frame, so it draws before every other delegate of the camera
// render event (the design-mode connection page among them), whichever was attached first.
constexpr int kShellBackdropRenderPriority = -1;

class CShellBackdrop {
public:
    // A loaded demo scene is drawn instead of the backdrop; null goes back to the backdrop.
    void SetScene(CDemoScene *scene) { scene_ = scene; }

    // Hangs on and off the camera render event.
    void Attach();
    void Detach();
    // One frame's drawing on the camera (a camera render event delegate).
    void Render(RwCamera *camera);

private:
    CDemoScene *scene_ = nullptr;
};

// The backdrop colour at a game time: blue rises and falls over 2.56 seconds.
RwRGBA ShellBackdropColour(uint32_t gameMs);
RwRGBA ShellBackdropBandColour();
// The band on a raster of the given size at a game time; false when the raster has no room.
bool ShellBackdropBand(int width, int height, uint32_t gameMs, RwRect &band);
