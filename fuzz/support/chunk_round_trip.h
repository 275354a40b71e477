// Writing an object read by a fuzz target back as a chunk in memory: what the writer writes
// must be the size the object reports, and its body must read back.
#pragma once

#include "engine/core/chunk.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace fuzz_support {

// write(stream) writes the chunk and tells whether it succeeded; when it did, the chunk
// must hold bodySize bytes after its header, and readBack(stream) reads that body.
template <typename Write, typename ReadBack>
void WriteAndReadBack(RwUInt32 bodySize, Write write, ReadBack readBack)
{
    RwStream *const writer = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!writer) {
        return;
    }
    const bool written = write(writer);
    RwMemory memory = {nullptr, 0};
    RwStreamClose(writer, &memory);
    if (written) {
        if (memory.length != bodySize + rwCHUNKHEADERSIZE) {
            __builtin_trap();
        }
        RwMemory body = {memory.start + rwCHUNKHEADERSIZE, memory.length - rwCHUNKHEADERSIZE};
        if (RwStream *const reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &body)) {
            readBack(reader);
            RwStreamClose(reader, nullptr);
        }
    }
    RwFree(memory.start);
}

}  // namespace fuzz_support
