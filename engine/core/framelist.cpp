/*
 * Converts a frame hierarchy to and from a flat array and a stream chunk. RwFrameListInitialize
 * puts a parent before its children, and the chunk depends on that order: the writer turns parent
 * pointers into array indices, and the reader links a frame to a parent it has already built.
 * Frame records come first, extension data after them in the same order. The reader keeps the
 * frames and the array to itself until everything is read, and destroys them if a step fails.
 */
#include "engine/core/framelist.h"

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"

namespace {

constexpr RwUInt32 frameObjectId = 0x0E;
constexpr RwUInt32 frameRecordSize = 56;
// A list read from a stream grows as its records arrive, so a count that claims more than
// the data holds never allocates more than the data justifies.
constexpr RwInt32 firstReadCapacity = 64;

// Sums in 64 bits so that RwFrameListStreamWrite can detect a payload too large for a 32-bit chunk
// length. The 16 is the struct chunk's header (12) and the frame count (4). One frame without
// plug-in data gives 16 + 56 + rwCHUNKHEADERSIZE.
RwUInt64 PayloadSize(const RwFrameList *frameList)
{
    RwUInt64 size = 16 + static_cast<RwUInt64>(frameRecordSize) * static_cast<RwUInt64>(frameList->numFrames);
    for (RwInt32 i = 0; i < frameList->numFrames; ++i) {
        size +=
            rwCHUNKHEADERSIZE + static_cast<RwUInt64>(RwPluginRegistryGetSize(rwFrameRegistry(), frameList->frames[i]));
    }
    return size;
}

// A reflection has unit, perpendicular rows too: only a determinant near +1 makes the
// rotation orthonormal for the engine.
RwUInt32 ReadFlags(const RwMatrix *m)
{
    RwMatrix probe = *m;
    const RwMatrixTolerance tolerance = {0.01f, 0.01f, -1.0f};
    RwMatrixOptimize(&probe, &tolerance);
    if ((probe.flags & rwMATRIXTYPEORTHONORMAL) != rwMATRIXTYPEORTHONORMAL) {
        return 0;
    }
    RwV3d cross;
    RwV3dCrossProduct(&cross, &m->right, &m->up);
    // The triple product is the determinant: right (1,0,0), up (0,1,0) and at (0,0,-1) give a
    // cross product of (0,0,1) and a result of -1, so this mirror gets no flags.
    return RwV3dDotProduct(&cross, &m->at) >= 0.99f ? rwMATRIXTYPEORTHONORMAL : 0;
}

// Destroys every frame of a list being read; frames[0..made) are alive, each parent
// earlier than its children, so the roots among them carry the rest.
void DestroyPartialList(RwFrame **frames, RwInt32 made)
{
    // Non-roots are struck out while all frames are alive. Destroying a root frees its
    // descendants, so asking them for a parent afterwards would read freed memory.
    for (RwInt32 i = 0; i < made; ++i) {
        if (RwFrameGetParent(frames[i])) {
            frames[i] = nullptr;
        }
    }
    for (RwInt32 i = 0; i < made; ++i) {
        if (frames[i]) {
            RwFrameDestroyHierarchy(frames[i]);
        }
    }
    RwFree(frames);
}

// Doubles from 64 but not past total: with a total of 100 the capacity goes 0, 64, 100. On failure
// the caller's array and capacity stay as they were, so DestroyPartialList can still work on them.
bool Grow(RwFrame ***frames, RwInt32 *capacity, RwInt32 needed, RwInt32 total)
{
    if (needed <= *capacity) {
        return true;
    }
    RwInt32 wanted = *capacity < firstReadCapacity ? firstReadCapacity : *capacity;
    while (wanted < needed) {
        wanted = wanted > total / 2 ? total : wanted * 2;
    }
    if (wanted > total) {
        wanted = total;
    }
    const size_t bytes = sizeof(RwFrame *) * static_cast<size_t>(wanted);
    auto *const grown = static_cast<RwFrame **>(
        RwRealloc(*frames, bytes, rwMEMHINTDUR_EVENT | rwMEMHINTFLAG_RESIZABLE | frameObjectId));
    if (!grown) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    *frames = grown;
    *capacity = wanted;
    return true;
}

}  // namespace

RwFrameList *RwFrameListInitialize(RwFrameList *frameList, RwFrame *frame)
{
    const RwInt32 count = RwFrameCount(frame);
    const size_t bytes = sizeof(RwFrame *) * static_cast<size_t>(count);
    auto *const frames = static_cast<RwFrame **>(RwMalloc(bytes, rwMEMHINTDUR_GLOBAL | frameObjectId));
    if (!frames) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    // Each sibling list is emitted whole, then the children of its members, last member
    // first. The first children still to emit wait on a stack kept at the end of the same
    // array: every waiting entry stands for at least one frame not yet emitted, so the
    // stack never reaches the emitted frames.
    RwInt32 emitted = 0;
    RwInt32 stackTop = count;
    frames[emitted++] = frame;
    if (frame->child) {
        frames[--stackTop] = frame->child;
    }
    // Take a root R with children A and B, where A has child C and B has child D. A waits in slot
    // 4; once it is popped, A and B go to slots 1 and 2 while C and D wait in slots 4 and 3. D is
    // popped first, giving R, A, B, D, C.
    while (stackTop < count) {
        RwFrame *sibling = frames[stackTop++];
        for (; sibling; sibling = sibling->next) {
            frames[emitted++] = sibling;
            if (sibling->child) {
                frames[--stackTop] = sibling->child;
            }
        }
    }
    frameList->frames = frames;
    frameList->numFrames = count;
    return frameList;
}

RwFrameList *RwFrameListDeinitialize(RwFrameList *frameList)
{
    if (frameList->numFrames != 0) {
        RwFree(frameList->frames);
    }
    frameList->frames = nullptr;
    frameList->numFrames = 0;
    return frameList;
}

// On a miss the index is left unwritten, so the result must be tested first.
RwBool RwFrameListFindFrame(const RwFrameList *frameList, const RwFrame *frame, RwInt32 *index)
{
    for (RwInt32 i = 0; i < frameList->numFrames; ++i) {
        if (frameList->frames[i] == frame) {
            *index = i;
            return 1;
        }
    }
    return 0;
}

RwUInt32 RwFrameListStreamGetSize(const RwFrameList *frameList)
{
    return static_cast<RwUInt32>(PayloadSize(frameList));
}

const RwFrameList *RwFrameListStreamWrite(const RwFrameList *frameList, RwStream *stream)
{
    const RwInt32 count = frameList->numFrames;
    const RwUInt64 payload = PayloadSize(frameList);
    const RwUInt64 structSize = 4 + static_cast<RwUInt64>(frameRecordSize) * static_cast<RwUInt64>(count);
    // Checked before the first byte goes out, so an oversized list leaves the stream untouched.
    // structSize is smaller than the payload, so one test covers both casts.
    if (payload > UINT32_MAX) {
        rwErrorPost(RwErrorMakeCode(rwERRORWRITE, payload));
        return nullptr;
    }
    if (!RwStreamWriteChunkHeader(stream, rwID_FRAMELIST, static_cast<RwUInt32>(payload), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, static_cast<RwUInt32>(structSize), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD)) {
        return nullptr;
    }
    RwUInt8 countBytes[4];
    rwRecordPutUInt32(countBytes, static_cast<RwUInt32>(count));
    if (!RwStreamWrite(stream, countBytes, sizeof(countBytes))) {
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        const RwFrame *const frame = frameList->frames[i];
        const RwMatrix &m = frame->modelling;
        RwInt32 parentIndex = -1;
        const RwFrame *const parent = RwFrameGetParent(frame);
        // A list built from part of a hierarchy has a first frame whose parent is outside the
        // list; it is written as -1, like a true root.
        if (!parent || !RwFrameListFindFrame(frameList, parent, &parentIndex)) {
            parentIndex = -1;
        }
        RwUInt8 record[frameRecordSize];
        rwRecordPutV3d(record, m.right);
        rwRecordPutV3d(record + 12, m.up);
        rwRecordPutV3d(record + 24, m.at);
        rwRecordPutV3d(record + 36, m.pos);
        rwRecordPutUInt32(record + 48, static_cast<RwUInt32>(parentIndex));
        rwRecordPutUInt32(record + 52, m.flags);
        if (!RwStreamWrite(stream, record, sizeof(record))) {
            return nullptr;
        }
    }
    for (RwInt32 i = 0; i < count; ++i) {
        if (!RwPluginRegistryWriteDataChunks(rwFrameRegistry(), stream, frameList->frames[i])) {
            return nullptr;
        }
    }
    return frameList;
}

RwFrameList *RwFrameListStreamRead(RwStream *stream, RwFrameList *frameList)
{
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        return nullptr;
    }
    if (!RwChunkVersionAccepted(version)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADVERSION, version));
        return nullptr;
    }
    RwUInt8 countBytes[4];
    if (length < sizeof(countBytes) || RwStreamRead(stream, countBytes, sizeof(countBytes)) != sizeof(countBytes)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, sizeof(countBytes)));
        return nullptr;
    }
    const RwInt32 count = static_cast<RwInt32>(rwRecordGetUInt32(countBytes));
    if (count < 1) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, count));
        return nullptr;
    }
    const RwUInt32 recordBytes = length - sizeof(countBytes);
    // Dividing avoids the overflow that count * 56 could cause. A length of 116 leaves 112 bytes,
    // enough for 2 records, so a count of 3 is refused.
    if (recordBytes / frameRecordSize < static_cast<RwUInt32>(count)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }

    RwFrame **frames = nullptr;
    RwInt32 capacity = 0;
    RwInt32 made = 0;
    for (; made < count; ++made) {
        RwUInt8 record[frameRecordSize];
        // The slot is secured before the frame is created, so a new frame has a place where
        // DestroyPartialList can find it.
        if (!Grow(&frames, &capacity, made + 1, count)) {
            DestroyPartialList(frames, made);
            return nullptr;
        }
        if (RwStreamRead(stream, record, sizeof(record)) != sizeof(record)) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, sizeof(record)));
            DestroyPartialList(frames, made);
            return nullptr;
        }
        const RwInt32 parentIndex = static_cast<RwInt32>(rwRecordGetUInt32(record + 48));
        // Indices below made name frames that already exist. Record 0 can therefore carry nothing
        // but -1, and later records with -1 become further roots.
        if (parentIndex < -1 || parentIndex >= made) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, parentIndex));
            DestroyPartialList(frames, made);
            return nullptr;
        }
        RwFrame *const frame = RwFrameCreate();
        if (!frame) {
            DestroyPartialList(frames, made);
            return nullptr;
        }
        RwMatrix &m = frame->modelling;
        m.right = rwRecordGetV3d(record);
        m.up = rwRecordGetV3d(record + 12);
        m.at = rwRecordGetV3d(record + 24);
        m.pos = rwRecordGetV3d(record + 36);
        // The flags word stored at offset 52 is not read; the flags are worked out afresh from the
        // rows just loaded.
        m.flags = ReadFlags(&m);
        frames[made] = frame;
        if (parentIndex >= 0) {
            // Adding prepends, so siblings end up linked in reverse record order, while the array
            // keeps the record order that indices refer to.
            RwFrameAddChild(frames[parentIndex], frame);
        }
    }
    // Leaves the stream at the first extension: a length of 120 with 2 frames has 116 - 112 = 4
    // bytes to skip.
    const RwUInt32 surplus = recordBytes - static_cast<RwUInt32>(count) * frameRecordSize;
    if (surplus && !RwStreamSkip(stream, surplus)) {
        DestroyPartialList(frames, made);
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        if (!RwPluginRegistryReadDataChunks(rwFrameRegistry(), stream, frames[i])) {
            DestroyPartialList(frames, made);
            return nullptr;
        }
        if (RwFrameGetRoot(frames[i]) == frames[i]) {
            RwFrameUpdateObjects(frames[i]);
        }
    }
    // Written last, so a failed read leaves the caller's list as it was.
    frameList->frames = frames;
    frameList->numFrames = count;
    return frameList;
}
