// The pool of script blocks: blocks keep their bytes and never overlap whatever the order of
// requests, freed neighbours join, the pool takes up and gives back address space in steps,
// and script states place their blocks there, small and large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "script/auxlib.h"
#include "script/block_pool.h"
#include "script/libraries.h"
#include "script/object.h"
#include "tests/script/support.h"

namespace {

constexpr size_t kPoolTestStep = size_t(2) << 20;
// A large block, half a step.
constexpr size_t kPoolBlock = size_t(1) << 20;

// A pool of its own for each test, closed at the end.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scrPool_open(&pool, size_t(64) << 20, kPoolTestStep);
        ASSERT_NE(pool.base, nullptr);
    }
    void TearDown() override { scrPool_close(&pool); }

    BlockPool pool;
};

struct LiveBlock {
    size_t size;
    unsigned char fill;
};

void FillBlock(void *p, const LiveBlock &b) { std::memset(p, b.fill, b.size); }
bool BlockHolds(const void *p, const LiveBlock &b)
{
    const auto *bytes = static_cast<const unsigned char *>(p);
    return std::all_of(bytes, bytes + b.size, [&b](unsigned char c) { return c == b.fill; });
}

}  // namespace

// Thousands of requests of every size in range, in a shuffled order of allocations, frees and
// resizes: every block starts on a 16-byte boundary inside the reservation, keeps every byte
// written to it, and lies apart from every other live block.
TEST_F(PoolTest, BlocksKeepTheirBytesAndNeverOverlap)
{
    std::map<char *, LiveBlock> live;
    uint64_t seed = 12345;
    const auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 33) % n;
    };
    const auto pickSize = [&next] {
        // Mostly a few KB, some up to a megabyte, a few up to the largest block.
        if (next(4) != 0)
            return kPoolMinBlock + next(8192);
        const size_t largest = next(16) != 0 ? kPoolBlock : kPoolMaxBlock;
        return kPoolMinBlock + next(largest - kPoolMinBlock + 1);
    };
    for (int round = 0; round < 6000; round++) {
        const uint64_t what = next(10);
        if (live.empty() || what < 5) {
            const LiveBlock b{pickSize(), static_cast<unsigned char>(round)};
            char *const p = static_cast<char *>(scrPool_alloc(&pool, b.size));
            if (p == nullptr)
                continue;  // the reservation is full: some frees come first
            ASSERT_TRUE(scrPool_owns(&pool, p));
            ASSERT_EQ(uintptr_t(p) % 16, 0u);
            FillBlock(p, b);
            live.emplace(p, b);
        } else {
            auto it = live.begin();
            std::advance(it, ptrdiff_t(next(live.size())));
            ASSERT_TRUE(BlockHolds(it->first, it->second)) << round;
            if (what < 8) {
                scrPool_free(&pool, it->first);
                live.erase(it);
            } else {
                LiveBlock b{pickSize(), static_cast<unsigned char>(round)};
                if (scrPool_resize(&pool, it->first, b.size)) {
                    it->second.size = std::min(it->second.size, b.size);
                    ASSERT_TRUE(BlockHolds(it->first, it->second)) << round;
                    it->second = b;
                    FillBlock(it->first, b);
                }
            }
        }
        if (round % 500 == 0) {
            ASSERT_TRUE(scrPool_valid(&pool)) << round;
            char *end = nullptr;
            for (const auto &[p, b] : live) {
                ASSERT_GE(p, end) << round;
                ASSERT_TRUE(BlockHolds(p, b)) << round;
                end = p + b.size;
            }
        }
    }
    for (const auto &[p, b] : live) {
        ASSERT_TRUE(BlockHolds(p, b));
        scrPool_free(&pool, p);
    }
    EXPECT_TRUE(scrPool_valid(&pool));
    EXPECT_EQ(scrPool_freebytes(&pool), scrPool_committed(&pool));
}

// Blocks freed in any order join their free neighbours: once all are free, the pool is one free
// block (and its end marker), and a block as large as any two neighbours fits without the pool
// taking up more.
TEST_F(PoolTest, FreedNeighboursJoin)
{
    std::vector<void *> blocks;
    for (int i = 0; i < 40; i++)
        blocks.push_back(scrPool_alloc(&pool, 100000));
    const size_t committed = scrPool_committed(&pool);
    for (size_t i = 0; i < blocks.size(); i += 2)
        scrPool_free(&pool, blocks[i]);
    scrPool_free(&pool, blocks[1]);  // joins blocks 0, 1 and 2
    void *const joined = scrPool_alloc(&pool, 250000);
    EXPECT_EQ(joined, blocks[0]);
    EXPECT_EQ(scrPool_committed(&pool), committed);
    EXPECT_TRUE(scrPool_valid(&pool));
    scrPool_free(&pool, joined);
    for (size_t i = 3; i < blocks.size(); i += 2)
        scrPool_free(&pool, blocks[i]);
    EXPECT_EQ(scrPool_freebytes(&pool), scrPool_committed(&pool));
}

// The pool takes up address space a step at a time as blocks need it, and gives back all but a
// step of free space at its end once the blocks there are freed.
TEST_F(PoolTest, TakesUpAndGivesBackSteps)
{
    EXPECT_EQ(scrPool_committed(&pool), 0u);
    std::vector<void *> blocks;
    for (int i = 0; i < 30; i++)
        blocks.push_back(scrPool_alloc(&pool, kPoolBlock));
    const size_t grown = scrPool_committed(&pool);
    EXPECT_GE(grown, 30 * kPoolBlock);
    EXPECT_EQ(grown % kPoolTestStep, 0u);
    for (void *b : blocks)
        scrPool_free(&pool, b);
    EXPECT_LE(scrPool_committed(&pool), 2 * kPoolTestStep);
    EXPECT_TRUE(scrPool_valid(&pool));
    EXPECT_EQ(scrPool_freebytes(&pool), scrPool_committed(&pool));
    // What was given back is taken up again.
    void *const again = scrPool_alloc(&pool, kPoolMaxBlock);
    ASSERT_NE(again, nullptr);
    std::memset(again, 7, kPoolMaxBlock);
    scrPool_free(&pool, again);
}

// Sizes below and above the pool's range, and blocks past its reservation, are refused (their
// callers go to the C library); a freed block makes room again.
TEST(BlockPool, RefusesWhatItCannotHold)
{
    BlockPool pool;
    scrPool_open(&pool, 4 * kPoolTestStep, kPoolTestStep);
    ASSERT_NE(pool.base, nullptr);
    EXPECT_EQ(scrPool_alloc(&pool, kPoolMinBlock - 1), nullptr);
    EXPECT_EQ(scrPool_alloc(&pool, kPoolMaxBlock + 1), nullptr);
    EXPECT_EQ(scrPool_alloc(&pool, kPoolMaxBlock), nullptr);  // larger than the reservation
    std::vector<void *> blocks;
    while (void *b = scrPool_alloc(&pool, kPoolBlock))
        blocks.push_back(b);
    EXPECT_GE(blocks.size(), 7u);
    EXPECT_LE(blocks.size() * kPoolBlock, 4 * kPoolTestStep);
    scrPool_free(&pool, blocks.back());
    EXPECT_NE(scrPool_alloc(&pool, kPoolBlock), nullptr);
    EXPECT_FALSE(scrPool_owns(&pool, &pool));
    scrPool_close(&pool);
}

// A block grows in place into the free block above it and shrinks in place, its bytes kept; it
// stays where it is when the block above is in use.
TEST_F(PoolTest, ResizesInPlace)
{
    char *const a = static_cast<char *>(scrPool_alloc(&pool, 4000));
    char *const b = static_cast<char *>(scrPool_alloc(&pool, 4000));
    char *const c = static_cast<char *>(scrPool_alloc(&pool, 4000));
    std::memset(a, 'a', 4000);
    std::memset(c, 'c', 4000);
    EXPECT_FALSE(scrPool_resize(&pool, a, 5000));  // b is in use
    scrPool_free(&pool, b);
    ASSERT_TRUE(scrPool_resize(&pool, a, 8000));
    EXPECT_EQ(std::string(a, 4000), std::string(4000, 'a'));
    std::memset(a, 'A', 8000);
    EXPECT_EQ(std::string(c, 4000), std::string(4000, 'c'));
    ASSERT_TRUE(scrPool_resize(&pool, a, 2000));
    EXPECT_EQ(std::string(a, 2000), std::string(2000, 'A'));
    // The room a gave back holds a new block below c.
    char *const d = static_cast<char *>(scrPool_alloc(&pool, 5000));
    EXPECT_GT(d, a);
    EXPECT_LT(d, c);
    EXPECT_TRUE(scrPool_valid(&pool));
    scrPool_free(&pool, a);
    scrPool_free(&pool, c);
    scrPool_free(&pool, d);
    EXPECT_EQ(scrPool_freebytes(&pool), scrPool_committed(&pool));
}

// A script's strings, short and long, and its tables live in the shared pool, and the state
// gives their room back when it closes.
TEST(BlockPool, ScriptStatesPlaceTheirBlocksInTheSharedPool)
{
    BlockPool *const shared = scrPool_shared();
    if (shared == nullptr)
        GTEST_SKIP() << "no shared pool under AddressSanitizer";
    const auto used = [shared] { return scrPool_committed(shared) - scrPool_freebytes(shared); };
    const size_t before = used();
    ScriptMemoryLimit limit;
    scr_State *L = ScriptOpenWithLimit(&limit);
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    ASSERT_EQ(scr_dostring(L, "keys = {} local p = string.rep('y', 4096) "
                              "for i = 1, 5000 do keys[p .. i] = i end "
                              "long = p .. 'end' short = 'n' .. 5000"),
              0);
    for (const char *name : {"long", "short", "keys"}) {
        SCOPED_TRACE(name);
        scr_pushstring(L, name);
        scr_gettable(L, SCR_GLOBALSINDEX);
        const void *const block = scr_isstring(L, -1) ? scr_tostring(L, -1) : scr_topointer(L, -1);
        EXPECT_TRUE(scrPool_owns(shared, block));
        scr_pop(L, 1);
    }
    EXPECT_GT(used(), before + 5000 * 4096);
    scr_close(L);
    EXPECT_EQ(used(), before);
    EXPECT_TRUE(scrPool_valid(shared));
}

// States in several threads at once take blocks from and give them back to the shared pool
// without spoiling each other's bytes or its lists, and each one's memory limit still holds.
TEST(BlockPool, StatesInSeveralThreadsShareThePool)
{
    BlockPool *const shared = scrPool_shared();
    const auto used = [shared] { return scrPool_committed(shared) - scrPool_freebytes(shared); };
    const size_t before = shared != nullptr ? used() : 0;
    constexpr int kThreads = 4;
    std::vector<int> results(kThreads, -1);
    std::vector<int> limited(kThreads, -1);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; t++) {
        workers.emplace_back([&results, &limited, &errors, t] {
            ScriptMemoryLimit limit;
            scr_State *L = ScriptOpenWithLimit(&limit);
            if (L == nullptr)
                return;
            ScriptOpenLibraries(L);
            // Every string is checked byte for byte after all of them were made, while the other
            // threads make and free theirs.
            const std::string code = "local fill = string.char(65 + " + std::to_string(t) +
                                     ") local keys = {} "
                                     "for round = 1, 20 do for i = 1, 200 do "
                                     "  keys[i] = string.rep(fill, 1000 + i * 250 + round * 7) end "
                                     "  for i = 1, 200 do local s = keys[i] "
                                     "    if string.len(s) ~= 1000 + i * 250 + round * 7 or s ~= string.rep(fill, string.len(s)) "
                                     "    then return 0 end end end "
                                     "return 1";
            const int status = scr_dostring(L, code.c_str());
            if (status == 0)
                results[t] = int(scr_tonumber(L, -1));
            else
                errors[t] = std::to_string(status) + " " + (scr_isstring(L, -1) ? scr_tostring(L, -1) : "");
            // A state under a low limit is refused the memory past it.
            limit.limit = limit.inUse + (size_t(1) << 20);
            limited[t] = scr_dostring(L, "local t = {} for i = 1, 100 do t[i] = string.rep('z', 100000 + i) end");
            scr_close(L);
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(results[t], 1) << "thread " << t << ": " << errors[t];
        EXPECT_EQ(limited[t], SCR_ERRMEM) << "thread " << t;
    }
    if (shared != nullptr) {
        EXPECT_TRUE(scrPool_valid(shared));
        EXPECT_EQ(used(), before);
    }
}
