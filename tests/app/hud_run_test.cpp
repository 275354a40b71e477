// The demo level's HUD as a player sees it: the weapon's icon that the level's script draws
// through the image renderer every tick, turning about its centre in the bottom left corner.
// The expected picture is worked out here from the icon's recipe (content/demo/hud.tex: a
// 64-texel badge, a red face inside a white rim 8 texels wide, clear outside) and the place the
// script gives it, not from the drawing code. Also the score, the speed gauge, and the crate's
// gauge, which shows while the crate's place is in the camera's view.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The crate's gauge (CrateGauge of demo.level, standing at the crate DemoBarrel): its corner at
// 0.78 and 0.885 of the screen, 96 font units long and 15 across, lying: 120 by 15 pixels at 640
// by 480 in the 15-pixel font, in a white frame 2 pixels wide, and inside it, a pixel further in,
// the bar (0xE8A838) filling rightwards, 114 by 9 pixels when full; its label (0xFFD060) ends just
// left of the frame on the same line.
constexpr int kCrateLeft = 499, kCrateTop = 424, kCrateWidth = 120, kCrateHeight = 15, kCrateBorder = 2;
constexpr int kCrateInset = 3, kCrateInner = kCrateWidth - 2 * kCrateInset, kCrateRows = kCrateHeight - 2 * kCrateInset;
constexpr uint32_t kCrateFill = 0xE8A838;

struct CrateGaugeSeen {
    int frame = 0;      // white pixels of the frame's ring (of 524)
    int filled = 0;     // the bar's columns filled from its left end (of 114)
    int stray = 0;      // fill-coloured pixels beyond the filled columns
    int label = 0;      // pixels of the label's ink left of the frame
    int labelEnd = -1;  // the rightmost of them
};

CrateGaugeSeen SeeCrateGauge(const gfx::Image &image)
{
    CrateGaugeSeen seen;
    for (int y = kCrateTop; y < kCrateTop + kCrateHeight; ++y) {
        for (int x = kCrateLeft; x < kCrateLeft + kCrateWidth; ++x) {
            const bool ring = x < kCrateLeft + kCrateBorder || x >= kCrateLeft + kCrateWidth - kCrateBorder ||
                              y < kCrateTop + kCrateBorder || y >= kCrateTop + kCrateHeight - kCrateBorder;
            seen.frame += ring && Near(image.At(x, y) & 0xFFFFFF, 0xFFFFFF, 4) ? 1 : 0;
        }
    }
    bool filling = true;
    for (int column = 0; column < kCrateInner; ++column) {
        int rows = 0;
        for (int y = kCrateTop + kCrateInset; y < kCrateTop + kCrateInset + kCrateRows; ++y)
            rows += Near(image.At(kCrateLeft + kCrateInset + column, y) & 0xFFFFFF, kCrateFill, 6) ? 1 : 0;
        filling = filling && rows == kCrateRows;
        if (filling)
            ++seen.filled;
        else
            seen.stray += rows;
    }
    for (int y = kCrateTop - 2; y < kCrateTop + kCrateHeight + 4; ++y) {
        for (int x = kCrateLeft - 110; x < kCrateLeft - 2; ++x) {
            const uint32_t pixel = image.At(x, y);
            const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
            if (r > 200 && g > 150 && b < 150 && r - b > 90) {
                ++seen.label;
                seen.labelEnd = std::max(seen.labelEnd, x);
            }
        }
    }
    return seen;
}

// The last of the lines starting with `prefix` before `before` in the output (empty: none).
std::string LastLineBefore(const std::string &out, const std::string &prefix, const std::string &before)
{
    const size_t end = out.find(before);
    std::string last;
    std::istringstream lines(out.substr(0, end == std::string::npos ? out.size() : end));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0)
            last = line;
    }
    return last;
}

// The crate's gauge stands where the crate does and shows while that place is in the camera's
// view: not at the level's opening, where the board faces east past the crate, which stands off
// to its right; in full (the crate's 3 health) as the board, turning on the spot under the Right
// arrow, faces it; and not again once the board has turned on to face west, the crate off to
// its left, nor once it rides off south with the crate behind it. Its bar follows the crate's
// health: a short burst of the machine gun leaves the crate some of its health, and the bar
// settles at that share; held on, the gun shoots the crate to pieces and the gauge stands empty.
// Facing east and west the level's script has the gauge placed (it takes it away only while the
// crate lies behind the camera, the way the board goes): the gauge itself draws nothing there.
TEST(HudRun, TheCratesGaugeShowsWhileTheCrateIsInViewAndFollowsItsHealth)
{
    enum class Bar { Hidden, Full, Health };
    struct Look {
        int tick;
        const char *what;
        Bar bar;
        const char *placement;  // the script's last word on the gauge before the look
    };
    struct Ride {
        const char *what;
        std::string input;  // without the shots
        std::vector<Look> looks;
    };
    const char *const kPlaced = "DEMO: the crate's gauge is placed, the crate standing before the camera";
    const char *const kTakenAway = "DEMO: the crate's gauge is taken away, the crate lying behind the camera";
    // The gun gate loads the machine gun on a push east; the board turns on the spot back
    // towards the crate and rides at it, the gun firing from tick 325 on.
    const std::string gun = "250 key UP down\n305 key UP up\n325 key RIGHT down\n325 key LCONTROL down\n"
                            "330 key UP down\n363 key RIGHT up\n";
    const Ride rides[] = {
        {"turning on the spot, then riding off",
         "250 key RIGHT down\n340 key RIGHT up\n341 key UP down\n356 key UP up\n",
         {{240, "facing east, the crate off to the right", Bar::Hidden, kPlaced},
          {280, "facing the crate", Bar::Full, kPlaced},
          {300, "facing west, the crate off to the left", Bar::Hidden, kPlaced},
          {375, "riding off south, the crate behind", Bar::Hidden, kTakenAway}}},
        {"a short burst",
         gun + "380 key LCONTROL up\n",
         {{360, "riding at the crate, no hit yet", Bar::Full, kPlaced}, {480, "the crate hit", Bar::Health, kPlaced}}},
        {"the gun held on", gun + "725 key LCONTROL up\n", {{480, "the crate in pieces", Bar::Health, kPlaced}}},
    };
    int partly = 0, broken = 0;
    for (const Ride &ride : rides) {
        SCOPED_TRACE(ride.what);
        ScratchDir dir;
        std::string input = ride.input;
        for (const Look &look : ride.looks)
            input += std::to_string(look.tick) + " shot " +
                     (dir / ("at" + std::to_string(look.tick) + ".png")).string() + "\n";
        input += std::to_string(ride.looks.back().tick + 1) + " quit\n";
        // The input's lines go in the order of their ticks.
        std::vector<std::pair<int, std::string>> lines;
        std::istringstream in(input);
        for (std::string line; std::getline(in, line);)
            lines.push_back({std::stoi(line), line});
        std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::ofstream file(dir / "ride.txt");
        for (const auto &line : lines)
            file << line.second << "\n";
        file.close();
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--level DEMO --frames 100000 --input " + (dir / "ride.txt").string(), 400);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        for (const Look &look : ride.looks) {
            SCOPED_TRACE(std::to_string(look.tick) + ": " + look.what);
            const std::string shot = (dir / ("at" + std::to_string(look.tick) + ".png")).string();
            gfx::Image image;
            ASSERT_TRUE(gfx::ReadPng(shot, &image)) << r.output;
            ASSERT_EQ(image.width, 640u);
            ASSERT_EQ(image.height, 480u);
            const std::string framed = "the frame is in " + shot;
            EXPECT_EQ(LastLineBefore(r.output, "DEMO: the crate's gauge ", framed).rfind(look.placement, 0), 0u)
                << r.output;
            const CrateGaugeSeen seen = SeeCrateGauge(image);
            if (look.bar == Bar::Hidden) {
                EXPECT_LT(seen.frame, 20);
                EXPECT_EQ(seen.filled, 0);
                EXPECT_LT(seen.stray, 20);
                continue;
            }
            EXPECT_GT(seen.frame, 500);
            // The thin strokes of the small font: a few dozen pixels reach the label's colour, the
            // last of them within a character's cell and the gap of 5 pixels before the frame.
            EXPECT_GT(seen.label, 10);
            EXPECT_GE(seen.labelEnd, kCrateLeft - 16);
            EXPECT_LT(seen.stray, 20);
            int health = 3;
            if (look.bar == Bar::Health) {
                const std::string hit = LastLineBefore(r.output, "DEMO: the crate DemoBarrel is hit, ", framed);
                ASSERT_EQ(std::sscanf(hit.c_str(), "DEMO: the crate DemoBarrel is hit, %d health left", &health), 1)
                    << r.output;
                partly += health > 0 && health < 3 ? 1 : 0;
                broken += health == 0 ? 1 : 0;
            }
            EXPECT_NEAR(seen.filled, kCrateInner * health / 3, 1) << health << " health";
        }
    }
    // The rides show the crate hit and still standing, and in pieces.
    EXPECT_EQ(partly, 1);
    EXPECT_EQ(broken, 1);
}

}  // namespace
