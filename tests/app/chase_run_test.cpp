// The chase level through the real start-up and scripted input files: the moving enemy Chaser
// runs round its loop, chases the board as it comes within eight units and slides along the loop
// towards it; a board whose shield the shield pad raised (in the shield sensor state, Q) knocks
// it off its loop, up into the air; an unshielded board dies in its lethal zone instead and the
// enemy runs on.
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Sample {
    float x, y, z, parameter;
};

// The enemy's places the level's script reports, in order.
std::vector<Sample> ChaserSamples(const std::string &output)
{
    std::vector<Sample> samples;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        Sample s;
        if (std::sscanf(line.c_str(), "CHASE: Chaser at (%f, %f, %f), %f along its loop", &s.x, &s.y, &s.z,
                        &s.parameter) == 4)
            samples.push_back(s);
    }
    return samples;
}

testing_support::CommandResult RunChase(const ScratchDir &dir, const std::string &input)
{
    const auto file = dir / "chase.txt";
    std::ofstream(file) << input;
    return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                     "--level CHASE --frames 100000 --input " + file.string(), 400);
}

TEST(ChaseRun, TheEnemyRunsItsLoopChasesTheBoardAndTheShieldedBoardKnocksItOff)
{
    ScratchDir dir;
    // Q selects the shield state as the board sets off east through the shield pad, thrusting
    // for a second.
    const auto r = RunChase(dir, "250 key Q down\n250 key UP down\n252 key Q up\n305 key UP up\n900 quit\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    EXPECT_NE(out.find("GameScript: entered the level CHASE"), std::string::npos) << out;
    EXPECT_NE(out.find("CHASE: the board's sensor state is 1"), std::string::npos) << out;

    // Round its loop (radius 5 about (16, 1, -16)), further along it every half second.
    const size_t chase = out.find("CHASE: Chaser chases the board");
    ASSERT_NE(chase, std::string::npos) << out;
    const std::vector<Sample> before = ChaserSamples(out.substr(0, chase));
    ASSERT_GE(before.size(), 5u) << out;
    for (size_t i = 0; i < before.size(); ++i) {
        const Sample &s = before[i];
        EXPECT_NEAR((s.x - 16) * (s.x - 16) + (s.z + 16) * (s.z + 16), 25.0f, 2.0f) << i;
        EXPECT_NEAR(s.y, 1.0f, 0.05f) << i;
        if (i > 0) {
            EXPECT_GT(s.parameter, before[i - 1].parameter) << i;
        }
    }
    EXPECT_GT(before.back().parameter - before.front().parameter, 0.3f) << out;

    // The chase starts within eight units and takes it along the loop towards the board's way
    // (z -16), faster than its round.
    float away = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + chase, "CHASE: Chaser chases the board, %f units away, at (%f, %f, %f)",
                          &away, &x, &y, &z),
              4)
        << out.substr(chase, 120);
    EXPECT_LT(away, 8.0f);

    // The shielded board knocks it off its loop: the board lives, the enemy flies straight up.
    const size_t knocked = out.find("CHASE: the shielded board knocks Chaser off its loop at (", chase);
    ASSERT_NE(knocked, std::string::npos) << out;
    float kx = 0, ky = 0, kz = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + knocked, "CHASE: the shielded board knocks Chaser off its loop at (%f, %f, %f)",
                          &kx, &ky, &kz),
              3);
    EXPECT_LT(std::abs(kz + 16.0f), std::abs(z + 16.0f)) << out.substr(chase, knocked - chase);
    EXPECT_EQ(out.find("CHASE: the player died"), std::string::npos) << out;
    float top = 0, fx = 0, fy = 0, fz = 0;
    const size_t flight = out.find("CHASE: Chaser flies up to ", knocked);
    ASSERT_NE(flight, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + flight, "CHASE: Chaser flies up to %f and stays off its loop at (%f, %f, %f)",
                          &top, &fx, &fy, &fz),
              4);
    // 9 units a second upwards against gravity: about 4 units above where it was hit.
    EXPECT_NEAR(top, ky + 81.0f / (2.0f * 9.82f), 0.5f);
    EXPECT_NEAR(fx, kx, 0.1f);
    EXPECT_NEAR(fz, kz, 0.1f);
    // It runs its loop no more.
    EXPECT_TRUE(ChaserSamples(out.substr(knocked)).empty()) << out.substr(knocked);
}

TEST(ChaseRun, AnUnshieldedBoardDiesInTheEnemysLethalZoneAndTheEnemyRunsOn)
{
    ScratchDir dir;
    const auto r = RunChase(dir, "250 key UP down\n300 key UP up\n900 quit\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    const size_t chase = out.find("CHASE: Chaser chases the board");
    ASSERT_NE(chase, std::string::npos) << out;
    const size_t died = out.find("CHASE: the player died, cause 3", chase);
    ASSERT_NE(died, std::string::npos) << out;
    EXPECT_EQ(out.find("knocks Chaser off"), std::string::npos) << out;
    // Once the board is back at its start, out of reach, the enemy goes back to its round.
    const size_t respawn = out.find("CHASE: the board respawns at (0.0, 2.0, -16.0)", died);
    ASSERT_NE(respawn, std::string::npos) << out;
    const size_t stops = out.find("CHASE: Chaser stops chasing the board", died);
    ASSERT_NE(stops, std::string::npos) << out;
    EXPECT_GE(ChaserSamples(out.substr(stops)).size(), 5u) << out.substr(stops);
}

// A rider who takes the shield pad and stops short of the drum to look still meets it shielded:
// a push through the pad, the board left to slow down and stand well short of the loop while
// the drum comes round and waits on its loop at the nearest point, and a push on to it six
// seconds after the shield came up. The shield lasts long enough for that, and the level is won
// without a death (with a shield of four seconds the drum killed the board on the second push).
TEST(ChaseRun, ARiderWhoStopsAfterThePadToLookStillMeetsTheDrumShielded)
{
    ScratchDir dir;
    const auto r = RunChase(dir, "250 key RETURN down\n252 key RETURN up\n300 key Q down\n302 key Q up\n"
                                 "320 key UP down\n350 key UP up\n650 key UP down\n700 key UP up\n1500 quit\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    EXPECT_NE(out.find("CHASE: the board's sensor state is 1"), std::string::npos) << out;
    // The drum came to the loop's edge by the board's way and waited there, short of the board.
    const size_t chase = out.find("CHASE: Chaser chases the board");
    ASSERT_NE(chase, std::string::npos) << out;
    float away = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + chase, "CHASE: Chaser chases the board, %f units away, at (%f, %f, %f)",
                          &away, &x, &y, &z),
              4)
        << out.substr(chase, 120);
    // The push on, well after four seconds of shield, knocks the drum off: no death, a win.
    EXPECT_NE(out.find("CHASE: the shielded board knocks Chaser off its loop at (", chase), std::string::npos)
        << out;
    EXPECT_EQ(out.find("CHASE: the player died"), std::string::npos) << out;
    EXPECT_NE(out.find("level CHASE: won, "), std::string::npos) << out;
}

}  // namespace

namespace {

// The rider's say after the knock-off is spoken as well as printed in the panel: its two lines
// (420 Hz, then 460 falling to 400 Hz, the stand-ins of the texts 720 and 721) play one after the
// other through the level's speech stream, and the level is won once they have been said.
TEST(ChaseRun, TheRidersSayInThePanelIsSpokenThroughTheLevelsSpeechStream)
{
    ScratchDir dir;
    const auto file = dir / "chase.txt", mix = dir / "chase.wav";
    std::ofstream(file) << "250 key Q down\n250 key UP down\n252 key Q up\n300 key UP up\n";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        "--level CHASE --frames 100000 --input " + file.string() + " --sound-out " + mix.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(r.output,
                                 {"CHASE: the shielded board knocks Chaser off its loop", "level CHASE: won"});
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    // Tenths of a second in which each line sounds, and where the first of them lies.
    const size_t tenth = size_t(pcm.rate) / 10;
    int first = 0, second = 0;
    size_t firstAt = 0, secondAt = 0;
    for (size_t at = 0; at + tenth <= pcm.Frames(); at += tenth) {
        if (app_test::ToneAmplitude(pcm, at, tenth, 420.0) > 0.1) {
            firstAt = first++ ? firstAt : at;
        }
        if (app_test::ToneAmplitude(pcm, at, tenth, 455.0) > 0.05) {
            secondAt = second++ ? secondAt : at;
        }
    }
    EXPECT_GE(first, 6) << "the first line's 0.8 s";
    EXPECT_GE(second, 1) << "the second line";
    EXPECT_GT(secondAt, firstAt);
}

}  // namespace
