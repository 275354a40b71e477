// The pool of script blocks: script memory in blocks of up to kPoolMaxBlock bytes (strings,
// tables and their parts, closures, the string table's buckets, compiled code) comes from one
// reservation of address space that the pool takes up as it needs, asking the system to back
// it with huge pages. A script that builds much memory then takes a page fault every 2 MB
// instead of every 4 KB (a script making many short strings and small tables takes most of its
// new memory in small blocks, whose first touch of each 4 KB page was most of their cost), and
// its lookups miss the translation cache far less. Larger blocks, and all blocks where the pool
// has no room, come from the C library.
//
// Blocks are placed by two-level segregated fit: free blocks are kept on lists by size (sixteen
// lists for each power of two), a bit map finds the first list with a block large enough in
// constant time, and a freed block joins its free neighbours at once, so free space does not
// splinter. Every block has a 16-byte header; blocks start on 16-byte boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr size_t kPoolMinBlock = 1;
constexpr size_t kPoolMaxBlock = size_t(16) << 20;
// Whether a block of this size is one the pool places.
constexpr bool scrPool_inrange(size_t size) { return size >= kPoolMinBlock && size <= kPoolMaxBlock; }

struct PoolBlock;

struct BlockPool {
    static constexpr int kSecondLevels = 16;
    static constexpr int kFirstLevels = 33;
    std::mutex lock;
    char *base = nullptr;  // the reservation, aligned to a huge page; null when none could be made
    size_t reserved = 0;   // its bytes
    size_t committed = 0;  // the bytes from base on that blocks tile (the last 16 hold an end marker)
    size_t step = 0;       // the pool takes up and gives back whole steps
    uint64_t firstMap = 0;
    uint32_t secondMap[kFirstLevels] = {};
    PoolBlock *free[kFirstLevels][kSecondLevels] = {};
};

// Reserves `reserved` bytes of address space (rounded up to whole steps of `step` bytes, a
// multiple of 2 MB) for the pool; takes up none yet. Without the reservation the pool stays
// empty and refuses every block.
void scrPool_open(BlockPool *pool, size_t reserved, size_t step);
// Gives the whole reservation back; every block must have been freed.
void scrPool_close(BlockPool *pool);
// A block of size bytes, or null: when the size is outside the pool's range or the pool is out
// of room (the caller then asks the C library).
void *scrPool_alloc(BlockPool *pool, size_t size);
void scrPool_free(BlockPool *pool, void *block);
// The block grown or shrunk in place to size bytes (true), or left as it was (false).
bool scrPool_resize(BlockPool *pool, void *block, size_t size);
// Whether the block is the pool's; any address may be asked.
inline bool scrPool_owns(const BlockPool *pool, const void *block)
{
    return uintptr_t(block) - uintptr_t(pool->base) < pool->reserved;
}
// The bytes taken up, and those of them in free blocks (end marker and headers of free blocks
// included).
size_t scrPool_committed(BlockPool *pool);
size_t scrPool_freebytes(BlockPool *pool);

// Walks every block and every list: whether the blocks tile the pool with their flags right,
// no two free blocks are neighbours and each free block is on its list. For tests.
bool scrPool_valid(BlockPool *pool);

// The pool the script states of the process share: made at its first use and never closed.
// None under AddressSanitizer, which then sees every block of a script as one of the C library.
BlockPool *scrPool_shared();
