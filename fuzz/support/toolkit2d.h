// What the 2-D toolkit's fuzz targets share: the engine on the fake device with the world
// library (shapes compile into geometry), both 2-D toolkits open, reading the body of the
// first chunk of the input, and checking that what a writer writes has the size its object
// reports and reads back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/world/world_attach.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace fuzz_support {

struct Toolkit2d {
    engine_test::StartedEngine engine{1 << 20, [] { return RpWorldPluginAttach() != 0; }};
    Toolkit2d()
    {
        if (!engine.ok) {
            std::abort();
        }
        Rt2dOpen(nullptr);
        Rt2dAnimOpen();
    }
    // Before the engine stops: the toolkits' records go back to their freelists.
    ~Toolkit2d()
    {
        Rt2dAnimClose();
        Rt2dClose();
    }
};

// Reads the input's first chunk header and calls read(type, stream) with the stream at its body;
// false when the input holds no chunk header.
template <typename Read>
bool ReadFirstChunk(const uint8_t *data, size_t size, Read read)
{
    RwMemory memory = {const_cast<uint8_t *>(data), static_cast<RwUInt32>(size)};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return false;
    }
    RwChunkHeaderInfo header;
    const bool found = RwStreamReadChunkHeaderInfo(stream, &header) != nullptr;
    if (found) {
        read(header.type, stream);
    }
    RwStreamClose(stream, nullptr);
    return found;
}

// Writes the object (write(stream) -> success) and checks the chunk is size bytes long, its
// header included; its body must read back (readBack(stream) -> success).
template <typename Write, typename ReadBack>
void CheckRoundTrip(RwUInt32 size, Write write, ReadBack readBack)
{
    WriteAndReadBack(size - rwCHUNKHEADERSIZE, write, [&](RwStream *stream) {
        if (!readBack(stream)) {
            __builtin_trap();  // what the writer wrote, the reader must take
        }
    });
}

}  // namespace fuzz_support
