// The rail path: a level's 2-D navigation graph on the ground plane. Its vertices are joined by
// rail edges, along which paths run, and separately by the edges of a Delaunay triangulation of
// the same vertices, over which a greedy walk finds the vertex nearest to a point. A graph point
// (x, y) is the world point (x, height, y). The graph comes with the level as a resource of type
// "qelID_RAILPATH" and lives in the one CRailPath, which is also the behaviour the level's
// "CRailPath" entity configures (its origin) and the script object "CRailPath" scripts query.
// It serves path requests once per running logic tick with an A* search over the rail edges.
//
// The resource is untrusted: every count and index is checked when it is read (a neighbour run
// inside the neighbour list, every neighbour a vertex of the graph), and so is every index a
// script passes; a resource that fails is refused with a line on the debug stream.
#pragma once

#include "engine/core/vector.h"
#include "framework/binder/script_readers.h"
#include "framework/entities/behavior_singleton.h"
#include "framework/levels/resource_handler.h"
#include "framework/shared/object.h"
#include "game/enemies/path_request.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RwStream;

// One vertex as the resource gives it and as the search marks it.
struct SRailPathVertex {
    float x = 0.0f, y = 0.0f;  // the file's position plus the origin
    uint8_t railCount = 0;
    uint8_t delaunayCount = 0;
    uint16_t first = 0;  // index of the first rail neighbour in the neighbour list
    int32_t parent = -1;
    float cost = 0.0f;
    float estimate = 0.0f;
};

// The graph read from a resource's bytes, before it becomes the rail path's.
struct SRailPathGraph {
    std::vector<SRailPathVertex> vertices;
    std::vector<uint16_t> neighbours;
};

// Reads the resource format: n, n vertices of five words, m, m neighbour words. Counts are
// 8-bit, first and neighbour indices 16-bit numbers in their words. False, with the reason,
// for counts that do not account for the `size` bytes exactly, a count past 255 or an index
// past 65535, a neighbour run outside the list, a neighbour that is no vertex, or more vertices
// than 16-bit indices reach.
bool ReadRailPathGraph(RwStream *stream, uint32_t size, SRailPathGraph &out, std::string &problem);

class CRailPath : public CBehaviorSingleton<CRailPath, 20>, public IObject {
public:
    static const char *TypeName() { return "CRailPath"; }
    static const char *GetScriptTypeName() { return "CRailPath*"; }
    static const char *GetGlobalName() { return "CRailPath"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdOrigin = 0,             // three floats x, y, z: the origin becomes (x, z)
        kCmdDrawRailEdges = 2,      // u32 flag
        kCmdDrawDelaunayEdges = 3,  // u32 flag
    };
    // Every rail edge costs the same, whatever its length.
    static constexpr float kRailEdgeCost = 20.0f;

    ~CRailPath() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnBehaviorAcquired(const AttributePacket &) override {}
    void OnBehaviorReleased() override {}

    // The single instance: made when there is none, else the one there is (one rail path at a
    // time: a second resource gives it its graph).
    static CRailPath *CreateInstance();
    // The single instance, or null while no rail path is loaded: a lookup never makes one (only
    // a rail-path resource does, through CreateInstance).
    static CRailPath *GetInstance() { return GetExisting(); }
    // Reads a rail-path resource (ReadRailPathGraph) into the graph; false, with the reason and
    // the graph as it was, when the stream is refused.
    bool Load(RwStream *stream, uint32_t size, std::string &problem);
    // The graph becomes this one, each vertex moved by the origin.
    void SetGraph(SRailPathGraph graph);

    // Queries. Indices out of range and an empty graph get safe answers: -1 for an index, 0 for
    // a count, the zero vector for a position or a direction.
    int32_t FindNearestVertex(float x, float y, int32_t start) const;
    RwV2d GetPosition(int32_t vertex) const;
    int32_t GetEdgeCount(int32_t vertex) const;
    int32_t GetEdge(int32_t vertex, int32_t i) const;
    RwV2d GetEdgeDirection(int32_t vertex, int32_t i) const;
    int32_t GetDelaunayEdgeCount(int32_t vertex) const;
    int32_t GetDelaunayEdge(int32_t vertex, int32_t i) const;
    // The position of the vertex nearest to the point (walk from vertex 0); false, leaving `out`
    // alone, when the graph is empty.
    bool GetNearestVertexPosition(const RwV2d &point, RwV2d &out) const;

    uint32_t GetVertexCount() const { return uint32_t(m_vertices.size()); }
    uint32_t GetNeighbourCount() const { return uint32_t(m_neighbours.size()); }
    const SRailPathVertex &GetVertex(uint32_t i) const { return m_vertices[i]; }
    RwV2d GetOrigin() const { return m_origin; }
    bool IsDrawingRailEdges() const { return m_drawRailEdges; }
    bool IsDrawingDelaunayEdges() const { return m_drawDelaunayEdges; }

    // Path requests (the caller owns a request until it releases it).
    CRailPathPath *RequestPath(const RwV2d &from, const RwV2d &to, int32_t priority);
    bool SetPathEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to);
    void ReleasePath(CRailPathPath *request);
    // The running tick's service: searches the head request through, when there is one.
    void UpdateSearch();
    size_t GetQueueLength() const { return m_requests.GetQueueLength(); }

    // Script methods (indices arrive as numbers).
    int32_t ScriptFindNearestVertex(float x, float y, int32_t start) { return FindNearestVertex(x, y, start); }
    ScriptVector2 ScriptGetPosition(int32_t vertex);
    int32_t ScriptGetEdgeCount(int32_t vertex) { return GetEdgeCount(vertex); }
    int32_t ScriptGetEdge(int32_t vertex, int32_t i) { return GetEdge(vertex, i); }
    ScriptVector2 ScriptGetEdgeDirection(int32_t vertex, int32_t i);
    int32_t ScriptGetDelaunayEdgeCount(int32_t vertex) { return GetDelaunayEdgeCount(vertex); }
    int32_t ScriptGetDelaunayEdge(int32_t vertex, int32_t i) { return GetDelaunayEdge(vertex, i); }

    // The resources that hold the instance; the last one's unload deletes it.
    void AddResourceHold() { ++m_resourceHolds; }
    // True when no resource holds the instance any more.
    bool DropResourceHold() { return m_resourceHolds == 0 || --m_resourceHolds == 0; }

private:
    friend class CSingleton<CRailPath, 20>;
    CRailPath();

    bool IsVertex(int32_t vertex) const { return vertex >= 0 && size_t(vertex) < m_vertices.size(); }
    // The search of the head request, all in one tick.
    void Search(CRailPathPath *request);
    // The found path into the request's points (status 3), or status 5 when they do not fit.
    void WritePath(CRailPathPath *request, uint16_t goal);

    std::vector<SRailPathVertex> m_vertices;
    std::vector<uint8_t> m_states;  // 0 new, 1 open, 2 closed
    std::vector<uint16_t> m_neighbours;
    RwV2d m_origin = {0.0f, 0.0f};
    COpenList<uint16_t> m_open;
    CPathRequests m_requests;
    bool m_drawRailEdges = false;
    bool m_drawDelaunayEdges = false;
    uint32_t m_resourceHolds = 0;
};

// The handler of "qelID_RAILPATH" resources: a load makes the rail path (or, while one is
// loaded, gives the existing one the new graph) and answers it; an unload deletes it once no
// loaded resource holds it.
class CRailPathResourceHandler final : public RWS::CResourceHandler {
public:
    static constexpr const char *kType = "qelID_RAILPATH";

    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
};

// The program's one handler (constructed before the program's entry).
CRailPathResourceHandler &GetRailPathResourceHandler();
