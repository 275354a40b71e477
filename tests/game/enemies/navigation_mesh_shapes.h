// Navigation meshes built to fill the limits of the path search, as the bytes of a
// "wbID_NAVIGATIONMESH" resource: a zigzag corridor whose path turns at every row (its paths
// fill the shared point pool of 10,000 points), and a comb whose search fills the open list of
// 1,000 triangles just as the goal's triangle has to go on it.
#pragma once

#include "tests/game/enemies/enemies_fixture.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace enemies_test {

struct MeshPoint {
    float x, y;
    auto operator<=>(const MeshPoint &) const = default;
};

// Triangles given by their corners: equal corners are one vertex, and two triangles that share
// an edge are neighbours across it (neighbour i across corner i to corner i + 1, so the order of
// the corners is the order in which a search meets the neighbours).
class MeshShape {
public:
    // The new triangle's index.
    uint32_t Add(MeshPoint a, MeshPoint b, MeshPoint c)
    {
        m_triangles.push_back({Vertex(a), Vertex(b), Vertex(c)});
        return uint32_t(m_triangles.size() - 1);
    }
    // The rectangle [x0, x1] x [y0, y1] as two triangles, cut along the diagonal from its corner
    // at the (cx, cy) end (each 0 for the low end, 1 for the high one) to the opposite corner.
    void AddRectangle(float x0, float y0, float x1, float y1, int cx, int cy)
    {
        const MeshPoint p = {cx ? x1 : x0, cy ? y1 : y0}, q = {cx ? x0 : x1, cy ? y0 : y1};
        Add(p, {p.x, q.y}, q);
        Add(p, q, {q.x, p.y});
    }
    size_t GetTriangleCount() const { return m_triangles.size(); }

    std::vector<uint8_t> Bytes() const
    {
        std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
        for (uint32_t t = 0; t < m_triangles.size(); ++t)
            for (int k = 0; k < 3; ++k)
                edges[Edge(t, k)].push_back(t);
        enemies_test::Bytes b;
        b.Word(uint32_t(m_points.size())).Word(uint32_t(m_triangles.size()));
        for (const MeshPoint &p : m_points)
            b.Float(p.x).Float(p.y);
        for (uint32_t t = 0; t < m_triangles.size(); ++t) {
            for (const uint32_t corner : m_triangles[t])
                b.Word(corner);
            for (int k = 0; k < 3; ++k) {
                uint32_t neighbour = 0xFFFFFFFFu;
                for (const uint32_t other : edges.at(Edge(t, k)))
                    if (other != t)
                        neighbour = other;
                b.Word(neighbour);
            }
        }
        return b.data;
    }

private:
    uint32_t Vertex(MeshPoint p)
    {
        const auto [place, added] = m_indices.emplace(p, uint32_t(m_points.size()));
        if (added)
            m_points.push_back(p);
        return place->second;
    }
    std::pair<uint32_t, uint32_t> Edge(uint32_t t, int k) const
    {
        const uint32_t a = m_triangles[t][k], b = m_triangles[t][(k + 1) % 3];
        return {std::min(a, b), std::max(a, b)};
    }

    std::vector<MeshPoint> m_points;
    std::map<MeshPoint, uint32_t> m_indices;
    std::vector<std::array<uint32_t, 3>> m_triangles;
};

// A corridor one unit wide that climbs `rows` rows, each between the lines y = r and y = r + 1
// and leaning two units right or left: the line y = j is crossed on [0, 1] for even j and on
// [2, 3] for odd j. From kStart in the first row to End(rows) in the last, the path turns at the
// inner corner of every line between (Turn(j)), so that it holds rows + 1 points. Two triangles
// a row.
struct ZigzagCorridor {
    static constexpr MeshPoint kStart = {1.1f, 0.4f};

    explicit ZigzagCorridor(uint32_t rows)
    {
        const auto left = [](uint32_t line) { return MeshPoint{line % 2 ? 2.0f : 0.0f, float(line)}; };
        for (uint32_t r = 0; r < rows; ++r) {
            const MeshPoint l0 = left(r), l1 = left(r + 1), r0 = {l0.x + 1, l0.y}, r1 = {l1.x + 1, l1.y};
            shape.Add(l0, r0, r1);
            shape.Add(l0, r1, l1);
        }
    }
    // A point of the last row.
    static MeshPoint End(uint32_t rows)
    {
        const uint32_t r = rows - 1;
        const float leftX = r % 2 ? 2.0f - 2.0f * 0.4f : 2.0f * 0.4f;
        return {leftX + 0.3f, float(r) + 0.4f};
    }
    // Where the path crosses the line y = j (0 < j < rows).
    static MeshPoint Turn(uint32_t j) { return {j % 2 ? 2.0f : 1.0f, float(j)}; }

    MeshShape shape;
};

// A comb. Its spine is a strip of 1,999 triangles along the band 0 <= y <= 1, from the start's
// triangle at its left end to the goal's at its right end (x 999 to 1000): up triangles
// (i, 0) (i + 0.5, 1) (i + 1, 0), down triangles between them, and on the top edge of each down
// triangle a tooth 1,000 units tall. A search from kStart toward the goal walks along the spine
// and puts each tooth on the open list before the next spine triangle, and expands no tooth
// (each costs more than the whole spine): after the 999th tooth the list is full and the goal's
// triangle is refused. A bypass, a corridor one unit wide that goes 200 units down, along and
// up again, leaves the start's triangle through its bottom edge and comes to the goal's bottom
// edge; it costs more than the spine, so that its end is searched after the refusal. With
// `joined` false it stops a unit short of the goal.
struct FullOpenListComb {
    static constexpr MeshPoint kStart = {0.5f, 0.25f};
    static constexpr MeshPoint kGoal = {999.5f, 0.25f};
    // A goal halfway along the spine, met while the list has room.
    static constexpr MeshPoint kEarlyGoal = {500.5f, 0.25f};
    static constexpr uint32_t kSpineSteps = 999;
    static constexpr float kToothHeight = 1000.0f;
    static constexpr float kBypassDepth = 200.0f;
    // The inner corners of the bypass, where a path along it turns.
    static constexpr MeshPoint kBypassTurns[2] = {{1.0f, 1.0f - kBypassDepth}, {999.0f, 1.0f - kBypassDepth}};

    explicit FullOpenListComb(bool joined)
    {
        const auto bottom = [](uint32_t i) { return MeshPoint{float(i), 0.0f}; };
        const auto top = [](uint32_t i) { return MeshPoint{float(i) + 0.5f, 1.0f}; };
        for (uint32_t i = 0; i < kSpineSteps; ++i) {
            // Up: the previous spine triangle, the next, then the bottom edge.
            shape.Add(bottom(i), top(i), bottom(i + 1));
            // Down: the tooth first, then the next spine triangle.
            shape.Add(top(i), top(i + 1), bottom(i + 1));
            shape.Add(top(i), top(i + 1), {float(i) + 1.0f, 1.0f + kToothHeight});
        }
        shape.Add(bottom(kSpineSteps), top(kSpineSteps), bottom(kSpineSteps + 1));
        // The bypass: down, a corner, along, a corner, up. Each piece is cut so that the edges
        // it is entered and left by lie in different triangles (a corner through the corner of
        // its turn), which keeps every triangle of the bypass to two neighbours.
        const float low = -kBypassDepth, high = low + 1.0f;
        shape.AddRectangle(0, high, 1, 0, 0, 1);
        shape.AddRectangle(0, low, 1, high, 1, 1);
        shape.AddRectangle(1, low, 999, high, 0, 1);
        shape.AddRectangle(999, low, 1000, high, 0, 1);
        shape.AddRectangle(999, high, 1000, joined ? 0.0f : -1.0f, 0, 1);
    }

    MeshShape shape;
};

}  // namespace enemies_test
