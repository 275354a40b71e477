// The atomic chunk (0x14): a struct naming the atomic's frame and geometry by index into the
// clump's lists (both 0 for a lone atomic), the lone atomic's own geometry chunk, and the
// extension chunk.
#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/framelist.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world_stream.h"

namespace {

// Sizes, writes and reads an atomic either on its own or as a member of a clump. Both readers go
// through ReadAtomic, where the presence of the lists decides how frame and geometry are found: by
// checked index for a clump, or from a geometry chunk that follows the struct for a lone atomic.
// The size functions must agree with what the writers emit, because their result goes into the
// atomic chunk's header. Plug-in data comes last, so it is read into an atomic that already has
// its geometry.
constexpr RwUInt32 structSize = 16;

RwUInt32 ExtensionSize(const RpAtomic *atomic)
{
    return static_cast<RwUInt32>(RwPluginRegistryGetSize(rpAtomicRegistry(), atomic));
}

bool WriteStruct(RwStream *stream, const RpAtomic *atomic, RwInt32 frameIndex, RwInt32 geometryIndex)
{
    // Frame index, geometry index and flags fill bytes 0 to 11; the zero initializer covers bytes
    // 12 to 15, which the reader does not use.
    RwUInt8 record[structSize] = {};
    rwRecordPutUInt32(record, static_cast<RwUInt32>(frameIndex));
    rwRecordPutUInt32(record + 4, static_cast<RwUInt32>(geometryIndex));
    rwRecordPutUInt32(record + 8, atomic->object.object.flags);
    return rpStreamWriteHeader(stream, rwID_STRUCT, structSize) && RwStreamWrite(stream, record, structSize);
}

// Common exit for a failed read: gives up the half-built atomic, if there is one, and returns null
// so that the caller can return the result directly.
RpAtomic *Fail(RpAtomic *atomic, RwInt32 code)
{
    if (atomic) {
        RpAtomicDestroy(atomic);
    }
    rwErrorPost(RwErrorMakeCode(code));
    return nullptr;
}

// Reads an atomic with the clump's lists, or a lone one (both lists null).
RpAtomic *ReadAtomic(RwStream *stream, const RwFrameList *frameList, const rpGeometryList *geometryList)
{
    RwUInt8 record[structSize];
    if (!rpStreamReadStruct(stream, record, structSize, nullptr)) {
        return Fail(nullptr, rwERRORREADSHORT);
    }
    const RwInt32 frameIndex = static_cast<RwInt32>(rwRecordGetUInt32(record));
    const RwInt32 geometryIndex = static_cast<RwInt32>(rwRecordGetUInt32(record + 4));
    RpAtomic *const atomic = RpAtomicCreate();
    if (!atomic) {
        return nullptr;
    }
    // The flags were written as a 32-bit value, but the object header holds them in one byte, so
    // just the first byte of the field is taken.
    atomic->object.object.flags = record[8];
    if (frameList) {
        // The index comes from the stream, so it is checked before it subscripts the list. With 3
        // frames, 0 to 2 pass, while 3 and -1 destroy the atomic and fail the read.
        if (frameIndex < 0 || frameIndex >= frameList->numFrames) {
            return Fail(atomic, rwERRORBADARGUMENT);
        }
        RpAtomicSetFrame(atomic, frameList->frames[frameIndex]);
    }
    if (geometryList) {
        if (geometryIndex < 0 || geometryIndex >= geometryList->numGeoms) {
            return Fail(atomic, rwERRORBADARGUMENT);
        }
        RpAtomicSetGeometry(atomic, geometryList->geometries[geometryIndex], 0);
    } else {
        if (!RwStreamFindChunk(stream, rwID_GEOMETRY, nullptr, nullptr)) {
            return Fail(atomic, rwERRORREADSHORT);
        }
        RpGeometry *const geometry = RpGeometryStreamRead(stream);
        if (!geometry) {
            return Fail(atomic, rwERRORREADSHORT);
        }
        RpAtomicSetGeometry(atomic, geometry, 0);
        // The atomic holds its own reference by now, so this drops the one the reader got and
        // leaves the atomic as the geometry's holder.
        RpGeometryDestroy(geometry);
    }
    // Clearing first keeps a claim left from earlier reading away from this atomic; the failure
    // path below clears again for the same reason. The claim is invoked after the plug-in chunks
    // have been read.
    rpPipelineClaimClear();
    if (!RwPluginRegistryReadDataChunks(rpAtomicRegistry(), stream, atomic)) {
        rpPipelineClaimClear();
        return Fail(atomic, rwERRORREADSHORT);
    }
    rpPipelineClaimInvoke(rpAtomicRegistry(), atomic);
    return atomic;
}

}  // namespace

RwUInt32 RpAtomicStreamGetSize(RpAtomic *atomic)
{
    const RwUInt32 geometry = atomic->geometry ? RpGeometryStreamGetSize(atomic->geometry) : 0;
    // The three headers belong to the struct, geometry and extension chunks; the atomic chunk's
    // own header is not counted. A 100-byte geometry with no plug-in data gives three headers plus
    // 116 bytes.
    return 3 * rwCHUNKHEADERSIZE + structSize + geometry + ExtensionSize(atomic);
}

RpAtomic *RpAtomicStreamWrite(RpAtomic *atomic, RwStream *stream)
{
    // The lone reader requires a geometry chunk, so an atomic without geometry is refused before a
    // byte is written.
    if (!atomic->geometry) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    if (!rpStreamWriteHeader(stream, rwID_ATOMIC, RpAtomicStreamGetSize(atomic)) ||
        !WriteStruct(stream, atomic, 0, 0) || !RpGeometryStreamWrite(atomic->geometry, stream) ||
        !RwPluginRegistryWriteDataChunks(rpAtomicRegistry(), stream, atomic)) {
        return nullptr;
    }
    return atomic;
}

RpAtomic *RpAtomicStreamRead(RwStream *stream) { return ReadAtomic(stream, nullptr, nullptr); }

RwUInt32 rpAtomicStreamGetSizeInClump(RpAtomic *atomic)
{
    // Two headers here, struct and extension, since the geometry is stored outside the atomic and
    // named by index.
    return 2 * rwCHUNKHEADERSIZE + structSize + ExtensionSize(atomic);
}

RpAtomic *rpAtomicStreamWriteInClump(RpAtomic *atomic, const RwFrameList *frameList, const rpGeometryList *geometryList,
                                     RwStream *stream)
{
    RwInt32 frameIndex = -1;
    const RwFrame *const frame = RpAtomicGetFrame(atomic);
    // Both lookups finish before the header is written, so an atomic whose frame or geometry is
    // not in the lists leaves the stream untouched.
    if (!frame || !RwFrameListFindFrame(frameList, frame, &frameIndex)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return nullptr;
    }
    RwInt32 geometryIndex = -1;
    for (RwInt32 i = 0; i < geometryList->numGeoms; ++i) {
        // Matches by pointer, so atomics sharing a geometry get the same index and share it again
        // when read back.
        if (geometryList->geometries[i] == atomic->geometry) {
            geometryIndex = i;
            break;
        }
    }
    if (geometryIndex < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return nullptr;
    }
    if (!rpStreamWriteHeader(stream, rwID_ATOMIC, rpAtomicStreamGetSizeInClump(atomic)) ||
        !WriteStruct(stream, atomic, frameIndex, geometryIndex) ||
        !RwPluginRegistryWriteDataChunks(rpAtomicRegistry(), stream, atomic)) {
        return nullptr;
    }
    return atomic;
}

RpAtomic *rpAtomicStreamReadInClump(RwStream *stream, const RwFrameList *frameList, const rpGeometryList *geometryList)
{
    return ReadAtomic(stream, frameList, geometryList);
}
