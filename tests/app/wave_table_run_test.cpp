// The wave table through the game's level switches, in this process on the built demo content: a
// level lost again and again loads its wave dictionaries each time, and the boss level asked for
// after the demo level's tenth load still finds every wave of its own dictionary (the table
// holds 128 waves; the demo's 17 taken ten times would not fit).
#include "app/startup/game_startup.h"
#include "audio/duv_audio.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The wave names of a .sounds file of the demo's sources.
std::vector<std::string> WaveNames(const char *file)
{
    std::ifstream in(testing_support::SourcePath(std::string("content/demo/") + file));
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, name;
        if (words >> first >> name && first == "wave")
            names.push_back(name);
    }
    return names;
}

TEST(WaveTableRun, AfterTheDemoLevelsTenthLoadTheBossLevelFindsEveryWaveOfItsOwn)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    constexpr int kDemoLoads = 10;
    constexpr int kFrames = 1500;
    int demoLoads = 1;  // the run starts in it
    bool bossAsked = false, checked = false;
    std::vector<std::string> missing;
    int waveCount = -1;
    GameRun run;
    run.options = app_test::InProcessRun::Options("wave-table", kFrames);
    run.options.level = "DEMO";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    // Each level entered, as the scene manager raises it.
    struct Entries {
        void Entered(const char *) { ++count; }
        int count = 0;
    } entries;
    int handled = 0;
    run.onScenesMade = [&](CSceneManager &scenes) {
        scenes.m_levelEnterEvent.AddDelegate(&entries, &Entries::Entered, 0);
    };
    run.onStopping = [&] {
        if (CSceneManager *const scenes = CSceneManager::GetExisting())
            scenes->m_levelEnterEvent.RemoveDelegate(&entries, &Entries::Entered);
    };
    run.options.onFrame = [&](int) {
        CSceneManager *const scenes = CSceneManager::GetExisting();
        if (!scenes || !scenes->IsLevelEntered() || checked || entries.count == handled)
            return;
        handled = entries.count;
        const std::string level = scenes->GetLevelName();
        if (level == "BOSS" && bossAsked) {
            checked = true;
            const DUVAudio *const audio = DUVAudio::GetExisting();
            ASSERT_NE(audio, nullptr);
            ASSERT_TRUE(audio->IsEnabled());
            waveCount = audio->GetWaveCount();
            for (const std::string &name : WaveNames("boss.sounds"))
                if (audio->FindSoundIndex(name.c_str()) < 0)
                    missing.push_back(name);
            return;
        }
        if (level != "DEMO")
            return;
        if (demoLoads < kDemoLoads) {
            ++demoLoads;
            scenes->LoadLevel("DEMO");
        } else if (!bossAsked) {
            bossAsked = true;
            scenes->LoadLevel("BOSS");
        }
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(demoLoads, kDemoLoads);
    ASSERT_TRUE(checked) << "the boss level was never entered";
    EXPECT_TRUE(missing.empty()) << missing.front() << " is not in the wave table";
    // Each name once: GLOBAL's, the demo's and the boss level's own.
    const size_t waves =
        WaveNames("global.sounds").size() + WaveNames("demo.sounds").size() + WaveNames("boss.sounds").size();
    EXPECT_EQ(waveCount, int(waves));
}

}  // namespace
