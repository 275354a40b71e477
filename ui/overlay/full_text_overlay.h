// The full-text overlay screens' common base: the briefing, the high-score table and the
// end-of-level statistics are level entities that a script shows, sets running, polls and hides.
// While shown a screen holds an input focus and queues its texts and images with the text and
// image renderers on every running logic tick (the renderers empty their queues every tick, so
// the screen shows exactly while it is subscribed). The base keeps the shown and running states,
// the screen clock, the focus, the layout and colour attributes, the title and control-hint
// text ids, the script methods every screen answers and the drawing helpers the screens share.
// It is never created by itself: levels name the derived classes.
#pragma once

#include <cstdint>

#include "audio/audio_system.h"
#include "framework/entities/attribute_handler.h"
#include "framework/shared/object.h"
#include "ui/hud/image_renderer.h"
#include "ui/text/text_renderer.h"
#include "ui/text/wide_text.h"

class CInputManagerBase;

class CFullTextOverlay : public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CFullTextOverlay"; }
    static const char *GetScriptTypeName() { return "CFullTextOverlay*"; }
    // The class table every screen's table names as its base.
    static void BindScript();

    enum Command : uint32_t {
        kCmdRowSpacing = 0,    // i32
        kCmdColumnX = 1,       // i32
        kCmdFirstRowY = 2,     // i32
        kCmdGoalXOffset = 3,   // i32
        kCmdTitleY = 4,        // i32
        kCmdControlX = 5,      // i32
        kCmdControlY = 6,      // i32
        kCmdShadow = 7,        // i32, non-zero: on
        kCmdTextColour = 8,    // u32 0xAARRGGBB
        kCmdShadowColour = 9,  // u32 0xAARRGGBB
        kCmdTitleScale = 10,   // f32
    };
    // The focus id of a screen that holds none.
    static constexpr int32_t kNoFocus = -3;
    // The shadow copy's offset, right and down.
    static constexpr int32_t kShadowOffset = 2;
    // The name of the sound played when a screen's entry is confirmed.
    static constexpr const char *kSelectSound = "MenuSelect";

    explicit CFullTextOverlay(const AttributePacket &packet);
    // Hides the screen (focus and subscription go) and withdraws a published script object.
    ~CFullTextOverlay() override;

    const char *GetTypeName() const override { return GetClassName(); }
    // Reads only its own section "CFullTextOverlay"; other commands are skipped.
    void HandleAttributes(const AttributePacket &packet) override;

    // Takes the input focus afresh; a screen not running also subscribes its update (once) and
    // restarts its clock.
    virtual void Show();
    // Gives the focus back and unsubscribes; running is kept.
    virtual void Hide();
    // The clock (while running), then the draw, running or not.
    virtual void Update();
    virtual void Draw() {}
    virtual void SetRunning(bool running) { m_running = running; }

    bool IsRunning() const { return m_running; }
    void SetControlText(int32_t textId) { m_controlTextId = textId; }
    void SetLevelName(int32_t textId) { m_titleTextId = textId; }

    // Whole minutes, seconds and hundredths of a time in milliseconds (single precision, as the
    // screens have always shown them).
    static void SplitMilliseconds(uint32_t milliseconds, int32_t &minutes, int32_t &seconds, int32_t &hundredths);
    // 0xAARRGGBB as the renderers' red, green, blue and alpha bytes.
    static TextColour TextColourOf(uint32_t argb);

    // State, for the screens and the tests.
    bool IsSubscribed() const { return m_subscribed; }
    int32_t GetFocusId() const { return m_focusId; }
    uint32_t GetStartTime() const { return m_startTime; }
    uint32_t GetCurrentTime() const { return m_currentTime; }
    uint32_t GetElapsedTime() const { return m_elapsedTime; }
    int32_t GetRowSpacing() const { return m_rowSpacing; }
    int32_t GetColumnX() const { return m_columnX; }
    int32_t GetFirstRowY() const { return m_firstRowY; }
    int32_t GetGoalXOffset() const { return m_goalXOffset; }
    int32_t GetTitleY() const { return m_titleY; }
    int32_t GetControlX() const { return m_controlX; }
    int32_t GetControlY() const { return m_controlY; }
    uint32_t GetTextColour() const { return m_textColour; }
    uint32_t GetShadowColour() const { return m_shadowColour; }
    bool HasShadow() const { return m_shadow; }
    float GetTitleScale() const { return m_titleScale; }
    int32_t GetControlTextId() const { return m_controlTextId; }
    int32_t GetTitleTextId() const { return m_titleTextId; }

    // Drawing helpers: each queues requests with the renderers and draws nothing itself; without
    // the renderer they queue nothing.
    // The formatted text broken into lines no wider than the band from x to x + width, each line
    // centred in the band, the lines the font height times the scale apart from y down.
    static void DrawWrappedCentredText(int32_t textId, const TextArgs &args, int32_t x, int32_t y, int32_t width,
                                       TextColour colour, float scale);
    // The string ending at x.
    static void DrawRightAlignedText(const char *text, int32_t x, int32_t y, TextColour colour);
    // The text from x at its natural width and height, proportional.
    static void DrawText(const WideText &text, int32_t x, int32_t y, TextColour colour);
    static void DrawNarrowText(const char *text, int32_t x, int32_t y, TextColour colour);
    // The image at its size times the scales (the height also times 4/3, as the screens' images
    // are made for a 4:3 frame), opaque white; centred moves it by twice its size left and up.
    static void DrawImage(int32_t image, float x, float y, float xScale, float yScale, bool centred = false);
    // With the shadow attribute on, a copy 2 pixels right and down in the shadow colour first.
    void DrawRightAlignedTextShadowed(const char *text, int32_t x, int32_t y, TextColour colour) const;
    void DrawTextShadowed(const WideText &text, int32_t x, int32_t y, TextColour colour) const;
    void DrawFormattedTextShadowed(int32_t textId, const TextArgs &args, int32_t x, int32_t y, TextColour colour) const;

protected:
    // The script object under the entity's instance name (the derived constructors publish it
    // with their own class table); the destructor withdraws it.
    void PublishScriptObject(const char *scriptTypeName);
    // The menu action, read for the screen's own focus (a trigger is read and cleared); false
    // without a focus or when the input manager that gave it has gone.
    bool IsActionTriggered(int32_t action);
    bool IsActionDown(int32_t action) const;
    // The screens that follow the play (the statistics, the high scores) end the messages and
    // subtitles it left on the screen or waiting: none stands over the level's results.
    static void EndMessagesOfPlay();
    // Plays a sound the level had when the screen was made, while the audio system still holds it.
    void PlayHeldSound(const CHeldAudioObject &sound) const;
    void PlaySelectSound() const { PlayHeldSound(m_selectSound); }

    bool m_running = false;
    uint32_t m_startTime = 0;
    uint32_t m_currentTime = 0;
    uint32_t m_elapsedTime = 0;
    int32_t m_focusId = kNoFocus;
    int32_t m_rowSpacing = 20;
    int32_t m_columnX = 0;
    int32_t m_firstRowY = 0;
    int32_t m_goalXOffset = 0;
    int32_t m_titleY = 0;
    int32_t m_controlX = 0;
    int32_t m_controlY = 0;
    uint32_t m_textColour = 0xFFFFFFFFu;
    uint32_t m_shadowColour = 0xFF000000u;
    bool m_shadow = true;
    float m_titleScale = 2.0f;
    int32_t m_controlTextId = 0;
    int32_t m_titleTextId = 0;
    bool m_subscribed = false;

private:
    void ReleaseFocus();

    // The input manager the focus was taken from: a focus is given back only to it.
    CInputManagerBase *m_focusOwner = nullptr;
    CHeldAudioObject m_selectSound{kSelectSound};
    uint32_t m_soundOwner = 0;
    bool m_published = false;
};

// The current language's font size as the screens lay themselves out by: 15, 24 or 36 (any other
// size, or no language, counts as 15).
int32_t OverlayFontSize();
