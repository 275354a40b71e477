// The 2-D interface's level elements as a player sees them, through the real start-up on the
// headless 640 x 480 screen:
// - in CHASE, once the shielded board has knocked the drum off its loop, the rider's conversation
//   in the HUD panel hanging from the top edge (content/demo/hudpanel.tex: tiles of 0x1C2638 in
//   a rim of 0x3A5A80, the bottom tile's rim 0x9AB4E0, the rider's picture a disc of 0x3A8AD8 in
//   a rim of 0xF2E64A), its lines in the conversation's yellow-green (172, 255, 0);
// - in ROBOTS, once the board has ridden through the machine-gun gate, the weapon read-out in the
//   bottom left corner: the gun's icon (weapons.tex: a disc of 0x8A96A8 in a white rim, 64 pixels
//   square, its top 80 pixels above the bottom edge) and beside it "Machine gun" and the rounds
//   in the text behaviour's colour 0xFFE040.
// The expected places are worked out from the content, not from the drawing code.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using testing_support::ScratchDir;

bool PanelNear(uint32_t pixel, uint32_t rgb, int slack)
{
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > slack)
            return false;
    }
    return true;
}

// A text's ink, which its anti-aliased strokes blend with what lies behind: the conversation's
// yellow-green (green well over red, little blue) or the read-out's yellow (red and green, little
// blue).
bool PanelInk(uint32_t pixel, bool yellow)
{
    const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
    return yellow ? r >= 170 && g >= 150 && b <= 110 : g >= 150 && b <= 100 && r >= 80 && g > r + 40;
}

// The pixels of the rectangle near the colour.
int PanelCountNear(const gfx::Image &image, uint32_t rgb, int slack, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += PanelNear(image.At(uint32_t(x), uint32_t(y)), rgb, slack) ? 1 : 0;
    return count;
}

std::string PanelReadRun(const std::string &file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unattended run of the level with shots every ten ticks from `from` to `to`, named by their
// ticks; the run's output.
std::string PanelPlayWithShots(const ScratchDir &dir, const std::string &level, int from, int to)
{
    std::string input = PanelReadRun(std::string(BRONTAVAX_SOURCE_DIR) + "/content/runs/" + level + ".input");
    // The shots go in tick order among the run's own lines.
    std::string merged;
    std::istringstream lines(input);
    std::string line;
    int next = from;
    while (std::getline(lines, line)) {
        const int tick = line.empty() || line[0] == '#' ? -1 : std::atoi(line.c_str());
        for (; tick >= 0 && next <= to && next <= tick; next += 10)
            merged += std::to_string(next) + " shot " + (dir / (std::to_string(next) + ".png")).string() + "\n";
        merged += line + "\n";
    }
    for (; next <= to; next += 10)
        merged += std::to_string(next) + " shot " + (dir / (std::to_string(next) + ".png")).string() + "\n";
    std::ofstream(dir / "input.txt") << merged;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level " + level + " --frames 100000 --input " +
                                                 (dir / "input.txt").string(),
                                             400);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    return r.output;
}

// The first shot written after the line (and before `until`, when given).
std::string PanelShotAfter(const std::string &out, const std::string &line, const std::string &until = "")
{
    const size_t at = out.find(line);
    if (at == std::string::npos)
        return "";
    const std::string written = "brontavax: the frame is in ";
    const size_t shot = out.find(written, at);
    if (shot == std::string::npos || (!until.empty() && out.find(until, at) < shot))
        return "";
    const size_t end = out.find('\n', shot);
    return out.substr(shot + written.size(), end - shot - written.size());
}

TEST(HudPanelRun, TheRiderTalksInTheHudPanelOnceTheDrumIsKnockedOff)
{
    const ScratchDir dir;
    const std::string out = PanelPlayWithShots(dir, "CHASE", 300, 600);
    app_test::ExpectLinesInOrder(out, {"CHASE: the shielded board knocks Chaser off its loop", "CHASE: the rider talks",
                                       "CHASE: the rider says text 720", "CHASE: the rider says text 721",
                                       "CHASE: the conversation is over", "level CHASE: won"});
    // A frame while the first line prints, the panel open (it slides 25 pixels a frame).
    const std::string shot = PanelShotAfter(out, "CHASE: the rider says text 720", "CHASE: the rider says text 721");
    ASSERT_FALSE(shot.empty()) << out;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot, &image)) << shot;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    // The tiles fill the screen's top edge across its width, over the sky.
    EXPECT_GT(PanelCountNear(image, 0x1C2638, 20, 0, 0, 640, 30), 640 * 30 * 6 / 10) << shot;
    // The rider's picture sits 18/512 of the width from the left edge in the bottom tile, a disc
    // 60 pixels across (64 texels scaled to the 480-pixel screen); the bottom tile's light rim
    // runs across the screen below the tiles.
    EXPECT_GT(PanelCountNear(image, 0x3A8AD8, 40, 30, 90, 80, 180), 600) << shot;
    EXPECT_GT(PanelCountNear(image, 0xF2E64A, 40, 20, 90, 90, 180), 100) << shot;
    EXPECT_GT(PanelCountNear(image, 0x9AB4E0, 24, 100, 60, 640, 200), 640) << shot;
    // The line "Got it! That drum rolls no more." centred in the tiles above the picture.
    int ink = 0, left = 640, right = 0;
    for (int y = 20; y < 80; ++y)
        for (int x = 0; x < 640; ++x)
            if (PanelInk(image.At(uint32_t(x), uint32_t(y)), false)) {
                ++ink;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(ink, 150) << shot;
    EXPECT_NEAR((left + right) / 2, 320, 24) << shot;
}

TEST(HudPanelRun, TheWeaponReadOutShowsTheArmedWeaponsIconAndName)
{
    const ScratchDir dir;
    const std::string out = PanelPlayWithShots(dir, "ROBOTS", 300, 300);
    app_test::ExpectLinesInOrder(out, {"ROBOTS: the board carries weapon 0 with 250 rounds",
                                       "ROBOTS: the weapon read-out shows weapon_gun.png", "level ROBOTS: won"});
    gfx::Image image;
    const std::string shot = (dir / "300.png").string();
    ASSERT_TRUE(gfx::ReadPng(shot, &image)) << out;
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    // The icon: 16 pixels in from the left (0.025 of the width), its top at 400 (0.8333 of the
    // height), 64 pixels square: the grey face in the middle, the white rim round it.
    EXPECT_GT(PanelCountNear(image, 0x8A96A8, 12, 16 + 12, 400 + 12, 16 + 52, 400 + 52), 1200) << shot;
    EXPECT_GT(PanelCountNear(image, 0xFFFFFF, 12, 16, 400, 16 + 64, 400 + 64), 200) << shot;
    // The name and the rounds from 0.14 of the width (x 90), at 0.88 of the height (y 422).
    int ink = 0, left = 640, top = 480;
    for (int y = 405; y < 460; ++y)
        for (int x = 80; x < 400; ++x)
            if (PanelInk(image.At(uint32_t(x), uint32_t(y)), true)) {
                ++ink;
                left = std::min(left, x);
                top = std::min(top, y);
            }
    EXPECT_GT(ink, 80) << shot;
    EXPECT_NEAR(left, 90, 4) << shot;
    EXPECT_NEAR(top, 422, 6) << shot;
}

}  // namespace
