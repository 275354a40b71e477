// The board's machine gun through the real start-up and a scripted input file: a short push
// with the right arrow held swings the board east through the machine-gun gate (which loads 100
// rounds) and round towards the north with the weapon action (left Ctrl) held, so that its
// bullets sweep across the crate DemoBarrel, which they shoot to pieces, and over the world's
// walls, off which they ricochet on the mixer.
#include "mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

// How strong the ricochet's 2200 Hz is, at its strongest, in the 20 ms windows of frames
// [from, to).
double StrongestRicochet(const snd::PcmData &pcm, size_t from, size_t to)
{
    const size_t window = size_t(pcm.rate) / 50;
    double strongest = 0;
    for (size_t start = from; start + window <= std::min(to, pcm.Frames()); start += window)
        strongest = std::max(strongest, app_test::ToneAmplitude(pcm, start, window, 2200.0));
    return strongest;
}

TEST(WeaponRun, TheBoardTakesTheMachineGunAndShootsTheCrateToPieces)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto input = dir / "guns.txt";
    const auto mix = dir / "guns.wav";
    // A push of 1.1 s takes the board through the machine-gun gate's arch; it turns on the spot
    // back towards the crate and rides at it, the gun firing from tick 325 on.
    std::ofstream(input) << "250 key UP down\n305 key UP up\n325 key RIGHT down\n325 key LCONTROL down\n"
                            "330 key UP down\n363 key RIGHT up\n725 key LCONTROL up\n825 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --input " + input.string() + " --sound-out " +
                              mix.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;

    // The gate loads the machine gun; the shots follow, each spending one round.
    const size_t loaded = out.find("DEMO: the board carries weapon 0 with 100 rounds");
    ASSERT_NE(loaded, std::string::npos) << out;
    const size_t fired = out.find("DEMO: the board fires, 99 rounds left", loaded);
    ASSERT_NE(fired, std::string::npos) << out;
    // The crate (3 health) takes the hits until its health is gone; the sweep goes on past it.
    const size_t hit = out.find("DEMO: the crate DemoBarrel is hit", fired);
    ASSERT_NE(hit, std::string::npos) << out;
    const size_t destroyed = out.find("DEMO: the crate DemoBarrel is hit, 0 health left", hit);
    EXPECT_NE(destroyed, std::string::npos) << out;
    EXPECT_NE(out.find("DEMO: the board fires", destroyed), std::string::npos) << out;

    // Bullets that miss strike the world's walls: their ricochet (the demo's 2200 Hz tone, which
    // nothing else plays) rings on the mixer. The first four seconds (the loading screen and the
    // level's start, before any shot) are quiet at that pitch.
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const size_t fourSeconds = size_t(pcm.rate) * 4;
    EXPECT_LT(StrongestRicochet(pcm, 0, fourSeconds), 0.01);
    EXPECT_GT(StrongestRicochet(pcm, fourSeconds, pcm.Frames()), 0.05);
}

}  // namespace
