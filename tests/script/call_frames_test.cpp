// Calls and returns between script functions: the loop's inline call and return steps give
// what the general steps give (return hooks, results, the room a frame needs), also when a
// hook is set while frames entered without one are still running.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/state.h"
#include "tests/script/run_out.h"
#include "tests/support/script_userdata.h"

namespace {

// FrameOwned(f): a table owning a userdata whose `__gc' calls f, so that dropping the table
// runs f at once.
int FrameOwned(scr_State *L)
{
    scr_newtable(L);
    scr_pushstring(L, "owner");
    test_support::PushUserdataWithMetafield(L, 8, "__gc", 1);
    scr_rawset(L, -3);
    return 1;
}

// Functions shared by the hook cases: leaf(1) sets a return hook that notes each event's
// first letter; mid and the others reach leaf through the inline call step.
const char kHookFunctions[] = "local ev = {}\n"
                              "local function hook(e) ev[table.getn(ev) + 1] = string.sub(e, 1, 1) end\n"
                              "local function leaf(k) if k == 1 then debug.sethook(hook, 'r') end return k end\n"
                              "local function mid(k) local v = leaf(k) return v + 1 end\n"
                              "local function two(k) local v = mid(k) return v, v end\n"
                              "local function none(k) mid(k) end\n"
                              "local function tail(k) return mid(k) end\n"
                              "local C = {} C.__index = C\n"
                              "function C:m(k) return mid(k) end\n"
                              "local o = setmetatable({}, C)\n"
                              // First calls, without a hook: later ones take the inline step.
                              "mid(2) two(2) none(2) tail(2) o:m(2)\n";

// DropsItsTable(v): a C function holding v that, called through a table's __call, takes the
// table's metatable away, and with it the last hold on itself but the call's own slot.
int DropsItsTable(scr_State *L)
{
    scr_pushvalue(L, 1);
    scr_pushcclosure(
        L,
        [](scr_State *L1) {
            scr_pushnil(L1);
            scr_setmetatable(L1, 1);
            return 0;
        },
        1);
    return 1;
}

}  // namespace

// At file scope: the tests derive from it.
class CallFrameTest : public ScriptOutTest {
protected:
    void SetUp() override
    {
        ScriptOutTest::SetUp();
        SetFunction("FrameOwned", FrameOwned);
        SetFunction("DropsItsTable", DropsItsTable);
    }
};

TEST_F(CallFrameTest, AReturnHookSetInsideACalleeSeesTheReturnsOfEveryFrameBelowIt)
{
    struct Case {
        const char *name;
        const char *code;
        const char *out;
    };
    // Each event list: the return of debug.sethook itself, then leaf's, mid's and so on up
    // to the frame that was running when the hook was set.
    const Case cases[] = {
        {"one result wanted", "local r = mid(1) debug.sethook() out = r .. ' ' .. table.concat(ev)", "2 rrr"},
        {"two results wanted", "local a, b = two(1) debug.sethook() out = a .. b .. ' ' .. table.concat(ev)",
         "22 rrrr"},
        {"no result wanted", "none(1) debug.sethook() out = table.concat(ev)", "rrrr"},
        {"a method returning a tail call", "local r = o:m(1) debug.sethook() out = r .. ' ' .. table.concat(ev)",
         "2 rrrt"},
        {"a tail call", "local r = tail(1) debug.sethook() out = r .. ' ' .. table.concat(ev)", "2 rrrt"},
        {"no hook set", "local r = mid(2) out = r .. ' ' .. table.getn(ev)", "3 0"},
        {"a resumed coroutine",
         "local co = coroutine.wrap(function(k) local v = mid(coroutine.yield(k)) return v end)\n"
         "co(0) local r = co(1) debug.sethook() out = r .. ' ' .. table.concat(ev)",
         "2 rrrr"},
        {"set while the frames are deep in a recursion",
         "local function down(n) if n == 0 then return leaf(1) end return down(n - 1) + 1 end\n"
         "local r = down(5) debug.sethook() out = r .. ' ' .. table.concat(ev)",
         "6 rrtrrrrr"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(std::string(kHookFunctions) + c.code), c.out);
    }
}

TEST_F(CallFrameTest, AReturnHookSetByAFinaliserDuringACallsSetUpSeesThatCallsReturn)
{
    // g's frame reaches the register that held the dropped table, so g's call step releases
    // it and the finaliser sets the hook before g runs; g's return must run the hook.
    EXPECT_EQ(Run("local n, fin, seen, finseen = 0, false\n"
                  "local function g() local a, b, c, d = 1, 2, 3, 4 seen, finseen = n, fin return a end\n"
                  "local function f()\n"
                  "  g()\n"  // the first call marks g for the inline call step
                  "  do local t1, t2, t3 = 1, 2, FrameOwned(function()\n"
                  "    fin = true debug.sethook(function() n = n + 1 end, 'r') end) end\n"
                  "  local r = g()\n"
                  "  local after = n\n"
                  "  debug.sethook()\n"
                  "  return r, after\n"
                  "end\n"
                  "local r, after = f()\n"
                  "out = r .. ' ' .. tostring(finseen) .. ' ' .. tostring(after > seen)"),
              "1 true true");
}

TEST_F(CallFrameTest, TheDeepestRecursionIsWhatTheGeneralCallStepAllows)
{
    // The fixed stack holds this many frames of each shape, with and without a call hook
    // (whose calls take the general step and use stack slots of their own).
    const std::string depths = "local function wide(n)\n"
                               "  local a1, a2, a3, a4, a5, a6, a7, a8, a9, a10 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
                               "  local b1, b2, b3, b4, b5, b6, b7, b8, b9, b10 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10\n"
                               "  if n == 0 then return b10 end\n"
                               "  return wide(n - 1) + 0\n"
                               "end\n"
                               "local function small(n) if n == 0 then return 0 end return small(n - 1) + 1 end\n"
                               "local function two(n, x) if n == 0 then return 0 end return two(n - 1, x) + 1 end\n"
                               "local function deepest()\n"
                               "  local r = {}\n"
                               "  for _, f in ipairs({wide, small, two}) do\n"
                               "    local d = 0\n"
                               "    while pcall(f, d + 1) do d = d + 1 end\n"
                               "    r[table.getn(r) + 1] = d\n"
                               "  end\n"
                               "  return table.concat(r, ' ')\n"
                               "end\n"
                               "local plain = deepest()\n"
                               "debug.sethook(function() end, 'c')\n"
                               "local hooked = deepest()\n"
                               "debug.sethook()\n"
                               "out = plain .. ' / ' .. hooked";
    EXPECT_EQ(Run(depths), "7 89 58 / 6 79 52");
}

TEST_F(CallFrameTest, ObjectsHeldOnlyByAReturningFramesRegistersAreFinalisedAtItsReturn)
{
    // Each function leaves an object only its own register holds: whatever the number of
    // results wanted and the size of its frame, the object's finaliser has run as soon as the
    // call is over (the second round takes the inline call and return steps).
    EXPECT_EQ(Run("local fins = 0\n"
                  "local function mk() return FrameOwned(function() fins = fins + 1 end) end\n"
                  "local function small() local t = mk() end\n"
                  "local function one() local t = mk() return 1 end\n"
                  "local function two() local t = mk() return 1, 2 end\n"
                  "local function seven() local a, b, c, d, e, f = 1, 2, 3, 4, 5, 6 local t = mk() end\n"
                  "local function eight() local a, b, c, d, e, f, g = 1, 2, 3, 4, 5, 6, 7 local t = mk() end\n"
                  "local function nine() local a, b, c, d, e, f, g, h = 1, 2, 3, 4, 5, 6, 7, 8 local t = mk() end\n"
                  // Frames of more than eight registers, the object in the top group or in the
                  // lowest register under numbers.
                  "local function high() local a, b, c, d, e, f, g, h, i, j, k, l, m, n = 1, 2, 3, 4, 5, 6, 7, 8,\n"
                  "  9, 10, 11, 12, 13, 14 local t = mk() end\n"
                  "local function low() local t = mk() local a, b, c, d, e, f, g, h, i, j, k, l, m, n = 1, 2, 3,\n"
                  "  4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 end\n"
                  "local function plain() local a, b, c, d, e, f, g, h, i, j, k, l, m, n = 1, 2, 3, 4, 5, 6, 7, 8,\n"
                  "  9, 10, 11, 12, 13, 14 fins = fins + 1 end\n"
                  "local function first() local t = mk() local u = 'x' .. fins return t end\n"
                  "local function full(a, b) end\n"  // the arguments fill its two registers
                  "local C = {} C.__index = C\n"
                  "function C:take(b) end\n"
                  "local o = setmetatable({}, C)\n"
                  "local r = {}\n"
                  "for round = 1, 2 do\n"
                  "  for _, f in ipairs({small, one, two, seven, eight, nine, high, low, plain}) do\n"
                  "    local before = fins\n"
                  "    f()\n"
                  "    r[table.getn(r) + 1] = fins - before\n"
                  "    before = fins\n"
                  "    local v = f()\n"
                  "    r[table.getn(r) + 1] = fins - before\n"
                  "  end\n"
                  "  local before = fins\n"
                  "  local kept = first()\n"  // the result keeps it
                  "  r[table.getn(r) + 1] = fins - before\n"
                  "  kept = nil\n"
                  "  r[table.getn(r) + 1] = fins - before\n"
                  "  before = fins\n"
                  "  full(1, mk())\n"
                  "  r[table.getn(r) + 1] = fins - before\n"
                  "  before = fins\n"
                  "  o:take(mk())\n"
                  "  r[table.getn(r) + 1] = fins - before\n"
                  "end\n"
                  "out = table.concat(r, '')"),
              "1111111111111111110111"
              "1111111111111111110111");
}

TEST_F(CallFrameTest, WhatOnlyACFunctionsCallHeldIsFinalisedAtItsEndFromTheTopDown)
{
    // Arguments only the call holds, among values held elsewhere too, whatever the number of
    // results wanted; a table called through a C __call (its arguments moved up a slot), with
    // from none to eight arguments; and a __call handler whose last other hold its own call
    // took away.
    EXPECT_EQ(Run("local log = {}\n"
                  "local function note(s) return function() log[table.getn(log) + 1] = s end end\n"
                  "local function mark(s) log[table.getn(log) + 1] = s end\n"
                  "local keep = FrameOwned(note('k'))\n"
                  "local called = setmetatable({}, {__call = rawequal})\n"
                  "for round = 1, 2 do\n"
                  "  rawequal(keep, FrameOwned(note('a')), FrameOwned(note('b')))\n"
                  "  mark('|')\n"
                  "  local r = rawequal(FrameOwned(note('c')), keep, FrameOwned(note('d')))\n"
                  "  mark(tostring(r) .. '|')\n"
                  "  called(FrameOwned(note('e')), keep, FrameOwned(note('f')))\n"
                  "  mark('|')\n"
                  "  called(keep)\n"
                  "  called(keep, 1, 2, 3, FrameOwned(note('g')))\n"
                  "  called(keep, 1, 2, 3, 4, 5, 6, FrameOwned(note('h')))\n"
                  "  mark('|')\n"
                  "  local t = {}\n"
                  "  local function arm() setmetatable(t, {__call = DropsItsTable(FrameOwned(note('i')))}) end\n"
                  "  arm()\n"
                  "  t()\n"
                  "  mark(tostring(getmetatable(t)) .. '|')\n"
                  "end\n"
                  "out = table.concat(log)"),
              "ba|dcfalse|fe|gh|inil|"
              "ba|dcfalse|fe|gh|inil|");
}

// A table called through a C __call gets itself and then every argument, in order, for any
// count of them.
TEST_F(CallFrameTest, ATableCalledThroughACFunctionGetsEveryArgumentInOrder)
{
    SetFunction("joined", [](scr_State *L) {
        std::string text = std::to_string(scr_gettop(L)) + ":";
        for (int i = 2; i <= scr_gettop(L); i++)
            text += scr_tostring(L, i);
        scr_pushstring(L, text.c_str());
        return 1;
    });
    EXPECT_EQ(Run("local t = setmetatable({}, {__call = joined})\n"
                  "local r = {}\n"
                  "for round = 1, 2 do\n"
                  "  r[table.getn(r) + 1] = t()\n"
                  "  r[table.getn(r) + 1] = t(1)\n"
                  "  r[table.getn(r) + 1] = t(1, 2)\n"
                  "  r[table.getn(r) + 1] = t(1, 2, 3)\n"
                  "  r[table.getn(r) + 1] = t(1, 2, 3, 4)\n"
                  "  r[table.getn(r) + 1] = t(1, 2, 3, 4, 5)\n"
                  "  r[table.getn(r) + 1] = t(1, 2, 3, 4, 5, 6, 7, 8)\n"
                  "end\n"
                  "out = table.concat(r, ' ')"),
              "1: 2:1 3:12 4:123 5:1234 6:12345 9:12345678 "
              "1: 2:1 3:12 4:123 5:1234 6:12345 9:12345678");
}

TEST_F(CallFrameTest, AfterInlineCallsOfFramesOfManyRegistersTheSlotsAboveTheTopAreNil)
{
    // big's frame reaches past its caller's; its returns must clear it, the lowest register
    // holding the result or a string and the others numbers.
    const char src[] =
        "local function big(x)\n"
        "  local a, b, c, d, e, f, g, h, i, j, k, l, m, n = x, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14\n"
        "  return a + n\n"
        "end\n"
        "local function text(x)\n"
        "  local s, b, c, d, e, f, g, h, i, j, k, l, m, n = 'v' .. x, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n"
        "  big(x)\n"
        "end\n"
        "local function outer() local s = 0 for i = 1, 3 do s = s + big(i) text(i) end return s end\n"
        "return outer()";
    ASSERT_EQ(scrL_loadbuffer(L, src, std::strlen(src), "frames"), 0);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(scr_tonumber(L, -1), 48);
    for (StkId o = L->top; o < L->stack + L->stacksize; o++)
        EXPECT_TRUE(ttisnil(o)) << "slot " << (o - L->stack);
}

TEST_F(CallFrameTest, AFunctionHeldByItsOwnRegisterIsReleasedAtItsReturnWhenNothingElseHoldsIt)
{
    // f copies itself into a register and drops the table's reference: at its return its
    // register and its function slot hold the last references, and its release finalises the
    // object its upvalue holds. A copy kept elsewhere keeps it (and the object) alive.
    EXPECT_EQ(Run("local fins = 0\n"
                  "local function mk() return FrameOwned(function() fins = fins + 1 end) end\n"
                  "local keep = {}\n"
                  "local function arm(t, kept)\n"
                  "  local obj = mk()\n"
                  "  t.f = function() local me = t.f t.f = nil local held = obj return 1, 2 end\n"
                  "  if kept then keep[table.getn(keep) + 1] = t.f end\n"
                  "end\n"
                  "local t, r = {}, {}\n"
                  "for round = 1, 3 do\n"
                  "  for _, kept in ipairs({false, true}) do\n"
                  "    arm(t, kept) local before = fins t.f() r[table.getn(r) + 1] = fins - before\n"
                  "    arm(t, kept) before = fins local v = t.f() r[table.getn(r) + 1] = fins - before .. v\n"
                  "    arm(t, kept) before = fins local a, b = t.f() r[table.getn(r) + 1] = fins - before .. b\n"
                  "  end\n"
                  "end\n"
                  "local before = fins keep = nil\n"
                  "out = table.concat(r, ' ') .. ' / ' .. (fins - before)"),
              "1 11 12 0 01 02 1 11 12 0 01 02 1 11 12 0 01 02 / 9");
}
