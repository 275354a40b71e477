// The boss level through the real start-up and scripted input files: the level loads with its
// boss Geekdorf, whose script opens the fight and reports each phase the boss enters, its hits,
// where it is every second and the level's end.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// Runs the level in which the board takes the missiles at the gate with a short push east and
// fires one every half second until the quit tick; the run ends well, without a script error
// and with every entity of the level made. The output.
std::string RunFiringMissiles(const ScratchDir &dir, const std::string &level, int quit)
{
    const auto file = dir / "boss.txt";
    std::ofstream input(file);
    input << "250 key UP down\n254 key UP up\n";
    for (int tick = 270; tick + 2 < quit; tick += 25)
        input << tick << " key LCONTROL down\n" << tick + 2 << " key LCONTROL up\n";
    input << quit << " quit\n";
    input.close();
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level " + level + " --frames 100000 --input " + file.string(), 400);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("creates nothing"), std::string::npos) << r.output;
    return r.output;
}

// The places the script reported for the boss, in order, between two offsets of the text.
struct Report {
    float x, z;
    int state;
    float distance;
};
std::vector<Report> ReportsOf(const std::string &out, size_t from, size_t to)
{
    std::vector<Report> reports;
    std::istringstream lines(out.substr(from, to - from));
    for (std::string line; std::getline(lines, line);) {
        Report r;
        float y;
        if (std::sscanf(line.c_str(), "BOSS: Geekdorf at (%f, %f, %f), state %d, %f from the board", &r.x, &y, &r.z,
                        &r.state, &r.distance) == 5)
            reports.push_back(r);
    }
    return reports;
}

// The board takes the missiles at the gate and fires them east along its run while the boss
// walks its first path there: the missiles on its feet take its health, it sinks to its knees
// (its first death, played for two seconds) and rises for the second phase.
TEST(BossRun, TheMissilesTakeTheFirstPhaseAndTheBossRisesForTheSecondAfterItsFirstDeath)
{
    ScratchDir dir;
    const std::string out = RunFiringMissiles(dir, "BOSS", 900);
    EXPECT_NE(out.find("GameScript: entered the level BOSS"), std::string::npos) << out;
    EXPECT_NE(out.find("BOSS: Geekdorf waits\n"), std::string::npos) << out;
    const size_t phase1 = out.find("BOSS: boss phase 1\n");
    ASSERT_NE(phase1, std::string::npos) << out;
    const size_t death = out.find("BOSS: the boss's first death\n", phase1);
    ASSERT_NE(death, std::string::npos) << out;
    const size_t phase2 = out.find("BOSS: boss phase 2\n", death);
    ASSERT_NE(phase2, std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: boss phase 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: the level is complete"), std::string::npos) << out;

    // In the first phase it walks its path along the board's run (z -16 +- 0.8), coming at the
    // board from 28 units (its place at the path's east end), and the missiles take its health
    // before it sinks.
    const std::vector<Report> walk = ReportsOf(out, phase1, death);
    ASSERT_GE(walk.size(), 3u) << out;
    for (const Report &report : walk) {
        EXPECT_EQ(report.state, 0) << out;
        EXPECT_NEAR(report.z, -16.0f, 1.0f) << out;
    }
    EXPECT_NEAR(walk.front().distance, 28.0f, 0.5f) << out;
    EXPECT_LT(walk[2].distance, walk.front().distance - 5.0f) << out;
    const size_t hit = out.find("BOSS: Geekdorf is hit", phase1);
    ASSERT_NE(hit, std::string::npos) << out;
    EXPECT_LT(hit, death) << out;
    // The first death plays out (the boss reported in state 1 every second, standing) before
    // the second phase begins.
    const std::vector<Report> dying = ReportsOf(out, death, phase2);
    ASSERT_GE(dying.size(), 1u) << out;
    for (const Report &report : dying)
        EXPECT_EQ(report.state, 1) << out;
    // In the second phase it walks its second path.
    const std::vector<Report> second = ReportsOf(out, phase2, out.size());
    ASSERT_GE(second.size(), 3u) << out;
    EXPECT_EQ(second.back().state, 2) << out;
    // It moves along it (it may turn at the path's east end between two reports).
    float west = second.front().x, east = second.front().x;
    for (const Report &report : second) {
        west = std::min(west, report.x);
        east = std::max(east, report.x);
    }
    EXPECT_GT(east - west, 1.0f) << out;
}

// The boss walks all three of its paths on the field, clear of the low wall along its east edge
// (stone from x 31 to 32, demo.world): through the unattended fight, every frame the camera
// follows the board (from the level's first, where the boss stands at its place before it sets
// off), the boss's place keeps its body (its feet 1.8 by 1.6 units from its middle, turned any
// way: 2.41 units at most) west of the wall and within the field (x and z -32 to 32). Its last
// path once ran round to x 34, through the wall and over the field's edge; its place once stood
// at x 30, its feet over the wall's line.
TEST(BossRun, TheBossWalksItsPathsOnTheFieldClearOfItsEastWall)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level BOSS --frames 30000 --input " +
                                                 testing_support::SourcePath("content/runs/BOSS.input").string() +
                                                 " --trace-camera --trace-object Geekdorf",
                                             400, "XDG_DATA_HOME=" + (dir / "share").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("BOSS: boss phase 3\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("level BOSS: won"), std::string::npos) << r.output;
    const float reach = std::sqrt(1.8f * 1.8f + 1.6f * 1.6f);
    std::istringstream lines(r.output);
    size_t frames = 0;
    float east = -100.0f;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.rfind(" Geekdorf ");
        if (line.rfind("camera ", 0) != 0 || at == std::string::npos)
            continue;
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + at, " Geekdorf %f %f %f", &x, &y, &z), 3) << line;
        ++frames;
        east = std::max(east, x);
        ASSERT_LE(x + reach, 31.0f) << line;
        ASSERT_GE(x - reach, -32.0f) << line;
        ASSERT_GE(z - reach, -32.0f) << line;
        ASSERT_LE(z + reach, 32.0f) << line;
    }
    // The camera follows the board for some seven seconds of the fight's three phases, and the
    // paths reach well east.
    EXPECT_GT(frames, 300u) << r.output;
    EXPECT_GT(east, 25.0f);
}

// A player's push east through the missile gate stops the board short of the shield pad (a tap to
// four-fifths of a second): once the first phase is over, Q and a push east take
// the board into the pad, which raises its shield, and the ram wins the fight; whether the player
// presses Q three seconds into the phase or at once and rides on. The pad stood six units from the
// gate once, and a push of half a second or more left the board inside its trigger, where riding
// on in the shield state raised nothing; at eight units from the gate a push of 0.8 s (a person's
// push through the gate) still did, for a player who pressed Q and rode on at once.
struct BossPush {
    int push;  // ticks of Up
    int q;     // the tick of Q, followed by three seconds of Up
};

class BossPushRun : public testing::TestWithParam<BossPush> {};

TEST_P(BossPushRun, APushForTheMissilesLeavesTheShieldPadAheadForTheRam)
{
    const BossPush c = GetParam();
    ScratchDir dir;
    std::ostringstream input;
    input << "250 key UP down\n" << 250 + c.push << " key UP up\n";
    for (int tick = 250 + c.push + 16; tick < 530; tick += 25)
        input << tick << " key LCONTROL down\n" << tick + 2 << " key LCONTROL up\n";
    // Q and a push east of three seconds; then, as a player does in the last phase, the board
    // turns round, rides back a second to the middle of the boss's loop and fires missiles while
    // it keeps turning, its aim sweeping round the loop.
    input << c.q << " key Q down\n" << c.q + 2 << " key Q up\n";
    input << c.q + 5 << " key UP down\n" << c.q + 155 << " key UP up\n";
    input << "1000 key LEFT down\n1050 key LEFT up\n1050 key UP down\n1100 key UP up\n";
    input << "1150 key LEFT down\n";
    for (int tick = 1150; tick < 2500; tick += 10)
        input << tick << " key LCONTROL down\n" << tick + 2 << " key LCONTROL up\n";
    input << "2500 key LEFT up\n";
    input << "3000 quit\n";
    std::ofstream(dir / "push.input") << input.str();
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level BOSS --frames 30000 --input " + (dir / "push.input").string(),
                                             400, "XDG_DATA_HOME=" + (dir / "share").string());
    const size_t second = r.output.find("BOSS: boss phase 2\n");
    ASSERT_NE(second, std::string::npos) << r.output;
    const size_t shield = r.output.find("BOSS: the board's shield is up\n", second);
    ASSERT_NE(shield, std::string::npos) << "push of " << c.push << " ticks, Q at " << c.q << "\n" << r.output;
    EXPECT_NE(r.output.find("BOSS: boss phase 3\n", shield), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("level BOSS: won"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Pushes, BossPushRun,
                         testing::Values(BossPush{4, 600}, BossPush{20, 600}, BossPush{30, 600}, BossPush{40, 600},
                                         BossPush{35, 540}, BossPush{40, 540}),
                         [](const testing::TestParamInfo<BossPush> &info) {
                             return "Up" + std::to_string(info.param.push * 20) + "msQAtTick" +
                                    std::to_string(info.param.q);
                         });

// The drill level goes on to the boss level, whose script then holds the boss before the
// board: the missiles take its first phase, the script plays its second death and puts it into
// its last phase (ChangeState), the missiles take that too, and the level is won.
TEST(BossRun, TheDrilledFightRunsThroughAllPhasesAndTheLevelIsWon)
{
    ScratchDir dir;
    const std::string out = RunFiringMissiles(dir, "BOSSDRILL", 1300);
    const size_t drill = out.find("GameScript: entered the level BOSSDRILL");
    ASSERT_NE(drill, std::string::npos) << out;
    const size_t boss = out.find("GameScript: entered the level BOSS\n", drill);
    ASSERT_NE(boss, std::string::npos) << out;
    EXPECT_NE(out.find("BOSS: Geekdorf waits (drill)", boss), std::string::npos) << out;
    size_t at = boss;
    for (const char *line :
         {"BOSS: boss phase 1\n", "BOSS: Geekdorf is hit", "BOSS: the boss's first death\n", "BOSS: boss phase 2\n",
          "BOSS: the drill plays the boss's death\n", "BOSS: the drill puts the boss into its last phase\n",
          "BOSS: boss phase 3\n",
          "BOSS: Geekdorf is hit, 0 health left", "BOSS: the level is complete, won"}) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << out;
    }
    // The boss stays in its last phase once the level is won.
    const std::vector<Report> after = ReportsOf(out, at, out.size());
    ASSERT_GE(after.size(), 1u) << out;
    for (const Report &report : after)
        EXPECT_EQ(report.state, 3) << out;
}

}  // namespace
