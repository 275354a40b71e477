// Shared by the marked-graph strip builder and its marking functions (engine-internal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/tristrip_marked.h"

namespace tristrip {

inline constexpr RwUInt32 graphHint = 0x30502;
inline constexpr RwUInt32 scratchHint = 0x10502;
inline constexpr RwUInt32 kNone = UINT32_MAX;

template <typename T>
inline T *AllocateArray(size_t count, RwUInt32 hint)
{
    const size_t bytes = count > SIZE_MAX / sizeof(T) ? SIZE_MAX : (count ? count : 1) * sizeof(T);
    void *const block = bytes == SIZE_MAX ? nullptr : RwMalloc(bytes, hint);
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
    }
    return static_cast<T *>(block);
}

// Work arrays that live as long as their owner: freed together when it goes.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    ~Blocks()
    {
        for (RwUInt32 i = 0; i < count; ++i) {
            RwFree(blocks[i]);
        }
    }

    template <typename T>
    T *Get(size_t n, RwUInt32 hint)
    {
        if (count == capacity) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, n));
            return nullptr;
        }
        T *const block = AllocateArray<T>(n, hint);
        if (block) {
            blocks[count++] = block;
        }
        return block;
    }

private:
    static constexpr RwUInt32 capacity = 12;
    void *blocks[capacity] = {};
    RwUInt32 count = 0;
};

inline bool Contains(const RwUInt16 *v, RwUInt16 x) { return v[0] == x || v[1] == x || v[2] == x; }

// The corner of v that is neither a nor b, or -1.
inline RwInt32 OtherCorner(const RwUInt16 *v, RwUInt16 a, RwUInt16 b)
{
    for (RwInt32 k = 0; k < 3; ++k) {
        if (v[k] != a && v[k] != b) {
            return k;
        }
    }
    return -1;
}

// The position of p in the array, or kNone when p does not point at one of its elements.
template <typename T>
inline RwUInt32 IndexIn(const T *base, RwUInt32 count, const T *p)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(base);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!base || !p || at < first || (at - first) % sizeof(T) != 0 || (at - first) / sizeof(T) >= count) {
        return kNone;
    }
    return static_cast<RwUInt32>((at - first) / sizeof(T));
}

}  // namespace tristrip
