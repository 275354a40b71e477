#include "host/input/input_script.h"

#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace input {

namespace {

constexpr uint32_t kTickMs = 20;

bool ParseInteger(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    if (text.empty() || text.size() > 20)
        return false;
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
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    int64_t value = 0;
    if (!ParseInteger(text, 0, UINT32_MAX, value))
        return false;
    tick = milliseconds ? uint32_t((uint64_t(value) + kTickMs - 1) / kTickMs) : uint32_t(value);
    return true;
}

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
    auto fail = [&](const std::string &what) {
        error = "line " + std::to_string(number) + ": " + what;
        script = InputScript{};
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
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
            if (!InputKeyFromName(w[2], key))
                return fail("unknown key '" + w[2] + "'");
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
        } else if (command == "quit") {
            expected = 2;
            event.action = ScriptAction::Quit;
            if (w.size() != expected)
                return fail("quit takes nothing more");
        } else {
            return fail("unknown command '" + command + "'");
        }
        last = event.tick;
        script.events.push_back(event);
    }
    error.clear();
    return true;
}

InputScriptPlayer::InputScriptPlayer(InputScript script) : script_(std::move(script))
{
    keyboard_ = std::make_shared<DeviceSource>(SourceKind::Keyboard, kDevTypeKeyboard, "Scripted Keyboard",
                                               DeviceSource::KeyboardObjects());
    if (script_.usesPad)
        pad_ = std::make_shared<DeviceSource>(
            SourceKind::Joystick, kDevTypeGamepad, "Scripted Pad",
            DeviceSource::JoystickObjects({kJoyX, kJoyY, kJoyZ, kJoyRz}, kScriptPadButtons, 0, -1000, 1000));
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
    InputSetFocusQuery([this](const void *) { return focused_; });
}

void InputScriptPlayer::Stop()
{
    if (!started_)
        return;
    started_ = false;
    InputSetFocusQuery(nullptr);
    InputDetachSource(keyboard_.get());
    if (pad_)
        InputDetachSource(pad_.get());
}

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
        case ScriptAction::Quit:
            quitDue_ = true;
            break;
        }
    }
}

}  // namespace input
