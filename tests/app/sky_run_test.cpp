// The sky through the game's real start-up: the sky dome of every game level draws its far
// layer's checks around the camera, lit and veiled towards the level's clear colour wherever the
// camera looks from, where a level without a sky shows the plain clear colour.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

gfx::Image RunForSky(const ScratchDir &dir, const std::string &options)
{
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto shot = dir / "sky.png";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                              " XDG_CONFIG_HOME=" + (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 " + options + " --screenshot " + shot.string() + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    EXPECT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    return image;
}

// Above the wall and right of the greeting: the sky's pixels are the dome's blue checks, never
// the clear colour itself, in both of the checks' shades. Lit by the level's ambient light and
// sun and veiled a third with the clear colour, the checks stand well apart in their channels
// (`lit`: blue at least 37 over green on the faces these views show, where a dome that lost
// its ambient light keeps under 30 and one that also lost its veil under 20); otherwise they
// keep only their order. The score's digits (right of 0.75 of the width, above 0.2 of the
// height) are left out where they show, and only the part of the sky `window` names is looked at.
struct SkyWindow {
    float left = 0.0f;  // shares of the width: the columns from left up to right
    float right = 1.0f;
    uint32_t bottom = 140;  // the rows from top up to this one
    uint32_t top = 60;
};

void ExpectDomeChecks(const gfx::Image &image, bool lit, bool scoreShown, SkyWindow window = {})
{
    ASSERT_EQ(image.width, 640u);
    std::set<uint32_t> shades;
    for (uint32_t y = window.top; y < window.bottom; y += 4) {
        for (uint32_t x = uint32_t(float(image.width) * window.left) / 8 * 8;
             x < uint32_t(float(image.width) * window.right); x += 8) {
            if (scoreShown && x >= image.width * 3 / 4 && y < image.height / 5)
                continue;
            const uint32_t p = image.At(x, y) & 0xFFFFFFu;
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            ASSERT_NE(p, 0x6C9CD0u) << x << "," << y;
            ASSERT_GT(blue, green + (lit ? 36 : 0)) << x << "," << y << " " << std::hex << p;
            ASSERT_GT(green, red + (lit ? 16 : 0)) << x << "," << y << " " << std::hex << p;
            shades.insert(p);
        }
    }
    EXPECT_GE(shades.size(), 2u);
}

TEST(SkyRun, TheDemoLevelsSkyDomeShowsItsVeiledChecksAboveTheWorld)
{
    ScratchDir dir;
    // A third of the way to the clear colour. The camera follows the board from the start, over the
    // field to the east; the rows from 90 down are left out, where the lintels of the jump pad's and
    // the machine-gun gate's tall arches stand against the sky.
    ExpectDomeChecks(RunForSky(dir, "--frames-in-level 20" + app_test::EndBriefingInput(dir)), true, true,
                     {.bottom = 90});
}

// The other game levels carry the demo's dome: its checks cover their sky, lit, also where the
// camera follows the board from the start.
class GameLevelSky : public testing::TestWithParam<const char *> {};

TEST_P(GameLevelSky, ShowsTheDemosSkyDome)
{
    ScratchDir dir;
    // The level's briefing, ended at once, leaves the sky clear; the camera follows the board from
    // the start. The sky from 0.3 of the width on is left out: the tall arch of the pad or weapon
    // gate the board stands before rises against it there, its post from 0.36 on, its lintel above.
    ExpectDomeChecks(RunForSky(dir, std::string("--level ") + GetParam() + " --frames-in-level 20" +
                                        app_test::EndBriefingInput(dir)),
                     true, true, {.right = 0.3f});
}

INSTANTIATE_TEST_SUITE_P(Levels, GameLevelSky, testing::Values("ROBOTS", "CHASE", "BOSS"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The demo level's ride (the briefing ended, the board thrust forward, the camera following it
// round to look along the field): the dome stays lit and veiled whatever the camera's place.
// Frame 40 once lost the ambient light, frame 90 the veil and the clouds besides. The tall arches
// stand against the sky: each frame looks at the sky left open between two of them (from 0.28 to
// 0.41 of the width at frame 40, from 0.13 to 0.36 at frame 90).
struct RideFrame {
    int frame;
    SkyWindow window;
};

class DemoRideSky : public testing::TestWithParam<RideFrame> {};

TEST_P(DemoRideSky, StaysLitWhileTheCameraFollowsTheBoard)
{
    ScratchDir dir;
    const auto ride = dir / "ride.txt";
    std::ofstream(ride) << "2 key E down\n3 key E up\n20 axis 1 -1000\n60 axis 1 0\n";
    ExpectDomeChecks(RunForSky(dir, "--level DEMO --frames-in-level " + std::to_string(GetParam().frame) + " --input " +
                                        ride.string()),
                     true, true, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(Frames, DemoRideSky,
                         testing::Values(RideFrame{40, {.left = 0.3f, .right = 0.4f}},
                                         RideFrame{90, {.left = 0.15f, .right = 0.35f}}),
                         [](const testing::TestParamInfo<RideFrame> &info) {
                             return "Frame" + std::to_string(info.param.frame);
                         });

// The demo level's ride swung round to the right (Up and Right together for half a second), so the
// camera looks across an edge of the dome's cube: the cube lies whole inside the far clip there
// too (its corners stood past the far plane, which cut them off, and the clear colour showed
// through the sky as a pale wedge over the middle of the picture).
TEST(SkyRun, TheDomesEdgesStayInsideTheFarClipWhereverTheCameraLooks)
{
    ScratchDir dir;
    const auto ride = dir / "ride.txt";
    std::ofstream(ride)
        << "2 key E down\n3 key E up\n20 key UP down\n20 key RIGHT down\n45 key RIGHT up\n70 key UP up\n";
    ExpectDomeChecks(RunForSky(dir, "--level DEMO --frames-in-level 200 --input " + ride.string()), true, true,
                     {.right = 0.5f});
}

// Once the level has faded in from black (25 frames).
TEST(SkyRun, ALevelWithoutASkyShowsItsClearColour)
{
    ScratchDir dir;
    const gfx::Image image = RunForSky(dir, "--level SOUNDS --frames-in-level 30");
    ASSERT_EQ(image.width, 640u);
    EXPECT_EQ(image.At(320, 40) & 0xFFFFFFu, 0x6C9CD0u) << std::hex << image.At(320, 40);
}

}  // namespace
