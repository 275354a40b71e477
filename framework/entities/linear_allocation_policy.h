// The allocation policy of pooled entity classes: sizes in 64-byte granules, taken from the
// current linear pool block when there is one and from the heap otherwise. Nothing installs a
// block in the game, so entity objects come from the heap; the pool behaves as stated when a
// block is installed (CreatePoolBlock).
#pragma once

#include <cstddef>

namespace RWS {

class LinearAllocationPolicy {
public:
    static constexpr size_t kGranule = 64;

    // The size rounded up to the granule; then the pool, else malloc. Throws std::bad_alloc
    // when neither has the memory.
    static void *operator new(size_t size);
    // Null is ignored; memory of a pool block goes back to it, anything else to free.
    static void operator delete(void *memory);

    // Null without a current block, for a size that is not a whole number of granules, or
    // when the block has no room left; otherwise bumps the block's next free address.
    static void *AllocateFromPool(size_t size);
    // False when the address lies in no pool block. A block whose last object goes is freed
    // (and stops being current).
    static bool FreeToPool(void *memory);

    // Installs a block of the given bytes (rounded up to the granule) as the current block.
    static bool CreatePoolBlock(size_t bytes);
    static size_t GetPoolBlockCount();
    static bool HasCurrentPoolBlock();

    static size_t RoundToGranule(size_t size) { return size % kGranule ? size + (kGranule - size % kGranule) : size; }
};

}  // namespace RWS
