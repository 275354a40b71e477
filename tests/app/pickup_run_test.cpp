// The demo level's pick-ups through the real start-up and a scripted input file: a short push
// with the left arrow held takes the board south-east through the row of five tokens; each gives
// its points to the level's goal once (the level's script reports them), the player comments on
// each, and each plays the collect chime on the mixer.
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

TEST(PickupRun, TheBoardCollectsTheRowOfTokensAndTheGoalCountsTheirPointsOnce)
{
    ScratchDir dir;
    const auto input = dir / "row.txt";
    const auto mix = dir / "row.wav";
    // Up held, with the left arrow for a moment once the board is under way, takes the board along
    // the row.
    std::ofstream(input) << "250 key UP down\n280 key LEFT down\n292 key LEFT up\n420 key UP up\n650 quit\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --input " + input.string() + " --sound-out " + mix.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string &out = r.output;

    // The tokens in the order the board meets them, 50 to 1000 points, each counted once.
    struct Step {
        int points;
        int total;
    };
    const Step steps[] = {{50, 50}, {100, 150}, {200, 350}, {500, 850}, {1000, 1850}};
    size_t at = 0;
    for (const Step &s : steps) {
        const std::string line = "DEMO: the board picks up " + std::to_string(s.points) + " points, " +
                                 std::to_string(s.total) + " in all";
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << "\n" << out;
        // The player's comment on a collected pick-up (hook-line event 5) comes with it.
        const size_t said = out.rfind("CPlayer: hook line 5", next);
        EXPECT_NE(said, std::string::npos) << out;
        EXPECT_GT(said, at) << out;
        at = next + 1;
    }
    EXPECT_EQ(out.find("DEMO: the board picks up", at), std::string::npos) << out;

    // Five chimes of the collect sound (the demo's 1760 Hz tone), none before the push.
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const size_t window = size_t(pcm.rate) / 50;
    int chimes = 0;
    bool ringing = false;
    size_t first = 0;
    for (size_t w = 0; (w + 1) * window <= pcm.Frames(); ++w) {
        const bool loud = app_test::ToneAmplitude(pcm, w * window, window, 1760.0) > 0.01;
        if (loud && !ringing) {
            first = chimes == 0 ? w : first;
            ++chimes;
        }
        ringing = loud;
    }
    EXPECT_EQ(chimes, 5);
    EXPECT_GT(first, 250u);
}

}  // namespace
