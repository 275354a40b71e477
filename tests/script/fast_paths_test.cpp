// The loop's shortcuts (method lookup through an __index table, field updates, number
// comparisons, concatenation of numbers, inline calls and returns) give what the general
// paths give, also after the tables they looked in have changed.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/script/run_out.h"

using FastPathTest = ScriptOutTest;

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

TEST_F(FastPathTest, MethodLookupFindsTheClassWhereverItsIndexEntryMovesAndKeepsRegisterCounts)
{
    // A method call's registers may still hold counted values (strings, tables) from the code
    // before it; the metatable's __index entry moves when it grows and may stop being a table.
    EXPECT_EQ(Run("local r = {}\n"
                  "local C = {} C.__index = C\n"
                  "function C:name() return 'n' .. self.id end\n"
                  "local o = setmetatable({id = 1}, C)\n"
                  "r[1] = o:name() .. o:name() .. o:name()\n"  // results stay in the registers
                  "for i = 1, 100 do C['k' .. i] = i end\n"       // C rehashes: __index moves
                  "r[2] = o:name()\n"
                  "local t = {o, o}\n"
                  "for i = 1, 3 do local s = t[1]:name() table.insert(r, s .. t[2]:name()) end\n"
                  "rawset(C, '__index', function(_, k) return function() return k end end)\n"
                  "table.insert(r, o:name())\n"
                  "C.__index = false\n"
                  "local ok, msg = pcall(function() return o:name() end)\n"
                  "table.insert(r, msg)\n"
                  "out = table.concat(r, ',')"),
              "n1n1n1,n1,n1n1,n1n1,n1n1,name,t:13: attempt to index a boolean value");
}

TEST_F(FastPathTest, IndexLookupFindsTheMetatableEntryWhereverItMoves)
{
    // The __index entry of a metatable is looked for where it was last found first; the
    // entry moves when the metatable grows, goes when it is removed, and metatables swap.
    EXPECT_EQ(Run("local r = {}\n"
                  "local A = {} A.__index = {v = 'a'}\n"
                  "local B = {x = 1} B.__index = {v = 'b'}\n"
                  "local o = setmetatable({}, A)\n"
                  "r[1] = o.v\n"
                  "for i = 1, 100 do A['k' .. i] = i end\n"  // A rehashes: the entry moves
                  "r[2] = o.v\n"
                  "A.__index = nil\n"  // removed: nothing is found
                  "r[3] = tostring(o.v)\n"
                  "A.__index = {v = 'c'}\n"  // a new entry, perhaps in another node
                  "r[4] = o.v\n"
                  "setmetatable(o, B)\n"
                  "r[5] = o.v\n"
                  "setmetatable(o, A)\n"
                  "rawset(A, '__index', function(t, k) return k .. '!' end)\n"
                  "r[6] = o.v\n"
                  "for i = 1, 100 do A['k' .. i] = nil end\n"
                  "r[7] = o.v\n"
                  "A.__index = nil B.__index = nil\n"
                  "local mt = {}\n"  // a metatable whose first lookup finds nothing
                  "local p = setmetatable({}, mt)\n"
                  "r[8] = tostring(p.v)\n"
                  "mt.__index = {v = 'late'}\n"
                  "r[9] = p.v\n"
                  "out = table.concat(r, ',')"),
              "a,a,nil,c,b,v!,v!,nil,late");
}

TEST_F(FastPathTest, ArrayReadsAndWritesByNumberMatchTheGeneralPath)
{
    // Integer keys inside the array part are read and written directly; every other number
    // key (fractions, zero, negatives, NaN, past the array part) takes the general path.
    EXPECT_EQ(Run("local t = {10, 20, 30}\n"
                  "t[1.5] = 'f' t[0] = 'z' t[-1] = 'n' t[4] = 40\n"
                  "local nan = 0/0\n"
                  "local r = {t[1], t[3], t[3.0], t[1.5], t[0], t[-1], t[4], tostring(t[5]), tostring(t[nan]),\n"
                  "  tostring(t[1e30]), tostring(t[-1e30])}\n"
                  "t[2] = 'two' t[3] = nil\n"
                  "r[12] = t[2] r[13] = tostring(t[3])\n"
                  "local ok, msg = pcall(function() t[nan] = 1 end)\n"
                  "r[14] = msg\n"
                  "local log = {}\n"
                  "local u = setmetatable({1, nil, 3}, {__index = function(_, k) return 'i' .. k end,\n"
                  "  __newindex = function(_, k, v) log[table.getn(log) + 1] = k .. '=' .. v end})\n"
                  "r[15] = u[1] .. u[2] .. u[3]\n"
                  "u[1] = 'x' u[2] = 'y'\n"  // an existing slot is set; an empty one goes to __newindex
                  "r[16] = u[1] .. tostring(rawget(u, 2)) .. table.concat(log, ';')\n"
                  "out = table.concat(r, ',')"),
              "10,30,30,f,z,n,40,nil,nil,nil,nil,two,nil,t:8: table index is NaN,1i23,xnil2=y");
}

TEST_F(FastPathTest, GlobalAssignmentsKeepMetamethodsAndRemoval)
{
    EXPECT_EQ(
        Run("g = 1\n"
            "g = 2\n"  // an existing global gets a new value
            "local r = {g}\n"
            "g = nil\n"
            "r[2] = tostring(rawget(_G, 'g'))\n"
            "local seen = {}\n"
            "setmetatable(_G, {__newindex = function(t, k, v) seen[table.getn(seen) + 1] = k rawset(t, k, v) end})\n"
            "h = 1 h = 2 g = 3\n"  // only new names reach __newindex
            "setmetatable(_G, nil)\n"
            "r[3] = table.concat(seen, ';') .. ':' .. h .. g\n"
            "out = table.concat(r, ',')"),
        "2,nil,h;g:23");
}

TEST_F(FastPathTest, HooksSetAndClearedWhileRunningTakeEffectAtTheNextInstruction)
{
    // A count hook installed by a called function counts from the caller's next instruction
    // on; one removed from inside the hook stops at once; a line hook set inside a loop
    // sees the loop's next line.
    EXPECT_EQ(Run("local n = 0\n"
                  "local function start() debug.sethook(function() n = n + 1 end, '', 1) end\n"
                  "start()\n"
                  "local x = 0\n"
                  "for i = 1, 10 do x = x + i end\n"
                  "debug.sethook()\n"
                  "local counted = n\n"
                  "local m = 0\n"
                  "debug.sethook(function() m = m + 1 if m == 3 then debug.sethook() end end, '', 1)\n"
                  "for i = 1, 100 do x = x + 1 end\n"
                  "local lines = {}\n"
                  "for i = 1, 2 do\n"
                  "  if i == 1 then debug.sethook(function(e, l) lines[table.getn(lines) + 1] = l end, 'l') end\n"
                  "end\n"
                  "debug.sethook()\n"
                  "out = counted .. ' ' .. m .. ' ' .. table.concat(lines, ';')"),
              "31 3 13;12;15");
}

TEST_F(FastPathTest, JoiningManyPiecesGivesTheBufferedJoinsText)
{
    // Long joins are measured first and built once; short ones use the auxiliary buffer.
    EXPECT_EQ(
        Run("local t = {}\n"
            "for i = 1, 40 do t[i] = (math.mod(i, 3) == 0) and i / 4 or ('p' .. i) end\n"
            "local long = table.concat(t, ', ')\n"
            "local parts = {}\n"
            "for i = 1, 40, 8 do parts[table.getn(parts) + 1] = table.concat(t, ', ', i, i + 7) end\n"
            "local r = {long == table.concat(parts, ', '), string.len(long), table.concat(t, '', 38),\n"
            "  table.concat(t, '-', 1, 20) == table.concat(t, '-', 1, 10) .. '-' .. table.concat(t, '-', 11, 20),\n"
            "  table.concat({}, 'x'), table.concat(t, ';', 41), string.sub(table.concat(t), 1, 12)}\n"
            "t[25] = {}\n"
            "local ok, msg = pcall(table.concat, t, ',')\n"
            "r[8] = msg\n"
            "for i = 1, table.getn(r) do r[i] = tostring(r[i]) end\n"
            "out = table.concat(r, '|')"),
        "true|193|p389.75p40|true|||p1p20.75p4p5|bad argument #1 to `?' (table contains non-strings)");
}

// The specialised instructions of the code the machine runs take the general paths for every
// operand kind they were not made for, and the stored code stays as it was compiled.
TEST_F(FastPathTest, TranslatedInstructionsGiveWhatTheGeneralOnesGive)
{
    const struct {
        const char *code;
        const char *expected;
    } cases[] = {
        {"local function f(a) return a + 1, a - 1, a * 2, a / 2 end out = table.concat({f('4')}, ' ')", "5 3 8 2"},
        {"local function f(a, b) return a + b end out = f('1', 2)", "3"},
        {"local V = {__add = function(a, b) return 'add' end, __lt = function() return true end}\n"
         "local function f(a) return a + 1 end local function g(a, b) return a < b end\n"
         "out = f(setmetatable({}, V)) .. tostring(g(setmetatable({}, V), setmetatable({}, V)))",
         "addtrue"},
        {"local function f(a) if 3 <= a then return 'le' end return 'gt' end out = f(2) .. f(3)", "gtle"},
        {"local function f(a) return a == 1, 1 == a, a == 'x', 'x' == a end\n"
         "local r = {f('1')} local s = {f(1)} local t = {f('x')}\n"
         "out = tostring(r[1]) .. tostring(r[2]) .. tostring(s[2]) .. tostring(t[4])",
         "falsefalsetruetrue"},
        {"local function f(t) t.n = t.n + 1 return t.n end out = f({n = 1}) .. f({n = '1'})", "22"},
        {"local function f(a) return a < 1 end local _, m = pcall(f, 'x') out = m",
         "t:1: attempt to compare string with number"},
        {"local function f(t) return t.x end local _, m = pcall(f, nil) out = m",
         "t:1: attempt to index local `t' (a nil value)"},
        {"local function f() return 1, 2, 3 end local a = f() local b, c, d, e = f() "
         "out = a .. b .. c .. d .. tostring(e)",
         "1123nil"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
    EXPECT_EQ(Run("local function f(a, t) if a < 2 and a == 1 then t.k = a + 1 end return t.k end\n"
                  "local before = string.dump(f)\n"
                  "f(1, {})\n"
                  "out = tostring(before == string.dump(f))"),
              "true");
}

// A table whose __call is a C function (as a bound game-object method is) is called without
// the general call step: the function gets the table and the arguments, and every result
// count, a script __call, a missing one, a call hook and a yield keep the general behaviour.
TEST_F(FastPathTest, TablesCalledThroughACFunctionGetThemselvesAndTheirArguments)
{
    scr_pushstring(L, "echo");
    scr_pushcfunction(L, [](scr_State *L1) {
        const int n = scr_gettop(L1);
        scr_pushnumber(L1, scr_Number(n));
        scr_insert(L1, 1);
        return n + 1;  // the count, then everything it got
    });
    scr_settable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(Run("local t = setmetatable({}, {__call = echo})\n"
                  "local n, s, a, b, c = t(1, 'x')\n"
                  "local r = {n, tostring(s == t), a, b, tostring(c)}\n"
                  "local all = {t(5, 6)}\n"
                  "r[6] = table.getn(all) .. all[3] .. all[4]\n"
                  "local one = t(7)\n"
                  "r[7] = one\n"
                  "local sum = 0\n"
                  "for i = 1, 100 do t(i) local k = t(i, i) sum = sum + k end\n"
                  "r[8] = sum\n"
                  "r[9] = setmetatable({}, {__call = function(self, x) return x * 2 end})(21)\n"
                  "local bad = setmetatable({}, {})\n"
                  "r[10] = ({pcall(function() return bad(1) end)})[2]\n"
                  "local calls = 0\n"
                  "debug.sethook(function() calls = calls + 1 end, 'c')\n"
                  "t(1)\n"
                  "debug.sethook()\n"
                  "r[11] = tostring(calls >= 1)\n"
                  "local co = coroutine.wrap(function() local v = t(coroutine.yield(1)) return v end)\n"
                  "co()\n"
                  "r[12] = co(9)\n"
                  "out = table.concat(r, ' ')"),
              "3 true 1 x nil 456 2 300 42 t:13: attempt to call a table value true 2");
}

// A long join whose text is already a string gives that very string (a key it names finds
// the same entry), and one whose text is new is a string like any other.
TEST_F(FastPathTest, ALongJoinIsTheStringOfItsText)
{
    EXPECT_EQ(Run("local pieces = {}\n"
                  "for i = 1, 30 do pieces[i] = 'ab' end\n"
                  "local before = string.rep('ab', 30)\n"
                  "local keys = {[before] = 'found'}\n"
                  "local joined = table.concat(pieces)\n"
                  "local fresh = table.concat(pieces, 1)\n"
                  "local again = table.concat(pieces, 1)\n"
                  "keys[fresh] = 'fresh'\n"
                  "out = keys[joined] .. ' ' .. tostring(joined == before) .. ' ' .. keys[again] ..\n"
                  "  ' ' .. string.len(fresh) .. ' ' .. string.sub(fresh, 1, 6)"),
              "found true fresh 89 ab1ab1");
}

TEST_F(FastPathTest, ExpressionCallsOfCFunctionsKeepTheFirstResultAndReleaseTheRest)
{
    // A C function called for one value: several results, none, a function whose only
    // reference was its own slot, a table called through a C __call, results still referenced
    // by what follows, and a return hook that sees each return.
    EXPECT_EQ(Run("local r = {}\n"
                  "r[1] = string.byte('abc', 1, 3)\n"
                  "r[2] = string.gsub('aaa', 'a', 'b')\n"
                  "local z = table.insert({}, 1)\n"
                  "r[3] = tostring(z)\n"
                  "r[4] = coroutine.wrap(function() return {k = 7} end)().k\n"
                  "local c = setmetatable({}, {__call = rawequal})\n"
                  "r[5] = tostring(c(c)) .. tostring(c(1))\n"
                  "r[6] = string.rep('ab', 3) .. string.rep('c', 2) .. string.len(string.rep('d', 4))\n"
                  "local n = 0\n"
                  "debug.sethook(function(e) n = n + 1 end, 'r')\n"
                  "local q = string.len('xyz') + string.len('ab')\n"
                  "debug.sethook()\n"
                  "r[7] = q .. ':' .. n\n"
                  "out = table.concat(r, ',')"),
              "97,bbb,nil,7,truefalse,abababcc4,5:3");
}

TEST_F(FastPathTest, ReturnsCloseTheUpvaluesOfFunctionsThatMakeClosuresOnly)
{
    // Closures made by the returning function keep the values its registers had; functions
    // that make none, called in between (also from inside a closure), leave them alone.
    EXPECT_EQ(Run("local function plain(a, b) return a + b end\n"
                  "local function maker(x)\n"
                  "  local y = x * 2\n"
                  "  local get = function() return x + y end\n"
                  "  local set = function(v) y = plain(v, 1) end\n"
                  "  return get, set\n"
                  "end\n"
                  "local g1, s1 = maker(1)\n"
                  "local g2, s2 = maker(10)\n"
                  "local r = {g1(), g2()}\n"
                  "s1(5)\n"
                  "r[3] = g1() r[4] = g2()\n"
                  "local function inner(n) local t = {} for i = 1, n do local j = i t[i] = function() return j end end\n"
                  "  return t, plain(n, 0) end\n"
                  "local fs, m = inner(3)\n"
                  "r[5] = fs[1]() + fs[2]() * 10 + fs[3]() * 100 r[6] = m\n"
                  "out = table.concat(r, ',')"),
              "3,30,7,30,321,3");
}

TEST_F(FastPathTest, ReturnsOfNoneOneAndMoreValuesFillEveryWantedCount)
{
    // Each returning count (none, one, two) against each wanted count (none, one, two, all),
    // with counted values among the results and in the returning frames.
    EXPECT_EQ(Run("local t = {}\n"
                  "local function r0(x) local y = {x} end\n"
                  "local function r1(x) local y = {x} return x end\n"
                  "local function r2(x) local y = {x} return x, y end\n"
                  "local function show(...) local s = arg.n .. ':'\n"
                  "  for i = 1, arg.n do s = s .. type(arg[i]) end return s end\n"
                  "local r = {}\n"
                  "for _, f in ipairs({r0, r1, r2}) do\n"
                  "  f(t)\n"
                  "  local a = f(t)\n"
                  "  local b, c = f(t)\n"
                  "  r[table.getn(r) + 1] = type(a) .. ',' .. type(b) .. ',' .. type(c) .. ',' .. show(f(t))\n"
                  "end\n"
                  "local function tail(x) return r1(x) end\n"
                  "local p, q = tail('s')\n"
                  "r[table.getn(r) + 1] = p .. type(q)\n"
                  "out = table.concat(r, ' ')"),
              "nil,nil,nil,0: table,table,nil,1:table table,table,table,2:tabletable snil");
}

TEST_F(FastPathTest, EachStateFindsMethodsAndCallHandlersByItsOwnEventNames)
{
    // Two states side by side, each with its own "__index" and "__call" strings: lookups
    // through classes and called tables work in both, whichever was opened or used first.
    scr_State *const other = scr_open();
    ScriptOpenLibraries(other);
    const std::string src = "local C = {} C.__index = C\n"
                            "function C:f(x) return x + 1 end\n"
                            "local o = setmetatable({}, C)\n"
                            "local called = setmetatable({}, {__call = function(self, a) return a * 2 end})\n"
                            "out = o:f(1) .. ',' .. called(5) .. ',' .. tostring(rawget(o, 'f'))";
    EXPECT_EQ(RunForOut(other, src), "2,10,nil");
    EXPECT_EQ(Run(src), "2,10,nil");
    scr_close(other);
    EXPECT_EQ(Run(src), "2,10,nil");
}
