/*
 * Reads structs whose stored size may differ from the caller's record, and realigns a stream after
 * a nested read by comparing remaining byte counts.
 */
#include "engine/world/world_stream.h"

#include <cstring>

#include "engine/core/error.h"

bool rpStreamReadStruct(RwStream *stream, void *record, RwUInt32 recordSize, RwUInt32 *length)
{
    RwUInt32 found = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &found, &version)) {
        return false;
    }
    std::memset(record, 0, recordSize);
    // With a 16-byte record, a stored 12 leaves four zero bytes; a stored 20 reads 16 and skips 4.
    const RwUInt32 wanted = found < recordSize ? found : recordSize;
    if (RwStreamRead(stream, record, wanted) != wanted) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, wanted));
        return false;
    }
    if (found > recordSize && !RwStreamSkip(stream, found - recordSize)) {
        return false;
    }
    // Set only on success, and may exceed recordSize.
    if (length) {
        *length = found;
    }
    return true;
}

bool rpStreamFinishChunk(RwStream *stream, RwUInt64 remainingAtStart, RwUInt32 bodyLength)
{
    const RwUInt64 remaining = RwStreamBytesRemaining(stream);
    if (remainingAtStart == UINT64_MAX || remaining == UINT64_MAX) {
        return true;
    }
    const RwUInt64 consumed = remainingAtStart - remaining;
    if (consumed > bodyLength) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, bodyLength));
        return false;
    }
    // Consumed cannot exceed bodyLength here, so the unsigned difference neither wraps nor loses
    // bits in the cast.
    return consumed == bodyLength || RwStreamSkip(stream, static_cast<RwUInt32>(bodyLength - consumed));
}
