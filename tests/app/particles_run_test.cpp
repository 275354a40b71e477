// The particle bank through the game's real start-up: the global stream carries the demo's
// bank, the particle system comes up with it and the demo level's script reaches it, the
// level's fountain and its exhaust trail; each other game level's script starts its own effect.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(ParticlesRun, TheGlobalStreamsBankBringsUpTheParticleSystemForScripts)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 30");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DEMO: the particle system is loaded and flushed"), std::string::npos) << r.output;
    // The level's fountain, made by the class factory from the level stream, reached by name.
    EXPECT_NE(r.output.find("DEMO: the fountain starts"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("particle bank"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

TEST(ParticlesRun, TheFountainsSparksAreDrawnOverTheLevelsFrame)
{
    // The game camera's frame clears the picture: particles drawn before it would be lost.
    ScratchDir dir;
    const auto shot = dir / "shot.png";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 100000 --frames-in-level 400 --screenshot " + shot.string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The level's particle entity, made by the class factory and spawned by the level's script
    // five seconds in, where the level placed it.
    EXPECT_NE(r.output.find("DEMO: the exhaust trail puffs at (-3, 0.5, 6)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    // The sky is blue (0x6C9CD0); the sparks are warm. The greeting's corner is left out.
    int warm = 0;
    for (uint32_t y = 0; y < image.height / 4; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            if (x < 200 && y < 48)
                continue;
            const uint32_t p = image.At(x, y);
            const int red = (p >> 16) & 0xFF, blue = p & 0xFF;
            warm += red > blue + 40 ? 1 : 0;
        }
    }
    EXPECT_GT(warm, 100);
}

struct LevelEffect {
    const char *level;
    const char *started;  // the script's line once it has started the effect
};

void PrintTo(const LevelEffect &effect, std::ostream *out) { *out << effect.level; }

class LevelEffectRun : public testing::TestWithParam<LevelEffect> {};

// The level's effect entity, made by the class factory from the level stream and reached by
// name, where the level placed it.
TEST_P(LevelEffectRun, TheLevelsScriptStartsItsEffect)
{
    const LevelEffect &effect = GetParam();
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--frames 100000 --level ") + effect.level +
                                                 " --frames-in-level 30");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(effect.started), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("particle bank"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LevelEffectRun,
    testing::Values(LevelEffect{"ROBOTS", "ROBOTS: the spark fountain starts"},
                    LevelEffect{"CHASE", "CHASE: dust rises in the drum's loop at (16, 0.2, -11)"},
                    LevelEffect{"BOSS", "BOSS: smoke rises behind the boss's loop at (38, 0, -8)"}),
    [](const testing::TestParamInfo<LevelEffect> &info) { return std::string(info.param.level); });

}  // namespace
