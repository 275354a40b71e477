/*
 * Runs the conversation panel from the render event. The print methods end in SetText, which
 * stores the text, stamps the time and starts the speech; Show sets the number of lines and calls
 * Activate, which subscribes Render and takes the input focus. From then on Render slides the
 * panel towards its target height, asks IsPrinting whether the text still stands, and calls
 * Deactivate once a panel without lines has slid shut. Hide therefore only has to drop the content
 * and the lines.
 */
#include "ui/screen/conversation_hud.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "platform/input_manager_base.h"
#include "render/wb_render.h"
#include "ui/hud/hud_panel.h"
#include "ui/hud/hud_script.h"
#include "ui/hud/image_renderer.h"
#include "ui/screen/show_text_manager.h"
#include "ui/text/text_renderer.h"

namespace {

constexpr const char *kGlobal = "CConversationHUD";
constexpr TextColour kLineColour = {172, 255, 0, 255};
// The lines fill this share of the panel's width.
constexpr float kWrapShare = 0.85f;
constexpr int32_t kTextTop = 40;
// The subtitles draw before the panel's own additive drawing.
constexpr int kRenderPriority = -1;

// Argument 1 is the object table, then the text id, the table of argument strings and the
// speech name.
int ScriptPrintFormattedTextById(scr_State *L)
{
    // The panel comes from the singleton, so the object table in argument 1 is never read.
    CConversationHUD *const hud = CConversationHUD::GetExisting();
    if (!hud)
        return 0;
    const std::vector<std::string> strings = ScriptReadStringArray(L, 3);
    TextArgs args;
    // The loop takes references, so the pointers lead into the strings vector, which must stay
    // alive until the print call below has returned.
    for (const std::string &s : strings)
        args.push_back(s.c_str());
    const char *const speech = scr_isstring(L, 4) ? scr_tostring(L, 4) : "";
    // A std::string can't be built from a null pointer, hence the second check. An empty name
    // means no speech to SetText.
    hud->PrintFormattedTextById(ScriptReadInt(L, 2), args, speech ? speech : "");
    return 0;
}

// A script's show time in milliseconds: one that is not positive (or not a number) shows for no
// time, one beyond the clock's range for ever.
uint32_t ShowTimeMs(float seconds)
{
    const float ms = seconds * 1000.0f;
    if (!(ms > 0.0f))
        return 0;
    // The limit is tested before the cast because converting a float outside the range of uint32_t
    // is undefined. An ordinary value such as 4.0 seconds gives 4000.
    return ms >= 4294967295.0f ? UINT32_MAX : uint32_t(ms);
}

}  // namespace

CConversationHUD::CConversationHUD() : m_skipOwner(NewAudioOwnerId())
{
    hud_script::Publish(this, GetScriptTypeName(), kGlobal);
}

RWS::CAttributeHandler *CConversationHUD::Create(const AttributePacket &packet) { return CreateFromPacket(packet); }

CConversationHUD::~CConversationHUD()
{
    // Comes first so that the render event no longer calls Render on this object and the focus
    // goes back while its id is still known.
    Deactivate();
    hud_script::RemoveGlobal(kGlobal);
}

void CConversationHUD::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CConversationHUD;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::PrintTextById, "PrintTextById");
    binder->AddFunction(type, ScriptPrintFormattedTextById, "PrintFormattedTextById");
    binder->AddMethod<C>(type, &C::IsPrinting, "IsPrinting");
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::Hide, "Hide");
    binder->AddMethod<C>(type, &C::IsShown, "IsShown");
    binder->AddMethod<C>(type, &C::SetNoiseLevel, "SetNoiseLevel");
    binder->AddMethod<C>(type, &C::SetShowTime, "SetShowTime");
    binder->AddMethod<C>(type, &C::SetPauseAdvance, "SetPauseAdvance");
    binder->AddMethod<C>(type, &C::SetCurrentCharacter, "SetCurrentCharacter");
    binder->AddMethod<C>(type, &C::SetPaused, "SetPaused");
    binder->AddMethod<C>(type, &C::SetRunning, "SetRunning");
    binder->AddMethod<C>(type, &C::IsKeyTrigged, "IsKeyTrigged");
}

void CConversationHUD::PrintTextById(int32_t textId, std::string speechName)
{
    WideText text;
    text.FormatId(textId, false);
    SetText(text, std::move(speechName));
}

void CConversationHUD::PrintFormattedTextById(int32_t textId, const TextArgs &args, std::string speechName)
{
    WideText text;
    text.Format(textId, args, false);
    SetText(text, std::move(speechName));
}

void CConversationHUD::SetText(const WideText &text, std::string speechName)
{
    m_text = text;
    m_skipped = false;
    // IsPrinting measures the show time against this stamp, so both must read the same clock.
    m_startMs = GetSystemClockMs();
    if (CSpeakManager *const speech = CSpeakManager::GetExisting()) {
        // The name is kept only for a speech that was found valid and started; IsPrinting then
        // follows the speech. An unknown name is cleared, and the text falls back to the show
        // time.
        if (!speechName.empty() && speech->IsSpeakValid(speechName.c_str())) {
            speech->PlaySpeakWithPriority(speechName.c_str(), kSpeechPriority);
            m_speechName = std::move(speechName);
        } else {
            m_speechName.clear();
        }
    }
}

// The checks run in a fixed order: no text or an already confirmed one, then the confirm key, then
// waiting for confirmation, then the show time or the speech. Render clears the text as soon as
// this returns false, so the answer also decides how long the text lives.
bool CConversationHUD::IsPrinting()
{
    if (m_text.IsEmpty() || m_skipped)
        return false;
    CSpeakManager *const speech = CSpeakManager::GetExisting();
    // Read before the other conditions, so a confirm ends a waiting, timed or spoken text alike,
    // but after the check above, so no key is read when there is nothing to confirm.
    if (IsKeyTrigged(DIGITAL_INPUT_ACTION_SHOWTEXT_OK)) {
        PlaySkipSound(m_skipSound, m_skipOwner);
        if (speech && speech->IsSpeakPlaying())
            speech->StopSpeak();
        m_skipped = true;
        return false;
    }
    // While this is set, neither the show time nor the end of the speech ends the text.
    if (m_waitForConfirm)
        return true;
    // With a show time of 4 seconds and a stamp of 10000, the text prints at 13999 and has ended
    // at 14000. A show time of 0 ends it at the first check.
    if (m_speechName.empty())
        return GetSystemClockMs() - m_startMs < ShowTimeMs(m_showTime);
    return speech && speech->IsSpeakPlaying();
}

void CConversationHUD::Show(int32_t lines)
{
    if (lines == 0) {
        Hide();
        return;
    }
    // The panel height is not reset, so a panel still open slides on from where it stands to the
    // new target.
    m_lines = lines;
    Activate();
}

void CConversationHUD::Hide()
{
    m_text.Clear();
    m_lines = 0;
    m_currentCharacter.clear();
}

void CConversationHUD::SetNoiseLevel(float level)
{
    // Limits the level to 0..1: 1.5 becomes 1 and -0.2 becomes 0. A value that is not a number
    // fails both comparisons and becomes 0 too.
    m_noiseLevel = level > 1.0f ? 1.0f : (level > 0.0f ? level : 0.0f);
}

void CConversationHUD::SetPaused() { CLogicManager::Pause(); }

void CConversationHUD::SetRunning() { CLogicManager::Resume(); }

bool CConversationHUD::IsKeyTrigged(int32_t action)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    // A focus id means something only to the manager that gave it out, so the key is ignored when
    // another manager has become current.
    return m_focusId >= 0 && input && input == m_focusOwner && input->IsKeyTrigged(m_focusId, action);
}

void CConversationHUD::Activate()
{
    // Show may be called on an open panel; the check keeps Render from being subscribed twice.
    // Without a render singleton the pointer stays null and the next Show tries again.
    if (!m_renderEvent) {
        if (CWbRender *const render = CWbRender::GetExisting()) {
            m_renderEvent = &render->m_EventRenderAdditive;
            m_renderEvent->AddDelegate(this, &CConversationHUD::Render, kRenderPriority);
        }
    }
    // A panel already open keeps the focus it holds: a second one would never be given back,
    // and the game would not get its controls again once the conversation ends.
    if (m_focusId < 0) {
        if (CInputManagerBase *const input = CInputManagerBase::GetCurrent()) {
            const int32_t focus = input->AcquireFocus();
            if (focus >= 0) {
                m_focusId = focus;
                m_focusOwner = input;
            }
        }
    }
    if (CHUD *const hud = CHUD::GetExisting()) {
        hud->SetHeight(0);
        hud->Show();
    }
}

// Runs both from Render and from the destructor. The subscription and the focus are given back
// only if held and are then marked as gone, so a second call passes over them.
void CConversationHUD::Deactivate()
{
    if (m_renderEvent) {
        // An event that went with its render singleton is not touched.
        if (CWbRender *const render = CWbRender::GetExisting(); render && m_renderEvent == &render->m_EventRenderAdditive)
            m_renderEvent->RemoveDelegate(this, &CConversationHUD::Render);
        m_renderEvent = nullptr;
    }
    if (m_focusId >= 0) {
        // The stored pointer is compared before it is used, so a manager that is no longer current
        // is not called.
        if (m_focusOwner && m_focusOwner == CInputManagerBase::GetCurrent())
            m_focusOwner->UnAcquireFocus(m_focusId);
        m_focusId = -1;
        m_focusOwner = nullptr;
    }
    if (CHUD *const hud = CHUD::GetExisting()) {
        hud->SetHeight(0);
        if (hud->IsRunning())
            hud->Hide();
    }
}

void CConversationHUD::Render(RwCamera *)
{
    CHUD *const hud = CHUD::GetExisting();
    const CTextRenderer *const texts = CTextRenderer::GetExisting();
    const float half = hud ? hud->GetBottomHeight() * 0.5f : 0.0f;
    const float font = texts ? texts->GetFontHeight() : 0.0f;
    const float textHeight = font * float(m_lines);
    // With a font height of 20, a bottom height of 40 and 2 lines, the target is 40 + 20 + 60 =
    // 120. At 25 a frame the panel stands at 25, 50, 75, 100 and then 120. The min and max land
    // exactly on the target, so the sixth frame finds the heights equal and marks the panel as
    // fully shown.
    const float target = m_lines > 0 ? textHeight + half + kPanelExtra : 0.0f;
    if (m_panelHeight > target)
        m_panelHeight = std::max(m_panelHeight - m_slideStep, target);
    else if (m_panelHeight < target)
        m_panelHeight = std::min(m_panelHeight + m_slideStep, target);
    else
        m_fullyShown = true;
    if (target <= 0.0f && m_panelHeight <= 0.0f) {
        // The only place that takes the flag back, so IsShown stays true during the closing slide.
        // The return keeps the rest of the frame from working on the panel just given back.
        m_fullyShown = false;
        Deactivate();
        return;
    }
    if (hud) {
        hud->SetHeight(int32_t(m_panelHeight));
        hud->SetDisplayImage(m_currentCharacter);
        hud->SetNoiseLevel(m_noiseLevel);
    }
    if (IsPrinting())
        DrawText();
    else
        m_text.Clear();
}

void CConversationHUD::DrawText()
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    const CHUD *const hud = CHUD::GetExisting();
    if (!texts || !hud)
        return;
    const int32_t width = CImageRenderer::GetScreenWidth();
    const int32_t wrap = int32_t(hud->GetWidth() * kWrapShare);
    WideTextList lines;
    WrapWideText(lines, m_text, float(wrap), 1.0f);
    const int32_t font = int32_t(texts->GetFontHeight());
    const int32_t textHeight = int32_t(texts->GetFontHeight() * float(m_lines));
    // Centres the wrapped lines in the room reserved for them. With a font of 20, room for 3 lines
    // and 2 wrapped lines, this is (60 - 40) / 2 + 40 = 50. More lines than room make the
    // difference negative and move the block up.
    const int32_t base = (textHeight - int32_t(lines.size()) * font) / 2 + kTextTop;
    const int32_t left = (width - wrap) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t lineWidth = int32_t(texts->GetTextWidth(lines[i]));
        const int32_t x = (wrap - lineWidth) / 2 + left - 2;
        const int32_t y = base - 2 + int32_t(i) * (font - 2);
        texts->RenderText(lines[i], x, y, lineWidth, font, kLineColour);
    }
}
