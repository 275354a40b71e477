// Cached lookups: an index through a metatable whose "__index" is the state's cached lookup
// function answers what an earlier call found, without the call, until a table the lookups
// read changes in any way; then the next index calls the function again and sees the change.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/script/assembler.h"
#include "tests/script/run_out.h"

namespace {

int g_calls = 0;

// A lookup like the class binder's: (t, key) -> the first value the tables of the list in the
// field `src' of t's metatable hold under the key, in list order; nothing when none does.
// Every table it reads is watched.
int ListLookup(scr_State *L)
{
    g_calls++;
    scr_settop(L, 2);
    if (!scr_getmetatable(L, 1))
        return 0;
    ScriptWatchTable(L, 3);
    scr_pushstring(L, "src");
    scr_rawget(L, 3);
    if (!scr_istable(L, 4))
        return 0;
    ScriptWatchTable(L, 4);
    for (int i = 1;; i++) {
        scr_rawgeti(L, 4, i);
        if (!scr_istable(L, -1))
            return 0;
        ScriptWatchTable(L, -1);
        scr_pushvalue(L, 2);
        scr_rawget(L, -2);
        if (!scr_isnil(L, -1))
            return 1;
        scr_pop(L, 2);
    }
}

// The same lookup, not the cached one: called at every index.
int OtherLookup(scr_State *L) { return ListLookup(L); }

std::string DumpFunction(scr_State *L)
{
    std::string out;
    scr_dump(
        L,
        [](scr_State *, const void *p, size_t size, void *data) {
            static_cast<std::string *>(data)->append(static_cast<const char *>(p), size);
            return 0;
        },
        &out);
    return out;
}

class LookupCacheTest : public ScriptOutTest {
protected:
    void SetUp() override
    {
        ScriptOutTest::SetUp();
        g_calls = 0;
        ScriptSetCachedIndex(L, ListLookup);
        SetFunction("lookup", ListLookup);
        SetFunction("other", OtherLookup);
        // setlist(t, v): precompiled code whose list-building instruction stores v as t[1], into
        // a table that is not new (the compiler never makes such code, a chunk may hold it).
        ScriptAsm setlist(2);
        setlist.ABx(OP_SETLIST, 0, 0);
        setlist.ABC(OP_RETURN, 0, 1, 0);
        setlist.Push(L);
        const std::string chunk = DumpFunction(L);
        scr_pop(L, 1);
        scr_pushstring(L, "setlistchunk");
        scr_pushlstring(L, chunk.data(), chunk.size());
        scr_settable(L, SCR_GLOBALSINDEX);
        ASSERT_EQ(Run("setlist = assert(loadstring(setlistchunk)) out = ''"), "");
    }
    // first, second: the tables of the list, second holding a = 1; obj's metatable mt has the
    // cached lookup as its "__index".
    void MakeObject(const std::string &more = "")
    {
        ASSERT_EQ(Run("first, second = {}, {a = 1}\n"
                      "list = {first, second}\n"
                      "mt = {__index = lookup, src = list}\n"
                      "obj = setmetatable({}, mt)\n" +
                      more + "\nout = ''"),
                  "");
    }
    // obj.a as text, read through the C interface: a script's store of it would change the
    // table of globals, which a lookup reads in some of the tests.
    std::string A()
    {
        scr_pushstring(L, "obj");
        scr_rawget(L, SCR_GLOBALSINDEX);
        scr_pushstring(L, "a");
        scr_gettable(L, -2);
        const char *const text = scr_tostring(L, -1);
        const std::string a = scr_isboolean(L, -1) ? (scr_toboolean(L, -1) ? "true" : "false")
                              : text                ? text
                                                    : scr_typename(L, scr_type(L, -1));
        scr_pop(L, 2);
        return a;
    }
    // A fresh state for each case of a table.
    void Restart()
    {
        TearDown();
        SetUp();
    }
};

TEST_F(LookupCacheTest, AFoundValueIsAnsweredAgainWithoutTheCall)
{
    MakeObject("function second.m(self) return self == obj end");
    EXPECT_EQ(Run("out = tostring(obj.a)"), "1");
    EXPECT_EQ(g_calls, 1);
    // By a field, a method call, a key in a register, a key made by a concatenation and the C
    // interface: all the same key, answered from what the first call found.
    EXPECT_EQ(Run("local k = 'a' out = tostring(obj.a) .. tostring(obj[k]) .. tostring(obj['' .. k])"), "111");
    EXPECT_EQ(Run("out = tostring(obj:m())"), "true");
    EXPECT_EQ(Run("out = tostring(obj:m())"), "true");
    EXPECT_EQ(g_calls, 2);  // m's first lookup
    scr_pushstring(L, "obj");
    scr_gettable(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "a");
    scr_gettable(L, -2);
    EXPECT_EQ(scr_tonumber(L, -1), 1);
    scr_pop(L, 2);
    EXPECT_EQ(g_calls, 2);
    // What is not found is asked for every time; other keys than strings are not kept.
    EXPECT_EQ(Run("out = tostring(obj.missing) .. tostring(obj.missing)"), "nilnil");
    EXPECT_EQ(g_calls, 4);
    EXPECT_EQ(Run("second[1] = 'one' out = obj[1] .. obj[1]"), "oneone");
    EXPECT_EQ(g_calls, 6);
    // The function is what scripts see and can call.
    EXPECT_EQ(Run("out = tostring(getmetatable(obj).__index == lookup) .. mt.__index(obj, 'a')"), "true1");
}

TEST_F(LookupCacheTest, OnlyTheCachedFunctionIsAnsweredWithoutTheCall)
{
    MakeObject("mt.__index = other");
    EXPECT_EQ(Run("out = obj.a .. obj.a"), "11");
    EXPECT_EQ(g_calls, 2);
    // Another cached function: what the first found is void, and the first is called each time.
    MakeObject();
    EXPECT_EQ(A(), "1");
    ScriptSetCachedIndex(L, OtherLookup);
    EXPECT_EQ(Run("out = obj.a .. obj.a"), "11");
    EXPECT_EQ(g_calls, 5);
}

TEST_F(LookupCacheTest, ACallHookSeesEveryCallOfTheFunction)
{
    MakeObject();
    EXPECT_EQ(A(), "1");
    ASSERT_EQ(Run("hooked = 0\n"
                  "debug.sethook(function() if debug.getinfo(2, 'f').func == lookup then hooked = hooked + 1 end end,"
                  " 'c')\n"
                  "local x, y = obj.a, obj.a\n"
                  "debug.sethook()\n"
                  "out = hooked"),
              "2");
    EXPECT_EQ(g_calls, 3);
}

struct ChangeCase {
    const char *before;  // run after MakeObject, before the first index
    const char *change;
    const char *answer;  // obj.a after the change
};

const ChangeCase kChangeCases[] = {
    // Stores of every instruction, into every table the lookup read.
    {"", "second.a = 2", "2"},
    {"", "first.a = 'new key'", "new key"},
    {"", "local k = 'a' first[k] = 'by register'", "by register"},
    {"", "second.a = nil", "nil"},
    {"", "list[1] = {a = 'replaced'}", "replaced"},
    {"", "mt.src = {{a = 'new list'}}", "new list"},
    {"", "setlist(list, {a = 'listed'})", "listed"},
    {"list[1] = _G a = 'global'", "a = 'existing global'", "existing global"},
    {"a = nil list[1] = _G", "a = 'new global'", "new global"},
    // Library functions and the C interface they use.
    {"", "rawset(first, 'a', 'raw')", "raw"},
    {"", "rawset(mt, 'src', {{a = 'raw list'}})", "raw list"},
    {"", "table.insert(list, 1, {a = 'inserted'})", "inserted"},
    {"", "table.remove(list)", "nil"},
    {"first.a = 'first' rank = {[first] = 2, [second] = 1}",
     "table.sort(list, function(x, y) return rank[x] < rank[y] end)", "1"},
    // Removals while a traversal runs (raw, which keeps the keys for `next'), a change made in a coroutine, and many keys added
    // (the tables move their entries as they grow).
    {"", "for k in pairs(second) do rawset(second, k, nil) end", "nil"},
    {"", "coroutine.wrap(function() second.a = 'coroutine' end)()", "coroutine"},
    {"", "for i = 1, 200 do second['k' .. i] = i end second.a = 'grown'", "grown"},
    {"", "for i = 3, 300 do list[i] = {} end list[1].a = 'long list'", "long list"},
};

TEST_F(LookupCacheTest, EveryChangeOfATableALookupReadCounts)
{
    for (const ChangeCase &c : kChangeCases) {
        Restart();
        MakeObject(c.before);
        const std::string before = A();
        const int calls = g_calls;
        EXPECT_EQ(A(), before) << c.change;
        EXPECT_EQ(g_calls, calls) << c.change;  // answered without the call
        ASSERT_EQ(Run(std::string(c.change) + "\nout = ''"), "") << c.change;
        EXPECT_EQ(A(), c.answer) << c.change;
        EXPECT_GT(g_calls, calls) << c.change;
    }
}

TEST_F(LookupCacheTest, AMetatableSetOnATableALookupReadCounts)
{
    MakeObject();
    EXPECT_EQ(A(), "1");
    const int calls = g_calls;
    ASSERT_EQ(Run("setmetatable(second, {__index = function() return 'from the metatable' end}) out = ''"), "");
    EXPECT_EQ(A(), "1");  // the lookup reads raw
    EXPECT_GT(g_calls, calls);
}

void PushGlobalValue(scr_State *L, const char *name)
{
    scr_pushstring(L, name);
    scr_gettable(L, SCR_GLOBALSINDEX);
}

TEST_F(LookupCacheTest, TheHostsStoresCount)
{
    const struct {
        const char *name;
        void (*change)(scr_State *L);
        const char *answer;
    } cases[] = {
        {"rawset",
         [](scr_State *L) {
             PushGlobalValue(L, "second");
             scr_pushstring(L, "a");
             scr_pushstring(L, "host rawset");
             scr_rawset(L, -3);
             scr_pop(L, 1);
         },
         "host rawset"},
        {"settable",
         [](scr_State *L) {
             PushGlobalValue(L, "first");
             scr_pushstring(L, "a");
             scr_pushstring(L, "host settable");
             scr_settable(L, -3);
             scr_pop(L, 1);
         },
         "host settable"},
        {"rawseti",
         [](scr_State *L) {
             PushGlobalValue(L, "list");
             scr_newtable(L);
             scr_pushstring(L, "a");
             scr_pushstring(L, "host rawseti");
             scr_rawset(L, -3);
             scr_rawseti(L, -2, 1);
             scr_pop(L, 1);
         },
         "host rawseti"},
        {"setmetatable and a collection",
         [](scr_State *L) {
             PushGlobalValue(L, "second");
             scr_newtable(L);
             scr_pushstring(L, "__mode");
             scr_pushstring(L, "k");
             scr_rawset(L, -3);
             scr_setmetatable(L, -2);
             scr_pushstring(L, "a");
             scr_pushnil(L);
             scr_rawset(L, -3);
             scr_pop(L, 1);
         },
         "nil"},
    };
    for (const auto &c : cases) {
        Restart();
        MakeObject();
        EXPECT_EQ(A(), "1") << c.name;
        c.change(L);
        EXPECT_EQ(A(), c.answer) << c.name;
    }
}

TEST_F(LookupCacheTest, AnEntryACollectionTakesFromAWeakTableCounts)
{
    MakeObject("setmetatable(second, {__mode = 'v'}) second.a = {} first.b = {}");
    EXPECT_EQ(Run("out = type(obj.a)"), "table");
    ScriptCollectGarbage(L);  // the table only `second' held goes
    EXPECT_EQ(A(), "nil");
    // A collection that takes nothing from a table a lookup read leaves the answers.
    MakeObject("setmetatable(second, {__mode = 'v'})");
    EXPECT_EQ(A(), "1");
    const int calls = g_calls;
    ScriptCollectGarbage(L);
    EXPECT_EQ(A(), "1");
    EXPECT_EQ(g_calls, calls);
}

TEST_F(LookupCacheTest, ManyKeysAndTheirChanges)
{
    // A metatable's answers for many keys, all right after the changes that void them.
    MakeObject("for i = 1, 1000 do second['k' .. i] = i end");
    ASSERT_EQ(Run("local sum = 0 for i = 1, 1000 do sum = sum + obj['k' .. i] end out = sum"), "500500");
    const int calls = g_calls;
    ASSERT_EQ(Run("local sum = 0 for i = 1, 1000 do sum = sum + obj['k' .. i] end out = sum"), "500500");
    EXPECT_EQ(g_calls, calls);
    ASSERT_EQ(Run("local sum = 0\n"
                  "for i = 1, 1000 do second['k' .. i] = 2 * i sum = sum + obj['k' .. i] end\n"
                  "out = sum"),
              "1001000");
}

// With no memory to keep answers in, every index calls the function and answers right.
TEST(LookupCacheMemoryTest, WithoutRoomToKeepAnswersEveryIndexCallsTheFunction)
{
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenWithLimit(&memory);
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    ScriptSetCachedIndex(L, ListLookup);
    scr_pushstring(L, "lookup");
    scr_pushcfunction(L, ListLookup);
    scr_settable(L, SCR_GLOBALSINDEX);
    ASSERT_EQ(RunForOut(L, "second = {a = 1}\n"
                           "obj = setmetatable({}, {__index = lookup, src = {second}})\n"
                           "out = ''"),
              "");
    g_calls = 0;
    memory.limit = memory.inUse;
    for (int round = 1; round <= 3; round++) {
        scr_pushstring(L, "obj");
        scr_rawget(L, SCR_GLOBALSINDEX);
        scr_pushstring(L, "a");
        scr_gettable(L, -2);
        EXPECT_EQ(scr_tonumber(L, -1), 1);
        scr_pop(L, 2);
        EXPECT_EQ(g_calls, round);
    }
    memory.limit = kScriptDefaultMemoryLimit;
    scr_close(L);
}

}  // namespace
