// A level switch as the game flow makes it with the level's fader "FaderStartEnd", through the
// game's start-up in this process on the built demo content. The run starts in ROBOTS and goes
// on to CHASE, at once: the game flow leaves the level a run started on without a fade. A level
// asked for while CHASE runs then waits for the screen to fade out to black (half a second,
// 0.04 a tick), and ROBOTS starts covered and fades in over as long. The frames shown half-way
// through either fade are darker than the clear ones of the same level, and not yet black.
#include "app/startup/game_startup.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/application.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/gfx/image.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"
#include "ui/screen/fade.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The average of the red, green and blue bytes over the picture.
double FadeBrightness(const std::filesystem::path &file)
{
    gfx::Image image;
    if (!gfx::ReadPng(file.string(), &image) || image.pixels.empty())
        return -1.0;
    double sum = 0;
    for (uint32_t p : image.pixels)
        sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
    return sum / (3.0 * double(image.pixels.size()));
}

struct LevelFadeStep {
    std::string level;
    float alpha;
};

TEST(LevelFadeRun, ALevelSwitchFadesOutToBlackAndTheNewLevelFadesIn)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    constexpr int kFirstSwitchAt = 10;
    constexpr int kSwitchAt = 60;
    constexpr int kFrames = kSwitchAt + 100;
    std::vector<LevelFadeStep> steps;
    std::vector<std::string> shots;
    bool fadingOutShot = false, fadingInShot = false;
    GameRun run;
    run.options = app_test::InProcessRun::Options("level-fade", kFrames);
    run.options.level = "ROBOTS";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    const auto shoot = [&](const std::string &name) {
        RequestFrameShot(dir / (name + ".png"));
        shots.push_back(name);
    };
    run.options.onFrame = [&](int frame) {
        CSceneManager *const scenes = CSceneManager::GetExisting();
        const auto *const fader = dynamic_cast<CFade *>(EntityRegistry::FindByName("FaderStartEnd"));
        if (!scenes || !fader)
            return;
        const std::string level = scenes->GetLevelName();
        const float alpha = fader->GetAlpha();
        if (frame >= kSwitchAt)
            steps.push_back({level, alpha});
        if (frame == kFirstSwitchAt)
            scenes->LoadLevel("CHASE");
        if (frame == kSwitchAt) {
            shoot("chase clear");
            scenes->LoadLevel("ROBOTS");
        }
        if (frame <= kSwitchAt)
            return;
        if (level == "CHASE" && alpha >= 0.5f && !fadingOutShot) {
            fadingOutShot = true;
            shoot("chase half");
        }
        if (level == "ROBOTS" && alpha <= 0.5f && !fadingInShot) {
            fadingInShot = true;
            shoot("robots half");
        }
        if (frame == kFrames - 1)
            shoot("robots clear");
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");
    EXPECT_EQ(status, 0);

    // CHASE covers up 0.04 a tick until it is black, and only then does ROBOTS come; it starts
    // black and clears as fast.
    size_t i = 0;
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].level, "CHASE");
    EXPECT_FLOAT_EQ(steps[0].alpha, 0.0f);
    for (++i; i < steps.size() && steps[i].level == "CHASE"; ++i) {
        if (steps[i - 1].alpha < 1.0f) {
            EXPECT_NEAR(steps[i].alpha - steps[i - 1].alpha, 0.04f, 1e-4f) << i;
        }
    }
    ASSERT_LT(i, steps.size()) << "the level never changed";
    EXPECT_FLOAT_EQ(steps[i - 1].alpha, 1.0f);
    EXPECT_EQ(steps[i].level, "ROBOTS");
    EXPECT_GT(steps[i].alpha, 0.9f);
    EXPECT_GE(i, 25u);  // half a second of ticks at least
    for (++i; i < steps.size() && steps[i - 1].alpha > 0.0f; ++i)
        EXPECT_NEAR(steps[i - 1].alpha - steps[i].alpha, 0.04f, 1e-4f) << i;
    EXPECT_FLOAT_EQ(steps.back().alpha, 0.0f);

    ASSERT_EQ(shots, (std::vector<std::string>{"chase clear", "chase half", "robots half", "robots clear"}));
    const double robotsClear = FadeBrightness(dir / "robots clear.png"), robotsHalf = FadeBrightness(dir / "robots half.png");
    const double chaseHalf = FadeBrightness(dir / "chase half.png"), chaseClear = FadeBrightness(dir / "chase clear.png");
    EXPECT_GT(robotsClear, 40.0);
    EXPECT_GT(chaseClear, 40.0);
    // Half covered: about half as bright (a frame's fader quad lags the tick by no more than a step).
    EXPECT_NEAR(robotsHalf / robotsClear, 0.5, 0.12);
    EXPECT_NEAR(chaseHalf / chaseClear, 0.5, 0.12);
}

}  // namespace
