// The demo level's goal through the real start-up and a scripted input file: the level's script
// starts a one-lap time run with the par time of the level rules, the board rides east through
// Checkpoint2, jumps to Checkpoint3 by the east wall and turns along it through Checkpoint1,
// which completes the lap, and the goal reports the run won with its time bonus. A level's goal
// is its own: the same level gives the same goal and score whether the whole game came to it
// after another level or the run was started on it.
#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "game/flow/gameplay_flow.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Two levels of the test's own, each with its goal entity: the first configures every command of
// the goal and its script sets a par time; the second's entity carries only its kind and laps, as
// the demo's robot and chase levels do. The game script tells the goal each level finds as it is
// entered, prepares and starts it, and completes it won at once; then it asks for the next level,
// or quits after the second. Both names are ones the minimum loading time spares.
const char *const kFirstLevel = "STARTUPL";
const char *const kSecondLevel = "VIDEOLEV";

const char *const kTwoLevelScript = R"(
function Tell(name, when)
    print(string.format('%s: the goal %s: kind %d, lap %d of %d, robots %d of %d, points %d of %d, ' ..
                        'timer %.2f, completed %s, success %s, blinking %s, score %d',
        name, when, LevelGoal:GameplayType(), LevelGoal:GetCurrentLapCount(), LevelGoal:GetTargetLapCount(),
        LevelGoal:GetCurrentRobotCount(), LevelGoal:GetTargetRobotCount(), LevelGoal:GetCurrentPointCount(),
        LevelGoal:GetTargetPointCount(), LevelGoal:GetTimer(), tostring(LevelGoal:IsCompleted()),
        tostring(LevelGoal:Success()), tostring(LevelGoal:ShouldWatchBlink()), LevelGoal:GetTotalScore()))
end
Root = {
    EnterState = function() SceneManager:LoadLevel('STARTUPL') end,
    ParseEventHandler{ function() SceneManager:LevelEnter() end, function()
        local name = SceneManager:GetLevelName()
        Tell(name, 'as the level is entered')
        LevelGoal:Prepare()
        if name == 'STARTUPL' then
            LevelGoal:SetParTime(30)
            LevelGoal:AddPointCount(5)
            LevelGoal:AddRobotCount(2)
        end
        LevelGoal:Start()
        Tell(name, 'started')
        LevelGoal:CompleteLevel(true)
        Tell(name, 'completed')
        if name == 'STARTUPL' then
            -- Left running: the level ends under it.
            SceneManager:LoadLevel('VIDEOLEV')
        else
            LevelGoal:Stop()
            SceneManager:QuitGame()
        end
    end },
}
Root._State = ParseState(Root)
return Root
)";

void WriteGoalLevel(const std::filesystem::path &data, const char *name, uint32_t n,
                    const std::vector<std::pair<uint32_t, uint32_t>> &commands, float bonus)
{
    const RwsGuid goalId{{0x5C41, 0x60A1, n, 1}};
    AttributePacketWriter goal("CGameplayFlow");
    goal.InstanceId(goalId);
    goal.Section("CGameplayFlow");
    for (const auto &[id, value] : commands)
        goal.CommandUInt32(id, value);
    if (bonus != 0.0f)
        goal.CommandFloats(CGameplayFlow::kCmdBonusPerSecond, &bonus, 1);
    LevelStreamWriter level;
    level.EntityNameList(std::string(name) + ".names", RwsGuid{{0x5C41, 0x60A1, n, 3}}, {{goalId, "LevelGoal"}});
    level.CreateEntity(goal.Finish());
    app_test::WriteLevelStream(data, name, level);
}

// The lines of the output that begin with the text.
std::vector<std::string> LinesStartingWith(const std::string &out, const std::string &start)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(LevelGoalRun, ALevelsGoalAndScoreAreItsOwnHoweverTheLevelWasStarted)
{
    ScratchDir dir;
    app_test::WriteGameScriptData(dir, kTwoLevelScript);
    using F = CGameplayFlow;
    WriteGoalLevel(dir / "data", kFirstLevel, 1,
                   {{F::kCmdKind, F::GAMEPLAY_KILLROBOTS},
                    {F::kCmdTargetLaps, 4},
                    {F::kCmdTimeLimit, 300},
                    {F::kCmdBlinkThreshold, 400},
                    {F::kCmdTargetRobots, 7},
                    {F::kCmdTargetPoints, 900},
                    {F::kCmdBossPhase1Limit, 100},
                    {F::kCmdBossPhase1Limit + 1, 20},
                    {F::kCmdBossPhase1Limit + 2, 80},
                    {F::kCmdBossPhase1Limit + 3, 20},
                    {F::kCmdBossPhase1Limit + 4, 40},
                    {F::kCmdBossPhase3Blink, 20}},
                   10.0f);
    WriteGoalLevel(dir / "data", kSecondLevel, 2, {{F::kCmdKind, F::GAMEPLAY_TIMERUN}, {F::kCmdTargetLaps, 1}},
                   0.0f);

    const auto whole = app_test::RunGameOnData(dir, "--frames 2000");
    ASSERT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(whole.output.find("script error"), std::string::npos) << whole.output;
    // The first level's goal is what its entity and script made it: 5 points and 30 s under par
    // at ten points a second.
    EXPECT_EQ(LinesStartingWith(whole.output, "level "),
              (std::vector<std::string>{"level STARTUPL: won, time 0.0 s, score 305",
                                        "level VIDEOLEV: won, time 0.0 s, score 0"}))
        << whole.output;

    const auto alone = app_test::RunGameOnData(dir, std::string("--frames 2000 --level ") + kSecondLevel);
    ASSERT_EQ(alone.status, 0) << alone.output;
    EXPECT_EQ(alone.output.find(std::string(kFirstLevel) + ":"), std::string::npos) << alone.output;
    // The second level's goal, as it is entered, as it starts, as it completes, and its result:
    // the same whether the first level came before it or not.
    const std::vector<std::string> own = LinesStartingWith(alone.output, std::string(kSecondLevel) + ": the goal ");
    ASSERT_EQ(own.size(), 3u) << alone.output;
    EXPECT_EQ(own[0], std::string(kSecondLevel) +
                          ": the goal as the level is entered: kind 0, lap 1 of 1, robots 0 of 0, points 0 of 0, "
                          "timer 0.00, completed false, success false, blinking false, score 0");
    EXPECT_EQ(LinesStartingWith(whole.output, std::string(kSecondLevel) + ": the goal "), own) << whole.output;
    EXPECT_EQ(LinesStartingWith(alone.output, "level "),
              (std::vector<std::string>{"level VIDEOLEV: won, time 0.0 s, score 0"}));
}

}  // namespace
