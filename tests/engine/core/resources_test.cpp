/*
 * Checks the heap that hands out blocks from one buffer, and the resource arena that a started
 * engine keeps. The heap tests look directly at block sizes and the free list to follow rounding,
 * splitting and merging. The arena tests allocate entries for owners, age them by ending frames,
 * and read from a log which owners were told that their entry went. The arena clears the owner's
 * pointer when an entry goes, so that pointer shows whether the entry still exists. The last test
 * starts the engine with too small an arena.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/resource_heap.h"
#include "engine/core/resources.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// A heap over a 32-byte aligned buffer.
class ArenaHeap : public ::testing::Test {
protected:
    // The 64 spare bytes cover the up to 31 lost when the start is rounded up to a multiple of 32.
    // Each call reuses the member buffer, so a heap from an earlier call must not be used any
    // more.
    RwResHeap *Make(size_t size)
    {
        memory.assign(size + 64, 0);
        const uintptr_t base = (reinterpret_cast<uintptr_t>(memory.data()) + 31) & ~uintptr_t(31);
        return RwResHeapInit(reinterpret_cast<void *>(base), size);
    }
    // Walks the chain of all blocks, used and free, rather than the free list, so two free
    // neighbours left unmerged would count as two.
    static size_t FreeBlocks(const RwResHeap *heap)
    {
        size_t count = 0;
        for (const RwResHeapBlockHeader *b = heap->firstBlock; b; b = b->next) {
            count += b->inUse ? 0 : 1;
        }
        return count;
    }
    std::vector<char> memory;
};

TEST_F(ArenaHeap, SetUpNeedsSixtyFourBytes)
{
    // Heap record (16 bytes) rounds up to offset 32; 32 + 64 = 96 bytes is the least.
    EXPECT_EQ(Make(95), nullptr);
    // 96 bytes less 32 for the heap record and 32 for the block header leave one unit of 32.
    RwResHeap *const heap = Make(96);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->firstBlock->size, 32u);
    RwResHeap *const bigger = Make(1000);
    EXPECT_EQ(bigger->firstBlock->size % 32, 0u);
    // 1000 is rounded down to 992, the nearest multiple of 32, leaving 928 bytes of data.
    EXPECT_EQ(bigger->firstBlock->size, 992u - 32u - 32u);
}

TEST_F(ArenaHeap, AllocationRoundsAndSplits)
{
    RwResHeap *const heap = Make(32 + 32 + 224);  // heap record, block header, 224 data bytes
    ASSERT_EQ(heap->firstBlock->size, 224u);
    void *const one = RwResHeapAlloc(heap, 1);
    EXPECT_EQ(heap->firstBlock->size, 32u);  // 1 byte takes one unit; the rest was split off
    RwResHeapFree(one);
    // Freeing merges the unit with the rest and regains its header: 32 + 32 + 160 = 224.
    EXPECT_EQ(heap->firstBlock->size, 224u);
    // Exactly 64 bytes larger than needed: no split.
    void *const whole = RwResHeapAlloc(heap, 160);
    // 224 - 160 leaves 64 bytes over, which stay with the block, so the free list is empty.
    EXPECT_EQ(heap->firstBlock->size, 224u);
    EXPECT_EQ(heap->freeBlocks, nullptr);
    RwResHeapFree(whole);
    // 96 bytes larger: split.
    RwResHeapAlloc(heap, 128);
    EXPECT_EQ(heap->firstBlock->size, 128u);
    ASSERT_NE(heap->firstBlock->next, nullptr);
    // 224 - 128 leaves 96 bytes: 32 for the new header and 64 for data.
    EXPECT_EQ(heap->firstBlock->next->size, 64u);
    EXPECT_EQ(heap->freeBlocks, heap->firstBlock->next);
}

TEST_F(ArenaHeap, FreeingMiddleFirstLastLeavesOneBlock)
{
    RwResHeap *const heap = Make(4096);
    void *const a = RwResHeapAlloc(heap, 100);
    void *const b = RwResHeapAlloc(heap, 100);
    void *const c = RwResHeapAlloc(heap, 100);
    RwResHeapAlloc(heap, 100);  // keeps c from touching the free tail
    // The order exercises both directions: b is freed alone, a then joins the free block after it,
    // and c joins the free block before it.
    RwResHeapFree(b);
    RwResHeapFree(a);
    RwResHeapFree(c);
    // The merged block and the tail, kept apart by the fourth allocation.
    EXPECT_EQ(FreeBlocks(heap), 2u);
    EXPECT_EQ(heap->freeBlocks, heap->firstBlock);
    // Each 100 is rounded up to 128, and merging three blocks regains the two headers between
    // them: 384 + 64 = 448.
    EXPECT_EQ(heap->firstBlock->size, 3 * 128u + 2 * 32u);
}

TEST_F(ArenaHeap, ExhaustionReturnsNull)
{
    RwResHeap *const heap = Make(512);
    std::vector<void *> blocks;
    // The 448 data bytes give five blocks: 5 * 64 bytes of data and four further headers of 32.
    // The last one fits exactly, so nothing is left free.
    while (void *const p = RwResHeapAlloc(heap, 64)) {
        blocks.push_back(p);
    }
    EXPECT_FALSE(blocks.empty());
    EXPECT_EQ(RwResHeapAlloc(heap, 1), nullptr);
    EXPECT_EQ(heap->freeBlocks, nullptr);
    RwResHeapFree(blocks[1]);
    // The neighbours of blocks[1] are in use, so it cannot merge and is the only place that fits.
    EXPECT_EQ(RwResHeapAlloc(heap, 64), blocks[1]);
}

TEST_F(ArenaHeap, ReallocGrowsInPlaceShrinksAndMoves)
{
    RwResHeap *const heap = Make(4096);
    char *const a = static_cast<char *>(RwResHeapAlloc(heap, 64));
    std::memset(a, 'a', 64);
    EXPECT_EQ(RwResHeapRealloc(a, 256), a);  // the free tail follows
    // 256 - 32 leaves 224 bytes, enough to be split off as a free block.
    EXPECT_EQ(RwResHeapRealloc(a, 32), a);   // shrinks by more than 64
    char *const b = static_cast<char *>(RwResHeapAlloc(heap, 64));
    // 32 bytes of data and a 32-byte header lie between the two pointers.
    EXPECT_EQ(b, a + 64);  // the freed rest was lowest
    // b now follows a directly, so a cannot grow where it is and its contents must be copied.
    char *const moved = static_cast<char *>(RwResHeapRealloc(a, 512));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved[0], 'a');
    EXPECT_EQ(RwResHeapRealloc(moved, 1 << 20), nullptr);
}

TEST_F(ArenaHeap, Statistics)
{
    RwResHeap *const heap = Make(1024);
    RwResHeapAlloc(heap, 40);
    RwResHeapStats stats;
    RwResHeapGetStats(heap, &stats);
    EXPECT_EQ(stats.usedBytes, 64u);
    EXPECT_EQ(stats.largestUsed, 64u);
    EXPECT_EQ(stats.smallestUsed, 64u);
    EXPECT_EQ(stats.freeBytes, stats.largestFree);
    // 40 is rounded up to 64. With a header each for the used and the free block, 64 + 864 + 64
    // makes up the 992 bytes after the heap record.
    EXPECT_EQ(stats.usedBytes + stats.freeBytes + 2 * 32, 1024u - 32u);
}

// The resource arena of a started engine; tests size it through SetArenaSize.
class ResourceArena : public EngineTest {
protected:
    // What the arena knows as an owner: entry is the pointer that the arena sets and clears, and
    // log and name let Notify record who was told.
    struct Owner {
        RwResourceEntry *entry = nullptr;
        std::vector<std::string> *log = nullptr;
        std::string name;
    };
    static void Notify(RwResourceEntry *entry)
    {
        Owner *const owner = static_cast<Owner *>(entry->owner);
        // The owner's pointer is still set when the notification runs.
        owner->log->push_back(owner->name + (owner->entry == entry ? " notified" : " notified late"));
    }
    RwResourceEntry *Allocate(Owner &owner, const char *name, RwInt32 size)
    {
        // Log and name are filled in first because Notify reads them whenever the entry goes,
        // which may be during a later allocation for another owner.
        owner.log = &log;
        owner.name = name;
        return RwResourcesAllocateEntry(&owner, &owner.entry, size, Notify);
    }
    std::vector<std::string> log;
    // Owners outlive the arena's entries, which the module frees at stop.
    Owner a, b, c, big;
    Owner owners[3];
};

TEST_F(ResourceArena, EntriesLiveInTheArena)
{
    EXPECT_EQ(RwResourcesGetArenaSize(), 1u << 20);
    RwResourceEntry *const entry = Allocate(a, "a", 1000);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(a.entry, entry);
    // Usage counts the size asked for, not the rounded block or its headers.
    EXPECT_EQ(RwResourcesGetArenaUsage(), 1000u);
    EXPECT_TRUE(RwResourcesFreeEntry(entry));
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a notified"});
    EXPECT_EQ(RwResourcesGetArenaUsage(), 0u);
}

TEST_F(ResourceArena, FreeingNoEntryFailsAndLeavesTheArena)
{
    Allocate(a, "a", 100);
    EXPECT_FALSE(RwResourcesFreeEntry(nullptr));
    EXPECT_EQ(RwResourcesGetArenaUsage(), 100u);
    EXPECT_NE(a.entry, nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(ResourceArena, EndFrameMakesEverythingEvictable)
{
    Allocate(a, "a", 100);
    Allocate(b, "b", 100);
    RwResourcesEndFrame();
    // Usage covers only entries used in the current frame. Both entries still exist, and using one
    // again brings its 100 bytes back.
    EXPECT_EQ(RwResourcesGetArenaUsage(), 0u);
    RwResourcesUseEntry(a.entry);
    EXPECT_EQ(RwResourcesGetArenaUsage(), 100u);
}

TEST_F(ResourceArena, EvictsLeastRecentlyUsedFirst)
{
    ASSERT_TRUE(RwResourcesSetArenaSize(4096));
    Allocate(owners[0], "first", 1000);
    Allocate(owners[1], "second", 1000);
    Allocate(owners[2], "third", 1000);
    RwResourcesEndFrame();
    // Using the first entry again moves it into the new frame, so the second becomes the oldest
    // candidate.
    RwResourcesUseEntry(owners[0].entry);
    // The tail is under 900 bytes. Evicting the second entry opens a gap of about 1000, but the
    // third lies between the two, so it has to go as well before 1500 bytes fit in one piece.
    ASSERT_NE(Allocate(big, "big", 1500), nullptr);
    // The entries not used this frame go first, the oldest of them first.
    EXPECT_EQ(log, (std::vector<std::string>{"second notified", "third notified"}));
    EXPECT_EQ(owners[1].entry, nullptr);
    EXPECT_EQ(owners[2].entry, nullptr);
    EXPECT_NE(owners[0].entry, nullptr);
    // 1000 for the entry used again and 1500 for the new one.
    EXPECT_EQ(RwResourcesGetArenaUsage(), 2500u);
}

TEST_F(ResourceArena, FullArenaEvictsCurrentFrameAsLastResort)
{
    ASSERT_TRUE(RwResourcesSetArenaSize(4096));
    Allocate(a, "a", 1800);
    Allocate(b, "b", 1800);
    // Two entries of 1800 leave under 500 bytes and no frame has ended, so the oldest entry of the
    // current frame has to go.
    ASSERT_NE(Allocate(c, "c", 1800), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a notified"});
    EXPECT_EQ(RwResourcesGetArenaUsage(), 1800u + 1800u + 1800u);  // reused size counts a
}

TEST_F(ResourceArena, TooLargeForTheArenaFails)
{
    ASSERT_TRUE(RwResourcesSetArenaSize(4096));
    // A marker that is not null, so the check below shows that a failed allocation clears the
    // owner's pointer.
    a.entry = reinterpret_cast<RwResourceEntry *>(&a);
    EXPECT_EQ(Allocate(a, "a", 8000), nullptr);
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORRESOURCEARENA);
}

// A negative size is refused as a bad argument before the arena is searched: no entry goes.
TEST_F(ResourceArena, ANegativeSizeIsRefusedAndEvictsNothing)
{
    ASSERT_TRUE(RwResourcesSetArenaSize(4096));
    Allocate(a, "a", 1800);
    Allocate(b, "b", 1800);
    RwResourcesEndFrame();  // both may be evicted
    // Both ends of the negative range; read as unsigned, -1 would be 4294967295.
    for (const RwInt32 size : {-1, INT32_MIN}) {
        SCOPED_TRACE(size);
        c.entry = reinterpret_cast<RwResourceEntry *>(&c);
        EXPECT_EQ(Allocate(c, "c", size), nullptr);
        EXPECT_EQ(c.entry, nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
        EXPECT_TRUE(log.empty());
        EXPECT_NE(a.entry, nullptr);
        EXPECT_NE(b.entry, nullptr);
    }
}

TEST_F(ResourceArena, ZeroSizeArenaHasNoRoom)
{
    // Size 0 is accepted as a setting; it is the allocation that fails, with the same error as for
    // an entry that is too large.
    ASSERT_TRUE(RwResourcesSetArenaSize(0));
    EXPECT_EQ(Allocate(a, "a", 1), nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORRESOURCEARENA);
}

TEST_F(ResourceArena, EmptyArenaNotifiesEveryOwner)
{
    Allocate(a, "a", 10);
    // Puts a in a finished frame and b in the current one, so emptying must reach both.
    RwResourcesEndFrame();
    Allocate(b, "b", 10);
    EXPECT_TRUE(RwResourcesEmptyArena());
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_EQ(b.entry, nullptr);
    EXPECT_EQ(RwResourcesGetArenaUsage(), 0u);
}

TEST_F(ResourceArena, ResizeFreesEntries)
{
    Allocate(a, "a", 10);
    ASSERT_TRUE(RwResourcesSetArenaSize(8192));
    // Resizing does not carry entries over, so a size has to be set before allocating anything
    // that should last.
    EXPECT_EQ(a.entry, nullptr);
    EXPECT_EQ(RwResourcesGetArenaSize(), 8192u);
}

// A heap that cannot be set up makes the module, and the start, fail.
class TinyArena : public EngineTest {
protected:
    // Left empty so that the test can take the engine through its start-up steps itself and see
    // one fail.
    void SetUp() override {}
};

TEST_F(TinyArena, StartFailsWhenTheHeapCannotBeSetUp)
{
    device.Install();
    // 40 bytes is below the 96 that a heap needs at least. Init and open still succeed, because
    // the heap is not set up until the start.
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 40));
    static int window = 0;
    const RwEngineOpenParams params = {&window};
    ASSERT_TRUE(RwEngineOpen(&params));
    EXPECT_FALSE(RwEngineStart());
    // A failed start leaves the engine opened, not started.
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSOPENED);
}

}  // namespace
