// Arbitrary bytes as a scripted input file: parsed (a refusal names its line and leaves no
// events), and a file taken is played through to its end: its events keep the file's order of
// times, every shot names a file, and each shot comes due exactly once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    input::InputScript script;
    std::string error;
    if (!input::InputParseScript(text, script, error)) {
        if (error.rfind("line ", 0) != 0 || !script.events.empty())
            __builtin_trap();
        return 0;
    }
    size_t shots = 0;
    uint32_t last = 0;
    for (const input::ScriptEvent &event : script.events) {
        if (event.tick < last || (event.action == input::ScriptAction::Shot && event.file.empty()))
            __builtin_trap();
        last = event.tick;
        shots += event.action == input::ScriptAction::Shot;
    }
    input::InputScriptPlayer player(script);
    size_t due = 0;
    for (const input::ScriptEvent &event : script.events) {
        player.AdvanceTo(event.tick);
        due += player.TakeDueShots().size();
    }
    if (due != shots || !player.IsFinished())
        __builtin_trap();
    return 0;
}
