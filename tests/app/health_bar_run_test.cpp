// Health bars through the game's executable: only a vehicle carries one, the board, whose bar shows
// for its show time after its health changes; the robots and the boss carry none. The robot and
// boss levels, played to a won completion by their unattended inputs with every health bar drawn
// traced, hit their enemies and draw no bar at all. Nothing in play takes the board's health: what
// hits it (a robot's ram, the drum, a kill zone, a fall) kills it whatever its health, and the level
// brings it back whole, so its bar does not show either. Given the bar's own "always show" in the
// level's data, the board does carry its bar: full, above it, before a hit and after it is back.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    testing::Values(BoardHit{"Robot", "ROBOTS", "250 key UP down\n300 key UP up\n", "ROBOTS: the player died, cause 5",
                             "ROBOTS: the board respawns", 300, 372},
                    BoardHit{"Drum", "CHASE", "250 key UP down\n300 key UP up\n", "CHASE: the player died, cause 3",
                             "CHASE: the board respawns at", 350, 401},
                    BoardHit{"KillZone", "DEMO",
                             "250 key RETURN down\n251 key RETURN up\n260 key RIGHT down\n285 key RIGHT up\n"
                             "300 key UP down\n372 key RIGHT down\n388 key RIGHT up\n420 key UP up\n",
                             "DEMO: the player died, cause 3", "DEMO: the board respawns at", 400, 450},
                    BoardHit{"Fall", "BOSS", "250 key LEFT down\n290 key LEFT up\n300 key UP down\n800 key UP up\n",
                             "BOSS: the player died, cause 1", "BOSS: the board respawns", 700, 840}),
    [](const testing::TestParamInfo<BoardHit> &info) { return std::string(info.param.name); });

// One frame kept by a shot: the game camera's pose and the board's place the frame was drawn
// with, and the health bar drawn in it (the last of each the run printed before the shot's line).
struct ShotFrame {
    float eye[3], right[3], up[3], at[3], window[2], board[3];
    float bar[3], healthPart;
};

bool ReadShotFrame(const std::string &out, const std::string &shotLine, ShotFrame *f)
{
    const size_t shot = out.find(shotLine);
    const size_t camera = shot == std::string::npos ? shot : out.rfind("\ncamera ", shot);
    const size_t bar = shot == std::string::npos ? shot : out.rfind("a health bar at", shot);
    if (camera == std::string::npos || bar == std::string::npos || bar < camera)
        return false;
    float nearClip = 0.0f;
    return std::sscanf(out.c_str() + camera + 1,
                       "camera %*d tick %*u eye %f %f %f right %f %f %f up %f %f %f at %f %f %f window %f %f near %f "
                       "board %f %f %f",
                       &f->eye[0], &f->eye[1], &f->eye[2], &f->right[0], &f->right[1], &f->right[2], &f->up[0],
                       &f->up[1], &f->up[2], &f->at[0], &f->at[1], &f->at[2], &f->window[0], &f->window[1], &nearClip,
                       &f->board[0], &f->board[1], &f->board[2]) == 18 &&
           std::sscanf(out.c_str() + bar, "a health bar at (%f, %f, %f), health part %f", &f->bar[0], &f->bar[1],
                       &f->bar[2], &f->healthPart) == 4;
}

// Where a world point falls in a picture of the size drawn from the frame's view (x rightwards, y
// downwards, in pixels): the view window is the half-width and half-height at one unit ahead, and
// the camera's right vector points to the picture's left. Returns the point's depth ahead of the eye.
float Project(const ShotFrame &f, const float *p, int width, int height, float *sx, float *sy)
{
    const float d[3] = {p[0] - f.eye[0], p[1] - f.eye[1], p[2] - f.eye[2]};
    auto dot = [&d](const float *v) { return d[0] * v[0] + d[1] * v[1] + d[2] * v[2]; };
    const float depth = dot(f.at);
    *sx = 0.5f * float(width) * (1.0f - dot(f.right) / (depth * f.window[0]));
    *sy = 0.5f * float(height) * (1.0f - dot(f.up) / (depth * f.window[1]));
    return depth;
}

// The robot level built again from its sources with the board's bar always shown: a bar is drawn
// above the board as it rides at the robot and again once the ram has killed it and it is back. Its
// health part is the whole bar (the ram takes no health, the return restores none lost): the trace
// says so, and in each kept frame the bar's green stands whole above the board's place on the
// screen, with no red (nor yellow) anywhere.
TEST(BoardHealthBarRun, TheBoardsBarAlwaysShownStandsFullAboveItBeforeAndAfterTheRam)
{
    namespace fs = std::filesystem;
    const testing_support::ScratchDir dir;
    std::ifstream source(testing_support::SourcePath("content/demo/robots.level"));
    std::string level((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const size_t board = level.find("entity CBoostBoard ");
    const size_t end = board == std::string::npos ? board : level.find("\nend\n", board);
    ASSERT_NE(end, std::string::npos);
    level.insert(end + 1, "  u32    CEnemyHealthBar 8 1\n");
    ASSERT_NO_FATAL_FAILURE(app_test::RebuildDemoLevel(dir, "robots", "robots.level", level));

    // The push east of the robot hit run; a frame as the board rides at the robot, one just after
    // it is back.
    const fs::path shots[2] = {dir / "riding.png", dir / "back.png"};
    std::ofstream(dir / "ram.txt") << "250 key UP down\n300 shot " << shots[0].string() << "\n300 key UP up\n422 shot "
                                   << shots[1].string() << "\n423 quit\n";
    const auto r = app_test::RunGameHeadless(dir, (dir / "data").string(),
                                             "--level ROBOTS --frames 100000 --input " + (dir / "ram.txt").string() +
                                                 " --trace-health-bars --trace-camera",
                                             400, "XDG_DATA_HOME=" + (dir / "share").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string kept[2] = {"the frame is in " + shots[0].string(), "the frame is in " + shots[1].string()};
    app_test::ExpectLinesInOrder(r.output,
                                 {kept[0], "ROBOTS: the player died, cause 5", "ROBOTS: the board respawns", kept[1]});
    // Every bar drawn is whole.
    const std::string healthPart = ", health part ";
    int bars = 0, whole = 0;
    for (size_t at = r.output.find(healthPart); at != std::string::npos; at = r.output.find(healthPart, at + 1), ++bars)
        whole += std::fabs(std::strtof(r.output.c_str() + at + healthPart.size(), nullptr) - 1.0f) < 0.0005f ? 1 : 0;
    EXPECT_GT(bars, 0);
    EXPECT_EQ(whole, bars);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kept[i]);
        ShotFrame f{};
        ASSERT_TRUE(ReadShotFrame(r.output, kept[i], &f)) << r.output;
        EXPECT_FLOAT_EQ(f.healthPart, 1.0f);
        // Three units over the board, pulled half a unit towards the eye behind and above it (up
        // some 0.15 more, back some 0.5; 0.3 either way for the board's move within the frame).
        const float flat = std::hypot(f.bar[0] - f.board[0], f.bar[2] - f.board[2]);
        EXPECT_LT(flat, 0.8f);
        EXPECT_NEAR(f.bar[1] - f.board[1], 3.15f, 0.3f);
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shots[i].string(), &image)) << r.output;
        const int width = int(image.width), height = int(image.height);
        int green = 0, other = 0, left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t rgb = image.pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu;
                other += rgb == 0xFF0000u || rgb == 0xFFFF00u ? 1 : 0;
                if (rgb != 0x00FF00u)
                    continue;
                ++green;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // The missing part is empty: not a pixel of red, nor of the low bar's yellow.
        EXPECT_EQ(other, 0);
        // The green is the whole bar, two units wide and a fifth of a unit high at the bar's depth,
        // its middle where the traced middle falls (3 pixels either way for the rasteriser), with
        // the board's place below it, within its width.
        float barX = 0.0f, barY = 0.0f, boardX = 0.0f, boardY = 0.0f;
        const float depth = Project(f, f.bar, width, height, &barX, &barY);
        Project(f, f.board, width, height, &boardX, &boardY);
        ASSERT_GT(green, 0);
        EXPECT_NEAR(float(right - left + 1), float(width) / (depth * f.window[0]), 3.0f);
        EXPECT_NEAR(float(bottom - top + 1), 0.1f * float(height) / (depth * f.window[1]), 3.0f);
        EXPECT_NEAR(0.5f * float(left + right), barX, 3.0f);
        EXPECT_NEAR(0.5f * float(top + bottom), barY, 3.0f);
        EXPECT_GT(boardX, float(left));
        EXPECT_LT(boardX, float(right));
        EXPECT_GT(boardY, float(bottom) + 20.0f);
        EXPECT_GE(green, (right - left + 1) * (bottom - top + 1) * 9 / 10);
    }
}

}  // namespace
