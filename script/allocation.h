// Script memory: every block goes through the allocation function the host gave scr_open.
#pragma once

#include "script/object.h"

// Blocks of this size or more are refused ("memory allocation error: block too big").
constexpr size_t kMaxBlock = 0xFFFFFFFDu;

// Asks the allocation function for a block of size bytes (above 0), or to resize one, with the
// memory category switched to 0 for the call (ScriptSetMemoryCategory).
void *scrAlloc_call(scr_Alloc alloc, void *ud, void *block, size_t oldsize, size_t size);
// A scope that selects memory category 0 and selects the previous one again at its end.
class ScriptCategoryScope {
public:
    ScriptCategoryScope() : m_previous(ScriptSetMemoryCategory(0)) {}
    ~ScriptCategoryScope() { ScriptSetMemoryCategory(m_previous); }
    ScriptCategoryScope(const ScriptCategoryScope &) = delete;
    ScriptCategoryScope &operator=(const ScriptCategoryScope &) = delete;

private:
    int m_previous;
};

// Frees when size is 0; raises "memory allocation error: block too big" for sizes of
// 0xFFFFFFFD or more; throws the memory error when the host's allocator fails.
void *scrAlloc_realloc(scr_State *L, void *block, size_t oldsize, size_t size);
// Like scrAlloc_realloc but never raises: null when the host's allocator fails (the block is
// then left as it was). For shrinking during a collection, which must not fail midway.
void *scrAlloc_tryrealloc(scr_State *L, void *block, size_t oldsize, size_t size);
// Array growth: doubles (at least 4) up to limit, raising errormsg past it.
void *scrAlloc_growaux(scr_State *L, void *block, int *size, size_t size_elem, int limit, const char *errormsg);
// The allocator used when the host gives none: the C runtime's realloc and free.
void *scrAlloc_defaultalloc(void *ud, void *block, size_t oldsize, size_t newsize);

template <class T>
T *scrAlloc_newvector(scr_State *L, int n)
{
    return static_cast<T *>(scrAlloc_realloc(L, nullptr, 0, sizeof(T) * size_t(n)));
}
template <class T>
void scrAlloc_freearray(scr_State *L, T *block, int n)
{
    scrAlloc_realloc(L, block, sizeof(T) * size_t(n), 0);
}
template <class T>
T *scrAlloc_reallocvector(scr_State *L, T *block, int oldn, int n)
{
    return static_cast<T *>(scrAlloc_realloc(L, block, sizeof(T) * size_t(oldn), sizeof(T) * size_t(n)));
}
template <class T>
T *scrAlloc_growvector(scr_State *L, T *block, int nelems, int *size, int limit, const char *e)
{
    if (nelems + 1 > *size)
        return static_cast<T *>(scrAlloc_growaux(L, block, size, sizeof(T), limit, e));
    return block;
}
