// Chunks: a 12-byte header (type, body length, library stamp) and a body, which for a
// complex type is itself a sequence of chunks; typed data and string chunks.
#pragma once

#include <string>

#include "engine/core/types.h"

struct RwStream;

enum RwCorePluginChunkType : RwUInt32 {
    rwID_NAOBJECT = 0x0,
    rwID_STRUCT = 0x1,
    rwID_STRING = 0x2,
    rwID_EXTENSION = 0x3,
    rwID_CAMERA = 0x5,
    rwID_TEXTURE = 0x6,
    rwID_MATERIAL = 0x7,
    rwID_MATLIST = 0x8,
    rwID_ATOMICSECT = 0x9,
    rwID_PLANESECT = 0xA,
    rwID_WORLD = 0xB,
    rwID_SPLINE = 0xC,
    rwID_MATRIX = 0xD,
    rwID_FRAMELIST = 0xE,
    rwID_GEOMETRY = 0xF,
    rwID_CLUMP = 0x10,
    rwID_LIGHT = 0x12,
    rwID_UNICODESTRING = 0x13,
    rwID_ATOMIC = 0x14,
    rwID_TEXTURENATIVE = 0x15,
    rwID_TEXDICTIONARY = 0x16,
    rwID_IMAGE = 0x18,
    rwID_GEOMETRYLIST = 0x1A,
    rwID_ANIMANIMATION = 0x1B,
    rwID_PITEXDICTIONARY = 0x23,
    rwID_CHUNKGROUPSTART = 0x29,
    rwID_CHUNKGROUPEND = 0x2A,
    rwID_UVANIMDICT = 0x2B,
};

constexpr RwUInt32 rwCHUNKHEADERSIZE = 12;
constexpr RwUInt32 rwCHUNKVERSIONMIN = 0x35000;
constexpr RwUInt32 rwCHUNKVERSIONMAX = 0x37002;

// The header as it stands in a stream (each field little-endian).
struct RwChunkHeader {
    RwUInt32 type;
    RwUInt32 length;  // of the body that follows
    RwUInt32 libraryStamp;
};

struct RwChunkHeaderInfo {
    RwUInt32 type;
    RwUInt32 length;
    RwUInt32 version;
    RwUInt32 buildNum;
    RwBool isComplex;  // the type's body consists of chunks
};

// Library stamp, as written and as read.
RwUInt32 RwChunkLibraryStamp(RwUInt32 version, RwUInt32 build);
void RwChunkDecodeLibraryStamp(RwUInt32 stamp, RwUInt32 *version, RwUInt32 *build);
bool RwChunkVersionAccepted(RwUInt32 version);
bool RwChunkTypeIsComplex(RwUInt32 type);

// Headers.
RwStream *RwStreamWriteChunkHeader(RwStream *stream, RwUInt32 type, RwUInt32 length, RwUInt32 version, RwUInt32 build);
RwBool RwStreamReadChunkHeader(RwStream *stream, RwUInt32 *type, RwUInt32 *length, RwUInt32 *version, RwUInt32 *build);
RwStream *RwStreamReadChunkHeaderInfo(RwStream *stream, RwChunkHeaderInfo *info);
// Skips chunks until one of the type; its length and version go to the outputs given.
RwBool RwStreamFindChunk(RwStream *stream, RwUInt32 type, RwUInt32 *length, RwUInt32 *version);

// What a search for a chunk of a type met: the chunk, ready to be read, or what keeps it from
// being read.
enum class RwChunkSearchResult { found, missing, versionNotRead, cutShort };
struct RwChunkSearch {
    RwChunkSearchResult result;
    // Of the chunk of the type met (not missing): its header's length and version, and the bytes
    // of the stream left after its header.
    RwUInt32 length;
    RwUInt32 version;
    RwUInt64 bytesThere;
};
// Skips chunks until one of the type as RwStreamFindChunk does, posting no error.
RwChunkSearch RwStreamSearchChunk(RwStream *stream, RwUInt32 type);
// What a file lacks that gave no chunk to read, in words for it to be named with, the chunk's
// content called `what` ("animation"): "holds no animation (chunk 27)", "its animation is of a
// version the game does not read", "cut short: its animation holds 56 bytes, 20 of them there";
// empty for a chunk found.
std::string RwChunkSearchRefusal(const RwChunkSearch &search, RwUInt32 type, const char *what);

// Reads a file of chunks by name: opens the path for reading, finds the chunk of the type as
// RwStreamFindChunk does and reads its body with `read`, whose result it answers. A file that
// opens and gives nothing is named as one its reader cannot use (RtFileSystemFileTellUnusable)
// with what it lacks, or as "its WHAT cannot be read" when `read` gives nothing.
void *RwChunkFileRead(const RwChar *path, RwUInt32 type, const char *what, void *(*read)(RwStream *stream));

// Typed data: counts in bytes, values little-endian. A read that delivers fewer bytes than
// asked fails and posts the short-read error.
RwStream *RwStreamWriteInt32(RwStream *stream, const RwInt32 *values, RwUInt32 numBytes);
RwStream *RwStreamWriteInt16(RwStream *stream, const RwInt16 *values, RwUInt32 numBytes);
RwStream *RwStreamWriteReal(RwStream *stream, const RwReal *values, RwUInt32 numBytes);
RwStream *RwStreamReadInt32(RwStream *stream, RwInt32 *values, RwUInt32 numBytes);
RwStream *RwStreamReadInt16(RwStream *stream, RwInt16 *values, RwUInt32 numBytes);
RwStream *RwStreamReadReal(RwStream *stream, RwReal *values, RwUInt32 numBytes);
RwUInt32 RwMatrixStreamGetSize();

// Strings.
RwUInt32 RwStringStreamGetSize(const RwChar *string);
const RwChar *RwStringStreamWrite(const RwChar *string, RwStream *stream);
// Reads the next string chunk (8-bit or 16-bit) into the buffer of bufferSize bytes, or
// into a new block when the buffer is null. A string that does not fit the buffer with its
// terminator is refused (0x8000001E); the result is always terminated.
RwChar *RwStringStreamRead(RwChar *buffer, RwStream *stream, RwUInt32 bufferSize);
