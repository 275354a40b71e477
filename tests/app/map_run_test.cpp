// The demo level's mini-map as a player sees it: hidden at first, shown by Backspace on the left
// of the screen (the level places it at 0.02 and 0.3 of the screen, 0.24 by 0.32 of it), with
// the dots of the board and of the kill zone's mission indicator on it, and hidden again by a
// second Backspace once its fade is done. The expected colours are those of the map's recipes
// (content/demo/hud.tex): a dark green field in a light frame, a yellow badge for the board and
// an orange one for the danger, each in a dark rim.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using testing_support::ScratchDir;

bool NearColour(uint32_t pixel, uint32_t rgb, int slack)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > slack)
            return false;
    }
    return true;
}

struct MapCounts {
    int field = 0;
    int frame = 0;
    int board = 0;
    int danger = 0;  // within the dot's reach of the kill zone's place on the map
};

MapCounts CountMap(const gfx::Image &image)
{
    const float w = float(image.width), h = float(image.height);
    const int left = int(0.02f * w), top = int(0.3f * h);
    const int right = int((0.02f + 0.24f) * w), bottom = int((0.3f + 0.32f) * h);
    // The kill zone stands at x -4, z 2 of the field, which the map shows from x 32 at its left
    // edge to -32 and from z 32 at its top to -32.
    const float dangerX = float(left) + 0.24f * w * (32.0f + 4.0f) / 64.0f;
    const float dangerY = float(top) + 0.32f * h * (32.0f - 2.0f) / 64.0f;
    MapCounts counts;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const uint32_t pixel = image.At(x, y) & 0xFFFFFF;
            counts.field += NearColour(pixel, 0x2F4F3A, 4) ? 1 : 0;
            counts.frame += NearColour(pixel, 0xE8E8E8, 4) ? 1 : 0;
            counts.board += NearColour(pixel, 0xF2E64A, 6) ? 1 : 0;
            if (std::hypot(float(x) - dangerX, float(y) - dangerY) < 0.2f * 0.24f * w)
                counts.danger += NearColour(pixel, 0xFF8000, 6) ? 1 : 0;
        }
    }
    return counts;
}

TEST(MapRun, BackspaceShowsTheMiniMapWithTheDotsAndHidesItAgain)
{
    ScratchDir dir;
    // A short push with the board turning left, away from the lap's gates (whose dot would stand
    // beside the board's): the camera follows it at a walking pace, on the map.
    const std::string ride = "250 key UP down\n250 key LEFT down\n290 key UP up\n360 key BACK down\n362 key BACK up\n";
    const app_test::ScreenshotRun showRun = app_test::PlayInputWithScreenshot(dir, "shown", ride + "400 quit\n");
    const testing_support::CommandResult &shown = showRun.result;
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(shown.output.find("script error"), std::string::npos) << shown.output;
    ASSERT_NE(shown.output.find("DEMO: the camera follows the board"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("DEMO: the mini-map shows"), std::string::npos) << shown.output;
    const app_test::ScreenshotRun hideRun =
        app_test::PlayInputWithScreenshot(dir, "hidden", ride + "370 key BACK down\n372 key BACK up\n400 quit\n");
    const testing_support::CommandResult &hidden = hideRun.result;
    ASSERT_EQ(hidden.status, 0) << hidden.output;
    EXPECT_NE(hidden.output.find("DEMO: the mini-map fades out"), std::string::npos) << hidden.output;

    ASSERT_TRUE(showRun.imageRead);
    ASSERT_TRUE(hideRun.imageRead);
    const gfx::Image &withMap = showRun.image, &withoutMap = hideRun.image;
    const MapCounts on = CountMap(withMap), off = CountMap(withoutMap);
    // The field fills most of the map's square (0.24 of the width) inside a frame of 3 of its 96
    // texels; the dots' faces are three quarters of a tenth of the map across.
    const float side = 0.24f * float(withMap.width);
    const float face = side * 0.1f * 0.75f;
    EXPECT_GT(on.field, int(side * side * 0.7f)) << on.field;
    // (less the frame's edges, which the filtering blends)
    EXPECT_GT(on.frame, int(side * 4.0f * side * 3.0f / 96.0f * 0.5f)) << on.frame;
    EXPECT_GT(on.board, int(face * face * 0.5f)) << on.board;
    EXPECT_GT(on.danger, int(face * face * 0.5f)) << on.danger;
    EXPECT_LT(off.field, int(side * side * 0.05f)) << off.field;
    EXPECT_LT(off.frame, int(side * side * 0.05f)) << off.frame;
    EXPECT_EQ(off.board, 0);
    EXPECT_EQ(off.danger, 0);
}

// Before the camera follows the board (the level's opening view, a cut-scene), the HUD and the
// mini-map stay off the screen; the heading mark over the map waits with them, on the demo level
// (the map asked for by Backspace) as on the boss level (the map shown as the briefing goes).
// Once the board rides off, the camera follows and the map shows.
TEST(MapRun, TheMapAndItsHeadingMarkWaitForTheCameraToFollowTheBoard)
{
    ScratchDir dir;
    struct Case {
        const char *name;
        const char *options;
        std::string input;
        bool following;
    };
    const Case cases[] = {
        {"demo_opening", "", "200 key BACK down\n202 key BACK up\n300 quit\n", false},
        {"boss_opening", "--level BOSS", "300 quit\n", false},
        {"boss_riding", "--level BOSS", "250 key UP down\n280 key UP up\n320 quit\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const app_test::ScreenshotRun run =
            app_test::PlayInputWithScreenshot(dir, c.name, c.input, app_test::DemoData(), c.options);
        ASSERT_EQ(run.result.status, 0) << run.result.output;
        EXPECT_EQ(run.result.output.find("script error"), std::string::npos) << run.result.output;
        EXPECT_NE(run.result.output.find("the mini-map shows"), std::string::npos) << run.result.output;
        EXPECT_EQ(run.result.output.find("the camera follows the board") != std::string::npos, c.following)
            << run.result.output;
        ASSERT_TRUE(run.imageRead);
        const MapCounts counts = CountMap(run.image);
        const float side = 0.24f * float(run.image.width);
        if (c.following) {
            EXPECT_GT(counts.field, int(side * side * 0.5f)) << counts.field;
            EXPECT_GT(counts.board, 0);
        } else {
            EXPECT_LT(counts.field, int(side * side * 0.05f)) << counts.field;
            EXPECT_EQ(counts.board, 0) << "a yellow mark over the hidden map";
        }
    }
}

}  // namespace
