// Path requests on the rail path: the queue's order by priority, one search a running tick over
// the rail edges, the path's points, unreachable targets, and the limits of queue, pool and open
// list (a search that runs out of room says so, apart from "no path").
#include "framework/runtime/game_clocks.h"
#include "game/enemies/rail_path.h"
#include "tests/game/enemies/enemies_fixture.h"
#include "tests/support/rail_path_graphs.h"

#include <algorithm>
#include <utility>

namespace enemies_test {
namespace {

// The points with the rails given (both ways) and every other point as a Delaunay neighbour,
// which holds every Delaunay edge there is.
std::vector<uint8_t> Graph(const std::vector<RwV2d> &points, const std::vector<std::pair<uint32_t, uint32_t>> &rails)
{
    std::vector<std::vector<uint32_t>> railLists(points.size());
    for (const auto &[a, b] : rails) {
        railLists[a].push_back(b);
        railLists[b].push_back(a);
    }
    std::vector<RailVertex> vertices;
    std::vector<uint32_t> list;
    for (uint32_t i = 0; i < points.size(); ++i) {
        vertices.push_back({points[i].x, points[i].y, uint32_t(railLists[i].size()), uint32_t(points.size() - 1),
                            uint32_t(list.size())});
        list.insert(list.end(), railLists[i].begin(), railLists[i].end());
        for (uint32_t j = 0; j < points.size(); ++j)
            if (j != i)
                list.push_back(j);
    }
    return RailPathBytes(vertices, list);
}

std::vector<std::pair<float, float>> PathPoints(const CRailPathPath *request)
{
    std::vector<std::pair<float, float>> points;
    for (const RwV2d &p : request->points.ToVector())
        points.emplace_back(p.x, p.y);
    return points;
}

using P = std::vector<std::pair<float, float>>;

class PathRequestTest : public EnemiesTest {
protected:
    void SetUp() override
    {
        EnemiesTest::SetUp();
        // A chain 0 - 1 - 2 - 3 along x, and 4 far away with no rail.
        path = static_cast<CRailPath *>(LoadResource(
            "path", 1, "qelID_RAILPATH", Graph({{0, 0}, {5, 0}, {10, 0}, {15, 0}, {100, 100}}, {{0, 1}, {1, 2}, {2, 3}})));
        ASSERT_NE(path, nullptr);
    }
    CRailPath *path = nullptr;
    DebugCapture debug;
};

TEST_F(PathRequestTest, AFoundPathRunsFromTheStartVertexToTheGoalVertexAndTheTarget)
{
    CRailPathPath *const request = path->RequestPath({-1, 0.5f}, {16, 1}, 0);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->status, CRailPathPath::kQueued);
    EXPECT_EQ(PathPoints(request), (P{{-1, 0.5f}, {16, 1}}));
    const int32_t submitted = request->time;
    Tick();
    EXPECT_EQ(request->status, CRailPathPath::kDone);
    EXPECT_EQ(request->goal, 3);
    EXPECT_EQ(PathPoints(request), (P{{0, 0}, {5, 0}, {10, 0}, {15, 0}, {16, 1}}));
    // The time of completion replaces that of submission.
    EXPECT_GE(request->time, submitted);
    EXPECT_LE(request->time, int32_t(GetGameClockMs()));
    EXPECT_EQ(path->GetQueueLength(), 0u);
    path->ReleasePath(request);
}

TEST_F(PathRequestTest, ATargetAtTheGoalVertexIsNotRepeated)
{
    CRailPathPath *const request = path->RequestPath({0, 0}, {15, 0}, 0);
    path->UpdateSearch();
    EXPECT_EQ(PathPoints(request), (P{{0, 0}, {5, 0}, {10, 0}, {15, 0}}));
}

TEST_F(PathRequestTest, StartAndTargetNearestToOneVertexGiveThatVertexAndTheTarget)
{
    CRailPathPath *const request = path->RequestPath({0.2f, 0}, {-0.3f, 0.1f}, 0);
    path->UpdateSearch();
    EXPECT_EQ(request->status, CRailPathPath::kDone);
    EXPECT_EQ(PathPoints(request), (P{{0, 0}, {-0.3f, 0.1f}}));
}

TEST_F(PathRequestTest, AnUnreachableTargetEndsWithNoPathAndTheEndsAsGiven)
{
    CRailPathPath *const request = path->RequestPath({1, 0}, {90, 95}, 0);
    path->UpdateSearch();
    EXPECT_EQ(request->status, CRailPathPath::kNoPath);
    EXPECT_EQ(request->goal, 4);
    EXPECT_EQ(PathPoints(request), (P{{1, 0}, {90, 95}}));
    EXPECT_EQ(path->GetQueueLength(), 0u);
}

TEST_F(PathRequestTest, EqualPrioritiesAreServedInTurnAndAHigherOneFirstOneATick)
{
    CRailPathPath *const a = path->RequestPath({0, 0}, {10, 0}, 0);
    CRailPathPath *const b = path->RequestPath({0, 0}, {5, 0}, 0);
    CRailPathPath *const c = path->RequestPath({15, 0}, {0, 0}, 5);
    ASSERT_TRUE(a && b && c);
    const std::vector<CRailPathPath *> order = {c, a, b};
    for (size_t tick = 0; tick < order.size(); ++tick) {
        Tick();
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i]->status, i <= tick ? CRailPathPath::kDone : CRailPathPath::kQueued) << tick << " " << i;
    }
}

TEST_F(PathRequestTest, EndsChangeOnlyWhileQueuedAndAReleaseLeavesTheQueue)
{
    CRailPathPath *const a = path->RequestPath({0, 0}, {10, 0}, 0);
    CRailPathPath *const b = path->RequestPath({0, 0}, {15, 0}, 0);
    EXPECT_TRUE(path->SetPathEnds(a, {5, 0}, {15, 0}));
    path->ReleasePath(b);
    EXPECT_EQ(path->GetQueueLength(), 1u);
    Tick();
    EXPECT_EQ(PathPoints(a), (P{{5, 0}, {10, 0}, {15, 0}}));
    EXPECT_FALSE(path->SetPathEnds(a, {0, 0}, {5, 0}));
    EXPECT_FALSE(path->SetPathEnds(nullptr, {0, 0}, {5, 0}));
    path->ReleasePath(a);
    path->ReleasePath(a);  // a second release of the same request finds nothing
}

TEST_F(PathRequestTest, ARequestTheQueueCannotTakeIsRefused)
{
    std::vector<CRailPathPath *> requests;
    for (size_t i = 0; i < CPathRequests::kQueueSize; ++i)
        requests.push_back(path->RequestPath({0, 0}, {5, 0}, 0));
    EXPECT_EQ(std::count(requests.begin(), requests.end(), nullptr), 0);
    EXPECT_EQ(path->RequestPath({0, 0}, {5, 0}, 9), nullptr);
    EXPECT_NE(debug.Get().find("path request refused"), std::string::npos);
    // One served makes room again.
    Tick();
    EXPECT_NE(path->RequestPath({0, 0}, {5, 0}, 9), nullptr);
}

// Scripts see the rail path's queries and nothing of its path requests, which the game's own
// code alone makes.
TEST_F(PathRequestTest, ScriptsQueryTheGraphButMakeNoRequests)
{
    EXPECT_EQ(Eval("CRailPath:GetEdgeCount(1)"), "2");
    for (const char *name : {"RequestPath", "GetPathStatus", "GetPathPointCount", "GetPathPoint", "ReleasePath",
                             "PATH_DONE", "PATH_OUT_OF_ROOM"})
        EXPECT_EQ(Eval(std::string("tostring(CRailPath.") + name + ")"), "nil") << name;
}

TEST_F(PathRequestTest, PointListsDrawOnTheSharedPoolAndGiveTheirPointsBack)
{
    CPathRequests requests;
    CPointPool &pool = requests.GetPointPool();
    EXPECT_EQ(pool.GetFreeCount(), CPathRequests::kPointPoolSize);
    CRailPathPath *const r = requests.Submit({0, 0}, {1, 1}, 0, 0.0f, 0);
    EXPECT_EQ(pool.GetFreeCount(), CPathRequests::kPointPoolSize - 2);
    requests.Release(r);
    EXPECT_EQ(pool.GetFreeCount(), CPathRequests::kPointPoolSize);
    // A list over an empty pool drops what it cannot take.
    CPointPool small(1);
    CPointList list(&small);
    EXPECT_TRUE(list.PushBack({1, 2}));
    EXPECT_FALSE(list.PushFront({3, 4}));
    EXPECT_EQ(list.Size(), 1u);
}

TEST_F(PathRequestTest, TheOpenListGivesTheSmallestKeyFirstAndRefusesPastItsCapacity)
{
    std::vector<float> keys = {5, 3, 8, 1, 9, 2};
    const auto key = [&keys](uint16_t i) { return keys[i]; };
    COpenList<uint16_t> open;
    for (uint16_t i = 0; i < keys.size(); ++i)
        EXPECT_TRUE(open.Push(i, key));
    keys[2] = 0;  // lowered: its place is restored
    open.SiftUp(open.Find(2), key);
    std::vector<uint16_t> popped;
    while (!open.IsEmpty())
        popped.push_back(open.PopMin(key));
    EXPECT_EQ(popped, (std::vector<uint16_t>{2, 3, 5, 1, 0, 4}));
    for (size_t i = 0; i < COpenList<uint16_t>::kCapacity; ++i)
        open.Push(0, key);
    EXPECT_FALSE(open.Push(1, key));
}

// Graphs that fill the point pool and the open list.
class PathSearchRoomTest : public EnemiesTest {
protected:
    CRailPath *Load(const test_support::RailGraph &graph)
    {
        return static_cast<CRailPath *>(LoadResource("limits", 2, "qelID_RAILPATH", graph.Bytes()));
    }
    DebugCapture debug;
};

struct ChainCase {
    uint32_t vertices;
    int32_t status;
};

// A path along the whole chain holds a point a vertex (the target is the last vertex): one of
// 10,000 points fills the pool exactly; one point more does not fit, and is no path cut short.
TEST_F(PathSearchRoomTest, APathThatDoesNotFitThePointPoolRanOutOfRoomAndKeepsItsEnds)
{
    const uint32_t pool = uint32_t(CPathRequests::kPointPoolSize);
    for (const ChainCase &c : {ChainCase{pool, CRailPathPath::kDone}, ChainCase{pool + 1, CRailPathPath::kOutOfRoom},
                               ChainCase{12000, CRailPathPath::kOutOfRoom}}) {
        SCOPED_TRACE(c.vertices);
        CRailPath *const path = Load(test_support::ChainGraph(c.vertices));
        ASSERT_NE(path, nullptr);
        const RwV2d target = {float(c.vertices - 1), 0.0f};
        CRailPathPath *const request = path->RequestPath({0, 0}, target, 0);
        ASSERT_NE(request, nullptr);
        Tick();
        EXPECT_EQ(request->status, c.status);
        EXPECT_EQ(path->GetQueueLength(), 0u);
        const auto points = PathPoints(request);
        if (c.status == CRailPathPath::kDone) {
            ASSERT_EQ(points.size(), c.vertices);
            for (uint32_t i = 0; i < c.vertices; i += 997)
                EXPECT_EQ(points[i], std::make_pair(float(i), 0.0f)) << i;
            EXPECT_EQ(points.back(), std::make_pair(target.x, 0.0f));
        } else {
            EXPECT_EQ(points, (P{{0, 0}, {target.x, 0}}));
            EXPECT_NE(debug.Get().find("path search ran out of room: a path of " + std::to_string(c.vertices) +
                                       " points does not fit the 10000 points left of the pool"),
                      std::string::npos)
                << debug.Get();
        }
        path->ReleasePath(request);
        ResourceRegistry::UnloadAll();
    }
}

// A request holds its two ends from the start: with fewer than two points of the pool left it is
// refused, and the path that holds the rest keeps them.
TEST_F(PathSearchRoomTest, ARequestIsRefusedWhileThePoolHasFewerThanTwoPointsLeft)
{
    const uint32_t pool = uint32_t(CPathRequests::kPointPoolSize);
    CRailPath *const path = Load(test_support::ChainGraph(pool - 1));
    ASSERT_NE(path, nullptr);
    CRailPathPath *const full = path->RequestPath({0, 0}, {float(pool - 2), 0.0f}, 0);
    ASSERT_NE(full, nullptr);
    Tick();
    ASSERT_EQ(full->status, CRailPathPath::kDone);
    ASSERT_EQ(full->points.ToVector().size(), size_t(pool - 1));
    EXPECT_EQ(path->RequestPath({0, 0}, {5, 0}, 0), nullptr);
    EXPECT_NE(debug.Get().find("the point pool of 10000 points is used up"), std::string::npos) << debug.Get();
    EXPECT_EQ(path->GetQueueLength(), 0u);
    Tick();
    EXPECT_EQ(full->points.ToVector().size(), size_t(pool - 1));
    EXPECT_EQ(full->points.ToVector().back().x, float(pool - 2));
    // Given back, the pool takes the next request.
    path->ReleasePath(full);
    CRailPathPath *const next = path->RequestPath({0, 0}, {5, 0}, 0);
    ASSERT_NE(next, nullptr);
    Tick();
    EXPECT_EQ(next->status, CRailPathPath::kDone);
    path->ReleasePath(next);
}

// 150 paths of 100 points asked for at once: as many as the pool holds are done, each with every
// point; the rest ran out of room with their ends; once paths are given back, the same request is
// done.
TEST_F(PathSearchRoomTest, PathsPastThePoolRanOutOfRoomAndAreDoneOnceThereIsRoomAgain)
{
    CRailPath *const path = Load(test_support::ChainGraph(100));
    ASSERT_NE(path, nullptr);
    constexpr int kRequests = 150;
    std::vector<CRailPathPath *> requests;
    for (int i = 0; i < kRequests; ++i) {
        requests.push_back(path->RequestPath({0, 0}, {99, 0}, 0));
        ASSERT_NE(requests.back(), nullptr) << i;
    }
    Tick(kRequests);
    // Every request holds its two ends; a done path holds 98 points more.
    const int fit = int(CPathRequests::kPointPoolSize - 2 * kRequests) / 98;
    int done = 0, outOfRoom = 0;
    for (int i = 0; i < kRequests; ++i) {
        const auto points = PathPoints(requests[i]);
        if (requests[i]->status == CRailPathPath::kDone) {
            ++done;
            ASSERT_EQ(points.size(), 100u) << i;
            EXPECT_EQ(points[0], std::make_pair(0.0f, 0.0f)) << i;
            EXPECT_EQ(points[50], std::make_pair(50.0f, 0.0f)) << i;
        } else {
            EXPECT_EQ(requests[i]->status, CRailPathPath::kOutOfRoom) << i;
            ++outOfRoom;
            EXPECT_EQ(points, (P{{0, 0}, {99, 0}})) << i;
        }
    }
    EXPECT_EQ(done, fit);
    EXPECT_EQ(outOfRoom, kRequests - fit);
    // Two done paths given back make room for one more.
    path->ReleasePath(requests[0]);
    path->ReleasePath(requests[1]);
    CRailPathPath *const again = path->RequestPath({0, 0}, {99, 0}, 0);
    ASSERT_NE(again, nullptr);
    Tick();
    EXPECT_EQ(again->status, CRailPathPath::kDone);
    EXPECT_EQ(PathPoints(again).size(), 100u);
    path->ReleasePath(again);
    for (int i = 2; i < kRequests; ++i)
        path->ReleasePath(requests[i]);
}

struct OpenListCase {
    uint32_t goal;
    int32_t status;
};

// The goals' vertices come up while the open list is full: the one that another vertex leads to
// as well is found over that vertex; the one only the full list's neighbour leads to ran out of
// room. Neither is "no path".
TEST_F(PathSearchRoomTest, AGoalBehindAFullOpenListIsFoundOrRanOutOfRoom)
{
    using G = test_support::FullOpenListGraph;
    const G tree;
    ASSERT_GT(G::kHubs * G::kLeavesPerHub, COpenList<uint16_t>::kCapacity);
    CRailPath *const path = Load(tree.graph);
    ASSERT_NE(path, nullptr);
    for (const OpenListCase &c : {OpenListCase{G::kReachable, CRailPathPath::kDone},
                                  OpenListCase{G::kCutOff, CRailPathPath::kOutOfRoom}}) {
        SCOPED_TRACE(c.goal);
        const RwV2d target = {tree.Point(c.goal).x, tree.Point(c.goal).y};
        CRailPathPath *const request = path->RequestPath({0, 0}, target, 0);
        ASSERT_NE(request, nullptr);
        Tick();
        EXPECT_EQ(request->goal, int32_t(c.goal));
        EXPECT_EQ(request->status, c.status);
        P expected;
        if (c.status == CRailPathPath::kDone) {
            for (const uint32_t v : {G::kStart, G::kFirstHub, G::kFirstLeaf, G::kReachable})
                expected.emplace_back(tree.Point(v).x, tree.Point(v).y);
        } else {
            expected = {{0, 0}, {target.x, target.y}};
            EXPECT_NE(debug.Get().find("path search ran out of room: the open list of 1000 vertices was full"),
                      std::string::npos)
                << debug.Get();
        }
        EXPECT_EQ(PathPoints(request), expected);
        path->ReleasePath(request);
    }
}

}  // namespace
}  // namespace enemies_test
