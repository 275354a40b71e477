// Arbitrary bytes as a rail path resource: whatever loads is walked from every vertex towards
// points in and around it, queried at and past every index, asked for a path, and unloaded; an
// answer outside the graph, or a rail path left behind, is a failure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/memory_input.h"
#include "game/enemies/rail_path.h"
#include "tests/support/fake_device.h"

namespace {

void Exercise(CRailPath &path)
{
    const int32_t n = int32_t(path.GetVertexCount());
    const float places[][2] = {{0, 0}, {1e6f, -1e6f}, {-3.5f, 7.25f}, {1e-30f, 5}};
    // A walk can only end on a vertex; from every start (a few hundred at most).
    for (int32_t start = -1; start <= n && start < 300; ++start) {
        for (const auto &p : places) {
            const int32_t found = path.FindNearestVertex(p[0], p[1], start);
            if (n == 0 ? found != -1 : found < 0 || found >= n)
                __builtin_trap();
        }
    }
    for (int32_t v = -1; v <= n && v < 300; ++v) {
        for (int32_t i = -1; i <= 256; i += 37) {
            const int32_t e = path.GetEdge(v, i), d = path.GetDelaunayEdge(v, i);
            if (e >= n || d >= n)
                __builtin_trap();
            path.GetEdgeDirection(v, i);
        }
        path.GetPosition(v);
    }
    if (n > 0) {
        const RwV2d from = path.GetPosition(0), to = path.GetPosition(n - 1);
        CRailPathPath *const request = path.RequestPath(from, to, 1);
        path.UpdateSearch();
        if (!request || request->status == CRailPathPath::kQueued || request->points.Size() > uint32_t(n) + 2)
            __builtin_trap();
        path.ReleasePath(request);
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
    uint32_t extra = 0;
    CRailPathResourceHandler &handler = GetRailPathResourceHandler();
    void *const resource =
        handler.Load("fuzz", CRailPathResourceHandler::kType, "", input.GetStream(), input.GetSize(), extra);
    if (resource) {
        if (resource != CRailPath::GetExisting())
            __builtin_trap();
        Exercise(*CRailPath::GetExisting());
        handler.UnLoad(CRailPathResourceHandler::kType, resource);
    }
    if (CRailPath::GetExisting())
        __builtin_trap();
    return 0;
}
