// Instancing: index rebasing, strips turned into lists, the stream layout, vertex alpha, and
// re-instancing after a reset device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/resources.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/instance.h"
#include "engine/world/world_device.h"
#include "render_fixture.h"

namespace world_test {
namespace {

TEST(Instance, StripToListSkipsDegenerateTrianglesAndReversesOddOnes)
{
    struct Case {
        const char *what;
        std::vector<RwUInt16> strip;
        RwUInt32 base;
        std::vector<RwUInt16> list;
    } cases[] = {
        {"two indices make nothing", {1, 2}, 0, {}},
        {"one triangle", {4, 5, 6}, 4, {0, 1, 2}},
        {"the second triangle reversed", {0, 1, 2, 3}, 0, {0, 1, 2, 3, 2, 1}},
        {"a repeated index joins two strips", {0, 1, 2, 2, 5, 5, 6, 7}, 0, {0, 1, 2, 7, 6, 5}},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt16> out(3 * c.strip.size() + 3, 0xEEEE);
        const RwUInt32 n = RpD3D9TriStripToTriList(out.data(), c.strip.data(), static_cast<RwUInt32>(c.strip.size()),
                                                   c.base, static_cast<RwUInt32>(out.size()));
        out.resize(n);
        EXPECT_EQ(out, c.list) << c.what;
    }
    // Never past the room it is given.
    const RwUInt16 strip[] = {0, 1, 2, 3, 4};
    RwUInt16 small[4] = {9, 9, 9, 9};
    EXPECT_EQ(RpD3D9TriStripToTriList(small, strip, 5, 0, 3), 3u);
    EXPECT_EQ(small[3], 9);
}

TEST(Instance, RangeAndSortOfIndices)
{
    const RwUInt16 indices[] = {9, 7, 8};
    RwUInt32 count = 0, minimum = 0;
    RpD3D9IndicesGetRange(indices, 3, &count, &minimum);
    EXPECT_EQ(minimum, 7u);
    EXPECT_EQ(count, 3u);
    RpD3D9IndicesGetRange(indices, 0, &count, &minimum);
    EXPECT_EQ(count, 0u);
    RwUInt16 triangles[] = {5, 6, 7, 2, 1, 0, 3, 0, 1};
    RpD3D9SortTriangles(triangles, 9);
    EXPECT_EQ(std::vector<RwUInt16>(triangles, triangles + 9), (std::vector<RwUInt16>{2, 1, 0, 3, 0, 1, 5, 6, 7}));
}

class InstanceTest : public RenderTest {
protected:
    // Ten vertices; one triangle (7, 8, 9), prelit with the alphas given.
    RpGeometry *TriangleGeometry(RwUInt8 alpha)
    {
        std::vector<BuildVertex> vertices(10);
        for (int i = 0; i < 10; ++i) {
            vertices[i] = BuildVertex{{static_cast<RwReal>(i), static_cast<RwReal>(i % 3), 0},
                                      {0, 0, -1},
                                      {200, 100, 50, static_cast<RwUInt8>(i == 8 ? alpha : 255)},
                                      {0, 0}};
        }
        RpMaterial *const material = RpMaterialCreate();
        RpGeometry *const g = MakeGeometry(vertices, {{7, 8, 9, 0}}, {material}, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS);
        RpMaterialDestroy(material);
        return g;
    }

    RpD3D9InstanceHeader *Instance(RpAtomic *atomic)
    {
        EXPECT_TRUE(RpAtomicInstance(atomic));
        return atomic->geometry->repEntry ? rpD3D9InstanceOf(atomic->geometry->repEntry) : nullptr;
    }
};

TEST_F(InstanceTest, IndicesAreRebasedToTheMeshesFirstVertex)
{
    RpGeometry *const geometry = TriangleGeometry(255);
    RpClump *const clump = MakeClump(geometry, {0, 0, 0});
    RpGeometryDestroy(geometry);
    RpD3D9InstanceHeader *const instance = Instance(FirstAtomic(clump));
    ASSERT_NE(instance, nullptr);
    const RpD3D9MeshInstance &mesh = rpD3D9InstanceMeshes(instance)[0];
    EXPECT_EQ(mesh.minVert, 7u);
    EXPECT_EQ(mesh.numVertices, 3u);
    EXPECT_EQ(mesh.numPrimitives, 1u);
    EXPECT_EQ(mesh.vertexAlpha, 0u);
    void *data = nullptr;
    ASSERT_EQ(instance->indexBuffer->Lock(0, 6, &data, gfx::LOCK_READONLY), gfx::OK);
    const auto *const indices = static_cast<const RwUInt16 *>(data);
    EXPECT_EQ(std::vector<RwUInt16>(indices, indices + 3), (std::vector<RwUInt16>{0, 1, 2}));
    instance->indexBuffer->Unlock();
    // One stream: the base vertex index points past the pooled buffer's offset.
    EXPECT_EQ(instance->vertexStream[1].vertexBuffer, nullptr);
    EXPECT_EQ(mesh.baseIndex, instance->vertexStream[0].offset / instance->vertexStream[0].stride + 7);
    RpClumpDestroy(clump);
}

// The positions a device instance holds read back as the geometry's vertices, in their order,
// whatever else the layout interleaves with them and however many meshes share the buffer; a
// vertex past the instance's reads nothing, and a geometry without an instance has none.
TEST_F(InstanceTest, TheInstancesPositionsReadBackAsTheGeometrysVertices)
{
    RpD3D9InstancePositions none;
    EXPECT_FALSE(RpD3D9GetInstancePositions(nullptr, none));
    const struct {
        RwUInt32 format;
        bool twoMaterials;
    } cases[] = {
        {0, false},
        {rpGEOMETRYNORMALS, false},
        {rpGEOMETRYPRELIT | rpGEOMETRYNORMALS, false},
        {rpGEOMETRYNORMALS | rpGEOMETRYTEXTURED, true},
        {rpGEOMETRYPRELIT | rpGEOMETRYNORMALS | rpGEOMETRYTEXTURED, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        std::vector<BuildVertex> vertices(10);
        for (int i = 0; i < 10; ++i)
            vertices[i] = BuildVertex{{RwReal(i) * 1.5f, RwReal(i % 3) - 1.0f, RwReal(i) * -0.25f},
                                      {0, 0, -1},
                                      {200, 100, 50, 255},
                                      {RwReal(i) * 0.1f, 0}};
        RpMaterial *const first = RpMaterialCreate();
        RpMaterial *const second = RpMaterialCreate();
        std::vector<RpMaterial *> materials = {first};
        if (c.twoMaterials)
            materials.push_back(second);
        RpGeometry *const geometry =
            MakeGeometry(vertices, {{0, 1, 2, 0}, {7, 8, 9, RwUInt16(c.twoMaterials ? 1 : 0)}}, materials, c.format);
        RpMaterialDestroy(first);
        RpMaterialDestroy(second);
        RpClump *const clump = MakeClump(geometry, {0, 0, 0});
        RpD3D9InstancePositions positions;
        EXPECT_FALSE(RpD3D9GetInstancePositions(geometry, positions));  // not instanced yet
        ASSERT_NE(Instance(FirstAtomic(clump)), nullptr);
        ASSERT_TRUE(RpD3D9GetInstancePositions(geometry, positions));
        for (size_t i = 0; i < vertices.size(); ++i) {
            RwV3d v = {};
            ASSERT_TRUE(positions.Get(i, v)) << i;
            EXPECT_EQ(v.x, vertices[i].position.x) << i;
            EXPECT_EQ(v.y, vertices[i].position.y) << i;
            EXPECT_EQ(v.z, vertices[i].position.z) << i;
        }
        RwV3d past = {};
        EXPECT_FALSE(positions.Get(vertices.size(), past));
        RpGeometryDestroy(geometry);
        RpClumpDestroy(clump);
    }
}

TEST_F(InstanceTest, OneTranslucentPrelightColourTurnsOnVertexAlpha)
{
    RpGeometry *const geometry = TriangleGeometry(254);
    RpClump *const clump = MakeClump(geometry, {0, 0, 0});
    RpGeometryDestroy(geometry);
    RpD3D9InstanceHeader *const instance = Instance(FirstAtomic(clump));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(rpD3D9InstanceMeshes(instance)[0].vertexAlpha, 1u);
    RpClumpDestroy(clump);
}

TEST_F(InstanceTest, ChangingElementsGetADynamicStreamOnHardwareTransformOnly)
{
    struct Case {
        gfx::ProfileKind profile;
        RwUInt32 usage;
        int streams;
        bool listed;
    } cases[] = {
        {gfx::ProfileKind::Full, 0, 1, false},
        {gfx::ProfileKind::Full, rpD3D9USAGEPRELIGHT, 2, true},
        {gfx::ProfileKind::Minimal, rpD3D9USAGEPRELIGHT, 1, false},
        // Every element changes: the static stream is empty and goes; one dynamic stream stays.
        {gfx::ProfileKind::Full, rpD3D9USAGEPOSITIONS | rpD3D9USAGENORMALS | rpD3D9USAGEPRELIGHT, 1, true},
    };
    for (const Case &c : cases) {
        Close();
        Open(c.profile);
        RpGeometry *const geometry = TriangleGeometry(255);
        RpD3D9GeometrySetUsageFlags(geometry, c.usage);
        RpClump *const clump = MakeClump(geometry, {0, 0, 0});
        RpAtomic *const atomic = FirstAtomic(clump);
        // RpAtomicInstance would make the geometry native; a render instances as well.
        Begin();
        RpAtomicRender(atomic);
        End();
        ASSERT_NE(geometry->repEntry, nullptr);
        const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(geometry->repEntry);
        const int streams =
            (instance->vertexStream[0].vertexBuffer ? 1 : 0) + (instance->vertexStream[1].vertexBuffer ? 1 : 0);
        EXPECT_EQ(streams, c.streams) << c.usage;
        EXPECT_EQ(rpD3D9ReinstanceListCount(), c.listed ? 1 : 0) << c.usage;
        if (c.listed) {
            EXPECT_EQ(instance->vertexStream[0].managed, 0);  // the changing elements: dynamic
        }
        RpGeometryDestroy(geometry);
        RpClumpDestroy(clump);
        EXPECT_EQ(rpD3D9ReinstanceListCount(), 0);  // the instance went with its geometry
    }
}

TEST_F(InstanceTest, AResetDeviceReinstancesDynamicStreams)
{
    std::vector<BuildVertex> vertices = {{{-1, -1, 0}, {0, 0, -1}, {255, 0, 0, 255}, {0, 0}},
                                         {{-1, 1, 0}, {0, 0, -1}, {0, 255, 0, 255}, {0, 0}},
                                         {{1, 1, 0}, {0, 0, -1}, {0, 0, 255, 255}, {0, 0}},
                                         {{1, -1, 0}, {0, 0, -1}, {255, 255, 0, 255}, {0, 0}}};
    RpMaterial *const material = RpMaterialCreate();
    RpGeometry *const geometry = MakeGeometry(vertices, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {material}, rpGEOMETRYPRELIT);
    RpMaterialDestroy(material);
    RpD3D9GeometrySetUsageFlags(geometry, rpD3D9USAGEPRELIGHT);
    RpClump *const clump = MakeClump(geometry, {0, 0, 0});
    RpAtomic *const atomic = FirstAtomic(clump);
    PlaceCamera({0, 0, -4});
    auto frame = [&] {
        Begin();
        RpAtomicRender(atomic);
        const gfx::Image image = End();
        RwCameraShowRaster(camera, nullptr, 0);
        return image;
    };
    const gfx::Image before = frame();
    ASSERT_EQ(rpD3D9ReinstanceListCount(), 1);
    // The lost device drops its default-pool buffers; the reset makes them again, empty.
    Device()->InjectLoss();
    Device()->AllowReset();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    EXPECT_EQ(geometry->lockedSinceLastInst, rpGEOMETRYLOCKALL);
    const gfx::Image after = frame();
    EXPECT_EQ(after.pixels, before.pixels);
    EXPECT_EQ(geometry->lockedSinceLastInst, 0);
    RpGeometryDestroy(geometry);
    RpClumpDestroy(clump);
}

// Tangents of vertices that share a position and a normal merge along a seam: each vertex is
// compared with the later ones in turn, also one already merged into an earlier vertex, and a
// later vertex merged into it takes the tangent that it ends with. A vertex no triangle touches
// keeps a zero tangent.
TEST_F(InstanceTest, SeamTangentsMergeThroughVerticesAlreadyMerged)
{
    // Vertices 0, 1 and 2 share the origin and the normal +z, each the corner of its own
    // triangle whose u runs at 0, 40 and 80 degrees: 1 leans close enough to 0, but 2 only to 1.
    const RwReal degrees = 3.14159265f / 180.0f;
    const RwReal angles[3] = {0.0f, 40.0f * degrees, 80.0f * degrees};
    std::vector<RwV3d> positions(10, RwV3d{0, 0, 0});
    std::vector<RwTexCoords> coords(10, RwTexCoords{0, 0});
    std::vector<RwUInt16> indices;
    for (int t = 0; t < 3; ++t) {
        const RwReal c = std::cos(angles[t]), s = std::sin(angles[t]);
        const auto u = static_cast<RwUInt16>(3 + 2 * t), v = static_cast<RwUInt16>(4 + 2 * t);
        positions[u] = {c, s, 0};
        coords[u] = {1, 0};
        positions[v] = {-s, c, 0};
        coords[v] = {0, 1};
        indices.insert(indices.end(), {static_cast<RwUInt16>(t), u, v});
    }
    positions[9] = {5, 5, 5};  // in no triangle
    const std::vector<RwV3d> normals(10, RwV3d{0, 0, 1});

    std::vector<RwUInt8> block(sizeof(RpD3D9InstanceHeader) + sizeof(RpD3D9MeshInstance), 0);
    auto *const instance = reinterpret_cast<RpD3D9InstanceHeader *>(block.data());
    instance->numMeshes = 1;
    instance->primType = gfx::PT_TRIANGLELIST;
    instance->totalNumIndex = static_cast<RwUInt32>(indices.size());
    instance->totalNumVertex = 10;
    rpD3D9InstanceMeshes(instance)->numIndex = instance->totalNumIndex;
    ASSERT_TRUE(RwD3D9IndexBufferCreate(instance->totalNumIndex, &instance->indexBuffer));
    void *data = nullptr;
    ASSERT_EQ(instance->indexBuffer->Lock(0, instance->totalNumIndex * 2, &data, 0), gfx::OK);
    std::memcpy(data, indices.data(), indices.size() * 2);
    instance->indexBuffer->Unlock();

    std::vector<RwV3d> out(10, RwV3d{9, 9, 9});
    EXPECT_EQ(RpD3D9WriteTangents(gfx::DECLTYPE_FLOAT3, out.data(), positions.data(), normals.data(), nullptr,
                                  coords.data(), instance, sizeof(RwV3d)),
              12u);
    instance->indexBuffer->Release();
    // 0 and 1 merge into the 20-degree direction; 2 joins 1 and so takes it too.
    const RwReal c20 = std::cos(20.0f * degrees), s20 = std::sin(20.0f * degrees);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i].x, c20, 2e-3f) << i;
        EXPECT_NEAR(out[i].y, s20, 2e-3f) << i;
        EXPECT_EQ(out[i].z, 0.0f) << i;
    }
    EXPECT_EQ(out[9].x, 0.0f);
    EXPECT_EQ(out[9].y, 0.0f);
    EXPECT_EQ(out[9].z, 0.0f);
}

}  // namespace
}  // namespace world_test
