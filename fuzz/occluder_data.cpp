// Arbitrary bytes as the occluder section of a world geometry (after four empty atomic groups):
// an occluder tree that loads reaches the occlusion system, its polygons are inserted into the
// screen-space tree from a few viewpoints, boxes, polygons and spheres are tested against it,
// and unloading the geometry takes the tree away again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "engine/world/world_attach.h"
#include "framework/levels/world_geometry_resource.h"
#include "fuzz/support/memory_input.h"
#include "render/occlusion_bsp.h"
#include "render/occlusion_system.h"
#include "tests/support/fake_device.h"

namespace {

bool Plugins() { return RpWorldPluginAttach(); }

// Every node's polygons, depth first, as the occlusion system would insert them; false once
// the node pool is spent.
bool InsertAll(C2dOcclusionBsp &bsp, const COccluderNode *node, int depth)
{
    if (!node || depth > 256)
        return true;
    const C2dOcclusionBsp::Plane positive = {node->normal.x, node->normal.y, node->normal.z, -node->distance};
    for (uint32_t i = 0; i < node->positiveCount && node->positive; ++i)
        if (!bsp.AddPoly({node->positive[i].vertexCount, node->positive[i].vertices}, positive))
            return false;
    for (uint32_t i = 0; i < node->negativeCount && node->negative; ++i)
        if (!bsp.AddPoly({node->negative[i].vertexCount, node->negative[i].vertices}, positive))
            return false;
    return InsertAll(bsp, node->positiveChild, depth + 1) && InsertAll(bsp, node->negativeChild, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(4 << 20, Plugins);
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!engine.ok || !quiet)
        __builtin_trap();
    std::vector<uint8_t> bytes(11 * 4, 0);  // the unused header words and four empty groups
    bytes.insert(bytes.end(), data, data + size);
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream;
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);

    COcclusionSystem *const system = COcclusionSystem::Create();
    CWorldGeometryResource handler;
    uint32_t extra = 0;
    void *const resource =
        handler.Load("fuzz", "wbID_WORLDGEOMETRY", "", &stream, uint32_t(bytes.size()), extra);
    if (resource) {
        C2dOcclusionBsp *const bsp = C2dOcclusionBsp::GetExisting();
        const COccluderNode *const tree = system->GetOccluderTree();
        const RwV3d eyes[3] = {{0, 0, 0}, {5, 2, -30}, {-40, 10, 12}};
        for (const RwV3d &eye : eyes) {
            RwMatrix view;
            RwMatrixSetIdentity(&view);
            view.pos = {-eye.x, -eye.y, -eye.z};
            bsp->Reset();
            bsp->SetCamera(view);
            InsertAll(*bsp, tree, 0);
            const RwV3d square[4] = {{-1, -1, 20}, {-1, 1, 20}, {1, 1, 20}, {1, -1, 20}};
            bsp->IsPolygonVisible({4, square}, {0, 0, 1, -20}, true);
            C2dOcclusionBsp::Box box = {{0, 0, 40}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {2, 3, 4}};
            bsp->TestPoly(box);
            RwMatrix camera;
            RwMatrixSetIdentity(&camera);
            camera.pos = eye;
            OcclusionTestSphere(camera, {0, 0, 50}, 3.0f);
        }
        if (!handler.UnLoad("wbID_WORLDGEOMETRY", resource) || system->GetOccluderTree())
            __builtin_trap();
    }
    COcclusionSystem::DestroyInstance();
    return 0;
}
