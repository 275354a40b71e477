// The demo level's goal through the real start-up and a scripted input file: the level's script
// starts a one-lap time run with the par time of the level rules, the board rides east through
// Checkpoint2, jumps to Checkpoint3 by the east wall and turns along it through Checkpoint1,
// which completes the lap, and the goal reports the run won with its time bonus.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(LevelGoalRun, TheBoardRidesTheCheckpointsInOrderAndCompletesTheLap)
{
    ScratchDir dir;
    const auto input = dir / "round.txt";
    // The last push ends as the board rides north along the east wall, towards the last gate.
    std::ofstream(input) << "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                            "430 key UP down\n520 key UP up\n1000 quit\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --input " + input.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string &out = r.output;

    // The par time is the level rules' (the level's "CGlobalGameplay" entity), the limit and the
    // laps the goal's own attributes.
    const size_t start = out.find("DEMO: the goal starts: 1 lap of a time run, 600 s, par 30 s");
    ASSERT_NE(start, std::string::npos) << out;

    // The checkpoints in the order the goal expects them, each once before the lap ends.
    size_t at = start;
    for (const char *checkpoint : {"Checkpoint2", "Checkpoint3", "Checkpoint1"}) {
        const size_t next = out.find(std::string("DEMO: the board rides into ") + checkpoint, at);
        ASSERT_NE(next, std::string::npos) << checkpoint << "\n" << out;
        at = next;
    }
    const size_t complete = out.find("DEMO: the goal is complete: lap 1 of 1, won with ", at);
    ASSERT_NE(complete, std::string::npos) << out;
    // The mission's success line was spoken as the lap completed.
    const size_t line = out.find("CPlayer: mission hook line 29", at);
    EXPECT_NE(line, std::string::npos) << out;
    EXPECT_LT(line, complete) << out;

    // The time left and the score: ten points a second under the par of 30 s.
    float left = 0.0f;
    int score = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + complete, "DEMO: the goal is complete: lap 1 of 1, won with %f s left, score %d",
                          &left, &score),
              2)
        << out.substr(complete, 100);
    const float elapsed = 600.0f - left;
    EXPECT_GT(elapsed, 5.0f);
    EXPECT_LT(elapsed, 30.0f);
    EXPECT_EQ(score % 10, 0) << score;
    EXPECT_NEAR(float(score), (30.0f - elapsed) * 10.0f, 10.0f) << elapsed;

    // Once complete, the goal says nothing more, and the play stands still: the board, which the
    // push would have taken on along the wall, stays where it is while the game, started
    // without a level named, goes on after the level's result line.
    EXPECT_EQ(out.find("DEMO: the goal is complete", complete + 1), std::string::npos) << out;
    const size_t result = out.find("level DEMO: won, time ");
    ASSERT_NE(result, std::string::npos) << out;
    EXPECT_EQ(out.find("level DEMO:", result + 1), std::string::npos) << out;
    const size_t still = out.find("GameScript: the play stands still");
    ASSERT_NE(still, std::string::npos) << out;
    EXPECT_LT(still, complete) << out;
    EXPECT_EQ(out.find("DEMO: the player died", still), std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: board at", still), std::string::npos) << out;
}

}  // namespace
