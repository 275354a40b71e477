/*
 * Supplies the physics kit with memory and starts and stops its base system. Both pairs of
 * allocate and free calls end in AllocateWithHeader and FreeWithHeader, which put a 16-byte header
 * before the block and keep its address in m_blocks. Below them, the chunk calls fetch 16-byte
 * aligned memory from the heap and are not tracked. InitHavok installs the memory manager before
 * the other singletons, and ShutdownHavok takes it out after them.
 */
#include "physics/havok.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t kHeader = 16;

uint32_t Word(const uint8_t *p, int i)
{
    uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    return w;
}

void SetWord(uint8_t *p, int i, uint32_t w) { std::memcpy(p + 4 * i, &w, 4); }

}  // namespace

CHavokMemoryManager::CHavokMemoryManager() { ProvideRuntimeBlock(m_runtimeBlock, sizeof m_runtimeBlock); }

void *CHavokMemoryManager::AllocateChunk(size_t size, int)
{
    if (size > SIZE_MAX - 16)
        return nullptr;
    auto *const raw = new (std::nothrow) uint8_t[size + 16];
    if (!raw)
        return nullptr;
    // Always advanced by 1 to 16 bytes, so the byte before the block can hold the distance.
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // A raw address of 0x1008 gives block 0x1010 and distance 8; one already aligned, such as
    // 0x1000, moves a full 16 bytes, so that there is still room for the distance byte.
    const uintptr_t block = (start + 16) & ~uintptr_t(15);
    auto *const out = reinterpret_cast<uint8_t *>(block);
    out[-1] = uint8_t(block - start);
    return out;
}

void CHavokMemoryManager::DeallocateChunk(void *address, size_t, int)
{
    if (!address)
        return;
    auto *const block = static_cast<uint8_t *>(address);
    delete[](block - block[-1]);
}

void *CHavokMemoryManager::AllocateWithHeader(size_t alignment, size_t size, int memoryClass)
{
    const bool aligned = alignment > kHeader;
    if (size > UINT32_MAX - kHeader - alignment)
        return nullptr;
    // The chunk is aligned to 16 only, so a stricter alignment needs spare room to move the user
    // address up. With alignment 64 and a chunk at 0x1010, the user address goes from 0x1020 to
    // 0x1040, the header sits at 0x1030 and word 3 holds 32.
    const size_t total = size + kHeader + (aligned ? alignment : 0);
    auto *const chunk = static_cast<uint8_t *>(AllocateChunk(total, memoryClass));
    if (!chunk)
        return nullptr;
    uint8_t *user = chunk + kHeader;
    if (aligned)
        user = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(user) + alignment - 1) & ~(alignment - 1));
    uint8_t *const header = user - kHeader;
    SetWord(header, 0, kBlockMarker);
    SetWord(header, 1, uint32_t(aligned ? alignment + size : size));
    SetWord(header, 2, uint32_t(memoryClass));
    SetWord(header, 3, uint32_t(header - chunk));
    // An address missing from m_blocks would be refused by FreeWithHeader, so a block that cannot
    // be recorded is given back at once.
    try {
        m_blocks.insert(user);
    } catch (const std::bad_alloc &) {
        DeallocateChunk(chunk, 0, 0);
        return nullptr;
    }
    return user;
}

void CHavokMemoryManager::FreeWithHeader(void *address)
{
    if (!address)
        return;
    if (m_blocks.erase(address) == 0) {
        // Not a block of this manager, or freed twice: leaking it is the safe answer.
        ++m_badFrees;
        return;
    }
    uint8_t *const header = static_cast<uint8_t *>(address) - kHeader;
    // Marked while the memory is still owned; word 3 leads from the header back to the start of
    // the chunk.
    SetWord(header, 0, kFreedMarker);
    DeallocateChunk(header - Word(header, 3), 0, 0);
}

void *CHavokMemoryManager::Allocate(size_t size, int memoryClass) { return AllocateWithHeader(16, size, memoryClass); }
void CHavokMemoryManager::Deallocate(void *address) { FreeWithHeader(address); }

void *CHavokMemoryManager::AlignedAllocate(size_t alignment, size_t size, int memoryClass)
{
    // The rounding in AllocateWithHeader masks with alignment - 1, which works for powers of two
    // alone.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return AllocateWithHeader(alignment, size, memoryClass);
}

void CHavokMemoryManager::AlignedDeallocate(void *address) { FreeWithHeader(address); }

void InitHavok()
{
    if (!pkBaseSystem::IsInitialized()) {
        auto *const memory = new CHavokMemoryManager();
        pkMemory::ReplaceInstance(memory);
        // Once the singleton slot holds the object, the reference that came from new is dropped;
        // the three objects below follow the same pattern.
        memory->RemoveReference();
        auto *const factory = new pkStreambufFactory();
        pkStreambufFactory::ReplaceInstance(factory);
        factory->RemoveReference();
        auto *const console = new pkConsole();
        pkConsole::ReplaceInstance(console);
        console->RemoveReference();
        auto *const error = new CHavokError();
        pkError::ReplaceInstance(error);
        error->RemoveReference();
        pkBaseSystem::InitSingletons();
        pkBaseSystem::MarkInitialized(true);
    }
    pkBaseSystem::Init();
}

void ShutdownHavok()
{
    if (pkBaseSystem::IsInitialized()) {
        pkBaseSystem::QuitSingletons();
        pkError::ReplaceInstance(nullptr);
        pkConsole::ReplaceInstance(nullptr);
        pkStreambufFactory::ReplaceInstance(nullptr);
        pkMemory::ReplaceInstance(nullptr);
        pkBaseSystem::MarkInitialized(false);
    }
    pkBaseSystem::Quit();
}
