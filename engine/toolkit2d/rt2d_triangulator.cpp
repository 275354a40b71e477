// The polygon triangulator: a circular list of vertex nodes per polygon; a convex corner is
// found, and either its ear is cut off or the polygon is split along the diagonal from the
// corner to the deepest vertex inside its ear. The work is a loop over a stack of polygons, so
// an outline of many points cannot exhaust the call stack.
#include <vector>

#include "engine/core/freelist.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/toolkit2d/rt2d_shape.h"

namespace {

struct TriNode {
    TriNode *next;
    RwInt32 vertex;
};

struct TriPolygon {
    TriNode *head;
    RwInt32 count;
};

RwFreeList *nodeFreeList = nullptr;
RwFreeList *polygonFreeList = nullptr;

TriNode *NewNode(RwInt32 vertex)
{
    auto *const node = static_cast<TriNode *>(RwFreeListAlloc(nodeFreeList, rt2dHintFunction(rt2dID_GENERIC)));
    if (node) {
        *node = TriNode{nullptr, vertex};
    }
    return node;
}

TriPolygon *NewPolygon(TriNode *head, RwInt32 count)
{
    auto *const polygon =
        static_cast<TriPolygon *>(RwFreeListAlloc(polygonFreeList, rt2dHintFunction(rt2dID_GENERIC)));
    if (polygon) {
        *polygon = TriPolygon{head, count};
    }
    return polygon;
}

void FreePolygon(TriPolygon *polygon)
{
    TriNode *node = polygon->head;
    for (RwInt32 i = 0; i < polygon->count && node; ++i) {
        TriNode *const next = node->next;
        RwFreeListFree(nodeFreeList, node);
        node = next;
    }
    RwFreeListFree(polygonFreeList, polygon);
}

// Twice the signed area of o, a, b: positive when o -> a -> b turns left.
RwReal Cross(const Rt2dPathPoint &o, const Rt2dPathPoint &a, const Rt2dPathPoint &b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

class Triangulator {
public:
    Triangulator(const Rt2dPathPoint *points, RwInt32 *out, RwInt32 capacity)
        : points(points), out(out), capacity(capacity)
    {
    }

    // Runs over the polygon and everything split off it; false when memory ran out.
    bool Run(TriPolygon *first)
    {
        std::vector<TriPolygon *> work{first};
        bool ok = true;
        while (!work.empty()) {
            TriPolygon *const polygon = work.back();
            work.pop_back();
            TriPolygon *split = nullptr;
            if (ok && Step(polygon, &split, &ok)) {
                work.push_back(polygon);
                if (split) {
                    work.push_back(split);
                }
            } else {
                FreePolygon(polygon);
            }
        }
        return ok;
    }

    RwInt32 Emitted() const { return emitted; }

private:
    const Rt2dPathPoint &P(const TriNode *n) const { return points[n->vertex]; }

    void Emit(const TriNode *a, const TriNode *b, const TriNode *c)
    {
        if (emitted < capacity) {
            out[3 * emitted] = a->vertex;
            out[3 * emitted + 1] = b->vertex;
            out[3 * emitted + 2] = c->vertex;
            ++emitted;
        }
    }

    // One step on the polygon: true when it goes on (changed in place, maybe with a polygon
    // split off), false when it is finished.
    bool Step(TriPolygon *polygon, TriPolygon **split, bool *ok)
    {
        if (polygon->count < 3) {
            return false;
        }
        if (polygon->count == 3) {
            Emit(polygon->head, polygon->head->next, polygon->head->next->next);
            return false;
        }
        TriNode *q = polygon->head;
        bool convex = false;
        for (RwInt32 tried = 0; tried < polygon->count; ++tried) {
            if (Cross(P(q), P(q->next), P(q->next->next)) > 0.0f) {
                convex = true;
                break;
            }
            q = q->next;
        }
        if (!convex) {
            return false;
        }
        polygon->head = q;
        TriNode *const r = q->next;
        TriNode *const s = r->next;
        // The vertex inside the ear (q, r, s) deepest from the chord q-s, if any.
        TriNode *deepest = nullptr;
        RwReal depth = 0.0f;
        RwInt32 along = 0, deepestAlong = 0;  // nodes from s to the candidate, s counted
        for (TriNode *v = s->next; v != q; v = v->next) {
            ++along;
            const Rt2dPathPoint &p = P(v);
            if (Cross(P(q), P(r), p) > 0.0f && Cross(P(r), P(s), p) > 0.0f && Cross(P(s), P(q), p) > 0.0f) {
                const RwReal d = Cross(P(s), P(q), p);
                if (d > depth) {
                    depth = d;
                    deepest = v;
                    deepestAlong = along;
                }
            }
        }
        if (!deepest) {
            Emit(q, r, s);
            q->next = s;
            RwFreeListFree(nodeFreeList, r);
            --polygon->count;
            return true;
        }
        // Split along r - v: the part r, s, ..., v goes to a new polygon on copies of r and v.
        TriNode *const r2 = NewNode(r->vertex);
        TriNode *const v2 = NewNode(deepest->vertex);
        if (!r2 || !v2) {
            if (r2) {
                RwFreeListFree(nodeFreeList, r2);
            }
            if (v2) {
                RwFreeListFree(nodeFreeList, v2);
            }
            *ok = false;
            return false;
        }
        r2->next = s;
        v2->next = deepest->next;
        deepest->next = r2;
        r->next = v2;
        const RwInt32 splitCount = deepestAlong + 2;  // s .. v and the copy of r
        *split = NewPolygon(r2, splitCount);
        if (!*split) {
            // Put the list back together: r, s, ..., v, v.next, ...
            r->next = s;
            deepest->next = v2->next;
            RwFreeListFree(nodeFreeList, r2);
            RwFreeListFree(nodeFreeList, v2);
            *ok = false;
            return false;
        }
        polygon->count = polygon->count - splitCount + 2;
        return true;
    }

    const Rt2dPathPoint *points;
    RwInt32 *out;
    RwInt32 capacity;
    RwInt32 emitted = 0;
};

}  // namespace

RwBool Rt2dTriangulatorOpen()
{
    nodeFreeList = rt2dCreateFreeList(sizeof(TriNode), alignof(TriNode), rt2dTriangulatorNodeFreeListParams(), 32,
                                      rt2dID_GENERIC);
    polygonFreeList = rt2dCreateFreeList(sizeof(TriPolygon), alignof(TriPolygon),
                                         rt2dTriangulatorPolygonFreeListParams(), 32, rt2dID_GENERIC);
    return nodeFreeList && polygonFreeList;
}

void Rt2dTriangulatorClose()
{
    if (nodeFreeList) {
        RwFreeListDestroy(nodeFreeList);
        nodeFreeList = nullptr;
    }
    if (polygonFreeList) {
        RwFreeListDestroy(polygonFreeList);
        polygonFreeList = nullptr;
    }
}

RwInt32 Rt2dTriangulatePath(const Rt2dPath *subPath, const RwInt32 **triangles)
{
    if (triangles) {
        *triangles = nullptr;
    }
    if (!subPath || !triangles || !nodeFreeList || !polygonFreeList) {
        return 0;
    }
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = Rt2dSubPathGetPoints(subPath, &count);
    // The closing point repeats the first.
    if (count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y) {
        --count;
    }
    if (count < 3) {
        return 0;
    }
    RwInt32 *const out = rt2dTriangleScratch(3 * (count - 2));
    if (!out) {
        return 0;
    }
    // An outline that runs clockwise is walked backwards, so every corner of a convex outline
    // counts as convex.
    RwReal area = 0.0f;
    for (RwInt32 i = 0; i < count; ++i) {
        const Rt2dPathPoint &a = points[i];
        const Rt2dPathPoint &b = points[(i + 1) % count];
        area += a.x * b.y - b.x * a.y;
    }
    const bool backwards = area < 0.0f;
    TriNode *head = nullptr;
    TriNode *tail = nullptr;
    for (RwInt32 i = 0; i < count; ++i) {
        TriNode *const node = NewNode(backwards ? count - 1 - i : i);
        if (!node) {
            if (tail) {
                tail->next = nullptr;
            }
            while (head) {
                TriNode *const next = head->next;
                RwFreeListFree(nodeFreeList, head);
                head = next;
            }
            return 0;
        }
        if (tail) {
            tail->next = node;
        } else {
            head = node;
        }
        tail = node;
    }
    tail->next = head;
    TriPolygon *const polygon = NewPolygon(head, count);
    if (!polygon) {
        TriNode *node = head;
        for (RwInt32 i = 0; i < count; ++i) {
            TriNode *const next = node->next;
            RwFreeListFree(nodeFreeList, node);
            node = next;
        }
        return 0;
    }
    Triangulator triangulator(points, out, count - 2);
    triangulator.Run(polygon);
    *triangles = out;
    return triangulator.Emitted();
}
