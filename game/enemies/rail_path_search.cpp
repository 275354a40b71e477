// The rail path's path requests and its A* search over the rail edges.
#include "framework/runtime/game_clocks.h"
#include "game/enemies/rail_path.h"

#include <algorithm>
#include <cmath>

namespace {

float Distance(const SRailPathVertex &v, const RwV2d &p)
{
    const float dx = v.x - p.x, dy = v.y - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

CRailPathPath *CRailPath::RequestPath(const RwV2d &from, const RwV2d &to, int32_t priority)
{
    return m_requests.Submit(from, to, priority, 0.0f, int32_t(GetGameClockMs()));
}

bool CRailPath::SetPathEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to)
{
    return m_requests.SetEnds(request, from, to);
}

void CRailPath::ReleasePath(CRailPathPath *request) { m_requests.Release(request); }

void CRailPath::UpdateSearch()
{
    if (CRailPathPath *const request = m_requests.Head())
        Search(request);
}

void CRailPath::Search(CRailPathPath *request)
{
    const auto key = [this](uint16_t v) { return m_vertices[v].cost + m_vertices[v].estimate; };
    if (request->status == CRailPathPath::kQueued) {
        const RwV2d from = request->points.First()->value;
        const RwV2d to = request->points.Last()->value;
        const int32_t start = FindNearestVertex(from.x, from.y, 0);
        const int32_t goal = FindNearestVertex(to.x, to.y, 0);
        m_open.Clear();
        std::fill(m_states.begin(), m_states.end(), uint8_t(0));
        request->status = CRailPathPath::kSearching;
        request->goal = goal;
        if (start < 0) {
            // An empty graph leads nowhere.
            request->status = CRailPathPath::kNoPath;
            m_requests.PopHead();
            return;
        }
        SRailPathVertex &s = m_vertices[size_t(start)];
        s.cost = 0.0f;
        s.estimate = Distance(s, to);
        s.parent = -1;
        m_states[size_t(start)] = 1;
        m_open.Push(uint16_t(start), key);
    }
    const RwV2d target = request->points.Last()->value;
    // A vertex the full open list refused goes back to new, so that another neighbour may open
    // it once there is room; a search that ends without the goal after a refusal ran out of room
    // rather than finding no path.
    bool refused = false;
    while (!m_open.IsEmpty()) {
        const uint16_t c = m_open.PopMin(key);
        m_states[c] = 2;
        if (int32_t(c) == request->goal) {
            m_requests.PopHead();
            WritePath(request, c);
            return;
        }
        const SRailPathVertex &vc = m_vertices[c];
        for (uint32_t i = vc.first; i < uint32_t(vc.first) + vc.railCount; ++i) {
            const uint16_t v = m_neighbours[i];
            if (m_states[v] == 2)
                continue;
            SRailPathVertex &vv = m_vertices[v];
            const float cost = vc.cost + kRailEdgeCost;
            const float estimate = Distance(vv, target);
            if (m_states[v] == 1) {
                if (vv.cost + vv.estimate > cost + estimate) {
                    vv.cost = cost;
                    vv.estimate = estimate;
                    vv.parent = c;
                    const size_t place = m_open.Find(v);
                    if (place < m_open.Size())
                        m_open.SiftUp(place, key);
                }
            } else {
                vv.cost = cost;
                vv.estimate = estimate;
                vv.parent = c;
                m_states[v] = 1;
                if (!m_open.Push(v, key)) {
                    m_states[v] = 0;
                    refused = true;
                }
            }
        }
    }
    m_requests.PopHead();
    if (refused)
        request->RanOutOfOpenList("vertices");
    else
        request->status = CRailPathPath::kNoPath;
}

void CRailPath::WritePath(CRailPathPath *request, uint16_t goal)
{
    // The parents lead back to the start vertex; each step of the walk is a vertex met once, so
    // the walk is no longer than the graph. The points are counted first: a path is written
    // whole or not at all.
    const auto walk = [this, goal](auto &&visit) {
        int32_t v = goal;
        for (size_t steps = 0; v >= 0 && steps < m_vertices.size(); ++steps) {
            visit(RwV2d{m_vertices[size_t(v)].x, m_vertices[size_t(v)].y});
            v = m_vertices[size_t(v)].parent;
        }
    };
    // The points put in front of the target, each unless it equals the one in front already.
    size_t needed = 0;
    RwV2d front = request->points.Last()->value;
    walk([&needed, &front](const RwV2d &p) {
        if (p.x != front.x || p.y != front.y) {
            ++needed;
            front = p;
        }
    });
    // The start point goes back to the pool first.
    const size_t room = m_requests.GetPointPool().GetFreeCount() + (request->points.Size() - 1);
    if (needed > room) {
        request->RanOutOfPoints(needed + 1, room + 1);
        return;
    }
    request->status = CRailPathPath::kDone;
    request->points.PopFront();
    walk([request](const RwV2d &p) {
        const auto *front = request->points.First();
        if (request->points.IsEmpty() || front->value.x != p.x || front->value.y != p.y)
            request->points.PushFront(p);
    });
    request->time = int32_t(GetGameClockMs());
}
