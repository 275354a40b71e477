// The enemies' health bars on the built demo content. Through the game's start-up in this process,
// the robot and boss levels played by their unattended inputs, each bar the game hands to the
// renderer recorded (and drawn as ever): the robots' bars stand three units over them and the
// boss's six and a half over its feet, the first with the first hit, with the health part green
// (yellow below half) and the lost part red; the board's own bar stays hidden. Through the game's
// executable, the robot level with one shot of the gun, its bars traced: a bar shows for its show
// time after a hit and never before.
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
#include <cstdio>
#include <filesystem>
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

// How much of the bar is the health part (0 to 1).
float FilledPart(const HealthBarQuad &bar)
{
    const float length = std::abs(bar.b.x - bar.a.x) + std::abs(bar.b.z - bar.a.z);
    const float filled = std::abs(bar.t.x - bar.a.x) + std::abs(bar.t.z - bar.a.z);
    return length > 0.0f ? filled / length : 0.0f;
}

// Plays the level for that many frames with the input script, recording every bar drawn; the
// run's exit status.
int PlayLevel(const char *level, int frames, const std::string &script)
{
    LinkGameClasses();
    const testing_support::ScratchDir dir;
    g_bars.clear();
    GetGameplayServices().loadingClock = &HealthBarRunClock;
    GetGameplayServices().healthBarDraw = &RecordBar;
    GameRun run;
    run.options = app_test::InProcessRun::Options(std::string("health-bar-") + level, frames);
    run.options.level = level;
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    EXPECT_TRUE(input::InputParseScript(script, *run.input.script, error)) << error;
    int status = -1;
    {
        const app_test::InProcessRun process(app_test::DemoData(), dir / "config");
        status = RunGame(run);
    }
    GetGameplayServices().loadingClock = nullptr;
    GetGameplayServices().healthBarDraw = nullptr;
    snd::SetCreateOptions(snd::CreateOptions{});
    return status;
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
    std::ifstream in(testing_support::SourcePath(std::string("content/runs/") + c.level + ".input"));
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(PlayLevel(c.level, c.frames, script), 0);

    ASSERT_FALSE(g_bars.empty()) << "no health bar was drawn";
    size_t placed = 0, partial = 0;
    for (const HealthBarQuad &bar : g_bars) {
        const float middle = (bar.a.y + bar.f.y) * 0.5f;
        placed += middle >= c.lowest && middle <= c.highest ? 1 : 0;
        EXPECT_TRUE(bar.healthColour == 0xFF00FF00u || bar.healthColour == 0xFFFFFF00u);
        EXPECT_EQ(bar.missingColour, 0xFFFF0000u);
        // Some health lost: the fill point stands between the bar's ends.
        partial += FilledPart(bar) < 0.99f ? 1 : 0;
    }
    EXPECT_EQ(placed, g_bars.size()) << "every bar over an enemy";
    EXPECT_GT(partial, 0u) << "a bar with health lost";
    // The first bar comes with the first hit (the boss's health, made whole for its next phase,
    // may show full after that).
    EXPECT_LT(FilledPart(g_bars.front()), 0.99f) << "a bar before the first hit";
}

// The robot level played by the game's executable (a fresh process, so that the input's ticks
// meet the level where they should) with one shot of the gun that hits the first robot, then
// some twenty-five seconds without a shot while both robots live, the bars traced: no bar before
// that hit, nor for the robot never hit, however long it waits; after the hit the hit robot's
// bar shows every frame for its show time of five seconds, then hides for good.
TEST(HealthBarTrace, TheBarShowsForItsShowTimeAfterTheHitAndNeverBefore)
{
    const testing_support::ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto input = dir / "one-shot.txt";
    // The shot comes once the board has ridden through the gun's gate, the robot some fifteen units
    // off: close enough that the spent bullet still touches it after the hit, which is no second hit.
    std::ofstream(input) << "250 key UP down\n260 key UP up\n310 key LCONTROL down\n312 key LCONTROL up\n"
                            "1500 quit\n";
    const auto r = testing_support::RunCommand(
        "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
        " SDL_AUDIODRIVER=dummy timeout 400 " + testing_support::BinaryPath("brontavax").string() + " --data " +
        app_test::DemoData() + " --headless --level ROBOTS --frames 100000 --trace-health-bars --input " +
        input.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    const std::string hitLine = "ROBOTS: Scorpid1 is hit, 2 health left";
    const size_t hit = out.find(hitLine);
    ASSERT_NE(hit, std::string::npos) << out;
    EXPECT_EQ(out.find(" is hit", hit + hitLine.size()), std::string::npos) << "one hit only: " << out;
    EXPECT_EQ(out.find("explodes"), std::string::npos) << out;

    struct Bar {
        uint32_t ms;
        float x, y, z, part;
        size_t at;  // where its line stands in the output
    };
    std::vector<Bar> bars;
    const std::string prefix = "brontavax: at ";
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
        Bar bar{};
        bar.at = at;
        if (std::sscanf(out.c_str() + at, "brontavax: at %u ms: a health bar at (%f, %f, %f), health part %f", &bar.ms,
                        &bar.x, &bar.y, &bar.z, &bar.part) == 5)
            bars.push_back(bar);
    }
    ASSERT_FALSE(bars.empty()) << out;
    size_t otherHealth = 0, late = 0, gaps = 0;
    for (size_t i = 0; i < bars.size(); ++i) {
        otherHealth += std::abs(bars[i].part - 2.0f / 3.0f) > 0.01f ? 1 : 0;
        late += bars[i].ms - bars.front().ms > 5000u ? 1 : 0;
        gaps += i > 0 && bars[i].ms - bars[i - 1].ms != 20u ? 1 : 0;
    }
    EXPECT_EQ(otherHealth, 0u) << "a bar of another health (a full one: a robot never hit)";
    EXPECT_EQ(late, 0u) << "bars past the show time";
    EXPECT_EQ(gaps, 0u) << "frames without the bar in its show time";
    EXPECT_GE(bars.back().ms - bars.front().ms, 4980u) << "hidden before its show time ran out";
    // The first bar comes after the shot, over the robot (three units over its middle).
    const size_t shot = out.find("ROBOTS: the board fires, 249 rounds left");
    ASSERT_NE(shot, std::string::npos) << out;
    EXPECT_GT(bars.front().at, shot) << "a bar before the shot";
    EXPECT_NEAR(bars.front().y, 3.0f, 0.5f);
    // The robots go on (their places reported every half second) for fifteen seconds and more
    // after the bar hid, past the fifteen seconds after the level's start, without another bar.
    size_t reports = 0;
    for (size_t at = out.find("ROBOTS: Scorpid2 at (", bars.back().at); at != std::string::npos;
         at = out.find("ROBOTS: Scorpid2 at (", at + 1))
        ++reports;
    EXPECT_GE(reports, 30u) << out;
}

INSTANTIATE_TEST_SUITE_P(Levels, HealthBarRun,
                         testing::Values(BarCase{"ROBOTS", 600, 3.0f, 5.0f}, BarCase{"BOSS", 2000, 6.0f, 7.2f}),
                         [](const testing::TestParamInfo<BarCase> &info) { return std::string(info.param.level); });

}  // namespace
