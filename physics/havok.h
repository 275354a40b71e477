// What the program puts around the physics kit: its memory manager (blocks from the program's
// heap, marked, and known by address so that a wrong free is caught), its error handler (the
// kit's diagnostics go nowhere), and the start and stop of the kit's base system.
#pragma once

#include "host/physics/kit_base.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>

class CHavokMemoryManager final : public pkMemory {
public:
    static constexpr uint32_t kBlockMarker = 0x2345656u;
    static constexpr uint32_t kFreedMarker = 0xDEADBEEFu;

    CHavokMemoryManager();

    void *Allocate(size_t size, int memoryClass) override;
    void Deallocate(void *address) override;
    void *AlignedAllocate(size_t alignment, size_t size, int memoryClass) override;
    void AlignedDeallocate(void *address) override;
    void *AllocateChunk(size_t size, int memoryClass) override;
    void DeallocateChunk(void *address, size_t size, int memoryClass) override;

    // Blocks with a header that are out; a free of an address that is not one of them (freed
    // already, never handed out, or inside a block) is refused, left alone and counted.
    long GetLiveBlocks() const { return long(m_blocks.size()); }
    long GetBadFrees() const { return m_badFrees; }

private:
    void *AllocateWithHeader(size_t alignment, size_t size, int memoryClass);
    void FreeWithHeader(void *address);

    alignas(16) uint8_t m_runtimeBlock[16 * 1024];
    // The addresses handed out and not yet freed. A wrong free is told by this alone: the
    // memory in front of such an address may be freed or not there at all.
    std::unordered_set<const void *> m_blocks;
    long m_badFrees = 0;
};

class CHavokError final : public pkError {
public:
    void Message(Kind, int, const char *, const char *, int) override {}
    bool IsEnabled(int) override { return true; }
};

// Starts the kit's base system with the program's memory manager, the default stream factory
// and console and the program's error handler; a second call does nothing.
void InitHavok();
// Releases what InitHavok set up; nothing when the kit is not started.
void ShutdownHavok();
