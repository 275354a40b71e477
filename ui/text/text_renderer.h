// The text renderer: a queue of text draw requests, emptied at the start of every logic tick
// and drawn in the additive render pass. Glyphs are drawn as textured immediate-mode 2-D quads
// straight from the current language's bitmap font, stretched to each request's size; the
// special codes are drawn as sprites by the special character renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "ui/text/wide_text.h"

struct Rt2dFont;
struct Rt2dFontChar;
struct RwCamera;

struct TextColour {
    uint8_t red, green, blue, alpha;
};

struct TextRect {
    int32_t x, y, w, h;
};

struct TextRequest {
    WideText text;  // placeholders already replaced
    int32_t x, y;
    int32_t width, height;
    TextColour colour;
    bool fixedWidth;
};

class CTextRenderer : public CSingleton<CTextRenderer, 20>, public IObject {
public:
    // The advance of every character in fixed-width mode, in units of the font height.
    static constexpr float kFixedAdvance = 0.375f;

    ~CTextRenderer() override;

    void RenderText(const WideText &text, int32_t x, int32_t y, int32_t width, int32_t height, TextColour colour,
                    bool fixedWidth = false);
    void RenderFormattedText(int32_t textId, const TextArgs &args, float x, float y, TextColour colour);
    void RenderScaledFormattedText(int32_t textId, const TextArgs &args, const TextRect &rect, TextColour colour);
    void RenderWordwrappedFormattedText(int32_t textId, const TextArgs &args, const TextRect &rect, TextColour colour);
    float GetFormattedTextWidth(int32_t textId, const TextArgs &args);
    // Whole pixels (truncated) in the current font.
    float GetTextWidth(const WideText &text, bool fixedWidth = false) const;
    float GetTextHeight(const WideText &text) const;
    float GetFontHeight() const;
    const Rt2dFontChar *GetGlyph(uint16_t code) const;

    void Clear() { m_queue.clear(); }
    // Subscribes Clear to the running and paused tick events (priority -100) and, when given,
    // the drawing to the additive render event (priority 0).
    void Activate(CEvent<RwCamera *> *additiveRender = nullptr);
    void Deactivate();
    void DrawQueuedTexts(RwCamera *camera);
    // Draws the requests given, not the queue, into the camera being updated.
    void DrawTexts(const std::vector<TextRequest> &requests) const;

    const std::vector<TextRequest> &GetQueue() const { return m_queue; }

private:
    friend class CSingleton<CTextRenderer, 20>;
    CTextRenderer();

    void OnTick() { Clear(); }
    void DrawRequest(const TextRequest &request, const Rt2dFont *font, int32_t fontSize) const;

    std::vector<TextRequest> m_queue;
    CEvent<RwCamera *> *m_additiveRender = nullptr;
};

// The font the renderer draws with: the current language's, when there is one.
const Rt2dFont *CurrentTextFont();
