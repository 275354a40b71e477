/*
 * Decides whether a straight line between two points meets something solid, in three stages. The
 * line is first cut where it enters the nearest ignored box, then a thin sphere is cast along the
 * rest through the static collision, and last the level world's clumps are walked atomic by atomic
 * and tested triangle by triangle. A SightQuery travels through the clump and atomic callbacks as
 * their user pointer; a hit sets its flag, and the callbacks return null to end both walks.
 * Triangles are tested in model space, with the line's ends carried there by the inverse of the
 * frame's world matrix.
 */
#include "render/camera_sight.h"

#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/instance.h"
#include "engine/world/world.h"
#include "framework/levels/level_scene.h"
#include "framework/maths/sphere_cast.h"
#include "render/camera_behavior_boat.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The static collision's cast: thin, so that it stops only where the line itself meets a wall.
constexpr float kStaticCastRadius = 0.05f;

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(const RwV3d &a, const RwV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The point in the orthonormal frame's own space.
RwV3d InFrame(const RwMatrix &frame, const RwV3d &p)
{
    // Dot products with the axes undo the frame only because it is orthonormal; a scaled frame
    // would give wrong distances against the box.
    const RwV3d d = Sub(p, frame.pos);
    return {Dot(d, frame.right), Dot(d, frame.up), Dot(d, frame.at)};
}

// Where the segment from a to b first enters the box: the fraction of the way, 0 when a lies
// inside, or a value above 1 when the segment misses it.
float EntryIntoBox(const RwV3d &a, const RwV3d &b, const RwBBox &box)
{
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float low[3] = {box.inf.x, box.inf.y, box.inf.z}, high[3] = {box.sup.x, box.sup.y, box.sup.z};
    // Each axis narrows the stretch of the segment that lies between its two box planes. Going
    // from x 0 to 10 past a box from 4 to 6 leaves 0.4 to 0.6. Starting at 0 and 1 keeps the
    // result on the segment and yields 0 for a start inside.
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = to[i] - from[i];
        // A segment that runs along this pair of planes would divide by almost zero. It is either
        // outside them for its whole length, a miss, or this axis sets no limit.
        if (std::fabs(d) < 1e-12f) {
            if (from[i] < low[i] || from[i] > high[i])
                return 2.0f;
            continue;
        }
        float t0 = (low[i] - from[i]) / d, t1 = (high[i] - from[i]) / d;
        // Travelling towards lower coordinates meets the high plane first, so the two fractions
        // are put in order.
        if (t0 > t1) {
            const float t = t0;
            t0 = t1;
            t1 = t;
        }
        enter = std::fmax(enter, t0);
        leave = std::fmin(leave, t1);
        // The stretches of the axes no longer overlap: the line passes beside the box, ends before
        // it or starts beyond it.
        if (enter > leave)
            return 2.0f;
    }
    return enter;
}

// The ends are in world space, with the far one already cut at the ignored boxes; the flag is only
// ever raised during a walk.
struct SightQuery {
    RwV3d from, to;
    bool blocked = false;
};

// Whether the sphere reaches the segment.
bool NearSegment(const RwSphere &sphere, const RwV3d &from, const RwV3d &to)
{
    const RwV3d d = Sub(to, from);
    const float length2 = Dot(d, d);
    // Projects the centre onto the line to find the closest point, then clamps it to the two ends.
    // A segment of no length uses its start, which avoids dividing by zero.
    float t = length2 > 0.0f ? Dot(Sub(sphere.center, from), d) / length2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const RwV3d nearest = {from.x + d.x * t, from.y + d.y * t, from.z + d.z * t};
    const RwV3d gap = Sub(sphere.center, nearest);
    return Dot(gap, gap) <= sphere.radius * sphere.radius;
}

// The segment, in the model's own space, against the triangles the device instance of a geometry
// holds: a model loaded for drawing gives its own copy of its vertices and triangles up, and its
// shape lives on only in the instance's vertex and index buffers.
bool SegmentCrossesInstance(const RpGeometry *geometry, const RwV3d &from, const RwV3d &to)
{
    RpD3D9InstancePositions positions;
    // A geometry whose positions cannot be read counts as no obstacle.
    if (!RpD3D9GetInstancePositions(geometry, positions) || positions.instance->numMeshes == 0)
        return false;
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(geometry->repEntry);
    auto vertex = [&](size_t i, RwV3d &v) { return positions.Get(i, v); };
    const gfx::IndexBuffer *const indexBuffer = instance->indexBuffer;
    const bool indices = indexBuffer && indexBuffer->HasStorage() && indexBuffer->IndexSize() == 2;
    const bool strip = instance->primType == gfx::PT_TRIANGLESTRIP;
    if (!strip && instance->primType != gfx::PT_TRIANGLELIST)
        return false;
    const RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        const RpD3D9MeshInstance &mesh = meshes[m];
        // Without usable 16-bit indices the mesh's vertices are taken in their stored order, and
        // the count comes from them instead.
        const bool indexed = mesh.numIndex > 0 && indices;
        const size_t count = indexed ? mesh.numIndex : mesh.numVertices;
        auto corner = [&](size_t k, RwV3d &v) {
            size_t i = k;
            if (indexed) {
                // Byte offset of a two-byte index: with startIndex 6, corner 1 is at byte 14, and
                // the buffer must hold at least 16 bytes.
                const size_t at = (size_t(mesh.startIndex) + k) * 2;
                if (at + 2 > indexBuffer->Size())
                    return false;
                uint16_t index;
                std::memcpy(&index, indexBuffer->Data() + at, 2);
                i = index;
            }
            // Index values count from the mesh's minVert, not from the start of the vertex buffer.
            return vertex(size_t(mesh.minVert) + i, v);
        };
        // A strip of 5 corners makes 3 triangles, a list of 7 makes 2 with one corner left over.
        // The check for 3 matters because count is unsigned and count - 2 would wrap.
        const size_t triangles = strip ? (count >= 3 ? count - 2 : 0) : count / 3;
        for (size_t t = 0; t < triangles; ++t) {
            RwV3d a, b, c;
            // Neighbouring strip triangles share two corners and alternate in winding. That needs
            // no correction here, since the triangle test accepts both sides.
            const size_t first = strip ? t : t * 3;
            // A corner outside the buffers ends this mesh only; the next one is still tested.
            if (!corner(first, a) || !corner(first + 1, b) || !corner(first + 2, c))
                break;
            if (SegmentCrossesTriangle(from, to, a, b, c) >= 0.0f)
                return true;
        }
    }
    return false;
}

// Returns the atomic to continue the walk and null once the line is blocked. Atomics not flagged
// for rendering are passed over, so hidden models do not block the view.
RpAtomic *TestAtomic(RpAtomic *atomic, void *data)
{
    auto *const query = static_cast<SightQuery *>(data);
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    if (!(RpAtomicGetFlags(atomic) & rpATOMICRENDER) || !geometry || !frame || geometry->numMorphTargets < 1 ||
        !geometry->morphTarget)
        return atomic;
    const RwV3d *const vertices = RpGeometryGetMorphTarget(geometry, 0)->verts;
    // Geometry that still has its own vertices and triangles is tested from them; otherwise only
    // native geometry can be tested, through its device instance.
    const bool own = vertices && geometry->triangles;
    if (!own && !(geometry->flags & rpGEOMETRYNATIVE))
        return atomic;
    const RwSphere *const bound = RpAtomicGetWorldBoundingSphere(atomic);
    // Cheap rejection before the matrix inverse and the triangles; an atomic without a bound goes
    // on to the full test.
    if (bound && !NearSegment(*bound, query->from, query->to))
        return atomic;
    const RwMatrix *const world = RwFrameGetWorldMatrix(frame);
    RwMatrix inverse;
    // A matrix that cannot be inverted, such as one scaled to nothing, has no model space to test
    // in.
    if (!world || !RwMatrixInvert(&inverse, world))
        return atomic;
    RwV3d from, to;
    RwV3dTransformPoint(&from, &query->from, &inverse);
    RwV3dTransformPoint(&to, &query->to, &inverse);
    if (!own) {
        if (SegmentCrossesInstance(geometry, from, to)) {
            query->blocked = true;
            return nullptr;
        }
        return atomic;
    }
    for (RwInt32 i = 0; i < geometry->numTriangles; ++i) {
        const RwUInt16 *const v = geometry->triangles[i].vertIndex;
        // An index past the vertex array would read foreign memory, so that triangle is skipped.
        if (v[0] >= geometry->numVertices || v[1] >= geometry->numVertices || v[2] >= geometry->numVertices)
            continue;
        if (SegmentCrossesTriangle(from, to, vertices[v[0]], vertices[v[1]], vertices[v[2]]) >= 0.0f) {
            query->blocked = true;
            return nullptr;
        }
    }
    return atomic;
}

// The atomic walk's own result does not reach the world walk, so the flag is read here to stop
// that one too.
RpClump *TestClump(RpClump *clump, void *data)
{
    RpClumpForAllAtomics(clump, TestAtomic, data);
    return static_cast<SightQuery *>(data)->blocked ? nullptr : clump;
}

}  // namespace

// The Möller-Trumbore test: u and v place the crossing within the triangle, t along the segment.
// For corners (0,0,0), (1,0,0), (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-1), det is
// 2, u and v are 0.25 and t is 0.5. The direction is left unnormalised so that t is directly the
// fraction of the way.
float SegmentCrossesTriangle(const RwV3d &from, const RwV3d &to, const RwV3d &a, const RwV3d &b, const RwV3d &c)
{
    const RwV3d d = Sub(to, from);
    const RwV3d e1 = Sub(b, a), e2 = Sub(c, a);
    const RwV3d p = Cross(d, e2);
    const float det = Dot(e1, p);
    // Near zero the segment runs parallel to the triangle or the triangle has no area. Taking the
    // absolute value lets either facing through.
    if (std::fabs(det) < 1e-12f)
        return -1.0f;
    const float inv = 1.0f / det;
    const RwV3d s = Sub(from, a);
    const float u = Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return -1.0f;
    const RwV3d q = Cross(s, e1);
    const float v = Dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return -1.0f;
    const float t = Dot(e2, q) * inv;
    return t >= 0.0f && t <= 1.0f ? t : -1.0f;
}

bool SightLineBlocked(const RwV3d &from, const RwV3d &to, const SightIgnoredBox *ignored, size_t count)
{
    // Stays 1 when no box is met, because the miss value of 2 loses to it in the minimum.
    float first = 1.0f;
    for (size_t i = 0; ignored && i < count; ++i) {
        const float enter =
            EntryIntoBox(InFrame(ignored[i].frame, from), InFrame(ignored[i].frame, to), ignored[i].box);
        if (enter <= 0.0f)
            return false;  // the eye itself is inside it
        first = std::fmin(first, enter);
    }
    RwV3d end = to;
    if (first < 1.0f)
        end = {from.x + (to.x - from.x) * first, from.y + (to.y - from.y) * first, from.z + (to.z - from.z) * first};
    // Uses the shortened end, so walls inside or behind an ignored box do not count.
    if (SphereCast(from, end, kStaticCastRadius, CCameraBehaviorBoat::kCastLayer).hit)
        return true;
    SightQuery query;
    query.from = from;
    query.to = end;
    // Without a level world the static collision alone decides.
    if (RpWorld *const world = GetLevelSceneWorld())
        RpWorldForAllClumps(world, TestClump, &query);
    return query.blocked;
}
