// The rail path: its resource read and checked, the greedy walk to the nearest vertex, the
// origin command, the queries (in code and from scripts) and its one instance.
#include "game/enemies/rail_path.h"
#include "tests/game/enemies/enemies_fixture.h"

namespace enemies_test {
namespace {

// Three vertices on a line 0 - 1 - 2 joined by rails both ways, each with the others as
// Delaunay neighbours.
std::vector<uint8_t> Line()
{
    return RailPathBytes({{0, 0, 1, 2, 0}, {10, 0, 2, 2, 3}, {20, 0, 1, 2, 7}},
                         {1, 1, 2, /**/ 0, 2, 0, 2, /**/ 1, 0, 1});
}

class RailPathTest : public EnemiesTest {
protected:
    CRailPath *Load(const std::vector<uint8_t> &bytes, uint32_t id = 1)
    {
        return static_cast<CRailPath *>(LoadResource("path", id, "qelID_RAILPATH", bytes));
    }
    DebugCapture debug;
};

TEST_F(RailPathTest, ALoadedResourceIsTheOneRailPathWithItsGraph)
{
    CRailPath *const path = Load(Line());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), path);
    EXPECT_EQ(path->GetVertexCount(), 3u);
    EXPECT_EQ(path->GetNeighbourCount(), 10u);
    EXPECT_FLOAT_EQ(path->GetPosition(1).x, 10.0f);
    EXPECT_EQ(path->GetEdgeCount(1), 2);
    EXPECT_EQ(path->GetEdge(1, 0), 0);
    EXPECT_EQ(path->GetEdge(1, 1), 2);
    EXPECT_EQ(path->GetDelaunayEdgeCount(1), 2);
    EXPECT_EQ(path->GetDelaunayEdge(1, 1), 2);
    EXPECT_FLOAT_EQ(path->GetEdgeDirection(1, 0).x, -1.0f);
    EXPECT_FLOAT_EQ(path->GetEdgeDirection(1, 0).y, 0.0f);
    ASSERT_NE(ResourceRegistry::Unload(path), nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), nullptr);
}

// The one rail path is looked up, never made by the lookup: while no rail-path resource is
// loaded there is none, for code, for the level's "CRailPath" entity and for scripts.
TEST_F(RailPathTest, TheInstanceIsTheLoadedRailPathOrNone)
{
    EXPECT_EQ(CRailPath::GetInstance(), nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), nullptr);
    EXPECT_EQ(Create(Packet("CRailPath", 1)), nullptr);
    EXPECT_EQ(Eval("CRailPath"), "nil");
    CRailPath *const path = Load(Line());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(CRailPath::GetInstance(), path);
    ASSERT_NE(ResourceRegistry::Unload(path), nullptr);
    EXPECT_EQ(CRailPath::GetInstance(), nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), nullptr);
}

TEST_F(RailPathTest, ResourcesCutShortAreRefusedWithADebugLine)
{
    const std::vector<uint8_t> whole = Line();
    // Inside the count, the vertices, the neighbour count and the neighbours.
    for (const size_t length :
         {size_t(0), size_t(3), size_t(4), size_t(23), size_t(64), size_t(66), size_t(68), whole.size() - 1}) {
        SCOPED_TRACE(length);
        debug.Clear();
        EXPECT_EQ(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(length)), uint32_t(length + 1)),
                  nullptr);
        EXPECT_NE(debug.Get().find("rail path 'path' refused"), std::string::npos) << debug.Get();
        EXPECT_EQ(CRailPath::GetExisting(), nullptr);
    }
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
}

TEST_F(RailPathTest, IndicesOutsideTheGraphAreRefused)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a neighbour that is no vertex", RailPathBytes({{0, 0, 1, 0, 0}, {1, 0, 1, 0, 1}}, {1, 2})},
        {"a run past the list's end", RailPathBytes({{0, 0, 1, 0, 0}, {1, 0, 1, 1, 1}}, {1, 0})},
        {"a first index past the end", RailPathBytes({{0, 0, 0, 0, 3}}, {0, 0})},
        {"more vertices than 16-bit indices reach", Bytes().Word(65537).data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        EXPECT_EQ(Load(c.bytes), nullptr);
        EXPECT_NE(debug.Get().find("refused"), std::string::npos);
    }
    EXPECT_EQ(CRailPath::GetExisting(), nullptr);
}

// A word wider than its count or index holds one only when its high bits are clear; counts that
// leave bytes of the resource over do not describe it. Either is damage, not a graph.
TEST_F(RailPathTest, CountsAndIndicesPastTheirBitsOrThatLeaveBytesOverAreRefused)
{
    const std::vector<uint8_t> line = Line();
    std::vector<uint8_t> withMore = line;
    withMore.insert(withMore.end(), {0, 0, 0, 0});
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *reason;
    };
    const Case cases[] = {
        {"a rail count of 0x101", RailPathBytes({{0, 0, 0x101, 0, 0}, {5, 5, 0, 0, 0}}, {1}), "edge count past 255"},
        {"a Delaunay count of 0x100", RailPathBytes({{0, 0, 0, 0x100, 0}, {5, 5, 0, 0, 0}}, {1}), "edge count past 255"},
        {"a first neighbour of 0x10000", RailPathBytes({{0, 0, 1, 0, 0x10000}, {5, 5, 0, 0, 0}}, {1}),
         "first neighbour past 65535"},
        {"a neighbour of 0x10001", RailPathBytes({{0, 0, 1, 0, 0}, {5, 5, 0, 0, 0}}, {0x10001}),
         "neighbour 65537 is no vertex"},
        {"bytes past the neighbours", withMore, "leave 4 bytes of the resource unaccounted for"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        EXPECT_EQ(Load(c.bytes), nullptr);
        EXPECT_NE(debug.Get().find("rail path 'path' refused: "), std::string::npos) << debug.Get();
        EXPECT_NE(debug.Get().find(c.reason), std::string::npos) << debug.Get();
        EXPECT_EQ(CRailPath::GetExisting(), nullptr);
    }
    EXPECT_NE(Load(line), nullptr);
}

TEST_F(RailPathTest, TheWalkStopsWhereNoDelaunayNeighbourIsNearer)
{
    // 0 at the origin, its neighbours 1 (10, 0) and 2 (0, 10); 1 and 2 know 0.
    CRailPath *const path = Load(RailPathBytes({{0, 0, 0, 2, 0}, {10, 0, 0, 1, 2}, {0, 10, 0, 1, 3}}, {1, 2, 0, 0}));
    ASSERT_NE(path, nullptr);
    struct Case {
        float x, y;
        int32_t start, nearest;
    };
    const Case cases[] = {
        {-3, -3, 0, 0},  // both neighbours are farther: the start is the answer
        {9, 1, 0, 1},   {1, 8, 0, 2}, {1, 1, 1, 0},
        {-1, 9, 1, 2},  {2, 2, 7, 0},  // a start that is no vertex walks from vertex 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(path->FindNearestVertex(c.x, c.y, c.start), c.nearest) << c.x << " " << c.y << " from " << c.start;
}

TEST_F(RailPathTest, APointOnTheBisectorDoesNotMoveTheWalk)
{
    CRailPath *const path = Load(RailPathBytes({{0, 0, 0, 1, 0}, {2, 0, 0, 1, 1}}, {1, 0}));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->FindNearestVertex(1.0f, 5.0f, 0), 0);
    EXPECT_EQ(path->FindNearestVertex(1.0f, 5.0f, 1), 1);
    EXPECT_EQ(path->FindNearestVertex(1.25f, 5.0f, 0), 1);
}

TEST_F(RailPathTest, TheOriginGivenTwiceLeavesTheVerticesAtTheFileValuePlusTheLast)
{
    Name(1, "RailPath");
    CRailPath *const path = Load(Line());
    ASSERT_NE(path, nullptr);
    const float first[] = {5, 99, -3}, second[] = {-2, 7, 4};
    AttributePacketWriter writer = Packet("CRailPath", 1);
    writer.Section("CRailPath")
        .CommandFloats(CRailPath::kCmdOrigin, first, 3)
        .CommandFloats(CRailPath::kCmdOrigin, second, 3);
    writer.CommandUInt32(CRailPath::kCmdDrawRailEdges, 1);
    EXPECT_EQ(Create(writer), path);
    EXPECT_TRUE(path->IsInUse());
    EXPECT_STREQ(path->GetInstanceName(), "RailPath");
    EXPECT_FLOAT_EQ(path->GetPosition(1).x, 8.0f);
    EXPECT_FLOAT_EQ(path->GetPosition(1).y, 4.0f);
    EXPECT_TRUE(path->IsDrawingRailEdges());
    EXPECT_FALSE(path->IsDrawingDelaunayEdges());
    // The level lets the entity go; the resource keeps the rail path.
    path->DeleteEntity();
    EXPECT_EQ(CRailPath::GetExisting(), path);
    EXPECT_FALSE(path->IsInUse());
}

TEST_F(RailPathTest, QueriesOutsideTheGraphGetSafeAnswers)
{
    CRailPath *const path = Load(Line());
    ASSERT_NE(path, nullptr);
    for (const int32_t vertex : {-1, 3, 1 << 20}) {
        EXPECT_EQ(path->GetEdgeCount(vertex), 0);
        EXPECT_EQ(path->GetDelaunayEdgeCount(vertex), 0);
        EXPECT_EQ(path->GetEdge(vertex, 0), -1);
        EXPECT_FLOAT_EQ(path->GetPosition(vertex).x, 0.0f);
    }
    EXPECT_EQ(path->GetEdge(0, 1), -1);  // vertex 0 has one rail
    EXPECT_EQ(path->GetEdge(0, -1), -1);
    EXPECT_EQ(path->GetDelaunayEdge(0, 2), -1);
    EXPECT_FLOAT_EQ(path->GetEdgeDirection(0, 5).x, 0.0f);
    // A walk from a start that is no vertex starts at vertex 0.
    for (const int32_t start : {-1, 3, 1 << 20}) {
        SCOPED_TRACE(start);
        EXPECT_EQ(path->FindNearestVertex(19.0f, 1.0f, start), 2);
        EXPECT_EQ(path->FindNearestVertex(-3.0f, 0.0f, start), 0);
    }

    // An empty graph has no nearest vertex.
    ASSERT_NE(Load(Bytes().Word(0).Word(0).data, 2), nullptr);
    EXPECT_EQ(path->GetVertexCount(), 0u);
    EXPECT_EQ(path->FindNearestVertex(1, 1, 0), -1);
    RwV2d out = {4, 4};
    EXPECT_FALSE(path->GetNearestVertexPosition({1, 1}, out));
    EXPECT_FLOAT_EQ(out.x, 4.0f);
}

// A rail between two vertices at the same place has no direction: it reads (0, 0), to code and to
// scripts, never a number that is none.
TEST_F(RailPathTest, ARailToAVertexAtTheSamePlaceHasNoDirection)
{
    CRailPath *const path = Load(RailPathBytes({{4, 2, 1, 1, 0}, {4, 2, 1, 1, 2}}, {1, 1, 0, 0}));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->GetEdge(0, 0), 1);
    const RwV2d d = path->GetEdgeDirection(0, 0);
    EXPECT_EQ(d.x, 0.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(Eval("CRailPath:GetEdgeDirection(1, 0).x"), "0");
    EXPECT_EQ(Eval("CRailPath:GetEdgeDirection(1, 0).y"), "0");
}

TEST_F(RailPathTest, ScriptsQueryTheGlobalRailPath)
{
    ASSERT_NE(Load(Line()), nullptr);
    EXPECT_EQ(Eval("CRailPath:FindNearestVertex(12, 3, 0)"), "1");
    EXPECT_EQ(Eval("CRailPath:GetPosition(2).x"), "20");
    EXPECT_EQ(Eval("CRailPath:GetEdgeCount(1)"), "2");
    EXPECT_EQ(Eval("CRailPath:GetEdge(1, 1)"), "2");
    EXPECT_EQ(Eval("CRailPath:GetEdgeDirection(0, 0).x"), "1");
    EXPECT_EQ(Eval("CRailPath:GetDelaunayEdgeCount(0)"), "2");
    EXPECT_EQ(Eval("CRailPath:GetDelaunayEdge(0, 1)"), "2");
    // Indices from scripts are checked too.
    EXPECT_EQ(Eval("CRailPath:GetEdge(99, 0)"), "-1");
    EXPECT_EQ(Eval("CRailPath:GetDelaunayEdge(-5, 0)"), "-1");
    EXPECT_EQ(Eval("CRailPath:GetPosition(1e9).y"), "0");
    ResourceRegistry::UnloadAll();
    EXPECT_EQ(Eval("CRailPath"), "nil");
}

TEST_F(RailPathTest, ASecondResourceGivesTheOneRailPathItsGraphAndTheLastUnloadDeletesIt)
{
    CRailPath *const first = Load(Line(), 1);
    CRailPath *const second = Load(RailPathBytes({{7, 7, 0, 0, 0}}, {}), 2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetVertexCount(), 1u);
    ASSERT_NE(ResourceRegistry::Unload(first), nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), first);
    ASSERT_NE(ResourceRegistry::Unload(first), nullptr);
    EXPECT_EQ(CRailPath::GetExisting(), nullptr);
}

}  // namespace
}  // namespace enemies_test
