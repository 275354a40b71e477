#include "app/startup/game_startup.h"

#include "app/startup/level_result.h"
#include "audio/audio_startup.h"
#include "audio/duv_audio.h"
#include "audio/loopback_mix.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/scripting/system_debug_info_script.h"
#include "game/enemies/enemy_classes.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/level_names.h"
#include "game/flow/save_game_manager.h"
#include "game/flow/scene_manager.h"
#include "game/registration/game_registration.h"
#include "host/gfx/adapter.h"
#include "host/os/events.h"
#include "host/os/process_info.h"
#include "host/sound/sound_system.h"
#include "physics/havok.h"
#include "platform/application_proxy.h"
#include "render/video/fmv_behavior.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace {

// A game that plays on a device and found none runs on in silence, and says so once; one that was
// asked for silence (nosound.txt and the like) says nothing.
void ReportSilence()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    if (!config || !config->IsAnyAudioEnabled())
        return;
    const DUVAudio *const audio = DUVAudio::GetExisting();
    const snd::System *const system = audio ? audio->GetSystem() : nullptr;
    if (!system)
        std::fprintf(stderr, "brontavax: the sound system did not start: the game runs silent\n");
    else if (system->GetOutput() == snd::Output::NoSound)
        std::fprintf(stderr, "brontavax: no sound device could be opened: the game runs silent\n");
}

// Outside design mode the game starts from the persistent stream GLOBAL (the game script and
// what every level shares): a data folder without it holds no game, and the run would show an
// empty window for ever. Says what is missing and where. A stream that is there but cannot be
// read (a folder, a FIFO, a device in its place) is the game's, unreadable: the start reads it,
// names it with what it is, and tells the player on screen, as of a damaged one.
bool HoldsTheGame(const ApplicationOptions &options)
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    if ((config && config->IsDesignMode()) || HasLevelStream(options.dataRoot, kGlobalStreamName))
        return true;
    std::error_code error;
    const std::filesystem::path stream = LevelStreamPath(options.dataRoot, kGlobalStreamName);
    if (!stream.empty() && std::filesystem::exists(stream, error))
        return true;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(options.dataRoot, error);
    const std::vector<std::string> levels = FindLevelStreams(options.dataRoot);
    std::fprintf(stderr,
                 "brontavax: the data folder %s holds no game: its stream %s (\"Streams\\%s.RWS\") is missing%s; "
                 "build the demo content (scripts/play does) or name a built data folder with --data\n",
                 folder.c_str(), kGlobalStreamName, kGlobalStreamName, levels.empty() ? " and it holds no level" : "");
    return false;
}

}  // namespace

void PrepareGameProcess(uint32_t rasterThreads)
{
    // A save, a settings file or a screenshot past the file-size limit fails and is told; the
    // game goes on.
    OsFailWritesPastTheFileSizeLimit();
    gfx::AdapterConfig graphics = gfx::DefaultAdapterConfig();
    graphics.rasterThreads = rasterThreads;
    graphics.callLog = false;
    gfx::SetDefaultAdapterConfig(graphics);
    LinkGameClasses();
    LendWaypointsToTheCamera();
}

int RunGame(GameRun &run)
{
    // What an installer and a set-up launcher left for the game, read as the run begins and kept
    // until it ends.
    const CApplicationProxy launcher(kLauncherProductCode);
    if (run.onLauncherSettings)
        run.onLauncherSettings(launcher);
    ApplicationOptions &options = run.options;
    // Headless runs are for tests and unattended runs, which rely on getting the same frames.
    options.fixedStep = options.fixedStep || options.headless;
    run.input.headless = options.headless;
    CLevelResultWatch levelResult;
    // Headless runs, and runs whose sound goes to a file, mix in memory at the pace of the
    // logic ticks whatever sound device the machine has; the others play on the device.
    const bool loopback = options.headless || !run.soundFile.empty();
    options.onStart = [&run, &levelResult, loopback] {
        if (!StartGameInput(run.input)) {
            std::fprintf(stderr, "brontavax: cannot start the input\n");
            return false;
        }
        // The game flow: "GLOBAL", the game script, and the level the script asks for. In
        // design mode the workspace starts the script and makes the levels through its chunks.
        // The scene manager makes the audio with its game-wide managers.
        CSceneManager *const scenes = CSceneManager::Create();
        if (!loopback)
            ReportSilence();
        // The scripts reach the debug information from here until the scene manager goes; the
        // binder keeps it for a script state that a scene manager made again opens.
        CSystemDebugInfoScript::PublishInstance();
        // The level asked for on the command line, which the script's first level request loads.
        scenes->SetRequestedLevel(run.options.level);
        // A run in a window plays the level's ending before it ends; a headless one ends at the
        // result line.
        levelResult.Start(CGameplayFlow::GetExisting(), scenes, run.options.level, !run.options.headless);
        if (run.onScenesMade)
            run.onScenesMade(*scenes);
        const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
        if (!config || !config->IsDesignMode()) {
            if (!scenes->Start()) {
                std::fprintf(stderr, "brontavax: the game cannot start: its stream %s could not be loaded\n",
                             kGlobalStreamName);
                return false;
            }
            if (run.onScenesStarted)
                run.onScenesStarted(*scenes);
        }
        return true;
    };
    bool soundFileWritten = true;
    options.onStop = [&run, &levelResult, &soundFileWritten] {
        if (run.onStopping)
            run.onStopping();
        levelResult.Stop();
        CSystemDebugInfoScript::RemoveInstance();
        CSceneManager::DestroyInstance();
        StopGameInput();
        CDiskErrorHandler::DestroyInstance();
        if (CLoopbackMix *const mix = CLoopbackMix::GetExisting()) {
            std::string error;
            if (!mix->Finish(&error)) {
                std::fprintf(stderr, "brontavax: cannot write the sound file %s: %s\n", run.soundFile.c_str(),
                             error.c_str());
                soundFileWritten = false;
            }
            CLoopbackMix::DestroyInstance();
        }
        UnregisterAudioClasses();
    };
    if (loopback) {
        snd::CreateOptions sound;
        sound.output = snd::Output::Loopback;
        snd::SetCreateOptions(sound);
    }
    options.onEngineStarted = [loopback, &run] {
        RegisterAudioClasses();
        CDiskErrorHandler::StartUp();
        // The mix renders once the scene manager has made the sound-system owner.
        if (loopback)
            CLoopbackMix::Create()->SetFile(run.soundFile);
    };
    // The save file's place is known before the window opens, and whether the data folder holds a
    // game; the manager stays to the end.
    int refusedStatus = 0;
    options.onConfigured = [&run, &refusedStatus] {
        if (!HoldsTheGame(run.options))
            return false;
        if (run.onGameFound && (refusedStatus = run.onGameFound()) != 0)
            return false;
        CSaveGameManager::Create();
        return true;
    };

    // The engine draws through its Direct3D 9 driver; the start-up opens it on the main window.
    RwD3D9Install();
    OsInstallCloseSignals();
    // The physics kit starts before the engine and stops after it.
    InitHavok();
    // A headless run's clips go at the pace of their frame steps, as its logic goes at the pace of
    // its frames: nobody watches, and the clip's sound is mixed frame by frame either way.
    const bool pacedBefore = FmvIsPacedByRealTime();
    FmvSetRealTimePacing(!options.headless);
    int result = RunApplication(options);
    FmvSetRealTimePacing(pacedBefore);
    CSaveGameManager::DestroyInstance();
    ShutdownHavok();
    if (refusedStatus != 0)
        result = refusedStatus;
    if (!soundFileWritten && result == 0)
        result = kRunFailed;
    // A run started on a level that was lost says so in its status.
    if (result == 0)
        result = levelResult.ExitStatus();
    return result;
}
