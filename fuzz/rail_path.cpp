// Arbitrary bytes as a rail path resource: whatever loads is walked from every vertex towards
// points in and around it, queried at and past every index, asked for a path, and unloaded; an
// answer outside the graph, or a rail path left behind, is a failure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/stream.h"
#include "framework/debug_stream.h"
#include "game/enemies/rail_path.h"
#include "tests/support/fake_device.h"

namespace {

void Quiet(const char *) {}

bool StartOnce()
{
    GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
    GetDebugStream().GetBuffer()->AddOutput(Quiet);
    return true;
}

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
    static const bool quiet = StartOnce();
    if (!engine.ok || !quiet)
        __builtin_trap();
    std::vector<uint8_t> bytes(data, data + size);
    bytes.reserve(1);
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream;
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    uint32_t extra = 0;
    CRailPathResourceHandler &handler = GetRailPathResourceHandler();
    void *const resource = handler.Load("fuzz", CRailPathResourceHandler::kType, "", &stream, uint32_t(size), extra);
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
