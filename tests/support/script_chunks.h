// Running script text from tests: for the programs whose libraries include the script interpreter.
#pragma once

#include "script/auxlib.h"

#include <string>
#include <string_view>

namespace test_support {

// Runs the chunk; "" when it succeeds, else the error message. The stack is left as it was.
inline std::string RunScriptChunk(scr_State *L, std::string_view code)
{
    const int top = scr_gettop(L);
    std::string error;
    if (scrL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || scr_pcall(L, 0, 0, 0) != 0) {
        const char *message = scr_tostring(L, -1);
        error = message ? message : "(no message)";
    }
    scr_settop(L, top);
    return error;
}

// The value of an expression as text (tostring), or "error: ..." when it fails.
inline std::string EvalScriptExpression(scr_State *L, const std::string &expression)
{
    const std::string code = "return tostring(" + expression + ")";
    const int top = scr_gettop(L);
    std::string result;
    const bool failed = scrL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0 || scr_pcall(L, 0, 1, 0) != 0;
    const char *text = scr_tostring(L, -1);
    if (failed)
        result = std::string("error: ") + (text ? text : "(no message)");
    else
        result = text ? text : "";
    scr_settop(L, top);
    return result;
}

}  // namespace test_support
