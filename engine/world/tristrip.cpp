// Triangle strips. Per material run: an adjacency of triangles that share an edge with
// consistent winding, degree buckets (the number of unused neighbours, 0..3), strips grown
// forward and backward from a start triangle with swaps where a strip must turn, then every
// strip of the run joined into one with repeated indices. Every allocation is checked: a
// builder that runs out of memory posts the error and returns null.
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/material.h"
#include "engine/world/mesh_internal.h"
#include "engine/world/tristrip.h"

namespace {

// Turns a build mesh into a mesh header whose indices form triangle strips. The public generators
// differ in the Options they pass to GenerateStrips, apart from the trivial one, which skips strip
// building. GenerateStrips sorts the triangles by material and gives each run its own RunBuilder,
// whose Setup, Generate and Join must run in that order: edges and buckets first, then separate
// strips until no triangle is unused, then one joined strip. The joined strips of the runs are
// finally copied into a single header, one mesh for each run.
constexpr RwUInt32 workHint = 0x30502;
constexpr RwUInt32 stripHint = 0x10502;

// Heuristic takes a triangle from the lowest filled bucket and a corner from ChooseCorner;
// BestOfThree tries the three corners of that triangle; Greedy tries every corner of every unused
// triangle before each strip.
enum class Start { Heuristic, BestOfThree, Greedy };

struct Options {
    Start start;
    // When set, Join adds an extra repeated index wherever a strip would otherwise start at an odd
    // position, which would flip its triangles.
    bool keepWinding;
};

struct Node {
    RwInt32 edges[3];  // edge k joins corner k and corner k+1
    RwInt32 next;      // in its degree bucket
    RwInt32 prev;
    RwUInt8 used;
    // The dry-run counterpart of used. It equals used except during a trial, and ResetTrial
    // restores it.
    RwUInt8 trialUsed;
    // Selects the bucket the node is linked in, so once linked a node must be unlinked before this
    // changes and linked again afterwards.
    RwUInt8 degree;
};

// v0 to v1 is the direction in which the first triangle winds the edge; the second triangle runs
// it the other way, which is what makes their windings agree.
struct Edge {
    RwUInt16 v0;
    RwUInt16 v1;
    RwInt32 first;
    RwInt32 second;       // -1 until a neighbour claims the edge
    RwInt32 nextSameKey;  // the next older unclaimed edge with the same vertices
};

// Append does not check the capacity; the allocations in Setup and Join are sized for the longest
// result. The struct does not free its indices.
struct Strip {
    RwUInt16 *indices;
    RwUInt32 count;
    void Append(RwUInt16 v) { indices[count++] = v; }
};

// A request for zero bytes is raised to one, so a null result means failure.
void *Allocate(size_t bytes, RwUInt32 hint)
{
    void *const block = RwMalloc(bytes ? bytes : 1, hint);
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
    }
    return block;
}

// The strips of one material run.
class RunBuilder {
public:
    RunBuilder(RpBuildMeshTriangle **triangles, RwUInt32 count, const Options &options)
        : tri(triangles), n(count), opt(options)
    {}
    // joined is not released here: its indices belong to the caller, even when Build returns
    // false.
    ~RunBuilder()
    {
        RwFree(nodes);
        RwFree(edges);
        RwFree(table);
        RwFree(slotKey);
        RwFree(slotUsed);
        RwFree(forward.indices);
        RwFree(backward.indices);
        RwFree(touched);
        RwFree(stripIndices);
        RwFree(stripStart);
        RwFree(stripCount);
        RwFree(stripNextSameFirst);
        RwFree(stripRemoved);
        RwFree(firstHeads);
    }
    // The builder owns raw blocks, so a copy would free them twice.
    RunBuilder(const RunBuilder &) = delete;
    RunBuilder &operator=(const RunBuilder &) = delete;

    // Generates and joins; the joined strip is left in `joined`. False when memory ran out.
    bool Build() { return Setup() && Generate() && Join(); }

    Strip joined = {nullptr, 0};

private:
    RpBuildMeshTriangle **tri;
    RwUInt32 n;
    Options opt;
    Node *nodes = nullptr;
    Edge *edges = nullptr;
    RwUInt32 numEdges = 0;
    // Unclaimed edges by their vertex pair, newest first (open addressing).
    RwInt32 *table = nullptr;
    RwUInt32 *slotKey = nullptr;
    // A separate flag is needed because any 32-bit key can be a real vertex pair, including 0 for
    // (0, 0).
    RwUInt8 *slotUsed = nullptr;
    RwUInt32 tableMask = 0;
    RwInt32 buckets[4] = {-1, -1, -1, -1};
    RwUInt32 unused = 0;
    Strip forward = {nullptr, 0};
    Strip backward = {nullptr, 0};
    RwInt32 *touched = nullptr;  // nodes a trial marked, to be reset after it
    RwUInt32 numTouched = 0;
    // Emitted strips in generation order (the newest is the head of the list).
    RwUInt16 *stripIndices = nullptr;
    RwUInt32 stripIndicesUsed = 0;
    RwUInt32 *stripStart = nullptr;
    RwUInt32 *stripCount = nullptr;
    RwInt32 *stripNextSameFirst = nullptr;
    RwUInt8 *stripRemoved = nullptr;
    RwUInt32 numStrips = 0;
    RwInt32 *firstHeads = nullptr;  // per vertex: the newest strip that begins with it
    RwUInt32 numVertexSlots = 0;

    // The remainder lets callers write k + 1 or g + 2 without wrapping the corner themselves.
    RwUInt16 Corner(RwInt32 t, RwInt32 k) const { return tri[t]->vertIndex[k % 3]; }
    bool Used(RwInt32 t, bool trial) const { return trial ? nodes[t].trialUsed : nodes[t].used; }

    static RwUInt32 Hash(RwUInt16 a, RwUInt16 b) { return (static_cast<RwUInt32>(a) << 16 | b) * 0x9E3779B1u; }

    bool Setup()
    {
        // A power of two lets tableMask replace a division. n triangles make at most 3n vertex
        // pairs, so with 6n or more slots the table is at most half full and the probing in Slot
        // ends at an empty slot: n = 10 gives 64 slots for up to 30 pairs.
        RwUInt32 capacity = 16;
        while (capacity < 6 * n) {
            capacity *= 2;
        }
        tableMask = capacity - 1;
        nodes = static_cast<Node *>(Allocate(sizeof(Node) * n, workHint));
        edges = static_cast<Edge *>(Allocate(sizeof(Edge) * 3 * n, workHint));
        table = static_cast<RwInt32 *>(Allocate(sizeof(RwInt32) * capacity, workHint));
        slotKey = static_cast<RwUInt32 *>(Allocate(sizeof(RwUInt32) * capacity, workHint));
        slotUsed = static_cast<RwUInt8 *>(Allocate(capacity, workHint));
        // A strip starts with three indices, each further triangle adds at most two, and
        // BuildStrip may add one for parity. A strip covering the whole run therefore needs at
        // most 2n + 2.
        forward.indices = static_cast<RwUInt16 *>(Allocate(sizeof(RwUInt16) * (2 * n + 4), stripHint));
        backward.indices = static_cast<RwUInt16 *>(Allocate(sizeof(RwUInt16) * (2 * n + 4), stripHint));
        touched = static_cast<RwInt32 *>(Allocate(sizeof(RwInt32) * n, workHint));
        if (!nodes || !edges || !table || !slotKey || !slotUsed || !forward.indices || !backward.indices || !touched) {
            return false;
        }
        std::memset(slotUsed, 0, capacity);
        for (RwUInt32 t = 0; t < n; ++t) {
            // The node is reset before its edges are added, because AddEdge raises the degree of
            // this triangle and of the earlier one it meets.
            nodes[t] = Node{{-1, -1, -1}, -1, -1, 0, 0, 0};
            for (RwInt32 k = 0; k < 3; ++k) {
                nodes[t].edges[k] = AddEdge(Corner(t, k), Corner(t, k + 1), static_cast<RwInt32>(t));
            }
        }
        // Linking waits until the edges of the whole run are known, since a later triangle can
        // still raise an earlier one's degree and so change its bucket.
        for (RwUInt32 t = 0; t < n; ++t) {
            Link(static_cast<RwInt32>(t));
        }
        unused = n;
        return true;
    }

    // The slot of the vertex pair (a, b): the one holding it, or the empty slot where it goes.
    // A slot once given to a pair keeps it; its chain of unclaimed edges may become empty.
    RwUInt32 Slot(RwUInt16 a, RwUInt16 b) const
    {
        const RwUInt32 key = static_cast<RwUInt32>(a) << 16 | b;
        RwUInt32 h = Hash(a, b) & tableMask;
        while (slotUsed[h] && slotKey[h] != key) {
            h = (h + 1) & tableMask;
        }
        return h;
    }

    // Claims the newest unclaimed edge stored as (b, a) for t, or makes a new edge (a, b).
    RwInt32 AddEdge(RwUInt16 a, RwUInt16 b, RwInt32 t)
    {
        // A neighbour with consistent winding stores the shared edge reversed. After triangle (0,
        // 1, 2), triangle (2, 1, 3) looks up its edge (2, 1) as (1, 2), finds it and claims it,
        // and both degrees become 1.
        const RwUInt32 reverse = Slot(b, a);
        if (slotUsed[reverse] && table[reverse] >= 0) {
            const RwInt32 e = table[reverse];
            Edge &edge = edges[e];
            edge.second = t;
            // Taking the claimed edge off the chain limits an edge to two triangles; another
            // triangle on the same vertex pair gets a different edge.
            table[reverse] = edge.nextSameKey;
            ++nodes[edge.first].degree;
            ++nodes[t].degree;
            return e;
        }
        const RwInt32 e = static_cast<RwInt32>(numEdges++);
        const RwUInt32 h = Slot(a, b);
        if (!slotUsed[h]) {
            slotUsed[h] = 1;
            slotKey[h] = static_cast<RwUInt32>(a) << 16 | b;
            table[h] = -1;
        }
        edges[e] = Edge{a, b, t, -1, table[h]};
        table[h] = e;
        return e;
    }

    RwInt32 Bucket(RwInt32 t) const { return nodes[t].degree < 3 ? nodes[t].degree : 3; }

    // Inserts at the head, so the triangle linked last is the first one Generate takes from the
    // bucket.
    void Link(RwInt32 t)
    {
        Node &node = nodes[t];
        const RwInt32 b = Bucket(t);
        node.prev = -1;
        node.next = buckets[b];
        if (buckets[b] >= 0) {
            nodes[buckets[b]].prev = t;
        }
        buckets[b] = t;
    }

    // Finds the bucket head through the current degree, so it has to run before the degree is
    // changed.
    void Unlink(RwInt32 t)
    {
        Node &node = nodes[t];
        if (node.prev >= 0) {
            nodes[node.prev].next = node.next;
        } else {
            buckets[Bucket(t)] = node.next;
        }
        if (node.next >= 0) {
            nodes[node.next].prev = node.prev;
        }
        node.next = node.prev = -1;
    }

    // The unused triangle across the edge other than t: the first triangle, else the second.
    RwInt32 Across(RwInt32 e, RwInt32 t, bool trial) const
    {
        const Edge &edge = edges[e];
        // Walk passes t = -1 to exclude nothing; the triangle it comes from is already marked
        // used.
        if (edge.first >= 0 && edge.first != t && !Used(edge.first, trial)) {
            return edge.first;
        }
        if (edge.second >= 0 && edge.second != t && !Used(edge.second, trial)) {
            return edge.second;
        }
        return -1;
    }

    // A trial sets trialUsed and notes the node, leaving degrees and buckets alone. A real marking
    // also takes the triangle out of its bucket and moves each unused neighbour down one bucket.
    void MarkUsed(RwInt32 t, bool trial)
    {
        if (trial) {
            nodes[t].trialUsed = 1;
            touched[numTouched++] = t;
            return;
        }
        nodes[t].used = nodes[t].trialUsed = 1;
        --unused;
        Unlink(t);
        for (RwInt32 k = 0; k < 3; ++k) {
            const RwInt32 other = Across(nodes[t].edges[k], t, false);
            if (other >= 0 && nodes[other].degree > 0) {
                Unlink(other);
                --nodes[other].degree;
                Link(other);
            }
        }
    }

    void ResetTrial()
    {
        for (RwUInt32 i = 0; i < numTouched; ++i) {
            nodes[touched[i]].trialUsed = nodes[touched[i]].used;
        }
        numTouched = 0;
    }

    // Continues the strip from edge e, whose vertices are the strip's last two indices; returns
    // the number of triangles added.
    RwUInt32 Walk(RwInt32 e, Strip &strip, bool trial)
    {
        RwUInt32 added = 0;
        RwInt32 swapEdge = -1;
        for (;;) {
            const RwInt32 t = Across(e, -1, trial);
            // With no unused triangle across the edge, the strip ends unchanged.
            if (t < 0) {
                break;
            }
            MarkUsed(t, trial);
            ++added;
            const RwInt32 *const te = nodes[t].edges;
            const RwInt32 k = te[0] == e ? 0 : te[1] == e ? 1 : 2;
            // b is the corner of t opposite edge e, the one vertex the strip does not yet end
            // with.
            const RwUInt16 b = Corner(t, k + 2);
            const RwUInt16 last = strip.indices[strip.count - 1];
            // s joins the strip's last index to b. Leaving through it costs one index, because
            // after b is appended those two are the strip's last pair.
            const RwInt32 s = Corner(t, k + 1) == last ? te[(k + 1) % 3] : te[(k + 2) % 3];
            if (Across(s, t, trial) >= 0) {
                strip.Append(b);
                e = s;
                continue;
            }
            for (RwInt32 j = 0; j < 3; ++j) {
                if (te[j] != e && te[j] != s) {
                    swapEdge = te[j];
                    break;
                }
            }
            // Turns the strip through the third edge by repeating the index before the last. A
            // strip ending 4, 5 that meets corner 6 becomes 4, 5, 4, 6: (4, 5, 4) is degenerate,
            // (5, 4, 6) is the triangle, and the walk goes on across edge 4-6.
            if (swapEdge >= 0 && strip.count % 2 == 0 && Across(swapEdge, t, trial) >= 0) {
                strip.Append(strip.indices[strip.count - 2]);
                strip.Append(b);
                e = swapEdge;
                continue;
            }
            // Neither exit can be taken, so the triangle is added as the last one of this walk.
            strip.Append(b);
            break;
        }
        return added;
    }

    // The starting corner from the start triangle's open edges.
    RwInt32 ChooseCorner(RwInt32 start) const
    {
        const bool o0 = Across(nodes[start].edges[0], start, false) >= 0;
        const bool o1 = Across(nodes[start].edges[1], start, false) >= 0;
        const bool o2 = Across(nodes[start].edges[2], start, false) >= 0;
        if (o1 && o2) {
            return 1;
        }
        if (o0 && o2) {
            return 2;
        }
        if (o0 && o1) {
            return 0;
        }
        if (o0) {
            return 2;
        }
        if (o1) {
            return 0;
        }
        return 1;
    }

    // Builds the strip of start with corner g first, forward and then backward; the result is in
    // `forward`. Returns the number of triangles it covers.
    RwUInt32 BuildStrip(RwInt32 start, RwInt32 g, bool trial)
    {
        MarkUsed(start, trial);
        forward.count = 0;
        forward.Append(Corner(start, g));
        forward.Append(Corner(start, g + 1));
        forward.Append(Corner(start, g + 2));
        RwUInt32 covered = 1 + Walk(nodes[start].edges[(g + 1) % 3], forward, trial);
        const RwInt32 back = nodes[start].edges[g % 3];
        // Tested after the forward walk, which may have used up the triangle behind the start.
        if (Across(back, start, trial) < 0) {
            return covered;
        }
        backward.count = 0;
        // Seeded with the start's first two corners swapped, so that the reversed strip runs
        // straight into the forward one.
        backward.Append(Corner(start, g + 1));
        backward.Append(Corner(start, g));
        covered += Walk(back, backward, trial);
        // Makes the prefix length even. With start (0, 1, 2) and backward indices 1, 0, 5, the
        // appended 0 gives the prefix 0, 5 and the strip 0, 5, 0, 1, 2, where the start triangle
        // sits at position 2.
        if (backward.count % 2 == 1) {
            backward.Append(backward.indices[backward.count - 2]);
        }
        // The backward strip reversed (without its first two indices) leads into the forward one,
        // at an even position, so the start triangle keeps its winding.
        const RwUInt32 prefix = backward.count - 2;
        // The old and new places can overlap, hence memmove and not memcpy.
        std::memmove(forward.indices + prefix, forward.indices, sizeof(RwUInt16) * forward.count);
        for (RwUInt32 i = 0; i < prefix; ++i) {
            forward.indices[i] = backward.indices[backward.count - 1 - i];
        }
        forward.count += prefix;
        return covered;
    }

    // Copies the strip out, because forward is reused for the next one.
    bool Emit(const Strip &strip)
    {
        std::memcpy(stripIndices + stripIndicesUsed, strip.indices, sizeof(RwUInt16) * strip.count);
        stripStart[numStrips] = stripIndicesUsed;
        stripCount[numStrips] = strip.count;
        stripIndicesUsed += strip.count;
        ++numStrips;
        return true;
    }

    bool Generate()
    {
        // Each triangle adds at most two indices to its strip and each strip at most four more.
        stripIndices =
            static_cast<RwUInt16 *>(Allocate(sizeof(RwUInt16) * (6 * static_cast<size_t>(n) + 4), stripHint));
        stripStart = static_cast<RwUInt32 *>(Allocate(sizeof(RwUInt32) * n, stripHint));
        stripCount = static_cast<RwUInt32 *>(Allocate(sizeof(RwUInt32) * n, stripHint));
        if (!stripIndices || !stripStart || !stripCount) {
            return false;
        }
        while (unused > 0) {
            // A triangle without unused neighbours becomes a strip of its own. There is no
            // neighbour whose degree would need lowering, so it is unlinked directly instead of
            // through MarkUsed.
            if (buckets[0] >= 0) {
                const RwInt32 t = buckets[0];
                forward.count = 0;
                for (RwInt32 k = 0; k < 3; ++k) {
                    forward.Append(Corner(t, k));
                }
                nodes[t].used = nodes[t].trialUsed = 1;
                --unused;
                Unlink(t);
                Emit(forward);
                continue;
            }
            RwInt32 start = -1;
            RwInt32 g = 0;
            if (opt.start == Start::Greedy) {
                ChooseGreedy(&start, &g);
            } else {
                // Unused triangles remain and bucket 0 is empty, so one of the other three has a
                // head. The lowest comes first, as a triangle with few neighbours left is closest
                // to being stranded.
                start = buckets[1] >= 0 ? buckets[1] : buckets[2] >= 0 ? buckets[2] : buckets[3];
                g = ChooseCorner(start);
                if (opt.start == Start::BestOfThree) {
                    RwUInt32 best = 0;
                    RwInt32 bestG = g;
                    for (RwInt32 i = 0; i < 3; ++i) {
                        const RwUInt32 covered = BuildStrip(start, (g + i) % 3, true);
                        ResetTrial();
                        // The strict comparison keeps the corner from ChooseCorner when several
                        // cover the same number.
                        if (covered > best) {
                            best = covered;
                            bestG = (g + i) % 3;
                        }
                    }
                    g = bestG;
                }
            }
            // The trials were reset and left other indices in forward, so the chosen strip is
            // built again, this time marking its triangles for good.
            BuildStrip(start, g, false);
            Emit(forward);
        }
        return true;
    }

    // Scores the forward walk of each candidate. Trial marks do not touch the bucket links, so the
    // lists can be followed during the search. The whole search runs again for each strip, so its
    // cost grows steeply with the size of the run.
    void ChooseGreedy(RwInt32 *start, RwInt32 *g)
    {
        RwInt64 best = INT32_MIN;
        for (RwInt32 b = 1; b <= 3; ++b) {
            for (RwInt32 t = buckets[b]; t >= 0; t = nodes[t].next) {
                for (RwInt32 k = 0; k < 3; ++k) {
                    MarkUsed(t, true);
                    forward.count = 0;
                    forward.Append(Corner(t, k));
                    forward.Append(Corner(t, k + 1));
                    forward.Append(Corner(t, k + 2));
                    const RwUInt32 added = Walk(nodes[t].edges[(k + 1) % 3], forward, true);
                    ResetTrial();
                    // Rewards triangles and charges for swaps: a walk adding 4 triangles without a
                    // swap has 7 indices and scores 3, and one adding 5 with one swap has 9 and
                    // also scores 3. The first candidate found wins a tie.
                    const RwInt64 score = 2 * static_cast<RwInt64>(added) - forward.count + 2;
                    if (score > best || *start < 0) {
                        best = score;
                        *start = t;
                        *g = k;
                    }
                }
            }
        }
    }

    // The newest remaining strip that begins with v, or -1.
    RwInt32 FindBeginning(RwUInt16 v)
    {
        if (v >= numVertexSlots) {
            return -1;
        }
        // Strips taken by Join are dropped from the chain here, when next met, so each is skipped
        // once.
        while (firstHeads[v] >= 0 && stripRemoved[firstHeads[v]]) {
            firstHeads[v] = stripNextSameFirst[firstHeads[v]];
        }
        return firstHeads[v];
    }

    bool Join()
    {
        RwUInt16 highest = 0;
        size_t capacity = 0;
        for (RwUInt32 s = 0; s < numStrips; ++s) {
            // Joining adds at most three indices before a strip, so six extra for each is enough.
            capacity += stripCount[s] + 6;
            const RwUInt16 first = stripIndices[stripStart[s]];
            highest = first > highest ? first : highest;
        }
        numVertexSlots = static_cast<RwUInt32>(highest) + 1;
        joined.indices = static_cast<RwUInt16 *>(Allocate(sizeof(RwUInt16) * capacity, stripHint));
        stripNextSameFirst = static_cast<RwInt32 *>(Allocate(sizeof(RwInt32) * numStrips, stripHint));
        stripRemoved = static_cast<RwUInt8 *>(Allocate(numStrips, stripHint));
        firstHeads = static_cast<RwInt32 *>(Allocate(sizeof(RwInt32) * numVertexSlots, stripHint));
        if (!joined.indices || !stripNextSameFirst || !stripRemoved || !firstHeads) {
            return false;
        }
        std::memset(stripRemoved, 0, numStrips);
        for (RwUInt32 v = 0; v < numVertexSlots; ++v) {
            firstHeads[v] = -1;
        }
        for (RwUInt32 s = 0; s < numStrips; ++s) {
            const RwUInt16 first = stripIndices[stripStart[s]];
            stripNextSameFirst[s] = firstHeads[first];
            firstHeads[first] = static_cast<RwInt32>(s);
        }
        RwInt32 head = static_cast<RwInt32>(numStrips) - 1;
        auto take = [&](RwInt32 s) {
            stripRemoved[s] = 1;
            std::memcpy(joined.indices + joined.count, stripIndices + stripStart[s], sizeof(RwUInt16) * stripCount[s]);
            joined.count += stripCount[s];
        };
        take(head);
        // Each round appends one strip: preferably one that begins with the last index, then one
        // that begins with the index before it, else the newest one left. While left is above zero
        // an untaken strip exists, so head stops at a valid index.
        for (RwUInt32 left = numStrips - 1; left > 0; --left) {
            while (stripRemoved[head]) {
                --head;
            }
            const RwUInt16 x = joined.indices[joined.count - 1];
            const RwUInt16 w = joined.indices[joined.count - 2];
            const bool odd = joined.count % 2 == 1;
            RwInt32 s = FindBeginning(x);
            if (s >= 0) {
                // The shared vertex already makes the triangles between the strips degenerate; the
                // extra index just moves the new strip to an even position.
                if (opt.keepWinding && odd) {
                    joined.Append(x);
                }
            } else if ((s = FindBeginning(w)) >= 0) {
                const RwUInt16 first = stripIndices[stripStart[s]];
                // Ending w, x and going on with w, w gives (w, x, w) and (x, w, w), both
                // degenerate. This index changes the parity, so the second one is needed when the
                // count was even.
                joined.Append(first);
                if (opt.keepWinding && !odd) {
                    joined.Append(first);
                }
            } else {
                s = head;
                const RwUInt16 first = stripIndices[stripStart[s]];
                // Repeating the last index and the next first one makes the link degenerate. After
                // 5 indices the keepWinding case adds x, first, first, and the new strip starts at
                // position 8.
                joined.Append(x);
                joined.Append(first);
                if (opt.keepWinding && odd) {
                    joined.Append(first);
                }
            }
            take(s);
        }
        return true;
    }
};

RpMeshHeader *GenerateStrips(RpBuildMesh *buildMesh, const Options &options)
{
    const RwInt32 count = buildMesh->numTriangles;
    RpBuildMeshTriangle **const sorted = rpBuildMeshSortByMaterial(buildMesh);
    if (!sorted) {
        return nullptr;
    }
    RwInt32 runs = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        // Runs are found by comparing neighbours, which relies on the sort having put equal
        // materials together.
        if (i == 0 || sorted[i]->material != sorted[i - 1]->material) {
            ++runs;
        }
    }
    if (runs > rpMESHMAXMESHES) {
        RwFree(sorted);
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, runs));
        return nullptr;
    }
    // Each run's joined strip, kept until the header is made.
    auto *const joined = static_cast<Strip *>(Allocate(sizeof(Strip) * (runs ? runs : 1), stripHint));
    auto *const materials = static_cast<RpMaterial **>(Allocate(sizeof(RpMaterial *) * (runs ? runs : 1), stripHint));
    bool ok = joined && materials;
    RwInt32 made = 0;
    RwUInt64 total = 0;
    for (RwInt32 begin = 0; ok && begin < count;) {
        RwInt32 end = begin + 1;
        while (end < count && sorted[end]->material == sorted[begin]->material) {
            ++end;
        }
        RunBuilder run(sorted + begin, static_cast<RwUInt32>(end - begin), options);
        ok = run.Build();
        if (ok) {
            joined[made] = run.joined;
            materials[made] = sorted[begin]->material;
            run.joined.indices = nullptr;  // now owned here
            total += joined[made].count;
            ++made;
        } else {
            // Join may have allocated the joined indices before another allocation failed, and the
            // builder's destructor leaves them alone.
            RwFree(run.joined.indices);
        }
        begin = end;
    }
    RpMeshHeader *header = nullptr;
    if (ok && total <= UINT32_MAX) {
        header = rpMeshHeaderAllocate(rpMESHHEADERTRISTRIP, runs, static_cast<RwUInt32>(total));
    }
    if (header) {
        RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
        // The indices of the meshes lie one after another directly behind the mesh array, inside
        // the header's own allocation.
        RwUInt16 *next = reinterpret_cast<RwUInt16 *>(meshes + runs);
        for (RwInt32 m = 0; m < runs; ++m) {
            meshes[m].indices = next;
            meshes[m].numIndices = joined[m].count;
            meshes[m].material = materials[m];
            std::memcpy(next, joined[m].indices, sizeof(RwUInt16) * joined[m].count);
            next += joined[m].count;
        }
    }
    // Success and failure both end here; made counts the strips taken over, so a run that failed
    // is not freed a second time.
    for (RwInt32 m = 0; m < made; ++m) {
        RwFree(joined[m].indices);
    }
    RwFree(joined);
    RwFree(materials);
    RwFree(sorted);
    return header;
}

}  // namespace

RpMeshHeader *RpBuildMeshGenerateDefaultTriStrip(RpBuildMesh *buildMesh, void *)
{
    return GenerateStrips(buildMesh, Options{Start::Heuristic, true});
}

RpMeshHeader *RpBuildMeshGenerateIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *)
{
    // Without keepWinding the joins are shorter, but a strip may start at an odd position and have
    // its triangles flipped.
    return GenerateStrips(buildMesh, Options{Start::Heuristic, false});
}

RpMeshHeader *RpBuildMeshGenerateBestStartTriStrip(RpBuildMesh *buildMesh, void *)
{
    return GenerateStrips(buildMesh, Options{Start::BestOfThree, true});
}

RpMeshHeader *RpBuildMeshGenerateBestStartIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *)
{
    return GenerateStrips(buildMesh, Options{Start::BestOfThree, false});
}

RpMeshHeader *RpBuildMeshGenerateGreedyTriStrip(RpBuildMesh *buildMesh, void *)
{
    return GenerateStrips(buildMesh, Options{Start::Greedy, true});
}

RpMeshHeader *RpBuildMeshGenerateGreedyIgnoreWindingTriStrip(RpBuildMesh *buildMesh, void *)
{
    return GenerateStrips(buildMesh, Options{Start::Greedy, false});
}

// Makes one mesh of three indices for each triangle, in the build mesh's own order. Nothing is
// sorted or shared, so a material appears once for each of its triangles.
RpMeshHeader *RpBuildMeshGenerateTrivialTriStrip(RpBuildMesh *buildMesh, void *)
{
    const RwInt32 count = buildMesh->numTriangles;
    RpMeshHeader *const header = rpMeshHeaderAllocate(rpMESHHEADERTRISTRIP, count, 3 * static_cast<RwUInt32>(count));
    if (!header) {
        return nullptr;
    }
    header->serialNum = 0;
    RpMesh *const meshes = rpMeshHeaderGetMeshes(header);
    RwUInt16 *next = reinterpret_cast<RwUInt16 *>(meshes + count);
    for (RwInt32 i = 0; i < count; ++i) {
        const RpBuildMeshTriangle &triangle = buildMesh->meshTriangles[i];
        meshes[i].indices = next;
        meshes[i].numIndices = 3;
        meshes[i].material = triangle.material;
        for (RwInt32 k = 0; k < 3; ++k) {
            *next++ = triangle.vertIndex[k];
        }
    }
    return header;
}
