// Frame lists: a frame hierarchy flattened into an array, so that other chunks (clumps,
// animation hierarchies) name frames by index, and its chunk (type 0x0E).
#pragma once

#include "engine/core/frame.h"
#include "engine/core/types.h"

struct RwStream;

// Index 0 is the root; every frame comes after its parent.
struct RwFrameList {
    RwFrame **frames;
    RwInt32 numFrames;
};

// Fills the list with the root's hierarchy: each sibling list whole, then the subtrees of
// its members in reverse order. Null (out of memory) on failure.
RwFrameList *RwFrameListInitialize(RwFrameList *frameList, RwFrame *frame);
// Frees the array; the frames stay.
RwFrameList *RwFrameListDeinitialize(RwFrameList *frameList);
RwBool RwFrameListFindFrame(const RwFrameList *frameList, const RwFrame *frame, RwInt32 *index);

// The chunk: the payload size, the writer, and the reader, which follows the chunk's own
// header (read by the caller) and builds the frames. A list whose count or parent indices
// do not hold (a parent must be an earlier frame or -1) is refused and the frames made so
// far are destroyed.
RwUInt32 RwFrameListStreamGetSize(const RwFrameList *frameList);
const RwFrameList *RwFrameListStreamWrite(const RwFrameList *frameList, RwStream *stream);
RwFrameList *RwFrameListStreamRead(RwStream *stream, RwFrameList *frameList);
