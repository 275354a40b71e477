// Lookup caches: a table a host fills with what its lookups found, emptied by every change of a
// value in a table those lookups read (a source), whatever makes the change; reads, changes of
// other tables and the cache's own filling leave it as it is.
#include <gtest/gtest.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/script/run_out.h"

namespace {

class LookupCacheTest : public ScriptOutTest {
protected:
    // `src' a source, `cache' a cache holding a = 1 (as a lookup of src.a would have kept it).
    // The cache is filled and read through the C interface: a script's store of its result
    // would change the table of globals, a source in one of the tests.
    void MakeSourceAndCache(const char *source)
    {
        ASSERT_EQ(Run(std::string("src = ") + source + "\ncache, other, out = {}, {a = 1}, ''"), "");
        PushGlobal("src");
        ScriptWatchTable(L, -1);
        PushGlobal("cache");
        ScriptAddLookupCache(L, -1);
        scr_pushstring(L, "a");
        scr_pushnumber(L, 1);
        scr_rawset(L, -3);
        scr_pop(L, 2);
        ASSERT_EQ(Cached(), "1");
    }
    void PushGlobal(const char *name)
    {
        scr_pushstring(L, name);
        scr_rawget(L, SCR_GLOBALSINDEX);
    }
    std::string Cached()
    {
        PushGlobal("cache");
        scr_pushstring(L, "a");
        scr_rawget(L, -2);
        const char *const text = scr_tostring(L, -1);
        const std::string cached = text ? text : "nil";
        scr_pop(L, 2);
        return cached;
    }
};

struct ChangeCase {
    const char *change;
    const char *cached;  // the cache's a after it
};

const ChangeCase kChangeCases[] = {
    {"src.a = 2", "nil"},
    {"src.b = 1", "nil"},
    {"local k = 'a' src[k] = 3", "nil"},
    {"src[1] = 1", "nil"},
    {"src.a = nil", "nil"},
    {"rawset(src, 'b', 1)", "nil"},
    {"table.insert(src, 1)", "nil"},
    {"local x = src.a for k, v in pairs(src) do end", "1"},
    {"other.a = 2 other.b = 3 rawset(other, 'c', 4)", "1"},
    {"cache.b = 2", "1"},
};

TEST_F(LookupCacheTest, EveryChangeOfASourceEmptiesTheCaches)
{
    for (const ChangeCase &c : kChangeCases) {
        MakeSourceAndCache("{a = 1}");
        ASSERT_EQ(Run(c.change), "") << c.change;
        EXPECT_EQ(Cached(), c.cached) << c.change;
    }
}

TEST_F(LookupCacheTest, TheHostsStoresAndAStoreToAGlobalCountToo)
{
    MakeSourceAndCache("{a = 1}");
    PushGlobal("src");
    scr_pushnumber(L, 5);
    scr_rawseti(L, -2, 1);
    scr_pop(L, 1);
    EXPECT_EQ(Cached(), "nil");
    // The table of globals as a source: a store to an existing global empties the cache.
    MakeSourceAndCache("_G");
    ASSERT_EQ(Run("other = {}"), "");
    EXPECT_EQ(Cached(), "nil");
}

TEST_F(LookupCacheTest, AnEntryACollectionTakesFromAWeakSourceEmptiesTheCaches)
{
    MakeSourceAndCache("setmetatable({}, {__mode = 'v'})");
    ASSERT_EQ(Run("src.a = {}"), "");
    ASSERT_EQ(Run("cache.a = 1"), "");
    ScriptCollectGarbage(L);
    EXPECT_EQ(Run("out = tostring(src.a)"), "nil");
    EXPECT_EQ(Cached(), "nil");
}

}  // namespace
