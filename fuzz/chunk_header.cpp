// Arbitrary bytes as a chunk stream: header reads, chunk finding, typed reads and the
// extension-chunk walk must fail cleanly on anything malformed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/plugin.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace {

// The same bytes are read up to four times, each time through a freshly initialized memory stream,
// so one pass's position does not carry into the next. The engine is started on the first call and
// shared by later ones. Nothing is compared: the passes only have to end without a crash.
engine_test::StartedEngine &Engine()
{
    static engine_test::StartedEngine engine;
    return engine;
}

RwPluginRegistry registry = RwPluginRegistryInitializer(16);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Engine();
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};

    RwStream stream;
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        RwChunkHeaderInfo info;
        while (RwStreamReadChunkHeaderInfo(&stream, &info)) {
            RwInt32 values[4];
            // At most four whole 32-bit values are read and the rest is skipped: a length of 10
            // reads 8 and skips 2, 40 reads 16 and skips 24.
            const RwUInt32 take = info.length < sizeof(values) ? info.length & ~3u : sizeof(values);
            if (!RwStreamReadInt32(&stream, values, take) || !RwStreamSkip(&stream, info.length - take)) {
                break;
            }
        }
        RwStreamClose(&stream, nullptr);
    }
    if (size > 0 && RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        RwUInt32 length, version;
        // The mask keeps the wanted chunk type within 0 to 63.
        RwStreamFindChunk(&stream, data[0] & 0x3F, &length, &version);
        RwStreamClose(&stream, nullptr);
    }
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        char object[16] = {};
        RwPluginRegistryReadDataChunks(&registry, &stream, object);
        RwStreamClose(&stream, nullptr);
    }
    if (RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        RwPluginRegistrySkipDataChunks(&registry, &stream);
        RwStreamClose(&stream, nullptr);
    }
    // Fetching the error also clears it, so the next input starts without one.
    RwError error;
    RwErrorGet(&error);
    return 0;
}
