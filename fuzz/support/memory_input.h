// The input of a resource target: its bytes copied (so that a reader going past them is caught)
// behind a memory stream of exactly their size, and the framework's debug stream silenced,
// since refused inputs, each with its line, come by the thousand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"

namespace fuzz_support {

class MemoryInput {
public:
    MemoryInput(const uint8_t *data, size_t size) : m_bytes(data, data + size)
    {
        m_bytes.reserve(1);
        m_memory = {m_bytes.data(), RwUInt32(m_bytes.size())};
        RwStreamInitialize(&m_stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &m_memory);
    }
    MemoryInput(const MemoryInput &) = delete;
    MemoryInput &operator=(const MemoryInput &) = delete;

    RwStream *GetStream() { return &m_stream; }
    uint32_t GetSize() const { return uint32_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    RwMemory m_memory{};
    RwStream m_stream{};
};

// Once per process; answers true so that a static can hold it.
inline bool SilenceDebugStream()
{
    GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
    GetDebugStream().GetBuffer()->AddOutput([](const char *) {});
    return true;
}

}  // namespace fuzz_support
