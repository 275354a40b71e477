/*
 * Loads a mesh of linked triangles and answers path requests on it, at most one each running tick.
 * RequestPath puts a request in the queue; UpdateSearch takes the head, and Search runs A* from
 * triangle to triangle, leaving parent links in m_search. Funnel follows those links from the goal
 * back to the start and pulls the corridor into a short line of points, written into the request.
 * Search and Funnel share m_search, so a Funnel call is valid only straight after the Search that
 * gave its goal. The last mesh loaded is the current one.
 */
#include "game/enemies/navigation_mesh.h"

#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"

#include <cmath>

namespace {

CNavigationMeshResource g_navigationMeshResource;
CNavigationMesh *g_current = nullptr;

// A vertex is two reals; a triangle is three corner indices followed by three neighbour indices,
// four bytes each.
constexpr uint32_t kVertexBytes = 8;
constexpr uint32_t kTriangleBytes = 24;
// The point of the start, which belongs to no triangle of the corridor.
constexpr int32_t kStartTriangle = -2;

// Positive when w lies counter-clockwise of u, with x to the right and y up; left and right in the
// funnel rest on this sign.
float Cross(const RwV2d &u, const RwV2d &w) { return u.x * w.y - u.y * w.x; }
RwV2d Sub(const RwV2d &a, const RwV2d &b) { return {a.x - b.x, a.y - b.y}; }
float LengthSquared(const RwV2d &v) { return v.x * v.x + v.y * v.y; }
float Distance(const RwV2d &a, const RwV2d &b) { return std::sqrt(LengthSquared(Sub(a, b))); }

// The funnel of one path, built backwards from the target: every point is put in front.
class CFunnel {
public:
    CFunnel(CPointList &points, const RwV2d &target, float radius) : m_points(points), m_radius(radius)
    {
        // The target is the first apex and the first point put, so it ends up last in the finished
        // path.
        m_apex = target;
        Put(target);
    }

    // The points of the path so far, whether or not the pool had room for them all.
    size_t GetPointCount() const { return m_count; }

    // Like AddPortal, returns the triangle from which the walk goes on: the one passed in when the
    // walk may proceed, or an earlier one when the path turned at a corner and the portals after
    // it must be added again.
    int32_t AddPoint(const RwV2d &q, int32_t triangle)
    {
        // Nearer than about 0.03 to the apex the point is already in the path, so it is not put
        // twice.
        if (LengthSquared(Sub(q, m_apex)) < 0.001f)
            return triangle;
        if (!m_portal)
            return MoveApex(q, triangle);
        // A point outside the funnel cannot be reached straight from the apex: the path first
        // turns at the corner on that side. The caller then comes back with the same point later.
        switch (Side(q)) {
        case 1:
            return MoveApex(m_right, m_rightTriangle);
        case -1:
            return MoveApex(m_left, m_leftTriangle);
        default:
            return MoveApex(q, triangle);
        }
    }

    int32_t AddPortal(const RwV2d &p, const RwV2d &q, int32_t triangle)
    {
        // The corners come in the triangle's own order, so the sign sorts them. From apex (0,0), p
        // (-1,1) and q (1,1) give -2, which makes p the left one.
        const float o = Cross(Sub(p, m_apex), Sub(q, m_apex));
        RwV2d left, right;
        if (o < -0.001f) {
            left = p;
            right = q;
        } else if (o > 0.001f) {
            left = q;
            right = p;
        } else {
            // A portal seen edge-on: its nearer corner is the point.
            const bool pNearer = LengthSquared(Sub(p, m_apex)) < LengthSquared(Sub(q, m_apex));
            return AddPoint(pNearer ? p : q, triangle);
        }
        if (m_radius != 0.0f) {
            const RwV2d d = Sub(right, left);
            const float width = LengthSquared(d);
            // A portal the agent cannot pass with its radius clear of both sides is crossed at
            // its middle.
            if (width <= 4.0f * m_radius * m_radius)
                return AddPoint({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f}, triangle);
            // Both corners move inwards by the radius. With radius 1 a portal 10 wide gives 0.1,
            // and 8 remain between the corners.
            const float scale = m_radius / std::sqrt(width);
            left = {left.x + d.x * scale, left.y + d.y * scale};
            right = {right.x - d.x * scale, right.y - d.y * scale};
        }
        // The first portal after a turn, or after the target, opens the funnel as it is.
        if (!m_portal) {
            m_left = left;
            m_right = right;
            m_leftTriangle = m_rightTriangle = triangle;
            m_portal = true;
            return triangle;
        }
        // Both sides are judged against the old funnel before either is changed. A new left corner
        // beyond the right side, or a new right corner beyond the left, means the portal lies
        // wholly outside, so the path turns at that side's corner.
        const int sl = Side(left), sr = Side(right);
        if (sl == 1)
            return MoveApex(m_right, m_rightTriangle);
        if (sr == -1)
            return MoveApex(m_left, m_leftTriangle);
        // A corner inside narrows the funnel. One outside on its own side would widen it, so the
        // old corner and its triangle stay.
        if (sl == 0) {
            m_left = left;
            m_leftTriangle = triangle;
        }
        if (sr == 0) {
            m_right = right;
            m_rightTriangle = triangle;
        }
        return triangle;
    }

private:
    // Tells where q lies seen from the apex: 1 on or beyond the right side, -1 on or beyond the
    // left, 0 strictly between. With apex (0,0), left (-1,1) and right (1,1), the point (0,1)
    // gives 0 and (2,1) gives 1. Needs an open portal.
    int Side(const RwV2d &q) const
    {
        if (Cross(Sub(m_right, m_apex), Sub(q, m_apex)) <= 0.0f)
            return 1;
        if (Cross(Sub(m_apex, m_left), Sub(q, m_left)) > 0.0f)
            return 0;
        return -1;
    }
    int32_t MoveApex(const RwV2d &point, int32_t triangle)
    {
        Put(point);
        m_apex = point;
        // The old sides were seen from the old apex and mean nothing from the new one, so the next
        // portal starts afresh.
        m_portal = false;
        return triangle;
    }
    // In front of the points; once the pool has had no room, the rest are only counted.
    void Put(const RwV2d &point)
    {
        // Counted even without room, so that UpdateSearch can compare the points needed with those
        // that were free. Since m_room never returns to true, no later point can slip in behind a
        // gap.
        ++m_count;
        if (m_room)
            m_room = m_points.PushFront(point);
    }

    CPointList &m_points;
    float m_radius;
    RwV2d m_apex = {0.0f, 0.0f};
    RwV2d m_left = {0.0f, 0.0f}, m_right = {0.0f, 0.0f};
    int32_t m_leftTriangle = -1, m_rightTriangle = -1;
    bool m_portal = false;
    size_t m_count = 0;
    bool m_room = true;
};

}  // namespace

CNavigationMeshResource &GetNavigationMeshResource() { return g_navigationMeshResource; }

CNavigationMesh *CNavigationMeshResource::Create(RwStream *stream, uint32_t size)
{
    // The placeholder stands for a mesh whose data is sound; the data is read only to know that.
    std::vector<RwV2d> vertices;
    std::vector<CNavigationMesh::STriangle> triangles;
    std::string problem;
    if (!CNavigationMesh::ReadData(stream, size, vertices, triangles, problem)) {
        GetDebugStream() << "navigation mesh refused: " << problem << std::endl;
        return nullptr;
    }
    // The new mesh holds none of the data just read; it stays empty until its own Load succeeds.
    return new CNavigationMesh();
}

CNavigationMesh *CNavigationMesh::GetCurrent() { return g_current; }

CNavigationMesh::~CNavigationMesh()
{
    // The delegate was added only by a successful Read.
    if (m_loaded)
        RunningTickEvent.RemoveDelegate(this, &CNavigationMesh::UpdateSearch);
    // Another mesh may have become current since, and it must stay so.
    if (g_current == this)
        g_current = nullptr;
}

bool CNavigationMesh::Load(RwStream *stream, uint32_t size, std::string &problem)
{
    if (Read(stream, size, problem))
        return true;
    GetDebugStream() << "navigation mesh refused: " << problem << std::endl;
    return false;
}

// Checks counts, sizes and indices before it returns true. After a failure the vectors may hold
// part of the data, so callers must not use them.
bool CNavigationMesh::ReadData(RwStream *stream, uint32_t size, std::vector<RwV2d> &vertices,
                               std::vector<STriangle> &triangles, std::string &problem)
{
    vertices.clear();
    triangles.clear();
    RwUInt8 head[8];
    if (!stream || size < 8 || RwStreamRead(stream, head, 8) != 8) {
        problem = "no vertex and triangle counts";
        return false;
    }
    const uint32_t v = rwRecordGetUInt32(head), t = rwRecordGetUInt32(head + 4);
    // Without triangles the vertices are not stored: the counts alone are the mesh.
    const uint64_t held = t == 0 ? 0 : uint64_t(v) * kVertexBytes + uint64_t(t) * kTriangleBytes;
    // The sizes must match exactly, and this is known before the vectors are resized, so false
    // counts cannot ask for huge memory. Four vertices and two triangles hold 32 + 48 bytes, so
    // size must be 88. The 64-bit sums cannot overflow.
    if (held > uint64_t(size) - 8) {
        problem = "cut short: " + std::to_string(v) + " vertices and " + std::to_string(t) + " triangles";
        return false;
    }
    if (held < uint64_t(size) - 8) {
        problem = std::to_string(v) + " vertices and " + std::to_string(t) + " triangles leave " +
                  std::to_string(uint64_t(size) - 8 - held) + " bytes of the mesh unaccounted for";
        return false;
    }
    if (t == 0)
        return true;
    vertices.resize(v);
    for (RwV2d &p : vertices) {
        RwUInt8 bytes[kVertexBytes];
        if (RwStreamRead(stream, bytes, kVertexBytes) != kVertexBytes) {
            problem = "cut short in its vertices";
            return false;
        }
        p = {rwRecordGetReal(bytes), rwRecordGetReal(bytes + 4)};
    }
    triangles.resize(t);
    for (uint32_t i = 0; i < t; ++i) {
        RwUInt8 bytes[kTriangleBytes];
        if (RwStreamRead(stream, bytes, kTriangleBytes) != kTriangleBytes) {
            problem = "cut short in its triangles";
            return false;
        }
        STriangle &triangle = triangles[i];
        for (int k = 0; k < 3; ++k) {
            triangle.corner[k] = rwRecordGetUInt32(bytes + 4 * k);
            // Neighbour k lies across the edge from corner k to corner k + 1, the last edge
            // running back to corner 0; Funnel finds its portals by this order.
            triangle.neighbour[k] = rwRecordGetUInt32(bytes + 12 + 4 * k);
            // Centroid, FindTriangle and Search index with these values unchecked, so a bad one
            // has to be stopped here.
            if (triangle.corner[k] >= v) {
                problem = "triangle " + std::to_string(i) + " has a corner that is no vertex";
                return false;
            }
            if (triangle.neighbour[k] != kNoNeighbour && triangle.neighbour[k] >= t) {
                problem = "triangle " + std::to_string(i) + " has a neighbour that is no triangle";
                return false;
            }
        }
    }
    return true;
}

bool CNavigationMesh::Read(RwStream *stream, uint32_t size, std::string &problem)
{
    if (m_loaded) {
        problem = "a mesh is loaded only once";
        return false;
    }
    // Read into locals first: a refused stream leaves the mesh unloaded and unchanged, and Load
    // may be tried again.
    std::vector<RwV2d> vertices;
    std::vector<STriangle> triangles;
    if (!ReadData(stream, size, vertices, triangles, problem))
        return false;
    // A mesh without triangles gets no request queue, and RequestPath then returns null.
    if (!triangles.empty())
        m_requests = std::make_unique<CPathRequests>();
    m_vertices = std::move(vertices);
    m_triangles = std::move(triangles);
    // One search record and one visited flag per triangle, under the triangle's index.
    m_search.assign(m_triangles.size(), SSearch());
    m_visited.assign(m_triangles.size(), false);
    m_loaded = true;
    RunningTickEvent.AddDelegate(this, &CNavigationMesh::UpdateSearch, 0, "CNavigationMesh::UpdateSearch");
    g_current = this;
    return true;
}

RwV2d CNavigationMesh::Centroid(uint32_t triangle) const
{
    const STriangle &t = m_triangles[triangle];
    const RwV2d &a = m_vertices[t.corner[0]], &b = m_vertices[t.corner[1]], &c = m_vertices[t.corner[2]];
    return {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f};
}

// Takes the first triangle in stored order that holds the point, or -1 when none does.
int32_t CNavigationMesh::FindTriangle(const RwV2d &point) const
{
    for (size_t i = 0; i < m_triangles.size(); ++i) {
        const STriangle &t = m_triangles[i];
        bool side[3];
        for (int k = 0; k < 3; ++k) {
            const RwV2d &p = m_vertices[t.corner[k]];
            const RwV2d &next = m_vertices[t.corner[(k + 1) % 3]];
            side[k] = Cross(Sub(next, p), Sub(point, p)) < 0.0f;
        }
        // Inside means the same side of all three edges, whichever way the corners run. A point
        // exactly on an edge gives false there, so it is inside a counter-clockwise triangle and
        // outside a clockwise one.
        if (side[0] == side[1] && side[1] == side[2])
            return int32_t(i);
    }
    return -1;
}

CRailPathPath *CNavigationMesh::RequestPath(const RwV2d &from, const RwV2d &to, int32_t priority, float radius)
{
    if (!m_requests)
        return nullptr;
    return m_requests->Submit(from, to, priority, radius, int32_t(GetGameClockMs()));
}

bool CNavigationMesh::SetPathEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to)
{
    return m_requests && m_requests->SetEnds(request, from, to);
}

void CNavigationMesh::ReleasePath(CRailPathPath *request)
{
    if (m_requests)
        m_requests->Release(request);
}

// Returns the goal's triangle, or -1 when an end lies off the mesh or the open list runs empty.
// refused tells whether the open list turned a triangle away on the way.
int32_t CNavigationMesh::Search(const RwV2d &from, const RwV2d &to, bool &refused)
{
    refused = false;
    // The open list is ordered by this sum read from m_search, so an entry whose cost changes
    // there must be moved in the list as well.
    const auto key = [this](int32_t i) { return m_search[size_t(i)].cost + m_search[size_t(i)].estimate; };
    m_open.Clear();
    // Clearing the flags is enough to start anew: the records of an earlier search stay in
    // m_search but are not read until overwritten.
    m_visited.assign(m_triangles.size(), false);
    const int32_t a = FindTriangle(from), b = FindTriangle(to);
    if (a < 0 || b < 0)
        return -1;
    m_search[size_t(a)] = SSearch{true, -1, 0.0f, Distance(to, Centroid(uint32_t(a)))};
    m_visited[size_t(a)] = true;
    m_open.Push(a, key);
    while (!m_open.IsEmpty()) {
        const int32_t e = m_open.PopMin(key);
        m_search[size_t(e)].open = false;
        if (e == b)
            return b;
        const RwV2d ce = Centroid(uint32_t(e));
        for (const uint32_t neighbour : m_triangles[size_t(e)].neighbour) {
            if (neighbour == kNoNeighbour)
                continue;
            SSearch &n = m_search[neighbour];
            // Visited and no longer open means finished. The straight-line estimate cannot drop by
            // more than a step costs, so a finished triangle need not be opened again.
            if (m_visited[neighbour] && !n.open)
                continue;
            const RwV2d cn = Centroid(neighbour);
            const float cost = m_search[size_t(e)].cost + Distance(ce, cn);
            const float estimate = Distance(to, cn);
            if (m_visited[neighbour]) {
                // The estimate is the same whichever way the triangle is reached, so this compares
                // the costs.
                if (n.cost + n.estimate > cost + estimate) {
                    n.cost = cost;
                    n.estimate = estimate;
                    n.parent = e;
                    const size_t place = m_open.Find(int32_t(neighbour));
                    // The sum has only become smaller, so the entry can only move up.
                    if (place < m_open.Size())
                        m_open.SiftUp(place, key);
                }
            } else {
                n = SSearch{true, e, cost, estimate};
                m_visited[neighbour] = true;
                if (!m_open.Push(int32_t(neighbour), key)) {
                    // The full list refused it: it stays new, so that another neighbour may open
                    // it once there is room.
                    n.open = false;
                    m_visited[neighbour] = false;
                    refused = true;
                }
            }
        }
    }
    return -1;
}

size_t CNavigationMesh::Funnel(int32_t goal, const RwV2d &from, const RwV2d &to, float radius, CPointList &points)
{
    // The corridor: the triangles from the goal's back to the start's.
    size_t corridor = 0;
    // Walks the parent links once to measure the corridor. A bad index, or more steps than there
    // are triangles, which means a loop, gives 0, the mark of failure.
    for (int32_t c = goal; c != -1; c = m_search[size_t(c)].parent) {
        if (c < 0 || size_t(c) >= m_triangles.size() || ++corridor > m_triangles.size())
            return 0;
    }
    CFunnel funnel(points, to, radius);
    // A turn of the apex takes the walk back, but only to a triangle past the one of the turn
    // before: there are at most as many walks as triangles in the corridor and one more, each
    // at most the corridor long. Steps past that are data that would keep the walk going.
    const uint64_t limit = uint64_t(corridor + 1) * uint64_t(corridor + 1);
    int32_t t = goal;
    for (uint64_t step = 0; step < limit; ++step) {
        if (t < 0 || size_t(t) >= m_triangles.size())
            return 0;
        // The parent is the next triangle towards the start; the start's own has -1.
        const int32_t parent = m_search[size_t(t)].parent;
        int32_t returned;
        if (parent == -1) {
            returned = funnel.AddPoint(from, kStartTriangle);
            // The start point, or an apex practically on it, has been reached and the path is
            // complete. Any other result is a turn, after which the walk has to come back here.
            if (returned == kStartTriangle)
                return funnel.GetPointCount();
        } else {
            const STriangle &triangle = m_triangles[size_t(t)];
            int k = 0;
            // Finds the edge shared with the parent; its two ends are the portal.
            while (k < 3 && triangle.neighbour[k] != uint32_t(parent))
                ++k;
            if (k == 3)
                return 0;
            returned = funnel.AddPortal(m_vertices[triangle.corner[k]], m_vertices[triangle.corner[(k + 1) % 3]], t);
        }
        if (returned < 0 || size_t(returned) >= m_triangles.size())
            return 0;
        // Without a turn this steps on from t. After one it goes back: in a corridor A, B, C, D
        // from the goal, a turn at a corner recorded with A resumes at B, whose portal to C is
        // added again from the new apex.
        t = m_search[size_t(returned)].parent;
        if (t == -1)
            t = returned;  // the start's own triangle: its turn adds the start point next
    }
    return 0;
}

void CNavigationMesh::UpdateSearch()
{
    if (!m_requests)
        return;
    CRailPathPath *const request = m_requests->Head();
    if (!request || request->status != CRailPathPath::kQueued)
        return;
    // A queued request keeps its start as the first point and its target as the last. They are
    // copied because the list is cleared before the path is written.
    const RwV2d from = request->points.First()->value;
    const RwV2d to = request->points.Last()->value;
    bool refused = false;
    const int32_t goal = Search(from, to, refused);
    // Taken off the queue whatever the outcome, so a request that fails does not hold up the next.
    m_requests->PopHead();
    if (goal < 0) {
        // Without the goal after a refusal the search ran out of room rather than finding no path.
        if (refused)
            request->RanOutOfOpenList("triangles");
        else
            request->status = CRailPathPath::kNoPath;
        return;
    }
    request->points.Clear();
    // Read after the clear and before Funnel draws on the pool, so it is the room this path really
    // had.
    const size_t room = m_requests->GetPointPool().GetFreeCount();
    const size_t count = Funnel(goal, from, to, request->radius, request->points);
    // A count above the room means the list holds only part of the path: 12 points with 9 free are
    // dropped and reported as 12 against 9.
    if (count != 0 && count <= room) {
        request->status = CRailPathPath::kDone;
        return;
    }
    // A path is written whole or not at all: the request keeps its ends.
    request->points.Clear();
    request->points.PushBack(from);
    request->points.PushBack(to);
    if (count == 0)
        request->status = CRailPathPath::kNoPath;
    else
        request->RanOutOfPoints(count, room);
}
