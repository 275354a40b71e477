// Measuring, queueing and drawing texts.
#include "ui/text/text_renderer.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/shell/logic_manager.h"
#include "ui/text/localization_manager.h"
#include "ui/text/special_character_renderer.h"
#include "ui/text/text_script.h"
#include "ui/text/ui_services.h"

namespace {

// Render-state values of the engine (the Direct3D numbering).
constexpr uintptr_t kAddressWrap = 1;
// With this alpha test no pixel is rejected, so the faint edges of a glyph are blended instead of
// cut off.
constexpr uintptr_t kAlwaysPass = 8;
constexpr uintptr_t kBlendSourceAlpha = 5;
constexpr uintptr_t kBlendInverseSourceAlpha = 6;
constexpr uintptr_t kCullNone = 1;
// Set for the whole batch; DrawRequest replaces it for each glyph with the filter of that glyph's
// own texture.
constexpr uintptr_t kFilterLinear = 2;

// The font height the renderer measures with (0 without a font).
float FontHeight(const Rt2dFont *font) { return font ? font->height : 0.0f; }

// Without a localisation manager the size is 15, which DrawRequest turns into a factor of 15 / 30
// = 0.5 for special characters when nothing is stretched.
int32_t FontSize()
{
    const CLocalizationManager *const manager = CLocalizationManager::GetExisting();
    return manager ? manager->GetFontSize() : 15;
}

}  // namespace

// Asks the manager on each call instead of keeping the pointer. The result is null without a
// manager; the measuring and drawing code then works with height 0 and no glyphs.
const Rt2dFont *CurrentTextFont()
{
    const CLocalizationManager *const manager = CLocalizationManager::GetExisting();
    return manager ? manager->GetFont() : nullptr;
}

// Construction publishes the renderer to scripts as "CTextRenderer"; destruction withdraws it.
CTextRenderer::CTextRenderer() { text_script::PublishTextRenderer(this); }

CTextRenderer::~CTextRenderer()
{
    // The events hold delegates to this object, so they must be released before it goes. An
    // additive render event passed to Activate must therefore still exist here.
    Deactivate();
    text_script::RemoveGlobal("CTextRenderer");
}

const Rt2dFontChar *CTextRenderer::GetGlyph(uint16_t code) const
{
    const Rt2dFont *const font = CurrentTextFont();
    return font ? Rt2dFontGetGlyph(font, code) : nullptr;
}

float CTextRenderer::GetFontHeight() const { return FontHeight(CurrentTextFont()); }

// A text counts as one line whatever it holds, so even an empty text has the full font height.
float CTextRenderer::GetTextHeight(const WideText &) const { return GetFontHeight(); }

// Sums the advances in units of the font height and truncates once at the end, so fractions add up
// across characters. With height 20 in fixed-width mode, three ordinary characters give 3 * 7.5 =
// 22.5, returned as 22. Special codes keep their own width in both modes.
float CTextRenderer::GetTextWidth(const WideText &text, bool fixedWidth) const
{
    WideText replaced;
    // A raw text has to measure as wide as the one RenderText would queue, with the button names
    // in place.
    ReplaceInputButtonPlaceholders(replaced, text);
    const Rt2dFont *const font = CurrentTextFont();
    const CSpecialCharacterRenderer *const special = CSpecialCharacterRenderer::GetExisting();
    const float height = FontHeight(font);
    float width = 0.0f;
    for (size_t i = 0; i < replaced.Length(); ++i) {
        const uint16_t code = replaced[i];
        if (special && special->IsSpecial(code)) {
            width += special->GetWidth(code);
        } else if (fixedWidth) {
            width += height * kFixedAdvance;
        } else if (const Rt2dFontChar *const glyph = font ? Rt2dFontGetGlyph(font, code) : nullptr) {
            width += height * glyph->advance;
        }
    }
    return std::trunc(width);
}

// Only queues: the text is drawn by each later DrawQueuedTexts until Clear empties the queue.
// Button names are fixed at this moment. Width and height are the box the text is stretched to
// fill, not a clipping limit.
void CTextRenderer::RenderText(const WideText &text, int32_t x, int32_t y, int32_t width, int32_t height,
                               TextColour colour, bool fixedWidth)
{
    TextRequest request{WideText(), x, y, width, height, colour, fixedWidth};
    ReplaceInputButtonPlaceholders(request.text, text);
    m_queue.push_back(std::move(request));
}

namespace {
// The report-missing flag is clear and the result of Format is not needed: an id without text
// simply gives an empty text.
WideText Formatted(int32_t textId, const TextArgs &args)
{
    WideText text;
    text.Format(textId, args, false);
    WideText replaced;
    ReplaceInputButtonPlaceholders(replaced, text);
    return replaced;
}
}  // namespace

// Passes the text's own size as the box, so it is drawn practically unstretched. Position and
// height are cut to whole pixels: x 10.9 becomes 10, and a font height of 20.5 gives a box of 20
// and a vertical factor of about 0.98.
void CTextRenderer::RenderFormattedText(int32_t textId, const TextArgs &args, float x, float y, TextColour colour)
{
    const WideText text = Formatted(textId, args);
    RenderText(text, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(GetTextWidth(text, false)),
               static_cast<int32_t>(GetTextHeight(text)), colour, false);
}

// The rectangle sets the stretch: a text measuring 50 in a rectangle 100 wide is drawn at twice
// its width. The two directions scale independently, so proportions may change.
void CTextRenderer::RenderScaledFormattedText(int32_t textId, const TextArgs &args, const TextRect &rect,
                                              TextColour colour)
{
    RenderText(Formatted(textId, args), rect.x, rect.y, rect.w, rect.h, colour, false);
}

// Queues one request per wrapped line. The rectangle supplies the left edge, the top of the first
// line and the wrapping width; its height does not limit the number of lines.
void CTextRenderer::RenderWordwrappedFormattedText(int32_t textId, const TextArgs &args, const TextRect &rect,
                                                   TextColour colour)
{
    WideTextList lines;
    WrapWideText(lines, Formatted(textId, args), static_cast<float>(rect.w), 1.0f);
    // Truncated once, before the loop, so all lines are evenly spaced: a font height of 20.5 gives
    // a step of 26.
    const auto step = static_cast<int32_t>(GetFontHeight() + 6.0f);
    int32_t y = rect.y;
    for (const WideText &line : lines) {
        RenderText(line, rect.x, y, static_cast<int32_t>(GetTextWidth(line, false)),
                   static_cast<int32_t>(GetTextHeight(line)), colour, false);
        y += step;
    }
}

float CTextRenderer::GetFormattedTextWidth(int32_t textId, const TextArgs &args)
{
    return GetTextWidth(Formatted(textId, args), false);
}

void CTextRenderer::Activate(CEvent<RwCamera *> *additiveRender)
{
    // Both kinds of tick must empty the queue, or texts queued during the other kind would pile up
    // and be drawn again.
    RunningTickEvent.AddDelegate(this, &CTextRenderer::OnTick, -100, "CTextRenderer::Clear");
    PausedTickEvent.AddDelegate(this, &CTextRenderer::OnTick, -100, "CTextRenderer::Clear");
    // The event is not owned. The pointer is kept for Deactivate, so the event must outlive the
    // subscription.
    m_additiveRender = additiveRender;
    if (m_additiveRender) {
        m_additiveRender->AddDelegate(this, &CTextRenderer::DrawQueuedTexts, 0, "CTextRenderer::DrawQueuedTexts");
    }
}

void CTextRenderer::Deactivate()
{
    RunningTickEvent.RemoveDelegate(this, &CTextRenderer::OnTick);
    PausedTickEvent.RemoveDelegate(this, &CTextRenderer::OnTick);
    if (m_additiveRender) {
        m_additiveRender->RemoveDelegate(this, &CTextRenderer::DrawQueuedTexts);
        // Forgetting the event makes a second call, such as the destructor's after an explicit
        // one, leave it alone.
        m_additiveRender = nullptr;
    }
}

// Scales the text from its measured size to the requested box, then walks a pen from left to
// right. A text measuring 50 in a box 100 wide has sx = 2, so with font height 20 a glyph of
// advance 0.5 covers 2 * 20 * 0.5 = 20 pixels.
void CTextRenderer::DrawRequest(const TextRequest &request, const Rt2dFont *font, int32_t fontSize) const
{
    const float measured = GetTextWidth(request.text, request.fixedWidth);
    const float textHeight = GetTextHeight(request.text);
    // An empty or unmeasurable text has nothing to stretch.
    const float sx = measured > 0.0f ? static_cast<float>(request.width) / measured : 0.0f;
    const float sy = textHeight > 0.0f ? static_cast<float>(request.height) / textHeight : 0.0f;
    const float cell = sy * FontHeight(font);
    float penX = static_cast<float>(request.x);
    float penY = static_cast<float>(request.y);
    const float fixedAdvance = sx * FontHeight(font) * kFixedAdvance;
    CSpecialCharacterRenderer *const special = CSpecialCharacterRenderer::GetExisting();
    const TextColour &c = request.colour;
    for (size_t i = 0; i < request.text.Length(); ++i) {
        const uint16_t code = request.text[i];
        if (special && special->IsSpecial(code)) {
            // The pen is passed by address and the loop adds no advance of its own for these
            // codes. With font size 15 and sx = 2 the horizontal scale is 15 * 2 / 30 = 1.
            special->Draw(code, &penX, &penY, c, static_cast<float>(fontSize) * sx / 30.0f,
                          static_cast<float>(fontSize) * sy / 30.0f);
            continue;
        }
        const Rt2dFontChar *const glyph = font ? Rt2dFontGetGlyph(font, code) : nullptr;
        if (!glyph) {
            continue;
        }
        const float advance = sx * FontHeight(font) * glyph->advance;
        float offset = 0.0f;
        if (request.fixedWidth) {
            // Centres a narrow glyph in its fixed cell: with height 20 and sx = 1, a glyph of
            // advance 0.25 gets (7.5 - 5) * 0.5 = 1.25, cut to 1. A glyph wider than the cell
            // would get a negative offset, so it starts at the pen instead.
            offset = std::trunc((fixedAdvance - advance) * 0.5f);
            if (offset < 0.0f) {
                offset = 0.0f;
            }
        }
        // A glyph without a raster draws nothing, but the pen still moves past it below.
        if (glyph->texture && glyph->texture->raster) {
            const RwRenderStateScope states({
                {rwRENDERSTATETEXTUREFILTER, glyph->texture->filterAddressing & 0xFF},
                {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(glyph->texture->raster)},
            });
            RwImmediate2DVertex quad[4];
            const float left = penX + offset;
            // Strip order: top left, bottom left, top right, bottom right. Any other order would
            // fold the two triangles over each other.
            SetIm2DVertex(&quad[0], left, penY, glyph->uL, glyph->vT, c.red, c.green, c.blue, c.alpha);
            SetIm2DVertex(&quad[1], left, penY + cell, glyph->uL, glyph->vB, c.red, c.green, c.blue, c.alpha);
            SetIm2DVertex(&quad[2], left + advance, penY, glyph->uR, glyph->vT, c.red, c.green, c.blue, c.alpha);
            SetIm2DVertex(&quad[3], left + advance, penY + cell, glyph->uR, glyph->vB, c.red, c.green, c.blue, c.alpha);
            RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
        }
        // In fixed-width mode only the pen step is fixed; the quad above keeps the glyph's own
        // width.
        penX += request.fixedWidth ? fixedAdvance : advance;
    }
}

// Leaves the queue as it is, so several frames drawn between two ticks show the same texts.
void CTextRenderer::DrawQueuedTexts(RwCamera *) { DrawTexts(m_queue); }

void CTextRenderer::DrawTexts(const std::vector<TextRequest> &requests) const
{
    // Each way of the addressing is put back on its own, as the two may differ.
    const RwRenderStateScope states({
        {rwRENDERSTATETEXTUREADDRESSU, kAddressWrap},
        {rwRENDERSTATETEXTUREADDRESSV, kAddressWrap},
        {rwRENDERSTATEVERTEXALPHAENABLE, 1},
        {rwRENDERSTATEALPHATESTFUNCTION, kAlwaysPass},
        {rwRENDERSTATESRCBLEND, kBlendSourceAlpha},
        {rwRENDERSTATEDESTBLEND, kBlendInverseSourceAlpha},
        {rwRENDERSTATEFOGENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, 0},
        {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATECULLMODE, kCullNone},
        {rwRENDERSTATETEXTUREFILTER, kFilterLinear},
    });
    // Fetched once for the batch. DrawRequest measures through CurrentTextFont, so the font handed
    // to it must be that same one, or the stretch factors would not match the glyphs.
    const Rt2dFont *const font = CurrentTextFont();
    const int32_t fontSize = FontSize();
    for (const TextRequest &request : requests) {
        DrawRequest(request, font, fontSize);
    }
    // Called while the states above are still in force. The list may be the live queue, so a
    // callee that wants the texts later has to copy them.
    if (const auto told = GetUiServices().textsDrawn; told && !requests.empty())
        told(requests);
}
