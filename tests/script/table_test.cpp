// Hybrid tables: placement, rehash, traversal order, key removal and key errors.
#include <cmath>
#include <cstring>

#include "script/auxlib.h"
#include "script/table.h"
#include "tests/script/support.h"

namespace {
Table *TableAt(scr_State *L, int idx) { return static_cast<Table *>(ObjectAt(L, idx)); }

std::vector<std::string> Keys(scr_State *L, int t)
{
    std::vector<std::string> keys;
    scr_pushnil(L);
    while (scr_next(L, t)) {
        scr_pop(L, 1);
        scr_pushvalue(L, -1);
        keys.push_back(scr_tostring(L, -1));
        scr_pop(L, 1);
    }
    return keys;
}
}  // namespace

TEST_F(ScriptTest, KeysOneToEightInOrderAllLandInTheArrayPart)
{
    scr_newtable(L);
    for (int i = 1; i <= 8; i++) {
        scr_pushnumber(L, scr_Number(i * 10));
        scr_rawseti(L, 1, i);
    }
    EXPECT_EQ(TableAt(L, 1)->sizearray, 8);
    EXPECT_EQ(TableAt(L, 1)->lsizenode, 0);  // only the shared dummy node
    for (int i = 1; i <= 8; i++) {
        scr_rawgeti(L, 1, i);
        EXPECT_EQ(scr_tonumber(L, -1), scr_Number(i * 10));
        scr_pop(L, 1);
    }
}

TEST_F(ScriptTest, IntegerValuedFloatKeysAreArrayKeysAndFractionsAreNot)
{
    scr_newtable(L);
    scr_pushnumber(L, 1.0f);
    scr_pushstring(L, "one");
    scr_rawset(L, 1);
    scr_rawgeti(L, 1, 1);
    EXPECT_EQ(String(-1), "one");
    scr_pop(L, 1);
    scr_pushnumber(L, 1.5f);
    scr_pushstring(L, "half");
    scr_rawset(L, 1);
    EXPECT_EQ(TableAt(L, 1)->sizearray, 1);
    TValue k;
    setrawbits(&k, NumberBits(1.5f));
    EXPECT_NE(scrTable_findnode(L, TableAt(L, 1), &k), nullptr);
    EXPECT_STREQ(svalue(scrTable_get(L, TableAt(L, 1), &k)), "half");
}

TEST_F(ScriptTest, RehashMovesSparseKeysToTheNodePart)
{
    scr_newtable(L);
    const int keys[] = {1, 2, 3, 100, 200};
    for (int k : keys) {
        scr_pushnumber(L, scr_Number(k));
        scr_rawseti(L, 1, k);
    }
    Table *t = TableAt(L, 1);
    EXPECT_EQ(t->sizearray, 4);  // 3 of 1..4 in use
    EXPECT_EQ(sizenode(t), 4);   // two keys left: 2^(floor(log2 2) + 1)
    for (int k : keys) {
        scr_rawgeti(L, 1, k);
        EXPECT_EQ(scr_tonumber(L, -1), scr_Number(k));
        scr_pop(L, 1);
    }
}

TEST_F(ScriptTest, ManyStringKeysSurviveEveryRehash)
{
    scr_newtable(L);
    for (int i = 0; i < 1000; i++) {
        scr_pushstring(L, ("key" + std::to_string(i)).c_str());
        scr_pushnumber(L, scr_Number(i));
        scr_rawset(L, 1);
    }
    EXPECT_EQ(sizenode(TableAt(L, 1)), 1024);
    for (int i = 0; i < 1000; i += 37) {
        scr_pushstring(L, ("key" + std::to_string(i)).c_str());
        scr_rawget(L, 1);
        EXPECT_EQ(scr_tonumber(L, -1), scr_Number(i));
        scr_pop(L, 1);
    }
}

// Keys of 4 KB that differ only in a number between a shared prefix and tail: the
// shift-and-xor hash reads every 129th byte of them, which all but a few share, but long keys
// are placed by a hash of all their bytes, so no chain of the node part grows long.
TEST_F(ScriptTest, LongKeysThatDifferOnlyInTheMiddleSpreadOverTheNodes)
{
    scr_newtable(L);
    const std::string prefix(4096, 'y');
    for (int i = 1; i <= 4000; i++) {
        const std::string key = prefix + std::to_string(i) + "w";
        scr_pushlstring(L, key.data(), key.size());
        scr_pushnumber(L, scr_Number(i));
        scr_rawset(L, 1);
    }
    Table *t = TableAt(L, 1);
    int longest = 0;
    for (int i = 0; i < sizenode(t); i++) {
        Node *n = gnode(t, i);
        if (ttisnil(gval(n)))
            continue;
        int steps = 1;  // from the key's main position along its chain to its node
        for (const Node *m = scrTable_mainposition(t, gkey(n)); m != n; m = m->next)
            steps++;
        longest = std::max(longest, steps);
    }
    EXPECT_LE(longest, 12);
    const std::string key = prefix + "1234w";
    scr_pushlstring(L, key.data(), key.size());
    scr_rawget(L, 1);
    EXPECT_EQ(Number(-1), 1234);
}

TEST_F(ScriptTest, NextVisitsTheArrayPartFirstThenTheNodes)
{
    scr_newtable(L);
    for (int i = 1; i <= 3; i++) {
        scr_pushnumber(L, 0);
        scr_rawseti(L, 1, i);
    }
    scr_pushstring(L, "name");
    scr_pushnumber(L, 0);
    scr_rawset(L, 1);
    EXPECT_EQ(Keys(L, 1), std::vector<std::string>({"1", "2", "3", "name"}));
}

TEST_F(ScriptTest, NextAfterRemovalInTheArrayPartGoesOn)
{
    scr_newtable(L);
    for (int i = 1; i <= 3; i++) {
        scr_pushnumber(L, scr_Number(i));
        scr_rawseti(L, 1, i);
    }
    scr_pushnumber(L, 1);
    scr_pushnil(L);
    scr_settable(L, 1);
    scr_pushnumber(L, 1);
    ASSERT_TRUE(scr_next(L, 1));
    EXPECT_EQ(scr_tonumber(L, -2), 2.0f);
}

// next(t, k) for a key removed by assignment, run protected from a C function.
int NextOfRemovedKey(scr_State *L)
{
    scr_newtable(L);
    scr_pushstring(L, "gone");
    scr_pushnumber(L, 1);
    scr_rawset(L, -3);
    scr_pushstring(L, "gone");
    scr_pushnil(L);
    scr_settable(L, -3);
    scr_pushstring(L, "gone");
    scr_next(L, -2);
    return 0;
}

// The same with the raw assignment, which keeps the key.
int NextOfRawClearedKey(scr_State *L)
{
    scr_newtable(L);
    scr_pushstring(L, "kept");
    scr_pushnumber(L, 1);
    scr_rawset(L, -3);
    scr_pushstring(L, "kept");
    scr_pushnil(L);
    scr_rawset(L, -3);
    scr_pushstring(L, "kept");
    scr_pushboolean(L, scr_next(L, -2));
    return 1;
}

TEST_F(ScriptTest, NextOfAKeyRemovedByAssignmentRaisesInvalidKey)
{
    ASSERT_EQ(scr_cpcall(L, NextOfRemovedKey, nullptr), SCR_ERRRUN);
    EXPECT_EQ(String(-1), "invalid key for `next'");
}

TEST_F(ScriptTest, RawAssignmentOfNilKeepsTheKeyForTraversal)
{
    scr_pushcfunction(L, NextOfRawClearedKey);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_FALSE(scr_toboolean(L, -1));  // no error, and nothing follows
}

// A key removed by assignment leaves its node free (nil key, no next node): the next new key
// that needs a free node takes one without a rehash, so the traversal keeps node order.
TEST_F(ScriptTest, ANodeFreedByRemovalIsTakenAgainWithoutARehash)
{
    const char *const chunk = "local t = {a = 1, d = 2, c = 3} t.d = nil t.e = 4 return t";
    ASSERT_EQ(scrL_loadbuffer(L, chunk, std::strlen(chunk), "=order"), 0);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0) << String(-1);
    EXPECT_EQ(TableAt(L, 1)->lsizenode, 2);  // still the four nodes the constructor made
    EXPECT_EQ(Keys(L, 1), std::vector<std::string>({"a", "c", "e"}));
}

struct KeyErrorCase {
    const char *name;
    void (*pushKey)(scr_State *);
    const char *message;
};
class TableKeyError : public ScriptTest, public ::testing::WithParamInterface<KeyErrorCase> {};
TEST_P(TableKeyError, RaisesOnInsertion)
{
    scr_pushcfunction(L, [](scr_State *L1) {
        scr_newtable(L1);
        reinterpret_cast<void (*)(scr_State *)>(scr_touserdata(L1, 1))(L1);
        scr_pushnumber(L1, 1);
        scr_rawset(L1, -3);
        return 0;
    });
    scr_pushlightuserdata(L, reinterpret_cast<void *>(GetParam().pushKey));
    ASSERT_EQ(scr_pcall(L, 1, 0, 0), SCR_ERRRUN);
    EXPECT_EQ(String(-1), GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(
    Script, TableKeyError,
    ::testing::Values(KeyErrorCase{"nil", [](scr_State *L1) { scr_pushnil(L1); }, "table index is nil"},
                      KeyErrorCase{"nan", [](scr_State *L1) { scr_pushnumber(L1, NAN); }, "table index is NaN"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptTest, SetClearsTheMetatableAbsentEventCache)
{
    scr_newtable(L);  // will serve as a metatable
    Table *mt = TableAt(L, 1);
    EXPECT_EQ(mt->flags, 0xFF);
    scr_pushstring(L, "__index");
    scr_pushnumber(L, 1);
    scr_rawset(L, 1);
    EXPECT_EQ(mt->flags, 0);
}
