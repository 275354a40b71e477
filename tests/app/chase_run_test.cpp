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
    float x, y, z;
    float turned;  // radians round the loop's middle (16, -16) since the first sample
};

// The enemy's places the level's script reports, in order, with how far each has come round the
// loop from the first.
std::vector<Sample> ChaserSamples(const std::string &output)
{
    std::vector<Sample> samples;
    std::istringstream lines(output);
    std::string line;
    float last = 0;
    while (std::getline(lines, line)) {
        Sample s;
        if (std::sscanf(line.c_str(), "CHASE: Chaser at (%f, %f, %f)", &s.x, &s.y, &s.z) != 3)
            continue;
        const float angle = std::atan2(s.z + 16.0f, s.x - 16.0f);
        float step = samples.empty() ? 0.0f : angle - last;
        if (step > float(M_PI))
            step -= 2.0f * float(M_PI);
        if (step < -float(M_PI))
            step += 2.0f * float(M_PI);
        s.turned = samples.empty() ? 0.0f : samples.back().turned + step;
        last = angle;
        samples.push_back(s);
    }
    return samples;
}

testing_support::CommandResult RunChase(const ScratchDir &dir, const std::string &input,
                                        const std::string &options = "")
{
    const auto file = dir / "chase.txt";
    std::ofstream(file) << input;
    return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                     "--level CHASE --frames 100000 --input " + file.string() + options, 400);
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
            EXPECT_GT(s.turned, before[i - 1].turned) << i;
        }
    }
    EXPECT_GT(before.back().turned, 0.3f * 2.0f * float(M_PI)) << out;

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
    // Seen as it leaves the loop's height of a unit; 9 units a second upwards against gravity
    // take it about 4 units above the loop.
    EXPECT_GT(ky, 1.05f);
    EXPECT_LT(ky, 1.5f);
    EXPECT_NEAR(top, 1.0f + 81.0f / (2.0f * 9.82f), 0.5f);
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
// (420 Hz for 2.6 s, then 460 falling to 400 Hz for 3 s, the stand-ins of the texts 720 and 721)
// play one after the other through the level's speech stream, and the level is won once they have
// been said.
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
    EXPECT_GE(first, 24) << "the first line's 2.6 s";
    EXPECT_GE(second, 1) << "the second line";
    EXPECT_GT(secondAt, firstAt);
}

}  // namespace

namespace {

// When the screen showed each text of the run (--trace-texts): the game clock in milliseconds at
// which a text first showed, and the text.
struct ShownText {
    long ms;
    std::string text;
    size_t at;  // where the line stands in the output
};

std::vector<ShownText> TextsShown(const std::string &output)
{
    std::vector<ShownText> shown;
    size_t at = 0;
    const std::string mark = "brontavax: at ";
    while ((at = output.find(mark, at)) != std::string::npos) {
        const size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        long ms = 0;
        const size_t open = line.find(" the screen shows \"");
        if (std::sscanf(line.c_str(), "brontavax: at %ld ms:", &ms) == 1 && open != std::string::npos) {
            const size_t from = open + std::string(" the screen shows \"").size();
            shown.push_back({ms, line.substr(from, line.rfind('"') - from), at});
        }
        at = end;
    }
    return shown;
}

// What the chase's texts tell the player to do works when done as told. A key pressed while the
// briefing shows only ends it (the screen holds the controls), so the briefing tells no key to
// press: the text that says to press Q shows once the briefing has gone, where Q reaches the board.
// Done as it says (Q pressed under the briefing ends it; Q pressed again once the text has come,
// then a push through the shield pad) the shielded board knocks the drum off and wins, unhurt.
TEST(ChaseRun, TheTextThatSaysToPressQShowsWhereQReachesTheBoardAndDoneAsToldTheBoardWins)
{
    ScratchDir dir;
    const auto r = RunChase(dir,
                            "60 key Q down\n62 key Q up\n100 key Q down\n102 key Q up\n110 key UP down\n"
                            "200 key UP up\n1500 quit\n",
                            " --trace-texts");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    const size_t ends = out.find("CHASE: the briefing ends");
    ASSERT_NE(ends, std::string::npos) << out;
    int toldToPressQ = 0;
    for (const ShownText &t : TextsShown(out)) {
        if (t.text.find("ress Q") == std::string::npos)
            continue;
        ++toldToPressQ;
        EXPECT_GT(t.at, ends) << "shown under the briefing: " << t.text;
    }
    EXPECT_GT(toldToPressQ, 0) << out;
    app_test::ExpectLinesInOrder(out, {"CHASE: the briefing ends", "the screen shows \"Press Q",
                                       "CHASE: the board's sensor state is 1",
                                       "CHASE: the shielded board knocks Chaser off its loop", "level CHASE: won"});
    EXPECT_EQ(out.find("CHASE: the player died"), std::string::npos) << out;
}

// The rider's lines in the panel stand long enough to read: each line stands as long as its spoken
// line lasts, 2.6 and 3 seconds, and the panel closes after the second.
TEST(ChaseRun, EachOfTheRidersLinesStandsLongEnoughToRead)
{
    ScratchDir dir;
    const auto r = RunChase(dir, "250 key Q down\n250 key UP down\n252 key Q up\n300 key UP up\n1500 quit\n",
                            " --trace-texts");
    ASSERT_EQ(r.status, 0) << r.output;
    long first = -1, second = -1;
    for (const ShownText &t : TextsShown(r.output)) {
        if (t.text == "Got it! That drum rolls no more.")
            first = t.ms;
        if (t.text == "Return skips my chatter. On to the next level!")
            second = t.ms;
    }
    ASSERT_GE(first, 0) << r.output;
    ASSERT_GE(second, 0) << r.output;
    EXPECT_GE(second - first, 2500) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"CHASE: the rider says text 721", "CHASE: the conversation is over"});
}

}  // namespace
