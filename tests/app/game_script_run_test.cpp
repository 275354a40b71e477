// brontavax runs its game script: a data folder whose GLOBAL stream carries a game script with
// a level-enter handler that raises an error. The error is reported with its position and the
// run goes on to its last frame and exits 0.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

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

}  // namespace
