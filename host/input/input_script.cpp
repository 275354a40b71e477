/*
 * Turns the text of an input script into a list of timed events and plays that list into a
 * keyboard source and, when needed, a pad source. Parsing checks the whole text before anything
 * can play. The player then takes the parsed script, attaches its sources on Start and applies
 * events as AdvanceTo is called with rising ticks. Keys, buttons and axes go straight to the
 * sources, while focus, quit, shots and aways are kept in the player for its owner to ask for.
 */
#include "host/input/input_script.h"

#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/os/host_services.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace input {

namespace {

constexpr uint32_t kTickMs = 20;
constexpr int64_t kMostAwayMs = 60000;

// Takes a whole decimal number within min..max, both included; value is left alone on failure.
// Twenty characters are enough for the longest 64-bit number, a minus sign and 19 digits.
bool ParseInteger(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    if (text.empty() || text.size() > 20)
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

bool ParseTime(std::string text, uint32_t &tick)
{
    bool milliseconds = false;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        milliseconds = true;
        text.resize(text.size() - 2);
    }
    // strtoll would take a sign, so the first character must be a digit. A bare "ms" is too short
    // to lose its suffix above and is refused here.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    int64_t value = 0;
    if (!ParseInteger(text, 0, UINT32_MAX, value))
        return false;
    // Rounds up to the tick that has reached the time: 240ms gives 259 / 20 = 12 and 241ms gives
    // 260 / 20 = 13. The sum is made in 64 bits because a value near UINT32_MAX plus 19 would wrap
    // in 32.
    tick = milliseconds ? uint32_t((uint64_t(value) + kTickMs - 1) / kTickMs) : uint32_t(value);
    return true;
}

// A key as the format gives it: a scan code 1..255 in decimal or 0x hex, or a key's name. A
// single digit reads both as a scan code and as the name of a digit key, so it is refused with
// both spellings that say which was meant.
bool ParseKey(const std::string &word, uint8_t &key, std::string &error)
{
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const bool decimal = word.find_first_not_of("0123456789") == std::string::npos;
    if (decimal && word.size() == 1) {
        const int digit = word[0] - '0';
        char spelled[96];
        // The digit + 1 below holds for 1 to 9, whose keys are 0x02 to 0x0A; the 0 key follows
        // them at 0x0B and needs its own message.
        if (digit == 0)
            std::snprintf(spelled, sizeof spelled, "key '0' is no scan code 1..255 (the 0 key is 0x0B)");
        else
            std::snprintf(spelled, sizeof spelled,
                          "key '%d' is ambiguous: scan code %d is 0x%02X, the %d key is 0x%02X", digit, digit, digit,
                          digit, digit + 1);
        error = spelled;
        return false;
    }
    if (hex || decimal) {
        const std::string digits = hex ? word.substr(2) : word;
        const char *const allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
        unsigned long value = 0;
        // Eight digits at most fit 32 bits. Anything longer or with a stray character leaves value
        // at 0, which the range check then refuses.
        if (!digits.empty() && digits.size() <= 8 && digits.find_first_not_of(allowed) == std::string::npos)
            value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        if (value < 1 || value > 255) {
            error = "key '" + word + "' is no scan code 1..255";
            return false;
        }
        key = uint8_t(value);
        return true;
    }
    if (!InputKeyFromName(word, key)) {
        error = "unknown key '" + word + "'";
        return false;
    }
    return true;
}

// Takes on and off too, so the key and button lines, which want down or up, turn those two words
// away after the call.
bool ParseUpDown(const std::string &word, int32_t &value)
{
    if (word == "down" || word == "on")
        value = 1;
    else if (word == "up" || word == "off")
        value = 0;
    else
        return false;
    return true;
}

}  // namespace

bool InputParseScript(const std::string &text, InputScript &script, std::string &error)
{
    script = InputScript{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    uint32_t last = 0;
    // Returns false so that a caller can return its result directly. It reads the current line
    // number by reference and drops the events gathered so far.
    auto fail = [&](const std::string &what) {
        error = "line " + std::to_string(number) + ": " + what;
        script = InputScript{};
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // A zero byte ends the text for many tools: what follows it would be read by some and
        // not by others.
        if (line.find('\0') != std::string::npos)
            return fail("holds a zero byte");
        const size_t comment = line.find('#');
        if (comment != std::string::npos)
            line.resize(comment);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        ScriptEvent event;
        event.line = number;
        if (!ParseTime(w[0], event.tick))
            return fail("'" + w[0] + "' is no time (a tick number, or milliseconds with \"ms\")");
        // Ticks are compared, not the written times, so 250ms may follow 13: both are tick 13.
        if (event.tick < last)
            return fail("time " + w[0] + " goes back before the line above");
        if (w.size() < 2)
            return fail("a command must follow the time");
        const std::string &command = w[1];
        size_t expected = 0;
        int64_t value = 0;
        if (command == "key") {
            expected = 4;
            event.action = ScriptAction::Key;
            uint8_t key = 0;
            if (w.size() != expected)
                return fail("key needs a key and down or up");
            std::string keyError;
            if (!ParseKey(w[2], key, keyError))
                return fail(keyError);
            event.index = key;
            if (!ParseUpDown(w[3], event.value) || w[3] == "on" || w[3] == "off")
                return fail("key needs down or up, not '" + w[3] + "'");
        } else if (command == "button") {
            expected = 4;
            event.action = ScriptAction::Button;
            if (w.size() != expected)
                return fail("button needs a number and down or up");
            if (!ParseInteger(w[2], 0, kScriptPadButtons - 1, value))
                return fail("button '" + w[2] + "' is not 0.." + std::to_string(kScriptPadButtons - 1));
            event.index = int(value);
            if (!ParseUpDown(w[3], event.value) || w[3] == "on" || w[3] == "off")
                return fail("button needs down or up, not '" + w[3] + "'");
            script.usesPad = true;
        } else if (command == "axis") {
            expected = 4;
            event.action = ScriptAction::Axis;
            if (w.size() != expected)
                return fail("axis needs a number and a value");
            if (!ParseInteger(w[2], 0, kScriptPadAxes - 1, value))
                return fail("axis '" + w[2] + "' is not 0.." + std::to_string(kScriptPadAxes - 1));
            event.index = int(value);
            // The player's constructor builds the pad's objects with the same -1000 and 1000; the
            // two places must agree.
            if (!ParseInteger(w[3], -1000, 1000, value))
                return fail("axis value '" + w[3] + "' is not -1000..1000");
            event.value = int32_t(value);
            script.usesPad = true;
        } else if (command == "focus") {
            expected = 3;
            event.action = ScriptAction::Focus;
            if (w.size() != expected || (w[2] != "on" && w[2] != "off"))
                return fail("focus needs on or off");
            event.value = w[2] == "on";
        } else if (command == "away") {
            expected = 3;
            event.action = ScriptAction::Away;
            const std::string &duration = w.size() == expected ? w[2] : std::string();
            const bool written = duration.size() > 2 && duration.compare(duration.size() - 2, 2, "ms") == 0 &&
                                 duration[0] >= '0' && duration[0] <= '9';
            if (!written || !ParseInteger(duration.substr(0, duration.size() - 2), 0, kMostAwayMs, value))
                return fail("away needs its milliseconds, 0ms to " + std::to_string(kMostAwayMs) + "ms");
            event.value = int32_t(value);
        } else if (command == "quit") {
            expected = 2;
            event.action = ScriptAction::Quit;
            if (w.size() != expected)
                return fail("quit takes nothing more");
        } else if (command == "shot") {
            event.action = ScriptAction::Shot;
            // The file is the rest of the line, so that it may hold spaces.
            const size_t at = line.find("shot", line.find(w[0]) + w[0].size()) + 4;
            // In "12 shot my pic.png" the word shot starts at 3, so at is 7, the file starts at 8
            // and ends at 17, and ten characters are kept.
            const size_t first = line.find_first_not_of(" \t\r", at);
            // This last is a position in the line and hides the outer last, a tick, until the
            // branch ends.
            const size_t last = line.find_last_not_of(" \t\r");
            if (first == std::string::npos)
                return fail("shot needs a file");
            event.file = line.substr(first, last + 1 - first);
        } else {
            return fail("unknown command '" + command + "'");
        }
        last = event.tick;
        script.events.push_back(event);
    }
    error.clear();
    return true;
}

// Builds the sources without attaching them. AdvanceTo uses pad_ unchecked for button and axis
// events, so a script put together by hand must set usesPad when it holds such events.
InputScriptPlayer::InputScriptPlayer(InputScript script) : script_(std::move(script))
{
    keyboard_ = std::make_shared<DeviceSource>(SourceKind::Keyboard, kDevTypeKeyboard, "Scripted Keyboard",
                                               DeviceSource::KeyboardObjects());
    if (script_.usesPad)
        pad_ = std::make_shared<DeviceSource>(
            SourceKind::Joystick, kDevTypeGamepad, "Scripted Pad",
            DeviceSource::JoystickObjects({kJoyX, kJoyY, kJoyZ, kJoyRz}, kScriptPadButtons, 0, -1000, 1000));
    // A script's lines play on ticks: what an action sees of them is what stands at each poll,
    // so an input file plays the same game whatever else reads its keys.
    keyboard_->SetPressCounting(false);
    if (pad_)
        pad_->SetPressCounting(false);
}

InputScriptPlayer::~InputScriptPlayer() { Stop(); }

void InputScriptPlayer::Start()
{
    if (started_)
        return;
    started_ = true;
    InputAttachSource(keyboard_);
    if (pad_)
        InputAttachSource(pad_);
    // The hook holds this, so it must be gone before the player is; the destructor sees to that
    // through Stop. The window is ignored: each one gets the same answer.
    GetHostServices().inputFocus = [this](const void *) { return focused_; };
}

// After this the focus question has no answer and InputHasKeyboardFocus gives false. The place in
// the script is kept, so a later Start does not rewind it.
void InputScriptPlayer::Stop()
{
    if (!started_)
        return;
    started_ = false;
    GetHostServices().inputFocus = nullptr;
    InputDetachSource(keyboard_.get());
    if (pad_)
        InputDetachSource(pad_.get());
}

// Relies on the events being in tick order, as the parser leaves them. A jump from tick 7 to 10
// plays the events of 8, 9 and 10 in one call, before the caller can poll between them.
void InputScriptPlayer::AdvanceTo(uint32_t tick)
{
    while (next_ < script_.events.size() && script_.events[next_].tick <= tick) {
        const ScriptEvent &event = script_.events[next_++];
        switch (event.action) {
        case ScriptAction::Key:
            keyboard_->SetKey(uint8_t(event.index), event.value != 0);
            break;
        case ScriptAction::Button:
            pad_->SetButton(event.index, event.value != 0);
            break;
        case ScriptAction::Axis:
            pad_->SetAxis(event.index, event.value);
            break;
        case ScriptAction::Focus:
            focused_ = event.value != 0;
            break;
        case ScriptAction::Away:
            dueAways_.push_back(uint32_t(event.value));
            break;
        case ScriptAction::Quit:
            quitDue_ = true;
            break;
        case ScriptAction::Shot:
            dueShots_.push_back(event.file);
            break;
        }
    }
}

}  // namespace input
