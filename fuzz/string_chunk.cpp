// Arbitrary bytes as a sequence of string chunks, read into a fixed 32-byte buffer and
// into allocated blocks; a chunk-group start read goes through the same path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/chunk_group.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace {

engine_test::StartedEngine &Engine()
{
    // Built on the first call and kept for later inputs, so the engine starts once per process.
    static engine_test::StartedEngine engine;
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Engine();
    // An exact-size heap copy lets a memory checker catch reads past the input; it must outlive
    // the streams below, which point into it.
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream stream;

    // Each pass initialises the stream again over the same memory, so it starts from the first
    // byte.
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        char name[32];
        while (RwStringStreamRead(name, &stream, sizeof(name))) {
            // The longest name that fits is 31 characters plus its terminator; a length of 32
            // means the terminator fell outside the buffer.
            if (std::strlen(name) >= sizeof(name)) {
                __builtin_trap();
            }
        }
        RwStreamClose(&stream, nullptr);
    }
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        // With no buffer given, each string returned is a block this loop must free.
        while (RwChar *const text = RwStringStreamRead(nullptr, &stream, 0)) {
            (void)std::strlen(text);
            RwStringDestroy(text);
        }
        RwStreamClose(&stream, nullptr);
    }
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        if (RwChunkGroup *const group = RwChunkGroupBeginStreamRead(&stream)) {
            if (std::strlen(RwChunkGroupGetName(group)) > 31) {
                __builtin_trap();
            }
            RwChunkGroupDestroy(group);
        }
        RwStreamClose(&stream, nullptr);
    }
    // Fetching the error clears it, so a refused input leaves nothing pending for the next.
    RwError error;
    RwErrorGet(&error);
    return 0;
}
