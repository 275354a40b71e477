/*
 * Shows one message at a time and keeps the others in a queue. Update runs on the running and the
 * paused tick: it ends a message that is over or skipped, takes the next from the queue and draws
 * the current one. An id of -1 means that no message is up; otherwise the mode decides whether the
 * clock, a single tick or the speech manager ends it. ShowText replaces the current message
 * directly and leaves the queue waiting behind it.
 */
#include "ui/screen/show_text_manager.h"

#include <string>

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "platform/input_manager_base.h"
#include "ui/hud/hud_script.h"
#include "ui/hud/image_renderer.h"
#include "ui/text/special_character_renderer.h"
#include "ui/text/text_renderer.h"
#include "ui/text/wide_text.h"

namespace {

// The box and the two greens of the lines (the bright one a pixel up and left of the dark).
constexpr ImageColour kBoxColour = {0, 0, 0, 191};
constexpr TextColour kDarkGreen = {20, 132, 0, 255};
constexpr TextColour kBrightGreen = {35, 215, 0, 255};
// The anchor line of a subtitle is this far above the bottom; an information message's is as
// far above the middle, and 12 more.
constexpr int32_t kAnchorOffset = 72;
constexpr int32_t kInfoLift = 12;
// Lines wrapped to the screen width less this leave 20 pixels free on either side once centred.
constexpr int32_t kWrapMargin = 40;

// Speech entries are looked up by the decimal text id, so id 1234 asks for "1234".
std::string SpeechName(int32_t textId) { return std::to_string(textId); }

}  // namespace

// A true result also means that the speech manager exists, which is why callers then use it
// without a check of their own.
bool CanSpeak(const char *name)
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    const CSpeakManager *const speech = CSpeakManager::GetExisting();
    return config && config->IsSpeakEnabled() && speech && speech->IsSpeakValid(name);
}

void PlaySkipSound(const CHeldAudioObject &held, uint32_t owner)
{
    CAudioObject *const sound = held.Get();
    // The volume is set after Play has succeeded for this owner; if it fails, nothing is changed.
    if (sound && sound->Play(owner, nullptr))
        sound->SetVolume(owner, 0.5f);
}

CShowTextManager::CShowTextManager() : m_skipOwner(NewAudioOwnerId())
{
    // The button symbols of the messages' texts (until a level hands over their texture, the
    // font's glyphs stand in).
    if (!CSpecialCharacterRenderer::GetExisting()) {
        CSpecialCharacterRenderer::Create();
        // Remembered so that the destructor destroys the renderer only if this object created it.
        m_ownsSpecialCharacters = true;
    }
    BuildCamera();
    // With the toolkit closed there is no brush, and DrawText2d returns at once.
    if (Rt2dIsOpen())
        m_brush = Rt2dBrushCreate();
    ResizeCameraRastersEvent.AddDelegate(this, &CShowTextManager::OnCameraRastersResized, 0, "UnknownName");
    // The same handler serves both ticks, so subtitles, skipping and the queue go on while the
    // game is paused.
    RunningTickEvent.AddDelegate(this, &CShowTextManager::Update, 0);
    PausedTickEvent.AddDelegate(this, &CShowTextManager::Update, 0);
    hud_script::Publish(this, GetScriptTypeName(), GetGlobalName());
}

CShowTextManager::~CShowTextManager()
{
    // The script global and the delegates go before the brush and the camera, so that no script
    // call, tick or resize reaches a half-destroyed manager; a resize would build the camera anew.
    hud_script::RemoveGlobal(GetGlobalName());
    RunningTickEvent.RemoveDelegate(this, &CShowTextManager::Update);
    PausedTickEvent.RemoveDelegate(this, &CShowTextManager::Update);
    ResizeCameraRastersEvent.RemoveDelegate(this, &CShowTextManager::OnCameraRastersResized);
    if (m_brush)
        Rt2dBrushDestroy(m_brush);
    m_brush = nullptr;
    DestroyCamera();
    // Messages still waiting stop the speech.
    if (!m_queue.empty())
        if (CSpeakManager *const speech = CSpeakManager::GetExisting())
            speech->StopSpeak();
    m_queue.clear();
    if (m_ownsSpecialCharacters)
        CSpecialCharacterRenderer::DestroyInstance();
}

void CShowTextManager::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using M = CShowTextManager;
    binder->CreateClassTable(type);
    binder->AddMethod<M>(type, &M::ShowText, "ShowText");
    binder->AddMethod<M>(type, &M::ShowTextNoWait, "ShowTextNoWait");
    binder->AddMethod<M>(type, &M::EnqueueMessage, "EnqueueMessage");
    binder->AddMethod<M>(type, &M::IsQueueEmpty, "IsQueueEmpty");
    // The values scripts pass as the position to ShowText, ShowTextNoWait and EnqueueMessage.
    binder->AddConstant(type, float(SHOWTEXTPOS_INFO), "SHOWTEXTPOS_INFO");
    binder->AddConstant(type, float(SHOWTEXTPOS_SUBTITLE), "SHOWTEXTPOS_SUBTITLE");
}

void CShowTextManager::ShowText(int32_t textId, int32_t position)
{
    if (m_mode == kSpoken && CanSpeak(SpeechName(textId).c_str()))
        CSpeakManager::GetExisting()->StopSpeak();
    // Clears the current message but not the queue, so the next tick goes on with the first one
    // waiting.
    if (textId == -1) {
        EndMessage();
        return;
    }
    m_currentTextId = textId;
    m_position = position;
    m_startMs = GetSystemClockMs();
    // The request from ShowTextNoWait holds for this one message; it is reset so that the next
    // ShowText runs its full time again.
    if (m_oneTickRequest) {
        m_mode = kOneTick;
        m_durationMs = 0;
        m_oneTickRequest = false;
    } else {
        m_mode = kTimed;
        m_durationMs = kShowMs;
    }
}

void CShowTextManager::ShowTextNoWait(int32_t textId, int32_t position)
{
    m_oneTickRequest = true;
    ShowText(textId, position);
}

void CShowTextManager::EnqueueMessage(int32_t textId, int32_t position) { m_queue.push_back({textId, position}); }

void CShowTextManager::EndAllMessages()
{
    EndMessage();
    m_queue.clear();
}

bool CShowTextManager::IsShowing() const
{
    if (m_currentTextId == -1)
        return false;
    switch (m_mode) {
    case kTimed:
        // A message shown at 10000 ms still counts as showing at 12999 and is over at 13000.
        return GetSystemClockMs() - m_startMs < m_durationMs;
    case kOneTick:
        // Holds until Update has drawn the message and cleared its id.
        return true;
    case kSpoken: {
        const CSpeakManager *const speech = CSpeakManager::GetExisting();
        return speech && speech->IsSpeakPlaying();
    }
    case kNone:
        break;
    }
    return false;
}

// Stays false while the last message is still up with nothing behind it, so a script can wait for
// the end of a whole sequence.
bool CShowTextManager::IsQueueEmpty() const { return !IsShowing() && m_queue.empty(); }

void CShowTextManager::EndMessage()
{
    m_mode = kNone;
    m_startMs = 0;
    m_durationMs = 0;
    m_currentTextId = -1;
}

void CShowTextManager::ShowNextQueued()
{
    if (m_queue.empty())
        return;
    // Copied, because pop_front destroys the element.
    const Message next = m_queue.front();
    m_queue.pop_front();
    m_currentTextId = next.textId;
    m_position = next.position;
    const std::string name = SpeechName(next.textId);
    if (CanSpeak(name.c_str())) {
        CSpeakManager::GetExisting()->PlaySpeakWithPriority(name.c_str(), kSpeechPriority);
        // No time is kept for a spoken message, as IsShowing asks the speech manager instead. If
        // no speech is playing at the next tick, the message gives way to the next one.
        m_mode = kSpoken;
        m_startMs = 0;
        m_durationMs = 0;
    } else {
        m_mode = kTimed;
        m_startMs = GetSystemClockMs();
        m_durationMs = kShowMs;
    }
}

void CShowTextManager::Update()
{
    // Stays false when nothing is showing, so an ended message is cleared and its successor
    // started and drawn in the same tick.
    bool keep = false;
    if (IsShowing()) {
        CInputManagerBase *const input = CInputManagerBase::GetCurrent();
        // Without an input manager the message cannot be skipped and runs its course.
        keep = !(input && input->IsKeyTrigged(CInputManagerBase::kListenerA,
                                               DIGITAL_INPUT_ACTION_SHOWTEXT_OK));
        // Skipping a timed message makes no sound; a spoken one also has its speech stopped.
        if (!keep && m_mode == kSpoken) {
            PlaySkipSound(m_skipSound, m_skipOwner);
            if (CSpeakManager *const speech = CSpeakManager::GetExisting())
                speech->StopSpeak();
        }
    }
    if (!keep) {
        EndMessage();
        ShowNextQueued();
    }
    if (m_currentTextId == -1)
        return;
    // Information belongs to the running game: while it is paused, it goes unseen.
    if (m_position == SHOWTEXTPOS_INFO && !CLogicManager::IsRunning()) {
        // The message is dropped, not held back: the next tick finds nothing showing and takes
        // another from the queue, so queued information is used up during a pause.
        m_currentTextId = -1;
        return;
    }
    Draw();
    // Cleared after drawing, so the message is seen exactly once.
    if (m_mode == kOneTick)
        m_currentTextId = -1;
}

void CShowTextManager::Draw() const
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts)
        return;
    const int32_t width = CImageRenderer::GetScreenWidth();
    const int32_t height = CImageRenderer::GetScreenHeight();
    // The height at which the block of lines is centred: on a screen 480 high, 408 for a subtitle
    // and 240 - 12 - 72 = 156 for information.
    const int32_t anchor =
        m_position == SHOWTEXTPOS_SUBTITLE ? height - kAnchorOffset : height / 2 - kInfoLift - kAnchorOffset;
    WideText text;
    text.FormatId(m_currentTextId, false);
    WideTextList lines;
    WrapWideText(lines, text, float(width - kWrapMargin), 1.0f);
    const float widest = GetMaxLineWidth(lines);
    const float font = texts->GetFontHeight();
    const float count = float(lines.size());
    // Half the block lies on each side of the anchor: two lines of a 20-pixel font around 408
    // start at 388.
    const float top = float(anchor) - font * count * 0.5f;
    if (CImageRenderer *const images = CImageRenderer::GetExisting()) {
        // Reaches 6 pixels past the widest line on the left and right and 2 beyond the block at
        // top and bottom. A widest line of 200 on a 640 screen gives x = 214 and a width of 212.
        const ImageRect box = {(float(width) - widest) * 0.5f - 6.0f, top - 2.0f, widest + 12.0f, font * count + 4.0f};
        images->RenderImage(-1, box, kBoxColour);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line is centred by its own width, not by that of the widest.
        const float lineWidth = texts->GetTextWidth(lines[i]);
        const int32_t x = int32_t((float(width) - lineWidth) * 0.5f);
        const int32_t y = int32_t(top + float(i) * font);
        texts->RenderText(lines[i], x, y, int32_t(lineWidth), int32_t(font), kDarkGreen);
        texts->RenderText(lines[i], x - 1, y + 1, int32_t(lineWidth), int32_t(font), kBrightGreen);
    }
}
