// World geometry ("wbID_WORLDGEOMETRY"): a level's static geometry as four groups of atomics
// for the scene's worlds (group 0 opaque and drawn with back faces culled, group 1 opaque,
// group 2 transparent, group 3 additive), with the occluder tree and the occludee boxes the
// occlusion system culls them with. The atomics are instanced for the device as they load.
//
// The stream (little-endian): a word and six words, not used; per group a u32 atomic count and
// that many lone atomic chunks (header and body); u32 V and V vertices (three floats); u32 P and
// P polygon vertex counts; u32 N and N occluder nodes of 128 bytes in pre-order; then for every
// atomic, in reading order, fifteen words of its box. Every count is checked against the bytes
// left before anything is made, and a stream that fails part-way releases what it made.
#pragma once

#include "framework/levels/level_scene.h"
#include "framework/levels/resource_handler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RpClump;

constexpr uint32_t kOccluderNodeSize = 128;
constexpr uint32_t kOccludeeWords = 15;
constexpr int kWorldGeometryGroups = 4;

// What a loaded world geometry holds; the resource registry keeps it until it is unloaded.
struct WorldGeometry {
    RpClump *groups[kWorldGeometryGroups] = {};
    std::vector<COccludee> occludees;
    std::vector<COccluderNode> nodes;  // empty when the level has no occluders
    std::vector<RwV3d> vertices;
    std::vector<COccluderPolygon> polygons;
};

class CWorldGeometryResource : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;

    // Of the last world geometry loaded.
    static uint32_t GetTriangleTotal();
    static uint32_t GetVertexTotal();
    static uint32_t GetMeshIndexTotal();
};

// The boundary edges of the loaded world geometry's material surfaces (collected only while the
// run-time configuration asks for them), two positions per edge.
const std::vector<RwV3d> &GetGeometryBoundaryEdges();
// Draws them as red lines through the immediate 3-D mode, 8192 lines a batch.
void DrawGeometryBoundaries();
