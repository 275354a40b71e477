// Health bars through the game's executable: only a vehicle carries one, the board, whose bar shows
// for its show time after its health changes; the robots and the boss carry none. The robot and
// boss levels, played to a won completion by their unattended inputs with every health bar drawn
// traced, hit their enemies and draw no bar at all. Nothing in play takes the board's health: what
// hits it (a robot's ram, the drum, a kill zone, a fall) kills it whatever its health, and the level
// brings it back whole, so its bar does not show either.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// A hit on the board in play: the push that meets the hazard, the line the level's script prints
// as the board dies and the one it prints as the board is back, the tick of a frame kept as the
// board rides at the hazard and a tick just after the board is back; frames are kept one, two and
// three seconds after that (the game says each is kept after the board is back), and the run quits
// after the last.
struct BoardHit {
    const char *name;
    const char *level;
    const char *push;
    const char *died;
    const char *back;
    int riding;
    int backAt;
};

void PrintTo(const BoardHit &hit, std::ostream *out) { *out << hit.name; }

// Pixels of exactly one of the bar's colours: green, yellow and red, drawn unlit, untextured and
// opaque (nothing else on these levels' frames has them).
int BarPixels(const gfx::Image &image)
{
    int count = 0;
    for (const uint32_t pixel : image.pixels) {
        const uint32_t rgb = pixel & 0xFFFFFFu;
        count += rgb == 0x00FF00u || rgb == 0xFFFF00u || rgb == 0xFF0000u ? 1 : 0;
    }
    return count;
}

class BoardHitRun : public ::testing::TestWithParam<BoardHit> {};

// The board's health stands through the hit (nothing in play gives it damage: what hits it kills
// it) and through its coming back whole (its health set to its maximum, which it never left), so
// its bar never shows: the trace of the bars drawn stays empty, and neither the frame of the ride at
// the hazard nor those of the board's first three seconds back (inside the bar's five-second show
// time) show the bar's colours.
TEST_P(BoardHitRun, TheBoardHitAndBroughtBackShowsNoHealthBar)
{
    const BoardHit &hit = GetParam();
    const testing_support::ScratchDir dir;
    const auto frame = [&dir](int tick) { return dir / ("frame" + std::to_string(tick) + ".png"); };
    const std::vector<int> shots = {hit.riding, hit.backAt + 50, hit.backAt + 100, hit.backAt + 150};
    // The input's lines in the order of their ticks: the push's and the shots.
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream push(hit.push);
    for (std::string line; std::getline(push, line);)
        lines.emplace_back(std::stoi(line), line);
    for (const int tick : shots)
        lines.emplace_back(tick, std::to_string(tick) + " shot " + frame(tick).string());
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string input;
    for (const auto &[tick, line] : lines)
        input += line + "\n";
    input += std::to_string(shots.back() + 1) + " quit\n";
    const auto file = dir / "hit.txt";
    std::ofstream(file) << input;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--level ") + hit.level + " --frames 100000 --input " +
                                                 file.string() + " --trace-health-bars");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {hit.died, hit.back, "the frame is in " + frame(shots[1]).string()});
    EXPECT_EQ(r.output.find("a health bar at"), std::string::npos) << r.output;
    for (const int tick : shots) {
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(frame(tick).string(), &image)) << tick << "\n" << r.output;
        EXPECT_LE(BarPixels(image), 30) << "a health bar in the frame of tick " << tick;
    }
}

// The robot meets the board riding east from the start; the drum meets it on its loop east of the
// start; on the demo's field the board turned towards the crate rides through the trigger box into
// the kill zone; on the boss's field the board turned left rides off the field's edge and falls.
INSTANTIATE_TEST_SUITE_P(
    Hits, BoardHitRun,
    testing::Values(BoardHit{"Robot", "ROBOTS", "250 key UP down\n300 key UP up\n",
                             "ROBOTS: the player died, cause 5", "ROBOTS: the board respawns", 300, 372},
                    BoardHit{"Drum", "CHASE", "250 key UP down\n300 key UP up\n", "CHASE: the player died, cause 3",
                             "CHASE: the board respawns at", 350, 401},
                    BoardHit{"KillZone", "DEMO",
                             "250 key RETURN down\n251 key RETURN up\n260 key RIGHT down\n285 key RIGHT up\n"
                             "300 key UP down\n372 key RIGHT down\n388 key RIGHT up\n420 key UP up\n",
                             "DEMO: the player died, cause 3", "DEMO: the board respawns at", 400, 450},
                    BoardHit{"Fall", "BOSS", "250 key LEFT down\n290 key LEFT up\n300 key UP down\n800 key UP up\n",
                             "BOSS: the player died, cause 1", "BOSS: the board respawns", 700, 840}),
    [](const testing::TestParamInfo<BoardHit> &info) { return std::string(info.param.name); });

}  // namespace
