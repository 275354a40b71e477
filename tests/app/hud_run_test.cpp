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
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The score and the speed gauge keep off the screen while the camera tours the level; once the
// player rides the board and the camera follows it, the level's gauge shows at its place (its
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

TEST(HudRun, TheScoreAndTheSpeedGaugeShowOnceTheCameraFollowsTheBoard)
{
    ScratchDir dir;
    std::ofstream(dir / "ride.txt") << "250 key UP down\n400 quit\n";
    const auto ride = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        "--frames 100000 --input " + (dir / "ride.txt").string() + " --screenshot " + (dir / "ride.png").string(), 400);
    ASSERT_EQ(ride.status, 0) << ride.output;
    ASSERT_NE(ride.output.find("DEMO: the camera follows the board"), std::string::npos) << ride.output;
    // The jump pad on the way throws the board faster than its top speed: the gauge is full.
    ASSERT_NE(ride.output.find("gauge 100%"), std::string::npos) << ride.output;
    const auto still = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --frames-in-level 150 --screenshot " + (dir / "still.png").string(),
        400);
    ASSERT_EQ(still.status, 0) << still.output;

    gfx::Image riding, touring;
    ASSERT_TRUE(gfx::ReadPng((dir / "ride.png").string(), &riding));
    ASSERT_TRUE(gfx::ReadPng((dir / "still.png").string(), &touring));
    const HudCounts shown = CountHud(riding), hidden = CountHud(touring);
    // A full bar some 30 by 90 pixels inside a frame two pixels wide.
    EXPECT_GT(shown.fill, 1500);
    EXPECT_GT(shown.frame, 200);
    EXPECT_GT(shown.digits, 20);
    EXPECT_EQ(hidden.fill, 0);
    EXPECT_EQ(hidden.digits, 0);
}

}  // namespace
