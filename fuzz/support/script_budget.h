// A memory budget for script states under fuzzing: the memory held stays under 16 MiB and,
// where a total limit is set, the memory handed out over the whole run under that limit,
// so huge tables made in a loop end in a memory error instead of a slow run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz_support {

struct ScriptMemoryBudget {
    size_t live = 0;
    size_t total = 0;
    size_t totalLimit = SIZE_MAX;
};

// The allocation function for scr_open, with a ScriptMemoryBudget as its user data.
inline void *ScriptBudgetAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    auto *const b = static_cast<ScriptMemoryBudget *>(ud);
    if (newsize == 0) {
        if (block != nullptr) {
            b->live -= oldsize;
        }
        std::free(block);
        return nullptr;
    }
    const size_t old = block != nullptr ? oldsize : 0;
    if (b->live - old + newsize > (size_t(16) << 20) || newsize > b->totalLimit - b->total) {
        return nullptr;
    }
    void *const p = std::realloc(block, newsize);
    if (p != nullptr) {
        b->live = b->live - old + newsize;
        b->total += newsize;
    }
    return p;
}

}  // namespace fuzz_support
