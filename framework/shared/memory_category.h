// Memory categories: every framework and game allocation is bracketed by a category switch.
#pragma once

#include <cstddef>
#include <new>

// Selects the category for the allocations that follow and returns the previous one.
// The categories are bookkeeping only: the switch keeps no state and always answers 20.
// Inline, so that the scopes around hot calls (every bound method a script calls) cost
// nothing.
inline int SetMemoryCategory(int) { return 20; }

// Brackets a block: switches on construction, hands the previous category back on exit.
class MemoryCategoryScope {
public:
    explicit MemoryCategoryScope(int category) : m_previous(SetMemoryCategory(category)) {}
    ~MemoryCategoryScope() { SetMemoryCategory(m_previous); }
    MemoryCategoryScope(const MemoryCategoryScope &) = delete;
    MemoryCategoryScope &operator=(const MemoryCategoryScope &) = delete;

private:
    int m_previous;
};

// Standard allocator whose allocations run under category N.
template <class T, int N>
class qelAllocator {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = qelAllocator<U, N>;
    };

    qelAllocator() noexcept = default;
    template <class U>
    qelAllocator(const qelAllocator<U, N> &) noexcept
    {}

    T *allocate(std::size_t count)
    {
        const MemoryCategoryScope scope(N);
        return static_cast<T *>(::operator new(count * sizeof(T)));
    }
    void deallocate(T *p, std::size_t) noexcept { ::operator delete(p); }

    friend bool operator==(const qelAllocator &, const qelAllocator &) { return true; }
    friend bool operator!=(const qelAllocator &, const qelAllocator &) { return false; }
};
