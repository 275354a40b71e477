// The sky through the game's real start-up: the demo level's sky dome draws its far layer's
// checks around the camera, veiled towards the level's clear colour, where a level without a
// sky shows the plain clear colour.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 " + options + " --screenshot " + shot.string() + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    EXPECT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    return image;
}

TEST(SkyRun, TheDemoLevelsSkyDomeShowsItsVeiledChecksAboveTheWorld)
{
    ScratchDir dir;
    const gfx::Image image = RunForSky(dir, "--frames-in-level 20" + app_test::EndBriefingInput(dir));
    ASSERT_EQ(image.width, 640u);
    // Above the wall, right of the greeting: the sky's pixels.
    std::set<uint32_t> shades;
    for (uint32_t y = 60; y < 140; y += 4) {
        for (uint32_t x = 0; x < image.width; x += 8) {
            const uint32_t p = image.At(x, y) & 0xFFFFFFu;
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            // Blue checks, a third of the way to the clear colour: never the clear colour itself.
            EXPECT_NE(p, 0x6C9CD0u) << x << "," << y;
            EXPECT_GT(blue, green + 24) << x << "," << y << " " << std::hex << p;
            EXPECT_GT(green, red + 16) << x << "," << y << " " << std::hex << p;
            shades.insert(p);
            if (HasFailure())
                return;
        }
    }
    // The checks' two shades, lit and veiled.
    EXPECT_GE(shades.size(), 2u);
}

TEST(SkyRun, ALevelWithoutASkyShowsItsClearColour)
{
    ScratchDir dir;
    const gfx::Image image = RunForSky(dir, "--level SOUNDS --frames-in-level 5");
    ASSERT_EQ(image.width, 640u);
    EXPECT_EQ(image.At(320, 40) & 0xFFFFFFu, 0x6C9CD0u) << std::hex << image.At(320, 40);
}

}  // namespace
