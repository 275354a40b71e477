// The game's start-up around the application shell's run: what the game makes, in what order,
// and takes down again (the software device's settings, the game's classes, the input, the
// audio with its loopback mix, the disk error handler, the save manager, the physics kit, the
// scene manager that starts the game flow, the watch on the level the run was started on).
// The game's main runs the game through it, and so do the level benches, which then measure
// the game as it runs.
#pragma once

#include "framework/shell/application.h"
#include "platform/game_input.h"

#include <cstdint>
#include <filesystem>
#include <functional>

class CApplicationProxy;
class CSceneManager;

// The product code under which an installer and a set-up launcher keep the game's settings.
constexpr const char *kLauncherProductCode = "4729PCG";

// Before anything of a run: the software device draws with that many raster threads and records
// no calls, every game class is linked in (their tables register before main; calling into them
// is what links them), and a write past the file-size limit fails instead of ending the process.
void PrepareGameProcess(uint32_t rasterThreads);

struct GameRun {
    // The shell's options. onStart, onStop, onEngineStarted and onConfigured are the game's own
    // (RunGame sets them); onFrame is the caller's. A headless run has the fixed step.
    ApplicationOptions options;
    // The input's devices or script; headless follows the options.
    GameInputSetup input;
    // Where the sound goes as a WAVE file; empty: to the device, or nowhere when headless.
    // Either of these mixes in memory at the pace of the logic ticks (the loopback mix).
    std::filesystem::path soundFile;
    // Told of the scene manager once it is made, before it starts the game flow (in design mode
    // the workspace starts it later).
    std::function<void(CSceneManager &scenes)> onScenesMade;
    // Told once the scene manager has started the game flow (the first level loaded); not in
    // design mode.
    std::function<void(CSceneManager &scenes)> onScenesStarted;
    // Asked once the data folder is known to hold a game (or the run is in design mode), before
    // the window opens: 0 to go on, else the status the run ends with at once (the caller has
    // said why).
    std::function<int()> onGameFound;
    // The first step of the run's stop, while the scene manager is still there.
    std::function<void()> onStopping;
    // Told of the launcher's settings the start-up read first of all (the game itself uses none
    // of them: its display and keys have settings of their own).
    std::function<void(const CApplicationProxy &launcher)> onLauncherSettings;
};

// The whole run, from the reading of the launcher's settings and the physics kit's start to its
// stop: the shell's status (kRunFailed also when the sound file could not be written), else 0
// or what the level result watch says: CLevelResultWatch::kLevelLostStatus when the level the
// run was started on was completed and lost, kLevelNotLoadedStatus when that level could not be
// loaded or any level's stream could not be read.
int RunGame(GameRun &run);
