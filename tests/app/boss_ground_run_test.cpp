// The boss level's ground holds a board the boss presses on: a board its player never moves again,
// standing where the boss walks over it, rams it or runs off from it, stays on the field through
// the fight's phases and never dies of a fall. After a ram that left the board by the boss, the
// boss's recoil and fall pressed the board down into the grass (its chest damage point hung over
// the board's deck and its reel leaned it over the board), and as the last phase began the board
// sank through the field and fell: "You crashed!", one death.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using testing_support::ScratchDir;

struct StillBoard {
    const char *name;
    int runLinesBefore;     // the unattended run's lines before this tick are played first
    const char *then;       // the lines after them: the board's last move
    int quitAt;
    const char *lastPhase;  // the phase the fight has reached by the end
};

void PrintTo(const StillBoard &c, std::ostream *out) { *out << c.name; }

// The unattended run's key lines before the tick.
std::string RunLines(int before)
{
    std::ifstream in(testing_support::SourcePath("content/runs/BOSS.input"));
    std::string lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && std::atoi(line.c_str()) < before && line.find(" quit") == std::string::npos)
            lines += line + "\n";
    return lines;
}

// The board's height, frame by frame (--trace-board).
struct Heights {
    float lowest = 1e9f;
    float last = 0.0f;
    int frames = 0;
};

Heights BoardHeights(const std::string &out)
{
    Heights h;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int frame = 0;
        float x = 0, y = 0, z = 0;
        if (std::sscanf(line.c_str(), "brontavax: frame %d: the player's vehicle at (%f, %f, %f)", &frame, &x, &y, &z) !=
            4)
            continue;
        h.lowest = std::min(h.lowest, y);
        h.last = y;
        ++h.frames;
    }
    return h;
}

class BossGroundRun : public ::testing::TestWithParam<StillBoard> {};

// The board floats about a unit over the grass (1.03 at rest). Pressed into the grass it may come
// down to it, but its deck (0.1 each side of its middle) never goes under the field, and once the
// boss has let go of it it floats at its height again.
TEST_P(BossGroundRun, AStillBoardTheBossPressesOnStaysOnTheField)
{
    const StillBoard &c = GetParam();
    ScratchDir dir;
    const auto file = dir / "boss.input";
    std::ofstream(file) << RunLines(c.runLinesBefore) << c.then << c.quitAt << " quit\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--level BOSS --frames 100000 --trace-board --input " + file.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    EXPECT_NE(out.find(c.lastPhase), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: the player died"), std::string::npos) << out;
    const Heights h = BoardHeights(out);
    ASSERT_GT(h.frames, c.quitAt - 100) << out;
    EXPECT_GT(h.lowest, -0.1f) << out;
    EXPECT_NEAR(h.last, 1.03f, 0.1f) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Phases, BossGroundRun,
    testing::Values(
        // The first phase's boss walks its loop into a board pushed onto it, which stands there.
        StillBoard{"WalkedIntoInTheFirstPhase", 0, "250 key UP down\n330 key UP up\n", 1300, "BOSS: boss phase 1\n"},
        // The run's first phase and Q, then a ram as the boss walks west towards the board: the
        // boss recoils over the board, falls by it and runs off as the last phase begins.
        StillBoard{"RammedAsItWalksTowardsTheBoard", 700, "650 key UP down\n800 key UP up\n", 1750,
                   "BOSS: boss phase 3\n"},
        // The same with the ram as the boss walks its loop's far side.
        StillBoard{"RammedOnItsLoopsFarSide", 700, "950 key UP down\n1100 key UP up\n", 2050, "BOSS: boss phase 3\n"}),
    [](const testing::TestParamInfo<StillBoard> &info) { return std::string(info.param.name); });

}  // namespace
