// Arbitrary bytes through chunkdump's walker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/chunk_tree.h"

// Walks any input into a text dump and traps if a failed walk leaves its error message empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string out;
    std::string error;
    const bool ok = RtChunkTreeDump(data, size, &out, &error);
    if (!ok && error.empty()) {
        __builtin_trap();
    }
    return 0;
}
