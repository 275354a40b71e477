// Library calls with hostile counts, positions and patterns do bounded work: they finish
// or fail at once with a catchable error, since no count hook can interrupt a C function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/script/support.h"

namespace {

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory.limit.limit = size_t(64) << 20;
        L = scr_open(CountedScriptAlloc, &memory);
        ASSERT_NE(L, nullptr);
        ScriptOpenLibraries(L);
    }
    void TearDown() override { scr_close(L); }

    // Runs src; "=" and its first result as text, or the error message.
    std::string Do(const std::string &src)
    {
        int status = scrL_loadbuffer(L, src.data(), src.size(), "=t");
        if (status == 0)
            status = scr_pcall(L, 0, 1, 0);
        const char *s = scr_tostring(L, -1);
        const std::string text = scr_isboolean(L, -1) ? (scr_toboolean(L, -1) ? "true" : "false")
                                 : s != nullptr       ? s
                                                      : "nil";
        scr_settop(L, 0);
        return status != 0 ? text : "=" + text;
    }

    CountedScriptMemory memory;
    scr_State *L = nullptr;
};

struct Case {
    const char *source;
    const char *result;
};

TEST_F(HostileInput, RepCountsAreSettledByArithmetic)
{
    const Case cases[] = {
        {"return string.rep('ab', -2147483648) == ''", "=true"},
        {"return string.rep('ab', -1e30) == ''", "=true"},
        {"return string.rep('', 2147483647) == ''", "=true"},
        {"return string.rep('ab', 3)", "=ababab"},
        {"return string.len(string.rep('abc', 100000))", "=300000"},
        // A result no state can hold, and one beyond this state's limit.
        {"return string.rep('abc', 2147483647)", "not enough memory"},
        {"return string.rep('x', 1e9)", "not enough memory"},
        {"local ok, msg = pcall(string.rep, 'x', 1e9) return msg", "=not enough memory"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Do(c.source), c.result) << c.source;
}

TEST_F(HostileInput, ARepThatCannotBeAllocatedFailsOnItsFirstRequest)
{
    ASSERT_EQ(Do("s = 'x'"), "=nil");
    const long before = memory.requests;
    EXPECT_EQ(Do("return string.rep(s, 1e9)"), "not enough memory");
    // Loading the chunk takes a few blocks; the result is asked for once, not built up.
    EXPECT_LT(memory.requests - before, 20);
}

TEST_F(HostileInput, TablePositionsOutsideTheTableAreRefused)
{
    const Case cases[] = {
        {"local t = {1, 2, 3} table.insert(t, -2147483648, 'x')",
         "t:1: bad argument #2 to `insert' (position out of bounds)"},
        {"local t = {1, 2, 3} table.insert(t, 0, 'x')", "t:1: bad argument #2 to `insert' (position out of bounds)"},
        {"local t = {1, 2, 3} table.insert(t, 2147483647, 'x')",
         "t:1: bad argument #2 to `insert' (position out of bounds)"},
        {"local t = {n = 2147483647} table.insert(t, 1, 'x')", "t:1: bad argument #1 to `insert' (table too big)"},
        {"local t = {n = 16777216} table.insert(t, 'x')", "t:1: bad argument #1 to `insert' (table too big)"},
        {"local t = {1, 2, 3} return table.remove(t, -2147483648)",
         "t:1: bad argument #2 to `remove' (position out of bounds)"},
        {"local t = {1, 2, 3} return table.remove(t, 0)", "t:1: bad argument #2 to `remove' (position out of bounds)"},
        {"local t = {1, 2, 3} table.remove(t, 4)", "t:1: bad argument #2 to `remove' (position out of bounds)"},
        {"local t = {n = 2147483647} return table.remove(t, 1)", "t:1: bad argument #1 to `remove' (table too big)"},
        {"return table.sort({n = 2147483647}, function() return false end)",
         "t:1: bad argument #1 to `sort' (table too big)"},
        // Positions inside, and the growth up to a position past the end, still work.
        {"local t = {1, 2, 3} table.insert(t, 1, 0) return table.concat(t, ',')", "=0,1,2,3"},
        {"local t = {1, 2, 3} table.insert(t, 4, 4) return table.concat(t, ',')", "=1,2,3,4"},
        {"local t = {1} table.insert(t, 3, 3) return t.n .. ' ' .. tostring(t[2]) .. ' ' .. t[3]", "=3 nil 3"},
        {"local t = {1, 2, 3} return table.remove(t, 1) .. table.concat(t, ',') .. t.n", "=12,32"},
        {"local t = {1, 2, 3} return table.remove(t, 3) .. t.n", "=32"},
        {"return table.remove({}, -2147483648)", "=nil"},
        {"local t = {} t[2147483647] = 'a' return table.concat(t, '', 2147483647, 2147483647)", "=a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Do(c.source), c.result) << c.source;
}

// A backtracking match is a loop in C: the budget ends it as it ends an endless loop, and no
// script can catch that and go on. Real patterns on long subjects fit the game's budget.
TEST_F(HostileInput, BacktrackingPatternsRunUntilTheBudgetEndsThem)
{
    constexpr int64_t kGameBudget = 1000000000;  // the game's, for each call into its scripts
    constexpr int64_t kFifth = kGameBudget / 5;
    const struct {
        int64_t budget;
        const char *source;
        const char *result;
    } cases[] = {
        // About 4e8 steps: seconds of work, then no match.
        {kFifth, "return string.find(string.rep('a', 24), string.rep('a*', 10) .. 'b')", "t:1: script ran too long"},
        // Unbudgeted, these never end.
        {kFifth, "return string.find(string.rep('a', 100000), string.rep('a*', 30) .. 'b')",
         "t:1: script ran too long"},
        {kFifth, "return string.gsub(string.rep('a', 100000), string.rep('a-', 30) .. 'b', '')",
         "t:1: script ran too long"},
        {kFifth, "for w in string.gfind(string.rep('a', 100000), string.rep('a?', 30) .. 'b') do end",
         "t:1: script ran too long"},
        {kFifth, "local ok, msg = pcall(string.find, string.rep('a', 100000), string.rep('a*', 30) .. 'b') return msg",
         "t:1: script ran too long"},
        // Real patterns on long subjects stay inside the game's budget.
        {kGameBudget, "local s, n = string.gsub(string.rep('hello world ', 200000), '%w+', 'x') return n", "=400000"},
        {kGameBudget, "return string.find(string.rep('a', 1000000) .. 'b', 'a-b')", "=1"},
        {kGameBudget, "return string.find(string.rep('(x)', 100000), '%b()$')", "=299998"},
        // A set's run over a long subject is a scan of it like any other class's; its bytes are
        // paid as they are read.
        {kGameBudget, "return string.find(string.rep('a', 10100000), '^[abcdefghijklmnop]*$')", "=1"},
        {kGameBudget,
         "local i, j = string.find(string.rep('a', 1048576), '^[' .. string.rep('b', 399) .. 'a]*$') return j",
         "=1048576"},
        {kGameBudget,
         "local i, j = string.find(string.rep('a', 1048576) .. 'c', '[' .. string.rep('b', 399) .. 'a]+c') return j",
         "=1048577"},
        // The matcher's recursion stays bounded whatever the budget.
        {kGameBudget, "return string.find(string.rep('a', 300), string.rep('a?', 300))", "t:1: pattern too complex"},
    };
    for (const auto &c : cases) {
        ScriptSetCallBudget(L, c.budget);
        EXPECT_EQ(Do(c.source), c.result) << c.source;
    }
}

}  // namespace
