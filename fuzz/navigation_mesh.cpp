// Arbitrary bytes as a navigation mesh: whatever loads locates points, and answers requests
// between the centroids of its first and last triangles and between points off the mesh, with
// and without an agent radius. Every request ends in one tick: done with a path from its start
// to its target no longer than the mesh allows, or with its two points and a status that says
// why not (no path, out of room).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/memory_input.h"
#include "game/enemies/navigation_mesh.h"
#include "tests/support/fake_device.h"

namespace {

// The same bits: a point that is not a number is still the point that was given.
bool Same(const RwV2d &a, const RwV2d &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The funnel drops a start this close to the last turn of the path, which then begins there.
bool AtStart(const RwV2d &first, const RwV2d &from)
{
    const float dx = first.x - from.x, dy = first.y - from.y;
    return Same(first, from) || dx * dx + dy * dy < 0.002f;
}

bool Answered(const CRailPathPath &request, const RwV2d &from, const RwV2d &to, uint32_t triangles)
{
    const CPointList &points = request.points;
    switch (request.status) {
    case CRailPathPath::kDone:
        return !points.IsEmpty() && points.Size() <= 16 * size_t(triangles) + 2 &&
               AtStart(points.First()->value, from) && Same(points.Last()->value, to);
    case CRailPathPath::kNoPath:
    case CRailPathPath::kOutOfRoom:
        return points.Size() == 2 && Same(points.First()->value, from) && Same(points.Last()->value, to);
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine;
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!engine.ok || !quiet)
        __builtin_trap();
    fuzz_support::MemoryInput input(data, size);
    CNavigationMesh mesh;
    std::string problem;
    if (!mesh.Load(input.GetStream(), input.GetSize(), problem))
        return 0;
    const uint32_t t = mesh.GetTriangleCount();
    if (t == 0)
        return 0;
    const RwV2d ends[][2] = {{mesh.Centroid(0), mesh.Centroid(t - 1)}, {{-1e9f, 0}, mesh.Centroid(0)}};
    for (const auto &end : ends) {
        for (const float radius : {0.0f, 0.5f, 1e20f}) {
            CRailPathPath *const request = mesh.RequestPath(end[0], end[1], 0, radius);
            if (!request)
                __builtin_trap();
            mesh.UpdateSearch();
            if (!Answered(*request, end[0], end[1], t))
                __builtin_trap();
            mesh.ReleasePath(request);
        }
    }
    return 0;
}
