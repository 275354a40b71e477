// Rail path graphs built to fill the limits of the path search, as the bytes of a
// "qelID_RAILPATH" resource: a chain as long as asked for (its paths fill the shared point pool
// of 10,000 points), and a tree whose search fills the open list of 1,000 vertices before the
// vertex of its goal can go on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace test_support {

struct RailPoint {
    float x, y;
    bool operator==(const RailPoint &) const = default;
};

// The vertices, the rail edges (both ways, each vertex's rails in the order the pairs come) and
// the Delaunay edges (the same) of a graph.
struct RailGraph {
    std::vector<RailPoint> points;
    std::vector<std::pair<uint32_t, uint32_t>> rails;
    std::vector<std::pair<uint32_t, uint32_t>> delaunay;

    // The resource: n, n vertices of five words (x, y, rail count, Delaunay count, first), m,
    // m neighbour words (each vertex's rails, then its Delaunay neighbours).
    std::vector<uint8_t> Bytes() const
    {
        std::vector<std::vector<uint32_t>> railLists(points.size()), delaunayLists(points.size());
        for (const auto &[a, b] : rails) {
            railLists[a].push_back(b);
            railLists[b].push_back(a);
        }
        for (const auto &[a, b] : delaunay) {
            delaunayLists[a].push_back(b);
            delaunayLists[b].push_back(a);
        }
        std::vector<uint8_t> bytes;
        const auto word = [&bytes](uint32_t w) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(w >> (8 * i)));
        };
        const auto real = [&word](float f) {
            uint32_t w;
            std::memcpy(&w, &f, sizeof w);
            word(w);
        };
        word(uint32_t(points.size()));
        uint32_t first = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            real(points[i].x);
            real(points[i].y);
            word(uint32_t(railLists[i].size()));
            word(uint32_t(delaunayLists[i].size()));
            word(first);
            first += uint32_t(railLists[i].size() + delaunayLists[i].size());
        }
        word(first);
        for (size_t i = 0; i < points.size(); ++i) {
            for (const uint32_t n : railLists[i])
                word(n);
            for (const uint32_t n : delaunayLists[i])
                word(n);
        }
        return bytes;
    }
};

// Vertices 0 .. count - 1 at (i, 0), each joined to the next by a rail and a Delaunay edge. A
// path from the first to the last holds `count` points.
inline RailGraph ChainGraph(uint32_t count)
{
    RailGraph graph;
    for (uint32_t i = 0; i < count; ++i) {
        graph.points.push_back({float(i), 0.0f});
        if (i > 0) {
            graph.rails.emplace_back(i - 1, i);
            graph.delaunay.emplace_back(i - 1, i);
        }
    }
    return graph;
}

// A tree whose search fills the open list. From the start S (0, 0), the search toward a goal at
// x = 100 expands four hubs first (each a step from S toward the goal), which put their
// 4 x 251 leaves (at x = -50) on the open list, more than it holds; then the branch B (at
// x = -5), whose rails lead to a far vertex Y, which fills the list's last entry, and to the two
// goals, for which there is no room. The leaf L (the first hub's first leaf) has a rail to the
// goal kReachable as well, which its expansion finds once the list has room again; nothing but
// B leads to the goal kCutOff. Both goals are Delaunay neighbours of S, so that the walk to the
// vertex nearest a point finds them.
struct FullOpenListGraph {
    static constexpr uint32_t kStart = 0;
    static constexpr uint32_t kFirstHub = 1;
    static constexpr uint32_t kHubs = 4;
    static constexpr uint32_t kLeavesPerHub = 251;
    static constexpr uint32_t kBranch = 5;
    static constexpr uint32_t kReachable = 6;
    static constexpr uint32_t kCutOff = 7;
    static constexpr uint32_t kFar = 8;
    static constexpr uint32_t kFirstLeaf = 9;

    FullOpenListGraph()
    {
        graph.points = {{0, 0}};
        for (uint32_t k = 0; k < kHubs; ++k)
            graph.points.push_back({1.0f, 0.25f * float(k)});
        graph.points.push_back({-5.0f, 0.0f});   // B
        graph.points.push_back({100.0f, 0.0f});  // kReachable
        graph.points.push_back({100.0f, 0.5f});  // kCutOff
        graph.points.push_back({-60.0f, 0.0f});  // Y
        for (uint32_t k = 0; k < kHubs; ++k)
            for (uint32_t j = 0; j < kLeavesPerHub; ++j)
                graph.points.push_back({-50.0f, float(j) - float(kLeavesPerHub / 2)});
        for (uint32_t k = 0; k < kHubs; ++k)
            graph.rails.emplace_back(kStart, kFirstHub + k);
        graph.rails.emplace_back(kStart, kBranch);
        for (uint32_t k = 0; k < kHubs; ++k)
            for (uint32_t j = 0; j < kLeavesPerHub; ++j)
                graph.rails.emplace_back(kFirstHub + k, kFirstLeaf + k * kLeavesPerHub + j);
        graph.rails.emplace_back(kBranch, kFar);
        graph.rails.emplace_back(kBranch, kReachable);
        graph.rails.emplace_back(kBranch, kCutOff);
        graph.rails.emplace_back(kFirstLeaf, kReachable);
        graph.delaunay = {{kStart, kReachable}, {kStart, kCutOff}, {kReachable, kCutOff}};
    }

    RailPoint Point(uint32_t vertex) const { return graph.points[vertex]; }
    RailGraph graph;
};

}  // namespace test_support
