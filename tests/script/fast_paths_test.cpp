// The loop's shortcuts (method lookup through an __index table, field updates, number
// comparisons, concatenation of numbers, inline calls and returns) give what the general
// paths give, also after the tables they looked in have changed.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"

namespace {

class FastPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open();
        ScriptOpenLibraries(L);
    }
    void TearDown() override { scr_close(L); }
    // Runs src and returns the global "out" as text, or the error message.
    std::string Run(const std::string &src)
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

    scr_State *L = nullptr;
};

}  // namespace

TEST_F(FastPathTest, MethodLookupFollowsEveryChangeOfTheTablesItLooksIn)
{
    EXPECT_EQ(Run("local r = {}\n"
                  "local C = {} C.__index = C\n"
                  "function C:f() return 1 end\n"
                  "local o = setmetatable({}, C)\n"
                  "r[1] = o:f()\n"
                  "function C:f() return 2 end\n"  // the class table changes
                  "r[2] = o:f()\n"
                  "o.f = function() return 3 end\n"  // the instance shadows it
                  "r[3] = o:f()\n"
                  "o.f = nil\n"  // and stops shadowing
                  "r[4] = o:f()\n"
                  "C.__index = {f = function() return 5 end}\n"  // the __index table is replaced
                  "r[5] = o:f()\n"
                  "setmetatable(o, {__index = function(t, k) return function() return k end end})\n"
                  "r[6] = o:f()\n"                    // an __index function
                  "setmetatable(o, {__index = C})\n"  // the metatable is replaced
                  "r[7] = o:f()\n"
                  "rawset(o, 'f', function() return 8 end)\n"
                  "r[8] = o:f()\n"
                  "local Base = {g = function() return 9 end} Base.__index = Base\n"
                  "local Mid = setmetatable({}, Base) Mid.__index = Mid\n"
                  "local obj = setmetatable({}, Mid)\n"
                  "r[9] = obj:g()\n"  // two __index steps
                  "Mid.g = function() return 10 end\n"
                  "r[10] = obj:g()\n"
                  "rawset(o, 'f', nil) rawset(C, 'f', nil)\n"
                  "local ok, msg = pcall(function() return o:f() end)\n"
                  "r[11] = msg\n"
                  "out = table.concat(r, ',')"),
              "1,2,3,2,5,f,2,8,9,10,t:27: attempt to call method `f' (a nil value)");
}

TEST_F(FastPathTest, ConcatenationTurnsNumbersIntoTextAndMetamethodsSeeThemConverted)
{
    EXPECT_EQ(Run("local t = setmetatable({}, {__concat = function(a, b) return type(a) .. ':' .. type(b) end})\n"
                  "out = table.concat({1 .. t, t .. 2, 'a' .. 1 .. 2.5 .. 'b', 0.1 .. '', 1 .. 2, '' .. 3, 4 .. '',\n"
                  "  1e15 .. '|' .. 1/3, 1 .. 2 .. 3 .. 4 .. 5 .. 6 .. 7 .. 8 .. 9 .. 10 .. 11}, ' ')"),
              "string:table table:number a12.5b 0.10000000149012 12 3 4 9.999999869911e+14|0.33333334326744 "
              "1234567891011");
}

TEST_F(FastPathTest, ComparisonsKeepNaNSignedZeroAndEqualityMetamethods)
{
    EXPECT_EQ(Run("local nan = 0/0\n"
                  "local mt = {__eq = function() return true end}\n"
                  "local e1, e2 = setmetatable({}, mt), setmetatable({}, mt)\n"
                  "local r = {nan == nan, nan ~= nan, 0 == -0, e1 == e2, e1 == e1, e1 == {}, 'a' == 'a',\n"
                  "  1 < 2, 2 <= 2, nan < nan, 'a' < 'b'}\n"
                  "for i = 1, table.getn(r) do r[i] = tostring(r[i]) end\n"
                  "out = table.concat(r, ' ')"),
              "false true true true true false true true true false true");
}

TEST_F(FastPathTest, CallsAndReturnsKeepHooksYieldsAndResultCounts)
{
    EXPECT_EQ(Run("local n = 0\n"
                  "debug.sethook(function(e) n = n + 1 end, 'cr')\n"
                  "local function f() return 1 end\n"
                  "f(); string.len('x'); f()\n"
                  "debug.sethook()\n"
                  "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                  "local y1, y2 = co(1), co(5)\n"
                  "local function many() return 1, 2, 3 end\n"
                  "local a, b, c, d = many()\n"
                  "out = table.concat({n, y1, y2, a, b, c, tostring(d), (many())}, ' ')"),
              "8 2 10 1 2 3 nil 1");
}
