// Finalisers run by a store in the middle of a script: the object released by a store into a
// register (or by a push into the top slot of a C function) has its `__gc' called on top of the
// running frame, which must leave every register of that frame, and the value being stored,
// as they were.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/support/script_chunks.h"

namespace {

int g_finalised = 0;

int CountFinaliser(scr_State *)
{
    g_finalised++;
    return 0;
}

// Owned(f): a table that owns a userdata whose `__gc' is f (or a C function counting calls),
// as a bound game object owns its native object: dropping the table finalises the userdata.
int Owned(scr_State *L)
{
    const bool scripted = scr_isfunction(L, 1);
    scr_newtable(L);
    scr_pushstring(L, "owner");
    scr_newuserdata(L, 8);
    scr_newtable(L);
    scr_pushstring(L, "__gc");
    if (scripted)
        scr_pushvalue(L, 1);
    else
        scr_pushcfunction(L, CountFinaliser);
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
    scr_rawset(L, -3);
    return 1;
}

class FinaliserFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_finalised = 0;
        L = scr_open();
        ScriptOpenLibraries(L);
        scr_pushstring(L, "Owned");
        scr_pushcfunction(L, Owned);
        scr_settable(L, SCR_GLOBALSINDEX);
    }
    void TearDown() override { scr_close(L); }

    scr_State *L = nullptr;
};

TEST_F(FinaliserFrame, DroppedObjectsLeaveTheLocalsOfTheRunningFrameAlone)
{
    struct Case {
        const char *name;
        const char *code;
        const char *result;
    };
    const Case cases[] = {
        {"one object, then three calls into locals",
         "for i = 1, 1 do local t = Owned() end "
         "local x, y, z = type(tostring), type(pairs), type(print) return x .. y .. z",
         "functionfunctionfunction"},
        {"a thousand objects, then three calls into locals",
         "for i = 1, 1000 do local t = Owned() end "
         "local x, y, z = type(tostring), type(pairs), type(print) return x .. y .. z",
         "functionfunctionfunction"},
        {"objects dropped between uses of locals",
         "local a, b, s = 'a', 'b', '' "
         "for i = 1, 3000 do local t = Owned() local n = tostring(i) s = a .. b .. type(n) end "
         "return s .. type(print)",
         "abstringfunction"},
        {"objects dropped inside called functions",
         "local function f(k) local t = Owned() local u = Owned() return k + 1 end "
         "local n = 0 for i = 1, 3000 do n = f(n) end return n .. type(print)",
         "3000function"},
        {"finalisers written as scripts",
         "local log = 0 "
         "local function gc(u) local t = {1, 2, 3} log = log + table.getn(t) end "
         "local first, s = 'first', '' "
         "for i = 1, 2000 do local t = Owned(gc) s = first .. type(tostring) end "
         "return s .. log",
         "firstfunction5997"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test_support::EvalScriptExpression(L, "(function() " + std::string(c.code) + " end)()"), c.result);
        // Whatever the finalisers did, the globals are intact.
        EXPECT_EQ(test_support::RunScriptChunk(L, "print('still here') assert(type(print) == 'function')"), "");
    }
    EXPECT_EQ(g_finalised, 1 + 1000 + 3000 + 2 * 3000);
}

}  // namespace
