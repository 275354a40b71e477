// The C interface's own rules: counted stores, popped slots cleared at once, conversions.
#include <climits>
#include <iterator>
#include <string>

#include "script/call_pointers.h"
#include "script/table.h"
#include "tests/script/support.h"

namespace {

TEST_F(ScriptTest, SettopZeroFreesAFreshTableAtOnce)
{
    // The baseline matters because opening the state has already interned strings, so only the
    // change in nuse can be checked.
    const uint32_t before = G(L)->strt.nuse;
    scr_newtable(L);
    scr_pushstring(L, "only in the table");
    // The store pops the string, leaving the table as its only holder. The fall in nuse after the
    // settop therefore shows that freeing the table released its contents too.
    scr_rawseti(L, 1, 1);
    EXPECT_EQ(G(L)->strt.nuse, before + 1);
    scr_settop(L, 0);
    EXPECT_EQ(G(L)->strt.nuse, before);  // the table went, and its string with it
}

// Reading a pointer field in place: the stack stays as it was, whatever the field holds.
TEST_F(ScriptTest, RawgetpointerReadsUserdataFieldsWithoutPushing)
{
    // Only the address of this variable is used, as a pointer that can be recognised when it comes
    // back.
    int local = 0;
    scr_newtable(L);  // 1
    scr_pushstring(L, "light");
    scr_pushlightuserdata(L, &local);
    scr_rawset(L, 1);
    scr_pushstring(L, "full");
    void *const block = scr_newuserdata(L, 8);
    scr_rawset(L, 1);
    scr_pushstring(L, "number");
    scr_pushnumber(L, 3);
    scr_rawset(L, 1);
    // Index 2 is a filled slot of the wrong type, while index 9 in the last case lies above the
    // top. Both must read as an absent field.
    scr_pushnumber(L, 7);  // 2: not a table
    struct Case {
        int table;
        const char *key;
        void *pointer;
        int type;
    };
    const Case cases[] = {
        {1, "light", &local, SCR_TLIGHTUSERDATA}, {1, "full", block, SCR_TUSERDATA},
        {1, "number", nullptr, SCR_TNUMBER},      {1, "absent", nullptr, SCR_TNIL},
        {2, "light", nullptr, SCR_TNIL},          {9, "light", nullptr, SCR_TNIL},
    };
    for (const Case &c : cases) {
        scr_pushstring(L, c.key);  // 3
        // Preset to a value that no case expects, so a call that leaves type unwritten fails the
        // check below.
        int type = -2;
        // A null pointer alone is ambiguous: "number" and "absent" both give one, and only the
        // reported type tells them apart.
        EXPECT_EQ(scr_rawgetpointer(L, c.table, 3, &type), c.pointer) << c.table << c.key;
        EXPECT_EQ(type, c.type) << c.table << c.key;
        EXPECT_EQ(scr_gettop(L), 3);
        // Drops the key but keeps the table and the number, so the next key lands at index 3
        // again.
        scr_settop(L, 2);
    }
}

// A C function reading fields of its first argument by keys held in its upvalues: the key
// index may name an upvalue it has, one it has not, or a value far outside any range.
int ReadFieldsByUpvalueKeys(scr_State *L)
{
    const int keys[] = {scr_upvalueindex(1), scr_upvalueindex(2), scr_upvalueindex(3), INT_MIN, INT_MAX};
    for (const int key : keys) {
        int type = -2;
        void *const pointer = scr_rawgetpointer(L, 1, key, &type);
        // Each key adds a pointer and then its type above the argument, so the table stays at
        // index 1 throughout the loop.
        scr_pushlightuserdata(L, pointer);
        scr_pushnumber(L, type);
    }
    // Five keys give ten values, the number of results the pcall in the test below asks for.
    return 2 * int(std::size(keys));
}

TEST_F(ScriptTest, RawgetpointerReadsFieldsNamedByTheRunningFunctionsUpvalues)
{
    int local = 0;
    scr_newtable(L);  // the argument
    scr_pushstring(L, "light");
    scr_pushlightuserdata(L, &local);
    scr_rawset(L, 1);
    scr_pushstring(L, "number");
    scr_pushnumber(L, 3);
    scr_rawset(L, 1);
    scr_pushstring(L, "light");
    scr_pushstring(L, "number");
    // The two keys leave the stack to become upvalues 1 and 2. The closure takes index 2, and the
    // table stays at index 1 for the copy pushed next.
    scr_pushcclosure(L, ReadFieldsByUpvalueKeys, 2);
    scr_pushvalue(L, 1);
    // A failed call would leave one error message instead of ten results, so the test must stop
    // here rather than read the slots below.
    ASSERT_EQ(scr_pcall(L, 1, 10, 0), 0) << scr_tostring(L, -1);
    struct Expected {
        void *pointer;
        int type;
    };
    // The third upvalue and the out-of-range indices name no key: nothing is found.
    const Expected expected[] = {{&local, SCR_TLIGHTUSERDATA},
                                 {nullptr, SCR_TNUMBER},
                                 {nullptr, SCR_TNIL},
                                 {nullptr, SCR_TNIL},
                                 {nullptr, SCR_TNIL}};
    // The call consumed the closure and the copied table, so the results start at index 2. Pair k
    // has its pointer at 2 + 2k and its type at 3 + 2k: the last pair, k = 4, is at 10 and 11.
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(scr_touserdata(L, 2 + 2 * k), expected[k].pointer) << k;
        EXPECT_EQ(scr_tonumber(L, 3 + 2 * k), expected[k].type) << k;
    }
}

TEST_F(ScriptTest, TostringConvertsANumberSlotInPlace)
{
    // The float nearest 0.1 is about 0.100000001490116. Fourteen significant digits of it, with
    // the leading "0.", make the 16 characters checked below.
    scr_pushnumber(L, 0.1f);
    EXPECT_STREQ(scr_tostring(L, 1), "0.10000000149012");
    // This check has to follow scr_tostring, since that call is what turns the slot from a number
    // into a string.
    EXPECT_EQ(scr_type(L, 1), SCR_TSTRING);
    EXPECT_EQ(scr_strlen(L, 1), 16u);
}

TEST_F(ScriptTest, PushstringOfNullPushesNil)
{
    scr_pushstring(L, nullptr);
    EXPECT_EQ(scr_type(L, 1), SCR_TNIL);
}

TEST_F(ScriptTest, QueriesAboveTheTopSeeNoValue)
{
    scr_pushnumber(L, 1);
    EXPECT_EQ(scr_type(L, 2), SCR_TNONE);
    EXPECT_STREQ(scr_typename(L, SCR_TNONE), "no value");
    // Reading where there is no value raises no error: a number reads as 0 and a string as null.
    EXPECT_EQ(scr_tonumber(L, 5), 0.0f);
    EXPECT_EQ(scr_tostring(L, 5), nullptr);
    // With one value on the stack, -1 is the lowest negative index that names a slot; -5 points
    // below the bottom.
    EXPECT_EQ(scr_type(L, -5), SCR_TNONE);
}

TEST_F(ScriptTest, GetmetatableOfAPlainTablePushesNothing)
{
    scr_newtable(L);
    // The result must be tested before using the top slot: on 0 nothing was pushed, as the
    // unchanged top shows.
    EXPECT_EQ(scr_getmetatable(L, 1), 0);
    EXPECT_EQ(scr_gettop(L), 1);
    scr_newtable(L);
    scr_setmetatable(L, 1);
    EXPECT_EQ(scr_getmetatable(L, 1), 1);
    scr_pushnil(L);
    EXPECT_EQ(scr_setmetatable(L, 1), 1);  // nil means the default metatable again
    // Drops the metatable that the successful scr_getmetatable pushed; scr_setmetatable has
    // already popped the nil.
    scr_settop(L, 1);
    EXPECT_EQ(scr_getmetatable(L, 1), 0);
    scr_pushnumber(L, 3);
    scr_newtable(L);
    EXPECT_EQ(scr_setmetatable(L, -2), 0);  // numbers have none
}

TEST_F(ScriptTest, SettableWithNilRemovesAKeyRawsetKeepsIt)
{
    scr_newtable(L);
    scr_pushstring(L, "a");
    scr_pushnumber(L, 1);
    scr_settable(L, 1);
    scr_pushstring(L, "a");
    scr_pushnil(L);
    scr_settable(L, 1);
    // A nil key starts the traversal. A result of 0 means no entry was found, and the key is
    // consumed with nothing pushed in its place, which the later top of 1 relies on.
    scr_pushnil(L);
    EXPECT_EQ(scr_next(L, 1), 0);
    scr_pushstring(L, "b");
    scr_pushnumber(L, 1);
    scr_rawset(L, 1);
    scr_pushstring(L, "b");
    scr_pushnil(L);
    scr_rawset(L, 1);
    EXPECT_EQ(scr_gettop(L), 1);
    scr_pushstring(L, "b");
    // An ordinary read gives nil both for a missing key and for a key that holds nil, so the test
    // looks for the node itself. L->base is the table in slot 1 and L->top - 1 is the key just
    // pushed.
    EXPECT_NE(scrTable_findnode(L, hvalue(L->base), L->top - 1), nullptr);
}

TEST_F(ScriptTest, StackShufflesKeepCounts)
{
    scr_newtable(L);
    GCObject *t = ObjectAt(L, 1);
    scr_pushnumber(L, 2);
    scr_pushnumber(L, 3);
    scr_insert(L, 1);  // 3, t, 2
    EXPECT_EQ(scr_tonumber(L, 1), 3.0f);
    EXPECT_EQ(ObjectAt(L, 2), t);
    // Moving a value between slots must neither add nor lose a hold: t still sits in exactly one
    // slot.
    EXPECT_EQ(t->count, 1);
    scr_remove(L, 1);  // t, 2
    EXPECT_EQ(ObjectAt(L, 1), t);
    EXPECT_EQ(t->count, 1);
    scr_pushvalue(L, 1);
    EXPECT_EQ(t->count, 2);
    // The popped copy gives up its hold as slot 2 gains one in place of the number, so the count
    // stays at 2.
    scr_replace(L, 2);  // t, t
    EXPECT_EQ(t->count, 2);
    scr_settop(L, 1);
    EXPECT_EQ(t->count, 1);
    // L->top is the slot just vacated. It must be nil, because a leftover pointer there would no
    // longer be covered by a count.
    EXPECT_TRUE(ttisnil(L->top));
}

TEST_F(ScriptTest, XmoveClearsTheSourceSlots)
{
    // The new thread stays in slot 1 of L, which keeps it held while the test uses co.
    scr_State *co = scr_newthread(L);
    scr_newtable(L);
    GCObject *t = ObjectAt(L, 2);
    scr_xmove(L, co, 1);
    EXPECT_EQ(scr_gettop(L), 1);
    EXPECT_EQ(scr_gettop(co), 1);
    // One hold in total: the slot in co gained it and the slot in L gave it up.
    EXPECT_EQ(t->count, 1);
    EXPECT_TRUE(ttisnil(L->top));
}

TEST_F(ScriptTest, CClosureUpvaluesAreCountedAndReadable)
{
    scr_pushstring(L, "up");
    scr_pushnumber(L, 2);
    scr_pushcclosure(
        L,
        [](scr_State *L1) {
            scr_pushvalue(L1, scr_upvalueindex(1));
            scr_pushvalue(L1, scr_upvalueindex(2));
            scr_pushvalue(L1, scr_upvalueindex(3));  // beyond: no value, pushes nil
            return 3;
        },
        2);
    EXPECT_EQ(scr_gettop(L), 1);
    EXPECT_STREQ(scr_getupvalue(L, 1, 1), "");
    EXPECT_EQ(String(-1), "up");
    scr_pop(L, 1);
    // Null reports an index past the last upvalue, and nothing is pushed. The call below depends
    // on that, since it needs the closure on top.
    EXPECT_EQ(scr_getupvalue(L, 1, 3), nullptr);
    scr_call(L, 0, 3);
    EXPECT_EQ(TakeResults(L), std::vector<std::string>({"up", "2", "nil"}));
}

TEST_F(ScriptTest, ConcatOfZeroOneAndManyValues)
{
    // Even zero operands produce one string. It stays in slot 1 and becomes the first of the four
    // operands joined further down.
    scr_concat(L, 0);
    EXPECT_EQ(String(1), "");
    scr_concat(L, 1);
    EXPECT_EQ(scr_gettop(L), 1);
    scr_pushnumber(L, 1);
    scr_pushstring(L, "-");
    scr_pushnumber(L, 2.5f);
    scr_concat(L, 4);
    EXPECT_EQ(scr_gettop(L), 1);
    EXPECT_EQ(String(1), "1-2.5");
}

TEST_F(ScriptTest, EqualAndLessThanFromC)
{
    scr_pushnumber(L, 1);
    scr_pushstring(L, "1");
    // Equality does not convert between types, so the number 1 and the string "1" differ.
    EXPECT_EQ(scr_equal(L, 1, 2), 0);
    EXPECT_EQ(scr_rawequal(L, 1, 1), 1);
    scr_pushnumber(L, 2);
    // Index 3 holds the number 2; the string at index 2 is skipped, so both comparisons are
    // between numbers.
    EXPECT_EQ(scr_lessthan(L, 1, 3), 1);
    EXPECT_EQ(scr_lessthan(L, 3, 1), 0);
}

TEST_F(ScriptTest, CpcallPassesItsPointerAndCatchesErrors)
{
    // Static because a lambda passed as a C function cannot capture, so it has no other way to
    // write to a variable of the test.
    static int seen = 0;
    int value = 5;
    EXPECT_EQ(scr_cpcall(
                  L,
                  [](scr_State *L1) {
                      // The pointer given to scr_cpcall arrives as a light userdata, the only
                      // argument. The copy is made before the error is raised, since nothing after
                      // scr_error would run.
                      seen = *static_cast<int *>(scr_touserdata(L1, 1));
                      scr_pushstring(L1, "fail");
                      return scr_error(L1);
                  },
                  &value),
              SCR_ERRRUN);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(String(-1), "fail");
}

// A C function that reads the two pointers of a bound method's call and returns them.
int ReadCallPointers(scr_State *L)
{
    // Has to run inside the called function, because it reads that function's own upvalues and
    // arguments.
    const scr_CallPointers found = scr_rawgetcallpointers(L);
    scr_pushlightuserdata(L, found.block);
    scr_pushlightuserdata(L, found.pointer);
    return 2;
}

// The two pointers of a bound method's call, read in one step: the block of the full userdata
// the method table (argument 1) holds under the key in upvalue 1, and the light userdata the
// object table (argument 2) holds under the key in upvalue 2, also where other fields push them
// out of the tables' first nodes. Both null when anything is not as a bound call has it.
TEST_F(ScriptTest, RawgetcallpointersReadsABoundCallsTwoPointersOrNeither)
{
    enum class Field { Block, Light, Number, Absent };
    struct Case {
        const char *what;
        int upvalues;
        Field method, object;
        int others;  // further fields in each table
        int arguments;
        bool found;
    };
    const Case cases[] = {
        {"a bound call", 2, Field::Block, Field::Light, 0, 2, true},
        {"fields past the first nodes", 2, Field::Block, Field::Light, 20, 2, true},
        {"a method field that is no block", 2, Field::Number, Field::Light, 0, 2, false},
        {"no method field", 2, Field::Absent, Field::Light, 0, 2, false},
        {"a forged object table: a block for the object", 2, Field::Block, Field::Block, 0, 2, false},
        {"a forged object table: a number for the object", 2, Field::Block, Field::Number, 20, 2, false},
        {"no object field", 2, Field::Block, Field::Absent, 20, 2, false},
        {"one argument", 2, Field::Block, Field::Light, 0, 1, false},
        {"a function with one key", 1, Field::Block, Field::Light, 0, 2, false},
    };
    int object = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty stack, so the closure is at 1, the method table at 2 and
        // the object table at 3.
        scr_settop(L, 0);
        scr_pushstring(L, "method");
        if (c.upvalues == 2)
            scr_pushstring(L, "object");
        scr_pushcclosure(L, ReadCallPointers, c.upvalues);  // 1
        void *block = nullptr;
        const auto table = [&](const char *key, Field field) {
            scr_newtable(L);
            // The other fields go in before the wanted one, so with 20 of them the wanted key has
            // to share the table with many earlier keys.
            for (int i = 0; i < c.others; ++i) {
                scr_pushstring(L, ("other" + std::to_string(i)).c_str());
                scr_pushnumber(L, i);
                scr_rawset(L, -3);
            }
            // The table is left on top without the key, just as the other branches leave it with
            // the key.
            if (field == Field::Absent)
                return;
            scr_pushstring(L, key);
            if (field == Field::Block)
                block = scr_newuserdata(L, 16);
            else if (field == Field::Light)
                scr_pushlightuserdata(L, &object);
            else
                scr_pushnumber(L, 5);
            scr_rawset(L, -3);
        };
        table("method", c.method);  // 2
        // Saved before the second table is built, because a case with a block in the object table
        // overwrites block with that other userdata.
        void *const methodBlock = block;
        table("object", c.object);  // 3
        // For the case with one argument this cuts the stack to 2, dropping the object table so
        // that the function really receives only the method table.
        scr_settop(L, 1 + c.arguments);
        ASSERT_EQ(scr_pcall(L, c.arguments, 2, 0), 0);
        // Either both pointers come back or neither does: a good method block must still read as
        // null when the object field is missing or of the wrong type.
        EXPECT_EQ(scr_touserdata(L, -2), c.found ? methodBlock : nullptr);
        EXPECT_EQ(scr_touserdata(L, -1), c.found ? &object : nullptr);
    }
}

TEST_F(ScriptTest, FenvOfScriptFunctions)
{
    ScriptAsm a;
    a.ABx(OP_GETGLOBAL, 0, a.K("x"));
    // B = 2 returns B - 1 = 1 value, starting at register 0, where the global was loaded.
    a.ABC(OP_RETURN, 0, 2, 0);
    a.Push(L);
    scr_newtable(L);
    scr_pushstring(L, "x");
    scr_pushstring(L, "from env");
    scr_rawset(L, -3);
    // The new environment is popped on success. GETGLOBAL then finds "x" in it rather than in the
    // thread's globals.
    EXPECT_EQ(scr_setfenv(L, 1), 1);
    scr_getfenv(L, 1);
    EXPECT_TRUE(scr_istable(L, -1));
    scr_pop(L, 1);
    scr_call(L, 0, 1);
    EXPECT_EQ(String(1), "from env");
    scr_pushcfunction(L, TestError);
    scr_newtable(L);
    // A C function is refused with 0. TestError is there only as a function value and is not
    // called.
    EXPECT_EQ(scr_setfenv(L, -2), 0);
}

TEST_F(ScriptTest, VersionString) { EXPECT_STREQ(scr_version(), "Script 1.0"); }

TEST_F(ScriptTest, HostAllocatorSeesEveryBlock)
{
    struct Tally {
        long live = 0;
        long calls = 0;
    };
    static Tally tally;
    // A static keeps its value between runs in one process, so it is reset here to make a repeated
    // run count from zero.
    tally = Tally{};
    scr_State *L2 = scr_open(
        [](void *ud, void *block, size_t, size_t newsize) -> void * {
            Tally *t = static_cast<Tally *>(ud);
            t->calls++;
            // A new size of zero means free. The block may be null, and then the live count must
            // not change.
            if (newsize == 0) {
                if (block)
                    t->live--;
                std::free(block);
                return nullptr;
            }
            // Only a request without an old block adds a live one; resizing keeps the number the
            // same.
            if (!block)
                t->live++;
            return std::realloc(block, newsize);
        },
        &tally);
    ASSERT_NE(L2, nullptr);
    scr_newtable(L2);
    EXPECT_GT(tally.live, 0);
    scr_close(L2);
    EXPECT_EQ(tally.live, 0);
    EXPECT_GT(tally.calls, 0);
}

TEST_F(ScriptTest, OpeningFailsCleanlyWhenMemoryRunsOut)
{
    // The allocator lambda captures nothing and this scr_open is given no user pointer, so its
    // counters have to be static.
    static int left;
    static long live;
    int failures = 0;
    for (int budget = 0; budget < 60; budget++) {
        left = budget;
        live = 0;
        scr_State *L2 = scr_open([](void *, void *block, size_t, size_t newsize) -> void * {
            // Freeing is handled before the budget is looked at, so cleaning up after a refusal
            // still works and costs nothing.
            if (newsize == 0) {
                if (block)
                    live--;
                std::free(block);
                return nullptr;
            }
            // A budget of 3 grants three requests and refuses the fourth and all later ones.
            // Resizes spend the budget as well as new blocks.
            if (left-- <= 0)
                return nullptr;
            if (!block)
                live++;
            return std::realloc(block, newsize);
        });
        if (L2 == nullptr)
            failures++;
        else
            scr_close(L2);
        // Holds on both paths: a failed open must hand back everything it had obtained, and a
        // successful one is closed first.
        EXPECT_EQ(live, 0) << "budget " << budget;
    }
    // The two bounds make sure the range of budgets covers at least one failed open and one that
    // succeeds.
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, 60);
}

}  // namespace
