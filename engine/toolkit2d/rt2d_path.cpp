// Paths: records, building, flattening, bounding boxes and the even-odd test.
#include "engine/toolkit2d/rt2d_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/freelist.h"
#include "engine/core/growable_array.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"

namespace {

// Builds outlines as chains of sub-path records, turns their Bezier curves into lines and answers
// bounding-box and inside queries. A record is either locked, with count -1 and its points in a
// growable array, or unlocked, with a plain block and a true count; building needs the locked
// form, while reading takes either through Rt2dSubPathGetPoints. Points carry a normal and the
// length run so far, kept up as segments are appended. Flattening a path and measuring its box
// share one scratch path. Records come from a free list that exists between Rt2dPathOpen and
// Rt2dPathClose, so paths must be made and destroyed in between.
RwFreeList *pathFreeList = nullptr;
// Overwritten by Rt2dPathFlatten and Rt2dPathGetBBox when they meet a curve, so a caller that
// borrows it must be done with it before the next such call.
Rt2dPath *scratchPath = nullptr;

// A negative count marks the locked form, where the true number of points is in the growable
// array. An unlocked record without points has count 0.
bool Locked(const Rt2dPath *path) { return path->count < 0; }
RwGrowableArray *Array(const Rt2dPath *path) { return static_cast<RwGrowableArray *>(path->points); }

// Gives null before Rt2dPathOpen. A fresh record is unlocked, empty, flat because it holds no
// curve yet, and its own current record.
Rt2dPath *AllocateRecord()
{
    if (!pathFreeList) {
        return nullptr;
    }
    auto *const path = static_cast<Rt2dPath *>(RwFreeListAlloc(pathFreeList, rt2dHintEvent(rt2dID_PATH)));
    if (!path) {
        return nullptr;
    }
    *path = Rt2dPath{nullptr, 0, 0, 1, 0.0f, nullptr, path};
    return path;
}

// A new record, locked (its points in a growable array).
Rt2dPath *NewLockedRecord()
{
    Rt2dPath *const path = AllocateRecord();
    if (!path) {
        return nullptr;
    }
    path->points = RwGrowableArrayCreate(sizeof(Rt2dPathPoint), rt2dHintEvent(rt2dID_PATH));
    if (!path->points) {
        RwFreeListFree(pathFreeList, path);
        return nullptr;
    }
    path->count = -1;
    return path;
}

// The two forms are released by different calls, chosen by the lock mark. The record is left
// unlocked and empty.
void FreePoints(Rt2dPath *path)
{
    if (Locked(path)) {
        RwGrowableArrayDestroy(Array(path));
    } else if (path->points) {
        RwFree(path->points);
    }
    path->points = nullptr;
    path->count = 0;
}

void FreeRecord(Rt2dPath *path)
{
    FreePoints(path);
    RwFreeListFree(pathFreeList, path);
}

// Leaves the record's current pointer alone, though it may point into the freed chain; the caller
// resets it or frees the record too.
void FreeChainAfter(Rt2dPath *path)
{
    Rt2dPath *record = path->next;
    path->next = nullptr;
    while (record) {
        Rt2dPath *const next = record->next;
        FreeRecord(record);
        record = next;
    }
}

// Adding may move the array, so point pointers fetched earlier must be fetched again afterwards.
Rt2dPathPoint *AppendRaw(Rt2dPath *subPath, const Rt2dPathPoint &point)
{
    if (!Locked(subPath)) {
        return nullptr;
    }
    auto *const entry =
        static_cast<Rt2dPathPoint *>(RwGrowableArrayGetNewEntry(Array(subPath), rt2dHintEvent(rt2dID_PATH)));
    if (entry) {
        *entry = point;
    }
    return entry;
}

// The miter vector of the normals a (incoming) and b (outgoing): its projection on a is 1. A
// zero normal or a full reversal has no finite miter; the outgoing normal stands in for it.
RwV2d Miter(RwV2d a, RwV2d b)
{
    // For a = (0, -1) and b = (1, 0) the sum is (1, -1) and d is 1, giving the miter (1, -1). The
    // negated comparison below also catches a d that is not a number.
    const RwV2d sum = {a.x + b.x, a.y + b.y};
    const RwReal d = a.x * sum.x + a.y * sum.y;
    if (!(std::fabs(d) > 1e-6f)) {
        return b;
    }
    return RwV2d{sum.x / d, sum.y / d};
}

// Appends a point of the given kind with the normal and length of the segment from the last
// point; the last point's normal becomes the miter when miterPrevious is set (else, when the
// sub-path held one point, the segment's normal).
Rt2dPathPoint *AppendSegment(Rt2dPath *subPath, RwInt32 kind, RwReal x, RwReal y, bool miterPrevious)
{
    RwInt32 count = 0;
    Rt2dPathPoint *points = Rt2dSubPathGetPoints(subPath, &count);
    if (count == 0) {
        return AppendRaw(subPath, Rt2dPathPoint{kind, x, y, 0.0f, 0.0f, 0.0f});
    }
    const Rt2dPathPoint last = points[count - 1];
    const RwReal dx = x - last.x;
    const RwReal dy = y - last.y;
    const RwReal length = RwSqrt(dx * dx + dy * dy);
    // A zero-length segment has no direction of its own: it keeps the incoming normal.
    RwV2d b = {last.nx, last.ny};
    if (length > 0.0f) {
        const RwReal inverse = RwInvSqrt(dx * dx + dy * dy);
        // The direction turned by a quarter: from (0, 0) to (3, 4) the length is 5 and the normal
        // (0.8, -0.6). Lengths add up along the sub-path, and through curves along their control
        // points.
        b = RwV2d{dy * inverse, -dx * inverse};
    }
    if (!AppendRaw(subPath, Rt2dPathPoint{kind, x, y, b.x, b.y, last.length + length})) {
        return nullptr;
    }
    points = Rt2dSubPathGetPoints(subPath, &count);
    Rt2dPathPoint &previous = points[count - 2];
    // The first point has no incoming segment, so it takes the normal of the one just added.
    if (count - 1 < 2) {
        previous.nx = b.x;
        previous.ny = b.y;
    } else if (miterPrevious) {
        const RwV2d m = Miter(RwV2d{previous.nx, previous.ny}, b);
        previous.nx = m.x;
        previous.ny = m.y;
    }
    return &points[count - 1];
}

// Whether the record lies in the chain that starts at the head.
bool InChain(const Rt2dPath *head, const Rt2dPath *record)
{
    for (const Rt2dPath *at = head; at; at = at->next) {
        if (at == record) {
            return true;
        }
    }
    return false;
}

// Finds the record that building calls append to. Callers pass the head, since its current pointer
// is the one kept up to date. Both the head and the current record must be locked.
Rt2dPath *Current(Rt2dPath *path)
{
    if (!path || !Locked(path)) {
        return nullptr;
    }
    Rt2dPath *const current = path->current ? path->current : path;
    return Locked(current) ? current : nullptr;
}

// An empty sub-path gives the origin, so relative calls on it count from (0, 0).
bool LastPoint(Rt2dPath *subPath, RwV2d *out)
{
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(subPath, &count);
    if (count == 0) {
        *out = RwV2d{0.0f, 0.0f};
        return false;
    }
    *out = RwV2d{points[count - 1].x, points[count - 1].y};
    return true;
}

// Appends to what the destination holds, so callers start from an empty one. The destination must
// be locked; the source may have either form.
bool CopyPoints(Rt2dPath *destination, const Rt2dPath *source)
{
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(source, &count);
    if (count == 0) {
        return true;
    }
    void *const entries = RwGrowableArrayGetNewEntries(Array(destination), count, rt2dHintEvent(rt2dID_PATH));
    if (!entries) {
        return false;
    }
    std::memcpy(entries, points, sizeof(Rt2dPathPoint) * static_cast<size_t>(count));
    return true;
}

// Compares squared distances from the chord's line without dividing, so tolerance is a squared
// distance too. For d = (10, 0) and p 5 along and 1 off, 2500 is weighed against 100 * (26 -
// tolerance): near with 2 (2400), not with 0.5 (2550). Coinciding ends make d zero and the test
// false when tolerance is finite, so such a curve is split if depth allows.
bool NearChord(RwV2d p0, RwV2d p, RwV2d d, RwReal tolerance)
{
    const RwReal ex = p.x - p0.x;
    const RwReal ey = p.y - p0.y;
    const RwReal along = ex * d.x + ey * d.y;
    return along * along > (d.x * d.x + d.y * d.y) * (ex * ex + ey * ey - tolerance);
}

RwV2d Mid(RwV2d a, RwV2d b) { return RwV2d{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

}  // namespace

// Halves the curve by repeated midpoints. For x values 0, 0, 8, 8 the halves are 0, 0, 2, 4 and 4,
// 6, 8, 8.
void Rt2dBezierSplit(const RwV2d curve[4], RwV2d first[4], RwV2d second[4])
{
    const RwV2d m01 = Mid(curve[0], curve[1]);
    const RwV2d m12 = Mid(curve[1], curve[2]);
    const RwV2d m23 = Mid(curve[2], curve[3]);
    const RwV2d m012 = Mid(m01, m12);
    const RwV2d m123 = Mid(m12, m23);
    const RwV2d m = Mid(m012, m123);
    const RwV2d p0 = curve[0], p3 = curve[3];  // the halves may be written over the curve
    first[0] = p0;
    first[1] = m01;
    first[2] = m012;
    first[3] = m;
    second[0] = m;
    second[1] = m123;
    second[2] = m23;
    second[3] = p3;
}

// Appends the curve's end but not its start, which must already be the last point of out; the
// first half goes before the second so that points arrive in order. The depth bounds the work: 3
// allows at most 8 segments, and 0 gives the chord.
Rt2dPath *Rt2dPathFlattenCurve(Rt2dPath *out, const RwV2d curve[4], RwInt32 depth, RwReal tolerance)
{
    --depth;
    const RwV2d d = {curve[3].x - curve[0].x, curve[3].y - curve[0].y};
    if (depth < 0 || (NearChord(curve[0], curve[1], d, tolerance) && NearChord(curve[0], curve[2], d, tolerance))) {
        AppendSegment(out, rt2dLINETO, curve[3].x, curve[3].y, true);
        return out;
    }
    RwV2d first[4], second[4];
    Rt2dBezierSplit(curve, first, second);
    Rt2dPathFlattenCurve(out, first, depth, tolerance);
    return Rt2dPathFlattenCurve(out, second, depth, tolerance);
}

RwBool Rt2dPathOpen()
{
    const rt2dFreeListParams params = rt2dPathFreeListParams();
    // Aligned for the pointers the records hold (the records are not 4-byte structures here).
    pathFreeList = RwFreeListCreateAndPreallocateSpace(sizeof(Rt2dPath), params.blockSize > 0 ? params.blockSize : 32,
                                                       alignof(Rt2dPath), std::max(params.numBlocksToPrealloc, 0),
                                                       nullptr, rt2dHintGlobal(rt2dID_PATH));
    if (!pathFreeList) {
        return 0;
    }
    scratchPath = Rt2dPathCreate();
    return scratchPath != nullptr;
}

void Rt2dPathClose()
{
    // Goes before the list, because the scratch record was taken from it. The cleared pointers
    // make a second close do nothing.
    if (scratchPath) {
        Rt2dPathDestroy(scratchPath);
        scratchPath = nullptr;
    }
    if (pathFreeList) {
        RwFreeListDestroy(pathFreeList);
        pathFreeList = nullptr;
    }
}

Rt2dPath *Rt2dPathGetScratch() { return scratchPath; }

// The pointer is borrowed and goes stale when points are added or the lock state changes.
Rt2dPathPoint *Rt2dSubPathGetPoints(const Rt2dPath *subPath, RwInt32 *count)
{
    if (Locked(subPath)) {
        const RwGrowableArray *const array = Array(subPath);
        *count = array ? array->count : 0;
        return array ? static_cast<Rt2dPathPoint *>(array->entries) : nullptr;
    }
    *count = subPath->points ? subPath->count : 0;
    return static_cast<Rt2dPathPoint *>(subPath->points);
}

Rt2dPath *Rt2dPathCreate() { return NewLockedRecord(); }

// Takes the head: destroying a later record would leave the one before it linked to freed memory.
RwBool Rt2dPathDestroy(Rt2dPath *path)
{
    if (!path) {
        return 0;
    }
    FreeChainAfter(path);
    FreeRecord(path);
    return 1;
}

RwBool Rt2dPathIsLocked(const Rt2dPath *path) { return path && Locked(path); }

// Locked records are passed over, so a mixed chain is accepted. On failure the records already
// converted stay locked, and the failing one keeps its old points because its block is freed after
// the copy.
Rt2dPath *Rt2dPathLock(Rt2dPath *path)
{
    for (Rt2dPath *record = path; record; record = record->next) {
        if (Locked(record)) {
            continue;
        }
        RwGrowableArray *const array = RwGrowableArrayCreate(sizeof(Rt2dPathPoint), rt2dHintEvent(rt2dID_PATH));
        if (!array) {
            return nullptr;
        }
        if (record->count > 0) {
            void *const entries = RwGrowableArrayGetNewEntries(array, record->count, rt2dHintEvent(rt2dID_PATH));
            if (!entries) {
                RwGrowableArrayDestroy(array);
                return nullptr;
            }
            std::memcpy(entries, record->points, sizeof(Rt2dPathPoint) * static_cast<size_t>(record->count));
        }
        if (record->points) {
            RwFree(record->points);
        }
        record->points = array;
        record->count = -1;
    }
    return path;
}

Rt2dPath *Rt2dPathUnlock(Rt2dPath *path)
{
    for (Rt2dPath *record = path; record; record = record->next) {
        if (!Locked(record)) {
            continue;
        }
        RwGrowableArray *const array = Array(record);
        const RwInt32 count = array ? array->count : 0;
        // The array's entries become the plain block without a copy, which is why the count was
        // read first. A null block gives count 0.
        record->points = array ? RwGrowableArrayDestroyKeepEntries(array) : nullptr;
        record->count = record->points ? count : 0;
    }
    return path;
}

Rt2dPath *Rt2dPathMoveto(Rt2dPath *path, RwReal x, RwReal y)
{
    Rt2dPath *current = Current(path);
    if (!current) {
        return nullptr;
    }
    RwInt32 count = 0;
    Rt2dSubPathGetPoints(current, &count);
    // An empty current record is reused; otherwise a new sub-path starts behind it. Two calls in a
    // row thus leave a one-point record, which Rt2dPathRemoveSinglePoints takes out.
    if (count > 0) {
        Rt2dPath *const record = NewLockedRecord();
        if (!record) {
            return nullptr;
        }
        // Whatever followed the current record (a read chain) stays linked behind the new one.
        record->next = current->next;
        current->next = record;
        path->current = record;
        current = record;
    }
    return AppendRaw(current, Rt2dPathPoint{rt2dMOVETO, x, y, 0.0f, 0.0f, 0.0f}) ? path : nullptr;
}

Rt2dPath *Rt2dPathLineto(Rt2dPath *path, RwReal x, RwReal y)
{
    Rt2dPath *const current = Current(path);
    return current && AppendSegment(current, rt2dLINETO, x, y, true) ? path : nullptr;
}

Rt2dPath *Rt2dPathRLineto(Rt2dPath *path, RwReal dx, RwReal dy)
{
    Rt2dPath *const current = Current(path);
    if (!current) {
        return nullptr;
    }
    RwV2d last;
    LastPoint(current, &last);
    return Rt2dPathLineto(path, last.x + dx, last.y + dy);
}

// Adds two control points and the end. A miter is worked out for the joint with the existing path
// alone; the later points leave the normals before them as they are. A failure part of the way
// leaves the points already added.
Rt2dPath *Rt2dPathCurveto(Rt2dPath *path, RwReal x1, RwReal y1, RwReal x2, RwReal y2, RwReal x3, RwReal y3)
{
    Rt2dPath *const current = Current(path);
    if (!current || !AppendSegment(current, rt2dCURVETO, x1, y1, true) ||
        !AppendSegment(current, rt2dCURVETO, x2, y2, false) || !AppendSegment(current, rt2dCURVETO, x3, y3, false)) {
        return nullptr;
    }
    // Tells Rt2dPathFlatten and Rt2dPathGetBBox that this record holds a curve.
    current->flat = 0;
    return path;
}

Rt2dPath *Rt2dPathRCurveto(Rt2dPath *path, RwReal dx1, RwReal dy1, RwReal dx2, RwReal dy2, RwReal dx3, RwReal dy3)
{
    Rt2dPath *const current = Current(path);
    if (!current) {
        return nullptr;
    }
    RwV2d last;
    LastPoint(current, &last);
    // All three offsets count from the same last point, not from one another.
    return Rt2dPathCurveto(path, last.x + dx1, last.y + dy1, last.x + dx2, last.y + dy2, last.x + dx3, last.y + dy3);
}

Rt2dPath *Rt2dPathClosepath(Rt2dPath *path)
{
    Rt2dPath *const current = Current(path);
    if (!current) {
        return nullptr;
    }
    RwInt32 count = 0;
    Rt2dPathPoint *points = Rt2dSubPathGetPoints(current, &count);
    if (count > 0) {
        // Adds the closing line only if the end is not exactly on the start, which avoids a
        // zero-length segment.
        if (points[count - 1].x != points[0].x || points[count - 1].y != points[0].y) {
            if (!AppendSegment(current, rt2dLINETO, points[0].x, points[0].y, true)) {
                return nullptr;
            }
            points = Rt2dSubPathGetPoints(current, &count);
        }
        // The first and last points coincide and get one shared miter, so the seam joins like an
        // inner corner. For a rectangle at (0, 0) with sides 2 and 1, the normals (0, -1) and (-1,
        // 0) give (-1, -1) to both.
        const RwV2d m = Miter(RwV2d{points[0].nx, points[0].ny}, RwV2d{points[count - 1].nx, points[count - 1].ny});
        points[0].nx = points[count - 1].nx = m.x;
        points[0].ny = points[count - 1].ny = m.y;
    }
    current->closed = 1;
    return path;
}

// Three lines are drawn and closing adds the fourth, so with sides that are not zero five points
// are stored.
Rt2dPath *Rt2dPathRect(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h)
{
    if (!Rt2dPathMoveto(path, x, y) || !Rt2dPathLineto(path, x + w, y) || !Rt2dPathLineto(path, x + w, y + h) ||
        !Rt2dPathLineto(path, x, y + h)) {
        return nullptr;
    }
    return Rt2dPathClosepath(path);
}

Rt2dPath *Rt2dPathRoundRect(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h, RwReal r)
{
    if (!(r > 0.0f)) {
        return Rt2dPathRect(path, x, y, w, h);
    }
    // How far the control points stay from the corner: for r = 10 about 4.48, so they lie 5.52
    // from the ends of the arc.
    const RwReal k = 0.44771522f * r;
    const RwReal right = x + w;
    const RwReal top = y + h;
    bool ok = Rt2dPathMoveto(path, x + r, y);
    // With w = 20 and r = 10 the two arcs meet, and a line between them would have no length.
    if (ok && 2 * r < w) {
        ok = Rt2dPathLineto(path, right - r, y);
    }
    ok = ok && Rt2dPathCurveto(path, right - k, y, right, y + k, right, y + r);
    if (ok && 2 * r < h) {
        ok = Rt2dPathLineto(path, right, top - r);
    }
    ok = ok && Rt2dPathCurveto(path, right, top - k, right - k, top, right - r, top);
    if (ok && 2 * r < w) {
        ok = Rt2dPathLineto(path, x + r, top);
    }
    ok = ok && Rt2dPathCurveto(path, x + k, top, x, top - k, x, top - r);
    if (ok && 2 * r < h) {
        ok = Rt2dPathLineto(path, x, y + r);
    }
    ok = ok && Rt2dPathCurveto(path, x, y + k, x + k, y, x + r, y);
    return ok ? Rt2dPathClosepath(path) : nullptr;
}

Rt2dPath *Rt2dPathOval(Rt2dPath *path, RwReal x, RwReal y, RwReal w, RwReal h)
{
    const RwReal cx = x + 0.5f * w;
    const RwReal cy = y + 0.5f * h;
    // Both place control points as fractions of the box: with x = 0 and w = 100 they fall at 77.6
    // from the left and, measured back from the centre, at 22.4. The last curve ends on the start,
    // so closing adds no point.
    const RwReal a = 0.77614236f;
    const RwReal c = 0.2761424f;
    const bool ok = Rt2dPathMoveto(path, cx, y) && Rt2dPathCurveto(path, x + a * w, y, x + w, cy - c * h, x + w, cy) &&
                    Rt2dPathCurveto(path, x + w, y + a * h, x + a * w, y + h, cx, y + h) &&
                    Rt2dPathCurveto(path, cx - c * w, y + h, x, y + a * h, x, cy) &&
                    Rt2dPathCurveto(path, x, cy - c * h, cx - c * w, y, cx, y);
    return ok ? Rt2dPathClosepath(path) : nullptr;
}

// A locked path keeps its array and stays locked; an unlocked one loses its block. The current
// record must return to the head, since the one it named may just have been freed.
Rt2dPath *Rt2dPathEmpty(Rt2dPath *path)
{
    if (!path) {
        return nullptr;
    }
    FreeChainAfter(path);
    if (Locked(path)) {
        RwGrowableArrayEmpty(Array(path));
    } else {
        FreePoints(path);
    }
    path->closed = 0;
    path->flat = 1;
    path->current = path;
    return path;
}

Rt2dPath *Rt2dPathCopy(Rt2dPath *destination, const Rt2dPath *source)
{
    if (!destination || !source || !Locked(destination)) {
        return nullptr;
    }
    // Emptying the destination frees the records behind it: a source among them would be read
    // after it was freed, and a destination behind the source would have its copies appended to
    // the chain being walked. (A path copied into itself is only emptied.)
    if (destination != source && (InChain(destination, source) || InChain(source, destination))) {
        return nullptr;
    }
    Rt2dPathEmpty(destination);
    if (!CopyPoints(destination, source)) {
        return nullptr;
    }
    if (source->closed) {
        destination->closed = 1;
    }
    destination->flat = source->flat;
    Rt2dPath *last = destination;
    for (const Rt2dPath *record = source->next; record; record = record->next) {
        Rt2dPath *const copy = NewLockedRecord();
        if (!copy) {
            return nullptr;
        }
        // Linked before its points are copied, so that after a failure it is still freed with the
        // destination.
        last->next = copy;
        last = copy;
        copy->closed = record->closed;
        copy->flat = record->flat;
        if (!CopyPoints(copy, record)) {
            return nullptr;
        }
    }
    destination->current = last;
    return destination;
}

Rt2dPath *Rt2dPathDuplicate(const Rt2dPath *source)
{
    Rt2dPath *const path = Rt2dPathCreate();
    if (!path) {
        return nullptr;
    }
    if (!Rt2dPathCopy(path, source)) {
        Rt2dPathDestroy(path);
        return nullptr;
    }
    // Copying needed a locked path; the result is handed over unlocked and must be locked before
    // it is added to.
    return Rt2dPathUnlock(path);
}

// Handles this one sub-path and not the chain behind it. The previous contents of out, with its
// chain, are discarded.
Rt2dPath *Rt2dSubPathFlatten(const Rt2dPath *subPath, Rt2dPath *out)
{
    if (!subPath || !out || subPath == out || !Locked(out)) {
        return nullptr;
    }
    Rt2dPathEmpty(out);
    const RwReal tolerance = Rt2dDeviceGetFlatTolerance();
    const RwInt32 depth = Rt2dDeviceGetSubdivisionDepth();
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(subPath, &count);
    RwInt32 i = 0;
    while (i < count) {
        const Rt2dPathPoint &p = points[i];
        // A curve is stored as three points and starts at the point before them, which an earlier
        // step has already put into out.
        if (p.kind == rt2dCURVETO && i >= 1 && i + 2 < count) {
            const RwV2d curve[4] = {{points[i - 1].x, points[i - 1].y},
                                    {p.x, p.y},
                                    {points[i + 1].x, points[i + 1].y},
                                    {points[i + 2].x, points[i + 2].y}};
            Rt2dPathFlattenCurve(out, curve, depth, tolerance);
            i += 3;
            continue;
        }
        if (p.kind == rt2dLINETO || p.kind == rt2dCURVETO) {
            // A curve point without its two partners (a hostile stream) is taken as a line.
            AppendSegment(out, rt2dLINETO, p.x, p.y, true);
        } else {
            AppendRaw(out, p);
        }
        ++i;
    }
    if (subPath->closed) {
        Rt2dPathClosepath(out);
    }
    return out;
}

Rt2dPath *Rt2dPathFlatten(Rt2dPath *path)
{
    // The scratch path is refused because it is where the records are flattened.
    if (!path || !Locked(path) || path == scratchPath) {
        return nullptr;
    }
    for (Rt2dPath *record = path; record; record = record->next) {
        if (record->flat || !Locked(record)) {
            continue;
        }
        if (!Rt2dSubPathFlatten(record, scratchPath)) {
            return nullptr;
        }
        // Emptied once flattening has succeeded, so a failure there leaves the record as it was.
        RwGrowableArrayEmpty(Array(record));
        if (!CopyPoints(record, scratchPath)) {
            return nullptr;
        }
        record->closed = scratchPath->closed;
        record->flat = scratchPath->flat;
    }
    return path;
}

Rt2dPath *Rt2dPathGetBBox(Rt2dPath *path, Rt2dBBox *box)
{
    if (!path || !box) {
        return nullptr;
    }
    bool have = false;
    RwReal minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (Rt2dPath *record = path; record; record = record->next) {
        const Rt2dPath *source = record;
        // A curved record is measured on a flattened copy, leaving the path unchanged. When that
        // cannot be had, its own points are used: control points enclose the curve, so the box may
        // be too large but not too small.
        if (!record->flat && record != scratchPath && Rt2dSubPathFlatten(record, scratchPath)) {
            source = scratchPath;
        }
        RwInt32 count = 0;
        const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(source, &count);
        for (RwInt32 i = 0; i < count; ++i) {
            // The first point seeds the box, so the origin is not drawn in: points (5, 5) and (9,
            // 7) give x 5, y 5, width 4, height 2. A path without points gives zeros.
            if (!have) {
                minX = maxX = points[i].x;
                minY = maxY = points[i].y;
                have = true;
                continue;
            }
            minX = std::min(minX, points[i].x);
            maxX = std::max(maxX, points[i].x);
            minY = std::min(minY, points[i].y);
            maxY = std::max(maxY, points[i].y);
        }
    }
    *box = Rt2dBBox{minX, minY, maxX - minX, maxY - minY};
    return path;
}

Rt2dPath *Rt2dPathInset(Rt2dPath *path, RwReal inset)
{
    for (Rt2dPath *record = path; record; record = record->next) {
        record->inset = inset;
    }
    return path;
}

// Overwrites points the destination already has and adds none, so it must be prepared with enough
// of them; those beyond the shortest of the three stay as they are.
Rt2dPath *Rt2dPathMorph(Rt2dPath *destination, const Rt2dPath *from, const Rt2dPath *to, RwReal t)
{
    if (!destination || !from || !to) {
        return nullptr;
    }
    Rt2dPath *d = destination;
    const Rt2dPath *a = from;
    const Rt2dPath *b = to;
    for (; d && a && b; d = d->next, a = a->next, b = b->next) {
        RwInt32 nd = 0, na = 0, nb = 0;
        Rt2dPathPoint *const pd = Rt2dSubPathGetPoints(d, &nd);
        const Rt2dPathPoint *const pa = Rt2dSubPathGetPoints(a, &na);
        const Rt2dPathPoint *const pb = Rt2dSubPathGetPoints(b, &nb);
        // Only the points all three hold: shorter sources are never read past their end.
        const RwInt32 n = std::min(nd, std::min(na, nb));
        for (RwInt32 i = 0; i < n; ++i) {
            // At exactly 1 or 0 the whole point is taken, kind included; in between the
            // destination's kind stays. With t = 0.25, x values 10 and 30 give 15. Values outside
            // 0..1 extrapolate.
            if (t == 1.0f) {
                pd[i] = pb[i];
            } else if (t == 0.0f) {
                pd[i] = pa[i];
            } else {
                pd[i].x = pa[i].x + t * (pb[i].x - pa[i].x);
                pd[i].y = pa[i].y + t * (pb[i].y - pa[i].y);
                pd[i].nx = pa[i].nx + t * (pb[i].nx - pa[i].nx);
                pd[i].ny = pa[i].ny + t * (pb[i].ny - pa[i].ny);
                pd[i].length = pa[i].length + t * (pb[i].length - pa[i].length);
            }
        }
    }
    return destination;
}

Rt2dPath *Rt2dPathRemoveSinglePoints(Rt2dPath *path)
{
    if (!path || !Locked(path)) {
        return nullptr;
    }
    RwInt32 count = 0;
    // The head keeps its identity: a one-point head takes over the record behind it.
    while (Rt2dSubPathGetPoints(path, &count), count == 1) {
        Rt2dPath *const next = path->next;
        if (!next) {
            // A lone one-point head is emptied, not freed, because the caller holds it.
            RwGrowableArrayEmpty(Array(path));
            break;
        }
        // The head takes the next record's contents, and the spare record leaves with the single
        // point. The loop looks again, since those contents may be one point too.
        std::swap(path->points, next->points);
        std::swap(path->count, next->count);
        std::swap(path->closed, next->closed);
        std::swap(path->flat, next->flat);
        path->next = next->next;
        FreeRecord(next);
        if (!Locked(path)) {
            Rt2dPathLock(path);
        }
    }
    Rt2dPath *previous = path;
    while (previous->next) {
        Rt2dPath *const record = previous->next;
        Rt2dSubPathGetPoints(record, &count);
        if (count == 1) {
            previous->next = record->next;
            FreeRecord(record);
        } else {
            previous = record;
        }
    }
    // The old current record may have been freed; the last one left takes its place.
    path->current = previous;
    return path;
}

// Counts edges crossed by a ray towards growing x; an odd count is inside. The stored points are
// taken as a polygon, so curves must be flattened and the end joined to the start beforehand.
RwBool Rt2dSubPathIsInside(const Rt2dPath *subPath, const RwV2d *point)
{
    RwInt32 count = 0;
    const Rt2dPathPoint *const p = Rt2dSubPathGetPoints(subPath, &count);
    const RwReal px = point->x;
    const RwReal py = point->y;
    RwInt32 crossings = 0;
    for (RwInt32 i = 0; i + 1 < count; ++i) {
        const RwReal ya = p[i].y;
        const RwReal yb = p[i + 1].y;
        // Half-open, so a corner passed from one edge to the next counts once: at y = 5 the edge
        // from 0 to 5 counts and the one from 5 to 9 does not. Level edges fail here, so no
        // division by zero follows.
        if (!(std::min(ya, yb) < py && py <= std::max(ya, yb))) {
            continue;
        }
        if (std::max(p[i].x, p[i + 1].x) < px || ya == yb) {
            continue;
        }
        // For the edge (4, 0) to (8, 4) and the point (5, 2) the crossing is at x = 6, not left of
        // 5, so it counts.
        if (p[i].x == p[i + 1].x || px <= p[i].x + (p[i + 1].x - p[i].x) * (py - ya) / (yb - ya)) {
            ++crossings;
        }
    }
    return (crossings & 1) != 0;
}
