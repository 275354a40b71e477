// Health bars through the game's executable: only a vehicle carries one (and the levels keep the
// board's hidden); the robots and the boss carry none. The robot and boss levels, played to a won
// completion by their unattended inputs with every health bar drawn traced, hit their enemies and
// draw no bar at all.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct BarLevel {
    const char *name;
    const char *hit;  // the line the level's script prints when its enemy is hit
};

void PrintTo(const BarLevel &level, std::ostream *out) { *out << level.name; }

class HealthBarRun : public ::testing::TestWithParam<BarLevel> {};

TEST_P(HealthBarRun, TheHitEnemiesShowNoHealthBar)
{
    const BarLevel &level = GetParam();
    const testing_support::ScratchDir dir;
    const auto input = testing_support::SourcePath(std::string("content/runs/") + level.name + ".input");
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--level ") + level.name + " --input " + input.string() +
                                                 " --frames 30000 --trace-health-bars");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::string("level ") + level.name + ": won"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(level.hit), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("a health bar at"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Levels, HealthBarRun,
                         testing::Values(BarLevel{"ROBOTS", "ROBOTS: Scorpid1 is hit"},
                                         BarLevel{"BOSS", "BOSS: Geekdorf is hit"}),
                         [](const testing::TestParamInfo<BarLevel> &info) { return std::string(info.param.name); });

}  // namespace
