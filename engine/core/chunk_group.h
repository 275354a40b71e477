// Chunk groups: a start chunk (0x29) holding the value 1 and the group's name as a string
// chunk, the group's chunks, then an end chunk (0x2A) of length 0.
#pragma once

#include "engine/core/types.h"

struct RwStream;

constexpr RwInt32 rwCHUNKGROUPMAXNAME = 32;  // 31 characters and the terminator

struct RwChunkGroup {
    RwChar name[rwCHUNKGROUPMAXNAME + 1];
};

RwChunkGroup *RwChunkGroupCreate();
RwBool RwChunkGroupDestroy(RwChunkGroup *group);
// Null when the name is longer than 31 characters; a null name gives the empty name.
RwChunkGroup *RwChunkGroupSetName(RwChunkGroup *group, const RwChar *name);
const RwChar *RwChunkGroupGetName(const RwChunkGroup *group);

RwUInt32 RwChunkGroupBeginStreamGetSize(const RwChunkGroup *group);
RwChunkGroup *RwChunkGroupBeginStreamWrite(RwChunkGroup *group, RwStream *stream);
RwChunkGroup *RwChunkGroupEndStreamWrite(RwChunkGroup *group, RwStream *stream);
// After the caller has read a start chunk's header: the group it starts, or null.
RwChunkGroup *RwChunkGroupBeginStreamRead(RwStream *stream);

// Before RwEngineInit: chunk-group freelist block parameters.
void RwChunkGroupSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
