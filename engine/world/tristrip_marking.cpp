// Marking functions for the marked-graph strip builder: greedy marking, tunnelling (flipping
// alternating paths of strip and non-strip edges while that joins strips or lowers their cost)
// and the default strip cost. They work on any graph whose pointers stay inside its arrays, and
// check that first; every allocation is checked.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/tristrip_marked.h"
#include "engine/world/tristrip_marked_internal.h"

namespace {

using namespace tristrip;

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
