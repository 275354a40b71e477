// Field reads and writes by name, and the metatable's kept copy of its "__index" value: every
// way a script or the C interface changes a metatable is seen by the next lookup, at every
// step of a class chain, and reads by name find every key of a chain, removed keys excepted.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/script/run_out.h"

namespace {

class TableFieldCacheTest : public ScriptOutTest {};

// Each case: a class set-up before a first call (which the metatable then keeps), a change,
// and what a method call and a field read give after it.
struct IndexChangeCase {
    const char *name;
    // Script text pasted into the chunk after the first calls, where the class C, its metatable M
    // and the object o are locals it may change.
    const char *change;
    // Two words: what o:f() gives, then what o.v reads. A lookup that raises gives "error", and a
    // field found nowhere reads as "nil".
    const char *expected;
};

// Both lookups gave 'old' before the change, so "old old" means the class must still be found.
// With __index nil, calling o.f fails while reading o.v just gives nil. With false, the lookup
// itself tries to index a boolean, so both fail. The function case answers 'v' with the key
// itself, hence "fn v".
const IndexChangeCase kIndexChangeCases[] = {
    {"field store of a new table", "M.__index = {f = function() return 'new' end, v = 'nv'}", "new nv"},
    {"store with a built key", "local k = '__in' .. 'dex' M[k] = {f = function() return 'built' end}", "built nil"},
    {"store with a key in a register", "local k = '__index' M[k] = {f = function() return 'reg' end}", "reg nil"},
    {"rawset of a table", "rawset(M, '__index', {f = function() return 'raw' end, v = 'rv'})", "raw rv"},
    {"rawset of a function",
     "rawset(M, '__index', function(t, k) return k == 'f' and function() return 'fn' end or k end)", "fn v"},
    {"field store of nil", "M.__index = nil", "error nil"},
    {"field store of false", "M.__index = false", "error error"},
    {"the class itself changes", "C.f = function() return 'changed' end C.v = 'cv'", "changed cv"},
    {"the class grows and moves", "for i = 1, 200 do C['k' .. i] = i end", "old old"},
    {"the metatable grows and moves", "for i = 1, 200 do M['k' .. i] = i end", "old old"},
    {"the metatable grows, then the entry changes",
     "for i = 1, 200 do M['k' .. i] = i end M.__index = {f = function() return 'late' end}", "late nil"},
    {"removed and put back", "M.__index = nil M.__index = C", "old old"},
    {"an unrelated field of the metatable", "M.other = 1", "old old"},
    {"another metatable", "setmetatable(o, {__index = {f = function() return 'other' end, v = 'ov'}})",
     "other ov"},
    {"table.insert into the metatable", "table.insert(M, 1) M.__index = {v = 'ti'}", "error ti"},
    {"the instance shadows", "rawset(o, 'f', function() return 'own' end) o.v = 'ownv'", "own ownv"},
};

class IndexChangeTest : public TableFieldCacheTest, public ::testing::WithParamInterface<IndexChangeCase> {};

// Each lookup after the change runs in its own pcall, so a method call that fails does not hide
// what the field read gives. If the assert before the change fails, Run returns its message and
// the comparison fails too.
TEST_P(IndexChangeTest, NextLookupSeesTheChange)
{
    const IndexChangeCase &c = GetParam();
    const std::string src = std::string("local C = {v = 'old'}\n"
                                         "function C:f() return 'old' end\n"
                                         "local M = {__index = C}\n"
                                         "local o = setmetatable({}, M)\n"
                                         "local first = o:f() .. o.v .. o:f()\n"  // M keeps its entry's value
                                         "assert(first == 'oldoldold', first)\n") +
                            c.change +
                            "\n"
                            "local ok, a = pcall(function() return o:f() end)\n"
                            "local ok2, b = pcall(function() return o.v end)\n"
                            "out = (ok and a or 'error') .. ' ' .. (ok2 and tostring(b) or 'error')";
    EXPECT_EQ(Run(src), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, IndexChangeTest, ::testing::ValuesIn(kIndexChangeCases));

// Each case puts a method of the object's own in it some way after calls that found the
// class's: the lookup then finds the object's own, and the class's again once it goes.
struct OwnKeyCase {
    const char *name;
    // Script text that must leave o.f equal to the local function own. It may also put a new
    // object in o, with M as its metatable.
    const char *put;
};

// Some cases add keys after the method, so that it must be found again once the table has grown;
// others add them first. The last two replace o with an object that already has f when it gets its
// metatable, so no earlier lookup has missed in it.
const OwnKeyCase kOwnKeyCases[] = {
    {"field store", "o.f = own"},
    {"rawset", "rawset(o, 'f', own)"},
    {"store with a built key", "o['f' .. string.rep('', 3)] = own"},
    {"store with a key in a register", "local k = 'f' o[k] = own"},
    {"after many other keys", "for i = 1, 100 do o['k' .. i] = i end o.f = own"},
    {"before many other keys", "o.f = own for i = 1, 100 do o['k' .. i] = i end"},
    {"before the array part grows", "o.f = own for i = 1, 100 do o[i] = i end"},
    {"removed, the table rebuilt, put back",
     "o.f = own o.f = nil for i = 1, 40 do o['k' .. i] = i end for i = 1, 40 do o['k' .. i] = nil end o.f = own"},
    {"a new object from a constructor", "o = setmetatable({f = own, g = 1}, M)"},
    {"a new object with the key among many", "local t = {} for i = 1, 50 do t['k' .. i] = i end t.f = own o = setmetatable(t, M)"},
};

class OwnKeyTest : public TableFieldCacheTest, public ::testing::WithParamInterface<OwnKeyCase> {};

// Two calls reach the class's method first, so the object has already been searched for f without
// success. After the put its own method must win, and after the raw store of nil the search must
// go on to the class again.
TEST_P(OwnKeyTest, TheObjectsOwnMethodIsFound)
{
    const OwnKeyCase &c = GetParam();
    const std::string src = std::string("local C = {}\n"
                                         "function C:f() return 'class' end\n"
                                         "local M = {__index = C}\n"
                                         "local o = setmetatable({x = 1, y = 2}, M)\n"
                                         "local function own() return 'own' end\n"
                                         "local before = o:f() .. o:f()\n") +
                            c.put +
                            "\n"
                            "local after = o:f()\n"
                            "rawset(o, 'f', nil)\n"
                            "out = before .. ' ' .. after .. ' ' .. o:f()";
    EXPECT_EQ(Run(src), "classclass own class") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Puts, OwnKeyTest, ::testing::ValuesIn(kOwnKeyCases));

TEST_F(TableFieldCacheTest, AnObjectsOwnMethodPutFromCIsFound)
{
    ASSERT_EQ(Run("C = {f = function() return 'class' end}\n"
                  "o = setmetatable({x = 1}, {__index = C})\n"
                  "out = o:f()"),
              "class");
    const std::string ownSrc = "return function() return 'own' end";
    scr_pushstring(L, "o");
    scr_gettable(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "f");
    ASSERT_EQ(scrL_loadbuffer(L, ownSrc.data(), ownSrc.size(), "=k"), 0);
    scr_call(L, 0, 1);
    // The stack holds o, "f" and the function the chunk returned, so the table is at -3. The store
    // takes the upper two, and the pop below removes o.
    scr_rawset(L, -3);
    scr_pop(L, 1);
    EXPECT_EQ(Run("out = o:f()"), "own");
}

TEST_F(TableFieldCacheTest, ChangesThroughTheCInterfaceAreSeen)
{
    ASSERT_EQ(Run("C = {f = function() return 'c' end}\n"
                  "M = {__index = C}\n"
                  "o = setmetatable({}, M)\n"
                  "out = o:f()"),
              "c");
    // scr_settable and scr_rawset on the metatable, each followed by a lookup.
    scr_pushstring(L, "M");
    // M stays on the stack through the Run calls between, each of which leaves the stack as it
    // found it, so every store below finds it at -3 under the key and value.
    scr_gettable(L, SCR_GLOBALSINDEX);
    const std::string setSrc = "return {f = function() return 'set' end}";
    const std::string rawsetSrc = "return {f = function() return 'rawset' end}";
    scr_pushstring(L, "__index");
    ASSERT_EQ(scrL_loadbuffer(L, setSrc.data(), setSrc.size(), "=k"), 0);
    scr_call(L, 0, 1);
    scr_settable(L, -3);
    EXPECT_EQ(Run("out = o:f()"), "set");
    scr_pushstring(L, "__index");
    ASSERT_EQ(scrL_loadbuffer(L, rawsetSrc.data(), rawsetSrc.size(), "=k"), 0);
    scr_call(L, 0, 1);
    scr_rawset(L, -3);
    EXPECT_EQ(Run("out = o:f()"), "rawset");
    scr_pushstring(L, "__index");
    scr_pushnil(L);
    scr_rawset(L, -3);
    scr_pop(L, 1);
    EXPECT_EQ(Run("out = tostring(o.f)"), "nil");
}

// Each class is its own __index and has the class before it as metatable. The middle class is
// floor(n / 2) + 1: the third for 5, and for 1 the base class itself, whose m is replaced.
// Pointing its __index elsewhere then bypasses its own m, because the object's lookup reaches a
// class's methods only through __index.
TEST_F(TableFieldCacheTest, ClassChainsOfEveryDepthFindTheNearestMethod)
{
    // Depth d: the method is found d steps up; changing a class in the middle is seen.
    EXPECT_EQ(Run("local r = {}\n"
                  "local function chain(n)\n"
                  "  local classes = {}\n"
                  "  for i = 1, n do\n"
                  "    local c = {} c.__index = c\n"
                  "    if i > 1 then setmetatable(c, classes[i - 1]) end\n"
                  "    classes[i] = c\n"
                  "  end\n"
                  "  classes[1].m = function() return 'base' end\n"
                  "  return classes, setmetatable({}, classes[n])\n"
                  "end\n"
                  "for _, n in ipairs({1, 2, 3, 5, 20}) do\n"
                  "  local classes, o = chain(n)\n"
                  "  local a = o:m() .. o:m()\n"
                  "  local mid = classes[math.floor(n / 2) + 1]\n"
                  "  mid.m = function() return 'mid' .. n end\n"
                  "  local b = o:m()\n"
                  "  mid.__index = {m = function() return 'moved' end}\n"
                  "  local c = o:m()\n"
                  "  table.insert(r, a .. '/' .. b .. '/' .. c)\n"
                  "end\n"
                  "out = table.concat(r, ',')"),
              "basebase/mid1/moved,basebase/mid2/moved,basebase/mid3/moved,basebase/mid5/moved,"
              "basebase/mid20/moved");
}

// The call between the two assignments finds the first value through the metatable, so the second
// assignment must replace an entry already in use.
TEST_F(TableFieldCacheTest, AGlobalsTableAsMetatableSeesGlobalAssignments)
{
    // Assigning an existing global takes the loop's shortcut for globals.
    EXPECT_EQ(Run("__index = {f = function() return 'g1' end}\n"
                  "local o = setmetatable({}, getfenv and getfenv(1) or _G)\n"
                  "local a = o:f()\n"
                  "__index = {f = function() return 'g2' end}\n"
                  "out = a .. o:f()"),
              "g1g2");
}

TEST_F(TableFieldCacheTest, AnIndexLoopEndsWithTheLoopError)
{
    // C is both its own metatable and its own __index, so a missing key leads back to C until the
    // interpreter raises an error. The second attempt must fail like the first. The messages name
    // the chunk's third and fourth lines, so adding a line above them changes the expected text.
    EXPECT_EQ(Run("local C = {} C.__index = C setmetatable(C, C)\n"
                  "local o = setmetatable({}, C)\n"
                  "local ok, msg = pcall(function() return o:missing() end)\n"
                  "local ok2, msg2 = pcall(function() return o:missing() end)\n"
                  "out = tostring(ok) .. ' ' .. msg .. ' ' .. msg2"),
              "false t:3: loop in gettable t:4: loop in gettable");
}

TEST_F(TableFieldCacheTest, AWeakMetatableWhoseClassIsCollectedFindsNothing)
{
    // The metatable holds its class only weakly (the class refers to itself, so counts alone
    // never free it); once a collection clears the entry, lookups find nothing.
    ASSERT_EQ(Run("M = setmetatable({}, {__mode = 'v'})\n"
                  "local function class() local c = {f = function() return 'c' end} c.self = c M.__index = c end\n"
                  "class()\n"
                  "o = setmetatable({}, M)\n"
                  "function call() return o:f() end\n"
                  "out = call() .. call() .. o.f()"),
              "ccc");
    // The first chunk has ended, so none of its locals holds the class when the collection runs.
    // The global function then repeats, from the same code, the lookup that found the class
    // before.
    ScriptCollectGarbage(L);
    EXPECT_EQ(Run("local ok = pcall(call)\n"
                  "out = tostring(rawget(M, '__index')) .. ' ' .. tostring(ok) .. ' ' .. tostring(o.f)"),
              "nil false nil");
}

// The source spells out every key as a name, as in t.f12, so each access uses a constant key
// rather than one built at run time. Each size n adds one group sum:sum2:cnt:sum3; for n = 3 it is
// 6:5:2:-8.
TEST_F(TableFieldCacheTest, ReadsAndWritesByNameFindEveryKeyOfAChain)
{
    // Tables of many sizes: every key read and rewritten by name, some removed and put back;
    // chains of colliding keys are walked past their main positions.
    std::string src = "local r = {}\nfor _, n in ipairs({1, 2, 3, 7, 8, 9, 31, 64}) do\n  local t = {}\n";
    for (int k = 1; k <= 64; k++)
        src += "  if n >= " + std::to_string(k) + " then t.f" + std::to_string(k) + " = " + std::to_string(k) +
               " end\n";
    src += "  local sum = 0\n";
    for (int k = 1; k <= 64; k++)
        src += "  sum = sum + (t.f" + std::to_string(k) + " or 0)\n";
    // Doubles f1, f4, f7 and so on. The test for presence keeps keys above n absent; for n = 3
    // only f1 changes, from 1 to 2.
    for (int k = 1; k <= 64; k += 3)
        src += "  if t.f" + std::to_string(k) + " then t.f" + std::to_string(k) + " = t.f" + std::to_string(k) +
               " * 2 end\n";
    // Removes f2, f7 and so on up to f62, including keys the table never had. For n = 3 that
    // leaves f1 = 2 and f3 = 3, so sum2 is 5 and pairs counts 2.
    for (int k = 2; k <= 64; k += 5)
        src += "  t.f" + std::to_string(k) + " = nil\n";
    src += "  local sum2, cnt = 0, 0\n";
    for (int k = 1; k <= 64; k++)
        src += "  sum2 = sum2 + (t.f" + std::to_string(k) + " or 0)\n";
    src += "  for _ in pairs(t) do cnt = cnt + 1 end\n";
    // Stores -1 under the same thirteen keys, present before or not, so small tables gain new
    // ones. For n = 3, 5 - 13 gives sum3 = -8.
    for (int k = 2; k <= 64; k += 5)
        src += "  t.f" + std::to_string(k) + " = -1\n";
    src += "  local sum3 = 0\n";
    for (int k = 1; k <= 64; k++)
        src += "  sum3 = sum3 + (t.f" + std::to_string(k) + " or 0)\n";
    src += "  table.insert(r, sum .. ':' .. sum2 .. ':' .. cnt .. ':' .. sum3)\nend\nout = table.concat(r, ' ')";
    // Expected values, worked out here the same way.
    std::string expected;
    for (int n : {1, 2, 3, 7, 8, 9, 31, 64}) {
        // Zero stands for an absent key, as "or 0" does in the script, so doubling or adding one
        // changes nothing. Slot 0 is unused.
        long v[65] = {};
        for (int k = 1; k <= n; k++)
            v[k] = k;
        long sum = 0;
        for (int k = 1; k <= 64; k++)
            sum += v[k];
        for (int k = 1; k <= 64; k += 3)
            v[k] *= 2;
        bool present[65] = {};
        for (int k = 1; k <= n; k++)
            present[k] = true;
        for (int k = 2; k <= 64; k += 5) {
            v[k] = 0;
            present[k] = false;
        }
        long sum2 = 0;
        int cnt = 0;
        for (int k = 1; k <= 64; k++) {
            sum2 += v[k];
            cnt += present[k] ? 1 : 0;
        }
        for (int k = 2; k <= 64; k += 5)
            v[k] = -1;
        long sum3 = 0;
        for (int k = 1; k <= 64; k++)
            sum3 += v[k];
        if (!expected.empty())
            expected += ' ';
        expected += std::to_string(sum) + ":" + std::to_string(sum2) + ":" + std::to_string(cnt) + ":" +
                    std::to_string(sum3);
    }
    EXPECT_EQ(Run(src), expected);
}

}  // namespace
