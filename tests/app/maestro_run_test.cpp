// The robot level's 2-D maestro through the game's start-up (RunGame in this process, on the
// built demo content): the level stream carries the banner as a "rwID_2DMAESTRO" resource, the
// game reads it with the level, its scene, frames and animation as content/demo/robots_banner
// .maestro describes them, and it goes with the level when another one is entered.
#include "app/startup/game_startup.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "framework/levels/resource_registry.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// What the level in play holds of the banner, in words.
std::string MaestroBanner()
{
    const char *type = nullptr;
    const auto *const maestro = static_cast<Rt2dMaestro *>(ResourceRegistry::FindByName("robots_banner", nullptr, &type));
    if (!maestro)
        return "no banner";
    Rt2dObject *const scene = Rt2dMaestroGetScene(maestro);
    return std::string(type ? type : "?") + ", " + std::to_string(scene ? Rt2dSceneGetChildCount(scene) : -1) +
           " shapes, " + std::to_string(Rt2dMaestroGetAnimationCount(maestro)) + " animation, frame In " +
           (Rt2dStringLabelFind(maestro, rt2dLABELTYPEFRAME, "In") >= 0 ? "labelled" : "missing");
}

TEST(MaestroRun, TheRobotLevelCarriesItsBannerAndItGoesWithTheLevel)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    // The switch waits for the level's fader (half a second) and loads at the next tick after it.
    constexpr int kSwitchAt = 5;
    constexpr int kFrames = kSwitchAt + 60;
    std::string inRobots, afterSwitch, levelAfter;
    GameRun run;
    run.options = app_test::InProcessRun::Options("maestro", kFrames);
    run.options.level = "ROBOTS";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    run.onScenesStarted = [&](CSceneManager &scenes) {
        inRobots = std::string(scenes.GetLevelName()) + ": " + MaestroBanner();
    };
    run.options.onFrame = [&](int frame) {
        CSceneManager *const scenes = CSceneManager::GetExisting();
        if (!scenes)
            return;
        if (frame == kSwitchAt)
            scenes->LoadLevel("CHASE");
        if (frame == kFrames) {
            levelAfter = scenes->GetLevelName();
            afterSwitch = MaestroBanner();
        }
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(inRobots, "ROBOTS: rwID_2DMAESTRO, 2 shapes, 1 animation, frame In labelled");
    EXPECT_EQ(levelAfter, "CHASE");
    EXPECT_EQ(afterSwitch, "no banner");
}

}  // namespace
