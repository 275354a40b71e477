/*
 * Writes the help text in one pass to a stream the caller picks: the option list from
 * PrintOptionUsage, the levels found under the data folder, then a fixed block on results, exit
 * statuses, keys and environment variables. Only the level line is read from disk at the time of
 * the call. The fixed block is plain prose that nothing ties to the code it describes, so a
 * changed status, key or variable has to be changed here by hand as well.
 */
#include "usage.h"

#include "options.h"

#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"

#include <string>
#include <vector>

// A changed default stops the build here, so the wording that quotes the number gets looked at
// together with the constant.
static_assert(kDefaultScriptBudget == 1000000000, "the usage text names the default budget");

std::string LevelList(const std::filesystem::path &dataRoot)
{
    const std::vector<std::string> levels = FindLevelStreams(dataRoot);
    // A word instead of an empty string keeps the usage line from ending at its colon. Code that
    // has to act on there being no levels asks FindLevelStreams itself, as HoldsTheGame does.
    if (levels.empty())
        return "none";
    std::string list;
    // The separator is chosen before the append, from what the list holds so far: DEMO meets an
    // empty list and goes in bare, SOUNDS then brings its comma, giving "DEMO, SOUNDS" with
    // nothing trailing.
    for (const std::string &level : levels)
        list += (list.empty() ? "" : ", ") + level;
    return list;
}

void PrintUsage(FILE *out, const std::filesystem::path &dataRoot)
{
    std::fprintf(out, "usage: brontavax [options]\n");
    PrintOptionUsage(out);
    // An empty path means no folder is known, so the folder is not searched and the line is left
    // out. The string LevelList returns lives until the end of this statement, long enough for its
    // c_str().
    if (!dataRoot.empty())
        std::fprintf(out, "\nlevels in %s: %s\n", dataRoot.c_str(), LevelList(dataRoot).c_str());
    // This is a format string without arguments, so a percent sign added to it must be doubled.
    // The two result lines mirror CLevelResultWatch::Describe, and 2 and 1 its status constants.
    // Status 2 has two meanings; a lost level is the one that also prints a result line.
    std::fprintf(out, "\n"
                      "results and exit status:\n"
                      "  When a level's goal is done the game prints one line on the standard output:\n"
                      "    level NAME: won, time T s, score S\n"
                      "    level NAME: lost (REASON), time T s, score S\n"
                      "  (T the level's running time in seconds, REASON e.g. \"the timer ran out\"). A run\n"
                      "  started with --level NAME ends after that level's line (in a window once the level's\n"
                      "  ending, its statistics and high scores, has played): status 0 when it was won,\n"
                      "  2 when it was lost. Otherwise the status is 0 when the game ends (a quit, the frame\n"
                      "  limit, closing the window); 1 when it could not start (among others on a data folder\n"
                      "  that holds no game: no GLOBAL stream, whatever --level names), could not load a level\n"
                      "  (its stream missing, cut short or damaged, or a resource in it that does not load:\n"
                      "  the file is named and the player told) or could not write what was asked for; 2 for\n"
                      "  a wrong command line (a --level the game's data folder does not hold) or a data\n"
                      "  folder it cannot use; 255 when another instance runs.\n"
                      "\n"
                      "controls:\n"
                      "  Up                 thrust (let go to brake); menu up\n"
                      "  Left, Right        steer; menu left and right\n"
                      "  Down               menu down\n"
                      "  Left Ctrl          fire the armed weapon (machine gun, missile or smart bomb)\n"
                      "  W, E, Q            the board's sensor state: speed, jump, shield\n"
                      "  A, D               the previous and the next sensor state\n"
                      "  Return             OK\n"
                      "  Escape, Backspace  cancel (Backspace also shows the demo level's mini-map)\n"
                      "  pad                the left stick thrusts and steers; buttons only as bound\n"
                      "  closing the window, Ctrl+C or SIGTERM ends the game\n"
                      "  The player's twelve bindings (Up, Down, Left, Right, Left Ctrl, A, D, W, E, Q, A, D)\n"
                      "  are the settings P1Input1 to P1Input12: a key code, or 0x10000 plus a pad button.\n"
                      "\n"
                      "environment:\n"
                      "  XDG_CONFIG_HOME    the settings store is brontavax/ under it (default: ~/.config)\n"
                      "  XDG_DATA_HOME      the save file is in brontavax/ under it (default: ~/.local/share)\n"
                      "  XDG_RUNTIME_DIR    the single-instance lock's folder (default: the temporary folder)\n"
                      "  HOME               the defaults above\n"
                      "  BRONTAVAX_GFX_THREADS  raster threads (default: the processors this process may\n"
                      "                     run on)\n"
                      "  BRONTAVAX_GFX_VECTOR   general, sse2 or avx2: the software device's pixel path\n"
                      "  BRONTAVAX_GFX_PROFILE  minimal or full: what the graphics device offers\n"
                      "  DISPLAY, SDL_VIDEODRIVER  the window system (SDL; offscreen: no screen)\n"
                      "  ALSOFT_DRIVERS     the sound output (OpenAL Soft; null: none)\n");
}
