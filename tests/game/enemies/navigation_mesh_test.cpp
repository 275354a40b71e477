// The navigation mesh: its data read and checked, points located in triangles, the triangle
// search and the funnel that smooths the corridor (keeping an agent's radius from its sides),
// and the resource handler that keeps a placeholder for each mesh of a level.
#include "game/enemies/navigation_mesh.h"
#include "tests/game/enemies/enemies_fixture.h"

#include <algorithm>
#include <utility>

namespace enemies_test {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Two wide rooms joined by a gap one unit wide at x = 10:
//   T0 (0,-5) (10,-0.5) (0,5); T1 (0,5) (10,-0.5) (10,0.5); T2 (10,-0.5) (20,-5) (10,0.5);
//   T3 (10,0.5) (20,-5) (20,5). The gap is the edge T1-T2.
std::vector<uint8_t> Gap()
{
    Bytes b;
    b.Word(6).Word(4);
    for (const float v : {0.f, -5.f, 10.f, -0.5f, 0.f, 5.f, 10.f, 0.5f, 20.f, -5.f, 20.f, 5.f})
        b.Float(v);
    const uint32_t triangles[4][6] = {
        {0, 1, 2, kNone, 1, kNone}, {2, 1, 3, 0, 2, kNone}, {1, 4, 3, kNone, 3, 1}, {3, 4, 5, 2, kNone, kNone}};
    for (const auto &t : triangles)
        for (const uint32_t w : t)
            b.Word(w);
    return b.data;
}

std::vector<std::pair<float, float>> Points(const CRailPathPath *request)
{
    std::vector<std::pair<float, float>> points;
    for (const RwV2d &p : request->points.ToVector())
        points.emplace_back(p.x, p.y);
    return points;
}

class NavigationMeshTest : public EnemiesTest {
protected:
    bool Load(CNavigationMesh &mesh, std::vector<uint8_t> bytes)
    {
        bytes.reserve(bytes.size() + 1);
        RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        problem.clear();
        const bool loaded = mesh.Load(stream, RwUInt32(bytes.size()), problem);
        RwStreamClose(stream, nullptr);
        return loaded;
    }
    std::string problem;
};

TEST_F(NavigationMeshTest, AMeshLoadsAndBecomesTheCurrentOneUntilItGoes)
{
    {
        CNavigationMesh mesh;
        ASSERT_TRUE(Load(mesh, Gap())) << problem;
        EXPECT_EQ(CNavigationMesh::GetCurrent(), &mesh);
        EXPECT_EQ(mesh.GetVertexCount(), 6u);
        EXPECT_EQ(mesh.GetTriangleCount(), 4u);
        EXPECT_EQ(mesh.GetTriangles()[2].neighbour[2], 1u);
        EXPECT_EQ(mesh.FindTriangle({2, 0}), 0);
        EXPECT_EQ(mesh.FindTriangle({18, 3}), 3);
        EXPECT_EQ(mesh.FindTriangle({-1, 0}), -1);
        EXPECT_FALSE(Load(mesh, Gap()));  // once only
    }
    EXPECT_EQ(CNavigationMesh::GetCurrent(), nullptr);
}

TEST_F(NavigationMeshTest, MeshesWithBadIndicesOrCutShortAreRefused)
{
    std::vector<uint8_t> badCorner = Gap(), badNeighbour = Gap();
    badCorner[8 + 48 + 8] = 6;      // triangle 0's third corner: no vertex 6
    badNeighbour[8 + 48 + 16] = 4;  // triangle 0's second neighbour: no triangle 4
    const std::vector<uint8_t> whole = Gap();
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a corner", badCorner},
        {"a neighbour", badNeighbour},
        {"no counts", {1, 0, 0}},
        {"cut in the triangles", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
        {"counts beyond the bytes", Bytes().Word(0xFFFFFFFF).Word(0xFFFFFFFF).data},
    };
    DebugCapture debug;
    for (const Case &c : cases) {
        debug.Clear();
        CNavigationMesh mesh;
        EXPECT_FALSE(Load(mesh, c.bytes)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
        EXPECT_NE(debug.Get().find("navigation mesh refused: " + problem), std::string::npos) << c.what;
        EXPECT_EQ(CNavigationMesh::GetCurrent(), nullptr);
    }
}

TEST_F(NavigationMeshTest, AMeshWithoutTrianglesTakesNoRequests)
{
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, Bytes().Word(3).Word(0).data)) << problem;
    EXPECT_EQ(mesh.GetTriangleCount(), 0u);
    EXPECT_EQ(mesh.RequestPath({0, 0}, {1, 1}, 0, 0.0f), nullptr);
    EXPECT_EQ(mesh.FindTriangle({0, 0}), -1);
}

TEST_F(NavigationMeshTest, AStartOrTargetOutsideEveryTriangleEndsWithNoPath)
{
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, Gap()));
    for (const auto &[from, to] : {std::pair<RwV2d, RwV2d>{{-5, 0}, {18, 3}}, std::pair<RwV2d, RwV2d>{{2, 0}, {25, 0}}}) {
        CRailPathPath *const request = mesh.RequestPath(from, to, 0, 0.0f);
        ASSERT_NE(request, nullptr);
        Tick();
        EXPECT_EQ(request->status, CRailPathPath::kNoPath);
        EXPECT_EQ(Points(request), (std::vector<std::pair<float, float>>{{from.x, from.y}, {to.x, to.y}}));
        mesh.ReleasePath(request);
    }
}

TEST_F(NavigationMeshTest, ThePathBendsAtTheGapsCornerAndCrossesItsMiddleWithARadius)
{
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, Gap()));
    CRailPathPath *const tight = mesh.RequestPath({2, 0}, {18, 3}, 0, 0.0f);
    CRailPathPath *const wide = mesh.RequestPath({2, 0}, {18, 3}, 0, 1.0f);
    Tick(2);
    ASSERT_EQ(tight->status, CRailPathPath::kDone);
    EXPECT_EQ(Points(tight), (std::vector<std::pair<float, float>>{{2, 0}, {10, 0.5f}, {18, 3}}));
    ASSERT_EQ(wide->status, CRailPathPath::kDone);
    const auto points = Points(wide);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front(), std::make_pair(2.0f, 0.0f));
    EXPECT_EQ(points.back(), std::make_pair(18.0f, 3.0f));
    // The gap, one unit wide, is narrower than the agent (two radii): its middle is on the path.
    EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(10.0f, 0.0f)), points.end());
}

TEST_F(NavigationMeshTest, StartAndTargetInOneTriangleGoStraight)
{
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, Gap()));
    CRailPathPath *const request = mesh.RequestPath({1, 0}, {3, 1}, 0, 0.5f);
    mesh.UpdateSearch();
    EXPECT_EQ(request->status, CRailPathPath::kDone);
    EXPECT_EQ(Points(request), (std::vector<std::pair<float, float>>{{1, 0}, {3, 1}}));
}

TEST_F(NavigationMeshTest, TheResourceHandlerKeepsAPlaceholderPerMeshAndReadsNothing)
{
    void *const first = LoadResource("ground", 1, "wbID_NAVIGATIONMESH", Gap());
    void *const second = LoadResource("ground2", 2, "wbID_NAVIGATIONMESH", {1, 2, 3});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(static_cast<CNavigationMesh *>(first)->GetTriangleCount(), 0u);
    EXPECT_EQ(CNavigationMesh::GetCurrent(), nullptr);
    EXPECT_EQ(GetNavigationMeshResource().GetLoaded().size(), 2u);
    EXPECT_EQ(ResourceRegistry::Unload(first), first);
    EXPECT_EQ(GetNavigationMeshResource().GetLoaded().size(), 1u);
    // An empty resource is none.
    EXPECT_EQ(LoadResource("empty", 3, "wbID_NAVIGATIONMESH", {}), nullptr);
}

}  // namespace
}  // namespace enemies_test
