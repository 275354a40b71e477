/*
 * Reads and writes chunks on a stream: 12-byte headers with a packed version stamp, little-endian
 * value arrays and string chunks. A search reads a header, skips the body it announces and repeats
 * until the wanted type turns up, which leaves the stream at the start of that chunk's body.
 * FindChunk adds error posting to this search, and both RwStreamFindChunk and the whole-file
 * reader go through it. Headers are taken from the stream's current position, so a caller has to
 * consume or skip exactly one body before asking for the next header.
 */
#include "engine/core/chunk.h"

#include <bit>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"

namespace {

// Reads exactly numBytes or fails with the short-read error.
RwStream *ReadExactly(RwStream *stream, void *buffer, RwUInt32 numBytes)
{
    // The posted error carries the count asked for, not the count delivered.
    if (RwStreamRead(stream, buffer, numBytes) != numBytes) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, numBytes));
        return nullptr;
    }
    return stream;
}

// The typed reads and writes below move raw memory without swapping bytes, so a big-endian build
// has to stop here.
static_assert(std::endian::native == std::endian::little, "typed data is stored as the processor holds it");

// Searches as RwStreamSearchChunk does and posts the error of a chunk met that cannot be read.
RwChunkSearch FindChunk(RwStream *stream, RwUInt32 type)
{
    const RwChunkSearch search = RwStreamSearchChunk(stream, type);
    // A missing chunk gets no error here; a header read that ran out of bytes has already posted
    // the short-read one.
    if (search.result == RwChunkSearchResult::versionNotRead) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADVERSION, search.version));
    } else if (search.result == RwChunkSearchResult::cutShort) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, search.length));
    }
    return search;
}

}  // namespace

RwUInt32 RwChunkLibraryStamp(RwUInt32 version, RwUInt32 build)
{
    // Bits 22 to 31 hold the version's distance from 0x30000 in units of 256, bits 16 to 21 its
    // low six bits, bits 0 to 15 the build. Adding 0x10000 turns the base into 0x40000, which the
    // 10-bit mask then drops. Version 0x36003 gives 0x46003, then 0x460, masked to 0x60; with
    // build 0xFFFF the stamp is 0x1803FFFF.
    return (build & 0xFFFF) | ((version & 0x3F) << 16) | ((((version + 0x10000) >> 8) & 0x3FF) << 22);
}

void RwChunkDecodeLibraryStamp(RwUInt32 stamp, RwUInt32 *version, RwUInt32 *build)
{
    // A stamp within 16 bits is a short form that holds the version divided by 256 and no build:
    // 0x310 decodes to 0x31000. A larger one is unpacked: 0x1803FFFF gives 0x30000 + 0x6000, then
    // the low bits 3, so 0x36003.
    if (stamp > 0xFFFF) {
        *version = (0x30000 + ((stamp >> 22) << 8)) | ((stamp >> 16) & 0x3F);
        *build = stamp & 0xFFFF;
    } else {
        *version = stamp << 8;
        *build = 0;
    }
}

bool RwChunkVersionAccepted(RwUInt32 version) { return version >= rwCHUNKVERSIONMIN && version <= rwCHUNKVERSIONMAX; }

bool RwChunkTypeIsComplex(RwUInt32 type)
{
    // This list is separate from the container flags in chunk_tree.cpp. Extension, native texture
    // and texture dictionary count as containers there but not here, so a new type has to be
    // considered in both places.
    switch (type) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 18:
    case 20:
    case 26:
        return true;
    default:
        return false;
    }
}

RwStream *RwStreamWriteChunkHeader(RwStream *stream, RwUInt32 type, RwUInt32 length, RwUInt32 version, RwUInt32 build)
{
    // The length is written as given, so the caller must follow with exactly that many body bytes
    // or later headers will be read from the wrong place.
    const RwChunkHeader header = {type, length, RwChunkLibraryStamp(version, build)};
    RwUInt8 bytes[rwCHUNKHEADERSIZE];
    rwRecordPutUInt32(bytes, header.type);
    rwRecordPutUInt32(bytes + 4, header.length);
    rwRecordPutUInt32(bytes + 8, header.libraryStamp);
    return RwStreamWrite(stream, bytes, sizeof(bytes));
}

RwBool RwStreamReadChunkHeader(RwStream *stream, RwUInt32 *type, RwUInt32 *length, RwUInt32 *version, RwUInt32 *build)
{
    RwUInt8 copy[rwCHUNKHEADERSIZE];
    const RwUInt8 *bytes = copy;
    RwStreamMemory &memory = stream->Type.memory;
    // The position is compared with the size first because the unsigned subtraction would wrap if
    // it lay past the end. With fewer than 12 bytes left the ordinary read runs instead and
    // reports the shortage.
    if (stream->type == rwSTREAMMEMORY && memory.position <= memory.nSize &&
        memory.nSize - memory.position >= rwCHUNKHEADERSIZE) {
        // Headers are the most frequent small read: decode them in place.
        bytes = memory.memBlock + memory.position;
        memory.position += rwCHUNKHEADERSIZE;
    } else if (!ReadExactly(stream, copy, sizeof(copy))) {
        return 0;
    }
    const RwChunkHeader header = {rwRecordGetUInt32(bytes), rwRecordGetUInt32(bytes + 4), rwRecordGetUInt32(bytes + 8)};
    RwUInt32 decodedVersion, decodedBuild;
    // The version is only decoded, not judged, so callers that care must pass it to
    // RwChunkVersionAccepted.
    RwChunkDecodeLibraryStamp(header.libraryStamp, &decodedVersion, &decodedBuild);
    if (type) {
        *type = header.type;
    }
    if (length) {
        *length = header.length;
    }
    if (version) {
        *version = decodedVersion;
    }
    if (build) {
        *build = decodedBuild;
    }
    return 1;
}

RwStream *RwStreamReadChunkHeaderInfo(RwStream *stream, RwChunkHeaderInfo *info)
{
    if (!RwStreamReadChunkHeader(stream, &info->type, &info->length, &info->version, &info->buildNum)) {
        return nullptr;
    }
    info->isComplex = RwChunkTypeIsComplex(info->type) ? 1 : 0;
    return stream;
}

RwChunkSearch RwStreamSearchChunk(RwStream *stream, RwUInt32 type)
{
    RwChunkSearch search = {RwChunkSearchResult::missing, 0, 0, 0};
    RwUInt32 foundType = 0;
    bool header = RwStreamReadChunkHeader(stream, &foundType, &search.length, &search.version, nullptr) != 0;
    // Chunks passed over are skipped whatever their version; only the chunk of the wanted type has
    // its version checked.
    while (header && foundType != type) {
        header = RwStreamSkip(stream, search.length) &&
                 RwStreamReadChunkHeader(stream, &foundType, &search.length, &search.version, nullptr);
    }
    if (!header) {
        // A fresh value is returned because the search may still hold the length and version of
        // the last chunk skipped.
        return {RwChunkSearchResult::missing, 0, 0, 0};
    }
    // Taken right after the header, so it can be compared directly with the body length.
    search.bytesThere = RwStreamBytesRemaining(stream);
    if (!RwChunkVersionAccepted(search.version)) {
        search.result = RwChunkSearchResult::versionNotRead;
    } else if (search.length > search.bytesThere) {
        // A body longer than what is left of the stream is a truncated or corrupt stream.
        search.result = RwChunkSearchResult::cutShort;
    } else {
        search.result = RwChunkSearchResult::found;
    }
    return search;
}

std::string RwChunkSearchRefusal(const RwChunkSearch &search, RwUInt32 type, const char *what)
{
    switch (search.result) {
    case RwChunkSearchResult::found:
        return {};
    case RwChunkSearchResult::missing:
        return std::string("holds no ") + what + " (chunk " + std::to_string(type) + ")";
    case RwChunkSearchResult::versionNotRead:
        return std::string("its ") + what + " is of a version the game does not read";
    case RwChunkSearchResult::cutShort:
        // Both counts exclude the header: a body of 56 bytes with 20 left in the stream reads as
        // "holds 56 bytes, 20 of them there".
        return "cut short: its " + std::string(what) + " holds " + std::to_string(search.length) + " bytes, " +
               std::to_string(search.bytesThere) + " of them there";
    }
    return {};
}

RwBool RwStreamFindChunk(RwStream *stream, RwUInt32 type, RwUInt32 *length, RwUInt32 *version)
{
    const RwChunkSearch search = FindChunk(stream, type);
    if (search.result != RwChunkSearchResult::found) {
        return 0;
    }
    if (length) {
        *length = search.length;
    }
    if (version) {
        *version = search.version;
    }
    return 1;
}

void *RwChunkFileRead(const RwChar *path, RwUInt32 type, const char *what, void *(*read)(RwStream *stream))
{
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!stream) {
        return nullptr;
    }
    const RwChunkSearch search = FindChunk(stream, type);
    std::string refused = RwChunkSearchRefusal(search, type, what);
    void *result = nullptr;
    // The callback runs only with the stream at the start of a complete body of an accepted
    // version. Its null result is the sole sign of failure and replaces the empty refusal text.
    if (search.result == RwChunkSearchResult::found) {
        result = read(stream);
        if (!result) {
            refused = std::string("its ") + what + " cannot be read";
        }
    }
    // The stream is closed on success and failure alike, so the callback must not close it or keep
    // it.
    RwStreamClose(stream, nullptr);
    // A file of the data that gives nothing is named, whoever asked for it.
    if (!refused.empty()) {
        RtFileSystemFileTellUnusable(path, refused.c_str());
    }
    return result;
}

RwStream *RwStreamWriteInt32(RwStream *stream, const RwInt32 *values, RwUInt32 numBytes)
{
    return RwStreamWrite(stream, values, numBytes);
}

RwStream *RwStreamWriteInt16(RwStream *stream, const RwInt16 *values, RwUInt32 numBytes)
{
    return RwStreamWrite(stream, values, numBytes);
}

RwStream *RwStreamWriteReal(RwStream *stream, const RwReal *values, RwUInt32 numBytes)
{
    // Staged in pieces of at most 256 bytes, as a platform converting its reals would.
    RwUInt8 staging[256];
    const auto *source = reinterpret_cast<const RwUInt8 *>(values);
    // 600 bytes go out as 256, 256 and 88. A failure part way leaves the earlier pieces written,
    // and a count of zero writes nothing and succeeds.
    while (numBytes > 0) {
        const RwUInt32 piece = numBytes < sizeof(staging) ? numBytes : static_cast<RwUInt32>(sizeof(staging));
        std::memcpy(staging, source, piece);
        if (!RwStreamWrite(stream, staging, piece)) {
            return nullptr;
        }
        source += piece;
        numBytes -= piece;
    }
    return stream;
}

RwStream *RwStreamReadInt32(RwStream *stream, RwInt32 *values, RwUInt32 numBytes)
{
    return ReadExactly(stream, values, numBytes);
}

RwStream *RwStreamReadInt16(RwStream *stream, RwInt16 *values, RwUInt32 numBytes)
{
    return ReadExactly(stream, values, numBytes);
}

RwStream *RwStreamReadReal(RwStream *stream, RwReal *values, RwUInt32 numBytes)
{
    return ReadExactly(stream, values, numBytes);
}

RwUInt32 RwMatrixStreamGetSize() { return 64; }

RwUInt32 RwStringStreamGetSize(const RwChar *string)
{
    const size_t length = string ? std::strlen(string) : 0;
    // Rounds up to a multiple of four with room for at least one zero: 3 characters take 4 bytes,
    // 4 take 8, and an empty or null string takes 4.
    return static_cast<RwUInt32>((length + 4) & ~static_cast<size_t>(3));
}

const RwChar *RwStringStreamWrite(const RwChar *string, RwStream *stream)
{
    const RwChar *const text = string ? string : "";
    const RwUInt32 length = RwStringStreamGetSize(text);
    if (!RwStreamWriteChunkHeader(stream, rwID_STRING, length, rwLIBRARYVERSION, rwLIBRARYBUILD)) {
        return nullptr;
    }
    const RwUInt32 textLength = static_cast<RwUInt32>(std::strlen(text));
    if (!RwStreamWrite(stream, text, textLength)) {
        return nullptr;
    }
    // The padding is one to four bytes, so four zeros are enough and the stored text always ends
    // in a terminator.
    const RwUInt8 zeros[4] = {0, 0, 0, 0};
    if (!RwStreamWrite(stream, zeros, length - textLength)) {
        return nullptr;
    }
    return string;
}

RwChar *RwStringStreamRead(RwChar *buffer, RwStream *stream, RwUInt32 bufferSize)
{
    RwUInt32 type, length, version;
    for (;;) {
        if (!RwStreamReadChunkHeader(stream, &type, &length, &version, nullptr)) {
            return nullptr;
        }
        // Unlike RwStreamSearchChunk, this loop checks the version of each chunk it meets, so an
        // unaccepted one ends the read even when it would only have been skipped.
        if (!RwChunkVersionAccepted(version)) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADVERSION, version));
            return nullptr;
        }
        if (type == rwID_STRING || type == rwID_UNICODESTRING) {
            break;
        }
        if (!RwStreamSkip(stream, length)) {
            return nullptr;
        }
    }
    // Checked before any allocation, so a corrupt length cannot request a block larger than the
    // stream could fill.
    if (length > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    const bool wide = type == rwID_UNICODESTRING;
    const RwUInt32 characters = wide ? length / 2 : length;

    // A caller's buffer must hold the characters up to their terminator.
    if (buffer && characters > bufferSize) {
        // Skipping the refused body leaves the stream at the next chunk. The size compared
        // includes any padding: text of 4 characters stored in 8 bytes needs a buffer of 8.
        RwStreamSkip(stream, length);
        rwErrorPost(RwErrorMakeCode(rwERRORNAMETOOLONG, characters));
        return nullptr;
    }
    RwChar *out = buffer;
    if (!out) {
        out = static_cast<RwChar *>(RwMalloc(static_cast<size_t>(characters) + 1, rwMEMHINTDUR_EVENT | rwID_STRING));
        if (!out) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, characters + 1));
            return nullptr;
        }
        // The size passed in is ignored for a new block; the extra byte guarantees the terminator
        // branch below. The caller owns the block.
        bufferSize = characters + 1;
    }

    bool ok = true;
    if (!wide) {
        ok = ReadExactly(stream, out, length) != nullptr;
    } else {
        RwUInt8 piece[128];
        RwUInt32 done = 0;
        while (ok && done < characters) {
            // At most 64 two-byte characters fit the 128-byte piece, so 150 characters are read as
            // 64, 64 and 22.
            const RwUInt32 count = characters - done < 64 ? characters - done : 64;
            ok = ReadExactly(stream, piece, count * 2) != nullptr;
            for (RwUInt32 i = 0; ok && i < count; ++i) {
                // Only the low byte of each 16-bit character is kept.
                out[done + i] = static_cast<RwChar>(piece[i * 2]);
            }
            done += count;
        }
        // An odd body length leaves one byte after the last whole character, which must be passed
        // over to reach the next chunk.
        if (ok && (length & 1)) {
            ok = RwStreamSkip(stream, 1) != nullptr;
        }
    }
    if (ok) {
        if (characters < bufferSize) {
            out[characters] = '\0';
        } else if (!std::memchr(out, 0, characters)) {
            // Exactly the buffer's size and no terminator inside: it does not fit.
            rwErrorPost(RwErrorMakeCode(rwERRORNAMETOOLONG, characters));
            ok = false;
        }
    }
    // Only a block allocated here is freed. A caller's buffer stays the caller's and may already
    // be partly overwritten.
    if (!ok) {
        if (!buffer) {
            RwFree(out);
        }
        return nullptr;
    }
    return out;
}
