// Streams: the byte streams every chunk is read from and written to, over a file of the
// file-system toolkit, a file named by a path, a block of memory, or a caller's functions.
#pragma once

#include "engine/core/types.h"

struct RtFileSystemFile;
struct RwFreeList;

enum RwStreamType : RwInt32 {
    rwNASTREAM = 0,
    rwSTREAMFILE = 1,
    rwSTREAMFILENAME = 2,
    rwSTREAMMEMORY = 3,
    rwSTREAMCUSTOM = 4,
};

enum RwStreamAccessType : RwInt32 {
    rwNASTREAMACCESS = 0,
    rwSTREAMREAD = 1,
    rwSTREAMWRITE = 2,
    rwSTREAMAPPEND = 3,
};

typedef RwBool (*RwStreamCustomClose)(void *data);
typedef RwUInt32 (*RwStreamCustomRead)(void *data, void *buffer, RwUInt32 length);
typedef RwBool (*RwStreamCustomWrite)(void *data, const void *buffer, RwUInt32 length);
typedef RwBool (*RwStreamCustomSkip)(void *data, RwUInt32 offset);

struct RwStreamCustom {
    RwStreamCustomClose sfnclose;
    RwStreamCustomRead sfnread;
    RwStreamCustomWrite sfnwrite;
    RwStreamCustomSkip sfnskip;
    void *data;
};

struct RwStreamMemory {
    RwUInt32 position;  // bytes from the start
    RwUInt32 nSize;     // bytes of the buffer
    RwUInt8 *memBlock;
};

union RwStreamUnion {
    RwStreamMemory memory;
    RtFileSystemFile *file;
    RwStreamCustom custom;
};

struct RwStream {
    RwStreamType type;
    RwStreamAccessType accessType;
    RwStreamUnion Type;
    RwBool rwOwned;  // from RwStreamOpen; RwStreamClose returns the record
};

// A caller's memory block: passed to open a memory stream, filled when a writing one closes.
struct RwMemory {
    RwUInt8 *start;
    RwUInt32 length;
};

// data: an RtFileSystemFile for rwSTREAMFILE, a path for rwSTREAMFILENAME, an RwMemory for
// rwSTREAMMEMORY, an RwStreamCustom for rwSTREAMCUSTOM.
RwStream *RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void *data);
RwStream *RwStreamInitialize(RwStream *stream, RwBool rwOwned, RwStreamType type, RwStreamAccessType accessType,
                             const void *data);
RwBool RwStreamClose(RwStream *stream, RwMemory *memory);

RwUInt32 RwStreamRead(RwStream *stream, void *buffer, RwUInt32 length);
RwStream *RwStreamWrite(RwStream *stream, const void *buffer, RwUInt32 length);
RwStream *RwStreamSkip(RwStream *stream, RwUInt32 offset);

// Bytes left before the stream's end when the stream knows them (memory and file
// streams); readers check lengths against it before trusting them. UINT64_MAX: unknown.
RwUInt64 RwStreamBytesRemaining(const RwStream *stream);

// Before RwEngineInit: stream-record freelist block parameters.
void RwStreamSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
// The freelist the stream records of RwStreamOpen come from, while the engine is started
// (null otherwise); for callers that tune how its blocks are kept.
RwFreeList *RwStreamGetFreeList();
