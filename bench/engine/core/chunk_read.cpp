// Reading a 64 MiB memory stream of chunks (header, then the payload into a buffer),
// beside a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace {

constexpr size_t streamBytes = 64u << 20;

// Chunks of the given payload size filling 64 MiB.
const std::vector<RwUInt8> &Stream(RwUInt32 payload)
{
    // Kept between calls and rebuilt only when the payload size changes, so that repeated runs of
    // one size don't pay for the filling again. A call with another size overwrites the bytes
    // behind the reference returned earlier.
    static std::vector<RwUInt8> bytes;
    static RwUInt32 built = 0;
    if (built != payload) {
        bytes.assign(streamBytes, 0);
        const size_t step = rwCHUNKHEADERSIZE + payload;
        const RwUInt32 stamp = RwChunkLibraryStamp(0x37002, 55);
        for (size_t offset = 0; offset + step <= streamBytes; offset += step) {
            const RwUInt32 header[3] = {rwID_STRUCT, payload, stamp};
            std::memcpy(&bytes[offset], header, sizeof(header));
            // The fill varies with the chunk's offset: with 64-byte payloads and 12-byte headers
            // the second chunk starts at 76 and is filled with 76.
            std::memset(&bytes[offset + rwCHUNKHEADERSIZE], static_cast<int>(offset & 0xFF), payload);
        }
        // Cuts off the zeros behind the last whole chunk, which would otherwise be read as a
        // header. Payloads of 64 make steps of 76 bytes: 883,011 chunks fit and the last 28 bytes
        // go.
        bytes.resize(streamBytes / step * step);
        built = payload;
    }
    return bytes;
}

void ChunkRead(benchmark::State &state)
{
    static engine_test::StartedEngine engine;
    const RwUInt32 payload = static_cast<RwUInt32>(state.range(0));
    const std::vector<RwUInt8> &bytes = Stream(payload);
    // Large enough for each read below, as all chunks in the stream carry this same payload
    // length.
    std::vector<RwUInt8> body(payload);
    for (auto _ : state) {
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
        RwStream stream;
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwChunkHeaderInfo info;
        size_t chunks = 0;
        while (RwStreamReadChunkHeaderInfo(&stream, &info)) {
            if (RwStreamRead(&stream, body.data(), info.length) != info.length) {
                state.SkipWithError("short payload");
                break;
            }
            benchmark::DoNotOptimize(body.data());
            ++chunks;
        }
        benchmark::DoNotOptimize(chunks);
        RwStreamClose(&stream, nullptr);
        RwError error;
        RwErrorGet(&error);  // the end of the stream posts end-of-data
    }
    // Headers count as well as payloads, so the rate compares with Memcpy's; at 64-byte payloads
    // they are 12 of every 76 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ChunkRead)->Arg(64)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void Memcpy(benchmark::State &state)
{
    const std::vector<RwUInt8> &bytes = Stream(4096);
    std::vector<RwUInt8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace
