// Arbitrary bytes as a navigation mesh: whatever loads locates points, and answers requests
// between the centroids of its first and last triangles and between points off the mesh, with
// and without an agent radius; every request ends in one tick with a path of the mesh's size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/memory_input.h"
#include "game/enemies/navigation_mesh.h"
#include "tests/support/fake_device.h"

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
            if (request->status != CRailPathPath::kDone && request->status != CRailPathPath::kNoPath)
                __builtin_trap();
            if (request->points.Size() > 16 * size_t(t) + 2)
                __builtin_trap();
            mesh.ReleasePath(request);
        }
    }
    return 0;
}
