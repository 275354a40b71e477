// brontavax runs its game script: a data folder whose GLOBAL stream carries a game script with
// a level-enter handler that raises an error. The error is reported with its position and the
// run goes on to its last frame and exits 0.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(GameScriptRun, AnErrorInAHandlerIsReportedAndTheRunGoesOn)
{
    ScratchDir dir;
    const std::string script =
        "Root = {"
        "  EnterState = function() print('root entered') SceneManager:LoadLevel('NOWHERE') end,"
        "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
        "    function() print('handler runs') error('the handler fails') end } }"
        "Root._State = ParseState(Root)"
        "ticks = 0 function ResumeCoroutines() ticks = ticks + 1 if ticks == 5 then print('still ticking') end end "
        "return Root";
    app_test::WriteGameScriptData(dir, script);
    app_test::WriteEmptyLevel(dir / "data", "NOWHERE");
    const auto r = app_test::RunGameOnData(dir, "--frames-in-level 40 --frames 1000");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("root entered"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("handler runs"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("script error (event handler): [string \"GameScript.scr\"]:1: the handler fails"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("stack traceback:"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("still ticking"), std::string::npos) << r.output;
}

// The scene manager shows every requester of the game one after another, each until it is
// answered: with Return pressed often enough the game goes on after the last; with too few
// presses the run ends while one still waits, and the game never ticks again.
TEST(GameScriptRun, ShowAllRequestersShowsEachUntilItIsAnswered)
{
    const std::string script =
        "Root = { EnterState = function() end }"
        "Root._State = ParseState(Root)"
        "ticks = 0 function ResumeCoroutines() ticks = ticks + 1 if ticks == 5 then "
        "  print('requesters: shown') SceneManager:ShowAllRequesters() end "
        "  if ticks == 8 then print('requesters: the game goes on') end end "
        "return Root";
    struct Case {
        int presses;
        bool allAnswered;
    };
    for (const Case c : {Case{30, true}, Case{3, false}}) {
        ScratchDir dir;
        app_test::WriteGameScriptData(dir, script);
        std::string input;
        for (int i = 0; i < c.presses; ++i)
            input += std::to_string(10 + 6 * i) + " key RETURN down\n" + std::to_string(13 + 6 * i) + " key RETURN up\n";
        std::ofstream(dir / "input.txt") << input;
        const auto r = app_test::RunGameOnData(dir, "--frames 400 --input " + (dir / "input.txt").string());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("requesters: shown"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("requesters: the game goes on") != std::string::npos, c.allAnswered)
            << c.presses << " presses\n"
            << r.output;
    }
}

// The series gives the script each answer, the label number of the button or choice taken, by
// message type: Backspace takes the red button ("Not now", label 3, of "Save the game now?",
// type 0), Return the green one (label 2, "OK", of type 1, and of the messages that tell), Down
// and Return the second choice (label 6, "Go on", of type 6); every one of the 25 is answered.
TEST(GameScriptRun, ShowAllRequestersGivesTheScriptEachAnswerByMessageType)
{
    const std::string script =
        "Root = { EnterState = function() end }"
        "Root._State = ParseState(Root)"
        "ticks = 0 function ResumeCoroutines() ticks = ticks + 1 if ticks == 5 then "
        "  local a = SceneManager:ShowAllRequesters() local n = 0 "
        "  for _ in pairs(a) do n = n + 1 end "
        "  print(string.format('answers: %d of type 0 %s, 1 %s, 6 %s, 20 %s, 31 %s', n, tostring(a[0]), "
        "    tostring(a[1]), tostring(a[6]), tostring(a[20]), tostring(a[31]))) end end "
        "return Root";
    ScratchDir dir;
    app_test::WriteGameScriptData(dir, script);
    std::ofstream(dir / "input.txt") << app_test::AnswerRequesters(10, {"BACK", "RETURN", "RETURN", "DOWN RETURN"});
    const auto r = app_test::RunGameOnData(dir, "--frames 400 --input " + (dir / "input.txt").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("answers: 25 of type 0 3, 1 2, 6 6, 20 6, 31 2\n"), std::string::npos) << r.output;
}

}  // namespace
