// Strings built at run time (concatenations, the string library's results) are made without
// the string table. To scripts and to the C interface they behave as every other string:
// equal texts are equal, one text is one table key, and the collector frees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/state.h"
#include "script/string_table.h"
#include "script/table.h"
#include "tests/script/run_out.h"

namespace {

// Counts the bytes a state holds, to see what its close gives back.
struct LooseTestHeap {
    int64_t bytes = 0;
};
void *LooseTestAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    LooseTestHeap *heap = static_cast<LooseTestHeap *>(ud);
    heap->bytes += int64_t(newsize) - (block != nullptr ? int64_t(oldsize) : 0);
    if (newsize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newsize);
}

class LooseStringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open(LooseTestAlloc, &heap);
        ScriptOpenLibraries(L);
    }
    void TearDown() override
    {
        if (L != nullptr)
            scr_close(L);
    }
    // Runs src and returns the global "out" as text, or the error message.
    std::string Run(const std::string &src) { return RunForOut(L, src); }
    int LooseCount() const
    {
        int n = 0;
        for (const GCObject *o = G(L)->loosestr; o != nullptr; o = o->next)
            n++;
        return n;
    }
    TString *StringAt(int idx)
    {
        EXPECT_EQ(scr_type(L, idx), SCR_TSTRING);
        const TValue *o = idx > 0 ? L->base + (idx - 1) : L->top + idx;
        return tsvalue(o);
    }

    LooseTestHeap heap;
    scr_State *L = nullptr;
};

TEST_F(LooseStringTest, EveryWayOfComparingSeesTheTextNotTheObject)
{
    // Each case is a script expression that must be true.
    const char *const cases[] = {
        "a .. b == 'xy'",                      // against a constant, either side
        "'xy' == a .. b",                      //
        "not (a .. b ~= 'xy')",                //
        "a .. b ~= 'xz'",                      //
        "(a .. b) == (string.sub('wxy', 2))",  // two loose strings
        "(a .. b) == t",                       // a loose and a table string
        "rawequal(a .. b, 'xy')",              //
        "a .. b < 'xz' and 'xx' < a .. b",     // order by the bytes
        "string.rep('ab', 2) == 'abab'",       //
        "string.format('%d-%s', 3, 'q') == '3-q'",
        "('1' .. '0') + 1 == 11",  // arithmetic converts them as any string
        "string.sub('hello', 2, 3) ~= 'el' == false",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Run(std::string("local a, b, t = 'x', 'y', 'xy'\nout = tostring(") + c + ")"), "true");
    }
}

TEST_F(LooseStringTest, ALooseKeyIsTheSameKeyAsItsTextEverywhere)
{
    struct Case {
        const char *code;
        const char *expected;
    };
    const Case cases[] = {
        {"local t = {}\n"
         "local k = 'ke' .. 'y'\n"
         "t[k] = 1\n"                   // a new key
         "t['key'] = t['key'] + 1\n"    // the constant finds it
         "t['k' .. 'ey'] = t[k] + 1\n"  // another loose string finds it
         "local n = 0\n"
         "for key, v in pairs(t) do n = n + 1 end\n"
         "local after = next(t, 'k' .. 'ey')\n"  // next from a loose key
         "out = t.key .. ' ' .. n .. ' ' .. tostring(after)",
         "3 1 nil"},
        // Removal by a loose key, and a loose key meeting a table string already in the table.
        {"local t = {name = 1, other = 2}\n"
         "t['na' .. 'me'] = nil\n"
         "local n = 0\n"
         "for k in pairs(t) do n = n + 1 end\n"
         "t[string.sub('xother', 2)] = 5\n"
         "out = n .. ' ' .. tostring(t.name) .. ' ' .. t.other",
         "1 nil 5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.code), c.expected) << c.code;
}

TEST_F(LooseStringTest, NamesBuiltAtRunTimeReachGlobalsMethodsAndMetamethods)
{
    EXPECT_EQ(Run("local C = {}\n"
                  "local mt = {}\n"
                  "mt['__in' .. 'dex'] = C\n"  // a metamethod whose name was built
                  "function C.hello(self) return 'hi' end\n"
                  "local o = setmetatable({}, mt)\n"
                  "local m = 'hel' .. 'lo'\n"
                  "local r = o[m](o)\n"  // a method named by a loose string
                  "_G['my' .. 'global'] = 7\n"
                  "out = r .. ' ' .. myglobal .. ' ' .. type(_G['pri' .. 'nt'])"),
              "hi 7 function");
}

TEST_F(LooseStringTest, CapturesCountedAsKeysGiveOneEntryPerWord)
{
    EXPECT_EQ(Run("local count, order = {}, {}\n"
                  "for w in string.gfind('b a b c a b', '%a+') do\n"
                  "  if not count[w] then order[table.getn(order) + 1] = w end\n"
                  "  count[w] = (count[w] or 0) + 1\n"
                  "end\n"
                  "local parts = {}\n"
                  "for i = 1, table.getn(order) do\n"
                  "  local w = order[i]\n"
                  "  parts[i] = w .. '=' .. count[w]\n"
                  "end\n"
                  "out = table.concat(parts, ',')"),
              "b=3,a=2,c=1");
}

TEST_F(LooseStringTest, AKeyTakesTheTableStringOrBecomesIt)
{
    // "fresh" text exists nowhere else: the loose string itself becomes the table's string.
    scr_newtable(L);
    scr_pushstring(L, "fre");
    scr_pushstring(L, "sh");
    scr_concat(L, 2);
    TString *loose = StringAt(-1);
    ASSERT_FALSE(loose->interned);
    scr_pushvalue(L, -1);
    scr_pushnumber(L, 1);
    scr_settable(L, 1);
    EXPECT_TRUE(loose->interned);
    scr_pushstring(L, "fresh");
    EXPECT_EQ(StringAt(-1), loose);  // the table's string now
    scr_pop(L, 2);
    // "__index" is in the string table already: the key is that string, the loose one stays
    // loose.
    scr_pushstring(L, "__in");
    scr_pushstring(L, "dex");
    scr_concat(L, 2);
    TString *twin = StringAt(-1);
    ASSERT_FALSE(twin->interned);
    scr_pushvalue(L, -1);
    scr_pushboolean(L, 1);
    scr_rawset(L, 1);
    EXPECT_FALSE(twin->interned);
    scr_pushnil(L);
    int keys = 0;
    while (scr_next(L, 1) != 0) {
        if (scr_type(L, -2) == SCR_TSTRING && std::string(scr_tostring(L, -2)) == "__index") {
            EXPECT_TRUE(StringAt(-2)->interned);
            EXPECT_NE(StringAt(-2), twin);
        }
        keys++;
        scr_pop(L, 1);
    }
    EXPECT_EQ(keys, 2);
    // The C interface's comparisons and reads see the text.
    scr_pushstring(L, "__index");
    EXPECT_TRUE(scr_rawequal(L, -1, -2));
    EXPECT_TRUE(scr_equal(L, -1, -2));
    scr_pop(L, 1);
    scr_rawget(L, 1);
    EXPECT_TRUE(scr_toboolean(L, -1));
}

// A long key built at run time has its table hash worked out with its lookup's hash, which
// gives the value the string table's own hash gives, whichever string the table then keeps: the
// loose one (a new text), the string table's one (a text there already, never a key yet), or
// the key that is there (a text already a key).
TEST_F(LooseStringTest, ALongKeyBuiltAtRunTimeHasTheTableHashOfItsText)
{
    const std::string head(300, 'k');
    const auto pushLoose = [this, &head](const char *tail) {
        scr_pushlstring(L, head.data(), head.size());
        scr_pushstring(L, tail);
        scr_concat(L, 2);
        EXPECT_FALSE(StringAt(-1)->interned);
    };
    const auto expectHash = [this, &head](const TString *ts, const char *tail) {
        const std::string text = head + tail;
        EXPECT_TRUE(ts->interned) << tail;
        EXPECT_EQ(ts->hashed, 1) << tail;
        EXPECT_EQ(ts->hash, scrString_fullhash(text.data(), text.size())) << tail;
    };
    scr_newtable(L);  // 1
    pushLoose("new");  // 2: a text nowhere else
    scr_pushvalue(L, 2);
    scr_pushnumber(L, 1);
    scr_settable(L, 1);
    expectHash(StringAt(2), "new");
    const std::string table = head + "table";
    scr_pushlstring(L, table.data(), table.size());  // 3: in the string table, a key nowhere
    pushLoose("table");                              // 4
    scr_pushnumber(L, 2);
    scr_settable(L, 1);
    expectHash(StringAt(3), "table");
    pushLoose("new");  // a twin of a key: the key keeps its value's place
    scr_pushnumber(L, 3);
    scr_settable(L, 1);
    int keys = 0;
    scr_pushnil(L);
    while (scr_next(L, 1) != 0) {
        keys++;
        scr_pop(L, 1);
    }
    EXPECT_EQ(keys, 2);
    for (const auto &[tail, value] : {std::pair<const char *, int>{"new", 3}, {"table", 2}}) {
        pushLoose(tail);
        scr_gettable(L, 1);
        EXPECT_EQ(scr_tonumber(L, -1), value) << tail;
        scr_pop(L, 1);
    }
}

TEST_F(LooseStringTest, LooseStringsAreFreedByCountsByTheCollectorAndAtClose)
{
    const int before = LooseCount();
    // Dropped at once when the last reference goes.
    EXPECT_EQ(Run("local s = 'a' .. 'b'\ns = nil\nout = 'x'"), "x");
    EXPECT_EQ(LooseCount(), before);
    // Held only by a cycle of tables: the collector frees them.
    EXPECT_EQ(Run("local a, b = {}, {}\n"
                  "a.other, b.other = b, a\n"
                  "for i = 1, 100 do a[i] = 'item' .. i end\n"
                  "out = 'y'"),
              "y");
    EXPECT_EQ(LooseCount(), before + 100);
    ScriptCollectGarbage(L);
    EXPECT_EQ(LooseCount(), before);
    // A loose string whose count saturated lives until a collection finds it unreached.
    EXPECT_EQ(Run("big = {}\n"
                  "local s = 'sat' .. 'urated'\n"
                  "for i = 1, 70000 do big[i] = s end\n"
                  "out = 'z'"),
              "z");
    EXPECT_EQ(LooseCount(), before + 1);
    EXPECT_EQ(Run("big = nil\nout = 'w'"), "w");
    EXPECT_EQ(LooseCount(), before + 1);  // its count stays at the limit
    ScriptCollectGarbage(L);
    EXPECT_EQ(LooseCount(), before);
    // Closing the state gives back every byte, loose strings still held included.
    EXPECT_EQ(Run("keep = {}\nfor i = 1, 50 do keep[i] = 'kept' .. i end\nout = 'v'"), "v");
    EXPECT_GE(LooseCount(), before + 50);
    scr_close(L);
    L = nullptr;
    EXPECT_EQ(heap.bytes, 0);
}

TEST_F(LooseStringTest, AWeakTableKeepsLooseStringValues)
{
    EXPECT_EQ(Run("local t = setmetatable({}, {__mode = 'v'})\n"
                  "t[1] = 'we' .. 'ak'\n"
                  "collectgarbage()\n"
                  "out = tostring(t[1])"),
              "weak");
}

}  // namespace
