// The instruction budget of the host's calls: a script that never ends fails with "script ran
// too long" however it loops, cannot catch the failure and go on, and the next host call starts
// with a whole budget again. Without a budget scripts run as long as they like.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/string_table.h"
#include "script/table.h"
#include "tests/support/crafted_keys.h"
#include "tests/support/data_work_loops.h"
#include "tests/support/library_worst_cases.h"
#include "tests/support/metatable_chain_loops.h"
#include "tests/support/script_chunks.h"
#include "tests/support/script_userdata.h"

namespace {

constexpr int64_t kBudget = 2000000;

// Runs its argument with a protected call from C, as game code called by a script does,
// and returns whether that call succeeded.
int HostCall(scr_State *L)
{
    scr_settop(L, 1);
    scr_pushboolean(L, scr_pcall(L, 0, 0, 0) == 0);
    return 1;
}

// A userdata whose `__gc' is the script function given.
int Finalised(scr_State *L)
{
    test_support::PushUserdataWithMetafield(L, 4, "__gc", 1);
    return 1;
}

class Budget : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open();
        ScriptOpenLibraries(L);
        ScriptSetCallBudget(L, kBudget);
        const scrL_reg functions[] = {{"HostCall", HostCall}, {"Finalised", Finalised}};
        for (const scrL_reg &r : functions) {
            scr_pushstring(L, r.name);
            scr_pushcfunction(L, r.func);
            scr_settable(L, SCR_GLOBALSINDEX);
        }
    }
    void TearDown() override { scr_close(L); }
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }

    scr_State *L = nullptr;
};

TEST_F(Budget, EveryKindOfEndlessScriptFails)
{
    const char *const endless[] = {
        "while true do end",
        "local x = 0 while true do x = x + 1 end",
        "repeat until false",
        "for i = 1, 1e30 do end",
        "for i = 1, 0, 0 do end",
        "for k, v in function() return 1 end do end",
        "local function f() return f() end f()",
        "local t = setmetatable({}, {__call = function(self) return self() end}) t()",
        "local function f(n) if n > 0 then f(n - 1) f(n - 1) end end f(40)",
        "local t = setmetatable({}, {__index = function(t, k) while true do end end}) local x = t[1]",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "while true do local ok = HostCall(function() while true do end end) end",
        "local co = coroutine.create(function() while true do end end) coroutine.resume(co) while true do end",
        "local co = coroutine.wrap(function() while true do coroutine.yield() end end) while true do co() end",
        "while true do string.gsub('abc', '%w', function(c) return c end) end",
    };
    for (const char *code : endless) {
        SCOPED_TRACE(code);
        const std::string error = Run(code);
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        // The next call has its whole budget again.
        EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 1000 do n = n + i end return n end)()"), "500500");
    }
}

TEST_F(Budget, AFinaliserThatNeverEndsFailsWithTheCallItRunsIn)
{
    const char *const setup = "finalised = 0 "
                              "u = Finalised(function() finalised = finalised + 1 while true do end end)";
    // Dropped by a script: the script's call fails.
    ASSERT_EQ(Run(setup), "");
    const std::string error = Run("u = nil");
    EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
    EXPECT_EQ(Eval("finalised"), "1");
    // Dropped by the host: the finaliser has a budget of its own and fails alone.
    ASSERT_EQ(Run(setup), "");
    scr_pushstring(L, "u");
    scr_pushnil(L);
    scr_settable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(Eval("finalised"), "1");
    EXPECT_EQ(scr_gettop(L), 0);
}

TEST_F(Budget, AScriptStoppedForRunningTooLongStillHasItsErrorDescribed)
{
    // The host's message handler (a traceback, as the game's) runs on an allowance of its own;
    // one that never ends itself gives way to "error in error handling".
    for (const char *handler : {"debug.traceback", "function(m) while true do end end"}) {
        SCOPED_TRACE(handler);
        ASSERT_EQ(scrL_loadbuffer(L, "while true do end", 17, "=test"), 0);
        ASSERT_EQ(Run(std::string("handler = ") + handler), "");
        scr_pushstring(L, "handler");
        scr_gettable(L, SCR_GLOBALSINDEX);
        scr_insert(L, 1);
        EXPECT_NE(scr_pcall(L, 0, 0, 1), 0);
        const std::string message = scr_tostring(L, -1);
        if (std::string(handler) == "debug.traceback") {
            EXPECT_EQ(message.rfind("test:1: script ran too long\nstack traceback:", 0), 0u) << message;
        } else {
            EXPECT_EQ(message, "error in error handling");
        }
        scr_settop(L, 0);
        EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 1000 do n = n + i end return n end)()"), "500500");
    }
}

TEST_F(Budget, CallsFromInsideAScriptShareItsBudget)
{
    // The inner host call fails and the script goes on, but only until its next jump back,
    // return or tail call.
    const std::string error = Run("ok = HostCall(function() while true do end end) after = true");
    EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_EQ(Eval("after"), "true");
}

TEST_F(Budget, WorkWithinTheBudgetRunsAndTheBudgetIsPerCall)
{
    // About a tenth of the budget, a hundred times over: each call has its own.
    const std::string tenth = "local n = 0 for i = 1, " + std::to_string(kBudget / 10) + " do n = n + 1 end";
    for (int call = 0; call < 100; call++)
        ASSERT_EQ(Run(tenth), "") << call;
    const std::string twice = "local n = 0 for i = 1, " + std::to_string(2 * kBudget) + " do n = n + 1 end";
    EXPECT_NE(Run(twice).find("script ran too long"), std::string::npos);
    EXPECT_EQ(ScriptGetCallBudget(L), kBudget);
    // Without a budget the same work runs.
    ScriptSetCallBudget(L, 0);
    EXPECT_EQ(ScriptGetCallBudget(L), 0);
    EXPECT_EQ(Run(twice), "");
}

// Scripts that run few instructions but have the C side work for them far past the budget:
// building, copying, hashing, comparing and converting long texts, matching patterns, moving,
// sorting, counting and resizing tables, compiling. Each fails before its work is done, told
// at the line that asked for it.
TEST_F(Budget, WorkDoneInCForAScriptCountsAgainstTheBudget)
{
    const char *const heavy[] = {
        "local s = string.rep('x', 100000000)",
        "for i = 1, 100 do local s = string.rep('xy', 500000) end",
        "local s = string.rep('x', 100000) for i = 1, 1000 do local t = s .. s end",
        "local s = string.rep('x', 100000) for i = 1, 1000 do local t = s .. i .. s end",
        "for i = 1, 100 do local s = string.upper(string.rep('x', 100000)) end",
        "string.find(string.rep('a', 20000), string.rep('a*', 20) .. 'b')",
        "string.find(string.rep('a', 100000), string.rep('a', 50000) .. 'b', 1, true)",
        "for i = 1, 100 do string.gsub(string.rep('x', 1000), 'x', string.rep('y', 1000)) end",
        "for i = 1, 100 do local q = string.format('%q', string.rep('x', 100000)) end",
        "local f = string.rep('x', 100000) for i = 1, 100 do local s = string.format(f) end",
        "local a, b = string.rep('x', 1000000), string.rep('x', 1000000) for i = 1, 1000 do local l = a < b end",
        "local s = string.rep('1', 1000000) for i = 1, 100 do local n = s + 1 end",
        "local s = string.rep('1', 1000000) for i = 1, 100 do local n = tonumber(s) end",
        "local t = {} t[string.rep('x', 1000000)] = 1 local k = string.rep('x', 1000000) "
        "for i = 1, 1000 do local v = t[k] end",
        "local t = {} for i = 1, 20000 do t[i] = i end for i = 1, 1000 do table.insert(t, 1, i) end",
        "local t = {} for i = 1, 20000 do t[i] = i end for i = 1, 1000 do table.remove(t, 1) end",
        "local t = {} for i = 1, 100000 do t[i] = 100000 - i end table.sort(t)",
        "local t = {} local s = string.rep('x', 10000) for i = 1, 1000 do t[i] = s end "
        "for i = 1, 100 do local j = table.concat(t) end",
        "local t = {} for i = 1, 50000 do t[i] = i end for i = 1, 1000 do local n = table.getn(t) end",
        "local t = {} table.setn(t, 1000000000) table.foreachi(t, collectgarbage)",
        "local t = {} for i = 1, 50000 do t[i] = i end for i = 2, 50000 do t[i] = nil end "
        "for i = 1, 1000 do next(t, 1) end",
        "local t = {} for i = 1, 100000 do t[i] = i end t[0.25] = 1 for i = 1, 1000 do t[i + 0.5] = 1 t[i + 0.5] = nil "
        "end",
        "local src = string.rep('a = 1 ', 200000) for i = 1, 100 do local f = loadstring(src) end",
    };
    for (const char *code : heavy) {
        SCOPED_TRACE(code);
        EXPECT_NE(Run(code).find("test:1: script ran too long"), std::string::npos);
        EXPECT_EQ(Eval("(function() local n = 0 for i = 1, 1000 do n = n + i end return n end)()"), "500500");
    }
}

// Every library call given the inputs that make it work hardest, repeated by a loop under a small
// budget (one that pays for a few calls at least): the loop stops with "script ran too long"
// after no more calls than the budget pays for at the least each must cost. The loop's own
// instructions are a few per call: without the work on the arguments paid (a search that finds
// nothing, a long set, a float's digits, a file tried for each template of a path, ...), it
// would have made all its calls, ten times what the budget pays for, or more than it pays for
// at the least.
TEST_F(Budget, ALoopOfAnyLibraryCallOnItsWorstInputsStopsWithinTheBudget)
{
    for (const test_support::LibraryWorstCase &c : test_support::kLibraryWorstCases) {
        SCOPED_TRACE(c.name);
        const int64_t budget = std::max<int64_t>(2000000, 4 * c.leastCost);
        ScriptSetCallBudget(L, 0);
        ASSERT_EQ(Run(c.setup), "");
        ScriptSetCallBudget(L, budget);
        const long times = long(10 * budget / c.leastCost) + 1;
        const std::string error = Run(test_support::LibraryWorstLoop(c, times));
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        const double done = std::stod(Eval("done"));
        EXPECT_LE(done * double(c.leastCost), 2.0 * double(budget)) << done << " calls of " << times;
    }
    ScriptSetCallBudget(L, kBudget);
}

// Loops that keep working on data grown large (fresh keys added to a large table and old ones
// removed, a table or the string table growing, strings made among many, reads at random places
// of a large table) under a small budget: each stops with "script ran too long" after no more
// steps than the budget pays for at the reads of memory each makes. Their instructions are a
// dozen or two a step: without those reads paid (a key placed, a table placed again, a string
// interned or released, a node or a far slot read), they would have run two to ten times as
// many steps, each of which waits for memory as long as tens of instructions.
TEST_F(Budget, ALoopOfWorkOnLargeTablesOrStringsStopsWithinTheBudget)
{
    constexpr long kEntries = 300000;  // node parts, array parts and the string table past kFarBytes
    for (const test_support::DataWorkLoop &c : test_support::kDataWorkLoops) {
        SCOPED_TRACE(c.name);
        ScriptSetCallBudget(L, 0);
        ASSERT_EQ(Run(test_support::WithCount(c.setup, kEntries)), "");
        const int64_t leastCost = c.leastFarReads * kFarReadCost;
        ScriptSetCallBudget(L, kBudget);
        const long times = long(10 * kBudget / leastCost) + 1;
        const std::string error = Run(test_support::DataWorkLoopScript(c, kEntries, times));
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        const double done = std::stod(Eval("done"));
        EXPECT_LE(done * double(leastCost), 2.0 * double(kBudget)) << done << " steps of " << times;
    }
    ScriptSetCallBudget(L, kBudget);
}

// Loops of lookups and stores through long chains of metatables (99 tables linked by "__index"
// or "__newindex", small or large, a method or a global at the end, a userdata's lookups
// through one, from a script or from C)
// under a small budget: each stops with "script ran too long" after no more steps than the
// budget pays for at two units for every step through a metatable, about what one takes. Their
// instructions are a handful a step: with the chain's walk unpaid they would have run some
// fifty times as many steps, as long as fifty times the budget's time.
TEST_F(Budget, ALoopThroughLongChainsOfMetatablesStopsWithinTheBudget)
{
    constexpr int64_t kLeastLinkCost = 2;
    test_support::OpenChainFunctions(L);
    for (const test_support::MetatableChainLoop &c : test_support::kMetatableChainLoops) {
        SCOPED_TRACE(c.name);
        ScriptSetCallBudget(L, 0);
        ASSERT_EQ(Run(c.setup), "");
        ScriptSetCallBudget(L, kBudget);
        const int64_t leastCost = c.links * kLeastLinkCost;
        const long times = long(10 * kBudget / leastCost) + 1;
        const std::string error = Run(test_support::MetatableChainLoopScript(c, times));
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        const double done = std::stod(Eval("done"));
        EXPECT_LE(done * double(leastCost), 2.0 * double(kBudget)) << done << " steps of " << times;
    }
    ScriptSetCallBudget(L, kBudget);
}

// A large array's slots read in order cost their instructions only; read at random, each costs
// a read of memory as well. Two arrays scanned side by side are still scans in order.
TEST_F(Budget, AScanOfALargeArrayInOrderCostsItsInstructionsAndReadsAtRandomPayForMemory)
{
    constexpr int64_t kBig = 1000000000;
    ScriptSetCallBudget(L, 0);
    ASSERT_EQ(Run("a, b = {}, {} for i = 1, 100000 do a[i] = i b[i] = i end"), "");
    ScriptSetCallBudget(L, kBig);
    const auto spent = [this](const std::string &code) {
        EXPECT_EQ(Run(code), "");
        return kBig - G(L)->budgetLeft;
    };
    // The same instructions (but for a subtraction every dozen steps at random), over slots of
    // the same array in another order.
    const auto loop = [](int stride, const char *sum) {
        return "local s, j = 0, 0 for i = 1, 10000 do j = j + " + std::to_string(stride) +
               " if j > 100000 then j = j - 100000 end s = s + " + sum + " end";
    };
    const int64_t inOrder = spent(loop(1, "a[j]"));
    const int64_t sideBySide = spent(loop(1, "a[j] + b[j]"));
    const int64_t atRandom = spent(loop(7919, "a[j]"));
    const int64_t readCost = scrDebug_readcost(100000 * sizeof(TValue));
    ASSERT_GT(readCost, 0);
    EXPECT_GE(atRandom - inOrder, 9999 * readCost);
    EXPECT_LE(atRandom - inOrder, 10000 * readCost + 2000);
    EXPECT_LT(sideBySide - inOrder, 10000 * 4);  // a read and an addition more a step, nothing far
}

// The steps a lookup of each key of the table walks from its main position to its node: their
// sum (the key comparisons of looking every key up once) and the longest.
struct ChainSteps {
    int64_t total = 0;
    int longest = 0;
};
ChainSteps CountChainSteps(Table *t)
{
    ChainSteps steps;
    for (int i = 0; i < sizenode(t); i++) {
        Node *n = gnode(t, i);
        if (ttisnil(gval(n)))
            continue;
        int walked = 1;
        for (const Node *m = scrTable_mainposition(t, gkey(n)); m != n; m = m->next)
            walked++;
        steps.total += walked;
        steps.longest = std::max(steps.longest, walked);
    }
    return steps;
}

TEST_F(Budget, LongKeysThatDifferOnlyInTheMiddleInsertInWorkLinearInTheirCount)
{
    // 20,000 keys of 4 KB that share a prefix and a tail: hashed whole, they spread over the
    // table, so each insertion builds, hashes and compares its own text about once (some five
    // thousand units with the key's block) instead of walking a chain of a good part of the
    // others. The second 10,000 cost what the first did (sharing long chains, a third more and
    // growing with the count).
    constexpr int64_t kBig = 1000000000;
    ScriptSetCallBudget(L, kBig);
    const auto spent = [this](const std::string &code) {
        EXPECT_EQ(Run(code), "");
        return kBig - G(L)->budgetLeft;
    };
    const int64_t first = spent("t = {} local p = string.rep('y', 4096) for i = 1, 10000 do t[p .. i .. 'w'] = i end");
    const int64_t second = spent("local p = string.rep('y', 4096) for i = 10001, 20000 do t[p .. i .. 'w'] = i end");
    EXPECT_GT(first, 10000 * 1000);  // building and hashing a key is paid
    EXPECT_LT(first, 10000 * 8000);
    EXPECT_LT(second, first + first / 20);
    EXPECT_EQ(Eval("t[string.rep('y', 4096) .. 5000 .. 'w']"), "5000");
    EXPECT_EQ(Eval("(function() local n = 0 for k, v in pairs(t) do n = n + 1 end return n end)()"), "20000");
    // Looking every key up once walks about one node each.
    scr_pushstring(L, "t");
    scr_gettable(L, SCR_GLOBALSINDEX);
    const ChainSteps steps = CountChainSteps(static_cast<Table *>(const_cast<void *>(scr_topointer(L, -1))));
    scr_pop(L, 1);
    EXPECT_LT(steps.total, 2 * 20000);
    EXPECT_LE(steps.longest, 16);
}

// Keys made to share one main position in a node part of 1024 nodes: texts whose shift-and-xor
// hash agrees in its low ten bits, and numbers the bits of whose successor agree modulo 1023.
constexpr int kCollidingKeys = 1000;
std::vector<std::string> CollidingTexts()
{
    std::vector<std::string> texts;
    for (int i = 0; int(texts.size()) < kCollidingKeys; ++i) {
        const std::string text = "k" + std::to_string(i);
        if ((scrString_hash(text.data(), text.size()) & 1023) == 0)
            texts.push_back(text);
    }
    return texts;
}
std::vector<float> CollidingNumbers()
{
    std::vector<float> numbers;
    for (int i = 0; int(numbers.size()) < kCollidingKeys; ++i) {
        const float n = float(i) + 0.5f;
        const float next = n + 1;
        uint32_t bits;
        std::memcpy(&bits, &next, sizeof bits);
        if (bits % 1023 == 0)
            numbers.push_back(n);
    }
    return numbers;
}

TEST_F(Budget, LookupsAlongLongCollisionChainsCostTheBudget)
{
    const std::vector<std::string> texts = CollidingTexts();
    const std::vector<float> numbers = CollidingNumbers();
    for (const bool byNumber : {false, true}) {
        SCOPED_TRACE(byNumber ? "number keys" : "string keys");
        scr_newtable(L);  // t
        scr_newtable(L);  // keys, in their order
        for (int i = 0; i < kCollidingKeys; i++) {
            if (byNumber)
                scr_pushnumber(L, numbers[size_t(i)]);
            else
                scr_pushstring(L, texts[size_t(i)].c_str());
            scr_pushvalue(L, -1);
            scr_rawseti(L, 2, i + 1);
            scr_pushboolean(L, 1);
            scr_rawset(L, 1);
        }
        ASSERT_GE(CountChainSteps(static_cast<Table *>(const_cast<void *>(scr_topointer(L, 1)))).longest, kCollidingKeys / 2);
        scr_pushstring(L, "keys");
        scr_insert(L, -2);
        scr_settable(L, SCR_GLOBALSINDEX);
        scr_pushstring(L, "t");
        scr_insert(L, -2);
        scr_settable(L, SCR_GLOBALSINDEX);
        // About 80,000 instructions, whose lookups walk 10 million steps of chain.
        const std::string error = Run("for r = 1, 20 do for j = 1, table.getn(keys) do local v = t[keys[j]] end end");
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        EXPECT_EQ(Eval("t[keys[1]] and t[keys[1000]]"), "true");  // a lookup or two is no matter
    }
}

// The longest chain of the string table.
int LongestStringChain(scr_State *L)
{
    scrString_settle(L);  // every string in its bucket
    const StringTable &tb = G(L)->strt;
    int longest = 0;
    for (int b = 0; b < tb.size; b++) {
        int chain = 0;
        for (GCObject *o = scrString_first(&tb, b); o != nullptr; o = o->next)
            chain++;
        longest = std::max(longest, chain);
    }
    return longest;
}

// Keys of 4,112 bytes made to share the hash that needs no key, put into one table by a script,
// then each looked up once and all counted. Interning them compared each new key with every
// earlier one, byte by byte and unpaid (20,000 of them ran for minutes and the budget never
// stopped them); under the state's key they spread over the string table. In the table they
// share one chain, whose walks compare identities and are paid, and all of it runs within the
// budget.
TEST_F(Budget, KeysMadeToShareTheUnkeyedHashGoIntoOneTableWithinTheBudget)
{
    constexpr int kKeys = 4000;
    ScriptSetCallBudget(L, 1000000000);
    scr_pushstring(L, "tails");
    scr_newtable(L);
    int i = 0;
    for (const std::string &tail : test_support::CraftedTails(kKeys)) {
        scr_pushlstring(L, tail.data(), tail.size());
        scr_rawseti(L, -2, ++i);
    }
    scr_settable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(Run("local p = string.rep('y', 4096) t = {} "
                  "for i = 1, table.getn(tails) do t[p .. tails[i]] = i end "
                  "sum = 0 for i = 1, table.getn(tails) do sum = sum + t[p .. tails[i]] end "
                  "count = 0 for k, v in pairs(t) do count = count + 1 end"),
              "");
    EXPECT_EQ(Eval("count"), std::to_string(kKeys));
    EXPECT_EQ(Eval("sum"), std::to_string(kKeys * (kKeys + 1) / 2));
    EXPECT_LE(LongestStringChain(L), 16);
}

// A table whose keys all share one main position (the long keys made to share the hash that
// needs no key) grows: its resize places each key again without a lookup, in work linear in
// their count. A lookup of each walked the chain before it, 2,048 keys costing two million steps.
TEST_F(Budget, AResizePlacesKeysThatShareOneMainPositionWithoutWalkingTheirChain)
{
    constexpr int kKeys = 2048;
    ScriptSetCallBudget(L, 1000000000);
    scr_pushstring(L, "tails");
    scr_newtable(L);
    int i = 0;
    for (const std::string &tail : test_support::CraftedTails(kKeys)) {
        scr_pushlstring(L, tail.data(), tail.size());
        scr_rawseti(L, -2, ++i);
    }
    scr_settable(L, SCR_GLOBALSINDEX);
    ASSERT_EQ(Run("p = string.rep('y', 4096) t = {} for i = 1, " + std::to_string(kKeys - 1) +
                  " do t[p .. tails[i]] = i end"),
              "");
    scr_pushstring(L, "t");
    scr_gettable(L, SCR_GLOBALSINDEX);
    Table *const t = static_cast<Table *>(const_cast<void *>(scr_topointer(L, -1)));
    scr_pop(L, 1);
    ASSERT_EQ(sizenode(t), kKeys);  // one node left: the next key fills it and the table grows
    ASSERT_EQ(CountChainSteps(t).longest, kKeys - 1);
    ASSERT_EQ(Run("t[p .. tails[table.getn(tails)]] = 0"), "");
    // Counting, clearing and placing entries of the old and the new node part, and the new key.
    const int64_t spent = 1000000000 - G(L)->budgetLeft;
    EXPECT_LT(spent, 100000);
    EXPECT_EQ(sizenode(t), 2 * kKeys);
    EXPECT_EQ(CountChainSteps(t).longest, kKeys);
    EXPECT_EQ(Eval("t[p .. tails[1]] + t[p .. tails[" + std::to_string(kKeys - 1) + "]]"), std::to_string(kKeys));
}

// Texts that share a bucket of the string table under a key the test sets: what an outsider
// would need the state's secret key to make. Each lookup of one through a loose string walks the
// chain of them all, and the walk is paid, so a script that keeps looking them up is stopped.
TEST_F(Budget, LookupsAlongALongStringTableChainCostTheBudget)
{
    scrString_setkey(L, 0x5EED, 0xC0FFEE);
    constexpr int kTexts = 1000;
    constexpr uint32_t kBucketBits = 4095;  // one bucket in any table of up to 4096
    scr_pushstring(L, "t");
    scr_newtable(L);
    scr_pushstring(L, "ids");
    scr_newtable(L);
    int found = 0;
    for (int n = 0; found < kTexts; n++) {
        const std::string text = "k" + std::to_string(n);
        if ((scrString_keyedhash(&G(L)->strt, text.data(), text.size()) & kBucketBits) != 0)
            continue;
        scr_pushnumber(L, scr_Number(n));
        scr_rawseti(L, -2, ++found);
        scr_pushstring(L, text.c_str());
        scr_pushboolean(L, 1);
        scr_rawset(L, -5);
    }
    scr_settable(L, SCR_GLOBALSINDEX);
    scr_settable(L, SCR_GLOBALSINDEX);
    ASSERT_LE(G(L)->strt.size, 4096);
    ASSERT_GE(LongestStringChain(L), kTexts);
    // About 200,000 instructions and texts built, whose lookups walk 10 million strings.
    const std::string error = Run("for r = 1, 20 do for j = 1, table.getn(ids) do local v = t['k' .. ids[j]] end end");
    EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
    EXPECT_EQ(Eval("t['k' .. ids[1]] and t['k' .. ids[1000]]"), "true");  // a lookup or two is no matter
}

// An error unwinds the native stack from where it is raised to the protected call that catches
// it, frame by frame, running each one's clean-ups: from deep in a recursion (the parser in a
// nested expression, metamethods calling each other, the pattern matcher) that costs about a
// microsecond a level. Each case fails at two depths; the deeper failure costs the budget at
// least a hundred units more for each level more (the frames of a level hold far more than the
// 25 bytes of stack that price). Raising an error cost the same at any depth: a compile that
// failed 190 levels deep ran 40 times as long as its price.
TEST_F(Budget, AnErrorPaysForTheNativeStackItUnwinds)
{
    const struct {
        const char *what;
        const char *code;  // fails # levels deep
        int shallow, deep;
    } cases[] = {
        {"the parser in nested brackets",
         "local f, e = loadstring(string.rep('(', #)) assert(not f and string.find(e, \"near `<eof>'\"))", 20, 190},
        {"metamethods calling each other",
         "local t = setmetatable({}, {__index = function(t, k) if k == 0 then error('deep') end return t[k - 1] end}) "
         "local ok, e = pcall(function() return t[#] end) assert(not ok and string.find(e, 'deep'))",
         5, 30},
        {"the pattern matcher",
         "local ok, e = pcall(string.find, string.rep('a', #), string.rep('a?', #) .. '%1') "
         "assert(not ok and e == 'invalid capture index')",
         10, 190},
    };
    constexpr int64_t kBig = 1000000000;
    const auto spent = [this](const std::string &code) {
        ScriptSetCallBudget(L, kBig);
        EXPECT_EQ(Run(code), "");
        return kBig - G(L)->budgetLeft;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t shallow = spent(test_support::WithCount(c.code, c.shallow));
        const int64_t deep = spent(test_support::WithCount(c.code, c.deep));
        EXPECT_GE(deep - shallow, 100 * (c.deep - c.shallow)) << shallow << " and " << deep;
    }
}

// Some compiler walks grow with what came before rather than with the bytes read: the names of
// every enclosing function searched for a global's name, the list of pending jumps followed to
// its end for each alternative of an `or'. A compile pays for each step of them, so that a
// source of a few hundred KiB cannot run for seconds on a budget of milliseconds.
TEST_F(Budget, ACompilePaysForEveryStepOfItsWalks)
{
    std::string nested;
    for (int level = 1; level <= 100; level++) {
        nested += "local function f" + std::to_string(level) + "() local a1";
        for (int i = 2; i <= 199; i++)
            nested += ",a" + std::to_string(i);
        nested += " ";
    }
    for (int i = 0; i < 1000; i++)
        nested += "x = y ";
    for (int level = 1; level <= 100; level++)
        nested += " end";
    std::string alternatives = "x = a";
    for (int i = 1; i < 3000; i++)
        alternatives += " or a";
    const struct {
        const char *what;
        const std::string &source;
        int64_t steps;  // of its walks
    } cases[] = {
        // 2,000 global names, each searched for among the 199 locals of 100 enclosing functions.
        {"names in nested functions", nested, 2000 * 100 * 199},
        // Each alternative's jump goes to the end of the list of those before it.
        {"alternatives", alternatives, int64_t(3000) * 3000 / 2},
    };
    constexpr int64_t kBig = 1000000000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scr_pushstring(L, "source");
        scr_pushlstring(L, c.source.data(), c.source.size());
        scr_settable(L, SCR_GLOBALSINDEX);
        ScriptSetCallBudget(L, kBig);
        ASSERT_EQ(Run("assert(loadstring(source))"), "");
        const int64_t spent = kBig - G(L)->budgetLeft;
        EXPECT_GE(spent, c.steps * 9 / 10) << "for " << c.source.size() << " bytes";
    }
}

TEST_F(Budget, TheErrorNamesWhereTheScriptWas)
{
    EXPECT_EQ(Run("local x = 1\nwhile true do\nx = x + 1\nend"), "test:2: script ran too long");
    EXPECT_EQ(Run("local x = 1\nfor i = 1, 1e30 do\nx = x + 1\nend"), "test:2: script ran too long");
}

}  // namespace
