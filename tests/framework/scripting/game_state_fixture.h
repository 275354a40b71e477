// The game's script state opened as the framework prepares it, with helpers to run script
// text in it.
#pragma once

#include "framework/scripting/game_script_state.h"
#include "script/auxlib.h"
#include "script/binder/script_binder.h"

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
    std::string Run(const std::string &code)
    {
        const int top = scr_gettop(L);
        std::string error;
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0 || scr_pcall(L, 0, 0, 0) != 0) {
            const char *message = scr_tostring(L, -1);
            error = message ? message : "(no message)";
        }
        scr_settop(L, top);
        return error;
    }
    // The value of an expression as text (tostring), or "error: ..." when it fails.
    std::string Eval(const std::string &expression)
    {
        const std::string code = "return tostring(" + expression + ")";
        const int top = scr_gettop(L);
        std::string result;
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0 || scr_pcall(L, 0, 1, 0) != 0)
            result = std::string("error: ") + scr_tostring(L, -1);
        else
            result = scr_tostring(L, -1);
        scr_settop(L, top);
        return result;
    }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
};

}  // namespace scripting_test
