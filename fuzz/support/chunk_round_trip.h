// Reading a fuzz target's input as a sequence of chunks, and writing an object read from one
// back as a chunk in memory: what the writer writes must be the size the object reports, and
// its body must read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace fuzz_support {

// What a chunk visitor did with the chunk whose header was just read.
enum class ChunkRead {
    Taken,    // read it; the next chunk follows
    Skipped,  // not one it reads: skipped by the length its header gives
    Refused,  // its reader refused it: the rest of the input is left
};

// The input's chunks in turn through visit(stream, header), on a copy of the bytes behind a
// memory stream of exactly their size; the engine's error state is cleared afterwards.
template <typename Visit>
void ReadChunks(const uint8_t *data, size_t size, Visit visit)
{
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    if (RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        RwChunkHeaderInfo header;
        while (RwStreamReadChunkHeaderInfo(stream, &header)) {
            const ChunkRead what = visit(stream, header);
            if (what == ChunkRead::Refused || (what == ChunkRead::Skipped && !RwStreamSkip(stream, header.length))) {
                break;
            }
        }
        RwStreamClose(stream, nullptr);
    }
    RwError error;
    RwErrorGet(&error);
}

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

// The bytes write(stream) produced, empty when it failed.
template <typename Write>
std::vector<RwUInt8> WrittenBytes(Write write)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!stream) {
        return {};
    }
    const bool ok = write(stream);
    RwMemory memory = {nullptr, 0};
    RwStreamClose(stream, &memory);
    std::vector<RwUInt8> bytes;
    if (ok) {
        bytes.assign(memory.start, memory.start + memory.length);
    }
    RwFree(memory.start);
    return bytes;
}

// A stream over the body of a chunk that was written whole (header first).
inline RwStream *OpenBody(std::vector<RwUInt8> &chunk, RwMemory *memory)
{
    *memory = RwMemory{chunk.data() + rwCHUNKHEADERSIZE, static_cast<RwUInt32>(chunk.size() - rwCHUNKHEADERSIZE)};
    return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, memory);
}

// The chunk write(stream) writes, header first; empty when the write failed. A written chunk
// must hold bodySize bytes after its header.
template <typename Write>
std::vector<RwUInt8> WrittenChunk(RwUInt32 bodySize, Write write)
{
    std::vector<RwUInt8> bytes = WrittenBytes(write);
    if (!bytes.empty() && bytes.size() != bodySize + rwCHUNKHEADERSIZE) {
        __builtin_trap();
    }
    return bytes;
}

}  // namespace fuzz_support
