#include "ui/overlay/highscore_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "platform/input_manager_win32.h"
#include "ui/hud/image_renderer.h"
#include "ui/overlay/screen_text_box.h"
#include "ui/text/ui_services.h"

namespace {

// The characters an initial may take, as 8-bit codes: the letters, the accented capitals of the
// game's languages and the dash. The language's text 0 picks and orders them.
constexpr unsigned char kAllowed[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "\xC6\xD8\xC5\xC4\xD6\xDC\xC0\xCC\xD9\xC8\xC9\xD2\xC2\xCA\xDB\xC1\xC3\xC7\xD3\xD5\xD4\xDA\xDF\xC3\xCD\xD4\xD5"
    "\xDA\xDC\xC4\xD6\x8A\x8E\xD1\xD2\xCF\x8C"
    "-";
constexpr size_t kAllowedCount = sizeof kAllowed - 1;
static_assert(kAllowedCount == 64, "the fixed list holds 64 characters");

constexpr TextColour kHintColour = {255, 255, 0, 255};
constexpr TextColour kWhite = {255, 255, 255, 255};
constexpr uint16_t kBlank = u' ';
// The special code the hint's left part starts with (drawn as a button sprite).
constexpr uint16_t kHintButton = 0xA3;

bool IsAllowed(uint16_t code)
{
    return code < 0x100 && std::memchr(kAllowed, int(code), kAllowedCount) != nullptr;
}

bool KeyboardKeyDown(uint32_t virtualKey)
{
    const CInputManagerWin32 *const input = CInputManagerWin32::GetExisting();
    return input && input->IsVirtualKeyDown(virtualKey);
}

float ClockSeconds() { return float(GetGameClockMs()) * 0.001f; }

}  // namespace

void CHighscoreScreen::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CHighscoreScreen;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CFullTextOverlay::GetScriptTypeName());
    binder->AddMethod<C>(type, &C::SetScores, "SetScores");
    binder->AddMethod<C>(type, &C::SetNewScoreIndex, "SetNewScoreIndex");
    binder->AddMethod<C>(type, &C::GetScoreInitials, "GetScoreInitials");
}

CHighscoreScreen::CHighscoreScreen(const AttributePacket &packet) : CFullTextOverlay(packet)
{
    for (HighscoreEntry &entry : m_entries)
        entry = {"QEL", 1000};
    BuildLetterList();
    PublishScriptObject(GetScriptTypeName());
}

void CHighscoreScreen::HandleAttributes(const AttributePacket &packet)
{
    CFullTextOverlay::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        int32_t i = 0;
        uint32_t u = 0;
        float f = 0.0f;
        switch (it.GetCommandId()) {
        case kCmdScoreColumnWidth:
            if (command.ReadInt32(i))
                m_scoreColumnWidth = i;
            break;
        case kCmdScale:
            if (command.ReadFloat(f))
                m_scale = f;
            break;
        case kCmdHighlightColour:
            if (command.ReadUInt32(u))
                m_highlightColour = u;
            break;
        case kCmdKeyDelay:
            if (command.ReadFloat(f) && std::isfinite(f) && f >= 0.0f && f <= kMaxKeyDelay)
                m_keyDelay = f;
            break;
        default:
            break;
        }
    }
}

void CHighscoreScreen::BuildLetterList()
{
    WideText text;
    text.FormatId(0, false);
    m_letters.clear();
    for (uint16_t code : text.Codes()) {
        const char c = char(uint8_t(code));
        if (IsAllowed(code) && m_letters.find(c) == std::string::npos)
            m_letters.push_back(c);
    }
    m_letters += "0123456789 ";
}

void CHighscoreScreen::InitialsToLetterIndices(const std::string &name)
{
    for (size_t i = 0; i < kInitials && i < name.size(); ++i) {
        const size_t at = m_letters.find(name[i]);
        if (at != std::string::npos)
            m_letterIndices[i] = int32_t(at);
    }
}

void CHighscoreScreen::BuildInitials()
{
    if (m_newScoreIndex < 0)
        return;
    std::string name;
    for (int32_t index : m_letterIndices)
        name.push_back(index >= 0 && size_t(index) < m_letters.size() ? m_letters[size_t(index)] : 'A');
    m_entries[size_t(m_newScoreIndex)].name = name;
}

void CHighscoreScreen::Show()
{
    EndMessagesOfPlay();
    if (m_newScoreIndex >= 0) {
        InitialsToLetterIndices(m_entries[size_t(m_newScoreIndex)].name);
        // A second entry on the same screen starts at its first initial again.
        m_letterPosition = 0;
        m_lastKey = 0;
        m_upRepeat = m_downRepeat = 0.0f;
    }
    CFullTextOverlay::Show();
    m_started = false;
}

void CHighscoreScreen::Hide()
{
    CFullTextOverlay::Hide();
    m_newScoreIndex = -1;
}

void CHighscoreScreen::SetScores(std::vector<std::string> names, std::vector<int> scores)
{
    for (size_t i = 0; i < kRows && i < names.size(); ++i)
        m_entries[i].name = std::move(names[i]);
    for (size_t i = 0; i < kRows && i < scores.size(); ++i)
        m_entries[i].score = scores[i];
}

void CHighscoreScreen::SetNewScoreIndex(int32_t row) { m_newScoreIndex = row >= 0 && size_t(row) < kRows ? row : -1; }

std::string CHighscoreScreen::GetScoreInitials(int32_t row) const
{
    return row >= 0 && size_t(row) < kRows ? m_entries[size_t(row)].name : std::string();
}

void CHighscoreScreen::StepLetter(int32_t step)
{
    const auto count = int32_t(m_letters.size());
    int32_t &index = m_letterIndices[m_letterPosition];
    index += step;
    if (index >= count)
        index = 0;
    else if (index < 0)
        index = count - 1;
    PlayHeldSound(m_moveSound);
}

void CHighscoreScreen::ReadKeys()
{
    const auto asked = GetUiServices().highscoreKeyDown;
    const auto keyDown = asked ? asked : KeyboardKeyDown;
    m_wasDown.resize(m_letters.size() + 1, 0);
    m_downSinceMs.resize(m_letters.size() + 1, 0);
    const uint32_t nowMs = GetMillisecondTime();
    // The virtual key of entry j (the letters', then Backspace's); -1 when the layout has none.
    const auto keyOf = [this](size_t j) -> int32_t {
        if (j == m_letters.size())
            return int32_t(kBackspace);
        const int16_t key = InputVirtualKeyOfCharacter(uint8_t(m_letters[j]));
        return key < 0 ? -1 : int32_t(uint8_t(key));
    };
    const auto entryOf = [&](size_t j) { return j == m_letters.size() ? kPendingBackspace : int32_t(j); };
    // With a keyboard, its ring of presses: every press since the last read types, in the order
    // made, also one over by now and a letter typed twice in between.
    const bool ring = input::InputHasKeyboard();
    if (ring) {
        for (const auto &[scanCode, number] : input::InputGetKeyPressesAfter(m_lastRingPress))
            for (size_t j = 0; j <= m_letters.size(); ++j) {
                const int32_t vk = keyOf(j);
                if (vk >= 0 && InputKeyFromVirtualKey(uint32_t(vk)) == scanCode) {
                    m_pending.push_back(entryOf(j));
                    m_downSinceMs[j] = nowMs;
                    break;
                }
            }
        m_lastRingPress = input::InputGetLastKeyPressNumber();
    }
    // Without a keyboard of the input's own (the keys asked of another reader), a key found
    // down by this read and not by the last is typed.
    for (size_t j = 0; j <= m_letters.size(); ++j) {
        const int32_t vk = keyOf(j);
        if (vk < 0)
            continue;  // the layout has no key for it
        const bool down = keyDown(uint32_t(vk));
        if (down && !m_wasDown[j]) {
            // Held since this read (for a key held from before the ring's presses, too).
            m_downSinceMs[j] = nowMs;
            if (!ring)
                m_pending.push_back(entryOf(j));
        }
        m_wasDown[j] = down ? 1 : 0;
    }
}

void CHighscoreScreen::ForgetEarlierPresses()
{
    m_wasDown.assign(m_letters.size() + 1, 0);
    ReadKeys();
    m_pending.clear();
}

void CHighscoreScreen::ReadInitials(float now)
{
    // Every key is read on every update; one that went down since the last (however short the
    // press) waits its turn, in the order typed, until the key delay since the last accepted key
    // is over.
    ReadKeys();
    bool typed = false;
    if (now - m_lastKeyTime > m_keyDelay) {
        // Backspace at the first initial does nothing at all: it starts no key delay, and the key
        // typed after it comes at once.
        while (m_letterPosition == 0 && !m_pending.empty() && m_pending.front() == kPendingBackspace)
            m_pending.pop_front();
        if (!m_pending.empty()) {
            const int32_t j = m_pending.front();
            m_pending.pop_front();
            m_lastKeyTime = now;
            if (j == kPendingBackspace) {
                m_lastKey = kBackspace;
                --m_letterPosition;
                PlayHeldSound(m_moveSound);
            } else {
                m_lastKey = uint8_t(InputVirtualKeyOfCharacter(uint8_t(m_letters[size_t(j)])));
                m_letterIndices[m_letterPosition] = j;
                typed = true;
            }
        } else {
            // A key held on past the delay: refused once, then taken again. Held means held for
            // longer than the delay in real time too, so that a short press seen by a slow
            // frame's many ticks is no hold.
            const uint32_t nowMs = GetMillisecondTime();
            const auto delayMs = uint32_t(m_keyDelay * 1000.0f);
            for (size_t j = 0; j <= m_letters.size() && !typed; ++j) {
                const bool back = j == m_letters.size();
                if (!m_wasDown[j] || nowMs - m_downSinceMs[j] <= delayMs || (back && m_letterPosition == 0))
                    continue;
                const uint32_t vk =
                    back ? kBackspace : uint8_t(InputVirtualKeyOfCharacter(uint8_t(m_letters[j])));
                if (vk == m_lastKey) {
                    m_lastKey = 0;
                    break;
                }
                m_lastKey = vk;
                m_lastKeyTime = now;
                if (back) {
                    --m_letterPosition;
                    PlayHeldSound(m_moveSound);
                    break;
                }
                m_letterIndices[m_letterPosition] = int32_t(j);
                typed = true;
            }
        }
    }
    // OK is read on every update, and taken once the table has stood the screen's own key delay
    // (or a shorter one a level gives): a press in its first moments is a second press meant for
    // the screen before it (Return twice to go on from the statistics), never the first initial
    // picked. A longer delay a level gives its typed letters does not hold OK back. (A press that
    // began on the screen before confirms nothing at all: the focus the table took at Show has
    // no trigger of it.)
    const bool confirmed = IsActionTriggered(DIGITAL_INPUT_ACTION_MENU_OK) &&
                           now - m_shownAt > std::min(m_keyDelay, kDefaultKeyDelay);
    if (confirmed || typed) {
        if (m_letterPosition < kInitials - 1) {
            ++m_letterPosition;
            PlayHeldSound(m_moveSound);
        } else {
            SetRunning(false);
            PlaySelectSound();
        }
    }
    FollowStepAction(DIGITAL_INPUT_ACTION_MENU_UP, 1, m_upRepeat, m_upPressMs);
    FollowStepAction(DIGITAL_INPUT_ACTION_MENU_DOWN, -1, m_downRepeat, m_downPressMs);
    BuildInitials();
}

void CHighscoreScreen::FollowStepAction(int32_t action, int32_t step, float &repeat, uint32_t &pressMs)
{
    // A press steps once; held, it steps again on every sixth tick, once it has lasted on the real
    // clock as long as six ticks take at full speed (a short press seen by a slow frame's many
    // ticks is no hold).
    const uint32_t nowMs = GetMillisecondTime();
    const bool pressed = IsActionTriggered(action);
    const bool down = IsActionDown(action);
    if (pressed)
        pressMs = nowMs;
    const bool held = down && nowMs - pressMs >= kRepeatHoldMs;
    if (pressed || (repeat >= 1.0f && held)) {
        StepLetter(step);
        repeat = 0.0f;
    }
    repeat = down ? repeat + kRepeatStep : 0.0f;
}

void CHighscoreScreen::Update()
{
    if (!m_started) {
        m_started = true;
        const float t = ClockSeconds();
        m_blinkStart = t;
        m_lastKeyTime = t;
        m_shownAt = t;
        // Letters pressed before the table showed (the sensor states' keys in play) are no
        // initials, and an action held since then is held from now on.
        if (m_newScoreIndex >= 0)
            ForgetEarlierPresses();
        m_upPressMs = m_downPressMs = GetMillisecondTime();
    }
    if (m_running) {
        m_now = ClockSeconds();
        if (m_now - m_blinkStart > m_blinkPeriod)
            m_blinkStart = m_now;
        if (m_newScoreIndex >= 0)
            ReadInitials(m_now);
    }
    CFullTextOverlay::Update();
}

CHighscoreScreen::Layout CHighscoreScreen::ComputeLayout(int32_t width, int32_t height)
{
    const int32_t cx = width / 2, cy = height / 2;
    switch (OverlayFontSize()) {
    case 24: return {cx - 140, cy - 150, cy - 250, 30, 300, cy + 210, cx - 300, cx + 330};
    case 36: return {cx - 210, cy - 190, cy - 340, 42, 450, cy + 285, cx - 430, cx + 440};
    default: return {cx - 95, cy - 90, cy - 160, 20, 200, cy + 130, cx - 210, cx + 250};
    }
}

void CHighscoreScreen::SplitControlHint(const WideText &hint, WideText &left, WideText &right)
{
    left = WideText();
    right = WideText();
    const size_t n = hint.Length();
    if (n == 0)
        return;
    left.Append(hint[0]);
    bool inLeft = true, rightBegun = false;
    for (size_t i = 1; i < n; ++i) {
        const uint16_t c = hint[i];
        const bool nextIsBlank = i + 1 < n && hint[i + 1] == kBlank;
        if (c == kBlank && hint[i - 1] == kBlank) {
            inLeft = false;
            if (i + 1 < n && !nextIsBlank)
                rightBegun = true;
            continue;
        }
        if (inLeft) {
            if (c == kBlank && (i + 1 == n || nextIsBlank))
                continue;
            left.Append(c);
        } else if (rightBegun) {
            right.Append(c);
        }
    }
}

void CHighscoreScreen::DrawTable()
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    const bool entering = m_newScoreIndex >= 0;
    TextColour table = TextColourOf(m_textColour);
    if (entering)
        table.alpha = 100;
    const TextColour highlight = TextColourOf(m_highlightColour);
    const float fade = 1.0f - (m_now - m_blinkStart) / m_blinkPeriod;
    const TextColour cursor = {255, 255, 255, uint8_t(std::clamp(int32_t(fade * 255.0f), 0, 255))};
    const auto h = int32_t(float(int32_t(texts->GetFontHeight())) * m_scale);
    for (size_t row = 0; row < kRows; ++row) {
        const HighscoreEntry &entry = m_entries[row];
        const auto y = int32_t(float(row) * float(m_rowSpacing) * m_scale + float(m_firstRowY));
        const bool current = entering && row == size_t(m_newScoreIndex);
        if (current) {
            int32_t x = m_columnX;
            for (size_t i = 0; i < entry.name.size(); ++i) {
                WideText letter;
                letter.Append(uint8_t(entry.name[i]));
                const auto w = int32_t(texts->GetTextWidth(letter) * m_scale);
                texts->RenderText(letter, x, y, w, h, i == m_letterPosition ? cursor : highlight);
                x += w;
            }
        } else {
            WideText name;
            name.AssignNarrow(entry.name.c_str());
            texts->RenderText(name, m_columnX, y, int32_t(texts->GetTextWidth(name) * m_scale), h, table);
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", int(entry.score));
        WideText score;
        score.AssignNarrow(digits);
        const auto w = int32_t(texts->GetTextWidth(score, true) * m_scale);
        texts->RenderText(score, m_scoreColumnWidth - w + m_columnX, y, w, h, current ? highlight : table, true);
    }
}

void CHighscoreScreen::DrawControlHint(const Layout &layout) const
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    WideText hint;
    hint.FormatId(m_controlTextId, false);
    if (hint.IsEmpty())
        return;
    WideText left, right;
    SplitControlHint(hint, left, right);
    const int32_t rightX = layout.controlRightX - int32_t(texts->GetTextWidth(right));
    int32_t leftX = layout.controlLeftX;
    if (right.IsEmpty()) {
        leftX = rightX - int32_t(texts->GetTextWidth(left));
    } else {
        left[0] = kHintButton;
    }
    DrawText(left, leftX, layout.controlY, kHintColour);
    DrawText(right, rightX, layout.controlY, kHintColour);
}

void CHighscoreScreen::Draw()
{
    if (!CTextRenderer::GetExisting())
        return;
    const Layout layout =
        ComputeLayout(CImageRenderer::GetScreenWidth(), CImageRenderer::GetScreenHeight());
    m_columnX = layout.columnX;
    m_firstRowY = layout.firstRowY;
    m_titleY = layout.titleY;
    m_rowSpacing = layout.rowSpacing;
    m_scoreColumnWidth = layout.scoreColumnWidth;
    m_controlY = layout.controlY;
    DrawTable();
    const int32_t bandX = CScreenTextBox::GetTextAreaX();
    const int32_t bandWidth = CScreenTextBox::GetTextAreaWidth();
    if (m_shadow)
        DrawWrappedCentredText(m_titleTextId, {}, bandX + kShadowOffset, m_titleY + kShadowOffset, bandWidth,
                               TextColourOf(m_shadowColour), m_titleScale);
    DrawWrappedCentredText(m_titleTextId, {}, bandX, m_titleY, bandWidth, kWhite, m_titleScale);
    DrawControlHint(layout);
}
