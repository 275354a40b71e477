// The navigation mesh: a 2-D triangle mesh of the walkable ground with triangle adjacency (the
// resource type "wbID_NAVIGATIONMESH"). It locates points in triangles and answers path requests
// with an A* search over the triangles, whose corridor a funnel pass turns into a smoothed path
// that keeps an agent's radius away from the corridor's edges. The game's levels do not use it:
// their mesh resources are taken by a handler that keeps a placeholder for each sound one.
//
// Format (little-endian): V, T; when T is not 0, V points (x, y) and T triangles of six words:
// corners a, b, c, then the neighbour across a-b, across b-c and across c-a (0xFFFFFFFF none).
// Every corner must be a vertex and every neighbour a triangle; a mesh that breaks this, or
// whose counts do not account for its bytes exactly, is refused.
#pragma once

#include "engine/core/vector.h"
#include "framework/levels/single_resource_handler.h"
#include "game/enemies/path_request.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RwStream;

class CNavigationMesh {
public:
    static constexpr uint32_t kNoNeighbour = 0xFFFFFFFFu;

    struct STriangle {
        uint32_t corner[3];
        uint32_t neighbour[3];  // across corner i to corner (i + 1) mod 3
    };

    CNavigationMesh() = default;
    ~CNavigationMesh();
    CNavigationMesh(const CNavigationMesh &) = delete;
    CNavigationMesh &operator=(const CNavigationMesh &) = delete;

    // Reads the mesh from its `size` bytes (see ReadData); on success the search service starts
    // and this becomes the current mesh. False, with the reason (also on the debug stream), for
    // a mesh that is refused.
    bool Load(RwStream *stream, uint32_t size, std::string &problem);

    // The first triangle (in index order) holding the point, or -1.
    int32_t FindTriangle(const RwV2d &point) const;
    // Null for a mesh without triangles (and when the queue or the pool is full). A served
    // request is done with its path from `from` to `to`, or keeps its two points with no path
    // (status 2) or out of room (status 5: the open list or the shared point pool was full).
    CRailPathPath *RequestPath(const RwV2d &from, const RwV2d &to, int32_t priority, float radius);
    bool SetPathEnds(CRailPathPath *request, const RwV2d &from, const RwV2d &to);
    void ReleasePath(CRailPathPath *request);
    // The running tick's service: the head request, searched through.
    void UpdateSearch();

    uint32_t GetVertexCount() const { return uint32_t(m_vertices.size()); }
    uint32_t GetTriangleCount() const { return uint32_t(m_triangles.size()); }
    const std::vector<RwV2d> &GetVertices() const { return m_vertices; }
    const std::vector<STriangle> &GetTriangles() const { return m_triangles; }
    RwV2d Centroid(uint32_t triangle) const;

    // The mesh that loaded last and still lives, or null.
    static CNavigationMesh *GetCurrent();

    // Reads and checks a mesh's data of `size` bytes: the counts must account for every byte,
    // every corner must be a vertex and every neighbour a triangle. False with the reason.
    static bool ReadData(RwStream *stream, uint32_t size, std::vector<RwV2d> &vertices,
                         std::vector<STriangle> &triangles, std::string &problem);

private:
    struct SSearch {
        bool open = false;
        int32_t parent = -1;
        float cost = 0.0f;
        float estimate = 0.0f;
    };
    bool Read(RwStream *stream, uint32_t size, std::string &problem);
    // The triangle path from the start's triangle to the target's; -1 when there is none, or
    // none was found after the full open list `refused` a triangle.
    int32_t Search(const RwV2d &from, const RwV2d &to, bool &refused);
    // Writes the path through the corridor that ends in `goal` into the points, as many as the
    // pool has room for. The number of points the path holds; 0 for a corridor that is broken.
    size_t Funnel(int32_t goal, const RwV2d &from, const RwV2d &to, float radius, CPointList &points);

    std::vector<RwV2d> m_vertices;
    std::vector<STriangle> m_triangles;
    std::vector<SSearch> m_search;
    std::vector<bool> m_visited;
    COpenList<int32_t> m_open;
    std::unique_ptr<CPathRequests> m_requests;
    bool m_loaded = false;
};

// The handler of "wbID_NAVIGATIONMESH" resources: each load answers an empty mesh that stands
// for the resource. The data becomes no mesh; it is only checked, and a damaged one is refused.
class CNavigationMeshResource final : public CSingleResourceHandler<CNavigationMesh> {
protected:
    CNavigationMesh *Create(RwStream *stream, uint32_t size) override;
    void Destroy(CNavigationMesh *mesh) override { delete mesh; }
    const char *GetTypeName() const override { return "wbID_NAVIGATIONMESH"; }
};

// The program's one handler (constructed before the program's entry).
CNavigationMeshResource &GetNavigationMeshResource();
