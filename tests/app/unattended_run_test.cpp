// Unattended runs: each level played by its input file of content/runs, started with --level,
// ends once the level's goal is done, with one line naming the level, the result, the level's
// running time and its score, and the status of the result (0 won, 2 lost), the rider on the
// player's board all along. A run that quits before a result keeps status 0 and says nothing of
// one.
#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "game/flow/gameplay_flow.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// The completion lines of a run's output.
std::vector<std::string> CompletionLines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("level ", 0) == 0)
            lines.push_back(line);
    return lines;
}

// A level's unattended run and what its result must look like: the running time in seconds and
// the score within the bounds given.
struct UnattendedLevel {
    const char *name;
    float minSeconds, maxSeconds;
    int minScore, maxScore;
};

void PrintTo(const UnattendedLevel &level, std::ostream *out) { *out << level.name; }

// One row a level.
const UnattendedLevel kLevels[] = {
    // One lap in 5 to 30 s of a 600 s time run; ten points a second under the par of 30 s.
    {"DEMO", 5.0f, 30.0f, 0, 250},
    // Both robots shot; their points and no time bonus.
    {"ROBOTS", 1.0f, 60.0f, 500, 500},
    // The enemy knocked off its loop, worth 1000 points, within the two minutes.
    {"CHASE", 1.0f, 120.0f, 1000, 1000},
    // The three phases' points (5000, 10000 and 20000) and the shots' within a few minutes of the
    // whole fight's time.
    {"BOSS", 10.0f, 180.0f, 35000, 100000},
};

class UnattendedRun : public ::testing::TestWithParam<UnattendedLevel> {};

TEST_P(UnattendedRun, TheInputFilePlaysTheLevelToAWonCompletionAndTheRunEndsThere)
{
    const UnattendedLevel &level = GetParam();
    const auto input = testing_support::SourcePath(std::string("content/runs/") + level.name + ".input");
    ASSERT_TRUE(std::filesystem::is_regular_file(input)) << input;
    ScratchDir dir;
    const auto shot = dir / "last.png";
    // The frame limit only stops a run that would never end.
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             std::string("--level ") + level.name + " --input " + input.string() +
                                                 " --frames 30000 --screenshot " + shot.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    // Every level's player has its figure on the board.
    EXPECT_NE(r.output.find(std::string(level.name) + ": the rider PlayerActor stands on the board"),
              std::string::npos)
        << r.output;

    const std::vector<std::string> lines = CompletionLines(r.output);
    ASSERT_EQ(lines.size(), 1u) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("level ([A-Z]+): won, time ([0-9]+\\.[0-9]) s, score (-?[0-9]+)")))
        << lines[0];
    EXPECT_EQ(m[1].str(), level.name);
    const float seconds = std::stof(m[2].str());
    const int score = std::stoi(m[3].str());
    EXPECT_GE(seconds, level.minSeconds) << lines[0];
    EXPECT_LE(seconds, level.maxSeconds) << lines[0];
    EXPECT_GE(score, level.minScore) << lines[0];
    EXPECT_LE(score, level.maxScore) << lines[0];

    // The run ended at the completion: the level had been shown for the goal's time and the
    // little before the goal started (the loading's last frames, a briefing of up to three
    // seconds) or beside it (the boss's deaths between its phases), not up to the frame limit.
    int frames = 0;
    const std::string shown = std::string("the level ") + level.name + ", ";
    const size_t described = r.output.find(shown);
    ASSERT_NE(described, std::string::npos) << r.output;
    ASSERT_EQ(std::sscanf(r.output.c_str() + described + shown.size(),
                          "%d frames after the first level was entered", &frames),
              1)
        << r.output.substr(described, 120);
    EXPECT_GE(frames, int((seconds - 0.1f) * 50.0f)) << lines[0];  // the time is rounded
    EXPECT_LE(frames, int(seconds * 50.0f) + 500) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Levels, UnattendedRun, ::testing::ValuesIn(kLevels),
                         [](const ::testing::TestParamInfo<UnattendedLevel> &info) { return info.param.name; });

// A level of the test's own: a time run of one lap in one second, which the game script starts
// as the level is entered. The name is one the minimum loading time spares.
const char *const kShortLevel = "STARTUPL";
const RwsGuid kGoalId{{0x5C41, 0x0E0A, 1, 2}};

const char *const kStartGoalScript = R"(
Root = {
    EnterState = function() SceneManager:LoadLevel('STARTUPL') end,
    ParseEventHandler{ function() SceneManager:LevelEnter() end, function()
        LevelGoal:Prepare()
        LevelGoal:Start()
        print(string.format('the goal starts: %d s', math.floor(LevelGoal:GetTimer() + 0.5)))
    end },
}
Root._State = ParseState(Root)
return Root
)";

void WriteShortTimeRun(const ScratchDir &dir)
{
    app_test::WriteGameScriptData(dir, kStartGoalScript);
    AttributePacketWriter goal("CGameplayFlow");
    goal.InstanceId(kGoalId);
    goal.Section("CGameplayFlow");
    goal.CommandUInt32(CGameplayFlow::kCmdKind, CGameplayFlow::GAMEPLAY_TIMERUN);
    goal.CommandUInt32(CGameplayFlow::kCmdTargetLaps, 1);
    goal.CommandUInt32(CGameplayFlow::kCmdTimeLimit, 1);
    LevelStreamWriter level;
    level.EntityNameList("STARTUPL.names", RwsGuid{{0x5C41, 0x0E0A, 1, 3}}, {{kGoalId, "LevelGoal"}});
    level.CreateEntity(goal.Finish());
    app_test::WriteLevelStream(dir / "data", kShortLevel, level);
}

// Nobody rides the lap: the timer runs out, the line says so, and the run ends with status 2.
TEST(UnattendedRunLost, ALevelWhoseTimerRunsOutEndsTheRunWithStatusTwoAndTheReason)
{
    ScratchDir dir;
    WriteShortTimeRun(dir);
    const auto r = app_test::RunGameOnData(dir, "--level STARTUPL --frames 2000");
    EXPECT_EQ(r.status, 2) << r.output;
    ASSERT_NE(r.output.find("the goal starts: 1 s"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::vector<std::string> lines = CompletionLines(r.output);
    ASSERT_EQ(lines.size(), 1u) << r.output;
    EXPECT_EQ(lines[0], "level STARTUPL: lost (the timer ran out), time 1.0 s, score 0");
}

// Without --level the game goes on after the level's line (the game script decides what comes
// next) up to its frame limit, and the status stays 0.
TEST(UnattendedRunLost, WithoutALevelNamedTheGameGoesOnAfterTheLine)
{
    ScratchDir dir;
    WriteShortTimeRun(dir);
    const auto r = app_test::RunGameOnData(dir, "--frames 200 --heap-report 190");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> lines = CompletionLines(r.output);
    ASSERT_EQ(lines.size(), 1u) << r.output;
    EXPECT_EQ(lines[0], "level STARTUPL: lost (the timer ran out), time 1.0 s, score 0");
    const size_t line = r.output.find(lines[0]);
    const size_t later = r.output.find("brontavax: heap at frame 190");
    ASSERT_NE(later, std::string::npos) << r.output;
    EXPECT_LT(line, later) << r.output;
}

// A run that quits before the goal is done keeps status 0 and reports no result.
TEST(UnattendedRunLost, AQuitBeforeTheResultEndsWithStatusZeroAndNoLine)
{
    ScratchDir dir;
    WriteShortTimeRun(dir);
    const auto input = dir / "quit.txt";
    std::ofstream(input) << "20 quit\n";
    const auto r = app_test::RunGameOnData(dir, "--level STARTUPL --frames 2000 --input " + input.string());
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("the goal starts: 1 s"), std::string::npos) << r.output;
    EXPECT_TRUE(CompletionLines(r.output).empty()) << r.output;
}

}  // namespace
