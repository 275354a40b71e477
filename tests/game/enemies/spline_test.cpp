// Spline entities and the spline resource: nodes carry a transform, a CSpline runs through its
// numbered nodes with an arc-length table that maps distances to parameters, and spline
// resources load from a spline chunk and are freed with their unload.
#include "game/enemies/spline_entities.h"
#include "tests/game/enemies/enemies_fixture.h"

#include <cmath>
#include <string>

namespace enemies_test {
namespace {

class SplineTest : public EnemiesTest {
protected:
    void Node(uint32_t id, const std::string &name, const RwV3d &position)
    {
        Name(id, name.c_str());
        ASSERT_NE(Create(Packet("CSplineNode", id, position)), nullptr);
    }
    // The spline "Loop" through base + first .. base + last.
    CSpline *Make(const char *base, int32_t first, int32_t last, bool closed)
    {
        Name(100, "Loop");
        AttributePacketWriter writer = Packet("CSpline", 100);
        writer.Section("CSpline")
            .CommandString(CSpline::kCmdBaseName, base)
            .CommandUInt32(CSpline::kCmdFirst, uint32_t(first))
            .CommandUInt32(CSpline::kCmdLast, uint32_t(last))
            .CommandUInt32(CSpline::kCmdClosed, closed ? 1 : 0);
        return dynamic_cast<CSpline *>(Create(writer));
    }
    // Nodes P0 .. P5 on the corners and edges of a square of side 10 in the x-z plane.
    void Square()
    {
        const RwV3d corners[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {-5, 0, 5}, {-5, 0, 0}};
        for (uint32_t i = 0; i < 6; ++i)
            Node(i + 1, "P" + std::to_string(i), corners[i]);
    }
    DebugCapture debug;
};

TEST_F(SplineTest, ANodeCarriesItsTransform)
{
    Name(1, "N");
    auto *const node = dynamic_cast<CSplineNode *>(Create(Packet("CSplineNode", 1, {3, 4, 5})));
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(node->GetPosition().y, 4.0f);
    RwMatrix m;
    node->GetMatrix(m);
    EXPECT_FLOAT_EQ(m.pos.z, 5.0f);
    EXPECT_FLOAT_EQ(m.right.x, 1.0f);
}

TEST_F(SplineTest, FirstThreeLastFiveRunsThroughTheNodesThreeToFive)
{
    Square();
    CSpline *const spline = Make("P", 3, 5, true);
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->GetCount(), 3);
    ASSERT_NE(spline->GetSpline(), nullptr);
    ASSERT_EQ(RpSplineGetNumControlPoints(spline->GetSpline()), 3);
    const float expected[][3] = {{0, 0, 10}, {-5, 0, 5}, {-5, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        RwV3d p;
        RpSplineGetControlPoint(spline->GetSpline(), i, &p);
        EXPECT_FLOAT_EQ(p.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(p.z, expected[i][2]) << i;
    }
    ASSERT_EQ(spline->GetLengthTable().size(), 3u);
    EXPECT_EQ(spline->GetLengthTable()[0], 0.0f);
}

TEST_F(SplineTest, TheLengthTableRisesAndDistancesOutsideItAreClamped)
{
    Square();
    CSpline *const spline = Make("P", 0, 5, false);
    ASSERT_NE(spline, nullptr);
    const std::vector<float> &table = spline->GetLengthTable();
    ASSERT_EQ(table.size(), 6u);
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_GT(table[i], table[i - 1]) << i;
    // Through the points, the curve is at least as long as the polyline of its nodes (30 + 5 x
    // sqrt(2) + 5) and not much longer.
    EXPECT_GT(spline->GetLength(), 42.0f);
    EXPECT_LT(spline->GetLength(), 50.0f);
    struct Case {
        float distance, parameter;
    };
    for (const Case c : {Case{-3.0f, 0.0f}, Case{0.0f, 0.0f}, Case{1e9f, 1.0f}, Case{spline->GetLength(), 1.0f},
                         Case{table[2], 0.4f}, Case{std::nanf(""), 0.0f}})
        EXPECT_NEAR(spline->GetParameterAtDistance(c.distance), c.parameter, 1e-6f) << c.distance;
    // Half way along a segment's length is inside that segment.
    const float half = spline->GetParameterAtDistance((table[1] + table[2]) / 2);
    EXPECT_GT(half, 0.2f);
    EXPECT_LT(half, 0.4f);
    RwMatrix m;
    spline->GetMatrixAtDistance(m, 0.0f);
    EXPECT_NEAR(m.pos.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m.pos.z, 0.0f, 1e-4f);
}

TEST_F(SplineTest, NodesAtOnePlaceMakeAFlatStretchWithoutADivisionByZero)
{
    const RwV3d places[] = {{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {5, 0, 0}, {10, 0, 5}};
    for (uint32_t i = 0; i < 5; ++i)
        Node(i + 1, "Q" + std::to_string(i), places[i]);
    CSpline *const spline = Make("Q", 0, 4, false);
    ASSERT_NE(spline, nullptr);
    ASSERT_NE(spline->GetSpline(), nullptr);
    for (float d = 0.0f; d <= spline->GetLength(); d += 0.25f) {
        const float t = spline->GetParameterAtDistance(d);
        EXPECT_TRUE(std::isfinite(t)) << d;
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
    }
}

TEST_F(SplineTest, AMissingNodeLeavesTheSplineUnbuiltWithADebugLine)
{
    Square();
    CSpline *const spline = Make("P", 4, 7, false);
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->GetSpline(), nullptr);
    EXPECT_EQ(spline->GetLength(), 0.0f);
    EXPECT_EQ(spline->GetParameterAtDistance(3.0f), 0.0f);
    EXPECT_NE(debug.Get().find("no spline node 'P6'"), std::string::npos) << debug.Get();
    // A row that ends before it starts makes no spline either, and neither do too few nodes.
    EXPECT_EQ(Make("P", 3, 1, false)->GetSpline(), nullptr);
    EXPECT_EQ(Make("P", 1, 3, false)->GetSpline(), nullptr);
}

TEST_F(SplineTest, ScriptsSeeTheSplineWithItsLengthAndItsBaseClassMethods)
{
    Square();
    CSpline *const spline = Make("P", 0, 5, true);
    ASSERT_NE(spline, nullptr);
    const float length = std::stof(Eval("Loop:GetLength()"));
    EXPECT_NEAR(length, spline->GetLength(), 1e-3f);
    EXPECT_EQ(Eval("Loop:GetInstanceName()"), "Loop");
    EXPECT_EQ(Eval("Loop:GetPosition3d().x"), "0");
}

TEST_F(SplineTest, ASplineResourceLoadsFromItsChunkAndItsUnloadFreesIt)
{
    const RwV3d points[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    RpSpline *const made = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, points);
    ASSERT_NE(made, nullptr);
    std::vector<uint8_t> bytes = engine_test::WrittenBytes([made](RwStream *s) { RpSplineStreamWrite(made, s); });
    RpSplineDestroy(made);
    // Another chunk before it is passed over.
    std::vector<uint8_t> skipped = {0x01, 0, 0, 0, 4, 0, 0, 0, 0x37, 0x00, 0x02, 0x1c, 9, 9, 9, 9};
    skipped.insert(skipped.end(), bytes.begin(), bytes.end());
    auto *const spline = static_cast<RpSpline *>(LoadResource("track", 1, "rwID_SPLINE", skipped));
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(RpSplineGetNumControlPoints(spline), 4);
    EXPECT_TRUE(ResourceRegistry::Unload(spline));
    // Bytes without a spline chunk are no resource.
    EXPECT_EQ(LoadResource("none", 2, "rwID_SPLINE", {1, 2, 3, 4}), nullptr);
    bytes.resize(bytes.size() - 5);
    EXPECT_EQ(LoadResource("cut", 3, "rwID_SPLINE", bytes), nullptr);
    EXPECT_NE(debug.Get().find("spline resource 'cut' holds no spline"), std::string::npos);
}

// The spline chunk ends the resource's data and its point count accounts for every byte of the
// chunk: a count one short (its chunk's length mended to match the data), one over, or bytes
// after the chunk are damage, and no spline is made of them.
TEST_F(SplineTest, ASplineWhosePointCountDisagreesWithItsChunkIsRefused)
{
    const RwV3d points[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 1, 0}, {5, 0, 0}};
    RpSpline *const made = RpSplineCreate(6, rpSPLINETYPEOPENLOOPBSPLINE, points);
    ASSERT_NE(made, nullptr);
    const std::vector<uint8_t> whole =
        engine_test::WrittenBytes([made](RwStream *s) { RpSplineStreamWrite(made, s); });
    RpSplineDestroy(made);
    // The point count stands after the chunk's header and the name.
    const size_t countAt = 12 + rpSPLINENAMELENGTH;
    const uint32_t length = uint32_t(whole.size() - 12);
    std::vector<uint8_t> oneShort = whole, oneOver = whole, withMore = whole;
    --oneShort[countAt];
    ++oneOver[countAt];
    withMore.insert(withMore.end(), {0, 0, 0, 0});
    const std::string shortBy12 =
        "its counts account for " + std::to_string(length - 12) + " of its chunk's " + std::to_string(length) + " bytes";
    struct Case {
        const char *what;
        const std::vector<uint8_t> &bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"a count one short", oneShort, shortBy12},
        {"a count one over", oneOver, "the engine refused its spline"},
        {"bytes after the chunk", withMore, "does not end its data"},
    };
    uint32_t n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        EXPECT_EQ(LoadResource("track", n++, "rwID_SPLINE", c.bytes), nullptr);
        EXPECT_NE(debug.Get().find("spline resource 'track' holds no spline: "), std::string::npos) << debug.Get();
        EXPECT_NE(debug.Get().find(c.reason), std::string::npos) << debug.Get();
    }
    EXPECT_NE(LoadResource("track", n, "rwID_SPLINE", whole), nullptr);
}

}  // namespace
}  // namespace enemies_test
