// The enemies' health bars through the game's start-up in this process, on the built demo content:
// the robot and boss levels played by their unattended inputs. Each bar the game hands to the
// renderer is recorded (and drawn as ever): the robots' bars stand three units over them and the
// boss's six and a half over its feet, each shown for a while after a hit with the health part
// green (yellow below half) and the lost part red; the board's own bar stays hidden.
#include "app/startup/game_startup.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "render/render_draw.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t HealthBarRunClock()
{
    static uint32_t now = 0;
    return now += 10000;
}

std::vector<HealthBarQuad> g_bars;

void RecordBar(const HealthBarQuad &quad)
{
    g_bars.push_back(quad);
    DrawHealthBarQuad(quad);
}

struct BarCase {
    const char *level;
    int frames;
    float lowest, highest;  // the height of the bars' middle
};

class HealthBarRun : public ::testing::TestWithParam<BarCase> {};

TEST_P(HealthBarRun, TheHitEnemiesShowTheirBarsOverThem)
{
    const BarCase &c = GetParam();
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    g_bars.clear();
    GetGameplayServices().loadingClock = &HealthBarRunClock;
    GetGameplayServices().healthBarDraw = &RecordBar;
    GameRun run;
    run.options = app_test::InProcessRun::Options(std::string("health-bar-") + c.level, c.frames);
    run.options.level = c.level;
    std::ifstream in(testing_support::SourcePath(std::string("content/runs/") + c.level + ".input"));
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(script, *run.input.script, error)) << error;
    int status = -1;
    {
        const app_test::InProcessRun process(app_test::DemoData(), dir / "config");
        status = RunGame(run);
    }
    GetGameplayServices().loadingClock = nullptr;
    GetGameplayServices().healthBarDraw = nullptr;
    snd::SetCreateOptions(snd::CreateOptions{});
    EXPECT_EQ(status, 0);

    ASSERT_FALSE(g_bars.empty()) << "no health bar was drawn";
    size_t placed = 0, partial = 0;
    for (const HealthBarQuad &bar : g_bars) {
        const float middle = (bar.a.y + bar.f.y) * 0.5f;
        placed += middle >= c.lowest && middle <= c.highest ? 1 : 0;
        EXPECT_TRUE(bar.healthColour == 0xFF00FF00u || bar.healthColour == 0xFFFFFF00u);
        EXPECT_EQ(bar.missingColour, 0xFFFF0000u);
        // Some health lost: the fill point stands between the bar's ends.
        const float length = std::abs(bar.b.x - bar.a.x) + std::abs(bar.b.z - bar.a.z);
        const float filled = std::abs(bar.t.x - bar.a.x) + std::abs(bar.t.z - bar.a.z);
        partial += length > 0.0f && filled < length * 0.99f ? 1 : 0;
    }
    EXPECT_EQ(placed, g_bars.size()) << "every bar over an enemy";
    EXPECT_GT(partial, 0u) << "a bar with health lost";
}

INSTANTIATE_TEST_SUITE_P(Levels, HealthBarRun,
                         testing::Values(BarCase{"ROBOTS", 600, 3.0f, 5.0f}, BarCase{"BOSS", 2000, 6.0f, 7.2f}),
                         [](const testing::TestParamInfo<BarCase> &info) { return std::string(info.param.level); });

}  // namespace
