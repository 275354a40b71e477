// The rider's hook line through the real start-up, a scripted input file and the mixer: the
// level's script puts the rider on the board as the player's figure, the board rides the lap of
// the demo's time run, and as the lap is won the player speaks the mission's success line with
// the talk animation, which the mix holds (the line's 523 Hz tone of en.speech) and the rider's
// script sees start.
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// One logic tick of the 44.1 kHz mix.
constexpr size_t kTickFrames = 882;

TEST(HooklineRun, TheLapWonIsSpokenWithTheRidersTalkAnimation)
{
    ScratchDir dir;
    const auto input = dir / "round.txt";
    const auto mix = dir / "mix.wav";
    std::ofstream(input) << "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                            "430 key UP down\n520 key UP up\n1000 quit\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --input " + input.string() + " --sound-out " + mix.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;

    const size_t rides = out.find("DEMO: the rider PlayerActor stands on the board");
    ASSERT_NE(rides, std::string::npos) << out;
    // The line of the player's row for the time run won, said with the talk animation, which the
    // rider's own animation shows.
    const size_t said = out.find("CPlayer: mission hook line 29 says 4729_29_001", rides);
    ASSERT_NE(said, std::string::npos) << out;
    const size_t talk = out.find("CPlayer: the talk animation starts for 4729_29_001", said);
    ASSERT_NE(talk, std::string::npos) << out;
    EXPECT_EQ(out.find("(no figure)", talk), std::string::npos) << out;
    EXPECT_NE(out.find("PlayerActor: talks", talk), std::string::npos) << out;
    EXPECT_LT(said, out.find("DEMO: the goal is complete: lap 1 of 1, won")) << out;

    // On the mixer: one stretch of the line's tone, about its 0.7 s long. The greeting's 440 Hz
    // spills into a tick's 523 Hz bin: the line's tone must stand well above it.
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    std::vector<size_t> stretches;
    size_t run = 0;
    for (size_t start = 0; start + kTickFrames <= pcm.Frames(); start += kTickFrames) {
        const double line = app_test::ToneAmplitude(pcm, start, kTickFrames, 523.0);
        const double greeting = app_test::ToneAmplitude(pcm, start, kTickFrames, 440.0);
        if (line > 0.05 && line > 2 * greeting) {
            ++run;
        } else if (run > 0) {
            stretches.push_back(run);
            run = 0;
        }
    }
    if (run > 0)
        stretches.push_back(run);
    ASSERT_EQ(stretches.size(), 1u) << "one line";
    EXPECT_GE(stretches[0], 28u);
    EXPECT_LE(stretches[0], 40u);
}

}  // namespace
