// The loading screen: while a level loads, a picture of it that fades in over a second picture,
// a progress bar filling from left to right, the level's title, a fixed centred text and, when
// enabled, a localised tip chosen at random. It is an entity of the persistent stream; the game
// script names the picture and the title (InitProgressBar) before it asks for a level.
//
// The screen is drawn in the shell's loading frames: while the stream is read (at most every
// 50 ms, with each new whole percent) and every frame of the level's loading time that follows,
// which shows the whole read as done. The images live from the load's start until the level is
// entered (the first frame that is not a loading frame), and are read again on the next load.
// The pictures come from the data folder: "Graphics/LoadScr/NAME.png", "Graphics/LoadScr/NAMEb.png",
// and the bar's "lgrey.png" and "lgreen.png".
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/shared/object.h"
#include "ui/text/text_renderer.h"
#include "ui/text/wide_text.h"

#include <cstdint>
#include <functional>
#include <string>

struct RpWorld;
struct RwCamera;
struct RwRaster;

// A box of the screen in parts of its width (x0, y0, x1, y1).
struct ProgressBox {
    float x0, y0, x1, y1;
};
constexpr ProgressBox kProgressPictureBox = {0.168f, 0.048f, 0.868f, 0.748f};
constexpr ProgressBox kProgressBarBox = {0.278f, 0.53f, 0.758f, 0.58f};

// A textured quad in pixels: its corners, its texture's right and bottom coordinates (its left
// and top are 0) and its alpha.
struct ProgressQuad {
    float left, top, right, bottom;
    float u1, v1;
    uint8_t alpha;
};

// The picture for a screen W pixels wide: centred across, its heights also taken from the width
// (the box gives a 4:3 picture whatever the screen's shape), alpha truncate(a x 255).
ProgressQuad ProgressPictureQuad(int32_t screenWidth, const ProgressBox &box, float alpha);
// The bar's background (the whole bar) and its fill (the left part p of it, the fill image cut to
// that part, not stretched).
ProgressQuad ProgressBarBackground(int32_t screenWidth, const ProgressBox &box);
ProgressQuad ProgressBarFill(int32_t screenWidth, const ProgressBox &box, float progress);

// The tip's id: first + (random % count), drawn again while it is 1400 or 1401; -1 when there is
// no tip to draw (a count of 0, or every id of the range excluded). Random answers the C
// runtime's generator unless a test gives its own.
int64_t ChooseProgressTip(uint32_t first, uint32_t count, const std::function<uint32_t()> &random);

class CProgressIndicator : public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CProgressIndicator"; }
    static const char *GetScriptTypeName() { return "CProgressIndicator*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdFirstTipId = 0,  // u32
        kCmdTipCount = 1,    // u32
    };
    static constexpr int32_t kFixedTextId = 206;
    static constexpr int32_t kDefaultTitleTextId = 200;

    explicit CProgressIndicator(const AttributePacket &packet);
    ~CProgressIndicator() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The section's commands, then the screen is published under its instance name.
    void HandleAttributes(const AttributePacket &packet) override;

    // Script methods.
    void EnableTips() { m_tipsEnabled = true; }
    void DisableTips() { m_tipsEnabled = false; }
    void InitProgressBar(std::string name, int32_t titleTextId);

    // The load-progress stream's events.
    void OnLoadStarted();
    void OnProgress(float fraction);
    // A loading frame of the shell: the screen drawn on the main camera's raster.
    void OnLoadingFrame(RwCamera *camera);
    // A frame of the game's own: the level is in, the images go.
    void OnGameFrame(RwCamera *camera);
    void OnCameraResized();

    // Draws the screen at the current progress into the own camera (which shares the main
    // camera's rasters); the caller shows the raster.
    void Draw();

    bool IsActive() const { return m_active; }
    float GetProgress() const { return m_progress; }
    bool HasPicture() const { return m_hasPicture; }
    bool AreTipsEnabled() const { return m_tipsEnabled; }
    const std::string &GetPictureName() const { return m_pictureName; }
    int32_t GetTitleTextId() const { return m_titleTextId; }
    uint32_t GetTipId() const { return m_tipId; }
    uint32_t GetFirstTipId() const { return m_firstTipId; }
    uint32_t GetTipCount() const { return m_tipCount; }
    const WideTextList &GetTipLines() const { return m_tipLines; }
    // Whether the images of the current load are held (bar background, fill, picture, back).
    bool HoldsImages() const { return m_barBackground || m_barFill || m_picture || m_backPicture; }
    bool HoldsPicture() const { return m_picture || m_backPicture; }
    RwCamera *GetCamera() const { return m_camera; }

    static constexpr TextColour kTitleColour = {93, 230, 8, 255};
    static constexpr TextColour kShadowColour = {0, 0, 0, 255};
    static constexpr TextColour kTipColour = {41, 255, 41, 255};

private:
    void CreateCamera();
    void DestroyCamera();
    void LoadImages();
    void ReleaseImages();
    void ChooseTip();
    void DrawQuad(RwRaster *raster, const ProgressQuad &quad);
    void DrawTexts(int32_t width, int32_t height);

    bool m_active = true;
    float m_progress = 0.0f;
    RwCamera *m_camera = nullptr;
    RpWorld *m_world = nullptr;
    std::string m_pictureName;
    uint32_t m_tipId = kFixedTextId;
    bool m_tipsEnabled = false;
    uint32_t m_firstTipId = 0;
    uint32_t m_tipCount = 0;
    uint32_t m_tipWrapWidth = 0;
    WideTextList m_tipLines;
    RwRaster *m_picture = nullptr;
    RwRaster *m_backPicture = nullptr;
    int32_t m_titleTextId = kDefaultTitleTextId;
    RwRaster *m_barBackground = nullptr;
    RwRaster *m_barFill = nullptr;
    uint32_t m_pictureWidth = 0, m_pictureHeight = 0;
    uint32_t m_screenWidth = 512, m_screenHeight = 512;
    bool m_hasPicture = false;
    bool m_published = false;
};

// Names the game flow's screen classes (the loading screen) so that they are linked in.
size_t LinkProgressIndicatorClasses();
