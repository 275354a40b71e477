/*
 * Runs a modal message box: it wraps a message into lines, stops the game's logic and mutes its
 * audio, then polls input and draws in a loop of its own until an answer comes. Show turns a
 * message type into text and hands it to ShowMessage, which lays the box out and alternates Answer
 * and Draw. An answer of 0 means none yet, so the caller's two values double as results and as
 * label numbers. Open and Close bracket the pause, and m_open tells whether there is anything to
 * undo. A kShow box outlives its call and holds the pause, the mute and the input focus until
 * Close.
 */
#include "game/flow/requester.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "game/objects/gameplay_services.h"
#include "platform/input_manager_base.h"
#include "platform/input_manager_win32.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

// Indexed by message type; the length must agree with the bound of 32 in RequesterMessageTextId.
constexpr int32_t kMessageTextIds[32] = {
    9101, 9102, 9203, 9204, 9205, 9301, 9302, 9304, 9306, 9308, 9310, 9311, 9390, 9401, 9403, 9405,
    9406, 9407, 9408, 9601, 9701, 9702, 9704, 9705, 9801, 9802, 9001, 9002, 9003, 9004, 9005, 9006,
};

// The button symbols the text renderer draws for OK and cancel.
constexpr uint16_t kOkSymbol = 0xA4;
constexpr uint16_t kCancelSymbol = 0xA3;
// Added once per drawn frame, not per unit of time, so the highlight takes about 15 frames to rise
// and as many to fall.
constexpr float kPulseStep = 1.0f / 15.0f;

// Whether a Show of the mode and values could ever end with an answer: a box of buttons or of a
// choice whose two values are both 0 waits for an answer no input gives.
bool CanAnswer(int32_t mode, int32_t first, int32_t second)
{
    // kShow ends by its frame count and kTimed by the clock, so neither depends on the values
    // being non-zero.
    switch (mode) {
    case CRequester::kShow:
    case CRequester::kTimed:
        return true;
    case CRequester::kButtons:
    case CRequester::kChoice:
        return first != 0 || second != 0;
    default:
        return false;
    }
}

// Without a renderer every width is 0, so RequesterWrap puts the whole message on the first line.
float TextWidth(const WideText &text)
{
    const CTextRenderer *const renderer = CTextRenderer::GetExisting();
    return renderer ? renderer->GetTextWidth(text) : 0.0f;
}

WideText SymbolAndLabel(uint16_t symbol, int32_t label)
{
    WideText text;
    text.Append(symbol);
    text.Append(uint16_t(' '));
    text.Append(CRequester::GetButtonText(label));
    return text;
}

void PollInput()
{
    if (CInputManagerWin32 *const desktop = CInputManagerWin32::GetExisting())
        desktop->OnTick();
}

// Without an input manager no action is ever reported, and a box waiting for buttons then ends
// only when its frame callback returns false.
bool Trigged(int32_t focus, int32_t action)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    return input && input->IsKeyTrigged(focus, action);
}

}  // namespace

int32_t RequesterMessageTextId(int32_t type) { return type >= 0 && type < 32 ? kMessageTextIds[type] : -1; }

void RequesterWrap(const WideText &message, int32_t maxWidth, const RequesterTextWidth &width,
                   WideText lines[kRequesterLineCount])
{
    for (int i = 0; i < kRequesterLineCount; ++i)
        lines[i].Clear();
    int line = 0;
    WideText word;
    for (size_t i = 0; i < message.Length() && line < kRequesterLineCount; ++i) {
        word.Append(message[i]);
        // A word is complete at a space or at the message's last character; without the second
        // condition a message not ending in a space would lose its last word.
        if (message[i] != uint16_t(' ') && i + 1 < message.Length())
            continue;
        if (width(lines[line]) + width(word) > float(maxWidth))
            ++line;
        // The step to the next line may have gone past the array; the word is then discarded and
        // the loop's condition ends the wrapping.
        if (line < kRequesterLineCount)
            lines[line].Append(word);
        word.Clear();
    }
}

TextColour RequesterHighlight(TextColour c, float p)
{
    const auto towards = [p](uint8_t value) { return uint8_t(value + int32_t(float(255 - value) * p)); };
    return {towards(c.red), towards(c.green), towards(c.blue), c.alpha};
}

WideText CRequester::GetMessageText(int32_t type)
{
    // A type without a text id shows no message.
    const int32_t id = RequesterMessageTextId(type);
    return id < 0 ? WideText() : WideText(id);
}

// Labels count from 1, so label 1 gives the text at kRequesterFirstLabelTextId. The sum is made in
// 64 bits so that a large label cannot overflow before the check.
WideText CRequester::GetButtonText(int32_t label)
{
    // A label whose text id would not fit an id has no text.
    const int64_t id = int64_t(kRequesterFirstLabelTextId) - 1 + label;
    return id <= INT32_MAX ? WideText(int32_t(id)) : WideText();
}

CRequester::CRequester() = default;

// A kShow box may still be up here; closing it resumes the logic and the audio.
CRequester::~CRequester() { Close(); }

// Does not set m_open; ShowMessage does so later. Close does nothing until then, so a return
// between the two would leave the logic paused.
void CRequester::Open()
{
    CLogicManager::Pause();
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->SetEnabled(false);
}

// Can be called at any time, since a box that is not open is left alone and Resume is thus called
// once for each Pause.
void CRequester::Close()
{
    if (!m_open)
        return;
    CLogicManager::Resume();
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->SetEnabled(true);
    m_open = false;
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent())
        input->UnAcquireFocus(m_inputFocus);
    m_inputFocus = -1;
}

void CRequester::PlaySound(const CHeldAudioObject &held)
{
    CAudioObject *const sound = held.Get();
    CAudioSystem *const audio = CAudioSystem::GetExisting();
    if (!audio || !sound)
        return;
    sound->Play(0, nullptr);
    audio->Update();
}

// Returns the box's result for this frame, 0 to keep it running. kShow falls to the default and
// never answers.
int32_t CRequester::Answer(int32_t mode, int32_t first, int32_t second, uint32_t startMs, int32_t duration)
{
    switch (mode) {
    case kTimed:
        // An elapsed notice answers 2, whatever values the caller passed; a duration of 0 ends on
        // the first pass.
        return int64_t(GetMillisecondTime() - startMs) >= int64_t(duration) ? 2 : 0;
    case kButtons: {
        int32_t answer = 0;
        if (Trigged(m_inputFocus, DIGITAL_INPUT_ACTION_MENU_OK)) {
            PlaySound(m_selectSound);
            answer = first;
        }
        // Tested after OK, so when both are pressed in one frame cancel's value wins. A second
        // value of 0 means there is no cancel button.
        if (Trigged(m_inputFocus, DIGITAL_INPUT_ACTION_MENU_CANCEL) && second != 0) {
            PlaySound(m_selectSound);
            answer = second;
        }
        return answer;
    }
    // Up and down pick a value directly, without wrapping round. They are handled before OK, so a
    // move and a confirmation in the same frame return the newly chosen value.
    case kChoice:
        if (Trigged(m_inputFocus, DIGITAL_INPUT_ACTION_MENU_UP)) {
            PlaySound(m_moveSound);
            m_selection = first;
        }
        if (Trigged(m_inputFocus, DIGITAL_INPUT_ACTION_MENU_DOWN)) {
            PlaySound(m_moveSound);
            m_selection = second;
        }
        if (Trigged(m_inputFocus, DIGITAL_INPUT_ACTION_MENU_OK)) {
            PlaySound(m_selectSound);
            return m_selection;
        }
        return 0;
    default:
        return 0;
    }
}

void CRequester::Draw(int32_t mode, const Layout &l)
{
    RwCamera *const camera = GetMainCamera();
    if (!camera || !RwCameraGetRaster(camera))
        return;
    RwRGBA clear = {m_background.red, m_background.green, m_background.blue, m_background.alpha};
    RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    CTextRenderer *const text = CTextRenderer::GetExisting();
    if (text && RwCameraBeginUpdate(camera)) {
        // Drops texts already queued by the game, which would otherwise be drawn over the box by
        // DrawQueuedTexts.
        text->Clear();
        for (int i = 0; i < kRequesterLineCount; ++i) {
            if (m_lines[i].IsEmpty())
                continue;
            const int32_t width = int32_t(text->GetTextWidth(m_lines[i]));
            // Text line i sits i + 1 line heights below the top margin: with a top of 60 and a
            // line height of 20, the first is at 80. Empty lines are skipped but keep their space.
            text->RenderText(m_lines[i], l.width / 2 - width / 2, l.top + l.lineHeight * (i + 1), width, l.lineHeight,
                             m_textColour);
        }
        const int32_t bottomRow = l.height - l.lineHeight - l.top;
        const auto labelWidth = [text](const WideText &label) { return int32_t(text->GetTextWidth(label)); };
        if (mode == kButtons) {
            const int32_t w = labelWidth(m_firstLabel);
            text->RenderText(m_firstLabel, l.width - w - l.margin, bottomRow, w, l.lineHeight, m_textColour);
            if (!m_secondLabel.IsEmpty())
                text->RenderText(m_secondLabel, l.margin, bottomRow, labelWidth(m_secondLabel), l.lineHeight,
                                 m_textColour);
        } else if (mode == kChoice) {
            // The pulse swings between 0 and 1, clamped at both ends before it turns, and sets how
            // bright the selected label is.
            if (m_pulseFalling) {
                m_pulse -= kPulseStep;
                if (m_pulse <= 0.0f) {
                    m_pulse = 0.0f;
                    m_pulseFalling = false;
                }
            } else {
                m_pulse += kPulseStep;
                if (m_pulse >= 1.0f) {
                    m_pulse = 1.0f;
                    m_pulseFalling = true;
                }
            }
            const TextColour highlight = RequesterHighlight(m_textColour, m_pulse);
            const bool firstSelected = m_selection != m_secondValue;
            const int32_t w1 = labelWidth(m_firstLabel), w2 = labelWidth(m_secondLabel);
            text->RenderText(m_firstLabel, l.width / 2 - w1 / 2, l.height - 5 * l.lineHeight - l.top, w1, l.lineHeight,
                             firstSelected ? highlight : m_textColour);
            text->RenderText(m_secondLabel, l.width / 2 - w2 / 2, l.height - 4 * l.lineHeight - l.top, w2, l.lineHeight,
                             firstSelected ? m_textColour : highlight);
            const int32_t wh = labelWidth(m_confirmHint);
            text->RenderText(m_confirmHint, l.width - wh - l.margin, bottomRow, wh, l.lineHeight, m_textColour);
        }
        text->DrawQueuedTexts(camera);
        // The box's texts are no texts of the game's next frame.
        text->Clear();
        RwCameraEndUpdate(camera);
    }
    IShellWindow *const window = GetMainWindow();
    RwCameraShowRaster(camera, window ? window->GetHostWindow() : nullptr, 0);
}

int32_t CRequester::Show(int32_t type, int32_t mode, int32_t first, int32_t second)
{
    return ShowMessage(GetMessageText(type), mode, first, second);
}

// Returns the answer, or 0 when the box was refused, when its frames were cut short, or when a
// kShow box has been put up.
int32_t CRequester::ShowMessage(const WideText &message, int32_t mode, int32_t first, int32_t second)
{
    // Must come before Open, so that a refused call leaves the game running and an open box
    // untouched.
    if (m_open || !CanAnswer(mode, first, second))
        return 0;
    Open();

    Layout layout;
    RwCamera *const camera = GetMainCamera();
    RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    layout.width = raster ? RwRasterGetWidth(raster) : 0;
    layout.height = raster ? RwRasterGetHeight(raster) : 0;
    // Whole-number percentages of the raster: 800 by 600 gives a margin of 120 and a top of 60,
    // leaving 560 for the wrapped text.
    layout.margin = layout.width * 15 / 100;
    layout.top = layout.height * 10 / 100;

    m_message = message;
    const CTextRenderer *const text = CTextRenderer::GetExisting();
    layout.lineHeight = text ? int32_t(text->GetTextHeight(m_message)) : 0;
    RequesterWrap(m_message, layout.width - 2 * layout.margin, TextWidth, m_lines);

    m_firstLabel.Clear();
    m_secondLabel.Clear();
    m_confirmHint.Clear();
    m_secondValue = second;
    int32_t duration = 0;
    switch (mode) {
    case kTimed:
        duration = first;
        break;
    case kButtons:
        m_firstLabel = SymbolAndLabel(kOkSymbol, first);
        if (second != 0)
            m_secondLabel = SymbolAndLabel(kCancelSymbol, second);
        break;
    case kChoice:
        m_firstLabel = GetButtonText(first);
        m_secondLabel = GetButtonText(second);
        m_confirmHint = SymbolAndLabel(kOkSymbol, 1);
        m_selection = first;
        m_pulse = 0.0f;
        m_pulseFalling = false;
        break;
    default:
        break;
    }

    // Set before the focus is acquired, so that any later Close also releases it.
    m_open = true;
    const uint32_t startMs = GetMillisecondTime();
    if (mode != kShow)
        PollInput();
    // The box's clip planes for its own frames; the level's are put back when it ends.
    const float nearPlane = camera ? camera->nearPlane : 0.0f, farPlane = camera ? camera->farPlane : 0.0f;
    if (camera) {
        RwCameraSetNearClipPlane(camera, 0.5f);
        RwCameraSetFarClipPlane(camera, 1000.0f);
    }
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent())
        m_inputFocus = input->AcquireFocus();

    int32_t answer = 0;
    m_framesRun = 0;
    bool ended = false;
    while (answer == 0) {
        if (mode != kShow) {
            // A timed notice's frames take no input: they are no time of the player's. The run
            // ending meanwhile (its window closed) leaves the box without an answer.
            const auto &frame = GetGameplayServices().requesterFrame;
            if (!(frame ? frame() : RunModalFrame(mode != kTimed))) {
                ended = true;
                break;
            }
            PollInput();
        }
        // The answer is taken before drawing, so the frame that ends the box is still drawn, with
        // the final selection highlighted.
        answer = Answer(mode, first, second, startMs, duration);
        Draw(mode, layout);
        ++m_framesRun;
        // kShow gets no answer to end the loop, so it stops after two drawn frames.
        if (mode == kShow && m_framesRun >= 2)
            break;
    }
    // Restored on each way out of the loop, for a kShow box too, although that one stays open.
    if (camera) {
        RwCameraSetNearClipPlane(camera, nearPlane);
        RwCameraSetFarClipPlane(camera, farPlane);
    }
    if (mode == kShow && !ended)
        return 0;  // up until Close
    // The frames the box ran are behind the frame loop: it goes on from now, without catching up
    // on them with logic ticks the game would count.
    if (mode != kShow)
        MainLoop::ResetTimestamp();
    Close();
    return answer;
}
