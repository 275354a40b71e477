// The game's script state opened as the framework prepares it, with helpers to run script
// text in it.
#pragma once

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <string>

namespace scripting_test {

class GameStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override { ScriptCloseGameState(L); }

    // Runs the chunk; "" when it succeeds, else the error message.
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    // The value of an expression as text (tostring), or "error: ..." when it fails.
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
};

}  // namespace scripting_test
