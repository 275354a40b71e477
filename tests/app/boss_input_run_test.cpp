// The boss level won by a player's keyboard alone: the unattended run's input file
// (content/runs/BOSS.input) plays the whole fight through the real start-up, phase by phase, as
// the level's script reports it; and without the shield the second phase cannot be won.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

const std::string kRunFile = std::string(BRONTAVAX_SOURCE_DIR) + "/content/runs/BOSS.input";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Plays the input text on the boss level; the run ends well, without a script error, with every
// entity of the level made. The output.
std::string PlayBoss(const ScratchDir &dir, const std::string &input)
{
    const auto file = dir / "boss.input";
    std::ofstream(file) << input;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level BOSS --frames 100000 --input " + file.string(), 400);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("creates nothing"), std::string::npos) << r.output;
    return r.output;
}

// The number of once-a-second reports of the boss between two offsets: seconds of game time.
int SecondsBetween(const std::string &out, size_t from, size_t to)
{
    int seconds = 0;
    for (size_t at = out.find("BOSS: Geekdorf at (", from); at < to; at = out.find("BOSS: Geekdorf at (", at + 1))
        ++seconds;
    return seconds;
}

TEST(BossInputRun, TheRunsInputFileWinsTheFightThroughItsThreePhases)
{
    const std::string input = ReadFile(kRunFile);
    ASSERT_FALSE(input.empty()) << kRunFile;
    ScratchDir dir;
    const std::string out = PlayBoss(dir, input);
    EXPECT_EQ(out.find("(drill)"), std::string::npos) << out;

    // The phases in order: the missiles on the feet end the first; the shield raised at the pad
    // bares the chest, whose ram ends the second; the board's missiles hit the hull in the last.
    std::vector<size_t> at;
    size_t from = out.find("GameScript: entered the level BOSS\n");
    ASSERT_NE(from, std::string::npos) << out;
    for (const char *line :
         {"BOSS: boss phase 1\n", "BOSS: the board carries weapon 1 with", "BOSS: Geekdorf is hit",
          "BOSS: the boss's first death\n", "BOSS: boss phase 2\n", "BOSS: the board's shield is up\n",
          "BOSS: Geekdorf reels before the shield, its chest bared\n", "BOSS: Geekdorf is hit, 0 health left\n",
          "BOSS: boss phase 3\n", "BOSS: Geekdorf is hit, "}) {
        from = out.find(line, from);
        ASSERT_NE(from, std::string::npos) << line << "\n" << out;
        at.push_back(from);
    }
    const size_t phase2 = at[4], shield = at[5], bared = at[6], phase3 = at[8];
    // Nothing hurts the boss in its second phase before its chest is bared to the shield.
    EXPECT_GT(out.find("BOSS: Geekdorf is hit", phase2), bared) << out;
    EXPECT_GT(bared, shield) << out;

    // The level is won: the game's completion line says so (the run ends there), and the
    // script's report of the goal, when it came out before the end, says the same.
    const size_t report = out.find("BOSS: the level is complete, ", phase3);
    const size_t completion = out.find("level BOSS: ", phase3);
    ASSERT_NE(completion, std::string::npos) << out;
    const size_t won = std::min(report, completion);
    if (report != std::string::npos) {
        int score = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + report, "BOSS: the level is complete, won, score %d", &score), 1) << out;
        // The three phases' points: 5000, 10000 and 20000.
        EXPECT_GE(score, 35000) << out;
    }
    EXPECT_EQ(out.compare(completion, 17, "level BOSS: won, "), 0) << out;
    // The board never dies on the way, and the fight is short: a few minutes of game time.
    EXPECT_EQ(out.find("BOSS: the player died"), std::string::npos) << out;
    EXPECT_LT(SecondsBetween(out, at[0], won), 180) << out;

    // The last phase is won by aim: the boss's loop round the board is slow enough for a missile
    // fired the way the board faces to meet it, so it falls within a few passes (it ran at
    // fifteen units a second near the board, and the same presses took 14 seconds).
    EXPECT_LE(SecondsBetween(out, phase3, won), 8) << out;
}

// The last phase's subtitle says what the phase takes: the number of hits it names (as a word,
// "once", "twice", "three times" ...) is the number of missile hits on the boss's hull from the
// phase's start to the win, played through the unattended run with --trace-texts. It read "hit
// Geekdorf anywhere", as if one hit ended the fight, where three did.
TEST(BossInputRun, TheLastPhasesSubtitleNamesTheHitsThePhaseTakes)
{
    const std::string input = ReadFile(kRunFile);
    ASSERT_FALSE(input.empty()) << kRunFile;
    ScratchDir dir;
    const auto file = dir / "boss.input";
    std::ofstream(file) << input;
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--level BOSS --frames 100000 --trace-texts --input " + file.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    const size_t phase3 = out.find("BOSS: boss phase 3\n");
    ASSERT_NE(phase3, std::string::npos) << out;
    const size_t won = out.find("level BOSS: won, ", phase3);
    ASSERT_NE(won, std::string::npos) << out;
    // The subtitle that tells of the phase: as the boss falls after the ram, and as the phase opens.
    const size_t phase2 = out.find("BOSS: boss phase 2\n");
    ASSERT_NE(phase2, std::string::npos) << out;
    const size_t shown = out.find("the screen shows \"Phase 3:", phase2);
    ASSERT_NE(shown, std::string::npos) << out;
    const std::string subtitle = out.substr(shown, out.find('\n', shown) - shown);
    // The hits the phase took, down to none left: those the script reported, and the last one,
    // which wins the level and ends the run before the script can report it.
    int hits = 0;
    int left = -1;
    for (size_t at = out.find("BOSS: Geekdorf is hit, ", phase3); at < won;
         at = out.find("BOSS: Geekdorf is hit, ", at + 1)) {
        ++hits;
        ASSERT_EQ(std::sscanf(out.c_str() + at, "BOSS: Geekdorf is hit, %d health left", &left), 1) << out;
    }
    if (left != 0) {
        EXPECT_EQ(left, 1) << out;
        ++hits;
    }
    const char *const words[] = {"", "once", "twice", "three times", "four times", "five times", "six times"};
    ASSERT_GE(hits, 1) << out;
    ASSERT_LT(hits, 7) << out;
    EXPECT_NE(subtitle.find(words[hits]), std::string::npos) << hits << " hits: " << subtitle;
    for (int other = 1; other < 7; ++other)
        if (other != hits) {
            EXPECT_EQ(subtitle.find(words[other]), std::string::npos) << hits << " hits: " << subtitle;
        }
    // A hit is a missile's: the phase takes no ram, so the subtitle asks for none.
    EXPECT_NE(subtitle.find("missiles"), std::string::npos) << subtitle;
    EXPECT_EQ(subtitle.find(" ram"), std::string::npos) << subtitle;
}

// Every press fires a missile while rounds are left: the board takes the missile gate's missiles,
// turns its back on the boss and fires fifteen, one every fifth of a second (as fast as a player
// presses); all fifteen leave the rack (the pool held four, and the presses after them fired
// nothing until one had flown its two seconds).
TEST(BossInputRun, EveryPressFiresAMissile)
{
    std::ostringstream input;
    input << "250 key UP down\n254 key UP up\n280 key LEFT down\n315 key LEFT up\n";
    for (int t = 330; t <= 470; t += 10)
        input << t << " key LCONTROL down\n" << t + 2 << " key LCONTROL up\n";
    input << "560 quit\n";
    ScratchDir dir;
    const std::string out = PlayBoss(dir, input.str());
    std::vector<int> rounds;
    std::istringstream reports(out);
    for (std::string line; std::getline(reports, line);) {
        float x, y, z, distance;
        int state, left;
        if (std::sscanf(line.c_str(), "BOSS: Geekdorf at (%f, %f, %f), state %d, %f from the board, %d rounds left", &x,
                        &y, &z, &state, &distance, &left) == 6)
            rounds.push_back(left);
    }
    ASSERT_GE(rounds.size(), 2u) << out;
    // Sixty rounds from the gate (none before it), fifteen gone at the end.
    EXPECT_EQ(*std::max_element(rounds.begin(), rounds.end()), 60) << out;
    EXPECT_EQ(rounds.back(), 45) << out;
}

// The same run without Q: the board rides through the shield pad in its jump state, so no shield
// comes up, the chest stays covered and the ram does the boss no harm; it stays in its second
// phase.
TEST(BossInputRun, WithoutTheShieldTheRamLeavesTheSecondPhaseUnhurt)
{
    std::string input = ReadFile(kRunFile);
    ASSERT_FALSE(input.empty()) << kRunFile;
    std::istringstream lines(input);
    std::ostringstream changed;
    int dropped = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" key Q ") != std::string::npos) {
            ++dropped;
            continue;
        }
        // The run ends well after the ram, without the last phase's keys.
        if (line.find(" key ") != std::string::npos && std::atoi(line.c_str()) >= 1000)
            continue;
        if (line.find(" quit") != std::string::npos)
            line = "1300 quit";
        changed << line << "\n";
    }
    ASSERT_EQ(dropped, 2) << input;
    ScratchDir dir;
    const std::string out = PlayBoss(dir, changed.str());
    const size_t phase2 = out.find("BOSS: boss phase 2\n");
    ASSERT_NE(phase2, std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: the board's shield is up"), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: Geekdorf reels before the shield"), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: Geekdorf is hit", phase2), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: boss phase 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("BOSS: the level is complete"), std::string::npos) << out;
    // The board did reach the boss: it came within a few units of it in the second phase.
    float closest = 1000.0f;
    std::istringstream reports(out.substr(phase2));
    for (std::string line; std::getline(reports, line);) {
        float x, y, z, distance;
        int state;
        if (std::sscanf(line.c_str(), "BOSS: Geekdorf at (%f, %f, %f), state %d, %f from the board", &x, &y, &z, &state,
                        &distance) == 5)
            closest = std::min(closest, distance);
    }
    EXPECT_LT(closest, 6.0f) << out;
}

// In the last phase the boss runs a wide loop at mid range round a board that stands where the ram
// left it: from the first second of its run on, every report puts it eight to fourteen units off
// the board, far enough for a missile fired at it to turn for it and near enough to see and hit.
// Its loop round (21.5, -16) of six and a half units took it within a body length of that board,
// where the missiles fired at it flew past.
TEST(BossInputRun, TheLastPhasesLoopKeepsToMidRangeOfABoardWhereTheRamLeftIt)
{
    const std::string run = ReadFile(kRunFile);
    ASSERT_FALSE(run.empty()) << kRunFile;
    std::string input;
    std::istringstream lines(run);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#' && std::atoi(line.c_str()) < 1000)
            input += line + "\n";
    input += "1900 quit\n";
    ScratchDir dir;
    const std::string out = PlayBoss(dir, input);
    const size_t phase3 = out.find("BOSS: boss phase 3\n");
    ASSERT_NE(phase3, std::string::npos) << out;
    std::vector<float> distances;
    std::istringstream reports(out.substr(phase3));
    for (std::string line; std::getline(reports, line);) {
        float x, y, z, distance;
        int state;
        if (std::sscanf(line.c_str(), "BOSS: Geekdorf at (%f, %f, %f), state %d, %f from the board", &x, &y, &z, &state,
                        &distance) == 5)
            distances.push_back(distance);
    }
    // Some sixteen seconds of the phase: most of a lap.
    ASSERT_GE(distances.size(), 14u) << out;
    for (size_t i = 1; i < distances.size(); ++i) {
        EXPECT_GE(distances[i], 8.0f) << i << "\n" << out;
        EXPECT_LE(distances[i], 14.0f) << i << "\n" << out;
    }
}

// In the last phase the boss runs its loop close round the board: a missile fired at it from a
// body length or two off the board's heading turns for the middle of its hull and hits it. The
// run's input up to the ram, then the board turns to the boss (the ram leaves it facing some
// fifty degrees north of it), rides east at it as the phase begins and fires three missiles as it
// comes within a few units of it (a missile that turned a few hundredths of the way a tick flew
// past the boss into the wall, every one of thirty).
TEST(BossInputRun, AMissileFiredCloseInTheLastPhaseHitsTheBoss)
{
    const std::string run = ReadFile(kRunFile);
    ASSERT_FALSE(run.empty()) << kRunFile;
    std::string input;
    std::istringstream lines(run);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#' && std::atoi(line.c_str()) < 1000)
            input += line + "\n";
    input += "1072 key LEFT down\n1087 key LEFT up\n1090 key UP down\n1150 key LCONTROL down\n1152 key LCONTROL up\n"
             "1160 key LCONTROL down\n1162 key LCONTROL up\n1170 key LCONTROL down\n1172 key LCONTROL up\n1180 key UP up\n1400 quit\n";
    ScratchDir dir;
    const std::string out = PlayBoss(dir, input);
    const size_t phase3 = out.find("BOSS: boss phase 3\n");
    ASSERT_NE(phase3, std::string::npos) << out;
    const size_t hit = out.find("BOSS: Geekdorf is hit", phase3);
    ASSERT_NE(hit, std::string::npos) << out;
    // The boss was close as the missiles flew: its last report before the hit.
    float x, y, z, distance;
    int state, left;
    const size_t report = out.rfind("BOSS: Geekdorf at (", hit);
    ASSERT_NE(report, std::string::npos) << out;
    ASSERT_GT(report, phase3) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + report,
                          "BOSS: Geekdorf at (%f, %f, %f), state %d, %f from the board, %d rounds left", &x, &y, &z,
                          &state, &distance, &left),
              6)
        << out;
    EXPECT_LE(distance, 6.0f) << out;
}

}  // namespace
