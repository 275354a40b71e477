// The demo lap's end through the real start-up and a scripted input file: the lap's stopwatch
// counts the lap, the cut-scene at its end stands the game still and goes on when Return is
// pressed, and once the board has come to rest the statistics screen reveals its nine rows.
// Meanwhile the cut-scene's camera looks at the hero figure, a cut-scene actor that takes its
// stage and jumps for joy on the paused ticks.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

// The statistics screen on the headless 640 x 480 frame (font size 15): the rows from y 240 - 70,
// the level's row spacing of 22 apart, the labels left of the middle in white.
constexpr int kFirstRowY = 170;
constexpr int kRowSpacing = 22;
constexpr int kRows = 9;

// Pixels that differ between two frames of the same size in the rectangle.
int LapEndChangedPixels(const gfx::Image &a, const gfx::Image &b, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += (a.At(uint32_t(x), uint32_t(y)) & 0xFFFFFF) != (b.At(uint32_t(x), uint32_t(y)) & 0xFFFFFF) ? 1 : 0;
    return count;
}

// The hero figure's red boxes (its crate texture, tinted by the light volume's glow): red at
// least twice green and well over blue. The boxes carry the daylight in their vertices, so the
// sides turned from the sun show the same red, only darker.
int LapEndRedPixels(const gfx::Image &image, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
            count += red >= 40 && red >= 2 * green && red > blue + 15 ? 1 : 0;
        }
    }
    return count;
}

// Light grey to white pixels (the labels' white text, thin strokes blended over the scene) in
// the band of the frame; the field, the walls and the sky behind are coloured or dark.
int TextPixels(const gfx::Image &image, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
            const int low = std::min({red, green, blue}), high = std::max({red, green, blue});
            count += low >= 0x80 && high - low <= 0x20 ? 1 : 0;
        }
    }
    return count;
}

TEST(LapEndRun, TheLapsCutScenePausesTheGameUntilReturnAndTheStatisticsFollow)
{
    ScratchDir dir;
    const auto input = dir / "lap.txt";
    const auto shot = dir / "stats.png";
    const auto stage1 = dir / "stage1.png";
    const auto stage2 = dir / "stage2.png";
    // The lap of the level goal's run, set off late enough after the briefing (E ends it at
    // once) for the lap to pass its watch's 10 s mark; Return goes down while the cut-scene shows
    // its first line (it begins some 245 ticks after the push and shows that line for at most
    // 100 ticks), after two frames of the cut-scene's stage were kept; the run ends while the
    // statistics show. The frames are kept once the second gate's subtitle has gone: a subtitle
    // shows for three seconds of the system clock, which runs on while the game stands still, and
    // that one, said some 110 ticks before the cut-scene, goes in its first 40 ticks.
    std::ofstream(input) << app_test::kEndBriefing
                         << "450 key UP down\n530 key UP up\n600 key RIGHT down\n627 key RIGHT up\n630 key UP down\n"
                            "720 key UP up\n"
                         << "750 shot " << stage1.string() << "\n770 shot " << stage2.string()
                         << "\n780 key RETURN down\n782 key RETURN up\n1340 quit\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --input " + input.string() + " --screenshot " + shot.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;

    // The stopwatch counts the lap: its first mark during the lap, its reading the lap's time.
    const size_t complete = out.find("DEMO: the goal is complete: lap 1 of 1, won with ");
    ASSERT_NE(complete, std::string::npos) << out;
    const size_t mark = out.find("DEMO: the lap watch passes 10 s");
    EXPECT_LT(mark, complete) << out;
    float left = 0.0f, watch = 0.0f;
    int score = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + complete, "DEMO: the goal is complete: lap 1 of 1, won with %f s left, score %d",
                          &left, &score),
              2);
    const size_t stops = out.find("DEMO: the lap watch stops at ", complete);
    ASSERT_NE(stops, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + stops, "DEMO: the lap watch stops at %f s", &watch), 1);
    EXPECT_NEAR(watch, 600.0f - left, 0.06f);

    // The cut-scene: its lines in order, Return ending the first one early, the second after its
    // two seconds; the board stands where it stood and the level's script says nothing meanwhile.
    size_t at = complete;
    // The figure appears where the level placed it and stands on its stage from the next tick.
    for (const char *line : {"DEMO: the cut-scene LapEnd starts", "LapEnd: the cut-scene begins, the board at ",
                             "LapEnd: LapEndHero appears at (-5.00, 0.00, -11.00)",
                             "LapEnd: LapEndHero jumps for joy at (-3.00, 0.00, -11.00)", "LapEnd: line 1",
                             "LapEnd: OK goes on after ", "LapEnd: line 2",
                             "LapEnd: LapEndHero leaves, the camera follows the board",
                             "LapEnd: the cut-scene ends, the board at ", "DEMO: the cut-scene LapEnd has stopped"}) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << out;
        at = next;
    }
    const size_t begins = out.find("LapEnd: the cut-scene begins, the board at ", complete);
    const size_t ends = out.find("LapEnd: the cut-scene ends, the board at ", begins);
    const std::string placeBefore = out.substr(begins + 43, out.find('\n', begins) - begins - 43);
    const std::string placeAfter = out.substr(ends + 41, out.find('\n', ends) - ends - 41);
    EXPECT_EQ(placeBefore, placeAfter);
    EXPECT_EQ(out.substr(begins, ends - begins).find("DEMO:"), std::string::npos) << out.substr(begins, ends - begins);
    int ticks = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("LapEnd: OK goes on after ", begins), "LapEnd: OK goes on after %d", &ticks),
              1);
    EXPECT_GT(ticks, 0);
    EXPECT_LT(ticks, 100);
    // The play stood still from the lap's end on: the board comes to no harm after it.
    EXPECT_NE(out.find("GameScript: the play stands still"), std::string::npos) << out;
    EXPECT_LT(out.find("GameScript: the play stands still"), complete) << out;
    EXPECT_EQ(out.find("DEMO: the player died", complete), std::string::npos) << out;

    // The statistics screen follows and reveals every row with the goal's total.
    const size_t shows = out.find("DEMO: the statistics screen shows", ends);
    ASSERT_NE(shows, std::string::npos) << out;
    const size_t all = out.find("DEMO: the statistics screen shows all its rows: total " + std::to_string(score), shows);
    EXPECT_NE(all, std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: the statistics screen is hidden"), std::string::npos) << out;

    // The stage: the figure stands right of the middle, in the red of its boxes, and while the
    // game stands still it jumps (its pose changes between the two frames); the field left of
    // it and the board there stand as they were.
    gfx::Image first, second;
    ASSERT_TRUE(gfx::ReadPng(stage1.string(), &first)) << out;
    ASSERT_TRUE(gfx::ReadPng(stage2.string(), &second)) << out;
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    EXPECT_GT(LapEndRedPixels(first, 370, 100, 510, 330), 2000);
    EXPECT_GT(LapEndRedPixels(second, 370, 100, 510, 330), 2000);
    EXPECT_GT(LapEndChangedPixels(first, second, 370, 100, 510, 330), 500);
    EXPECT_LT(LapEndChangedPixels(first, second, 0, 300, 300, 480), 50);

    // On screen: each of the nine rows has its label in white left of the middle, 16 pixels high
    // with the gap to the next row clear; nothing stands between the result line and the first
    // row.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << out;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    for (int row = 0; row < kRows; ++row) {
        const int y = kFirstRowY + row * kRowSpacing;
        EXPECT_GT(TextPixels(image, 150, y, 320, y + 16), 30) << "row " << row;
        EXPECT_LT(TextPixels(image, 150, y + 16, 320, y + kRowSpacing), 3) << "row " << row;
    }
    EXPECT_LT(TextPixels(image, 150, kFirstRowY - 20, 320, kFirstRowY), 3);
}

}  // namespace
