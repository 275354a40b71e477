/*
 * Reads a graph of 2-D vertices with rail and Delaunay neighbours from a resource, checks it, and
 * answers questions about its geometry and edges for code and scripts. All edges share one
 * neighbour list: a vertex's slice starts at `first`, with its rails ahead of its Delaunay edges.
 * The resource handler creates the singleton if need be, has it load the graph and takes a hold on
 * it; unloading drops that hold. Stored positions include the origin from the attributes,
 * whichever of graph and origin arrives first. A refused resource leaves an already loaded graph
 * untouched.
 */
#include "game/enemies/rail_path.h"

#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shell/logic_manager.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Two 4-byte reals for the position, then three 4-byte words: rail count, Delaunay count and first
// neighbour.
constexpr uint32_t kVertexBytes = 20;
// Vertex indices are 16-bit in the neighbour list and the open list, edge counts 8-bit.
constexpr uint32_t kMostVertices = 65536;
constexpr uint32_t kMostEdgesPerVertex = 255;

CRailPathResourceHandler g_railPathResourceHandler;

// `budget` is what is left of the resource. A word that does not fit is refused before the stream
// is touched, so reading cannot run on into whatever follows the resource.
bool ReadWord(RwStream *stream, uint32_t &budget, uint32_t &out)
{
    RwUInt8 bytes[4];
    if (budget < 4 || RwStreamRead(stream, bytes, 4) != 4)
        return false;
    budget -= 4;
    out = rwRecordGetUInt32(bytes);
    return true;
}

}  // namespace

CRailPathResourceHandler &GetRailPathResourceHandler() { return g_railPathResourceHandler; }

// On false, `problem` holds the reason and `out` may be partly filled. The size must match the
// counts exactly: 2 vertices and 2 neighbours take 4 + 2 * 20 + 4 + 2 * 4 = 56 bytes. Two zero
// counts in 8 bytes make a valid empty graph.
bool ReadRailPathGraph(RwStream *stream, uint32_t size, SRailPathGraph &out, std::string &problem)
{
    out = SRailPathGraph();
    uint32_t budget = size;
    uint32_t n = 0;
    if (!stream || !ReadWord(stream, budget, n)) {
        problem = "no vertex count";
        return false;
    }
    if (n > kMostVertices) {
        problem = std::to_string(n) + " vertices, more than 16-bit indices reach";
        return false;
    }
    // The vertices and the neighbour count must fit in what the resource holds before anything
    // is made for them.
    if (uint64_t(n) * kVertexBytes + 4 > budget) {
        problem = "cut short in its " + std::to_string(n) + " vertices";
        return false;
    }
    out.vertices.resize(n);
    for (SRailPathVertex &vertex : out.vertices) {
        RwUInt8 bytes[kVertexBytes];
        if (RwStreamRead(stream, bytes, kVertexBytes) != kVertexBytes) {
            problem = "cut short in its vertices";
            return false;
        }
        budget -= kVertexBytes;
        const uint32_t rails = rwRecordGetUInt32(bytes + 8), delaunay = rwRecordGetUInt32(bytes + 12),
                       first = rwRecordGetUInt32(bytes + 16);
        // The words are wider than what they hold: a count past 255 or an index past 65535 is
        // no count or index of this format, and cut to its low bits it would name other edges.
        if (rails > kMostEdgesPerVertex || delaunay > kMostEdgesPerVertex || first >= kMostVertices) {
            // The reference points into the vector's contiguous storage, so its distance from the
            // start is the index.
            const size_t index = size_t(&vertex - out.vertices.data());
            problem = "vertex " + std::to_string(index) + " has an edge count past " +
                      std::to_string(kMostEdgesPerVertex) + " or a first neighbour past " +
                      std::to_string(kMostVertices - 1);
            return false;
        }
        vertex.x = rwRecordGetReal(bytes);
        vertex.y = rwRecordGetReal(bytes + 4);
        vertex.railCount = uint8_t(rails);
        vertex.delaunayCount = uint8_t(delaunay);
        vertex.first = uint16_t(first);
    }
    uint32_t m = 0;
    if (!ReadWord(stream, budget, m)) {
        problem = "no neighbour count";
        return false;
    }
    // Multiplied in 64 bits because m comes straight from the stream: 0x40000000 * 4 would wrap to
    // 0 in 32 bits, pass the test and leave the resize below to ask for the full count.
    if (uint64_t(m) * 4 > budget) {
        problem = "cut short in its " + std::to_string(m) + " neighbours";
        return false;
    }
    out.neighbours.resize(m);
    for (uint16_t &neighbour : out.neighbours) {
        uint32_t word = 0;
        if (!ReadWord(stream, budget, word)) {
            problem = "cut short in its neighbours";
            return false;
        }
        // Tested on the whole word before it is narrowed. As n is at most 65536, an accepted index
        // fits 16 bits, and the walk can use a neighbour as a vertex index without another test.
        if (word >= n) {
            problem = "neighbour " + std::to_string(word) + " is no vertex of " + std::to_string(n);
            return false;
        }
        neighbour = uint16_t(word);
    }
    if (budget != 0) {
        problem = "its counts leave " + std::to_string(budget) + " bytes of the resource unaccounted for";
        return false;
    }
    // This has to wait until the length of the list is known. The edge getters and the
    // nearest-vertex walk index the list from `first` and rely on it. In a list of 10, a vertex
    // with first 7, 2 rails and 1 Delaunay edge just fits, while first 8 is refused.
    for (uint32_t i = 0; i < n; ++i) {
        const SRailPathVertex &v = out.vertices[i];
        if (uint32_t(v.first) + v.railCount + v.delaunayCount > m) {
            problem =
                "vertex " + std::to_string(i) + " has neighbours past the end of the list of " + std::to_string(m);
            return false;
        }
    }
    return true;
}

void CRailPath::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    // The names given here are what scripts call; they drop the Script prefix of the bound
    // methods.
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptFindNearestVertex, "FindNearestVertex");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetPosition, "GetPosition");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetEdgeCount, "GetEdgeCount");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetEdge, "GetEdge");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetEdgeDirection, "GetEdgeDirection");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetDelaunayEdgeCount, "GetDelaunayEdgeCount");
    binder->AddMethod<CRailPath>(type, &CRailPath::ScriptGetDelaunayEdge, "GetDelaunayEdge");
}

CRailPath::CRailPath()
{
    RunningTickEvent.AddDelegate(this, &CRailPath::UpdateSearch, 0, "CRailPath::UpdateSearch");
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetGlobalName());
}

CRailPath::~CRailPath()
{
    // Both registrations of the constructor hold this object's address, so both are undone before
    // it goes.
    RunningTickEvent.RemoveDelegate(this, &CRailPath::UpdateSearch);
    CScriptBinder::GetInstance()->RemoveGlobal(GetGlobalName());
}

void CRailPath::HandleAttributes(const AttributePacket &packet)
{
    CBehaviorSingleton::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdOrigin: {
            float x = 0.0f, z = 0.0f;
            // The graph lies in the ground plane: its y is the third component of the attribute,
            // and the second is ignored. If either read fails, the vertices and the old origin
            // stay as they are.
            if (!command.ReadFloat(x, 0) || !command.ReadFloat(z, 2))
                break;
            // Every vertex moves by the change, so a second origin replaces the first.
            const float dx = x - m_origin.x, dy = z - m_origin.y;
            for (SRailPathVertex &v : m_vertices) {
                v.x += dx;
                v.y += dy;
            }
            // Kept even while there are no vertices, since SetGraph adds it to those that come
            // later. Leaving it stale would make the next change shift the graph by the wrong
            // amount.
            m_origin = {x, z};
            break;
        }
        case kCmdDrawRailEdges:
        case kCmdDrawDelaunayEdges: {
            uint32_t flag = 0;
            if (command.ReadUInt32(flag))
                (command.GetCommandId() == kCmdDrawRailEdges ? m_drawRailEdges : m_drawDelaunayEdges) = flag != 0;
            break;
        }
        default:
            break;
        }
    }
}

CRailPath *CRailPath::CreateInstance() { return Create(); }

bool CRailPath::Load(RwStream *stream, uint32_t size, std::string &problem)
{
    // Read into a local graph, so that a failure halfway leaves the current vertices and
    // neighbours alone.
    SRailPathGraph graph;
    if (!ReadRailPathGraph(stream, size, graph, problem))
        return false;
    SetGraph(std::move(graph));
    return true;
}

void CRailPath::SetGraph(SRailPathGraph graph)
{
    m_vertices = std::move(graph.vertices);
    m_neighbours = std::move(graph.neighbours);
    // The incoming positions are relative to the origin. A vertex at x 2 with the origin at 10 is
    // stored as 12; if the origin later moves to 25, HandleAttributes shifts it by 15 to 27.
    for (SRailPathVertex &v : m_vertices) {
        v.x += m_origin.x;
        v.y += m_origin.y;
    }
    // One search state per vertex, all reset, and an empty open list: indices left from the
    // previous graph could lie outside this one.
    m_states.assign(m_vertices.size(), 0);
    m_open.Clear();
}

// Walks greedily along Delaunay edges from `start`, moving to a nearer neighbour until there is
// none. A start close to the point shortens the walk; one that is no vertex is replaced by vertex
// 0. Answers -1 only for an empty graph.
int32_t CRailPath::FindNearestVertex(float x, float y, int32_t start) const
{
    if (m_vertices.empty())
        return -1;
    uint32_t q = IsVertex(start) ? uint32_t(start) : 0;
    // Every step goes to a vertex strictly nearer to the point, so no vertex comes twice and a
    // walk takes fewer steps than there are vertices; the bound only guards against rounding.
    for (size_t step = 0; step < m_vertices.size(); ++step) {
        const SRailPathVertex &vq = m_vertices[q];
        // Skips the rails, which come first in the vertex's slice; only Delaunay edges guide the
        // walk.
        const uint32_t begin = uint32_t(vq.first) + vq.railCount;
        const uint32_t end = begin + vq.delaunayCount;
        bool found = false;
        float best = 0.0f;
        uint32_t next = q;
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t v = m_neighbours[i];
            const SRailPathVertex &vv = m_vertices[v];
            const float dx = vv.x - vq.x, dy = vv.y - vq.y;
            // p strictly on v's side of the perpendicular bisector of q and v.
            const float mx = (vq.x + vv.x) / 2.0f - x, my = (vq.y + vv.y) / 2.0f - y;
            // With q at (0, 0) and v at (4, 0), the midpoint is (2, 0). For a point at (3, 0) the
            // product is (2 - 3) * 4 = -4, so v is nearer; for (1, 0) it is 4 and v is passed
            // over. A point exactly on the bisector gives 0 and causes no move, which keeps the
            // walk from swinging between two equally near vertices.
            if (!(mx * dx + my * dy < 0.0f))
                continue;
            // Among the nearer neighbours, the one with the largest dot product of edge and
            // direction to the point wins. The edge is not normalised, so its length counts as
            // well as its heading. On a tie the earlier neighbour stays.
            const float score = dx * (x - vq.x) + dy * (y - vq.y);
            if (!found || score > best) {
                found = true;
                best = score;
                next = v;
            }
        }
        if (!found)
            break;
        q = next;
    }
    return int32_t(q);
}

RwV2d CRailPath::GetPosition(int32_t vertex) const
{
    if (!IsVertex(vertex))
        return {0.0f, 0.0f};
    return {m_vertices[size_t(vertex)].x, m_vertices[size_t(vertex)].y};
}

int32_t CRailPath::GetEdgeCount(int32_t vertex) const
{
    return IsVertex(vertex) ? m_vertices[size_t(vertex)].railCount : 0;
}

// `i` counts within the vertex's rails, not in the shared list. A bad vertex or a bad `i` gives
// -1, which GetEdgeDirection takes as "no edge".
int32_t CRailPath::GetEdge(int32_t vertex, int32_t i) const
{
    if (!IsVertex(vertex) || i < 0 || i >= m_vertices[size_t(vertex)].railCount)
        return -1;
    return m_neighbours[size_t(m_vertices[size_t(vertex)].first) + size_t(i)];
}

// The unit vector along rail `i`: from (0, 0) to (3, 4) the length is 5 and the result (0.6, 0.8).
// A zero vector stands for a missing edge.
RwV2d CRailPath::GetEdgeDirection(int32_t vertex, int32_t i) const
{
    const int32_t other = GetEdge(vertex, i);
    if (other < 0)
        return {0.0f, 0.0f};
    const RwV2d from = GetPosition(vertex), to = GetPosition(other);
    RwV2d d = {to.x - from.x, to.y - from.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // A rail to a vertex at the same place has no direction.
    if (!(length > 0.0f))
        return {0.0f, 0.0f};
    const float inverse = 1.0f / length;
    d.x *= inverse;
    d.y *= inverse;
    return d;
}

int32_t CRailPath::GetDelaunayEdgeCount(int32_t vertex) const
{
    return IsVertex(vertex) ? m_vertices[size_t(vertex)].delaunayCount : 0;
}

int32_t CRailPath::GetDelaunayEdge(int32_t vertex, int32_t i) const
{
    if (!IsVertex(vertex) || i < 0 || i >= m_vertices[size_t(vertex)].delaunayCount)
        return -1;
    const SRailPathVertex &v = m_vertices[size_t(vertex)];
    // With first 7 and 2 rails, Delaunay edge 0 is entry 9 of the list.
    return m_neighbours[size_t(v.first) + v.railCount + size_t(i)];
}

// `out` is written only on true, so a caller's default survives an empty graph.
bool CRailPath::GetNearestVertexPosition(const RwV2d &point, RwV2d &out) const
{
    const int32_t nearest = FindNearestVertex(point.x, point.y, 0);
    if (nearest < 0)
        return false;
    out = GetPosition(nearest);
    return true;
}

ScriptVector2 CRailPath::ScriptGetPosition(int32_t vertex)
{
    const RwV2d p = GetPosition(vertex);
    return {p.x, p.y};
}

ScriptVector2 CRailPath::ScriptGetEdgeDirection(int32_t vertex, int32_t i)
{
    const RwV2d d = GetEdgeDirection(vertex, i);
    return {d.x, d.y};
}

// At most 15 characters are compared, so a difference beyond them goes unnoticed. A null type is
// not handled.
bool CRailPathResourceHandler::IsHandled(const char *type) { return type && std::strncmp(type, kType, 15) == 0; }

void *CRailPathResourceHandler::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                                     uint32_t &extra)
{
    extra = 0;
    if (!IsHandled(type))
        return nullptr;
    // Asked before CreateInstance, because afterwards an instance is there either way. A failed
    // load may destroy only an instance made by this call; an older one may hold an origin, a
    // graph and other holds.
    const bool existed = CRailPath::GetInstance() != nullptr;
    CRailPath *const railPath = CRailPath::CreateInstance();
    std::string problem;
    if (!railPath->Load(stream, size, problem)) {
        GetDebugStream() << "rail path '" << (name ? name : "") << "' refused: " << problem << std::endl;
        if (!existed)
            CRailPath::DestroyInstance();
        return nullptr;
    }
    // Taken only after a successful load, so a refused resource leaves no hold to drop.
    railPath->AddResourceHold();
    return railPath;
}

bool CRailPathResourceHandler::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    CRailPath *const railPath = CRailPath::GetInstance();
    // The type is this handler's, so the answer is true even if the instance is gone or the
    // resource is another object; no hold is dropped then.
    if (!railPath || resource != railPath)
        return true;
    // The singleton goes only when DropResourceHold answers true; otherwise it outlives this
    // unload.
    if (railPath->DropResourceHold())
        CRailPath::DestroyInstance();
    return true;
}
