// The game's C++ allocations go through the engine's memory routing, whose heap counts what it
// holds: the game's live heap is then one figure (--heap-report), whatever allocated it.
#include "engine/core/memory.h"

#include <cstddef>
#include <new>

namespace {

void *Allocate(std::size_t size)
{
    // A request for 0 bytes asks for 1: C++ wants a non-null pointer from a successful new even
    // then, and null from the heap means failure here.
    if (void *const block = RwMemoryHeapAlloc(size ? size : 1))
        return block;
    // These forms may not return null: a new expression does not test their result and would run
    // the constructor on it.
    throw std::bad_alloc();
}

void *AllocateAligned(std::size_t size, std::align_val_t alignment)
{
    // The heap takes the alignment first and the size second, the reverse of operator new.
    if (void *const block = RwMemoryHeapAlignedAlloc(std::size_t(alignment), size ? size : 1))
        return block;
    throw std::bad_alloc();
}

}  // namespace

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
// The nothrow forms report failure as null, so they hand on the heap's answer and bypass Allocate,
// whose throw would end the program inside noexcept.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return RwMemoryHeapAlloc(size ? size : 1); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return RwMemoryHeapAlloc(size ? size : 1); }
void *operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return RwMemoryHeapAlignedAlloc(std::size_t(alignment), size ? size : 1);
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return RwMemoryHeapAlignedAlloc(std::size_t(alignment), size ? size : 1);
}

// The deletes all end in RwMemoryHeapFree with the block alone, size and alignment dropped, so
// that call has to take plain and aligned blocks alike. A new form added above must draw from the
// same heap.
void operator delete(void *block) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block) noexcept { RwMemoryHeapFree(block); }
void operator delete(void *block, std::size_t) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block, std::size_t) noexcept { RwMemoryHeapFree(block); }
// Called by the language itself when a constructor throws in a new expression with std::nothrow.
void operator delete(void *block, const std::nothrow_t &) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { RwMemoryHeapFree(block); }
void operator delete(void *block, std::align_val_t) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block, std::align_val_t) noexcept { RwMemoryHeapFree(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { RwMemoryHeapFree(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept { RwMemoryHeapFree(block); }
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept { RwMemoryHeapFree(block); }
