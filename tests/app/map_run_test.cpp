// The demo level's mini-map as a player sees it: shown as the briefing goes, on the left of the
// screen (the level places it at 0.02 and 0.3 of the screen, 0.24 by 0.32 of it), with
// the dots of the board and of the kill zone's mission indicator on it, hidden by Backspace once
// its fade is done and shown again by a second Backspace. The expected colours are those of the map's recipes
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
    int danger = 0;  // within the dot's reach of the danger's place on the map
};

// The place of a danger on the field: the demo level's kill zone stands at x -4, z 2.
struct FieldPlace {
    float x, z;
};
constexpr FieldPlace kKillZone = {-4.0f, 2.0f};

MapCounts CountMap(const gfx::Image &image, FieldPlace danger = kKillZone)
{
    const float w = float(image.width), h = float(image.height);
    const int left = int(0.02f * w), top = int(0.3f * h);
    const int right = int((0.02f + 0.24f) * w), bottom = int((0.3f + 0.32f) * h);
    // The map shows the field from x 32 at its left edge to -32 and from z 32 at its top to -32.
    const float dangerX = float(left) + 0.24f * w * (32.0f - danger.x) / 64.0f;
    const float dangerY = float(top) + 0.32f * h * (32.0f - danger.z) / 64.0f;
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

// Shown as the briefing goes (here the push that ends it), Backspace fades it out and hides it, and a second Backspace shows
// it again.
TEST(MapRun, TheMiniMapShowsWithTheDotsBackspaceHidesItAndShowsItAgain)
{
    ScratchDir dir;
    // A short push with the board turning left, away from the lap's gates (whose dot would stand
    // beside the board's): the camera follows it at a walking pace, on the map.
    const std::string ride = "250 key UP down\n250 key LEFT down\n290 key UP up\n";
    const std::string hide = "360 key BACK down\n362 key BACK up\n";
    struct Case {
        const char *name;
        std::string input;
        bool shown;
    };
    const Case cases[] = {
        {"untouched", ride + "400 quit\n", true},
        {"hidden", ride + hide + "400 quit\n", false},
        {"shown_again", ride + hide + "375 key BACK down\n377 key BACK up\n400 quit\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const app_test::ScreenshotRun run = app_test::PlayInputWithScreenshot(dir, c.name, c.input);
        const testing_support::CommandResult &r = run.result;
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("DEMO: the mini-map shows"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("DEMO: the mini-map fades out") != std::string::npos,
                  c.name != std::string("untouched"))
            << r.output;
        ASSERT_TRUE(run.imageRead);
        const MapCounts counts = CountMap(run.image);
        // The field fills most of the map's square (0.24 of the width) inside a frame of 3 of its
        // 96 texels; the dots' faces are three quarters of a tenth of the map across.
        const float side = 0.24f * float(run.image.width);
        const float face = side * 0.1f * 0.75f;
        if (c.shown) {
            EXPECT_GT(counts.field, int(side * side * 0.7f)) << counts.field;
            // (less the frame's edges, which the filtering blends)
            EXPECT_GT(counts.frame, int(side * 4.0f * side * 3.0f / 96.0f * 0.5f)) << counts.frame;
            EXPECT_GT(counts.board, int(face * face * 0.5f)) << counts.board;
            EXPECT_GT(counts.danger, int(face * face * 0.5f)) << counts.danger;
        } else {
            EXPECT_LT(counts.field, int(side * side * 0.05f)) << counts.field;
            EXPECT_LT(counts.frame, int(side * side * 0.05f)) << counts.frame;
            EXPECT_EQ(counts.board, 0);
            EXPECT_EQ(counts.danger, 0);
        }
    }
}

// The map shows with the board's dot as soon as the briefing goes (the player's first key),
// while the board still stands, on every level of the game; while the briefing stands the map
// keeps off it (over it, it would hide the briefing's text).
TEST(MapRun, TheMapShowsWithTheBoardsDotOnceTheBriefingHasGone)
{
    const struct {
        const char *level;
        bool briefingEnded;
    } cases[] = {{"DEMO", true},  {"ROBOTS", true},  {"CHASE", true},  {"BOSS", true},
                 {"DEMO", false}, {"ROBOTS", false}, {"CHASE", false}, {"BOSS", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.briefingEnded ? ", the briefing ended" : ", the briefing up"));
        ScratchDir dir;
        const auto shot = dir / "opening.png";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(),
            std::string("--level ") + c.level + " --frames 100000 --frames-in-level 40 --screenshot " + shot.string() +
                (c.briefingEnded ? app_test::EndBriefingInput(dir) : std::string()),
            400);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("the mini-map shows") != std::string::npos, c.briefingEnded) << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
        const MapCounts counts = CountMap(image);
        const float side = 0.24f * float(image.width);
        if (c.briefingEnded) {
            EXPECT_GT(counts.field, int(side * side * 0.5f)) << counts.field;
            EXPECT_GT(counts.board, 0);
        } else {
            EXPECT_LT(counts.field, int(side * side * 0.05f)) << counts.field;
            EXPECT_EQ(counts.board, 0);
        }
    }
}

// The chase's drum is found from anywhere: once the briefing has gone the mini-map shows the
// orange dot of the drum's loop (its middle at x 16, z -16) beside the board's yellow one, and
// both are still there after the unshielded board has died in the drum and come back at its start.
TEST(MapRun, TheChasesMapShowsTheDrumsLoopAndTheBoardAlsoAfterARespawn)
{
    ScratchDir dir;
    const std::string input = "250 key UP down\n300 key UP up\n560 quit\n";
    const app_test::ScreenshotRun run = app_test::PlayInputWithScreenshot(dir, "respawned", input, app_test::DemoData(),
                                                                          "--level CHASE");
    const testing_support::CommandResult &r = run.result;
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"CHASE: the briefing ends", "CHASE: the mini-map shows the drum's loop",
                                            "CHASE: the player died", "CHASE: the board respawns"});
    ASSERT_TRUE(run.imageRead);
    const MapCounts counts = CountMap(run.image, {16.0f, -16.0f});
    const float side = 0.24f * float(run.image.width);
    const float face = side * 0.1f * 0.75f;
    EXPECT_GT(counts.field, int(side * side * 0.5f)) << counts.field;
    EXPECT_GT(counts.board, int(face * face * 0.5f)) << counts.board;
    EXPECT_GT(counts.danger, int(face * face * 0.5f)) << counts.danger;
}

}  // namespace
