// The kit's glue: the memory manager's blocks and the start and stop of the base system.
#include "physics/havok.h"

#include "host/physics/kit_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(HavokMemoryManager, BlocksCarryTheirHeaderAndAreMarkedWhenFreed)
{
    auto *const memory = new CHavokMemoryManager();
    auto *const block = static_cast<uint8_t *>(memory->Allocate(100, 7));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    uint32_t header[4];
    std::memcpy(header, block - 16, 16);
    EXPECT_EQ(header[0], CHavokMemoryManager::kBlockMarker);
    EXPECT_EQ(header[1], 100u);
    EXPECT_EQ(header[2], 7u);
    std::memset(block, 0xAB, 100);
    EXPECT_EQ(memory->GetLiveBlocks(), 1);
    memory->Deallocate(block);
    EXPECT_EQ(memory->GetLiveBlocks(), 0);
    memory->Deallocate(nullptr);
    memory->RemoveReference();
}

TEST(HavokMemoryManager, AlignedBlocksAndChunks)
{
    auto *const memory = new CHavokMemoryManager();
    for (size_t alignment : {16u, 32u, 64u, 128u}) {
        void *const block = memory->AlignedAllocate(alignment, 40, 1);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        std::memset(block, 0, 40);
        memory->AlignedDeallocate(block);
    }
    EXPECT_EQ(memory->AlignedAllocate(24, 40, 1), nullptr);  // not a power of two
    void *const chunk = memory->AllocateChunk(33, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % 16, 0u);
    std::memset(chunk, 0, 33);
    memory->DeallocateChunk(chunk, 33, 0);
    EXPECT_EQ(memory->GetLiveBlocks(), 0);
    memory->RemoveReference();
}

TEST(HavokMemoryManager, ABlockFreedTwiceOrNotItsOwnIsLeftAlone)
{
    auto *const memory = new CHavokMemoryManager();
    void *const kept = memory->Allocate(64, 3);
    void *const plain = memory->Allocate(100, 7);
    void *const aligned = memory->AlignedAllocate(64, 40, 1);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(memory->GetLiveBlocks(), 3);

    memory->Deallocate(plain);
    memory->AlignedDeallocate(aligned);
    EXPECT_EQ(memory->GetLiveBlocks(), 1);
    EXPECT_EQ(memory->GetBadFrees(), 0);

    // Freed a second time, through either door: refused and counted, the heap is not touched.
    memory->Deallocate(plain);
    memory->AlignedDeallocate(aligned);
    memory->Deallocate(aligned);
    EXPECT_EQ(memory->GetLiveBlocks(), 1);
    EXPECT_EQ(memory->GetBadFrees(), 3);

    // Blocks the manager never handed out, even one whose header looks like its own, and an
    // address inside one of its blocks.
    alignas(16) uint8_t foreign[64] = {};
    const uint32_t forgedHeader[4] = {CHavokMemoryManager::kBlockMarker, 16, 0, 0};
    std::memcpy(foreign + 16, forgedHeader, sizeof forgedHeader);
    auto *const heapBlock = new uint8_t[48]();
    memory->Deallocate(foreign + 16);
    memory->Deallocate(foreign + 32);
    memory->AlignedDeallocate(heapBlock + 16);
    memory->Deallocate(static_cast<uint8_t *>(kept) + 16);
    EXPECT_EQ(memory->GetLiveBlocks(), 1);
    EXPECT_EQ(memory->GetBadFrees(), 7);
    delete[] heapBlock;

    // The block still out is whole and frees normally.
    std::memset(kept, 0x5A, 64);
    memory->Deallocate(kept);
    EXPECT_EQ(memory->GetLiveBlocks(), 0);
    EXPECT_EQ(memory->GetBadFrees(), 7);
    memory->RemoveReference();
}

TEST(InitHavok, StartsOnceWithTheProgramsSingletonsAndStopsCleanly)
{
    ASSERT_FALSE(pkBaseSystem::IsInitialized());
    InitHavok();
    EXPECT_TRUE(pkBaseSystem::IsInitialized());
    EXPECT_NE(dynamic_cast<CHavokMemoryManager *>(&pkMemory::GetInstance()), nullptr);
    EXPECT_NE(dynamic_cast<CHavokError *>(&pkError::GetInstance()), nullptr);
    EXPECT_NE(pkConsole::GetInstance(), nullptr);
    EXPECT_NE(pkStreambufFactory::GetInstance(), nullptr);
    const pkMemory *const first = &pkMemory::GetInstance();
    InitHavok();
    EXPECT_EQ(&pkMemory::GetInstance(), first);
    // The simulation's memory goes through the manager while it is installed, and blocks made
    // then stay valid after the stop.
    pkWorldCinfo info;
    pkWorld *const world = new pkWorld(info);
    auto *const sphere = new pkSphereShape(1.0f);
    ShutdownHavok();
    EXPECT_FALSE(pkBaseSystem::IsInitialized());
    EXPECT_EQ(pkConsole::GetInstance(), nullptr);
    sphere->RemoveReference();
    world->RemoveReference();
    ShutdownHavok();  // nothing the second time
}

}  // namespace
