// Runs a script chunk and reads back what it left in the global "out": the shared helper of
// the tests that check a script's result as text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"

// Loads and runs src protected; returns the global "out" as text ("(no out)" when it is not
// a string or number), or "error: " followed by the message when loading or running fails.
inline std::string RunForOut(scr_State *L, const std::string &src)
{
    int status = scrL_loadbuffer(L, src.data(), src.size(), "=t");
    if (status == 0)
        status = scr_pcall(L, 0, 0, 0);
    if (status != 0) {
        std::string msg = scr_tostring(L, -1);
        scr_pop(L, 1);
        return "error: " + msg;
    }
    scr_pushstring(L, "out");
    scr_gettable(L, SCR_GLOBALSINDEX);
    const char *s = scr_tostring(L, -1);
    std::string out = s != nullptr ? s : "(no out)";
    scr_pop(L, 1);
    return out;
}

// A fresh state with the standard libraries for each test, closed after it.
class ScriptOutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open();
        ScriptOpenLibraries(L);
    }
    void TearDown() override { scr_close(L); }
    // Runs src and returns the global "out" as text, or the error message.
    std::string Run(const std::string &src) { return RunForOut(L, src); }
    // Publishes a C function as a global.
    void SetFunction(const char *name, scr_CFunction f)
    {
        scr_pushstring(L, name);
        scr_pushcfunction(L, f);
        scr_settable(L, SCR_GLOBALSINDEX);
    }

    scr_State *L = nullptr;
};
