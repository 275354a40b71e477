// The path chunk: written and read field by field, one chunk per sub-path, each further
// sub-path nested behind the points of the one before.
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"

namespace {

// The reader takes in points only from chunks of this version. A different number in the first
// chunk leaves the path untouched, and in a nested chunk it ends the chain.
constexpr RwInt32 kPathVersion = 1;
constexpr RwUInt32 kStructSize = 16;
constexpr RwUInt32 kPointSize = 24;
// Streams that cannot tell their length still get no more points than this per sub-path.
constexpr RwInt32 kMostPoints = 1 << 22;

constexpr RwUInt32 kFlagClosed = 1;
constexpr RwUInt32 kFlagFlat = 2;
constexpr RwUInt32 kFlagNext = 4;

// The decoded form of the 16 bytes, which lie in the stream in this field order at offsets 0, 4, 8
// and 12. Its flags also steer the read loop, since kFlagNext says whether to look for another
// chunk.
struct Header {
    RwInt32 version;
    RwInt32 count;
    RwUInt32 flags;
    RwReal inset;
};

// Fills the header only after all 16 bytes have arrived, so a short read leaves it as it was. The
// version is not judged here; the caller must compare it before using the rest.
bool ReadHeader(RwStream *stream, Header *header)
{
    RwUInt8 bytes[kStructSize];
    if (RwStreamRead(stream, bytes, kStructSize) != kStructSize) {
        rt2dRefuse(rwERRORREADSHORT, "path chunk: the stream ends inside its 16-byte header");
        return false;
    }
    header->version = static_cast<RwInt32>(rwRecordGetUInt32(bytes));
    header->count = static_cast<RwInt32>(rwRecordGetUInt32(bytes + 4));
    header->flags = rwRecordGetUInt32(bytes + 8);
    header->inset = rwRecordGetReal(bytes + 12);
    return true;
}

// Reads the points announced by the header into the (unlocked, empty) record.
bool ReadPoints(RwStream *stream, const Header &header, Rt2dPath *record)
{
    const RwUInt64 remaining = rt2dStreamRemaining(stream);
    // The count is checked before any memory is taken for it. Negative values go first because the
    // cast would turn them into huge ones, and the product is formed in 64 bits so that it cannot
    // wrap. For example, 3 points need 72 bytes, so 71 remaining bytes are refused. A remaining
    // value of all ones means an unknown length, where only kMostPoints limits the count.
    if (header.count < 0 || header.count > kMostPoints ||
        static_cast<RwUInt64>(header.count) * kPointSize > remaining) {
        rt2dRefuse(rwERRORBADARGUMENT,
                   "path chunk: " + std::to_string(header.count) + " points do not fit in the " +
                       (remaining == ~RwUInt64(0) ? std::string("stream") : std::to_string(remaining) + " bytes left"));
        return false;
    }
    record->closed = (header.flags & kFlagClosed) ? 1 : 0;
    record->flat = (header.flags & kFlagFlat) ? 1 : 0;
    record->inset = header.inset;
    if (header.count == 0) {
        return true;
    }
    const size_t bytesNeeded = static_cast<size_t>(header.count) * kPointSize;
    std::vector<RwUInt8> bytes(bytesNeeded);
    if (RwStreamRead(stream, bytes.data(), static_cast<RwUInt32>(bytesNeeded)) != bytesNeeded) {
        rt2dRefuse(rwERRORREADSHORT, "path chunk: the stream ends inside its points");
        return false;
    }
    // The record takes over this array. It is attached, together with its count, only once every
    // point is decoded, so a failure before that leaves the record with a count of 0.
    auto *const points = static_cast<Rt2dPathPoint *>(
        RwMalloc(sizeof(Rt2dPathPoint) * static_cast<size_t>(header.count), rt2dHintEvent(rt2dID_PATH)));
    if (!points) {
        rt2dRefuse(rwERRORNOMEMORY, "path chunk: no memory for its points");
        return false;
    }
    for (RwInt32 i = 0; i < header.count; ++i) {
        const RwUInt8 *const b = bytes.data() + static_cast<size_t>(i) * kPointSize;
        points[i] = Rt2dPathPoint{static_cast<RwInt32>(rwRecordGetUInt32(b)),
                                  rwRecordGetReal(b + 4),
                                  rwRecordGetReal(b + 8),
                                  rwRecordGetReal(b + 12),
                                  rwRecordGetReal(b + 16),
                                  rwRecordGetReal(b + 20)};
    }
    record->points = points;
    record->count = header.count;
    return true;
}

// Turns a record into an empty unlocked one.
void MakeEmptyUnlocked(Rt2dPath *record)
{
    // Works for a record in either state: a caller's path may be locked or not, while a new one
    // from Rt2dPathCreate is locked. ReadPoints needs the unlocked form because it stores a plain
    // array in points.
    Rt2dPathLock(record);
    Rt2dPathEmpty(record);
    Rt2dPathUnlock(record);
    record->count = 0;
}

}  // namespace

// Covers the given record and all those after it; null gives 0. Sub-paths of 4 and 2 points take
// 12 + 16 + 96 = 124 and 12 + 16 + 48 = 76 bytes, 200 together.
RwUInt32 Rt2dPathStreamGetSize(const Rt2dPath *path)
{
    RwUInt32 size = 0;
    for (const Rt2dPath *record = path; record; record = record->next) {
        RwInt32 count = 0;
        Rt2dSubPathGetPoints(record, &count);
        size += rwCHUNKHEADERSIZE + kStructSize + kPointSize * static_cast<RwUInt32>(count);
    }
    return size;
}

// Takes locked and unlocked paths alike, as the points come through Rt2dSubPathGetPoints. Nesting
// needs no recursion: each length spans all later records, so with chunks of 124 and 76 bytes the
// headers hold 188 and 64. A failed write returns null, and what was written before it stays in
// the stream.
Rt2dPath *Rt2dPathStreamWrite(Rt2dPath *path, RwStream *stream)
{
    if (!path || !stream) {
        return nullptr;
    }
    for (Rt2dPath *record = path; record; record = record->next) {
        RwInt32 count = 0;
        const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(record, &count);
        // The size counts this record's own header too; the header's length field holds only
        // what follows it, so that a reader skipping the chunk lands on the next one.
        if (!RwStreamWriteChunkHeader(stream, rt2dID_PATH, Rt2dPathStreamGetSize(record) - rwCHUNKHEADERSIZE,
                                      rt2dCHUNKVERSION, rt2dCHUNKBUILD)) {
            return nullptr;
        }
        RwUInt8 header[kStructSize];
        rwRecordPutUInt32(header, kPathVersion);
        rwRecordPutUInt32(header + 4, static_cast<RwUInt32>(count));
        rwRecordPutUInt32(header + 8, (record->closed ? kFlagClosed : 0) | (record->flat ? kFlagFlat : 0) |
                                          (record->next ? kFlagNext : 0));
        rwRecordPutReal(header + 12, record->inset);
        if (!RwStreamWrite(stream, header, kStructSize)) {
            return nullptr;
        }
        for (RwInt32 i = 0; i < count; ++i) {
            RwUInt8 b[kPointSize];
            rwRecordPutUInt32(b, static_cast<RwUInt32>(points[i].kind));
            rwRecordPutReal(b + 4, points[i].x);
            rwRecordPutReal(b + 8, points[i].y);
            rwRecordPutReal(b + 12, points[i].nx);
            rwRecordPutReal(b + 16, points[i].ny);
            rwRecordPutReal(b + 20, points[i].length);
            if (!RwStreamWrite(stream, b, kPointSize)) {
                return nullptr;
            }
        }
    }
    return path;
}

// The stream must stand just behind the chunk's header, as reading starts at the 16-byte struct. A
// path read from this version comes back unlocked; for another version the caller gets the new
// path, still locked and empty.
Rt2dPath *Rt2dPathStreamRead(RwStream *stream)
{
    Rt2dPath *const path = Rt2dPathCreate();
    if (!path) {
        rt2dRefuse(rwERRORNOMEMORY, "path chunk: no path can be made (is the 2-D toolkit open?)");
        return nullptr;
    }
    if (!Rt2dPathStreamReadInto(path, stream)) {
        Rt2dPathDestroy(path);
        return nullptr;
    }
    return path;
}

// Null after a short first header leaves the path unchanged, but a later failure returns null with
// the old contents already gone and the sub-paths read so far still in the chain.
Rt2dPath *Rt2dPathStreamReadInto(Rt2dPath *path, RwStream *stream)
{
    if (!path || !stream) {
        return nullptr;
    }
    Header header;
    if (!ReadHeader(stream, &header)) {
        return nullptr;
    }
    // Another version is left unread: the path stays as it was.
    if (header.version != kPathVersion) {
        return path;
    }
    MakeEmptyUnlocked(path);
    Rt2dPath *record = path;
    bool ok = ReadPoints(stream, header, record);
    // The chain is read in a loop, so a long chain of nested chunks cannot exhaust the stack.
    while (ok && (header.flags & kFlagNext)) {
        RwUInt32 length = 0;
        if (!RwStreamFindChunk(stream, rt2dID_PATH, &length, nullptr)) {
            rt2dRefuse(rwERRORBADARGUMENT, "path chunk: a further sub-path is announced but no path chunk follows");
            ok = false;
            break;
        }
        Rt2dPath *const next = Rt2dPathCreate();
        if (!next) {
            rt2dRefuse(rwERRORNOMEMORY, "path chunk: no memory for a sub-path");
            ok = false;
            break;
        }
        MakeEmptyUnlocked(next);
        // Linked before its header is read, so that the record already belongs to the chain if
        // reading fails.
        record->next = next;
        record = next;
        if (!ReadHeader(stream, &header)) {
            ok = false;
            break;
        }
        // The record just linked stays as an empty last sub-path, and the call still succeeds with
        // the ones before it.
        if (header.version != kPathVersion) {
            break;
        }
        ok = ReadPoints(stream, header, record);
    }
    // Runs after a failure too, so every record in the chain, however far reading got, has current
    // set to the head.
    for (Rt2dPath *r = path; r; r = r->next) {
        r->current = path;
    }
    return ok ? path : nullptr;
}
