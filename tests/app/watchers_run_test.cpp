// The demo level's light volume, occlusion and thunder through the game's real start-up: the
// Beacon pillar standing in the light volume's magenta glow is drawn in it, the Lookout pillar
// behind the wall is suspended while the wall hides it from the camera, and the thunder's rumble
// reaches the mix when the lightning flashes.
#include "host/gfx/image.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

testing_support::CommandResult RunDemo(const ScratchDir &dir, const std::string &options)
{
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    return RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                      (dir / "config").string() + " timeout 400 " + testing_support::BinaryPath("brontavax").string() +
                      " --data " + data + " --headless --frames 100000 " + options + " 2>&1");
}

TEST(WatchersRun, TheBeaconGlowsInTheLightVolumeAndTheLookoutBehindTheWallWaits)
{
    ScratchDir dir;
    const auto shot = dir / "shot.png";
    // The board turned on the spot to face north, up the field: the camera behind it looks at the
    // crate, the Beacon and the wall.
    const auto turn = dir / "turn.txt";
    std::ofstream(turn) << "2 key RIGHT down\n28 key RIGHT up\n";
    const auto r = RunDemo(dir, "--frames-in-level 220 --input " + turn.string() + " --screenshot " + shot.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    // The Beacon runs its script all along (once a second); the Lookout at most on the tick
    // before the first frame showed the wall in front of it.
    EXPECT_GE(testing_support::CountOccurrences(r.output, "Beacon: keeps watch"), 3) << r.output;
    EXPECT_LE(testing_support::CountOccurrences(r.output, "Lookout: keeps watch"), 1) << r.output;

    // The Beacon's stone in the glow: red and blue well above green, which nothing else in the
    // opening view shows (grass, stone, wood and sky all have green at or above one of them).
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    int glowing = 0, left = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            if (red > green + 40 && blue > green + 30) {
                ++glowing;
                left += x < image.width / 2 ? 1 : 0;
            }
        }
    }
    EXPECT_GE(glowing, 100) << r.output;
    EXPECT_EQ(left, 0);  // the pillar stands west of the crate: right of the middle, seen from the south
}

// Which half-second stretches of the mix carry the thunder's strong 55 Hz swell.
std::vector<bool> ThunderStretches(const std::filesystem::path &file)
{
    const snd::PcmData pcm = app_test::ReadMix(file);
    EXPECT_EQ(pcm.channels, 2);
    std::vector<bool> loud;
    if (pcm.channels != 2 || pcm.rate <= 0)
        return loud;
    const size_t window = size_t(pcm.rate) / 2;
    for (size_t at = 0; at + window <= pcm.Frames(); at += window)
        loud.push_back(app_test::ToneAmplitude(pcm, at, window, 55) > 0.05);
    return loud;
}

TEST(WatchersRun, TheThunderRumblesBesideTheCameraWhenTheLightningFirstFlashes)
{
    // The demo's lightning waits 20 to 25 seconds of the level before its first flashes; the
    // mix starts with the level's intro clip.
    ScratchDir dir;
    const auto r = RunDemo(dir, "--frames-in-level 1300 --sound-out " + (dir / "storm.wav").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<bool> loud = ThunderStretches(dir / "storm.wav");
    ASSERT_GE(loud.size(), 50u);
    size_t first = loud.size();
    int count = 0;
    for (size_t i = 0; i < loud.size(); ++i) {
        if (loud[i]) {
            first = std::min(first, i);
            ++count;
        }
    }
    // Heard as loud as it was made (the sound stands a unit before the listener, drifting to one
    // side by the random numbers it draws), and nothing like it before the twentieth second.
    EXPECT_GE(count, 1);
    EXPECT_GE(first, 40u);
    EXPECT_LT(first, loud.size());
}

}  // namespace
