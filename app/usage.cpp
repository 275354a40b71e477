#include "usage.h"

#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"

#include <string>
#include <vector>

static_assert(kDefaultScriptBudget == 1000000000, "the usage text names the default budget");

std::string LevelList(const std::filesystem::path &dataRoot)
{
    const std::vector<std::string> levels = FindLevelStreams(dataRoot);
    if (levels.empty())
        return "none";
    std::string list;
    for (const std::string &level : levels)
        list += (list.empty() ? "" : ", ") + level;
    return list;
}

void PrintUsage(FILE *out, const std::filesystem::path &dataRoot)
{
    std::fprintf(out, "usage: brontavax [options]\n"
                      "  --version          print the version and exit\n"
                      "  --help             print this text and exit\n"
                      "  --data DIR         data root (default: the built demo content)\n"
                      "  --frames N         quit after N frames (0: start up and end without one)\n"
                      "  --frames-in-level N\n"
                      "                     quit N frames after the first level has been entered and\n"
                      "                     shown (whatever its loading took); --frames still caps the run\n"
                      "  --screenshot FILE  write the last frame as PNG when quitting\n"
                      "  --headless         no window on screen and no sound device: the sound is mixed\n"
                      "                     in memory at the pace of the game, and the game's clock\n"
                      "                     moves as --fixed-step says, as fast as the machine allows\n"
                      "  --fixed-step       the game's clock moves one logic tick (20 ms) per frame instead\n"
                      "                     of following the wall clock, so the same data, options and\n"
                      "                     input give the same frames every run (always so headless)\n"
                      "  --level NAME       the first level (one of the levels below); the run ends once\n"
                      "                     that level's goal is done (see the exit status below)\n"
                      "  --input FILE       play scripted input from the file instead of the devices\n"
                      "  --trace-input      print the actions and axes the game sees, tick by tick\n"
                      "  --sound-out FILE   write the sound as a WAV file instead of playing it\n"
                      "  --script-budget N  instructions each call into the game's scripts may run before it\n"
                      "                     fails with \"script ran too long\" (default: 1000000000, a few\n"
                      "                     seconds of work; 0: no limit)\n"
                      "  --heap-report N    print the live heap (the bytes the game holds) every N frames\n"
                      "                     and at the end, with the resident memory\n"
                      "  --design           design mode: no level of its own; a level-design workspace\n"
                      "                     connects over TCP and can run scripts in the game (also the\n"
                      "                     design setting DesignMode; release.txt keeps it off)\n"
                      "  --workspace-address ADDR\n"
                      "                     design mode: the IPv4 address the workspace link listens on\n"
                      "                     (default: the design setting WorkspaceAddress, else 127.0.0.1,\n"
                      "                     this machine only; 0.0.0.0 lets other machines connect)\n"
                      "  --workspace-port N design mode: the TCP port the workspace link listens on\n"
                      "                     (default: 5607)\n");
    if (!dataRoot.empty())
        std::fprintf(out, "\nlevels in %s: %s\n", dataRoot.c_str(), LevelList(dataRoot).c_str());
    std::fprintf(out, "\n"
                      "results and exit status:\n"
                      "  When a level's goal is done the game prints one line on the standard output:\n"
                      "    level NAME: won, time T s, score S\n"
                      "    level NAME: lost (REASON), time T s, score S\n"
                      "  (T the level's running time in seconds, REASON e.g. \"the timer ran out\"). A run\n"
                      "  started with --level NAME ends after that level's line: status 0 when it was won,\n"
                      "  2 when it was lost. Otherwise the status is 0 when the game ends (a quit, the frame\n"
                      "  limit, closing the window), 1 when it could not start or write what was asked for,\n"
                      "  2 for a wrong command line, 255 when another instance runs.\n"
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
