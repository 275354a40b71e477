// Stream helpers shared by the world library's chunk readers and writers (engine-internal).
#pragma once

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/core/types.h"

// Finds the next struct chunk and reads it into a zeroed record of recordSize bytes: a shorter
// struct leaves the rest zero, a longer one has its surplus skipped. The struct's length goes
// to length when given. False when the chunk is missing, its version is refused or a read
// comes short.
bool rpStreamReadStruct(RwStream *stream, void *record, RwUInt32 recordSize, RwUInt32 *length);

// Writes a chunk header stamped with this library's version.
inline RwStream *rpStreamWriteHeader(RwStream *stream, RwUInt32 type, RwUInt32 length)
{
    return RwStreamWriteChunkHeader(stream, type, length, rwLIBRARYVERSION, rwLIBRARYBUILD);
}

// Whether n more bytes can still be read, where the stream knows how many it holds.
inline bool rpStreamHas(const RwStream *stream, RwUInt64 n) { return n <= RwStreamBytesRemaining(stream); }

// After a nested reader that may stop early (a texture that was not found), moves the stream
// to the end of the chunk whose body of bodyLength bytes started when remainingAtStart bytes
// were left. False when the reader went past the chunk's end or the skip fails. Streams that
// cannot tell their remaining length are trusted as they stand.
bool rpStreamFinishChunk(RwStream *stream, RwUInt64 remainingAtStart, RwUInt32 bodyLength);
