// Strips from a marked polygon graph. Per material run the triangles become polygons, joined by
// an edge wherever two share two vertices (winding does not matter here); a marking function
// flags the edges the strips run along, and the flagged paths are written out as one strip with
// swaps where a path turns the other way, repeated indices where the winding must flip, and
// degenerate joins between paths. Every allocation is checked: on failure the out-of-memory
// error is posted and the builder returns null.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/mesh_internal.h"
#include "engine/world/tristrip.h"

namespace {

constexpr RwUInt32 graphHint = 0x30502;
constexpr RwUInt32 scratchHint = 0x10502;
constexpr RwUInt32 kNone = UINT32_MAX;

template <typename T>
T *AllocateArray(size_t count, RwUInt32 hint)
{
    const size_t bytes = count > SIZE_MAX / sizeof(T) ? SIZE_MAX : (count ? count : 1) * sizeof(T);
    void *const block = bytes == SIZE_MAX ? nullptr : RwMalloc(bytes, hint);
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
    }
    return static_cast<T *>(block);
}

// Work arrays that live as long as their owner: freed together when it goes.
class Blocks {
public:
    Blocks() = default;
    Blocks(const Blocks &) = delete;
    Blocks &operator=(const Blocks &) = delete;
    ~Blocks()
    {
        for (RwUInt32 i = 0; i < count; ++i) {
            RwFree(blocks[i]);
        }
    }

    template <typename T>
    T *Get(size_t n, RwUInt32 hint)
    {
        if (count == capacity) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, n));
            return nullptr;
        }
        T *const block = AllocateArray<T>(n, hint);
        if (block) {
            blocks[count++] = block;
        }
        return block;
    }

private:
    static constexpr RwUInt32 capacity = 12;
    void *blocks[capacity] = {};
    RwUInt32 count = 0;
};

bool Contains(const RwUInt16 *v, RwUInt16 x) { return v[0] == x || v[1] == x || v[2] == x; }

// The corner of v that is neither a nor b, or -1.
RwInt32 OtherCorner(const RwUInt16 *v, RwUInt16 a, RwUInt16 b)
{
    for (RwInt32 k = 0; k < 3; ++k) {
        if (v[k] != a && v[k] != b) {
            return k;
        }
    }
    return -1;
}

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

// The position of p in the array, or kNone when p does not point at one of its elements.
template <typename T>
RwUInt32 IndexIn(const T *base, RwUInt32 count, const T *p)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(base);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!base || !p || at < first || (at - first) % sizeof(T) != 0 || (at - first) / sizeof(T) >= count) {
        return kNone;
    }
    return static_cast<RwUInt32>((at - first) / sizeof(T));
}

RpTriStripPolygon *Other(const RpTriStripEdge *edge, const RpTriStripPolygon *polygon)
{
    return edge->polygon[0] == polygon ? edge->polygon[1] : edge->polygon[0];
}

// The first strip edge of polygon other than `came`, or null.
RpTriStripEdge *NextStripEdge(const RpTriStripPolygon *polygon, const RpTriStripEdge *came)
{
    for (RwUInt32 j = 0; j < polygon->numEdges; ++j) {
        RpTriStripEdge *const edge = polygon->edges[j];
        if (edge->strip && edge != came) {
            return edge;
        }
    }
    return nullptr;
}

// The marking functions index their work arrays by polygon: every pointer of the graph must stay
// inside its arrays, and each polygon's edges must touch it. Posts the error when not.
bool CheckGraph(const RpTriStripPolygonGraph *graph)
{
    if (!graph) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return false;
    }
    bool sound = (graph->numPolygons == 0 || graph->polygons) && (graph->numEdges == 0 || graph->edges);
    for (RwUInt32 i = 0; sound && i < graph->numEdges; ++i) {
        const RpTriStripEdge &edge = graph->edges[i];
        sound = IndexIn(graph->polygons, graph->numPolygons, edge.polygon[0]) != kNone &&
                IndexIn(graph->polygons, graph->numPolygons, edge.polygon[1]) != kNone;
    }
    for (RwUInt32 i = 0; sound && i < graph->numPolygons; ++i) {
        const RpTriStripPolygon &polygon = graph->polygons[i];
        sound = polygon.numEdges == 0 || polygon.edges;
        for (RwUInt32 j = 0; sound && j < polygon.numEdges; ++j) {
            const RpTriStripEdge *const edge = polygon.edges[j];
            sound = IndexIn(graph->edges, graph->numEdges, edge) != kNone &&
                    (edge->polygon[0] == &polygon || edge->polygon[1] == &polygon);
        }
    }
    if (!sound) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, graph));
    }
    return sound;
}

// Greedy marking: the polygon with the fewest neighbours not yet in a strip starts the longest
// strip it can grow without swaps; its polygons leave the buckets and the rest is marked alike.
class GreedyMarker {
public:
    explicit GreedyMarker(RpTriStripPolygonGraph *graph) : g(graph), n(graph->numPolygons) {}

    bool Run()
    {
        degree = blocks.Get<RwUInt32>(n, scratchHint);
        next = blocks.Get<RwUInt32>(n, scratchHint);
        prev = blocks.Get<RwUInt32>(n, scratchHint);
        walkStamp = blocks.Get<RwUInt32>(n, scratchHint);
        walked = blocks.Get<RwUInt32>(n, scratchHint);
        inBuckets = blocks.Get<RwUInt8>(n, scratchHint);
        if (!degree || !next || !prev || !walkStamp || !walked || !inBuckets) {
            return false;
        }
        for (RwUInt32 i = 0; i < g->numEdges; ++i) {
            g->edges[i].strip = 0;
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            degree[p] = g->polygons[p].numEdges;
            walkStamp[p] = 0;
            inBuckets[p] = 1;
            Link(p);
        }
        for (;;) {
            RwUInt32 start = kNone;
            for (RwUInt32 b = 0; b < 4 && start == kNone; ++b) {
                start = buckets[b];
            }
            if (start == kNone) {
                return true;
            }
            RwUInt32 best = 0;
            RwUInt32 bestDirection = 0;
            for (RwUInt32 direction = 0; direction < 6; ++direction) {
                const RwUInt32 covered = Walk(start, direction, false);
                if (covered > best) {
                    best = covered;
                    bestDirection = direction;
                }
            }
            numWalked = 0;
            Walk(start, bestDirection, true);
            for (RwUInt32 i = 0; i < numWalked; ++i) {
                const RwUInt32 p = walked[i];
                Unlink(p);
                inBuckets[p] = 0;
                const RpTriStripPolygon &polygon = g->polygons[p];
                for (RwUInt32 j = 0; j < polygon.numEdges; ++j) {
                    const RwUInt32 o = Index(Other(polygon.edges[j], &polygon));
                    if (inBuckets[o] && degree[o] > 0) {
                        Unlink(o);
                        --degree[o];
                        Link(o);
                    }
                }
            }
        }
    }

private:
    RwUInt32 Index(const RpTriStripPolygon *polygon) const { return static_cast<RwUInt32>(polygon - g->polygons); }
    RwUInt32 Bucket(RwUInt32 p) const { return degree[p] < 3 ? degree[p] : 3; }

    void Link(RwUInt32 p)
    {
        const RwUInt32 b = Bucket(p);
        prev[p] = kNone;
        next[p] = buckets[b];
        if (buckets[b] != kNone) {
            prev[buckets[b]] = p;
        }
        buckets[b] = p;
    }

    void Unlink(RwUInt32 p)
    {
        if (prev[p] != kNone) {
            next[prev[p]] = next[p];
        } else {
            buckets[Bucket(p)] = next[p];
        }
        if (next[p] != kNone) {
            prev[next[p]] = prev[p];
        }
        next[p] = prev[p] = kNone;
    }

    // Grows a strip without swaps from start, leaving it across side direction / 2 (corners k
    // and k + 1) from corner k (even direction) or corner k + 1 (odd). Returns the number of
    // polygons it covers; with mark set, flags its edges and lists its polygons in `walked`.
    RwUInt32 Walk(RwUInt32 start, RwUInt32 direction, bool mark)
    {
        if (++stamp == 0) {
            std::memset(walkStamp, 0, sizeof(RwUInt32) * n);
            stamp = 1;
        }
        const RpTriStripPolygon *current = &g->polygons[start];
        const RwUInt32 k = direction / 2;
        const RwUInt32 from = direction % 2;
        RwUInt16 second = current->vertIndex[(k + from) % 3];    // the strip's second-to-last index
        RwUInt16 last = current->vertIndex[(k + 1 - from) % 3];  // and its last
        walkStamp[start] = stamp;
        if (mark) {
            walked[numWalked++] = start;
        }
        RwUInt32 covered = 1;
        while (second != last) {
            RpTriStripEdge *across = nullptr;
            RwUInt32 o = kNone;
            RwInt32 corner = -1;
            for (RwUInt32 j = 0; j < current->numEdges && !across; ++j) {
                RpTriStripEdge *const edge = current->edges[j];
                const RwUInt32 q = Index(Other(edge, current));
                const RwUInt16 *const v = g->polygons[q].vertIndex;
                if (!inBuckets[q] || walkStamp[q] == stamp || !Contains(v, second) || !Contains(v, last)) {
                    continue;
                }
                corner = OtherCorner(v, second, last);
                if (corner >= 0) {
                    across = edge;
                    o = q;
                }
            }
            if (!across) {
                break;
            }
            walkStamp[o] = stamp;
            if (mark) {
                across->strip = 1;
                walked[numWalked++] = o;
            }
            ++covered;
            current = &g->polygons[o];
            second = last;
            last = current->vertIndex[corner];
        }
        return covered;
    }

    Blocks blocks;
    RpTriStripPolygonGraph *g;
    RwUInt32 n;
    RwUInt32 *degree = nullptr;  // neighbours still in the buckets
    RwUInt32 *next = nullptr;    // in its bucket
    RwUInt32 *prev = nullptr;
    RwUInt32 *walkStamp = nullptr;
    RwUInt32 *walked = nullptr;
    RwUInt8 *inBuckets = nullptr;
    RwUInt32 buckets[4] = {kNone, kNone, kNone, kNone};
    RwUInt32 stamp = 0;
    RwUInt32 numWalked = 0;
};

// Tunnelling: repeatedly flips the first alternating path (non-strip, strip, non-strip, ...) that
// joins strips or lowers their cost, searching longer paths while flips keep coming.
class Tunneller {
public:
    Tunneller(RpTriStripPolygonGraph *graph, const RpTriStripTunnelData &data)
        : g(graph), n(graph->numPolygons), lengthLimit(data.lengthLimit), quality(data.quality),
          cost(data.costCB ? data.costCB : RpTriStripDefaultCost), costData(data.costData)
    {}

    bool Run()
    {
        if (lengthLimit == 0 || n == 0) {
            return true;
        }
        // A path never holds a polygon twice, so it has fewer than n edges.
        pathCapacity = std::min(lengthLimit, n) + 1;
        stripCount = blocks.Get<RwUInt32>(n, scratchHint);
        onPath = blocks.Get<RwUInt8>(n, scratchHint);
        ringMark = blocks.Get<RwUInt32>(n, scratchHint);
        pathPolygon = blocks.Get<RpTriStripPolygon *>(pathCapacity, scratchHint);
        pathEdge = blocks.Get<RpTriStripEdge *>(pathCapacity, scratchHint);
        nextEdge = blocks.Get<RwUInt32>(pathCapacity, scratchHint);
        if (!stripCount || !onPath || !ringMark || !pathPolygon || !pathEdge || !nextEdge) {
            return false;
        }
        std::memset(stripCount, 0, sizeof(RwUInt32) * n);
        std::memset(onPath, 0, n);
        std::memset(ringMark, 0, sizeof(RwUInt32) * n);
        for (RwUInt32 i = 0; i < g->numEdges; ++i) {
            const RpTriStripEdge &edge = g->edges[i];
            if (edge.strip) {
                ++stripCount[Index(edge.polygon[0])];
                ++stripCount[Index(edge.polygon[1])];
            }
        }
        if (!MarkingIsSound()) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, g));
            return false;
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            g->polygons[p].visitStamp = 0;
        }
        const RwReal threshold = std::pow(0.001f, quality);
        RwUInt32 limit = 1;
        RwReal activity = 0.0f;
        RwUInt32 flipped = 0;
        for (;;) {
            if (Scan(limit)) {
                ++flipped;
                continue;
            }
            activity = activity * 0.5f + static_cast<RwReal>(flipped) / static_cast<RwReal>(n);
            flipped = 0;
            ++limit;
            if (!(activity >= threshold && limit < lengthLimit)) {
                return true;
            }
        }
    }

private:
    RwUInt32 Index(const RpTriStripPolygon *polygon) const { return static_cast<RwUInt32>(polygon - g->polygons); }

    // No polygon with more than two strip edges, and no ring: walked from its ends every strip
    // reaches every polygon of it, so a polygon left unreached lies on a ring.
    bool MarkingIsSound()
    {
        for (RwUInt32 p = 0; p < n; ++p) {
            if (stripCount[p] > 2) {
                return false;
            }
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            if (stripCount[p] < 2 && !ringMark[p]) {
                const RpTriStripPolygon *current = &g->polygons[p];
                const RpTriStripEdge *came = nullptr;
                for (RwUInt32 steps = 0; steps < n; ++steps) {
                    ringMark[Index(current)] = 1;
                    const RpTriStripEdge *const edge = NextStripEdge(current, came);
                    if (!edge) {
                        break;
                    }
                    came = edge;
                    current = Other(edge, current);
                }
            }
        }
        for (RwUInt32 p = 0; p < n; ++p) {
            if (!ringMark[p]) {
                return false;
            }
        }
        return true;
    }

    // One scan with paths of up to limit edges: true when a path was flipped.
    bool Scan(RwUInt32 limit)
    {
        for (RwUInt32 start = 0; start < n; ++start) {
            // The start gains a strip edge, so it must be a strip end.
            if (stripCount[start] < 2 && Search(start, limit)) {
                return true;
            }
        }
        return false;
    }

    // Depth-first search from start; flips the first qualifying path and returns true.
    bool Search(RwUInt32 start, RwUInt32 limit)
    {
        const RwUInt32 reach = std::min(limit, pathCapacity - 1);
        RwUInt32 depth = 0;
        pathPolygon[0] = &g->polygons[start];
        nextEdge[0] = 0;
        onPath[start] = 1;
        for (;;) {
            RpTriStripPolygon *const current = pathPolygon[depth];
            if (depth == reach || nextEdge[depth] >= current->numEdges) {
                onPath[Index(current)] = 0;
                if (depth == 0) {
                    return false;
                }
                --depth;
                continue;
            }
            RpTriStripEdge *const edge = current->edges[nextEdge[depth]++];
            // Odd lengths go on over strip edges, even ones over non-strip edges.
            if ((edge->strip != 0) != (depth % 2 == 1)) {
                continue;
            }
            RpTriStripPolygon *const other = Other(edge, current);
            if (onPath[Index(other)]) {
                continue;
            }
            ++depth;
            pathPolygon[depth] = other;
            pathEdge[depth] = edge;
            nextEdge[depth] = 0;
            onPath[Index(other)] = 1;
            // A path ending in a non-strip edge gives its end a strip edge: only a strip end
            // can take one.
            if (depth % 2 == 1 && stripCount[Index(other)] >= 2) {
                continue;
            }
            if (Qualifies(depth)) {
                for (RwUInt32 i = 0; i <= depth; ++i) {
                    onPath[Index(pathPolygon[i])] = 0;
                }
                return true;
            }
        }
    }

    // Flips the path of the given length and keeps it flipped when it qualifies.
    bool Qualifies(RwUInt32 length)
    {
        if (length == 1) {
            Flip(length);
            if (ClosesRing(length)) {
                Flip(length);
                return false;
            }
            return true;
        }
        const RwUInt64 before = TouchedCost(length);
        Flip(length);
        if (ClosesRing(length) || TouchedCost(length) >= before) {
            Flip(length);
            return false;
        }
        return true;
    }

    void Flip(RwUInt32 length)
    {
        for (RwUInt32 i = 1; i <= length; ++i) {
            RpTriStripEdge *const edge = pathEdge[i];
            const RwUInt32 a = Index(edge->polygon[0]);
            const RwUInt32 b = Index(edge->polygon[1]);
            if (edge->strip) {
                edge->strip = 0;
                --stripCount[a];
                --stripCount[b];
            } else {
                edge->strip = 1;
                ++stripCount[a];
                ++stripCount[b];
            }
        }
    }

    // Whether a strip through a polygon of the path is a ring. A ring's polygons all have two
    // strip edges; walking one way from such a polygon either comes back or reaches an end.
    bool ClosesRing(RwUInt32 length)
    {
        if (++ringStamp == 0) {
            std::memset(ringMark, 0, sizeof(RwUInt32) * n);
            ringStamp = 1;
        }
        for (RwUInt32 i = 0; i <= length; ++i) {
            const RpTriStripPolygon *const start = pathPolygon[i];
            if (stripCount[Index(start)] < 2 || ringMark[Index(start)] == ringStamp) {
                continue;
            }
            const RpTriStripPolygon *current = start;
            const RpTriStripEdge *came = nullptr;
            for (RwUInt32 steps = 0;; ++steps) {
                ringMark[Index(current)] = ringStamp;
                const RpTriStripEdge *const edge = NextStripEdge(current, came);
                if (!edge) {
                    break;
                }
                came = edge;
                current = Other(edge, current);
                if (current == start || steps == n) {
                    return true;
                }
            }
        }
        return false;
    }

    // The summed cost of the strips through the path's polygons, each counted once: the cost
    // function stamps the polygons of each strip it measures.
    RwUInt64 TouchedCost(RwUInt32 length)
    {
        if (++visitStamp == 0) {
            for (RwUInt32 p = 0; p < n; ++p) {
                g->polygons[p].visitStamp = 0;
            }
            visitStamp = 1;
        }
        RwUInt64 sum = 0;
        for (RwUInt32 i = 0; i <= length; ++i) {
            if (pathPolygon[i]->visitStamp != visitStamp) {
                sum += cost(StripEnd(pathPolygon[i]), visitStamp, costData);
            }
        }
        return sum;
    }

    RpTriStripPolygon *StripEnd(RpTriStripPolygon *polygon) const
    {
        RpTriStripPolygon *current = polygon;
        const RpTriStripEdge *came = nullptr;
        for (RwUInt32 steps = 0; steps < n && stripCount[Index(current)] >= 2; ++steps) {
            const RpTriStripEdge *const edge = NextStripEdge(current, came);
            if (!edge) {
                break;
            }
            came = edge;
            current = Other(edge, current);
        }
        return current;
    }

    Blocks blocks;
    RpTriStripPolygonGraph *g;
    RwUInt32 n;
    RwUInt32 lengthLimit;
    RwReal quality;
    RpTriStripCostCallBack cost;
    void *costData;
    RwUInt32 pathCapacity = 0;
    RwUInt32 *stripCount = nullptr;
    RwUInt8 *onPath = nullptr;
    RwUInt32 *ringMark = nullptr;
    RwUInt32 ringStamp = 1;  // the soundness check leaves its marks at 1
    RwUInt32 visitStamp = 0;
    RpTriStripPolygon **pathPolygon = nullptr;  // path polygon i, reached over path edge i
    RpTriStripEdge **pathEdge = nullptr;
    RwUInt32 *nextEdge = nullptr;  // the next edge to try from path polygon i
};

bool IsSwap(const RpTriStripPolygon *a, const RpTriStripPolygon *b, const RpTriStripPolygon *c,
            const RpTriStripPolygon *d)
{
    for (const RwUInt16 v : a->vertIndex) {
        if (Contains(b->vertIndex, v) && Contains(c->vertIndex, v) && Contains(d->vertIndex, v)) {
            return true;
        }
    }
    return false;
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

RpTriStripPolygonGraph *RpTriStripPolygonGraphGreedy(RpTriStripPolygonGraph *graph, void *)
{
    if (!CheckGraph(graph)) {
        return nullptr;
    }
    GreedyMarker marker(graph);
    return marker.Run() ? graph : nullptr;
}

RpTriStripPolygonGraph *RpTriStripPolygonGraphTunnel(RpTriStripPolygonGraph *graph, void *data)
{
    if (!data) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    if (!CheckGraph(graph)) {
        return nullptr;
    }
    Tunneller tunneller(graph, *static_cast<const RpTriStripTunnelData *>(data));
    return tunneller.Run() ? graph : nullptr;
}

RwUInt32 RpTriStripDefaultCost(RpTriStripPolygon *stripEnd, RwUInt32 visitStamp, void *)
{
    // Four polygons in a row around one vertex cannot be stripped without a swap.
    const RpTriStripPolygon *window[4] = {};
    RwUInt64 length = 0;
    RwUInt64 swaps = 0;
    RwUInt64 firstSwap = 0;
    RwUInt64 lastSwap = 0;
    RpTriStripPolygon *current = stripEnd;
    const RpTriStripEdge *came = nullptr;
    while (current) {
        current->visitStamp = visitStamp;
        window[length % 4] = current;
        ++length;
        if (length >= 4 &&
            IsSwap(window[length % 4], window[(length + 1) % 4], window[(length + 2) % 4], window[(length + 3) % 4])) {
            if (swaps == 0) {
                firstSwap = length - 4;
            }
            lastSwap = length - 4;
            ++swaps;
        }
        RpTriStripPolygon *next = nullptr;
        for (RwUInt32 j = 0; j < current->numEdges && !next; ++j) {
            const RpTriStripEdge *const edge = current->edges[j];
            RpTriStripPolygon *const other = Other(edge, current);
            if (edge->strip && edge != came && other->visitStamp != visitStamp) {
                next = other;
                came = edge;
            }
        }
        current = next;
    }
    if (length < 4 || swaps == 0) {
        return 40000;
    }
    // A swap close to an end costs less: the strip can be started the other way round there.
    const RwUInt64 windows = length - 3;
    const RwUInt64 cost = 40000 + 10000 * swaps + std::min(1 + firstSwap, windows - lastSwap);
    return cost > UINT32_MAX ? UINT32_MAX : static_cast<RwUInt32>(cost);
}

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
