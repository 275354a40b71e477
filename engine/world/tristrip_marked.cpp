// The marked-graph strip builder. Per material run the triangles become polygons, joined by an
// edge wherever two share two vertices (winding does not matter here); a marking function flags
// the edges the strips run along, and the flagged paths are written out as one strip with swaps
// where a path turns the other way, repeated indices where the winding must flip, and degenerate
// joins between paths. Every allocation is checked: on failure the out-of-memory error is posted
// and the builder returns null.
#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/mesh_internal.h"
#include "engine/world/tristrip.h"
#include "engine/world/tristrip_marked_internal.h"

namespace {

using namespace tristrip;

// Whether (a, b, c) is triangle v turned about, so has its winding.
bool SameWinding(const RwUInt16 *v, RwUInt16 a, RwUInt16 b, RwUInt16 c)
{
    return (v[0] == a && v[1] == b && v[2] == c) || (v[1] == a && v[2] == b && v[0] == c) ||
           (v[2] == a && v[0] == b && v[1] == c);
}

// Whether the strip indices (a, b, c) starting at position `at` draw triangle v with its own
// winding: odd positions draw their first two corners the other way round.
bool DrawnWithOwnWinding(const RwUInt16 *v, RwUInt16 a, RwUInt16 b, RwUInt16 c, size_t at)
{
    return at % 2 == 0 ? SameWinding(v, a, b, c) : SameWinding(v, b, a, c);
}

// Strip-side records of a run's triangles, sorted so that the triangles sharing a side (whatever
// their winding) lie together.
struct Side {
    RwUInt16 low;
    RwUInt16 high;
    RwUInt32 polygon;
    RwUInt32 corner;  // the side joins this corner and the next
};

bool SideLess(const Side &a, const Side &b)
{
    if (a.low != b.low) {
        return a.low < b.low;
    }
    if (a.high != b.high) {
        return a.high < b.high;
    }
    return a.polygon < b.polygon;
}

// The strip of one material run: its polygon graph, the marking, and the marked paths written
// out one after the other.
class MarkedRun {
public:
    MarkedRun(RpBuildMeshTriangle **triangles, RwUInt32 count, const RpTriStripData &options)
        : tri(triangles), n(count), keepWinding(!options.ignoreWinding),
          mark(options.markCB ? options.markCB : RpTriStripPolygonGraphGreedy), markData(options.markData)
    {}
    MarkedRun(const MarkedRun &) = delete;
    MarkedRun &operator=(const MarkedRun &) = delete;
    ~MarkedRun() { RwFree(out); }

    bool Build() { return BuildGraph() && mark(&graph, markData) && FollowMarks() && WriteStrip(); }

    // The strip, now the caller's to free.
    RwUInt16 *TakeStrip()
    {
        RwUInt16 *const strip = out;
        out = nullptr;
        return strip;
    }
    RwUInt32 StripLength() const { return static_cast<RwUInt32>(count); }

private:
    const RwUInt16 *V(RwUInt32 t) const { return tri[t]->vertIndex; }

    // Whether polygon q (after p) shares with p a side of p that comes before corner k's: the
    // pair's edge is made at p's first shared side only.
    bool SharesEarlierSide(RwUInt32 p, RwUInt32 k, RwUInt32 q) const
    {
        for (RwUInt32 earlier = 0; earlier < k; ++earlier) {
            if (Contains(V(q), V(p)[earlier]) && Contains(V(q), V(p)[(earlier + 1) % 3])) {
                return true;
            }
        }
        return false;
    }

    // Calls visit(p, k, q) once for every pair p < q sharing two vertices, k being p's first
    // side that q shares.
    template <typename Visit>
    void ForEachPair(const Side *sides, const RwUInt32 *position, const RwUInt32 *groupEnd, Visit visit) const
    {
        for (RwUInt32 p = 0; p < n; ++p) {
            for (RwUInt32 k = 0; k < 3; ++k) {
                const RwUInt32 at = position[3 * p + k];
                // The group is sorted by polygon, so the records after p's are later polygons.
                for (RwUInt32 j = at + 1; j < groupEnd[at]; ++j) {
                    if (!SharesEarlierSide(p, k, sides[j].polygon)) {
                        visit(p, k, sides[j].polygon);
                    }
                }
            }
        }
    }

    bool BuildGraph()
    {
        if (n > UINT32_MAX / 3) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, n));
            return false;
        }
        const RwUInt32 numSides = 3 * n;
        Blocks scratch;
        Side *const sides = scratch.Get<Side>(numSides, scratchHint);
        RwUInt32 *const position = scratch.Get<RwUInt32>(numSides, scratchHint);
        RwUInt32 *const groupEnd = scratch.Get<RwUInt32>(numSides, scratchHint);
        RwUInt32 *const degree = scratch.Get<RwUInt32>(n, scratchHint);
        polygons = blocks.Get<RpTriStripPolygon>(n, graphHint);
        if (!sides || !position || !groupEnd || !degree || !polygons) {
            return false;
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            for (RwUInt32 k = 0; k < 3; ++k) {
                const RwUInt16 a = V(p)[k];
                const RwUInt16 b = V(p)[(k + 1) % 3];
                sides[3 * p + k] = Side{std::min(a, b), std::max(a, b), p, k};
            }
            degree[p] = 0;
        }
        std::sort(sides, sides + numSides, SideLess);
        for (RwUInt32 i = numSides; i-- > 0;) {
            position[3 * sides[i].polygon + sides[i].corner] = i;
            const bool sameAsNext =
                i + 1 < numSides && sides[i + 1].low == sides[i].low && sides[i + 1].high == sides[i].high;
            groupEnd[i] = sameAsNext ? groupEnd[i + 1] : i + 1;
        }
        size_t total = 0;
        ForEachPair(sides, position, groupEnd, [&](RwUInt32 p, RwUInt32, RwUInt32 q) {
            ++total;
            ++degree[p];
            ++degree[q];
        });
        if (total > UINT32_MAX) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, total));
            return false;
        }
        edges = blocks.Get<RpTriStripEdge>(total, graphHint);
        RpTriStripEdge **const edgeRefs = blocks.Get<RpTriStripEdge *>(2 * total, graphHint);
        if (!edges || !edgeRefs) {
            return false;
        }
        size_t offset = 0;
        for (RwUInt32 p = 0; p < n; ++p) {
            polygons[p] = RpTriStripPolygon{{V(p)[0], V(p)[1], V(p)[2]}, 0, edgeRefs + offset, 0};
            offset += degree[p];
        }
        numEdges = 0;
        ForEachPair(sides, position, groupEnd, [&](RwUInt32 p, RwUInt32 k, RwUInt32 q) {
            RpTriStripEdge *const edge = &edges[numEdges++];
            *edge = RpTriStripEdge{{&polygons[p], &polygons[q]}, {V(p)[k], V(p)[(k + 1) % 3]}, 0};
            polygons[p].edges[polygons[p].numEdges++] = edge;
            polygons[q].edges[polygons[q].numEdges++] = edge;
        });
        graph = RpTriStripPolygonGraph{n, polygons, numEdges, edges};
        return true;
    }

    RwUInt32 Root(RwUInt32 p)
    {
        while (parent[p] != p) {
            parent[p] = parent[parent[p]];
            p = parent[p];
        }
        return p;
    }

    // Takes the marking as paths: each polygon keeps at most two strip neighbours. Flags that
    // would give a polygon a third, close a ring, or join polygons that share no side (a marking
    // function may have rewired the edges) are left out.
    bool FollowMarks()
    {
        link = blocks.Get<RwUInt32>(2 * static_cast<size_t>(n), scratchHint);
        parent = blocks.Get<RwUInt32>(n, scratchHint);
        if (!link || !parent) {
            return false;
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            link[2 * p] = link[2 * p + 1] = kNone;
            parent[p] = p;
        }
        for (RwUInt32 i = 0; i < numEdges; ++i) {
            const RpTriStripEdge &edge = edges[i];
            if (!edge.strip) {
                continue;
            }
            const RwUInt32 p = IndexIn(polygons, n, edge.polygon[0]);
            const RwUInt32 q = IndexIn(polygons, n, edge.polygon[1]);
            if (p == kNone || q == kNone || p == q || link[2 * p + 1] != kNone || link[2 * q + 1] != kNone) {
                continue;
            }
            const RwInt32 corner = OtherCorner(V(q), V(p)[0], V(p)[1]);
            const RwUInt32 shared = Contains(V(q), V(p)[0]) + Contains(V(q), V(p)[1]) + Contains(V(q), V(p)[2]);
            if (shared < 2 || corner < 0 || Root(p) == Root(q)) {
                continue;
            }
            parent[Root(p)] = Root(q);
            link[link[2 * p] == kNone ? 2 * p : 2 * p + 1] = q;
            link[link[2 * q] == kNone ? 2 * q : 2 * q + 1] = p;
        }
        return true;
    }

    void Put(RwUInt16 v)
    {
        if (count < capacity) {
            out[count++] = v;
        } else {
            overflow = true;
        }
    }

    // Starts a strip (after a degenerate join when the strip is not the first) with triangle t,
    // leaving it across the side it shares with next.
    void StartStrip(RwUInt32 t, RwUInt32 next, RwUInt32 afterNext)
    {
        const RwUInt16 *const v = V(t);
        RwUInt32 first = 3;
        for (RwUInt32 k = 0; k < 3 && next != kNone && first == 3; ++k) {
            if (Contains(V(next), v[(k + 1) % 3]) && Contains(V(next), v[(k + 2) % 3])) {
                first = k;
            }
        }
        if (first == 3) {
            // A strip of one triangle: beginning with the previous strip's last index saves the
            // join's two repeated indices.
            first = 0;
            for (RwUInt32 k = 0; k < 3 && count > 0; ++k) {
                if (v[k] == out[count - 1]) {
                    first = k;
                }
            }
        }
        const RwUInt16 a = v[first];
        const RwUInt16 y = v[(first + 1) % 3];
        const RwUInt16 z = v[(first + 2) % 3];
        if (count > 0 && out[count - 1] != a) {
            const RwUInt16 x = out[count - 1];
            Put(x);
            Put(a);
        }
        // (a, y, z) has t's winding; at an odd position it is drawn as (a, z, y).
        bool reverse = keepWinding && count % 2 == 1;
        if (!keepWinding && next != kNone && afterNext != kNone) {
            // Leave the side in the order that lets the strip go on from next without a swap.
            const RwInt32 c = OtherCorner(V(next), y, z);
            if (c >= 0) {
                const RwUInt16 b = V(next)[c];
                const RwUInt16 *const w = V(afterNext);
                reverse = !(Contains(w, z) && Contains(w, b)) && Contains(w, y) && Contains(w, b);
            }
        }
        Put(a);
        Put(reverse ? z : y);
        Put(reverse ? y : z);
    }

    // Adds triangle t, which shares the strip's last two indices (u, v), and leaves it across the
    // side it shares with next: (v, b) as strips go, or (u, b) after a swap. When t would be
    // drawn the wrong way round, repeated indices move it to the other parity first.
    void Continue(RwUInt32 t, RwUInt32 next, RwUInt32 afterNext)
    {
        const RwUInt16 *const tv = V(t);
        const RwUInt16 u = out[count - 2];
        const RwUInt16 v = out[count - 1];
        const RwInt32 c = u == v || !Contains(tv, u) || !Contains(tv, v) ? -1 : OtherCorner(tv, u, v);
        if (c < 0) {
            // Not reachable from the strip's end (three triangles on one side): start afresh.
            StartStrip(t, next, afterNext);
            return;
        }
        const RwUInt16 b = tv[c];
        const bool natural = next != kNone && Contains(V(next), v) && Contains(V(next), b);
        const bool swapped = next != kNone && Contains(V(next), u) && Contains(V(next), b);
        if (!keepWinding || DrawnWithOwnWinding(tv, u, v, b, count - 2)) {
            if (swapped && !natural) {
                Put(u);  // u v u b: drawn as (v, u, b) one position on, the same winding
            }
            Put(b);
        } else if (swapped || !natural) {
            Put(v);  // u v v u b: (v, u, b) at the same parity, the other winding
            Put(u);
            Put(b);
        } else {
            Put(v);  // u v v u v b: (u, v, b) one position on, the other winding
            Put(u);
            Put(v);
            Put(b);
        }
    }

    // Writes every marked path, each from one of its ends, joined into one strip.
    bool WriteStrip()
    {
        // A triangle takes at most five indices: a join and three of its own, or a flip.
        capacity = 5 * static_cast<size_t>(n);
        out = AllocateArray<RwUInt16>(capacity, scratchHint);
        RwUInt32 *const path = blocks.Get<RwUInt32>(n, scratchHint);
        RwUInt8 *const visited = blocks.Get<RwUInt8>(n, scratchHint);
        if (!out || !path || !visited) {
            return false;
        }
        std::memset(visited, 0, n);
        // Every path has an end, as the marking holds no ring; the second pass is a safeguard.
        for (RwUInt32 pass = 0; pass < 2; ++pass) {
            for (RwUInt32 p = 0; p < n; ++p) {
                if (visited[p] || (pass == 0 && link[2 * p + 1] != kNone)) {
                    continue;
                }
                RwUInt32 length = 0;
                RwUInt32 previous = kNone;
                for (RwUInt32 current = p; current != kNone && !visited[current];) {
                    visited[current] = 1;
                    path[length++] = current;
                    const RwUInt32 following =
                        link[2 * current] != previous ? link[2 * current] : link[2 * current + 1];
                    previous = current;
                    current = following;
                }
                StartStrip(path[0], length > 1 ? path[1] : kNone, length > 2 ? path[2] : kNone);
                for (RwUInt32 i = 1; i < length; ++i) {
                    Continue(path[i], i + 1 < length ? path[i + 1] : kNone, i + 2 < length ? path[i + 2] : kNone);
                }
            }
        }
        if (overflow) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, capacity));
            return false;
        }
        return true;
    }

    Blocks blocks;
    RpBuildMeshTriangle **tri;
    RwUInt32 n;
    bool keepWinding;
    RpTriStripMarkCallBack mark;
    void *markData;
    RpTriStripPolygon *polygons = nullptr;
    RpTriStripEdge *edges = nullptr;
    RwUInt32 numEdges = 0;
    RpTriStripPolygonGraph graph = {};
    RwUInt32 *link = nullptr;  // each polygon's strip neighbours, kNone for none
    RwUInt32 *parent = nullptr;
    RwUInt16 *out = nullptr;
    size_t capacity = 0;
    size_t count = 0;
    bool overflow = false;
};

struct RunStrip {
    RwUInt16 *indices;
    RwUInt32 count;
    RpMaterial *material;
};

RpMeshHeader *BuildMarkedHeader(RpBuildMeshTriangle *kept, RwInt32 numKept, const RpTriStripData &options)
{
    RpBuildMesh solid = {numKept, numKept, kept};
    RpBuildMeshTriangle **const sorted = rpBuildMeshSortByMaterial(&solid);
    if (!sorted) {
        return nullptr;
    }
    RwInt32 runs = 0;
    for (RwInt32 i = 0; i < numKept; ++i) {
        runs += i == 0 || sorted[i]->material != sorted[i - 1]->material;
    }
    RunStrip *const strips = runs <= rpMESHMAXMESHES ? AllocateArray<RunStrip>(runs, scratchHint) : nullptr;
    if (runs > rpMESHMAXMESHES) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, runs));
    }
    RwInt32 made = 0;
    RwUInt64 total = 0;
    bool ok = strips != nullptr;
    for (RwInt32 begin = 0; ok && begin < numKept;) {
        RwInt32 end = begin + 1;
        while (end < numKept && sorted[end]->material == sorted[begin]->material) {
            ++end;
        }
        MarkedRun run(sorted + begin, static_cast<RwUInt32>(end - begin), options);
        ok = run.Build();
        if (ok) {
            strips[made] = RunStrip{run.TakeStrip(), run.StripLength(), sorted[begin]->material};
            total += strips[made].count;
            ++made;
        }
        begin = end;
    }
    // The header block's size is 32-bit.
    const RwUInt64 bytes = sizeof(RpMeshHeader) + sizeof(RpMesh) * static_cast<RwUInt64>(runs) + 2 * total;
    if (ok && bytes > UINT32_MAX) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        ok = false;
    }
    RpMeshHeader *const header =
        ok ? rpMeshHeaderAllocate(rpMESHHEADERTRISTRIP, runs, static_cast<RwUInt32>(total)) : nullptr;
    if (header) {
        header->serialNum = 0;
        RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
        RwUInt16 *next = reinterpret_cast<RwUInt16 *>(meshes + runs);
        for (RwInt32 m = 0; m < runs; ++m) {
            meshes[m] = RpMesh{next, strips[m].count, strips[m].material};
            std::memcpy(next, strips[m].indices, sizeof(RwUInt16) * strips[m].count);
            next += strips[m].count;
        }
    }
    for (RwInt32 m = 0; m < made; ++m) {
        RwFree(strips[m].indices);
    }
    RwFree(strips);
    RwFree(sorted);
    return header;
}

}  // namespace

RpMeshHeader *RpBuildMeshGenerateMarkedTriStrip(RpBuildMesh *buildMesh, void *data)
{
    if (!buildMesh) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwInt32 count = buildMesh->numTriangles;
    if (count < 0 || count > buildMesh->triangleBufferSize || (count > 0 && !buildMesh->meshTriangles)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, count));
        return nullptr;
    }
    const RpTriStripData defaults = {0, RpTriStripPolygonGraphGreedy, nullptr};
    const RpTriStripData &options = data ? *static_cast<const RpTriStripData *>(data) : defaults;
    // Degenerate triangles draw nothing and would only break strips.
    RpBuildMeshTriangle *const kept = AllocateArray<RpBuildMeshTriangle>(count, scratchHint);
    if (!kept) {
        return nullptr;
    }
    RwInt32 numKept = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        const RwUInt16 *const v = buildMesh->meshTriangles[i].vertIndex;
        if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) {
            kept[numKept++] = buildMesh->meshTriangles[i];
        }
    }
    RpMeshHeader *const header = BuildMarkedHeader(kept, numKept, options);
    RwFree(kept);
    return header;
}
