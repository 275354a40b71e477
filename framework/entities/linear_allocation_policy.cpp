/*
 * Hands out memory by moving an address forward through the current block, and falls back to
 * malloc when the block cannot serve. Freed pool space is not reused piece by piece: a block
 * counts its live objects and is released whole when the last one goes. Deletion finds the owning
 * block by address range, so objects need no header.
 */
#include "framework/entities/linear_allocation_policy.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The rule is start <= nextFree <= end; nextFree never moves back.
struct PoolBlock {
    void *memory;
    uintptr_t start;
    uintptr_t end;  // one past the usable range
    uintptr_t nextFree;
    size_t liveCount;
};

struct PoolAllocator {
    PoolAllocator() { blocks.reserve(8); }
    std::vector<PoolBlock *> blocks;
    PoolBlock *current = nullptr;
};

PoolAllocator &Allocator()
{
    static PoolAllocator allocator;
    return allocator;
}

}  // namespace

namespace RWS {

void *LinearAllocationPolicy::operator new(size_t size)
{
    // Keeps the rounding below from wrapping round to a tiny size.
    if (size > SIZE_MAX - kGranule)
        throw std::bad_alloc();
    // A size of 0 becomes 64 and 100 becomes 128, so even an empty request gets its own address.
    const size_t rounded = RoundToGranule(size == 0 ? 1 : size);
    if (void *const memory = AllocateFromPool(rounded))
        return memory;
    if (void *const memory = std::malloc(rounded))
        return memory;
    throw std::bad_alloc();
}

void LinearAllocationPolicy::operator delete(void *memory)
{
    if (!memory)
        return;
    if (!FreeToPool(memory))
        std::free(memory);
}

void *LinearAllocationPolicy::AllocateFromPool(size_t size)
{
    PoolBlock *const block = Allocator().current;
    if (!block || size % kGranule != 0 || size > block->end - block->nextFree)
        return nullptr;
    void *const memory = reinterpret_cast<void *>(block->nextFree);
    block->nextFree += size;
    ++block->liveCount;
    return memory;
}

bool LinearAllocationPolicy::FreeToPool(void *memory)
{
    PoolAllocator &allocator = Allocator();
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    for (auto it = allocator.blocks.begin(); it != allocator.blocks.end(); ++it) {
        PoolBlock *const block = *it;
        // The end is exclusive: a heap object may start right behind a block.
        if (address < block->start || address >= block->end)
            continue;
        // Falls through when this was the last live object, or when the count was already 0.
        if (block->liveCount && --block->liveCount)
            return true;
        allocator.blocks.erase(it);
        // Cleared before the block is freed, or the next allocation would use a dead block.
        if (allocator.current == block)
            allocator.current = nullptr;
        std::free(block->memory);
        delete block;
        return true;
    }
    return false;
}

bool LinearAllocationPolicy::CreatePoolBlock(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - kGranule)
        return false;
    const size_t rounded = RoundToGranule(bytes);
    // aligned_alloc wants a size that is a multiple of the alignment; whole granules from an
    // aligned start also keep each object on a 64-byte boundary.
    void *const memory = std::aligned_alloc(kGranule, rounded);
    if (!memory)
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    PoolAllocator &allocator = Allocator();
    // A former current block stays listed, so that its objects can still be freed to it.
    allocator.blocks.push_back(new PoolBlock{memory, start, start + rounded, start, 0});
    allocator.current = allocator.blocks.back();
    return true;
}

size_t LinearAllocationPolicy::GetPoolBlockCount() { return Allocator().blocks.size(); }

bool LinearAllocationPolicy::HasCurrentPoolBlock() { return Allocator().current != nullptr; }

}  // namespace RWS
