// Every string is interned: whatever makes a string (a constant, the C interface, a
// concatenation, a library function, a number turned into text), two live strings with the same
// bytes are one object, so equal texts are equal, one text is one table key, and the collector
// frees them.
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
struct InternTestHeap {
    int64_t bytes = 0;
};
void *InternTestAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    InternTestHeap *heap = static_cast<InternTestHeap *>(ud);
    heap->bytes += int64_t(newsize) - (block != nullptr ? int64_t(oldsize) : 0);
    if (newsize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newsize);
}

class StringInterningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open(InternTestAlloc, &heap);
        ScriptOpenLibraries(L);
    }
    void TearDown() override
    {
        if (L != nullptr)
            scr_close(L);
    }
    // Runs src and returns the global "out" as text, or the error message.
    std::string Run(const std::string &src) { return RunForOut(L, src); }
    // The strings of the string table whose text starts with the prefix.
    int StringsStartingWith(const std::string &prefix) const
    {
        scrString_settle(L);  // every string in its bucket
        const StringTable &tb = G(L)->strt;
        int n = 0;
        for (int i = 0; i < tb.size; i++) {
            for (const GCObject *o = scrString_first(&tb, i); o != nullptr; o = o->next) {
                const TString *ts = static_cast<const TString *>(o);
                n += std::string(getstr(ts), ts->len).compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
            }
        }
        return n;
    }
    TString *StringAt(int idx)
    {
        EXPECT_EQ(scr_type(L, idx), SCR_TSTRING);
        const TValue *o = idx > 0 ? L->base + (idx - 1) : L->top + idx;
        return tsvalue(o);
    }

    InternTestHeap heap;
    scr_State *L = nullptr;
};

// The C interface's view: the text of each string a script builds is the very text of the
// string pushed with the same bytes.
TEST_F(StringInterningTest, EveryWayOfMakingAStringGivesTheOneObjectOfItsText)
{
    scr_pushstring(L, "ab");
    scr_pushstring(L, "cd");
    scr_concat(L, 2);
    scr_pushstring(L, "abcd");
    EXPECT_EQ(scr_tostring(L, -1), scr_tostring(L, -2));
    scr_pushlstring(L, "abcdef", 4);
    EXPECT_EQ(scr_tostring(L, -1), scr_tostring(L, -2));
    scr_settop(L, 0);
    const char *const expressions[] = {  // each gives the text "abcd"
        "'ab' .. 'cd'",
        "'a' .. 'b' .. 'c' .. 'd'",
        "string.sub('xabcdx', 2, 5)",
        "string.rep('abcd', 1)",
        "string.lower('AbCd')",
        "string.char(97, 98, 99, 100)",
        "string.format('%s%s', 'ab', 'cd')",
        "(string.gsub('xbcd', 'x', 'a'))",
        "(string.gfind('  abcd  ', '%a+')())",
        "(string.gfind('  abcd  ', '(%a+)')())",
        "table.concat({'ab', 'cd'})",
        "table.concat({'a', 'b', 'c', 'd'}, '')",
        "'abc' .. string.char(100)",
    };
    for (const char *expression : expressions) {
        SCOPED_TRACE(expression);
        scr_pushstring(L, "abcd");
        ASSERT_EQ(Run(std::string("kept = ") + expression + "\nout = kept"), "abcd");
        scr_pushstring(L, "kept");
        scr_gettable(L, SCR_GLOBALSINDEX);
        EXPECT_EQ(scr_tostring(L, -1), scr_tostring(L, -2));
        EXPECT_EQ(StringAt(-1), StringAt(-2));
        scr_settop(L, 0);
    }
    // Numbers turned into text, by a concatenation, by tostring and by the C interface.
    ASSERT_EQ(Run("a = 12 .. '' b = tostring(12) out = a"), "12");
    scr_pushstring(L, "12");
    scr_pushnumber(L, 12);
    scr_tostring(L, -1);  // the number's slot now holds the text
    for (const char *name : {"a", "b"}) {
        scr_pushstring(L, name);
        scr_gettable(L, SCR_GLOBALSINDEX);
        EXPECT_EQ(StringAt(-1), StringAt(1)) << name;
        EXPECT_EQ(StringAt(-1), StringAt(2)) << name;
        scr_pop(L, 1);
    }
    // Long texts as well: a 300-byte text built two ways.
    ASSERT_EQ(Run("a = string.rep('xy', 150) b = string.rep('x', 1) .. string.rep('yx', 149) .. 'y' "
                  "out = tostring(rawequal(a, b))"),
              "true");
    scr_settop(L, 0);
    scr_pushstring(L, "a");
    scr_gettable(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "b");
    scr_gettable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(StringAt(1), StringAt(2));
    EXPECT_EQ(scr_tostring(L, 1), scr_tostring(L, 2));
}

TEST_F(StringInterningTest, EqualTextsAreEqualHoweverTheyAreCompared)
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

TEST_F(StringInterningTest, AKeyBuiltAtRunTimeIsTheSameKeyAsItsTextEverywhere)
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

TEST_F(StringInterningTest, NamesBuiltAtRunTimeReachGlobalsMethodsAndMetamethods)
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

TEST_F(StringInterningTest, CapturesCountedAsKeysGiveOneEntryPerWord)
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

// A key of 32 bytes or more is placed in tables by the full hash of its text (every byte read),
// however the string was made: keys that differ only in bytes the shift-and-xor hash skips
// spread over a table instead of sharing one chain.
TEST_F(StringInterningTest, ALongKeyIsPlacedByTheFullHashOfItsText)
{
    const std::string head(300, 'k');
    const auto pushBuilt = [this, &head](const char *tail) {
        scr_pushlstring(L, head.data(), head.size());
        scr_pushstring(L, tail);
        scr_concat(L, 2);
    };
    scr_newtable(L);                                 // 1
    pushBuilt("new");                                // 2
    const std::string pushed = head + "pushed";
    scr_pushlstring(L, pushed.data(), pushed.size());  // 3
    for (int i = 2; i <= 3; i++) {
        scr_pushvalue(L, i);
        scr_pushnumber(L, i);
        scr_settable(L, 1);
    }
    const std::pair<int, std::string> keys[] = {{2, head + "new"}, {3, pushed}};
    for (const auto &[idx, text] : keys) {
        const TString *ts = StringAt(idx);
        EXPECT_EQ(ts->hashed, 1) << idx;
        EXPECT_EQ(ts->hash, scrString_fullhash(text.data(), text.size())) << idx;
        EXPECT_NE(ts->hash, scrString_hash(text.data(), text.size())) << idx;
    }
    // Built again, the texts are the keys.
    pushBuilt("new");
    EXPECT_EQ(StringAt(-1), StringAt(2));
    scr_gettable(L, 1);
    EXPECT_EQ(scr_tonumber(L, -1), 2);
    scr_pop(L, 1);
    pushBuilt("pushed");
    scr_gettable(L, 1);
    EXPECT_EQ(scr_tonumber(L, -1), 3);
}

// Texts made by a script start with "@", which no name or constant of the scripts does.
TEST_F(StringInterningTest, StringsBuiltAtRunTimeAreFreedByCountsByTheCollectorAndAtClose)
{
    // Dropped at once when the last reference goes.
    EXPECT_EQ(Run("local s = '@a' .. 'b'\nout = string.len(s)\ns = nil"), "3");
    EXPECT_EQ(StringsStartingWith("@"), 0);
    // Held only by a cycle of tables: the collector frees them.
    EXPECT_EQ(Run("local a, b = {}, {}\n"
                  "a.other, b.other = b, a\n"
                  "for i = 1, 100 do a[i] = '@item' .. i end\n"
                  "out = 'y'"),
              "y");
    EXPECT_EQ(StringsStartingWith("@"), 100);
    ScriptCollectGarbage(L);
    EXPECT_EQ(StringsStartingWith("@"), 0);
    // A string whose count saturated lives until a collection finds it unreached.
    EXPECT_EQ(Run("big = {}\n"
                  "local s = '@sat' .. 'urated'\n"
                  "for i = 1, 70000 do big[i] = s end\n"
                  "out = 'z'"),
              "z");
    EXPECT_EQ(StringsStartingWith("@"), 1);
    EXPECT_EQ(Run("big = nil\nout = 'w'"), "w");
    EXPECT_EQ(StringsStartingWith("@"), 1);  // its count stays at the limit
    ScriptCollectGarbage(L);
    EXPECT_EQ(StringsStartingWith("@"), 0);
    // Closing the state gives back every byte, strings still held included.
    EXPECT_EQ(Run("keep = {}\nfor i = 1, 50 do keep[i] = '@kept' .. i end\nout = 'v'"), "v");
    EXPECT_EQ(StringsStartingWith("@"), 50);
    scr_close(L);
    L = nullptr;
    EXPECT_EQ(heap.bytes, 0);
}

// However long ago a string was made (just now, or hundreds or thousands of strings ago, all
// still held), its text made again is the very string while it lives, and a string made anew
// once it has gone, never a second string of one text; the table counts the strings it holds,
// and every one is freed with its last reference.
TEST_F(StringInterningTest, AStringIsOneObjectHoweverLongAgoItWasMade)
{
    const struct {
        const char *what;
        int madeSince;
    } cases[] = {
        {"just made", 0},
        {"a few strings ago", 10},
        {"hundreds of strings ago", 500},
        {"thousands of strings ago", 20000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        scr_settop(L, 0);
        const uint32_t before = G(L)->strt.nuse;
        scr_pushstring(L, "@kept");     // 1
        scr_pushstring(L, "@dropped");  // 2
        scr_newtable(L);                // 3: the strings made since, held
        for (int i = 1; i <= c.madeSince; i++) {
            scr_pushstring(L, ("@since" + std::to_string(i)).c_str());
            scr_rawseti(L, 3, i);
        }
        EXPECT_EQ(G(L)->strt.nuse, before + 2 + uint32_t(c.madeSince));
        scr_pushstring(L, "@kept");
        EXPECT_EQ(StringAt(-1), StringAt(1));
        scr_pop(L, 1);
        scr_remove(L, 2);  // "@dropped" goes
        EXPECT_EQ(G(L)->strt.nuse, before + 1 + uint32_t(c.madeSince));
        scr_pushstring(L, "@dropped");  // made anew
        scr_pushstring(L, "@kept");
        EXPECT_EQ(StringAt(-1), StringAt(1));
        scr_pushstring(L, "@dropped");
        EXPECT_EQ(StringAt(-1), StringAt(-3));
        EXPECT_EQ(StringsStartingWith("@dropped"), 1);
        EXPECT_EQ(StringsStartingWith("@kept"), 1);
        EXPECT_EQ(StringsStartingWith("@since"), c.madeSince);
        scr_settop(L, 0);
        EXPECT_EQ(G(L)->strt.nuse, before);
        EXPECT_EQ(StringsStartingWith("@"), 0);
    }
}

// After most of many strings have gone (nineteen thousand nine hundred of twenty thousand), each
// one left is still found as itself, and the texts of those gone are made anew, one string each.
TEST_F(StringInterningTest, StringsLeftAfterMostHaveGoneAreFoundAsThemselves)
{
    ASSERT_EQ(Run("keep = {} for i = 1, 20000 do keep[i] = '@s' .. i end out = 'y'"), "y");
    ASSERT_EQ(Run("for i = 1, 20000 do if math.mod(i, 200) ~= 0 then keep[i] = nil end end out = 'y'"), "y");
    EXPECT_EQ(StringsStartingWith("@s"), 100);
    scr_pushstring(L, "keep");
    scr_gettable(L, SCR_GLOBALSINDEX);  // 1
    for (int i = 200; i <= 20000; i += 200) {
        scr_pushstring(L, ("@s" + std::to_string(i)).c_str());
        scr_rawgeti(L, 1, i);
        ASSERT_EQ(scr_type(L, -1), SCR_TSTRING) << i;
        EXPECT_EQ(StringAt(-1), StringAt(-2)) << i;
        scr_settop(L, 1);
    }
    ASSERT_EQ(Run("made = {} for i = 1, 20000 do made[i] = '@s' .. i end local same = 0 "
                  "for i = 200, 20000, 200 do if rawequal(made[i], keep[i]) then same = same + 1 end end "
                  "out = same"),
              "100");
    EXPECT_EQ(StringsStartingWith("@s"), 20000);
}

TEST_F(StringInterningTest, AWeakTableKeepsStringValues)
{
    EXPECT_EQ(Run("local t = setmetatable({}, {__mode = 'v'})\n"
                  "t[1] = 'we' .. 'ak'\n"
                  "collectgarbage()\n"
                  "out = tostring(t[1])"),
              "weak");
}

}  // namespace
