// The kit's shapes, hulls, mass properties, archive reader, memory instances and stopwatch.
#include "host/physics/kit_archive.h"
#include "host/physics/kit_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The three low bits of the index pick the signs of x, y and z, so i = 5 (binary 101) gives (h,
// -h, h) and eight steps give each corner once.
std::vector<pkVector4> Cube(float h)
{
    std::vector<pkVector4> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h);
    return v;
}

TEST(ConvexHull, CubeWithAnInnerPointHasEightCornersAndSixPlanes)
{
    std::vector<pkVector4> points = Cube(1.0f);
    // This ninth point lies inside the cube, so the hull has to drop it: nine points go in and
    // eight vertices come out.
    points.emplace_back(0.1f, 0.2f, 0.3f);
    pkGeometry hull;
    std::vector<pkVector4> planes;
    // The stride of 16 bytes steps from one four-float vector to the next, so only x, y and z of
    // each are taken as a point.
    ASSERT_TRUE(pkGeometryUtility::CreateConvexGeometry(&points[0].x, int(points.size()), 16, hull, planes));
    EXPECT_EQ(hull.vertices.size(), 8u);
    EXPECT_EQ(planes.size(), 6u);
    // Six square faces of two triangles each.
    EXPECT_EQ(hull.triangles.size(), 12u);
    for (const pkVector4 &p : planes)
        EXPECT_NEAR(p.w, -1.0f, 1e-5f);  // every face one unit out, normals pointing out
}

TEST(ConvexHull, RefusesBadInput)
{
    pkGeometry hull;
    std::vector<pkVector4> planes;
    // One NaN coordinate is enough to refuse the whole cloud, here with a stride that is otherwise
    // right for three packed floats.
    const float nan[3] = {NAN, 0, 0};
    EXPECT_FALSE(pkGeometryUtility::CreateConvexGeometry(nullptr, 3, 12, hull, planes));
    EXPECT_FALSE(pkGeometryUtility::CreateConvexGeometry(nan, 1, 12, hull, planes));
    // Eight bytes cannot hold the three floats of a point.
    EXPECT_FALSE(pkGeometryUtility::CreateConvexGeometry(nan, 1, 8, hull, planes));
}

TEST(MassProperties, MatchTheSolidsFormulas)
{
    pkMassProperties sphere;
    pkInertiaTensorComputer::ComputeSphereVolumeMassProperties(2.0f, 5.0f, sphere);
    // A solid sphere has 2/5 m r² about any axis: 0.4 * 5 * 2² = 8.
    EXPECT_NEAR(sphere.inertiaTensor.column[1].y, 0.4f * 5 * 4, 1e-4f);
    pkMassProperties box;
    pkInertiaTensorComputer::ComputeBoxVolumeMassProperties(pkVector4(1, 2, 3), 6.0f, box);
    // The box is given by half extents, so its inertia about x is m/3 (hy² + hz²) = 2 * (4 + 9) =
    // 26.
    EXPECT_NEAR(box.inertiaTensor.column[0].x, 6.0f / 3 * (4 + 9), 1e-4f);
    // A hull of a cube matches the box's numbers.
    const std::vector<pkVector4> cube = Cube(1.0f);
    std::vector<pkVector4> planes;
    pkGeometry hull;
    ASSERT_TRUE(pkGeometryUtility::CreateConvexGeometry(&cube[0].x, 8, 16, hull, planes));
    auto *const shape = new pkConvexVerticesShape(&hull.vertices[0].x, 8, 16, planes, 0.0f);
    pkMassProperties fromHull;
    ASSERT_TRUE(pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(shape, 3.0f, fromHull));
    // Half extent 1 means sides of 2 and a volume of 8. With mass 3 the diagonal is 3/3 * (1 + 1)
    // = 2, and symmetry makes the products of inertia vanish.
    EXPECT_NEAR(fromHull.volume, 8.0f, 1e-3f);
    EXPECT_NEAR(fromHull.inertiaTensor.column[2].z, 3.0f / 3 * 2, 1e-3f);
    EXPECT_NEAR(fromHull.inertiaTensor.column[0].y, 0.0f, 1e-4f);
    shape->RemoveReference();
    // A capsule without length is a sphere.
    pkMassProperties capsule;
    pkInertiaTensorComputer::ComputeCapsuleVolumeMassProperties(pkVector4(), pkVector4(), 2.0f, 5.0f, capsule);
    EXPECT_NEAR(capsule.inertiaTensor.column[0].x, sphere.inertiaTensor.column[0].x, 1e-3f);
}

TEST(MeshShape, SubpartsAreCheckedAndKeysNameTheirTriangles)
{
    // A unit square in the plane y = 0, three floats to a vertex, which the good indices split
    // along the diagonal x + z = 1.
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    const uint16_t good[] = {0, 1, 2, 1, 3, 2};
    // Four vertices allow indices 0 to 3, so 4 is the first one out of range.
    const uint16_t bad[] = {0, 1, 4};
    auto *const mesh = new pkMeshShape(0.0f, 12);
    pkMeshSubpart part;
    part.vertexBase = vertices;
    part.numVertices = 4;
    part.indexBase = bad;
    part.numTriangles = 1;
    EXPECT_FALSE(mesh->AddSubpart(part));
    part.indexBase = good;
    part.numTriangles = 2;
    EXPECT_TRUE(mesh->AddSubpart(part));
    part.numTriangles = -1;
    EXPECT_FALSE(mesh->AddSubpart(part));
    // Both refused subparts must leave nothing behind, so only the good one is counted.
    EXPECT_EQ(mesh->GetNumSubparts(), 1);
    pkVector4 corners[3];
    // The key names triangle 1 of subpart 0, whose indices are 1, 3, 2. Its middle corner is
    // therefore vertex 3 at (1, 0, 1).
    mesh->GetTriangle(mesh->MakeKey(0, 1), corners);
    EXPECT_EQ(corners[1].x, 1.0f);
    EXPECT_EQ(corners[1].z, 1.0f);
    auto *const tree = new pkBvTreeShape(mesh, nullptr);
    std::vector<pkShapeKey> keys;
    // The fourth component is the radius. The centre is 0.2 above the first triangle, within 0.25,
    // but more than 0.5 from the diagonal, so the second triangle stays out.
    tree->QuerySphere(pkVector4(0.1f, 0.2f, 0.1f, 0.25f), keys);
    EXPECT_EQ(keys, std::vector<pkShapeKey>{mesh->MakeKey(0, 0)});
    keys.clear();
    tree->QuerySphere(pkVector4(0.5f, 3.0f, 0.5f, 0.25f), keys);
    EXPECT_TRUE(keys.empty());
    pkAabb box;
    tree->GetAabb(pkTransform::Identity(), 0.5f, box);
    // The tolerance of 0.5 widens the square's bounds of 0 to 1 on both sides.
    EXPECT_EQ(box.min.x, -0.5f);
    EXPECT_EQ(box.max.z, 1.5f);
    tree->RemoveReference();
    mesh->RemoveReference();
}

TEST(Archive, LittleEndianFieldsAndShortReadsGiveZeros)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0x34, 0x12, 0xFF};
    auto *const reader = new pkMemoryStreamReader(bytes, sizeof bytes);
    pkIArchive archive(reader);
    // The archive goes on reading through the stream after this release, so it must hold a
    // reference of its own.
    reader->RemoveReference();
    EXPECT_EQ(archive.Read32u(), 0x04030201u);
    EXPECT_EQ(archive.ReadFloat32(), 1.0f);
    // Filled with 7 beforehand, so that the zeros expected below can only come from the read.
    uint16_t half[2] = {7, 7};
    archive.ReadArray16u(half, 2);
    EXPECT_EQ(half[0], 0x1234);
    EXPECT_EQ(half[1], 0x00FF);  // the one byte that was left, the rest zeros
    EXPECT_FALSE(archive.IsOk());
    EXPECT_EQ(archive.Read32(), 0);
}

// Counts the live aligned blocks only; the other allocations pass straight to malloc and free.
struct CountingMemory final : pkMemory {
    int blocks = 0;
    void *Allocate(size_t size, int) override { return std::malloc(size); }
    void Deallocate(void *p) override { std::free(p); }
    void *AlignedAllocate(size_t alignment, size_t size, int) override
    {
        ++blocks;
        // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes
        // at 16 become 112.
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void AlignedDeallocate(void *p) override
    {
        --blocks;
        std::free(p);
    }
    void *AllocateChunk(size_t size, int) override { return std::malloc(size); }
    void DeallocateChunk(void *p, size_t, int) override { std::free(p); }
};

TEST(Memory, BlocksReturnToTheInstanceThatMadeThem)
{
    auto *const first = new CountingMemory();
    pkMemory::ReplaceInstance(first);  // the kit's reference; the test keeps its own
    void *const block = pkMemory::KitAlignedAllocate(100, 16);
    EXPECT_EQ(first->blocks, 1);
    pkMemory::ReplaceInstance(nullptr);  // the block keeps its instance alive
    // The free must find the instance that made the block, although that one is no longer
    // installed; its counter falling back to 0 shows it did.
    pkMemory::KitAlignedFree(block);
    EXPECT_EQ(first->blocks, 0);
    first->RemoveReference();
}

TEST(Stopwatch, RunsOnlyWhileStarted)
{
    pkStopwatch watch;
    EXPECT_EQ(watch.GetElapsedTicks(), 0u);
    watch.Start();
    const uint64_t t0 = pkStopwatch::GetTickCounter();
    // Waits until the counter has moved at least one tick, or a start and stop within the same
    // tick would measure zero.
    while (pkStopwatch::GetTickCounter() == t0) {
    }
    watch.Stop();
    const uint64_t stopped = watch.GetElapsedTicks();
    EXPECT_GT(stopped, 0u);
    EXPECT_EQ(watch.GetElapsedTicks(), stopped);
    EXPECT_GT(pkStopwatch::GetTicksPerSecond(), 0u);
    watch.Reset();
    EXPECT_EQ(watch.GetElapsedTicks(), 0u);
}

}  // namespace
