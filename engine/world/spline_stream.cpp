// The spline chunk (type 0xC): the name, the user point count, the type and the user points;
// the control points are derived again when a spline is read.
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/spline.h"

namespace {

// Saves and loads splines as a 40-byte head, made of a 32-byte name, a count and a type, followed
// by 12 bytes for each user point. The writer sends the chunk header, the head and then the
// points; the reader checks the count against the stream, collects the points in a temporary array
// and hands them to RpSplineCreate, which validates them and derives the rest. The two path
// functions wrap this pair for files.
constexpr RwUInt32 headSize = rpSPLINENAMELENGTH + 8;
constexpr RwUInt32 pointSize = 12;
constexpr RwUInt32 pointsHint = 0x10102;

}  // namespace

// The payload size without the chunk header: 5 user points give 40 + 5 · 12 = 100 bytes.
RwUInt32 RpSplineStreamGetSize(const RpSpline *spline)
{
    return headSize + pointSize * static_cast<RwUInt32>(RpSplineGetNumControlPoints(spline));
}

const RpSpline *RpSplineStreamWrite(const RpSpline *spline, RwStream *stream)
{
    const RwInt32 count = RpSplineGetNumControlPoints(spline);
    RwUInt8 head[headSize] = {};
    // Copies 31 bytes into the zeroed head, so the last byte of the stored name stays 0.
    std::memcpy(head, spline->caName, rpSPLINENAMELENGTH - 1);
    rwRecordPutUInt32(head + rpSPLINENAMELENGTH, static_cast<RwUInt32>(count));
    rwRecordPutUInt32(head + rpSPLINENAMELENGTH + 4, static_cast<RwUInt32>(spline->nSplineType));
    if (!RwStreamWriteChunkHeader(stream, rwID_SPLINE, RpSplineStreamGetSize(spline), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWrite(stream, head, headSize)) {
        return nullptr;
    }
    // A failure here returns null with the header and any earlier points already in the stream.
    for (RwInt32 i = 0; i < count; ++i) {
        RwUInt8 point[pointSize];
        rwRecordPutV3d(point, spline->ctrlPoints[i]);
        if (!RwStreamWrite(stream, point, pointSize)) {
            return nullptr;
        }
    }
    return spline;
}

RpSpline *RpSplineStreamRead(RwStream *stream)
{
    RwUInt8 head[headSize];
    if (RwStreamRead(stream, head, headSize) != headSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, headSize));
        return nullptr;
    }
    const auto count = static_cast<RwInt32>(rwRecordGetUInt32(head + rpSPLINENAMELENGTH));
    const auto type = static_cast<RwInt32>(rwRecordGetUInt32(head + rpSPLINENAMELENGTH + 4));
    // The points must be in the stream before anything is allocated for them.
    if (count < 0 || static_cast<RwUInt64>(count) * pointSize > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, count));
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(count) * sizeof(RwV3d);
    // A count of zero still gets a block, so null means out of memory; RpSplineCreate then rejects
    // the count as too small.
    auto *const points = static_cast<RwV3d *>(RwMalloc(bytes > 0 ? bytes : 1, pointsHint));
    if (!points) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        RwUInt8 point[pointSize];
        if (RwStreamRead(stream, point, pointSize) != pointSize) {
            RwFree(points);
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, pointSize));
            return nullptr;
        }
        points[i] = rwRecordGetV3d(point);
    }
    RpSpline *const spline = RpSplineCreate(count, type, points);
    // RpSplineCreate copied the points, so the temporary array goes whether or not it succeeded.
    RwFree(points);
    if (spline) {
        // A stored name always ends inside its field.
        std::memcpy(spline->caName, head, rpSPLINENAMELENGTH);
        spline->caName[rpSPLINENAMELENGTH - 1] = 0;
    }
    return spline;
}

RpSpline *RpSplineRead(const RwChar *path)
{
    return static_cast<RpSpline *>(RwChunkFileRead(
        path, rwID_SPLINE, "spline", [](RwStream *stream) -> void * { return RpSplineStreamRead(stream); }));
}

const RpSpline *RpSplineWrite(const RpSpline *spline, const RwChar *path)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, path);
    if (!stream) {
        return nullptr;
    }
    // The result is kept until the stream is closed, so a failed write closes it as well.
    const RpSpline *const written = RpSplineStreamWrite(spline, stream);
    RwStreamClose(stream, nullptr);
    return written;
}
