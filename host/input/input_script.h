// Scripted input: a keyboard and a game pad played from a timed list of events, for tests and
// unattended runs (brontavax --input FILE). Time is the game's logic tick: one tick is 20 ms of
// game time and the first tick of a run is tick 1.
//
// The text, one event a line ('#' starts a comment, blank lines are skipped):
//
//   TIME key NAME down|up     a keyboard key by name (UP, LCONTROL, A, RETURN, F1 ...) or by
//                             scan code (1..255, decimal or 0x hex); a single digit would read
//                             both ways and is refused (the 1 key is 0x02, ESCAPE is 0x01)
//   TIME button N down|up     game-pad button N, 0..31
//   TIME axis N VALUE         game-pad axis N (0 X, 1 Y, 2 Z, 3 Z rotation) at VALUE, -1000..1000
//   TIME focus on|off         the main window gains or loses the keyboard focus (it starts with it)
//   TIME away MSms            the main window loses the focus, as when the player switches to
//                             another window, and gets it back after MS milliseconds of real time
//                             (0 to 60000, written with "ms"): the game stands frozen and silent
//                             meanwhile, no tick runs, and the lines after it play as if no time
//                             had passed
//   TIME quit                 the run asks to close
//   TIME shot FILE            the first frame shown after the tick is written to FILE as PNG (the
//                             rest of the line, spaces kept; relative to the working folder)
//
// TIME is a tick number ("12") or milliseconds of game time ("240ms"), which play on the first
// tick whose clock has reached them (ceil(ms / 20)). Times may not go back from one line to the
// next; events of the same tick play in the order of the lines. The pad is attached only when a
// line uses it. A line may hold no zero byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace input {

class DeviceSource;

enum class ScriptAction { Key, Button, Axis, Focus, Away, Quit, Shot };

struct ScriptEvent {
    uint32_t tick = 0;
    ScriptAction action = ScriptAction::Key;
    int index = 0;      // scan code, button or axis
    int32_t value = 0;  // 1 down / 0 up, the axis value, 1 focus on / 0 off, an away's milliseconds
    int line = 0;
    std::string file;  // a shot's
};

struct InputScript {
    std::vector<ScriptEvent> events;  // in time order
    bool usesPad = false;
};

constexpr int kScriptPadButtons = 32;
constexpr int kScriptPadAxes = 4;

// False with "line N: what is wrong" in error; the script is then empty.
bool InputParseScript(const std::string &text, InputScript &script, std::string &error);

// Plays a script into its own sources. Start attaches them (and answers the focus question),
// Stop detaches them; the destructor stops.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(InputScript script);
    ~InputScriptPlayer();
    InputScriptPlayer(const InputScriptPlayer &) = delete;
    InputScriptPlayer &operator=(const InputScriptPlayer &) = delete;

    void Start();
    void Stop();
    // Plays every event due at or before the tick that has not played yet.
    void AdvanceTo(uint32_t tick);

    bool HasFocus() const { return focused_; }
    bool IsQuitDue() const { return quitDue_; }
    // The files of the shots that have come due since the last call, in the script's order.
    std::vector<std::string> TakeDueShots() { return std::exchange(dueShots_, {}); }
    // The milliseconds of the aways that have come due since the last call, in the script's order.
    std::vector<uint32_t> TakeDueAways() { return std::exchange(dueAways_, {}); }
    bool IsFinished() const { return next_ >= script_.events.size(); }
    DeviceSource *Keyboard() const { return keyboard_.get(); }
    DeviceSource *Pad() const { return pad_.get(); }  // null without pad lines

private:
    InputScript script_;
    size_t next_ = 0;
    bool focused_ = true;
    bool quitDue_ = false;
    bool started_ = false;
    std::vector<std::string> dueShots_;
    std::vector<uint32_t> dueAways_;
    std::shared_ptr<DeviceSource> keyboard_;
    std::shared_ptr<DeviceSource> pad_;
};

}  // namespace input
