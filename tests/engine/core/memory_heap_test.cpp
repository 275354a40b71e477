// The heap behind the engine's memory routing counts what it holds, so a program can tell its
// live heap from the machine's figures.
#include "engine/core/memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MemoryHeap, CountsWhatItHoldsUntilItIsFreed)
{
    const RwMemoryHeapUse before = RwMemoryHeapInUse();
    void *const a = RwMemoryHeapAlloc(1000);
    void *const b = RwMemoryHeapCalloc(10, 100);
    void *const c = RwMemoryHeapAlignedAlloc(64, 100);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 64, 0u);
    const RwMemoryHeapUse held = RwMemoryHeapInUse();
    EXPECT_EQ(held.blocks, before.blocks + 3);
    EXPECT_GE(held.bytes, before.bytes + 2100);
    void *const grown = RwMemoryHeapRealloc(a, 100000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(RwMemoryHeapInUse().blocks, before.blocks + 3);
    EXPECT_GE(RwMemoryHeapInUse().bytes, before.bytes + 100000);
    RwMemoryHeapFree(grown);
    RwMemoryHeapFree(b);
    RwMemoryHeapFree(c);
    RwMemoryHeapFree(nullptr);
    EXPECT_EQ(RwMemoryHeapInUse().blocks, before.blocks);
    EXPECT_EQ(RwMemoryHeapInUse().bytes, before.bytes);
}

// The engine's own allocations take the counted heap when no functions of a program's are
// installed.
TEST(MemoryHeap, TheEnginesFallbackAllocationsAreCounted)
{
    const RwMemoryHeapUse before = RwMemoryHeapInUse();
    void *const block = RwMalloc(4096, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RwMemoryHeapInUse().blocks, before.blocks + 1);
    RwFree(block);
    EXPECT_EQ(RwMemoryHeapInUse().bytes, before.bytes);
}

// Any thread allocates and frees; the count comes out even.
TEST(MemoryHeap, ThreadsKeepTheCountEven)
{
    const RwMemoryHeapUse before = RwMemoryHeapInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
                RwMemoryHeapFree(RwMemoryHeapAlloc(size_t(16 + i % 300)));
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(RwMemoryHeapInUse().blocks, before.blocks);
    EXPECT_EQ(RwMemoryHeapInUse().bytes, before.bytes);
}

}  // namespace
