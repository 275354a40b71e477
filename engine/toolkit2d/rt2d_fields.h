// Field-by-field little-endian reading and writing of the toolkit's chunk bodies. A reader
// stops at the first short read: every later field reads as 0 and ok stays false, so a chain
// of reads is checked once at its end.
#pragma once

#include <string>

#include "engine/core/chunk.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/core/types.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"

// A matrix chunk as the engine writes it: the chunk header, the struct header and 52 bytes.
constexpr RwUInt32 rt2dMATRIXCHUNKSIZE = 2 * rwCHUNKHEADERSIZE + 52;
// Nested 2-D chunks (scenes within scenes) go no deeper than the CTM stack can draw.
constexpr RwInt32 rt2dMOSTNESTING = 32;

struct rt2dFieldReader {
    RwStream *stream;
    bool ok = true;

    bool Bytes(void *out, RwUInt32 n)
    {
        if (ok && n > 0 && RwStreamRead(stream, out, n) != n) {
            ok = false;
        }
        return ok;
    }
    RwInt32 Int32()
    {
        RwUInt8 b[4];
        return Bytes(b, 4) ? static_cast<RwInt32>(rwRecordGetUInt32(b)) : 0;
    }
    RwReal Real()
    {
        RwUInt8 b[4];
        return Bytes(b, 4) ? rwRecordGetReal(b) : 0.0f;
    }
    // Whether `count` records of at least `each` bytes can still follow in the stream.
    bool Fits(RwInt64 count, RwUInt64 each) const
    {
        if (count < 0) {
            return false;
        }
        const RwUInt64 remaining = rt2dStreamRemaining(stream);
        return each == 0 || static_cast<RwUInt64>(count) <= remaining / each;
    }
};

struct rt2dFieldWriter {
    RwStream *stream;
    bool ok = true;

    bool Bytes(const void *in, RwUInt32 n)
    {
        if (ok && n > 0 && !RwStreamWrite(stream, in, n)) {
            ok = false;
        }
        return ok;
    }
    bool Int32(RwInt32 value)
    {
        RwUInt8 b[4];
        rwRecordPutUInt32(b, static_cast<RwUInt32>(value));
        return Bytes(b, 4);
    }
    bool Real(RwReal value)
    {
        RwUInt8 b[4];
        rwRecordPutReal(b, value);
        return Bytes(b, 4);
    }
    // The header of a chunk whose size (as the toolkit counts it) includes the header itself;
    // the length field holds what follows, so a reader skipping the chunk lands on the next.
    bool Header(RwUInt32 type, RwUInt32 sizeWithHeader)
    {
        if (ok && !RwStreamWriteChunkHeader(stream, type, sizeWithHeader - rwCHUNKHEADERSIZE, rt2dCHUNKVERSION,
                                                rt2dCHUNKBUILD)) {
            ok = false;
        }
        return ok;
    }
};

// Refuses a read of the named chunk with the engine's error code and a message.
inline void rt2dRefuseChunk(const char *chunk, RwInt32 code, const std::string &why)
{
    rt2dRefuse(code, std::string(chunk) + ": " + why);
}
