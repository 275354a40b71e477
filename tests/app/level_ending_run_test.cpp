// What a player sees between levels, through the real start-up: a run started on a level in a
// window plays that level's ending (its statistics and high-score table) before it ends, as the
// whole game does, while a headless run ends at the result line; and the next level's briefing
// is not ended by presses meant for the screen before it (Return on the high-score table).
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using app_test::ExpectLinesInOrder;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// The level's unattended run followed by Return every 20 ticks from `from` to `to`: OK on the
// cut-scene and the statistics, and the three initials picked on the high-score table.
std::string RunWithReturns(const std::string &level, int from, int to, int quitAt)
{
    std::ifstream in(testing_support::SourcePath("content/runs/" + level + ".input"));
    std::ostringstream script;
    script << in.rdbuf() << "\n";
    for (int t = from; t <= to; t += 20)
        script << t << " key RETURN down\n" << t + 1 << " key RETURN up\n";
    if (quitAt > 0)
        script << quitAt << " quit\n";
    return script.str();
}

std::string WriteInput(const ScratchDir &dir, const std::string &name, const std::string &script)
{
    const auto file = dir / name;
    std::ofstream(file) << script;
    return file.string();
}

// The run in a window (the offscreen video driver, the game's clock one tick a frame) goes on
// after the result line through the statistics and the high-score table, and ends with the
// level's status once the game leaves the level; it does not go on to the next level. The same
// input headless ends at the result line.
TEST(LevelEndingRun, ALevelRunInAWindowPlaysItsEndingBeforeItEnds)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config", "share"})
        std::filesystem::create_directories(dir / sub);
    const std::string input = WriteInput(dir, "robots.input", RunWithReturns("ROBOTS", 420, 1400, 0));
    const std::string env = "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                            (dir / "config").string() + " XDG_DATA_HOME=" + (dir / "share").string() +
                            " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null timeout 400 ";
    const std::string game = testing_support::BinaryPath("brontavax").string() + " --data " + app_test::DemoData();
    const auto windowed = RunCommand(env + game + " --fixed-step --level ROBOTS --input " + input + " 2>&1");
    EXPECT_EQ(windowed.status, 0) << windowed.output;
    ExpectLinesInOrder(windowed.output, {"level ROBOTS: won, time ", "GameScript: the statistics screen shows",
                                         "GameScript: the statistics screen is hidden",
                                         "GameScript: the high scores show, the score 500 takes row 0",
                                         "GameScript: the high score 500 goes to AAA",
                                         "GameScript: the high scores close", "GameScript: saved: "});
    EXPECT_EQ(windowed.output.find("entered the level CHASE"), std::string::npos) << windowed.output;

    std::filesystem::remove_all(dir / "share");
    const auto headless = RunCommand(env + game + " --headless --level ROBOTS --input " + input + " 2>&1");
    EXPECT_EQ(headless.status, 0) << headless.output;
    EXPECT_NE(headless.output.find("level ROBOTS: won, time "), std::string::npos) << headless.output;
    EXPECT_EQ(headless.output.find("the statistics screen shows"), std::string::npos) << headless.output;
}

// The whole game from a fresh save: the demo lap, Return on its cut-scene and statistics, the
// initials picked with Return and one more press while the table still stands, then a last
// Return that closes the table and is held until the robot level's briefing shows (the lap's
// Right let go before). That briefing stands until the run quits (within its three seconds),
// since no key went down while it showed.
TEST(LevelEndingRun, TheNextBriefingIsNotEndedByPressesMeantForTheTableBefore)
{
    ScratchDir dir;
    const std::string input = WriteInput(dir, "whole.input",
                                         RunWithReturns("DEMO", 545, 745, 0) + "755 key RIGHT up\n" +
                                             "765 key RETURN down\n785 key RETURN up\n905 quit\n");
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--input " + input, 400,
                                             "XDG_DATA_HOME=" + (dir / "share").string());
    EXPECT_EQ(r.status, 0) << r.output;
    ExpectLinesInOrder(r.output, {"DEMO: the high score 230 goes to AAA", "DEMO: the high scores close",
                                  "GameScript: entered the level ROBOTS", "ROBOTS: the briefing shows"});
    EXPECT_EQ(r.output.find("ROBOTS: the briefing ends"), std::string::npos) << r.output;
}

}  // namespace
