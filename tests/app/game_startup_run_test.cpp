// The game's start-up (RunGame) in this process, as the game's main and the level benches run it:
// the scene manager is handed over once made and again once it has entered the level asked for,
// the save manager and the loopback mix of a headless run are there by then, the frames run, the
// stop comes while the scene manager is still there, and nothing of the run is left after it.
// The system's start has recorded the free lists' baseline before the first level.
// The save goes to the test's own save folder (XDG_DATA_HOME, which the test support sets).
#include "app/startup/game_startup.h"
#include "audio/loopback_mix.h"
#include "framework/diagnostics/free_list_statistics.h"
#include "framework/levels/level_scene.h"
#include "game/flow/save_game_manager.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "platform/application_proxy.h"
#include "host/input/input_script.h"
#include "host/os/registry.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What the run has made, in words.
std::string StartupRunState(CSceneManager &scenes)
{
    const char *const level = scenes.GetLevelName();
    return std::string(level && *level ? level : "no level") + (GetLevelSceneWorld() ? ", its world" : ", no world") +
           (CSaveGameManager::GetExisting() ? ", the save manager" : "") +
           (CLoopbackMix::GetExisting() ? ", the loopback mix" : "");
}

TEST(GameStartupRun, TheLevelAskedForIsEnteredBetweenTheSceneHooksAndTheStopComesBeforeTheScenesGo)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;

    constexpr int kFrames = 12;
    std::vector<std::string> steps;
    GameRun run;
    run.options = app_test::InProcessRun::Options("game-startup", kFrames);
    run.options.level = "DEMO";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    // The system's start records the free lists' baseline, before any level: the one 2-D scene
    // the game makes (its probe of the 2-D objects' free list) has come and gone by then.
    int baselineFreeLists = 0, sceneProbe = -1;
    run.onScenesMade = [&](CSceneManager &scenes) {
        steps.push_back("made: " + StartupRunState(scenes));
        baselineFreeLists = GetFreeListBaseline().recorded;
        int probes = 0;
        const FreeListProbe *const probe = GetFreeListBaselineProbes(&probes);
        for (int i = 0; i < probes; ++i)
            if (std::string(probe[i].kind) == "2-D object")
                sceneProbe = probe[i].number;
    };
    run.onScenesStarted = [&steps](CSceneManager &scenes) { steps.push_back("started: " + StartupRunState(scenes)); };
    run.options.onFrame = [&steps](int frames) {
        if (frames == 1 || frames == kFrames)
            steps.push_back("frame " + std::to_string(frames));
    };
    run.onStopping = [&steps] {
        steps.push_back(CSceneManager::GetExisting() ? "stopping: the scene manager is there"
                                                     : "stopping: the scene manager is gone");
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_GT(baselineFreeLists, 0);
    EXPECT_GE(sceneProbe, 0) << "the 2-D scene's record comes from a free list of the toolkit";
    EXPECT_FALSE(RecordFreeListBaseline()) << "recorded once, by the start-up";
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "made: no level, no world, the save manager, the loopback mix",
                         "started: DEMO, its world, the save manager, the loopback mix",
                         "frame 1",
                         "frame " + std::to_string(kFrames),
                         "stopping: the scene manager is there",
                     }));
    // A headless run has the fixed step and no input devices.
    EXPECT_TRUE(run.options.fixedStep);
    EXPECT_TRUE(run.input.headless);
    EXPECT_EQ(CSceneManager::GetExisting(), nullptr);
    EXPECT_EQ(CSaveGameManager::GetExisting(), nullptr);
    EXPECT_EQ(CLoopbackMix::GetExisting(), nullptr);
}

// The start-up reads the launcher's settings for the game's product code first of all, from the
// registry as an installer left it: a GUID text that does not parse leaves the device unset, the
// bindings stop at the first pair that lacks a half, and the run goes on as ever.
TEST(GameStartupRun, TheLauncherSettingsAreReadForTheGamesProductCodeBeforeTheRun)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    GameRun run;
    run.options = app_test::InProcessRun::Options("launcher", 2);
    run.options.level = "DEMO";
    struct Seen {
        bool told = false, installed = false, settingsRead = false, noDevice = false, windowed = false, fsaa = true;
        std::string name, folder;
        int bindings = -1;
        int32_t width = 0;
    } seen;
    run.onLauncherSettings = [&seen](const CApplicationProxy &launcher) {
        seen.installed = launcher.IsInstalled();
        seen.settingsRead = launcher.IsSettingsRead();
        seen.name = launcher.GetAppName().c_str();
        seen.folder = launcher.GetInstalledFolder().c_str();
        seen.bindings = launcher.GetInputBindingCount();
        int32_t height = 0, depth = 0;
        launcher.GetVideoMode(seen.width, height, depth);
        launcher.GetVideoOptions(seen.fsaa, seen.noDevice, seen.windowed);
        seen.told = !CSceneManager::GetExisting();  // before anything of the run
    };
    int status = -1;
    {
        const app_test::InProcessRun process(app_test::DemoData(), dir / "config");
        OsRegKey autorun, product;
        ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\Autorun\\4729PCG", autorun));
        OsRegSetDword(autorun, "AppInstalled", 1);
        OsRegSetString(autorun, "AppName", "Tovrandel Brontavax");
        OsRegSetString(autorun, "InstalledFolder", "C:\\Games\\Brontavax");
        OsRegCloseKey(autorun);
        ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\4729PCG", product));
        OsRegSetString(product, "Video_Device", "{not a guid}");
        OsRegSetDword(product, "Video_Width", 1024);
        OsRegSetDword(product, "Video_Windowed", 1);
        for (const char *name : {"Input_Key1", "Input_Device1", "Input_Key2", "Input_Device2", "Input_Key3"})
            OsRegSetDword(product, name, 7);
        OsRegCloseKey(product);
        status = RunGame(run);
    }
    GetGameplayServices().loadingClock = nullptr;
    snd::SetCreateOptions(snd::CreateOptions{});

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(seen.told);
    EXPECT_TRUE(seen.installed);
    EXPECT_TRUE(seen.settingsRead);
    EXPECT_EQ(seen.name, "Tovrandel Brontavax");
    EXPECT_EQ(seen.folder, "C:\\Games\\Brontavax");
    EXPECT_EQ(seen.width, 1024);
    EXPECT_TRUE(seen.windowed);
    EXPECT_FALSE(seen.fsaa);
    EXPECT_TRUE(seen.noDevice);
    EXPECT_EQ(seen.bindings, 2);
}

}  // namespace
