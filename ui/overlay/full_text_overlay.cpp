/*
 * Carries a screen from its attributes to its drawing. HandleAttributes fills in layout and
 * colours, Show takes the input focus and hooks Update to the running tick, and Update moves the
 * clock on and calls the derived class's Draw. Hide undoes what Show did, and the destructor calls
 * it too, so that neither the focus nor the delegate outlives the object. The draw helpers look up
 * their renderer at each call instead of keeping a pointer to it.
 */
#include "ui/overlay/full_text_overlay.h"

#include <cmath>

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "platform/input_manager_base.h"
#include "ui/hud/hud_script.h"
#include "ui/screen/show_text_manager.h"
#include "ui/text/localization_manager.h"

void CFullTextOverlay::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CFullTextOverlay;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::Hide, "Hide");
    binder->AddMethod<C>(type, &C::IsRunning, "IsRunning");
    binder->AddMethod<C>(type, &C::SetControlText, "SetControlText");
    binder->AddMethod<C>(type, &C::SetLevelName, "SetLevelName");
    // Virtual: a screen's own override applies.
    binder->AddMethod<C>(type, &C::SetRunning, "SetRunning");
}

CFullTextOverlay::CFullTextOverlay(const AttributePacket &packet)
    : RWS::CAttributeHandler(packet), m_soundOwner(NewAudioOwnerId())
{
    // The class factory hands the packet to HandleAttributes once the object is made.
}

CFullTextOverlay::~CFullTextOverlay()
{
    // A virtual call in a destructor stops at this class anyway; a derived screen that overrides
    // Hide must clean up its own part in its own destructor.
    CFullTextOverlay::Hide();
    if (m_published)
        hud_script::RemoveGlobal(GetInstanceName(), this);
}

void CFullTextOverlay::PublishScriptObject(const char *scriptTypeName)
{
    // An entity without a name gets no script global, and m_published stays false so the
    // destructor has nothing to withdraw.
    if (!*GetInstanceName())
        return;
    hud_script::Publish(this, scriptTypeName, GetInstanceName());
    m_published = true;
}

void CFullTextOverlay::HandleAttributes(const AttributePacket &packet)
{
    // A field changes just when its command is present and its value can be read; otherwise the
    // default or an earlier packet's value stays. If a command is repeated, the last value read
    // wins.
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        int32_t i = 0;
        uint32_t u = 0;
        float f = 0.0f;
        switch (it.GetCommandId()) {
        case kCmdRowSpacing:
            if (command.ReadInt32(i))
                m_rowSpacing = i;
            break;
        case kCmdColumnX:
            if (command.ReadInt32(i))
                m_columnX = i;
            break;
        case kCmdFirstRowY:
            if (command.ReadInt32(i))
                m_firstRowY = i;
            break;
        case kCmdGoalXOffset:
            if (command.ReadInt32(i))
                m_goalXOffset = i;
            break;
        case kCmdTitleY:
            if (command.ReadInt32(i))
                m_titleY = i;
            break;
        case kCmdControlX:
            if (command.ReadInt32(i))
                m_controlX = i;
            break;
        case kCmdControlY:
            if (command.ReadInt32(i))
                m_controlY = i;
            break;
        case kCmdShadow:
            if (command.ReadInt32(i))
                m_shadow = i != 0;
            break;
        case kCmdTextColour:
            if (command.ReadUInt32(u))
                m_textColour = u;
            break;
        case kCmdShadowColour:
            if (command.ReadUInt32(u))
                m_shadowColour = u;
            break;
        case kCmdTitleScale:
            if (command.ReadFloat(f))
                m_titleScale = f;
            break;
        default:
            break;
        }
    }
}

void CFullTextOverlay::ReleaseFocus()
{
    // Focus id 0 is as much a held focus as any other: it goes back too, or the game would
    // never get its controls again. A manager that went (or was replaced) is not touched.
    if (m_focusId >= 0 && m_focusOwner && m_focusOwner == CInputManagerBase::GetCurrent())
        m_focusOwner->UnAcquireFocus(m_focusId);
    // Cleared whether or not a focus was given back, so a second call, such as Hide followed by
    // the destructor, does nothing.
    m_focusId = kNoFocus;
    m_focusOwner = nullptr;
}

void CFullTextOverlay::Show()
{
    // Given back before a new one is taken: a second Show would otherwise overwrite m_focusId, and
    // the earlier focus could not be returned.
    ReleaseFocus();
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent()) {
        m_focusId = input->AcquireFocus();
        m_focusOwner = input;
    }
    // Returning here keeps m_startTime for a screen already running, since m_elapsedTime counts
    // from it. It also skips the subscription, so the first Show must come before
    // SetRunning(true).
    if (m_running)
        return;
    if (!m_subscribed) {
        // Update is virtual, so a derived override runs on the tick. Hide must name the same
        // object and method to remove it.
        RunningTickEvent.AddDelegate(this, &CFullTextOverlay::Update, 0, "CFullTextOverlay::Update");
        m_subscribed = true;
    }
    // The clock starts at Show, not at SetRunning: shown at 5000, set running at 6000 and updated
    // at 7000, the screen has 2000 ms elapsed.
    m_startTime = GetGameClockMs();
    m_currentTime = m_startTime;
}

void CFullTextOverlay::Hide()
{
    ReleaseFocus();
    if (m_subscribed) {
        RunningTickEvent.RemoveDelegate(this, &CFullTextOverlay::Update);
        m_subscribed = false;
    }
}

void CFullTextOverlay::Update()
{
    if (m_running) {
        m_currentTime = GetGameClockMs();
        // Unsigned subtraction stays right when the 32-bit time wraps: from 4294967000 to 200
        // gives 496.
        m_elapsedTime = m_currentTime - m_startTime;
    }
    Draw();
}

void CFullTextOverlay::EndMessagesOfPlay()
{
    if (CShowTextManager *const messages = CShowTextManager::GetExisting())
        messages->EndAllMessages();
}

bool CFullTextOverlay::IsActionTriggered(int32_t action)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    // A focus id has meaning for the manager that gave it. Once that manager is replaced, the
    // answer is false until Show takes a new focus.
    return m_focusId >= 0 && input && input == m_focusOwner && input->IsKeyTrigged(m_focusId, action);
}

bool CFullTextOverlay::IsActionDown(int32_t action) const
{
    const CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    return m_focusId >= 0 && input && input == m_focusOwner && input->IsButtonDown(m_focusId, action);
}

void CFullTextOverlay::PlayHeldSound(const CHeldAudioObject &held) const
{
    // The sound is asked for at each call, as it may be gone by then; without one nothing plays.
    if (CAudioObject *const sound = held.Get())
        sound->Play(m_soundOwner, nullptr);
}

void CFullTextOverlay::SplitMilliseconds(uint32_t milliseconds, int32_t &minutes, int32_t &seconds,
                                         int32_t &hundredths)
{
    // For 150500 ms, t is 150.5, m is 2, r is 30.5 and s is 30, so the parts are 2, 30 and 50.
    // Fractions are cut off, not rounded. Above 16777216 ms a float no longer holds every
    // millisecond.
    const float t = float(milliseconds) * 0.001f;
    const float m = std::floor(t * 0.016666668f);
    const float r = t - m * 60.0f;
    const float s = std::floor(r);
    minutes = int32_t(m);
    seconds = int32_t(s);
    hundredths = int32_t(std::floor((r - s) * 100.0f));
}

TextColour CFullTextOverlay::TextColourOf(uint32_t argb)
{
    // Each cast keeps the low eight bits after the shift: 0xFF102030 gives red 0x10, green 0x20,
    // blue 0x30 and alpha 0xFF.
    return TextColour{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

void CFullTextOverlay::DrawWrappedCentredText(int32_t textId, const TextArgs &args, int32_t x, int32_t y,
                                              int32_t width, TextColour colour, float scale)
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts)
        return;
    const auto fontHeight = int32_t(texts->GetFontHeight());
    WideText formatted;
    formatted.Format(textId, args, false);
    WideText text;
    // Placeholders are replaced before the text is wrapped, because the replacement can change how
    // wide the lines are.
    ReplaceInputButtonPlaceholders(text, formatted);
    WideTextList lines;
    WrapWideText(lines, text, float(width), scale);
    for (const WideText &line : lines) {
        const auto w = int32_t(texts->GetTextWidth(line) * scale);
        const auto h = int32_t(texts->GetTextHeight(line) * scale);
        // The middle of the band less half the line: with x = 100, width = 400 and w = 200 the
        // line starts at 200.
        const auto lineX = int32_t(float(width) * 0.5f + float(x) - float(w) * 0.5f);
        texts->RenderText(line, lineX, y, w, h, colour);
        // Lines advance by the font height, not by their own measured height, so the spacing stays
        // even.
        y += int32_t(float(fontHeight) * scale);
    }
}

void CFullTextOverlay::DrawRightAlignedText(const char *text, int32_t x, int32_t y, TextColour colour)
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts || !text)
        return;
    WideText wide;
    wide.AssignNarrow(text);
    const auto w = int32_t(texts->GetTextWidth(wide));
    const auto h = int32_t(texts->GetTextHeight(wide));
    texts->RenderText(wide, x - w, y, w, h, colour);
}

void CFullTextOverlay::DrawText(const WideText &text, int32_t x, int32_t y, TextColour colour)
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts)
        return;
    texts->RenderText(text, x, y, int32_t(texts->GetTextWidth(text)), int32_t(texts->GetTextHeight(text)), colour);
}

void CFullTextOverlay::DrawNarrowText(const char *text, int32_t x, int32_t y, TextColour colour)
{
    if (!text)
        return;
    WideText wide;
    wide.AssignNarrow(text);
    DrawText(wide, x, y, colour);
}

void CFullTextOverlay::DrawImage(int32_t image, float x, float y, float xScale, float yScale, bool centred)
{
    CImageRenderer *const images = CImageRenderer::GetExisting();
    if (!images)
        return;
    const auto width = float(images->GetImageWidth(image));
    const auto height = float(images->GetImageHeight(image));
    // The shift is taken from the unscaled size, so the image's middle falls on (x, y) at xScale 4
    // and yScale 3, where it is drawn at four times its size.
    if (centred) {
        x -= width * 2.0f;
        y -= height * 2.0f;
    }
    images->RenderImage(image, ImageRect{x, y, width * xScale, height * yScale * 1.3333334f},
                        ImageColour{255, 255, 255, 255});
}

void CFullTextOverlay::DrawRightAlignedTextShadowed(const char *text, int32_t x, int32_t y, TextColour colour) const
{
    if (m_shadow)
        DrawRightAlignedText(text, x + kShadowOffset, y + kShadowOffset, TextColourOf(m_shadowColour));
    DrawRightAlignedText(text, x, y, colour);
}

void CFullTextOverlay::DrawTextShadowed(const WideText &text, int32_t x, int32_t y, TextColour colour) const
{
    if (m_shadow)
        DrawText(text, x + kShadowOffset, y + kShadowOffset, TextColourOf(m_shadowColour));
    DrawText(text, x, y, colour);
}

void CFullTextOverlay::DrawFormattedTextShadowed(int32_t textId, const TextArgs &args, int32_t x, int32_t y,
                                                 TextColour colour) const
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts)
        return;
    // The rectangle is one font height tall and as wide as the formatted text; the shadow takes
    // the same size, so both copies are scaled alike.
    const TextRect rect = {x, y, int32_t(texts->GetFormattedTextWidth(textId, args)), int32_t(texts->GetFontHeight())};
    if (m_shadow) {
        const TextRect shadow = {x + kShadowOffset, y + kShadowOffset, rect.w, rect.h};
        texts->RenderScaledFormattedText(textId, args, shadow, TextColourOf(m_shadowColour));
    }
    texts->RenderScaledFormattedText(textId, args, rect, colour);
}

int32_t OverlayFontSize()
{
    const CLocalizationManager *const languages = CLocalizationManager::GetExisting();
    const int32_t size = languages ? languages->GetFontSize() : 15;
    // A size in between is not moved to the nearest one: 30 gives 15, which the briefing layout's
    // switch handles in its default case.
    return size == 24 || size == 36 ? size : 15;
}
