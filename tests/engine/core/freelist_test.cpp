/*
 * Exercises the freelist allocator, which hands out fixed-size entries from blocks that it makes
 * on demand and can give back once they are empty. The checks count blocks with BlockCount or
 * compare entry addresses, so they depend on the exact order of allocations and frees.
 * FreeListsBypassed repeats the basic steps with an engine flag that turns off preallocation and
 * sends the engine's own routes past the freelists.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/core/freelist.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// The blocks form a circular list whose sentinel lies in the freelist itself, so an empty list
// points straight back to it and gives 0.
size_t BlockCount(RwFreeList *freeList)
{
    size_t count = 0;
    for (RwLLLink *cur = freeList->blockList.link.next; cur != &freeList->blockList.link; cur = cur->next) {
        ++count;
    }
    return count;
}

using FreeLists = EngineTest;

// Sixteen entries fill the block made at creation, so the seventeenth forces a second one. Freeing
// the eighteenth leaves that block in use; freeing the seventeenth empties it and it is released,
// while the full first block stays.
TEST_F(FreeLists, SeventeenthEntryMakesSecondBlockWhichGoesWithIt)
{
    RwFreeList *const freeList = RwFreeListCreate(16, 16, 4, 0);
    ASSERT_NE(freeList, nullptr);
    EXPECT_EQ(BlockCount(freeList), 1u);
    std::vector<char *> entries;
    for (int i = 0; i < 16; ++i) {
        entries.push_back(static_cast<char *>(RwFreeListAlloc(freeList, 0)));
    }
    for (int i = 1; i < 16; ++i) {
        EXPECT_EQ(entries[i] - entries[i - 1], 16);
    }
    EXPECT_EQ(BlockCount(freeList), 1u);
    void *const seventeenth = RwFreeListAlloc(freeList, 0);
    EXPECT_EQ(BlockCount(freeList), 2u);
    // The new block's entry 0: the next allocation follows it directly.
    void *const eighteenth = RwFreeListAlloc(freeList, 0);
    EXPECT_EQ(static_cast<char *>(eighteenth) - static_cast<char *>(seventeenth), 16);
    ASSERT_EQ(RwFreeListFree(freeList, eighteenth), freeList);
    ASSERT_EQ(RwFreeListFree(freeList, seventeenth), freeList);
    EXPECT_EQ(BlockCount(freeList), 1u);
    RwFreeListDestroy(freeList);
}

// Ten entries need ten bits, so heapSize is 2 bytes with six bits to spare. Those must not be
// taken for entries: ten allocations give ten different addresses, and the eleventh needs a new
// block.
TEST_F(FreeLists, PartialBitmapByteNeverHandsOutEntriesPastTheBlock)
{
    RwFreeList *const freeList = RwFreeListCreate(8, 10, 4, 0);
    ASSERT_EQ(freeList->heapSize, 2u);
    std::set<void *> seen;
    for (int i = 0; i < 10; ++i) {
        seen.insert(RwFreeListAlloc(freeList, 0));
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(BlockCount(freeList), 1u);
    RwFreeListAlloc(freeList, 0);
    EXPECT_EQ(BlockCount(freeList), 2u);
    RwFreeListDestroy(freeList);
}

struct SizeCase {
    RwInt32 entrySize, alignment;
    RwUInt32 storedSize, storedAlignment;
};

TEST_F(FreeLists, EntrySizeRoundsToAlignment)
{
    // Sizes round up to a multiple of the alignment: 6 becomes 8 at 4, and 20 becomes 32 at 16. An
    // alignment of 0 is stored as 4.
    const SizeCase cases[] = {{6, 4, 8, 4}, {6, 0, 8, 4}, {8, 4, 8, 4}, {20, 16, 32, 16}, {1, 1, 1, 1}};
    for (const SizeCase &c : cases) {
        RwFreeList *const freeList = RwFreeListCreate(c.entrySize, 4, c.alignment, 0);
        ASSERT_NE(freeList, nullptr);
        EXPECT_EQ(freeList->entrySize, c.storedSize);
        EXPECT_EQ(freeList->alignment, c.storedAlignment);
        // Six allocations from blocks of four also reach a second block, so its alignment is
        // checked too.
        for (int i = 0; i < 6; ++i) {
            const auto address = reinterpret_cast<uintptr_t>(RwFreeListAlloc(freeList, 0));
            EXPECT_EQ(address % c.storedAlignment, 0u);
        }
        RwFreeListDestroy(freeList);
    }
}

TEST_F(FreeLists, BadParametersAreRefused)
{
    EXPECT_EQ(RwFreeListCreate(8, 16, 3, 0), nullptr);
    EXPECT_EQ(RwFreeListCreate(0, 16, 4, 0), nullptr);
    EXPECT_EQ(RwFreeListCreate(8, 0, 4, 0), nullptr);
}

TEST_F(FreeLists, FreeRefusesForeignAndDoubleFreedEntries)
{
    RwFreeList *const freeList = RwFreeListCreate(16, 4, 4, 0);
    char *const entry = static_cast<char *>(RwFreeListAlloc(freeList, 0));
    int outside = 0;
    EXPECT_EQ(RwFreeListFree(freeList, &outside), nullptr);
    // This address lies within the block but 4 bytes into a 16-byte entry, so it is not the start
    // of one.
    EXPECT_EQ(RwFreeListFree(freeList, entry + 4), nullptr);
    RwFreeListAlloc(freeList, 0);  // keeps the block alive
    EXPECT_EQ(RwFreeListFree(freeList, entry), freeList);
    EXPECT_EQ(RwFreeListFree(freeList, entry), nullptr);
    RwFreeListDestroy(freeList);
}

// Ten entries in blocks of four take three blocks. The callback frees the entry it is visiting,
// which also empties and releases blocks, so the walk must not depend on an entry or its block
// once the callback returns.
TEST_F(FreeLists, ForAllUsedCanFreeEveryEntry)
{
    RwFreeList *const freeList = RwFreeListCreate(8, 4, 4, 0);
    for (int i = 0; i < 10; ++i) {
        RwFreeListAlloc(freeList, 0);
    }
    ASSERT_EQ(BlockCount(freeList), 3u);
    struct Visit {
        RwFreeList *freeList;
        int count;
    } visit = {freeList, 0};
    RwFreeListForAllUsed(
        freeList,
        [](void *entry, void *data) {
            auto *const v = static_cast<Visit *>(data);
            ++v->count;
            RwFreeListFree(v->freeList, entry);
        },
        &visit);
    EXPECT_EQ(visit.count, 10);
    EXPECT_EQ(BlockCount(freeList), 0u);
    RwFreeListDestroy(freeList);
}

TEST_F(FreeLists, PurgeFreesOnlyEmptyBlocks)
{
    RwFreeList *const freeList = RwFreeListCreateAndPreallocateSpace(8, 4, 4, 3, nullptr, 0);
    ASSERT_EQ(BlockCount(freeList), 3u);
    RwFreeListAlloc(freeList, 0);
    EXPECT_GT(RwFreeListPurge(freeList), 0);
    EXPECT_EQ(BlockCount(freeList), 1u);
    EXPECT_EQ(RwFreeListPurge(freeList), 0);
    EXPECT_EQ(BlockCount(freeList), 1u);
    RwFreeListDestroy(freeList);
}

// A purge puts each block that still holds entries back at the head in turn, so the blocks end
// up oldest first and the next allocations search the oldest block before the newer ones.
TEST_F(FreeLists, PurgeTurnsTheSurvivingBlocksRoundSoTheOldestIsSearchedFirst)
{
    RwFreeList *const freeList = RwFreeListCreateAndPreallocateSpace(8, 2, 4, 1, nullptr, 0);
    ASSERT_NE(freeList, nullptr);
    void *const oldest0 = RwFreeListAlloc(freeList, 0);
    RwFreeListAlloc(freeList, 0);
    void *const middle0 = RwFreeListAlloc(freeList, 0);
    RwFreeListAlloc(freeList, 0);
    void *const newest0 = RwFreeListAlloc(freeList, 0);
    // The second entry of the newest block, worked out by address because it has not been
    // allocated yet.
    auto *const newest1 = static_cast<char *>(newest0) + freeList->entrySize;
    ASSERT_EQ(BlockCount(freeList), 3u);
    // Blocks hold two entries, so freeing one in each of the older two leaves all three blocks
    // with one entry used and one free. The purge can then release nothing, and only the order
    // changes.
    ASSERT_EQ(RwFreeListFree(freeList, oldest0), freeList);
    ASSERT_EQ(RwFreeListFree(freeList, middle0), freeList);

    EXPECT_EQ(RwFreeListPurge(freeList), 0);
    EXPECT_EQ(BlockCount(freeList), 3u);
    EXPECT_EQ(RwFreeListAlloc(freeList, 0), oldest0);
    EXPECT_EQ(RwFreeListAlloc(freeList, 0), middle0);
    EXPECT_EQ(RwFreeListAlloc(freeList, 0), newest1);
    EXPECT_EQ(BlockCount(freeList), 3u);
    RwFreeListDestroy(freeList);
}

TEST_F(FreeLists, PurgeAllReachesEveryFreelist)
{
    RwFreeList *const a = RwFreeListCreateAndPreallocateSpace(8, 4, 4, 2, nullptr, 0);
    RwFreeList *const b = RwFreeListCreateAndPreallocateSpace(8, 4, 4, 2, nullptr, 0);
    EXPECT_GE(RwFreeListPurgeAllFreeLists(), 4);
    EXPECT_EQ(BlockCount(a), 0u);
    EXPECT_EQ(BlockCount(b), 0u);
    RwFreeListDestroy(a);
    RwFreeListDestroy(b);
}

TEST_F(FreeLists, FlagsAndCallerSpace)
{
    RwFreeList space;
    // The structure is a local of this test, so destroying the freelist must leave that memory
    // alone.
    RwFreeList *const inPlace = RwFreeListCreateAndPreallocateSpace(8, 4, 4, 0, &space, 0);
    ASSERT_EQ(inPlace, &space);
    EXPECT_EQ(RwFreeListGetFlags(inPlace), rwFREELISTFLAG_STATIC | rwFREELISTFLAG_FREEBLOCKS);
    EXPECT_EQ(BlockCount(inPlace), 0u);
    RwFreeList *const heap = RwFreeListCreate(8, 4, 4, 0);
    EXPECT_EQ(RwFreeListGetFlags(heap), rwFREELISTFLAG_FREEBLOCKS);
    // The static flag cannot be set through this call, and the free-blocks flag stays on although
    // it is not passed.
    RwFreeListSetFlags(heap, rwFREELISTFLAG_STATIC | 0x10);
    EXPECT_EQ(RwFreeListGetFlags(heap), rwFREELISTFLAG_FREEBLOCKS | 0x10);
    RwFreeListDestroy(inPlace);
    RwFreeListDestroy(heap);
}

// With preallocation forbidden (init flag bit 0) a freelist makes no block until used,
// and the engine's routes bypass the freelists.
class FreeListsBypassed : public EngineTest {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the flag is in place when
    // set-up begins.
    FreeListsBypassed() { initFlags = rwENGINEINITNOFREELISTS; }
};

TEST_F(FreeListsBypassed, NoPreallocationAndDirectRoutes)
{
    RwFreeList *const freeList = RwFreeListCreate(8, 4, 4, 0);
    EXPECT_EQ(BlockCount(freeList), 0u);
    // The entry comes from no block of the freelist, so it has to go back through the matching
    // engine call.
    void *const entry = RwEngineFreeListAlloc(freeList, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(BlockCount(freeList), 0u);
    EXPECT_EQ(RwEngineFreeListFree(freeList, entry), freeList);
    RwFreeListDestroy(freeList);
}

}  // namespace
