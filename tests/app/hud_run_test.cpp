// The demo level's HUD as a player sees it: the weapon's icon that the level's script draws
// through the image renderer every tick, turning about its centre in the bottom left corner.
// The expected picture is worked out here from the icon's recipe (content/demo/hud.tex: a
// 64-texel badge, a red face inside a white rim 8 texels wide, clear outside) and the place the
// script gives it, not from the drawing code.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

constexpr uint32_t kFace = 0xD83A2A;
constexpr uint32_t kRim = 0xFFFFFF;
// The script's rectangle: 64 pixels square, 16 from the left edge, its top 80 above the bottom.
constexpr int kLeft = 16, kSide = 64, kFromBottom = 80;
// The badge's radii in pixels (one texel a pixel): the disc, and the face inside the rim.
constexpr double kOuter = 32.0, kInner = 32.0 - 8.0;
constexpr double kBand = 2.5;

bool Near(uint32_t pixel, uint32_t rgb, int slack = 3)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > slack)
            return false;
    }
    return true;
}

// The weapon's icon shows once the board carries a weapon: the board rides east through the
// machine-gun gate, and the last frame, just after it, shows the icon.
TEST(HudRun, TheDemoLevelShowsTheWeaponIcon)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto shot = dir / "hud.png";
    const auto input = dir / "gate.txt";
    std::ofstream(input) << "250 key UP down\n335 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand(
        "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
        " SDL_AUDIODRIVER=dummy timeout 400 " + testing_support::BinaryPath("brontavax").string() + " --data " + data +
        " --headless --frames 100000 --input " + input.string() + " --screenshot " + shot.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the board carries weapon 0 with 100 rounds"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    const int top = int(image.height) - kFromBottom;
    const double cx = kLeft + kSide / 2.0, cy = top + kSide / 2.0;
    int face = 0, rim = 0, wrong = 0;
    for (int y = top; y < top + kSide; ++y) {
        for (int x = kLeft; x < kLeft + kSide; ++x) {
            // Near an edge the texels' stairs, turned, and the filtering blend the colours.
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const uint32_t pixel = image.At(x, y) & 0xFFFFFF;
            if (d < kInner - kBand) {
                ++face;
                wrong += Near(pixel, kFace) ? 0 : 1;
            } else if (d > kInner + kBand && d < kOuter - kBand) {
                ++rim;
                wrong += Near(pixel, kRim) ? 0 : 1;
            } else if (d > kOuter + kBand) {
                // Clear: the level shows through, which is neither of the badge's colours.
                wrong += Near(pixel, kFace, 40) || Near(pixel, kRim, 40) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(face, 1300);
    EXPECT_GT(rim, 300);
    EXPECT_EQ(wrong, 0);
}

// The level's gauge shows at its place (its
// top-left corner at 0.92 and 0.55 of the screen: the demo level's attributes) with its frame
// (white, the default) round a bar of its fill colour, full at the board's top speed, and the
// score's digits stand in the top right corner (placed at 0.96 and 0.03).
struct HudCounts {
    int fill = 0;
    int frame = 0;
    int digits = 0;
};

HudCounts CountHud(const gfx::Image &image)
{
    constexpr uint32_t kFill = 0x3A8AD8;  // the gauge's attribute 7, less its alpha
    HudCounts counts;
    const int left = int(0.92f * float(image.width)), top = int(0.55f * float(image.height));
    for (int y = top; y < int(image.height); ++y) {
        for (int x = left; x < int(image.width); ++x) {
            const uint32_t pixel = image.At(x, y) & 0xFFFFFF;
            counts.fill += Near(pixel, kFill, 6) ? 1 : 0;
            counts.frame += Near(pixel, 0xFFFFFF, 4) ? 1 : 0;
        }
    }
    // The digits' strip (content/demo/hud.tex) is drawn in its own colour over the sky: count
    // the pixels far from every blue of the sky there, strongly red and green, weakly blue.
    const int scoreLeft = int(0.9f * float(image.width)), scoreBottom = int(0.2f * float(image.height));
    for (int y = 0; y < scoreBottom; ++y) {
        for (int x = scoreLeft; x < int(image.width); ++x) {
            const uint32_t pixel = image.At(x, y);
            const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
            counts.digits += r > 160 && g > 160 && b < 100 ? 1 : 0;
        }
    }
    return counts;
}

// The score and the speed gauge show from the level's start, the gauge empty while the board
// stands; once the board rides, the gauge fills.
TEST(HudRun, TheScoreAndTheSpeedGaugeShowFromTheStartAndTheGaugeFillsAsTheBoardRides)
{
    ScratchDir dir;
    std::ofstream(dir / "ride.txt") << "250 key UP down\n400 quit\n";
    const auto ride = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        "--frames 100000 --input " + (dir / "ride.txt").string() + " --screenshot " + (dir / "ride.png").string(), 400);
    ASSERT_EQ(ride.status, 0) << ride.output;
    // The jump pad on the way throws the board faster than its top speed: the gauge is full.
    ASSERT_NE(ride.output.find("gauge 100%"), std::string::npos) << ride.output;
    const auto still = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --frames-in-level 40 --screenshot " + (dir / "still.png").string(),
        400);
    ASSERT_EQ(still.status, 0) << still.output;

    gfx::Image riding, standing;
    ASSERT_TRUE(gfx::ReadPng((dir / "ride.png").string(), &riding));
    ASSERT_TRUE(gfx::ReadPng((dir / "still.png").string(), &standing));
    const HudCounts shown = CountHud(riding), first = CountHud(standing);
    // A full bar some 30 by 90 pixels inside a frame two pixels wide.
    EXPECT_GT(shown.fill, 1500);
    EXPECT_GT(shown.frame, 200);
    EXPECT_GT(shown.digits, 20);
    // Before any key: the frame and the score's digits, the bar at the foot of the gauge (the
    // board hovering in place, a row or two of it).
    EXPECT_LT(first.fill, 100);
    EXPECT_GT(first.frame, 200);
    EXPECT_GT(first.digits, 20);
}

// Every level opens on the board with its HUD, before any key is pressed: on each of the
// level's frames from its first (which the level fades in from black) the board camera already
// follows the board (--trace-camera reports every frame, the board well within the view window
// and nothing between the eye and it), and once the fade is done the speed gauge's frame and the
// score's digits are on the screen (each level places them as the demo level does).
TEST(HudRun, EachLevelOpensOnTheBoardWithItsHud)
{
    constexpr int kFrames = 40;
    for (const char *level : {"DEMO", "ROBOTS", "CHASE", "BOSS"}) {
        SCOPED_TRACE(level);
        ScratchDir dir;
        const auto shot = dir / "opening.png";
        const auto r =
            app_test::RunGameHeadless(dir, app_test::DemoData(),
                                      std::string("--level ") + level + " --frames 100000 --frames-in-level " +
                                          std::to_string(kFrames) + " --trace-camera --screenshot " + shot.string(),
                                      400);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        int frames = 0;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("camera ", 0) != 0)
                continue;
            ++frames;
            float eye[3], right[3], up[3], at[3], window[2], nearClip, board[3];
            char sight[16] = {};
            ASSERT_EQ(std::sscanf(line.c_str(),
                                  "camera %*d tick %*u eye %f %f %f right %f %f %f up %f %f %f at %f %f %f window %f "
                                  "%f near %f board %f %f %f sight %15s",
                                  &eye[0], &eye[1], &eye[2], &right[0], &right[1], &right[2], &up[0], &up[1], &up[2],
                                  &at[0], &at[1], &at[2], &window[0], &window[1], &nearClip, &board[0], &board[1],
                                  &board[2], sight),
                      19)
                << line;
            EXPECT_STREQ(sight, "clear") << line;
            const float d[3] = {board[0] - eye[0], board[1] - eye[1], board[2] - eye[2]};
            auto dot = [&d](const float *v) { return d[0] * v[0] + d[1] * v[1] + d[2] * v[2]; };
            const float depth = dot(at);
            // In front, some units away (no tiny figure), and well inside the window.
            EXPECT_GT(depth, 2.0f) << line;
            EXPECT_LT(depth, 15.0f) << line;
            EXPECT_LT(std::fabs(dot(right) / depth), 0.5f * window[0]) << line;
            EXPECT_LT(std::fabs(dot(up) / depth), window[1]) << line;
        }
        // Every frame shown in the level, the first included.
        EXPECT_EQ(frames, kFrames) << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
        const HudCounts counts = CountHud(image);
        EXPECT_GT(counts.frame, 200);
        EXPECT_GT(counts.digits, 20);
    }
}

}  // namespace
