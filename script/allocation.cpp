#include "script/allocation.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "script/block_pool.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/state.h"
#include "script/string_table.h"

namespace {
constexpr int kMinSizeArray = 4;

int KeepNoCategory(int) { return 20; }
}  // namespace

int (*ScriptSetMemoryCategory)(int category) = KeepNoCategory;

void *scrAlloc_call(scr_Alloc alloc, void *ud, void *block, size_t oldsize, size_t size)
{
    const ScriptCategoryScope category;
    return alloc(ud, block, oldsize, size);
}

namespace {

// Blocks come from the shared pool while it has room and they are in its range (block_pool.h),
// the rest from the C library; a block is given back to the one it came from, known by its address.
void *NewBlock(size_t size)
{
    if (scrPool_inrange(size)) {
        if (BlockPool *const pool = scrPool_shared()) {
            if (void *const p = scrPool_alloc(pool, size))
                return p;
        }
    }
    return std::malloc(size);
}

void FreeBlock(void *block)
{
    BlockPool *const pool = scrPool_shared();
    if (pool != nullptr && scrPool_owns(pool, block))
        scrPool_free(pool, block);
    else
        std::free(block);
}

void *ResizeBlock(void *block, size_t oldsize, size_t size)
{
    BlockPool *const pool = scrPool_shared();
    const bool pooled = pool != nullptr && scrPool_owns(pool, block);
    if (pooled && scrPool_resize(pool, block, size))
        return block;
    if (!pooled && (pool == nullptr || !scrPool_inrange(size)))
        return std::realloc(block, size);
    // Between the pool and the C library, or to another place in the pool.
    void *const moved = NewBlock(size);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, oldsize < size ? oldsize : size);
    FreeBlock(block);
    return moved;
}

}  // namespace

void *scrAlloc_defaultalloc(void *, void *block, size_t oldsize, size_t newsize)
{
    if (newsize == 0) {
        FreeBlock(block);
        return nullptr;
    }
    return block == nullptr ? NewBlock(newsize) : ResizeBlock(block, oldsize, newsize);
}

void *ScriptLimitedAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    ScriptMemoryLimit *const m = static_cast<ScriptMemoryLimit *>(ud);
    const size_t old = block != nullptr ? oldsize : 0;
    assert(m->inUse >= old);  // every block comes back with the size it was given
    if (newsize == 0) {
        FreeBlock(block);
        m->inUse -= old;
        return nullptr;
    }
    const size_t room = m->inUse < m->limit ? m->limit - m->inUse : 0;  // the limit may have been lowered
    if (newsize > old && newsize - old > room)
        return nullptr;
    void *const p = block == nullptr ? NewBlock(newsize) : ResizeBlock(block, oldsize, newsize);
    if (p != nullptr)
        m->inUse = m->inUse - old + newsize;
    return p;
}

void *scrAlloc_realloc(scr_State *L, void *block, size_t oldsize, size_t size)
{
    global_State *g = G(L);
    if (size == 0) {
        if (block != nullptr) {
            assert(g->nblocks >= oldsize);  // every block is freed with the size it was given
            g->alloc(g->allocData, block, oldsize, 0);
            g->nblocks -= oldsize;
        }
        return nullptr;
    }
    if (size >= kMaxBlock)
        scrDebug_runerror(L, "memory allocation error: block too big");
    void *newblock;
    {
        // The block is taken, and counted, within the category switch.
        const ScriptCategoryScope category;
        newblock = g->alloc(g->allocData, block, oldsize, size);
        if (newblock == nullptr && scrString_dropfreeblocks(L))
            newblock = g->alloc(g->allocData, block, oldsize, size);  // the kept string blocks made room
        if (newblock != nullptr)
            g->nblocks = g->nblocks - (block != nullptr ? oldsize : 0) + size;
    }
    if (newblock == nullptr)
        scrCall_throw(L, SCR_ERRMEM);
    scrDebug_spendbudget(L, scrDebug_alloccost(size));
    return newblock;
}

void *scrAlloc_tryrealloc(scr_State *L, void *block, size_t oldsize, size_t size)
{
    global_State *g = G(L);
    if (size == 0 || size >= kMaxBlock)
        return nullptr;
    const ScriptCategoryScope category;
    void *newblock = g->alloc(g->allocData, block, oldsize, size);
    if (newblock == nullptr && scrString_dropfreeblocks(L))
        newblock = g->alloc(g->allocData, block, oldsize, size);
    if (newblock != nullptr)
        g->nblocks = g->nblocks - (block != nullptr ? oldsize : 0) + size;
    return newblock;
}

void *scrAlloc_growaux(scr_State *L, void *block, int *size, size_t size_elem, int limit, const char *errormsg)
{
    int newsize = (*size) * 2;
    if (newsize < kMinSizeArray) {
        newsize = kMinSizeArray;
    } else if (*size >= limit / 2) {
        if (*size < limit - kMinSizeArray)
            newsize = limit;
        else
            scrDebug_runerror(L, "%s", errormsg);
    }
    void *newblock = scrAlloc_realloc(L, block, size_t(*size) * size_elem, size_t(newsize) * size_elem);
    *size = newsize;  // only once the reallocation succeeded
    return newblock;
}
