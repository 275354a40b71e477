// The navigation mesh: its data read and checked, points located in triangles, the triangle
// search and the funnel that smooths the corridor (keeping an agent's radius from its sides),
// the limits of open list and point pool (a search that runs out of room says so, apart from
// "no path"), and the resource handler that keeps a placeholder for each mesh of a level.
#include "game/enemies/navigation_mesh.h"
#include "tests/game/enemies/enemies_fixture.h"
#include "tests/game/enemies/navigation_mesh_shapes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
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
    std::vector<uint8_t> withFewerTriangles = Gap(), withMore = Gap();
    --withFewerTriangles[4];
    withMore.insert(withMore.end(), {0, 0, 0, 0});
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
        {"a triangle count one short of the bytes", withFewerTriangles},
        {"bytes past the triangles", withMore},
        {"vertices stored for a mesh without triangles", Bytes().Word(1).Word(0).Word(0).Word(0).data},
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

// Triangle 0 names triangle 1 its neighbour across its edge (1,0)-(0,1), which triangle 1 holds
// too, but triangle 1 names no neighbour: a search from 0 reaches 1, and the walk back finds no
// edge of 1 that leads to 0.
std::vector<uint8_t> OneSidedNeighbours()
{
    Bytes b;
    b.Word(4).Word(2);
    for (const float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 1.f})
        b.Float(v);
    const uint32_t triangles[2][6] = {{0, 1, 2, kNone, 1, kNone}, {1, 3, 2, kNone, kNone, kNone}};
    for (const auto &t : triangles)
        for (const uint32_t w : t)
            b.Word(w);
    return b.data;
}

TEST_F(NavigationMeshTest, ACorridorWhoseTrianglesDoNotNameEachOtherBackEndsWithNoPath)
{
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, OneSidedNeighbours())) << problem;
    CRailPathPath *const request = mesh.RequestPath({0.2f, 0.2f}, {0.8f, 0.8f}, 0, 0.0f);
    ASSERT_NE(request, nullptr);
    Tick();
    EXPECT_EQ(request->status, CRailPathPath::kNoPath);
    EXPECT_EQ(Points(request), (std::vector<std::pair<float, float>>{{0.2f, 0.2f}, {0.8f, 0.8f}}));
    mesh.ReleasePath(request);
}

using Path = std::vector<std::pair<float, float>>;

Path PathOf(std::initializer_list<MeshPoint> points)
{
    Path path;
    for (const MeshPoint &p : points)
        path.emplace_back(p.x, p.y);
    return path;
}

struct MeshCorridorCase {
    uint32_t rows;
    int32_t status;
};

// A path through the zigzag corridor holds a point a row and one more: one of 10,000 points
// fills the pool exactly; one point more does not fit, and is no path cut short at its start.
TEST_F(NavigationMeshTest, APathThatDoesNotFitThePointPoolRanOutOfRoomAndKeepsItsEnds)
{
    const uint32_t pool = uint32_t(CPathRequests::kPointPoolSize);
    DebugCapture debug;
    for (const MeshCorridorCase &c :
         {MeshCorridorCase{pool - 1, CRailPathPath::kDone}, MeshCorridorCase{pool, CRailPathPath::kOutOfRoom},
          MeshCorridorCase{23999, CRailPathPath::kOutOfRoom}}) {
        SCOPED_TRACE(c.rows);
        const ZigzagCorridor corridor(c.rows);
        CNavigationMesh mesh;
        ASSERT_TRUE(Load(mesh, corridor.shape.Bytes())) << problem;
        const MeshPoint start = ZigzagCorridor::kStart, end = ZigzagCorridor::End(c.rows);
        CRailPathPath *const request = mesh.RequestPath({start.x, start.y}, {end.x, end.y}, 0, 0.0f);
        ASSERT_NE(request, nullptr);
        Tick();
        EXPECT_EQ(request->status, c.status);
        const Path points = Points(request);
        if (c.status == CRailPathPath::kDone) {
            ASSERT_EQ(points.size(), c.rows + 1);
            EXPECT_EQ(points.front(), std::make_pair(start.x, start.y));
            for (uint32_t j = 1; j < c.rows; j += 997)
                EXPECT_EQ(points[j], std::make_pair(ZigzagCorridor::Turn(j).x, ZigzagCorridor::Turn(j).y)) << j;
            EXPECT_EQ(points.back(), std::make_pair(end.x, end.y));
        } else {
            EXPECT_EQ(points, PathOf({start, end}));
            EXPECT_NE(debug.Get().find("path search ran out of room: a path of " + std::to_string(c.rows + 1) +
                                       " points does not fit the 10000 points left of the pool"),
                      std::string::npos)
                << debug.Get();
        }
        mesh.ReleasePath(request);
    }
}

// Two paths of 6,000 points share the pool: the first is done, the second ran out of room with
// its ends; once the first is given back, the same request is done.
TEST_F(NavigationMeshTest, PathsPastTheSharedPoolRanOutOfRoomAndAreDoneOnceThereIsRoomAgain)
{
    constexpr uint32_t kRows = 5999;
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, ZigzagCorridor(kRows).shape.Bytes())) << problem;
    const MeshPoint start = ZigzagCorridor::kStart, end = ZigzagCorridor::End(kRows);
    const RwV2d from = {start.x, start.y}, to = {end.x, end.y};
    CRailPathPath *const first = mesh.RequestPath(from, to, 0, 0.0f);
    CRailPathPath *const second = mesh.RequestPath(from, to, 0, 0.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    DebugCapture debug;
    Tick(2);
    EXPECT_EQ(first->status, CRailPathPath::kDone);
    EXPECT_EQ(first->points.Size(), kRows + 1);
    EXPECT_EQ(second->status, CRailPathPath::kOutOfRoom);
    EXPECT_EQ(Points(second), PathOf({start, end}));
    EXPECT_NE(debug.Get().find("path search ran out of room: a path of 6000 points does not fit the 4000 points "
                               "left of the pool"),
              std::string::npos)
        << debug.Get();
    mesh.ReleasePath(first);
    CRailPathPath *const again = mesh.RequestPath(from, to, 0, 0.0f);
    ASSERT_NE(again, nullptr);
    Tick();
    EXPECT_EQ(again->status, CRailPathPath::kDone);
    const Path points = Points(again);
    ASSERT_EQ(points.size(), kRows + 1);
    EXPECT_EQ(points.front(), std::make_pair(start.x, start.y));
    EXPECT_EQ(points.back(), std::make_pair(end.x, end.y));
}

// A ring road bending right through 3 radians between the circles of radius 100 and 110, cut
// into 180 pieces of two triangles. A path along it hugs the inner wall: its funnel turns at every
// inner corner between the two tangents from its ends, and each turn walks the corridor again from
// that corner up to where the outer wall cuts the line of sight, some 26 pieces on.
TEST_F(NavigationMeshTest, APathAlongACurvedRoadTurnsAtEveryInnerCornerItPasses)
{
    constexpr int kPieces = 180;
    constexpr float kInner = 100.0f, kOuter = 110.0f, kSpan = 3.0f;
    const auto at = [](float radius, float piece) {
        const float a = kSpan * piece / float(kPieces);
        return MeshPoint{radius * std::cos(a), -radius * std::sin(a)};
    };
    MeshShape shape;
    for (int i = 0; i < kPieces; ++i) {
        shape.Add(at(kInner, float(i)), at(kOuter, float(i)), at(kOuter, float(i + 1)));
        shape.Add(at(kInner, float(i)), at(kOuter, float(i + 1)), at(kInner, float(i + 1)));
    }
    CNavigationMesh mesh;
    ASSERT_TRUE(Load(mesh, shape.Bytes())) << problem;
    const MeshPoint from = at(105.0f, 0.3f), to = at(105.0f, float(kPieces) - 0.3f);
    CRailPathPath *const request = mesh.RequestPath({from.x, from.y}, {to.x, to.y}, 0, 0.0f);
    ASSERT_NE(request, nullptr);
    Tick();
    ASSERT_EQ(request->status, CRailPathPath::kDone);
    const Path points = Points(request);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front(), std::make_pair(from.x, from.y));
    EXPECT_EQ(points.back(), std::make_pair(to.x, to.y));
    // Between its ends, one inner corner after the next.
    const auto corner = [&](const std::pair<float, float> &p) {
        return std::lround(std::atan2(-p.second, p.first) / kSpan * float(kPieces));
    };
    const long first = corner(points[1]);
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const MeshPoint expected = at(kInner, float(first + long(i) - 1));
        EXPECT_NEAR(points[i].first, expected.x, 1e-3f) << i;
        EXPECT_NEAR(points[i].second, expected.y, 1e-3f) << i;
    }
    EXPECT_GT(points.size(), size_t(kPieces / 2));
    mesh.ReleasePath(request);
}

struct MeshOpenListCase {
    const char *what;
    bool joined;
    MeshPoint goal;
    int32_t status;
    Path path;
};

// The comb's goal comes up while the open list is full: over the bypass that joins it, the
// refused triangle is opened again and the path goes round; where the bypass stops short, the
// search ran out of room. Neither is "no path". A goal met while the list has room is reached
// straight along the spine.
TEST_F(NavigationMeshTest, AGoalBehindAFullOpenListIsFoundOrRanOutOfRoom)
{
    using C = FullOpenListComb;
    const MeshOpenListCase cases[] = {
        {"met early", true, C::kEarlyGoal, CRailPathPath::kDone, PathOf({C::kStart, C::kEarlyGoal})},
        {"joined", true, C::kGoal, CRailPathPath::kDone,
         PathOf({C::kStart, C::kBypassTurns[0], C::kBypassTurns[1], C::kGoal})},
        {"cut off", false, C::kGoal, CRailPathPath::kOutOfRoom, PathOf({C::kStart, C::kGoal})},
    };
    DebugCapture debug;
    for (const MeshOpenListCase &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        CNavigationMesh mesh;
        ASSERT_TRUE(Load(mesh, C(c.joined).shape.Bytes())) << problem;
        CRailPathPath *const request = mesh.RequestPath({C::kStart.x, C::kStart.y}, {c.goal.x, c.goal.y}, 0, 0.0f);
        ASSERT_NE(request, nullptr);
        Tick();
        EXPECT_EQ(request->status, c.status);
        EXPECT_EQ(Points(request), c.path);
        const bool full = debug.Get().find("path search ran out of room: the open list of 1000 triangles was full") !=
                          std::string::npos;
        EXPECT_EQ(full, c.status == CRailPathPath::kOutOfRoom) << debug.Get();
        mesh.ReleasePath(request);
    }
}

// The handler makes no mesh of a level's data: it keeps a placeholder for each sound mesh and
// refuses a damaged one (the level that holds it is not entered).
TEST_F(NavigationMeshTest, TheResourceHandlerKeepsAPlaceholderPerSoundMeshAndRefusesADamagedOne)
{
    void *const first = LoadResource("ground", 1, "wbID_NAVIGATIONMESH", Gap());
    void *const second = LoadResource("ground2", 2, "wbID_NAVIGATIONMESH", Bytes().Word(3).Word(0).data);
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
    std::vector<uint8_t> badCorner = Gap();
    badCorner[8 + 48 + 8] = 6;
    const DebugCapture captured;
    for (const std::vector<uint8_t> &damaged : {std::vector<uint8_t>{1, 2, 3}, badCorner}) {
        EXPECT_EQ(LoadResource("damaged", 4, "wbID_NAVIGATIONMESH", damaged), nullptr);
        EXPECT_EQ(GetNavigationMeshResource().GetLoaded().size(), 1u);
    }
    EXPECT_NE(captured.Get().find("navigation mesh refused: triangle 0 has a corner that is no vertex"),
              std::string::npos)
        << captured.Get();
}

}  // namespace
}  // namespace enemies_test
