// A call's frame gives up what its registers held when it returns: an object whose only
// reference was a register of the callee (or the called closure itself) is released, and its
// finaliser run, before the caller's next instruction. Returns of one result, of none and of
// many, frames of numbers only and frames that held objects on some calls only all do so.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/script.h"
#include "tests/script/run_out.h"

namespace {

int g_frameReleased = 0;

int FrameReleaseFinaliser(scr_State *)
{
    g_frameReleased++;
    return 0;
}

// Obj(): a table owning a userdata whose `__gc' counts: dropping the table finalises it.
int FrameReleaseObject(scr_State *L)
{
    scr_newtable(L);
    scr_pushstring(L, "owner");
    scr_newuserdata(L, 8);
    scr_newtable(L);
    scr_pushstring(L, "__gc");
    scr_pushcfunction(L, FrameReleaseFinaliser);
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
    scr_rawset(L, -3);
    return 1;
}

// Released(): how many objects were finalised so far.
int FrameReleaseCount(scr_State *L)
{
    scr_pushnumber(L, scr_Number(g_frameReleased));
    return 1;
}

class FrameRelease : public ScriptOutTest {
protected:
    void SetUp() override
    {
        g_frameReleased = 0;
        ScriptOutTest::SetUp();
        SetFunction("Obj", FrameReleaseObject);
        SetFunction("Released", FrameReleaseCount);
    }
};

TEST_F(FrameRelease, AReturnReleasesWhatTheCalleesRegistersHeld)
{
    struct Case {
        const char *name;
        const char *code;  // sets out to the counts seen right after each call
        const char *expected;
    };
    const Case cases[] = {
        {"one result, an object in a local",
         "local function f() local t = Obj() return 1 end "
         "local r = f() out = r .. ' ' .. Released()",
         "1 1"},
        {"no result wanted, objects in locals and temporaries",
         "local function f(a) local t, u = Obj(), Obj() local s = type(t) .. type(u) end "
         "f(1) out = tostring(Released())",
         "2"},
        {"no result given, one wanted",
         "local function f() local t = Obj() return end "
         "local r = f() out = tostring(r) .. ' ' .. Released()",
         "nil 1"},
        {"many results, the object among the registers above them",
         "local function f() local a, b = 1, 2 local t = Obj() return a, b end "
         "local x, y = f() out = x + y .. ' ' .. Released()",
         "3 1"},
        {"the object passed as the argument",
         "local function f(x) return 1 end "
         "f(Obj()) out = tostring(Released())",
         "1"},
        {"a function of numbers many times, then once with an object",
         "local function f(x) local y = x return 1 end "
         "for i = 1, 50 do f(i) end "
         "local before = Released() f(Obj()) out = before .. ' ' .. Released()",
         "0 1"},
        {"a function that held an object once, then numbers, then an object again",
         "local function f(x) local y = x return 2 end "
         "f(Obj()) local first = Released() "
         "for i = 1, 50 do f(i) end "
         "f(Obj()) out = first .. ' ' .. Released()",
         "1 2"},
        {"each of many calls releases its own object",
         "local function f(i) local t = Obj() return i end "
         "local seen = 0 "
         "for i = 1, 100 do f(i) if Released() == i then seen = seen + 1 end end "
         "out = tostring(seen)",
         "100"},
        {"the called closure itself, its only reference the call's slot",
         "local function make() local o = Obj() return function() local keep = o return 1 end end "
         "local r = make()() out = r .. ' ' .. Released()",
         "1 1"},
        {"a method's object and argument stay with the caller",
         "local C = {} C.__index = C "
         "function C:get(d) return self.v + d.v end "
         "local p, q = setmetatable({v = 1, o = Obj()}, C), {v = 2, o = Obj()} "
         "local s = p:get(q) + p:get(q) local kept = Released() p, q = nil, nil "
         "out = s .. ' ' .. kept .. ' ' .. Released()",
         "6 0 2"},
        {"a method's frame with a local object whose only reference it holds",
         "local C = {} C.__index = C "
         "function C:m(d) local t = Obj() return self.v + d end "
         "local p = setmetatable({v = 1}, C) "
         "local s = p:m(1) local first = Released() s = s + p:m(2) "
         "out = s .. ' ' .. first .. ' ' .. Released()",
         "5 1 2"},
        {"one object in two registers of the frame and nowhere else",
         "local function f(x) local t = Obj() local u = t return x end "
         "local r = f(1) local first = Released() r = r + f(2) "
         "out = r .. ' ' .. first .. ' ' .. Released()",
         "3 1 2"},
        {"an object the caller keeps, many times, then one that only the frame holds",
         "local function f(x) local y = x return 1 end "
         "local keep = Obj() "
         "for i = 1, 50 do f(keep) end "
         "local before = Released() f(Obj()) local after = Released() keep = nil "
         "out = before .. ' ' .. after .. ' ' .. Released()",
         "0 1 2"},
        {"a frame that holds its own closure, itself held by the caller",
         "local f f = function(n) local me = f local t = Obj() return n end "
         "local r = f(1) + f(2) out = r .. ' ' .. Released()",
         "3 2"},
        {"objects above and below one that only the frame holds",
         "local function f(a, b) local t = Obj() local c = a return b end "
         "local x, y = Obj(), Obj() local r = f(x, y) local first = Released() x, y = nil, nil "
         "out = type(r) .. ' ' .. first .. ' ' .. Released()",
         "table 1 2"},
        {"a closure held by the caller and the call's slot keeps its object until dropped",
         "local function make() local o = Obj() return function(x) local keep = o return x end end "
         "local f = make() local s = 0 for i = 1, 10 do s = s + f(i) end "
         "local kept = Released() f = nil "
         "out = s .. ' ' .. kept .. ' ' .. Released()",
         "55 0 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_frameReleased = 0;
        EXPECT_EQ(RunForOut(L, c.code), c.expected);
    }
}

TEST_F(FrameRelease, ACountThatSaturatedOutlivesEveryReturnUntilACollection)
{
    // A count at its limit stays there: the returns that drop the object's register or the
    // called closure leave it, and only a collection finds the object unreached.
    struct Case {
        const char *name;
        const char *code;  // sets out to the sum and the count released before collecting
        const char *expected;
    };
    const Case cases[] = {
        {"a method's object and argument",
         "local C = {} C.__index = C function C:get(d) local t = d return self.v end "
         "local function run() local p = setmetatable({v = 3, o = Obj()}, C) local many = {} "
         "for i = 1, 70000 do many[i] = p end "
         "local s = 0 for i = 1, 10 do s = s + p:get(p) end return s end "
         "local s = run() out = s .. ' ' .. Released()",
         "30 0"},
        {"the called closure",
         "local function make() local o = Obj() return function(x) local keep = o return x end end "
         "local function run() local f = make() local many = {} "
         "for i = 1, 70000 do many[i] = f end "
         "local s = 0 for i = 1, 10 do s = s + f(i) end return s end "
         "local s = run() out = s .. ' ' .. Released()",
         "55 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_frameReleased = 0;
        EXPECT_EQ(RunForOut(L, c.code), c.expected);
        ScriptCollectGarbage(L);
        EXPECT_EQ(g_frameReleased, 1);
    }
}

TEST_F(FrameRelease, AListOfOpenResultsLeavesNothingAboveTheFrame)
{
    // The constructor takes more results than the frame has registers: the ones stored above
    // the frame's top must not stay there once the list holds them.
    EXPECT_EQ(RunForOut(L, "local function many() return Obj(), Obj(), Obj(), Obj(), Obj(), Obj(), Obj(), Obj(), "
                           "Obj(), Obj(), Obj(), Obj() end "
                           "local t = {many()} local n = table.getn(t) t = nil "
                           "out = n .. ' ' .. Released()"),
              "12 12");
    // The same inside a function, whose frame is released on return anyway, and then a call
    // with open arguments.
    g_frameReleased = 0;
    EXPECT_EQ(RunForOut(L, "local function many() return Obj(), Obj(), Obj(), Obj(), Obj(), Obj(), Obj(), Obj() end "
                           "local function count(...) return arg.n end "
                           "local n = count(many()) "
                           "out = n .. ' ' .. Released()"),
              "8 8");
}

}  // namespace
