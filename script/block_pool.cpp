#include "script/block_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

// Blocks tile the pool's taken-up bytes from its base; a 16-byte end marker (a used block of
// no size) closes them, so a walk to the next block never leaves the pool. No two free blocks
// are neighbours: a freed block joins them.
struct PoolBlock {
    PoolBlock *prevPhys;  // the block just below, kept while that block is free
    size_t sizeFlags;     // the block's bytes, header included, with kFree and kPrevFree
    // While the block is free, its list's links, in what is otherwise the caller's memory.
    PoolBlock *nextFree;
    PoolBlock *prevFree;
};

namespace {

constexpr size_t kHeader = 16;
constexpr size_t kMinBlockBytes = sizeof(PoolBlock);  // a free block holds its links
constexpr size_t kFree = 1;
constexpr size_t kPrevFree = 2;
constexpr size_t kFlagBits = kFree | kPrevFree;
constexpr int kSecondLog2 = 4;
static_assert(BlockPool::kSecondLevels == 1 << kSecondLog2);
// Below this size all blocks share the first level's list 0, in steps of 16 bytes.
constexpr int kFirstShift = kSecondLog2 + 4;
constexpr size_t kSmallBytes = size_t(1) << kFirstShift;
// The reservation starts on a huge page's boundary and is taken up in multiples of one.
constexpr size_t kHugePage = size_t(2) << 20;

inline size_t SizeOf(const PoolBlock *b) { return b->sizeFlags & ~kFlagBits; }
inline bool IsFree(const PoolBlock *b) { return (b->sizeFlags & kFree) != 0; }
inline PoolBlock *At(void *p, size_t offset) { return reinterpret_cast<PoolBlock *>(static_cast<char *>(p) + offset); }
inline PoolBlock *Next(PoolBlock *b) { return At(b, SizeOf(b)); }
inline void *Payload(PoolBlock *b) { return At(b, kHeader); }
inline PoolBlock *Before(void *p, size_t bytes)
{
    return reinterpret_cast<PoolBlock *>(static_cast<char *>(p) - bytes);
}
inline PoolBlock *BlockOf(void *payload) { return Before(payload, kHeader); }
inline size_t BlockBytes(size_t size) { return std::max(kMinBlockBytes, (size + kHeader + 15) & ~size_t(15)); }

struct Level {
    int first, second;
};

// The list a free block of this size (below 2^(kFirstLevels + kFirstShift - 1) bytes) is kept on.
Level LevelOf(size_t size)
{
    if (size < kSmallBytes)
        return {0, int(size >> 4)};
    const int log2 = std::bit_width(size) - 1;
    return {log2 - kFirstShift + 1, int(size >> (log2 - kSecondLog2)) - BlockPool::kSecondLevels};
}

// The first list whose every block holds size bytes: size rounded up to the next list's start.
Level LevelFor(size_t size)
{
    if (size >= kSmallBytes)
        size += (size_t(1) << (std::bit_width(size) - 1 - kSecondLog2)) - 1;
    return LevelOf(size);
}

void Link(BlockPool *pool, PoolBlock *b)
{
    const Level at = LevelOf(SizeOf(b));
    assert(at.first < BlockPool::kFirstLevels);
    PoolBlock *&head = pool->free[at.first][at.second];
    b->nextFree = head;
    b->prevFree = nullptr;
    if (head != nullptr)
        head->prevFree = b;
    head = b;
    pool->firstMap |= uint64_t(1) << at.first;
    pool->secondMap[at.first] |= 1u << at.second;
}

void Unlink(BlockPool *pool, PoolBlock *b)
{
    const Level at = LevelOf(SizeOf(b));
    if (b->nextFree != nullptr)
        b->nextFree->prevFree = b->prevFree;
    if (b->prevFree != nullptr) {
        b->prevFree->nextFree = b->nextFree;
        return;
    }
    pool->free[at.first][at.second] = b->nextFree;
    if (b->nextFree == nullptr) {
        pool->secondMap[at.first] &= ~(1u << at.second);
        if (pool->secondMap[at.first] == 0)
            pool->firstMap &= ~(uint64_t(1) << at.first);
    }
}

// A free block on a list at or above `at`, or null.
PoolBlock *FindFree(BlockPool *pool, Level at)
{
    if (at.first >= BlockPool::kFirstLevels)
        return nullptr;
    uint32_t seconds = pool->secondMap[at.first] & (~0u << at.second);
    if (seconds == 0) {
        const uint64_t firsts = at.first + 1 < 64 ? pool->firstMap & (~uint64_t(0) << (at.first + 1)) : 0;
        if (firsts == 0)
            return nullptr;
        at.first = std::countr_zero(firsts);
        seconds = pool->secondMap[at.first];
    }
    return pool->free[at.first][std::countr_zero(seconds)];
}

// Calls f with every block on the free lists.
template <typename F>
void ForEachListed(const BlockPool *pool, F f)
{
    for (const auto &lists : pool->free) {
        for (PoolBlock *b : lists) {
            for (; b != nullptr; b = b->nextFree)
                f(b);
        }
    }
}

// Marks b free (its neighbours are not) and keeps it on its list.
void MakeFree(BlockPool *pool, PoolBlock *b)
{
    b->sizeFlags |= kFree;
    PoolBlock *const next = Next(b);
    next->prevPhys = b;
    next->sizeFlags |= kPrevFree;
    Link(pool, b);
}

// Frees b, joined with its free neighbours; returns the joined block (not yet on a list).
PoolBlock *Join(BlockPool *pool, PoolBlock *b)
{
    if (b->sizeFlags & kPrevFree) {
        PoolBlock *const prev = b->prevPhys;
        Unlink(pool, prev);
        prev->sizeFlags += SizeOf(b);
        b = prev;
    }
    PoolBlock *const next = Next(b);
    if (IsFree(next)) {
        Unlink(pool, next);
        b->sizeFlags += SizeOf(next);
    }
    return b;
}

// Makes b (off the lists) `bytes` long and gives the rest back as a free block when it can hold
// one; marks b used.
void Carve(BlockPool *pool, PoolBlock *b, size_t bytes)
{
    const size_t rest = SizeOf(b) - bytes;
    b->sizeFlags &= ~kFree;
    if (rest >= kMinBlockBytes) {
        b->sizeFlags -= rest;
        PoolBlock *const r = At(b, bytes);
        r->sizeFlags = rest;
        MakeFree(pool, r);
    } else {
        Next(b)->sizeFlags &= ~kPrevFree;
    }
}

// Takes up room for a block of `bytes` more at the end of the pool: the old end marker becomes
// a free block, joined with a free block below it.
bool Grow(BlockPool *pool, size_t bytes)
{
    const size_t amount = (bytes + kHeader + pool->step - 1) / pool->step * pool->step;
    if (pool->base == nullptr || amount > pool->reserved - pool->committed)
        return false;
    char *const start = pool->base + pool->committed;
    if (mprotect(start, amount, PROT_READ | PROT_WRITE) != 0)
        return false;
    madvise(start, amount, MADV_HUGEPAGE);  // advice: without huge pages the pool still works
    PoolBlock *b;
    if (pool->committed == 0) {
        b = At(start, 0);
        b->sizeFlags = amount - kHeader;
    } else {
        b = Before(start, kHeader);  // the old end marker
        b->sizeFlags = amount | (b->sizeFlags & kPrevFree);
    }
    pool->committed += amount;
    PoolBlock *const end = At(pool->base, pool->committed - kHeader);
    end->sizeFlags = 0;
    MakeFree(pool, Join(pool, b));
    return true;
}

// Gives back the whole steps at the end of the pool that the free block there spans, but for
// one step, which the pool keeps for the next blocks.
void Shrink(BlockPool *pool, PoolBlock *last)
{
    const size_t lastStart = size_t(reinterpret_cast<char *>(last) - pool->base);
    const size_t keep = (lastStart + kMinBlockBytes + kHeader + pool->step - 1) / pool->step * pool->step + pool->step;
    if (keep >= pool->committed)
        return;
    Unlink(pool, last);
    char *const from = pool->base + keep;
    const size_t amount = pool->committed - keep;
    madvise(from, amount, MADV_DONTNEED);
    mprotect(from, amount, PROT_NONE);
    pool->committed = keep;
    last->sizeFlags = (keep - kHeader - lastStart) | kFree;
    PoolBlock *const end = At(pool->base, keep - kHeader);
    end->sizeFlags = kPrevFree;
    end->prevPhys = last;
    Link(pool, last);
}

}  // namespace

void scrPool_open(BlockPool *pool, size_t reserved, size_t step)
{
    assert(step > 0 && step % kHugePage == 0);
    reserved = (reserved + step - 1) / step * step;
    // A reservation a huge page larger, trimmed to start on a huge page's boundary.
    void *const mapped = mmap(nullptr, reserved + kHugePage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    char *const raw = static_cast<char *>(mapped);
    char *const start = reinterpret_cast<char *>((uintptr_t(raw) + kHugePage - 1) & ~(kHugePage - 1));
    if (start != raw)
        munmap(raw, size_t(start - raw));
    munmap(start + reserved, kHugePage - size_t(start - raw));
    pool->base = start;
    pool->reserved = reserved;
    pool->step = step;
}

void scrPool_close(BlockPool *pool)
{
    if (pool->base != nullptr)
        munmap(pool->base, pool->reserved);
    pool->base = nullptr;
    pool->reserved = pool->committed = 0;
    pool->firstMap = 0;
    std::memset(pool->secondMap, 0, sizeof pool->secondMap);
    std::memset(pool->free, 0, sizeof pool->free);
}

void *scrPool_alloc(BlockPool *pool, size_t size)
{
    if (!scrPool_inrange(size))
        return nullptr;
    const size_t bytes = BlockBytes(size);
    const Level at = LevelFor(bytes);
    std::lock_guard<std::mutex> hold(pool->lock);
    PoolBlock *b = FindFree(pool, at);
    if (b == nullptr) {
        if (!Grow(pool, bytes + (size_t(1) << (std::bit_width(bytes) - 1 - kSecondLog2))))
            return nullptr;
        b = FindFree(pool, at);
        assert(b != nullptr);
    }
    Unlink(pool, b);
    Carve(pool, b, bytes);
    return Payload(b);
}

void scrPool_free(BlockPool *pool, void *block)
{
    std::lock_guard<std::mutex> hold(pool->lock);
    PoolBlock *const b = Join(pool, BlockOf(block));
    MakeFree(pool, b);
    if (SizeOf(Next(b)) == 0)
        Shrink(pool, b);
}

bool scrPool_resize(BlockPool *pool, void *block, size_t size)
{
    if (!scrPool_inrange(size))
        return false;
    const size_t bytes = BlockBytes(size);
    std::lock_guard<std::mutex> hold(pool->lock);
    PoolBlock *const b = BlockOf(block);
    PoolBlock *const next = Next(b);
    // The block with the free block above it, if any: the room it may take or give back to.
    const size_t room = SizeOf(b) + (IsFree(next) ? SizeOf(next) : 0);
    if (bytes > room)
        return false;
    if (IsFree(next)) {
        Unlink(pool, next);
        b->sizeFlags += SizeOf(next);
    }
    Carve(pool, b, bytes);
    return true;
}

size_t scrPool_committed(BlockPool *pool)
{
    std::lock_guard<std::mutex> hold(pool->lock);
    return pool->committed;
}

size_t scrPool_freebytes(BlockPool *pool)
{
    std::lock_guard<std::mutex> hold(pool->lock);
    size_t bytes = pool->committed == 0 ? 0 : kHeader;
    ForEachListed(pool, [&bytes](const PoolBlock *b) { bytes += SizeOf(b); });
    return bytes;
}

bool scrPool_valid(BlockPool *pool)
{
    std::lock_guard<std::mutex> hold(pool->lock);
    if (pool->committed == 0)
        return pool->firstMap == 0;
    // Every block in turn: its size, its neighbour's flags, its list.
    size_t listed = 0;
    ForEachListed(pool, [&listed](const PoolBlock *) { listed++; });
    size_t freeBlocks = 0;
    bool prevFree = false;
    PoolBlock *prev = nullptr;
    PoolBlock *b = At(pool->base, 0);
    const PoolBlock *const end = At(pool->base, pool->committed - kHeader);
    for (; b != end; prev = b, b = Next(b)) {
        const size_t size = SizeOf(b);
        if (size < kMinBlockBytes || size % 16 != 0 || size > size_t(reinterpret_cast<const char *>(end) - reinterpret_cast<char *>(b)))
            return false;
        if (((b->sizeFlags & kPrevFree) != 0) != prevFree || (prevFree && b->prevPhys != prev))
            return false;
        if (IsFree(b)) {
            if (prevFree)
                return false;  // two free neighbours
            const Level at = LevelOf(size);
            const PoolBlock *on = pool->free[at.first][at.second];
            while (on != nullptr && on != b)
                on = on->nextFree;
            if (on == nullptr)
                return false;
            freeBlocks++;
        }
        prevFree = IsFree(b);
    }
    return SizeOf(end) == 0 && !IsFree(end) && ((end->sizeFlags & kPrevFree) != 0) == prevFree &&
           (!prevFree || end->prevPhys == prev) && freeBlocks == listed;
}

// AddressSanitizer checks blocks of the C library only: under it the pool stays out of the way.
// GCC names it with a macro; clang, depending on its version, perhaps only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define SCR_POOL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCR_POOL_UNDER_ASAN 1
#endif
#endif

BlockPool *scrPool_shared()
{
#if defined(SCR_POOL_UNDER_ASAN)
    return nullptr;
#else
    // Address space only: the pool takes up 8 MB steps of it as blocks need them.
    static BlockPool *const shared = [] {
        static BlockPool pool;
        scrPool_open(&pool, size_t(4) << 30, size_t(8) << 20);
        return &pool;
    }();
    return shared;
#endif
}
