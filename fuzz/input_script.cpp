// Arbitrary bytes as a scripted input file: parsed (a refusal names its line and leaves no
// events), and a file taken is played through to its end: its events keep the file's order of
// times, every shot names a file, every away lasts 0 to 60000 ms, and each shot and each away
// comes due exactly once.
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
    size_t shots = 0, aways = 0;
    uint32_t last = 0;
    for (const input::ScriptEvent &event : script.events) {
        if (event.tick < last || (event.action == input::ScriptAction::Shot && event.file.empty()))
            __builtin_trap();
        const bool away = event.action == input::ScriptAction::Away;
        if (away && (event.value < 0 || event.value > 60000))
            __builtin_trap();
        last = event.tick;
        shots += event.action == input::ScriptAction::Shot;
        aways += away;
    }
    input::InputScriptPlayer player(script);
    size_t due = 0, dueAways = 0;
    for (const input::ScriptEvent &event : script.events) {
        player.AdvanceTo(event.tick);
        due += player.TakeDueShots().size();
        dueAways += player.TakeDueAways().size();
    }
    if (due != shots || dueAways != aways || !player.IsFinished())
        __builtin_trap();
    return 0;
}
