// The hover board in the demo level, through the real start-up: the level's script puts the
// player on the board, the arrow keys drive it from a scripted input file, the jump pad in its
// path flies it on, it falls off the field's edge, the player dies of the fall once and the
// board comes back at the respawn point round its start, followed by the board camera.
#include "host/gfx/image.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

struct BoardSample {
    float x, y, z, speed;
};

std::vector<BoardSample> Samples(const std::string &output)
{
    std::vector<BoardSample> samples;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        BoardSample s;
        if (std::sscanf(line.c_str(), "DEMO: board at (%f, %f, %f), speed %f", &s.x, &s.y, &s.z, &s.speed) == 4)
            samples.push_back(s);
    }
    return samples;
}

TEST(BoardRun, TheBoardSpeedsUpTurnsFallsOffTheEdgeAndRespawns)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto input = dir / "ride.txt";
    const auto shot = dir / "ride.png";
    // Up thrusts from tick 250 to the end; Left, then Right, swing the board aside on the way.
    std::ofstream(input) << "250 key UP down\n262 key LEFT down\n280 key LEFT up\n280 key RIGHT down\n"
                            "298 key RIGHT up\n760 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 120 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --input " + input.string() + " --screenshot " +
                              shot.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the player rides the board"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the camera follows the board"), std::string::npos) << r.output;

    const std::vector<BoardSample> samples = Samples(r.output);
    ASSERT_GE(samples.size(), 10u) << r.output;
    // Under thrust the speed rises sample by sample until the jump pad.
    for (size_t i = 1; i < 6; ++i)
        EXPECT_GT(samples[i].speed, samples[i - 1].speed) << i << "\n" << r.output;
    // It floats on its springs over the field's static collision, about a unit above it.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(samples[i].y, 1.0f, 0.3f) << i << "\n" << r.output;
    // Steering moved it off its straight line along z = -16.
    bool turned = false;
    for (size_t i = 0; i < 8; ++i)
        turned = turned || std::abs(samples[i].z + 16.0f) > 0.2f;
    EXPECT_TRUE(turned) << r.output;

    // Off the edge: one death by falling, then the board is back at the respawn point.
    const size_t died = r.output.find("DEMO: the player died, cause 1");
    ASSERT_NE(died, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DEMO: the player died", died + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the board respawns at (0.0, 2.0, -16.0)", died), std::string::npos) << r.output;

    // The last frame shows the board from behind: its orange deck in the lower middle.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    size_t orange = 0;
    for (uint32_t y = image.height / 2; y < image.height; ++y)
        for (uint32_t x = image.width / 4; x < image.width * 3 / 4; ++x) {
            const uint32_t p = image.At(x, y);
            const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
            orange += red > 120 && red > green + 50 && red > blue + 80 ? 1 : 0;
        }
    EXPECT_GT(orange, 200u) << r.output;
}

}  // namespace
