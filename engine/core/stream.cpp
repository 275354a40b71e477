/*
 * Gives files, memory blocks and caller-supplied functions one interface for reading, writing and
 * skipping, by switching on the stream's type in each call. RwStreamOpen takes a record from the
 * module's free list and has RwStreamInitialize fill it; RwStreamClose releases what the type owns
 * and returns the record if rwOwned is set. The free list exists only between module open and
 * close, so RwStreamOpen fails outside that time, while RwStreamInitialize works on a record the
 * caller provides. Failures come back as null, 0 or a short count, in many cases with an error
 * posted.
 */
#include "engine/core/stream.h"

#include <cassert>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "engine/core/modules.h"

namespace {

constexpr RwInt32 streamModuleId = 0x404;
constexpr RwUInt32 memoryStreamGrowth = 512;

// The list's own record sits in freeListSpace. A null freeList means the module is closed;
// RwStreamOpen and RwStreamClose both test it.
struct StreamModule {
    RwFreeList freeListSpace;
    RwFreeList *freeList = nullptr;
    RwInt32 entriesPerBlock = 16;
    RwInt32 blocksToPreallocate = 1;
};

StreamModule streamModule;

void *StreamModuleOpen(void *instance, RwInt32, RwInt32)
{
    streamModule.freeList = RwFreeListCreateAndPreallocateSpace(
        sizeof(RwStream), streamModule.entriesPerBlock, alignof(RwStream), streamModule.blocksToPreallocate,
        &streamModule.freeListSpace, rwMEMHINTDUR_GLOBAL | streamModuleId);
    if (!streamModule.freeList) {
        return nullptr;
    }
    return instance;
}

void *StreamModuleClose(void *instance, RwInt32, RwInt32)
{
    if (streamModule.freeList) {
        RwFreeListDestroy(streamModule.freeList);
        streamModule.freeList = nullptr;
    }
    return instance;
}

const char *FileModeOf(RwStreamAccessType access)
{
    switch (access) {
    case rwSTREAMREAD:
        return "rb";
    case rwSTREAMWRITE:
        return "wb";
    case rwSTREAMAPPEND:
        return "ab";
    default:
        return nullptr;
    }
}

// Appends at position and enlarges the buffer by the length or 512 bytes, whichever is more. With
// 500 of 512 bytes filled, writing 100 grows it to 1024; a first write of 600 allocates 512 and
// then grows to 1112. The position moves only after the copy, so a failed write leaves it where it
// was.
RwStream *MemoryWrite(RwStream *stream, const void *buffer, RwUInt32 length)
{
    RwStreamMemory &m = stream->Type.memory;
    assert(m.position <= m.nSize);
    if (!m.memBlock) {
        m.memBlock = static_cast<RwUInt8 *>(RwMalloc(memoryStreamGrowth, rwMEMHINTDUR_EVENT | streamModuleId));
        if (!m.memBlock) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, memoryStreamGrowth));
            return nullptr;
        }
        m.nSize = memoryStreamGrowth;
    }
    if (static_cast<RwUInt64>(m.nSize) - m.position < length) {
        const RwUInt64 wanted =
            static_cast<RwUInt64>(m.nSize) + (length > memoryStreamGrowth ? length : memoryStreamGrowth);
        // Size and position are kept in 32 bits, so a buffer cannot grow beyond that.
        if (wanted > UINT32_MAX) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, wanted));
            return nullptr;
        }
        auto *const grown = static_cast<RwUInt8 *>(RwRealloc(
            m.memBlock, static_cast<size_t>(wanted), rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_EVENT | streamModuleId));
        if (!grown) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, wanted));
            return nullptr;
        }
        // Stored only on success, so after a failed growth the stream still holds its old block
        // and size.
        m.memBlock = grown;
        m.nSize = static_cast<RwUInt32>(wanted);
    }
    assert(m.nSize - m.position >= length);
    // A length of 0 may come with a null buffer, which memcpy does not allow.
    if (length) {
        std::memcpy(m.memBlock + m.position, buffer, length);
    }
    m.position += length;
    return stream;
}

}  // namespace

RwInt32 rwStreamModuleRegister()
{
    return RwEngineRegisterPlugin(0, streamModuleId, StreamModuleOpen, StreamModuleClose);
}

// Read only when the module opens, so a call after that has no effect on the existing free list.
void RwStreamSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    streamModule.entriesPerBlock = blockSize;
    streamModule.blocksToPreallocate = numBlocksToPrealloc;
}

RwFreeList *RwStreamGetFreeList() { return streamModule.freeList; }

// What data points to depends on the type: an open file, a path, an RwMemory or an RwStreamCustom.
// The first fields are set before data is checked, so a record must not be used after a null
// result. rwOwned may be nonzero only for records from the module's free list, because
// RwStreamClose returns them there.
RwStream *RwStreamInitialize(RwStream *stream, RwBool rwOwned, RwStreamType type, RwStreamAccessType accessType,
                             const void *data)
{
    if (!stream) {
        rwErrorPost(rwERRORNULLPOINTER);
        return nullptr;
    }
    stream->type = type;
    stream->accessType = accessType;
    stream->rwOwned = rwOwned;
    switch (type) {
    case rwSTREAMFILE: {
        // The file stays the caller's: RwStreamClose closes only files that were opened here by
        // name.
        auto *const file = static_cast<RtFileSystemFile *>(const_cast<void *>(data));
        if (!file || RtFileSystemFileTell(file) == -1) {
            return nullptr;
        }
        stream->Type.file = file;
        return stream;
    }
    case rwSTREAMFILENAME: {
        const char *const mode = FileModeOf(accessType);
        if (!mode) {
            rwErrorPost(rwERRORSTREAMACCESS);
            return nullptr;
        }
        const auto *const path = static_cast<const RwChar *>(data);
        RtFileSystemFile *const file = path ? RtFileSystemFileOpen(path, mode) : nullptr;
        if (!file) {
            rwErrorPost(RwErrorMakeCode(rwERRORFILEOPEN, path));
            return nullptr;
        }
        stream->Type.file = file;
        return stream;
    }
    case rwSTREAMMEMORY: {
        const auto *const memory = static_cast<const RwMemory *>(data);
        RwStreamMemory &m = stream->Type.memory;
        switch (accessType) {
        case rwSTREAMREAD:
            if (!memory) {
                rwErrorPost(rwERRORNULLPOINTER);
                return nullptr;
            }
            // Reads straight from the caller's block without copying it, so the block must outlive
            // the stream.
            m.position = 0;
            m.nSize = memory->length;
            m.memBlock = memory->start;
            return stream;
        case rwSTREAMWRITE:
            // Data is ignored here; MemoryWrite allocates the buffer on the first write.
            m.position = 0;
            m.nSize = 0;
            m.memBlock = nullptr;
            return stream;
        case rwSTREAMAPPEND:
            if (!memory) {
                rwErrorPost(rwERRORNULLPOINTER);
                return nullptr;
            }
            // The stream takes over the caller's block and may pass it to RwRealloc or RwFree, so
            // it must come from the engine's allocator. It starts out full: 100 bytes followed by
            // a write of 10 grow it to 612. The caller's old pointer may then be stale, and the
            // block has to be taken from RwStreamClose.
            m.position = memory->length;
            m.nSize = memory->length;
            m.memBlock = memory->start;
            return stream;
        default:
            rwErrorPost(rwERRORSTREAMACCESS);
            return nullptr;
        }
    }
    case rwSTREAMCUSTOM:
        if (!data) {
            rwErrorPost(rwERRORNULLPOINTER);
            return nullptr;
        }
        // Copies the function table, so the caller's struct may go away; what its data member
        // points to must last until the stream is closed.
        stream->Type.custom = *static_cast<const RwStreamCustom *>(data);
        return stream;
    default:
        rwErrorPost(rwERRORSTREAMTYPE);
        return nullptr;
    }
}

RwStream *RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void *data)
{
    if (!streamModule.freeList) {
        rwErrorPost(rwERRORBADENGINESTATE);
        return nullptr;
    }
    auto *const stream =
        static_cast<RwStream *>(RwEngineFreeListAlloc(streamModule.freeList, rwMEMHINTDUR_EVENT | streamModuleId));
    if (!stream) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwStream)));
        return nullptr;
    }
    if (!RwStreamInitialize(stream, 1, type, accessType, data)) {
        // Initializing does not release the record on failure, so it goes back to the list here.
        RwEngineFreeListFree(streamModule.freeList, stream);
        return nullptr;
    }
    return stream;
}

// Ends the stream; a record from the free list must not be touched afterwards. The result is 0
// when a file opened by name fails to close, but the record is released even then.
RwBool RwStreamClose(RwStream *stream, RwMemory *memory)
{
    if (!stream) {
        rwErrorPost(rwERRORNULLPOINTER);
        return 0;
    }
    RwBool result = 1;
    switch (stream->type) {
    case rwSTREAMFILENAME:
        result = RtFileSystemFileClose(stream->Type.file) == 0;
        break;
    case rwSTREAMMEMORY:
        if (stream->accessType != rwSTREAMREAD) {
            if (memory) {
                // The buffer passes to the caller, who has to free it. The length is the position,
                // not the larger allocated size: 600 bytes written into a buffer of 1112 give 600.
                // If nothing was written to a new stream, start is null and length 0.
                memory->start = stream->Type.memory.memBlock;
                memory->length = stream->Type.memory.position;
            } else {
                // Nobody takes the buffer: it would be lost.
                RwFree(stream->Type.memory.memBlock);
            }
        }
        break;
    case rwSTREAMFILE:
        break;
    case rwSTREAMCUSTOM:
        if (stream->Type.custom.sfnclose) {
            stream->Type.custom.sfnclose(stream->Type.custom.data);
        }
        break;
    default:
        rwErrorPost(rwERRORSTREAMTYPE);
        return 0;
    }
    // A record the caller provided itself, initialized with rwOwned 0, is left alone.
    if (stream->rwOwned && streamModule.freeList) {
        RwEngineFreeListFree(streamModule.freeList, stream);
    }
    return result;
}

// Returns the bytes actually read. Asking a memory stream for 100 bytes with 30 left copies 30,
// posts the end-of-stream error and returns 30, so callers must compare the count with what they
// asked for.
RwUInt32 RwStreamRead(RwStream *stream, void *buffer, RwUInt32 length)
{
    switch (stream->type) {
    case rwSTREAMMEMORY: {
        RwStreamMemory &m = stream->Type.memory;
        if (stream->accessType != rwSTREAMREAD) {
            // Past what was written lies unwritten buffer space.
            rwErrorPost(rwERRORSTREAMACCESS);
            return 0;
        }
        const RwUInt32 available = m.position < m.nSize ? m.nSize - m.position : 0;
        if (length > available) {
            rwErrorPost(rwERRORENDOFSTREAM);
            length = available;
        }
        if (length) {
            std::memcpy(buffer, m.memBlock + m.position, length);
        }
        m.position += length;
        return length;
    }
    case rwSTREAMCUSTOM: {
        if (!stream->Type.custom.sfnread) {
            return 0;
        }
        const RwUInt32 got = stream->Type.custom.sfnread(stream->Type.custom.data, buffer, length);
        // A caller's function may not claim more than was asked for.
        return got > length ? length : got;
    }
    case rwSTREAMFILE:
    case rwSTREAMFILENAME: {
        const RwUInt32 got = RtFileSystemFileRead(buffer, 1, length, stream->Type.file);
        // Both cases return the short count; only the posted error tells the end of the file from
        // a failed read.
        if (got < length) {
            rwErrorPost(RtFileSystemFileIsEOF(stream->Type.file) ? rwERRORENDOFSTREAM : rwERRORREADSHORT);
        }
        return got;
    }
    default:
        rwErrorPost(rwERRORSTREAMTYPE);
        return 0;
    }
}

// Returns the stream on success and null on failure. A partly written file counts as a failure,
// although some of the bytes may already be in it.
RwStream *RwStreamWrite(RwStream *stream, const void *buffer, RwUInt32 length)
{
    switch (stream->type) {
    case rwSTREAMMEMORY:
        if (stream->accessType == rwSTREAMREAD) {
            rwErrorPost(rwERRORSTREAMACCESS);
            return nullptr;
        }
        return MemoryWrite(stream, buffer, length);
    case rwSTREAMCUSTOM:
        if (!stream->Type.custom.sfnwrite) {
            return nullptr;
        }
        return stream->Type.custom.sfnwrite(stream->Type.custom.data, buffer, length) ? stream : nullptr;
    case rwSTREAMFILE:
    case rwSTREAMFILENAME:
        if (RtFileSystemFileWrite(buffer, 1, length, stream->Type.file) < length) {
            rwErrorPost(rwERRORWRITE);
            return nullptr;
        }
        return stream;
    default:
        rwErrorPost(rwERRORSTREAMTYPE);
        return nullptr;
    }
}

RwStream *RwStreamSkip(RwStream *stream, RwUInt32 offset)
{
    // Nothing to move, so this succeeds for any type, even a custom stream without a skip
    // function.
    if (offset == 0) {
        return stream;
    }
    switch (stream->type) {
    case rwSTREAMMEMORY: {
        RwStreamMemory &m = stream->Type.memory;
        // Added in 64 bits, because a large offset could wrap a 32-bit sum and pass the test. A
        // skip that is too long still moves to the end before it fails.
        if (static_cast<RwUInt64>(m.position) + offset > m.nSize) {
            m.position = m.nSize;
            rwErrorPost(rwERRORENDOFSTREAM);
            return nullptr;
        }
        m.position += offset;
        return stream;
    }
    case rwSTREAMCUSTOM:
        if (!stream->Type.custom.sfnskip) {
            return nullptr;
        }
        return stream->Type.custom.sfnskip(stream->Type.custom.data, offset) ? stream : nullptr;
    case rwSTREAMFILE:
    case rwSTREAMFILENAME: {
        RtFileSystemFile *const file = stream->Type.file;
        // Seeking past the end succeeds on a file; a skip past the end does not.
        if (file->position + offset > file->size) {
            RtFileSystemFileSeek(file, 0, 2);
            rwErrorPost(rwERRORENDOFSTREAM);
            return nullptr;
        }
        if (offset > static_cast<RwUInt32>(INT32_MAX)) {
            if (RtFileSystemFileSeek(file, INT32_MAX, 1) != 0) {
                return nullptr;
            }
            offset -= INT32_MAX;
        }
        if (RtFileSystemFileSeek(file, static_cast<RwInt32>(offset), 1) != 0) {
            if (RtFileSystemFileIsEOF(file)) {
                rwErrorPost(rwERRORENDOFSTREAM);
            }
            return nullptr;
        }
        return stream;
    }
    default:
        rwErrorPost(rwERRORSTREAMTYPE);
        return nullptr;
    }
}

// UINT64_MAX means that no limit is known, as for memory being written, files open for writing and
// custom streams; it must not be used as a size. A memory stream of 100 bytes read up to 30 gives
// 70.
RwUInt64 RwStreamBytesRemaining(const RwStream *stream)
{
    switch (stream->type) {
    case rwSTREAMMEMORY: {
        const RwStreamMemory &m = stream->Type.memory;
        if (stream->accessType != rwSTREAMREAD) {
            return UINT64_MAX;
        }
        return m.position < m.nSize ? m.nSize - m.position : 0;
    }
    case rwSTREAMFILE:
    case rwSTREAMFILENAME: {
        const RtFileSystemFile *const file = stream->Type.file;
        if (file->flags & RTFILE_MODE_WRITE) {
            return UINT64_MAX;
        }
        // The position may lie beyond the end, where the unsigned difference would wrap to a huge
        // count.
        return file->position < file->size ? file->size - file->position : 0;
    }
    default:
        return UINT64_MAX;
    }
}
