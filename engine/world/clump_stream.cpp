// The clump chunk (0x10): a struct with the counts, the frame list, the geometry list (0x1A),
// the atomics, each light and camera after a struct naming its frame, and the extension chunk.
// Everything read is checked against the lists it indexes; a refused chunk destroys what was
// built and posts the short-read error.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/framelist.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world_stream.h"

namespace {

constexpr RwUInt32 geometryListHint = 0x3000F;
constexpr RwUInt32 structSize = 12;

// Gives back one reference per entry and leaves the list empty. It is the counterpart of both
// CollectGeometries and ReadGeometryList, so each entry must have brought exactly one reference
// with it.
void ReleaseGeometryList(rpGeometryList *list)
{
    for (RwInt32 i = 0; i < list->numGeoms; ++i) {
        RpGeometryDestroy(list->geometries[i]);
    }
    RwFree(list->geometries);
    list->geometries = nullptr;
    list->numGeoms = 0;
}

// Each atomic's geometry once, in order of first appearance, with a reference on each. False
// when an atomic has no geometry or memory runs out.
bool CollectGeometries(RpClump *clump, rpGeometryList *list)
{
    // Reset before anything else: the callers pass an uninitialised list, and a clump without
    // atomics returns true with just these values.
    list->geometries = nullptr;
    list->numGeoms = 0;
    const RwInt32 atomics = RpClumpGetNumAtomics(clump);
    if (atomics == 0) {
        return true;
    }
    // Room for the worst case, where no two atomics share a geometry, so the array never grows.
    // Five atomics sharing two geometries get five slots, and numGeoms ends at 2.
    const size_t bytes = sizeof(RpGeometry *) * static_cast<size_t>(atomics);
    list->geometries = static_cast<RpGeometry **>(RwMalloc(bytes, geometryListHint));
    if (!list->geometries) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList);
         link != rwLinkListGetTerminator(&clump->atomicList); link = link->next) {
        RpGeometry *const geometry = rwLLLinkGetData(link, RpAtomic, inClumpLink)->geometry;
        // On failure the references gathered so far are dropped here, so a caller releases the
        // list only after a true result.
        if (!geometry) {
            rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
            ReleaseGeometryList(list);
            return false;
        }
        // A linear search over the entries found so far keeps the order of first appearance. The
        // atomics are later written against this same list, so its order must not change between
        // the two.
        bool known = false;
        for (RwInt32 i = 0; i < list->numGeoms && !known; ++i) {
            known = list->geometries[i] == geometry;
        }
        if (!known) {
            list->geometries[list->numGeoms++] = RpGeometryAddRef(geometry);
        }
    }
    return true;
}

// Size of the geometry list's contents without the list's own header: a struct holding the 4-byte
// count, then each geometry with its header. An empty list gives one header plus 4 bytes.
RwUInt32 GeometryListSize(const rpGeometryList *list)
{
    RwUInt32 size = rwCHUNKHEADERSIZE + 4;
    for (RwInt32 i = 0; i < list->numGeoms; ++i) {
        size += rwCHUNKHEADERSIZE + RpGeometryStreamGetSize(list->geometries[i]);
    }
    return size;
}

// Writes a frame as its position in the frame list. A light or camera with no frame, or with one
// outside the clump's hierarchy, has no such position, and the write fails with a bad-argument
// error.
bool WriteFrameIndex(RwStream *stream, const RwFrameList *frames, const RwFrame *frame)
{
    RwInt32 index = -1;
    if (!frame || !RwFrameListFindFrame(frames, frame, &index)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return false;
    }
    return rpStreamWriteHeader(stream, rwID_STRUCT, 4) && RwStreamWriteInt32(stream, &index, sizeof index);
}

// Running byte totals that the two size callbacks below receive through their data pointer.
struct Contents {
    RwUInt32 lights = 0;
    RwUInt32 cameras = 0;
};

RpLight *AddLightSize(RpLight *light, void *data)
{
    // Two headers, one for the struct naming the frame and one for the light chunk itself, plus
    // the 4-byte index and the light's contents. WriteFrameIndex and RpLightStreamWrite must keep
    // producing the same layout, or the size in the clump's header no longer matches what follows
    // it.
    static_cast<Contents *>(data)->lights += 2 * rwCHUNKHEADERSIZE + 4 + RpLightStreamGetSize(light);
    return light;
}

RwCamera *AddCameraSize(RwCamera *camera, void *data)
{
    // The same sum as for a light: index struct, then camera chunk.
    static_cast<Contents *>(data)->cameras += 2 * rwCHUNKHEADERSIZE + 4 + RwCameraStreamGetSize(camera);
    return camera;
}

// Reads the struct naming a light's or camera's frame.
bool ReadFrameIndex(RwStream *stream, const RwFrameList *frames, RwInt32 *index)
{
    // A struct shorter than the index is refused before the buffer is decoded.
    RwUInt8 record[4];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, sizeof record, &length) || length < sizeof record) {
        return false;
    }
    *index = static_cast<RwInt32>(rwRecordGetUInt32(record));
    // The callers index the frame array with this value without another check. With 3 frames, 0 to
    // 2 pass, while 3 and -1 are refused.
    return *index >= 0 && *index < frames->numFrames;
}

// Destroys every hierarchy of a frame list read for a clump that is refused before it owns
// the frames.
void DestroyFrames(RwFrameList *frames)
{
    for (RwInt32 i = 0; i < frames->numFrames; ++i) {
        if (!RwFrameGetParent(frames->frames[i])) {
            RwFrameDestroyHierarchy(frames->frames[i]);
        }
    }
    RwFrameListDeinitialize(frames);
}

bool ReadGeometryList(RwStream *stream, rpGeometryList *list)
{
    // Emptied first, so the early returns below hand back a list with nothing to release.
    list->geometries = nullptr;
    list->numGeoms = 0;
    RwUInt8 record[4];
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_GEOMETRYLIST, nullptr, nullptr) ||
        !rpStreamReadStruct(stream, record, sizeof record, &length) || length < sizeof record) {
        return false;
    }
    // Read as unsigned and turned signed, so a stored 0xFFFFFFFF becomes -1 and is refused by the
    // next test, before any size is computed from it for the allocation.
    const RwInt32 count = static_cast<RwInt32>(rwRecordGetUInt32(record));
    // Every geometry takes at least a chunk header of what is left of the stream.
    if (count < 0 || !rpStreamHas(stream, static_cast<RwUInt64>(count) * rwCHUNKHEADERSIZE)) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    const size_t bytes = sizeof(RpGeometry *) * static_cast<size_t>(count);
    list->geometries = static_cast<RpGeometry **>(RwMalloc(bytes, geometryListHint));
    if (!list->geometries) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return false;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        RpGeometry *const geometry =
            RwStreamFindChunk(stream, rwID_GEOMETRY, nullptr, nullptr) ? RpGeometryStreamRead(stream) : nullptr;
        if (!geometry) {
            ReleaseGeometryList(list);
            return false;
        }
        // The count rises only after a successful read. If the third geometry fails, numGeoms is 2
        // and the release above drops exactly those two. The reference that came with the read now
        // belongs to the list.
        list->geometries[list->numGeoms++] = geometry;
    }
    return true;
}

// Common exit for a chunk that can't be accepted. It returns null so that a caller can return its
// result directly, and it takes null when no clump has been created yet.
RpClump *Refuse(RpClump *clump)
{
    if (clump) {
        RpClumpDestroy(clump);
    }
    rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT));
    return nullptr;
}

// Reads the clump's parts after its frame hierarchy; false on any failure.
bool ReadParts(RwStream *stream, RpClump *clump, const RpClumpChunkInfo &info, const RwFrameList *frames)
{
    // The parts are read in the order RpClumpStreamWrite puts them: geometries, atomics, lights,
    // cameras. The atomics need the geometry list, so it comes first.
    rpGeometryList geometries;
    if (!ReadGeometryList(stream, &geometries)) {
        return false;
    }
    bool ok = true;
    // The flag in each loop condition stops at the first failure and also skips the loops after
    // it, while the geometry list is still released on the way.
    for (RwInt32 i = 0; ok && i < info.numAtomics; ++i) {
        RpAtomic *const atomic = RwStreamFindChunk(stream, rwID_ATOMIC, nullptr, nullptr)
                                     ? rpAtomicStreamReadInClump(stream, frames, &geometries)
                                     : nullptr;
        ok = atomic != nullptr;
        if (ok) {
            // Attached at once, so if a later part fails, the atomic goes away with the clump that
            // RpClumpStreamRead refuses.
            RpClumpAddAtomic(clump, atomic);
        }
    }
    // The atomics hold their own references.
    ReleaseGeometryList(&geometries);
    for (RwInt32 i = 0; ok && i < info.numLights; ++i) {
        RwInt32 index = 0;
        RpLight *light = nullptr;
        // Short-circuit order follows the stream: the frame's index, the chunk's header, then the
        // light. A bad index stops before any light is created, so there is nothing to free on
        // that path.
        ok = ReadFrameIndex(stream, frames, &index) && RwStreamFindChunk(stream, rwID_LIGHT, nullptr, nullptr) &&
             (light = RpLightStreamRead(stream)) != nullptr;
        if (ok) {
            // The index was range-checked by ReadFrameIndex, so the array access needs no test
            // here.
            RpLightSetFrame(light, frames->frames[index]);
            RpClumpAddLight(clump, light);
        }
    }
    for (RwInt32 i = 0; ok && i < info.numCameras; ++i) {
        RwInt32 index = 0;
        RwCamera *camera = nullptr;
        // Same sequence as for a light, with the index struct ahead of the camera chunk.
        ok = ReadFrameIndex(stream, frames, &index) && RwStreamFindChunk(stream, rwID_CAMERA, nullptr, nullptr) &&
             (camera = RwCameraStreamRead(stream)) != nullptr;
        if (ok) {
            RwCameraSetFrame(camera, frames->frames[index]);
            RpClumpAddCamera(clump, camera);
        }
    }
    return ok;
}

}  // namespace

RwUInt32 RpClumpStreamGetSize(RpClump *clump)
{
    // The clump chunk's own header is left out, because RpClumpStreamWrite passes this result as
    // the length in that header. The size functions of the parts leave theirs out too, which is
    // why one header is added for each part below.
    RwUInt32 size = rwCHUNKHEADERSIZE + structSize;
    RwFrameList frames = {nullptr, 0};
    // A clump without a frame is measured without a frame list, although RpClumpStreamWrite
    // refuses to write such a clump.
    if (RpClumpGetFrame(clump) && RwFrameListInitialize(&frames, RpClumpGetFrame(clump))) {
        size += rwCHUNKHEADERSIZE + RwFrameListStreamGetSize(&frames);
        RwFrameListDeinitialize(&frames);
    }
    rpGeometryList geometries;
    if (CollectGeometries(clump, &geometries)) {
        size += rwCHUNKHEADERSIZE + GeometryListSize(&geometries);
        ReleaseGeometryList(&geometries);
    }
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList);
         link != rwLinkListGetTerminator(&clump->atomicList); link = link->next) {
        size += rwCHUNKHEADERSIZE + rpAtomicStreamGetSizeInClump(rwLLLinkGetData(link, RpAtomic, inClumpLink));
    }
    Contents contents;
    RpClumpForAllLights(clump, AddLightSize, &contents);
    RpClumpForAllCameras(clump, AddCameraSize, &contents);
    // The extension chunk's header is counted even when the plug-ins have no data to store.
    return size + contents.lights + contents.cameras + rwCHUNKHEADERSIZE +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(rpClumpRegistry(), clump));
}

RpClump *RpClumpStreamWrite(RpClump *clump, RwStream *stream)
{
    RwFrame *const root = RpClumpGetFrame(clump);
    if (!root) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    // Both lists are built before the first byte goes out, so a failure here leaves the stream
    // untouched. Each exit from this point must release what has been built.
    RwFrameList frames;
    if (!RwFrameListInitialize(&frames, root)) {
        return nullptr;
    }
    rpGeometryList geometries;
    if (!CollectGeometries(clump, &geometries)) {
        RwFrameListDeinitialize(&frames);
        return nullptr;
    }
    // Three 32-bit counts at offsets 0, 4 and 8. RpClumpStreamReadHeader decodes the same offsets.
    RwUInt8 record[structSize];
    rwRecordPutUInt32(record, static_cast<RwUInt32>(RpClumpGetNumAtomics(clump)));
    rwRecordPutUInt32(record + 4, static_cast<RwUInt32>(RpClumpGetNumLights(clump)));
    rwRecordPutUInt32(record + 8, static_cast<RwUInt32>(RpClumpGetNumCameras(clump)));
    const RwInt32 numGeoms = geometries.numGeoms;
    // The chain is the byte order of the chunk, and the first failed write skips the rest. The
    // size is computed first, since the header carrying it precedes everything else.
    bool ok = rpStreamWriteHeader(stream, rwID_CLUMP, RpClumpStreamGetSize(clump)) &&
              rpStreamWriteHeader(stream, rwID_STRUCT, structSize) && RwStreamWrite(stream, record, structSize) &&
              RwFrameListStreamWrite(&frames, stream) &&
              rpStreamWriteHeader(stream, rwID_GEOMETRYLIST, GeometryListSize(&geometries)) &&
              rpStreamWriteHeader(stream, rwID_STRUCT, 4) && RwStreamWriteInt32(stream, &numGeoms, sizeof numGeoms);
    for (RwInt32 i = 0; ok && i < geometries.numGeoms; ++i) {
        ok = RpGeometryStreamWrite(geometries.geometries[i], stream) != nullptr;
    }
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&clump->atomicList);
         ok && link != rwLinkListGetTerminator(&clump->atomicList); link = link->next) {
        // Both lists are passed along so that the atomic can be stored against the frames and
        // geometries already written.
        ok = rpAtomicStreamWriteInClump(rwLLLinkGetData(link, RpAtomic, inClumpLink), &frames, &geometries, stream);
    }
    // The callbacks capture nothing, as they must convert to plain function pointers, so their
    // state travels in this struct. It starts with the result so far: after an earlier failure the
    // first callback writes nothing and ends the walk.
    struct Writer {
        RwStream *stream;
        const RwFrameList *frames;
        bool ok;
    } writer = {stream, &frames, ok};
    RpClumpForAllLights(
        clump,
        [](RpLight *light, void *data) -> RpLight * {
            auto *const w = static_cast<Writer *>(data);
            w->ok = w->ok && WriteFrameIndex(w->stream, w->frames, RpLightGetFrame(light)) &&
                    RpLightStreamWrite(light, w->stream);
            return w->ok ? light : nullptr;
        },
        &writer);
    RpClumpForAllCameras(
        clump,
        [](RwCamera *camera, void *data) -> RwCamera * {
            auto *const w = static_cast<Writer *>(data);
            w->ok = w->ok && WriteFrameIndex(w->stream, w->frames, RwCameraGetFrame(camera)) &&
                    RwCameraStreamWrite(camera, w->stream);
            return w->ok ? camera : nullptr;
        },
        &writer);
    // Taken back from the struct, because the callbacks changed only its copy.
    ok = writer.ok;
    ReleaseGeometryList(&geometries);
    RwFrameListDeinitialize(&frames);
    // The extension goes last, and only after everything else succeeded. A null result can leave a
    // partly written chunk in the stream.
    if (!ok || !RwPluginRegistryWriteDataChunks(rpClumpRegistry(), stream, clump)) {
        return nullptr;
    }
    return clump;
}

RpClump *RpClumpStreamRead(RwStream *stream)
{
    RpClumpChunkInfo info;
    if (!RpClumpStreamReadHeader(stream, &info, nullptr)) {
        return nullptr;
    }
    // The loops in ReadParts would treat a negative count as zero and accept the chunk, so it is
    // refused here, before a clump exists.
    if (info.numAtomics < 0 || info.numLights < 0 || info.numCameras < 0) {
        return Refuse(nullptr);
    }
    RpClump *const clump = RpClumpCreate();
    if (!clump) {
        return nullptr;
    }
    RwFrameList frames = {nullptr, 0};
    if (!RwStreamFindChunk(stream, rwID_FRAMELIST, nullptr, nullptr) || !RwFrameListStreamRead(stream, &frames)) {
        return Refuse(clump);
    }
    // The clump's frame is the list's first; a second root would belong to nobody.
    for (RwInt32 i = 1; i < frames.numFrames; ++i) {
        if (!RwFrameGetParent(frames.frames[i])) {
            DestroyFrames(&frames);
            return Refuse(clump);
        }
    }
    // From here on the clump owns the hierarchy, and Refuse alone is enough on failure. Before
    // this point the frames have to be destroyed separately.
    RpClumpSetFrame(clump, frames.frames[0]);
    const bool ok = ReadParts(stream, clump, info, &frames);
    // The list served only to turn indices into frames. Releasing it leaves the frames themselves
    // alive under the clump.
    RwFrameListDeinitialize(&frames);
    // The plug-ins read last, when the frames, atomics, lights and cameras are already attached to
    // the clump.
    if (!ok || !RwPluginRegistryReadDataChunks(rpClumpRegistry(), stream, clump)) {
        return Refuse(clump);
    }
    return clump;
}

RpClumpChunkInfo *RpClumpStreamReadHeader(RwStream *stream, RpClumpChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[structSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, structSize, &length)) {
        return nullptr;
    }
    // A longer struct is accepted, and only its first 12 bytes are used.
    if (length < structSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    info->numAtomics = static_cast<RwInt32>(rwRecordGetUInt32(record));
    info->numLights = static_cast<RwInt32>(rwRecordGetUInt32(record + 4));
    info->numCameras = static_cast<RwInt32>(rwRecordGetUInt32(record + 8));
    // Optional result: the struct's length plus its header, so 12 plus one header for a plain
    // clump struct. RpClumpStreamRead passes null.
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}
