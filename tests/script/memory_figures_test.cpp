// What a state shows of its memory, whichever place a block comes from (the pool of blocks
// the states share, the C library, or the blocks of short strings kept for reuse): every block is
// taken within the memory-category switch, the bytes in use change by the size of each block
// taken or given back, a block that cannot be had is the memory error (status 4), and a block of
// 0xFFFFFFFD bytes or more is "memory allocation error: block too big".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/allocation.h"
#include "script/auxlib.h"
#include "script/block_pool.h"
#include "script/libraries.h"
#include "script/state.h"
#include "script/string_table.h"

namespace {

// The switch the tests hook in: the category it holds, and what it saw. A state it watches may
// have its bytes in use rise only while category 0 is selected.
struct CategoryWatch {
    int current = 7;  // the host's own category
    int selected = 0;  // times category 0 was selected
    int notRestored = 0;
    const scr_State *state = nullptr;
    size_t bytesWhenRestored = 0;
    int roseOutside = 0;  // bytes in use found higher than when the switch last went back
};
CategoryWatch categoryWatch;

int WatchingSwitch(int category)
{
    const int previous = categoryWatch.current;
    categoryWatch.current = category;
    if (categoryWatch.state == nullptr)
        return previous;
    const size_t bytes = G(const_cast<scr_State *>(categoryWatch.state))->nblocks;
    if (category == 0) {
        categoryWatch.selected++;
        if (previous == 0)
            categoryWatch.notRestored++;  // selected twice without going back in between
        if (bytes > categoryWatch.bytesWhenRestored)
            categoryWatch.roseOutside++;
    } else {
        categoryWatch.bytesWhenRestored = bytes;
    }
    return previous;
}

// The allocator the state uses: the default one (the shared pool for blocks in its range, the C
// library for the rest), each request checked to come within the switch.
struct AskedBlocks {
    int requests = 0;
    int outsideTheSwitch = 0;
    size_t largest = 0;
};
void *WatchedAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    AskedBlocks *const asked = static_cast<AskedBlocks *>(ud);
    if (newsize != 0) {
        asked->requests++;
        asked->largest = std::max(asked->largest, newsize);
        if (categoryWatch.current != 0)
            asked->outsideTheSwitch++;
    }
    return scrAlloc_defaultalloc(nullptr, block, oldsize, newsize);
}

class MemoryFigures : public ::testing::Test {
protected:
    void SetUp() override
    {
        categoryWatch = CategoryWatch{};
        saved = ScriptSetMemoryCategory;
        ScriptSetMemoryCategory = WatchingSwitch;
    }
    void TearDown() override { ScriptSetMemoryCategory = saved; }

    int (*saved)(int) = nullptr;
};

// A workload that takes blocks of every kind: short strings made and dropped (their blocks kept
// and taken again), long texts in the pool's range and above it, tables and closures grown,
// a collection (which gives the kept blocks back) and more strings after it.
const char kEveryKindOfBlock[] = "local t = {}\n"
                         "for i = 1, 3000 do local s = 'k' .. i t[i] = s .. '=' .. i end\n"
                         "for i = 1, 3000 do t[i] = nil end\n"
                         "for i = 1, 3000 do t[i] = 'v' .. i end\n"
                         "local long = string.rep('ab', 20000) .. 'x'\n"
                         "local huge = string.rep('cd', 800000) .. 'y'\n"
                         "local fs = {} for i = 1, 100 do fs[i] = function() return i end end\n"
                         "collectgarbage() return string.len(long) + string.len(huge)";

TEST_F(MemoryFigures, EveryBlockIsTakenWithinTheMemoryCategorySwitch)
{
    AskedBlocks asked;
    scr_State *L = scr_open(WatchedAlloc, &asked);
    ASSERT_NE(L, nullptr);
    categoryWatch.state = L;
    categoryWatch.bytesWhenRestored = G(L)->nblocks;
    ScriptOpenLibraries(L);
    ASSERT_EQ(scr_dostring(L, kEveryKindOfBlock), 0) << scr_tostring(L, -1);
    EXPECT_EQ(scr_tonumber(L, -1), 40001 + 1600001);
    scr_settop(L, 0);
    ScriptCollectGarbage(L);
    ASSERT_EQ(scr_dostring(L, "local n = 0 for i = 1, 2000 do n = n + string.len('w' .. i) end return n"), 0);
    EXPECT_EQ(categoryWatch.current, 7);  // the host's category is back after every block
    EXPECT_EQ(categoryWatch.notRestored, 0);
    EXPECT_EQ(categoryWatch.roseOutside, 0);
    EXPECT_LE(G(L)->nblocks, categoryWatch.bytesWhenRestored);
    EXPECT_GT(asked.requests, 1000);
    EXPECT_EQ(asked.outsideTheSwitch, 0);
    // Blocks taken again from those kept for reuse are bracketed as well: the switch went to
    // category 0 more often than the allocator was asked.
    EXPECT_GT(categoryWatch.selected, asked.requests);
    categoryWatch.state = nullptr;
    scr_close(L);
    EXPECT_EQ(asked.outsideTheSwitch, 0);
    EXPECT_EQ(categoryWatch.current, 7);
}

// The bytes in use (reported in kilobytes by scr_getgccount and gcinfo) rise by the size of a
// string's block when it is made and fall by it when the string goes, wherever the block lies.
TEST_F(MemoryFigures, BytesInUseChangeByTheSizeOfEachBlockWhereverItComesFrom)
{
    scr_State *L = scr_open();
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    const global_State *g = G(L);
    // A short text's length whose block is kept when it goes.
    ASSERT_EQ(scr_dostring(L, "local s = 'q' .. 123456789"), 0);
    ASSERT_GT(g->freeStringBytes, 0u);
    const size_t keptBefore = g->freeStringBytes;
    const struct {
        const char *where;
        size_t length;
    } cases[] = {
        {"a kept block", 10},             // "r" and nine digits, as "q123456789" was
        {"the pool", 100000},             // up to kPoolMaxBlock
        {"the C library", size_t(32) << 20},  // above it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        const std::string text = c.length == 10 ? "r123456789" : std::string(c.length, 'z');
        const size_t before = g->nblocks;
        scr_pushlstring(L, text.data(), text.size());
        EXPECT_EQ(g->nblocks, before + scrString_sizestring(c.length));
        EXPECT_EQ(scr_getgccount(L), int(g->nblocks / 1024));
        if (c.length == 10)
            EXPECT_EQ(g->freeStringBytes, keptBefore - scrString_sizestring(c.length));  // it was a kept one
        BlockPool *const pool = scrPool_shared();
        if (pool != nullptr)
            EXPECT_EQ(scrPool_owns(pool, scr_tostring(L, -1)), scrPool_inrange(scrString_sizestring(c.length)));
        scr_pop(L, 1);
        EXPECT_EQ(g->nblocks, before);
    }
    // The chunk stays on the stack, so the bytes in use after the call are those during it.
    const char kGcinfo[] = "return gcinfo()";
    ASSERT_EQ(scrL_loadbuffer(L, kGcinfo, std::strlen(kGcinfo), "=t"), 0);
    scr_pushvalue(L, -1);
    ASSERT_EQ(scr_pcall(L, 0, 2, 0), 0);
    EXPECT_EQ(scr_tonumber(L, -2), scr_Number(g->nblocks / 1024));  // then the threshold
    scr_close(L);
}

// Under a memory limit with room for little more than the call's own small blocks, a block of
// any kind that cannot be had fails the script with the memory error, status 4, and what the
// call took is given back.
TEST_F(MemoryFigures, ABlockThatCannotBeHadIsTheMemoryErrorWhereverItWouldComeFrom)
{
    ScriptMemoryLimit limit;
    scr_State *L = ScriptOpenWithLimit(&limit);
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    const char *const requests[] = {
        "local t = {} for i = 1, 1000 do t[i] = {} end",        // small blocks
        "local s = string.rep('ab', 50000) .. 'x'",             // the pool's range
        "local s = string.rep('ab', 1500000) .. 'x'",           // above it
        "local t = {} for i = 1, 1000 do t[i] = 'n' .. i end",  // short strings (none kept yet)
    };
    for (const char *code : requests) {
        SCOPED_TRACE(code);
        ScriptCollectGarbage(L);  // no kept blocks to give back
        // What the state holds besides the string table's buckets, which may have grown.
        const auto held = [L] { return G(L)->nblocks - scrString_tablebytes(G(L)->strt.size); };
        const size_t before = held();
        ASSERT_EQ(scrL_loadbuffer(L, code, std::strlen(code), "=t"), 0);
        limit.limit = limit.inUse + 16384;
        EXPECT_EQ(scr_pcall(L, 0, 0, 0), SCR_ERRMEM);
        EXPECT_STREQ(scr_tostring(L, -1), "not enough memory");
        scr_settop(L, 0);
        EXPECT_LE(held(), before);
        limit.limit = kScriptDefaultMemoryLimit;
        EXPECT_EQ(scr_dostring(L, code), 0) << scr_tostring(L, -1);  // with room, it runs
        scr_settop(L, 0);
    }
    scr_close(L);
    EXPECT_EQ(limit.inUse, 0u);
}

int NewHugeUserdata(scr_State *L)
{
    scr_newuserdata(L, size_t(kMaxBlock) - sizeof(Udata));
    return 0;
}

int PushHugeString(scr_State *L)
{
    scr_pushlstring(L, "", 0xFFFFFFF0u);  // refused before its bytes are read
    return 0;
}

// A block of 0xFFFFFFFD bytes or more is refused with "memory allocation error: block too big"
// before the allocator is asked for it.
TEST_F(MemoryFigures, ABlockOfTheLargestSizesIsRefusedAsTooBig)
{
    AskedBlocks asked;
    scr_State *L = scr_open(WatchedAlloc, &asked);
    ASSERT_NE(L, nullptr);
    const scr_CFunction requests[] = {NewHugeUserdata, PushHugeString};
    for (scr_CFunction f : requests) {
        const size_t before = G(L)->nblocks;
        EXPECT_EQ(scr_cpcall(L, f, nullptr), SCR_ERRRUN);
        EXPECT_STREQ(scr_tostring(L, -1), "memory allocation error: block too big");
        scr_settop(L, 0);
        EXPECT_LE(G(L)->nblocks, before + 256);  // a call record or the message, no more
    }
    EXPECT_LT(asked.largest, kPoolMaxBlock);
    scr_close(L);
}

}  // namespace
