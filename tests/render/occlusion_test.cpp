// Occlusion: the screen-space tree (open and closed screen space, occluders hiding what lies
// behind them only, polygons refused at preparation, boxes, the spent node pool) and the
// occlusion system (the occluder tree walked from the camera, world atomics' render flags,
// sphere tests and the atomic render callback).
#include "render_fixture_ext.h"

#include "engine/world/atomic.h"
#include "framework/shared/framework_services.h"
#include "render/occlusion_bsp.h"
#include "render/occlusion_system.h"

#include <cmath>
#include <vector>

namespace {

using Plane = C2dOcclusionBsp::Plane;
using Polygon = C2dOcclusionBsp::Polygon;

// A square at depth z facing the camera (which looks along +z from the origin), wound as the
// tree takes occluders.
std::vector<RwV3d> Quad(float x0, float y0, float x1, float y1, float z)
{
    return {{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}};
}
Polygon Of(const std::vector<RwV3d> &v) { return {uint32_t(v.size()), v.data()}; }
Plane AtDepth(float z) { return {0.0f, 0.0f, 1.0f, -z}; }

class OcclusionTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        PlaceCamera({0, 0, 0});
        render->DoRender(camera);  // brings the camera's view up to date
        bsp = C2dOcclusionBsp::Create();
        bsp->Reset();
        bsp->SetCamera(*RwCameraGetViewMatrix(camera));
    }
    void TearDown() override
    {
        COcclusionSystem::DestroyInstance();
        C2dOcclusionBsp::DestroyInstance();
        WbRenderTest::TearDown();
    }
    bool Visible(const std::vector<RwV3d> &v, float z) { return bsp->IsPolygonVisible(Of(v), AtDepth(z), true); }

    C2dOcclusionBsp *bsp = nullptr;
};

TEST_F(OcclusionTest, WithoutOccludersOnScreenIsVisibleAndOffScreenHidden)
{
    EXPECT_EQ(bsp->GetNodeCount(), 8);  // the screen square: four lines and their closed leaves
    EXPECT_TRUE(Visible(Quad(-1, -1, 1, 1, 10), 10));
    // Partly on screen.
    EXPECT_TRUE(Visible(Quad(4, -1, 8, 1, 10), 10));
    // Wholly beside, above and below the screen.
    EXPECT_FALSE(Visible(Quad(20, -1, 22, 1, 10), 10));
    EXPECT_FALSE(Visible(Quad(-22, -1, -20, 1, 10), 10));
    EXPECT_FALSE(Visible(Quad(-1, 20, 1, 22, 10), 10));
    EXPECT_FALSE(Visible(Quad(-1, -22, 1, -20, 10), 10));
    // Behind the camera nothing is left to test: it counts as visible.
    EXPECT_TRUE(Visible(Quad(-1, -1, 1, 1, -10), -10));
}

TEST_F(OcclusionTest, ASquareOccluderHidesOnlyWhatLiesWhollyBehindIt)
{
    const std::vector<RwV3d> wall = Quad(-2, -2, 2, 2, 10);
    ASSERT_TRUE(bsp->AddPoly(Of(wall), AtDepth(10)));
    EXPECT_EQ(bsp->GetNodeCount(), 8 + 4 + 1);
    struct Case {
        const char *what;
        std::vector<RwV3d> square;
        float z;
        bool visible;
    } cases[] = {
        {"smaller and farther", Quad(-2, -2, 2, 2, 20), 20, false},
        {"far behind", Quad(-1, -1, 1, 1, 100), 100, false},
        {"smaller and nearer", Quad(-0.5f, -0.5f, 0.5f, 0.5f, 5), 5, true},
        {"farther, reaching past the edge", Quad(-1, -1, 8, 1, 20), 20, true},
        {"beside it", Quad(6, -1, 8, 1, 20), 20, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Visible(c.square, c.z), c.visible) << c.what;
}

TEST_F(OcclusionTest, OccludersThroughTheCameraNearerThanTheNearClipOrBeyondTheRangeAreNotInserted)
{
    const std::vector<RwV3d> edgeOn = {{0, -1, 5}, {0, 1, 5}, {0, 1, 10}, {0, -1, 10}};
    EXPECT_TRUE(bsp->AddPoly(Of(edgeOn), {1, 0, 0, 0}));
    const std::vector<RwV3d> close = Quad(-1, -1, 1, 1, 0.5f);
    EXPECT_TRUE(bsp->AddPoly(Of(close), AtDepth(0.5f)));
    // One corner past 125 keeps the whole polygon out.
    std::vector<RwV3d> reaching = Quad(-2, -2, 2, 2, 10);
    reaching[2].z = 126.0f;
    EXPECT_TRUE(bsp->AddPoly(Of(reaching), {0, 0, 1, -10}));
    EXPECT_EQ(bsp->GetNodeCount(), 8);
    EXPECT_TRUE(Visible(Quad(-1, -1, 1, 1, 20), 20));
    // Polygons longer than the prepared ring holds are refused too.
    std::vector<RwV3d> many;
    for (int i = 0; i < 16; ++i)
        many.push_back({2.0f * std::cos(-0.3927f * float(i)), 2.0f * std::sin(-0.3927f * float(i)), 10.0f});
    EXPECT_TRUE(bsp->AddPoly(Of(many), AtDepth(10)));
    EXPECT_EQ(bsp->GetNodeCount(), 8);
}

TEST_F(OcclusionTest, BoxesAreTestedFaceByFace)
{
    const std::vector<RwV3d> wall = Quad(-3, -3, 3, 3, 10);
    ASSERT_TRUE(bsp->AddPoly(Of(wall), AtDepth(10)));
    C2dOcclusionBsp::Box box = {{0, 0, 30}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 1, 1}};
    EXPECT_FALSE(bsp->TestPoly(box));
    box.centre = {0, 0, 5};
    EXPECT_TRUE(bsp->TestPoly(box));
    // The camera inside the box: no face faces it, the box is visible.
    box.centre = {0, 0, 0};
    box.halfExtents[2] = 40.0f;
    EXPECT_TRUE(bsp->TestPoly(box));
}

TEST_F(OcclusionTest, ASpentNodePoolDegradesToVisibleNeverToAWrongCull)
{
    // Small separate occluders, five nodes each, until the pool runs out.
    int added = 0;
    bool full = false;
    std::vector<std::vector<RwV3d>> walls;
    for (int i = 0; i < 60 && !full; ++i) {
        const float x = -4.5f + 0.9f * float(i % 10), y = -3.3f + 0.9f * float(i / 10);
        walls.push_back(Quad(x, y, x + 0.5f, y + 0.5f, 10));
        full = !bsp->AddPoly(Of(walls.back()), AtDepth(10));
        added += full ? 0 : 1;
    }
    ASSERT_TRUE(full);
    EXPECT_EQ(bsp->GetNodeCount(), C2dOcclusionBsp::kMaxNodes);
    // Behind the first occluder (five times as far, five times as large): hidden; behind the
    // one that did not fit: visible.
    const RwV3d first = walls.front()[0], last = walls.back()[0];
    auto behind = [](const RwV3d &corner) {
        return Quad(5 * (corner.x + 0.1f), 5 * (corner.y + 0.1f), 5 * (corner.x + 0.4f), 5 * (corner.y + 0.4f), 50);
    };
    EXPECT_FALSE(Visible(behind(first), 50));
    EXPECT_TRUE(Visible(behind(last), 50));
    EXPECT_GT(added, 30);
}

class OcclusionSystemTest : public OcclusionTest {
protected:
    void SetUp() override
    {
        OcclusionTest::SetUp();
        C2dOcclusionBsp::DestroyInstance();
        system = COcclusionSystem::Create();
        wallVertices = Quad(-3, -3, 3, 3, 10);
        wallPolygon = {uint32_t(wallVertices.size()), wallVertices.data()};
        // The plane z = 10 with its normal towards the camera: normal . p = distance.
        node = COccluderNode{};
        node.normal = {0, 0, -1};
        node.distance = -10.0f;
        node.positiveCount = 1;
        node.positive = &wallPolygon;
        node.subtreeCentre = node.polygonCentre = {0, 0, 10};
        node.subtreeRadius = node.polygonRadius = 5.0f;
    }
    COccludee Box(RpAtomic *atomic, RwV3d centre, float half)
    {
        return {atomic, centre, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {half, half, half}};
    }

    COcclusionSystem *system = nullptr;
    std::vector<RwV3d> wallVertices;
    COccluderPolygon wallPolygon;
    COccluderNode node;
};

TEST_F(OcclusionSystemTest, WorldAtomicsBehindTheWallAreNotDrawn)
{
    RpAtomic *const behind = Square(opaque, {0, 0, 30});
    RpAtomic *const before = Square(opaque, {0, 0, 5});
    RpAtomic *const aside = Square(opaque, {200, 0, 30});
    std::vector<COccludee> boxes = {Box(behind, {0, 0, 30}, 0.5f), Box(before, {0, 0, 5}, 0.5f),
                                    Box(aside, {200, 0, 30}, 0.5f)};
    // As the world geometry hands them over.
    GetFrameworkServices().occlusion.setOccluderTree(&node);
    GetFrameworkServices().occlusion.setOccludees(boxes.data(), boxes.size());
    render->DoRender(camera);
    EXPECT_EQ(system->GetInsertedPolygons(), 1);
    EXPECT_FALSE(RpAtomicGetFlags(behind) & rpATOMICRENDER);
    EXPECT_TRUE(RpAtomicGetFlags(before) & rpATOMICRENDER);
    EXPECT_FALSE(RpAtomicGetFlags(aside) & rpATOMICRENDER);  // outside the frustum
    // The wall leaves the view: the atomic behind it is drawn again.
    PlaceCamera({0, 0, 20});
    render->DoRender(camera);
    EXPECT_TRUE(RpAtomicGetFlags(behind) & rpATOMICRENDER);
    // Standing in its box it is drawn even behind the wall.
    PlaceCamera({0, 0, 0});
    boxes[0].halfExtents[2] = 30.5f;
    render->DoRender(camera);
    EXPECT_TRUE(RpAtomicGetFlags(behind) & rpATOMICRENDER);
    // Without a tree only the frustum decides.
    GetFrameworkServices().occlusion.setOccluderTree(nullptr);
    boxes[0].halfExtents[2] = 0.5f;
    render->DoRender(camera);
    EXPECT_TRUE(RpAtomicGetFlags(behind) & rpATOMICRENDER);
    EXPECT_FALSE(RpAtomicGetFlags(aside) & rpATOMICRENDER);
    GetFrameworkServices().occlusion.setOccludees(nullptr, 0);
}

TEST_F(OcclusionSystemTest, AWallWhoseSubtreeLiesBehindTheCameraAddsNothing)
{
    node.subtreeCentre = {0, 0, -50};
    system->SetOccluderTree(&node);
    render->DoRender(camera);
    EXPECT_EQ(system->GetInsertedPolygons(), 0);
    system->SetOccluderTree(nullptr);
}

TEST_F(OcclusionSystemTest, SpheresAreVisibleTooFarOrOccluded)
{
    RwMatrix eye;
    RwMatrixSetIdentity(&eye);
    system->SetOccluderTree(&node);
    render->DoRender(camera);
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 2}, 5.0f), 0);     // around the camera
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 30}, 1.0f), 2);    // behind the wall
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 5}, 1.0f), 0);     // before it
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 251}, 1.0f), 1);   // 251² - 1 > 250²
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 250}, 1.0f), 2);   // within range: occluded
    EXPECT_FALSE(OcclusionIsSphereVisible(eye, {0, 0, 30}, 1.0f));
    system->SetOccluderTree(nullptr);
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 30}, 1.0f), 0);    // no occluders: visible
    EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 300}, 1.0f), 1);
}

TEST_F(OcclusionSystemTest, TheRenderCallbackDrawsOnlyVisibleAtomics)
{
    EXPECT_EQ(GetFrameworkServices().occlusion.renderAtomic, &OcclusionRenderAtomic);
    RpAtomic *const square = Square(transparent, {0, 0, 5});
    square->renderCallBack = OcclusionRenderAtomic;
    // Before the first frame's update there is no camera to test against: nothing is drawn.
    EXPECT_EQ(OcclusionRenderAtomic(square), square);
    render->DoRender(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu, 0xFFFFFFu);
    // Beyond the occludee range it is skipped.
    const RwV3d away = {0, 0, 295};
    RwFrameTranslate(RpAtomicGetFrame(square), &away, rwCOMBINEPOSTCONCAT);
    render->DoRender(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu, 0u);
    // Behind the wall too.
    system->SetOccluderTree(&node);
    const RwV3d back = {0, 0, -270};
    RwFrameTranslate(RpAtomicGetFrame(square), &back, rwCOMBINEPOSTCONCAT);
    render->DoRender(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu, 0u);
    system->SetOccluderTree(nullptr);
    render->DoRender(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu, 0xFFFFFFu);
}

// A stream decides how deep its occluder tree nests: a chain linked as the world geometry links
// its nodes walks down to the depth limit and no further, so a wall nested deeper adds nothing
// and a chain far deeper than any stack holds ends the walk instead of the program.
TEST_F(OcclusionSystemTest, AnOccluderTreeNestedPastTheDepthLimitIsCutThere)
{
    auto chain = [&](size_t count) {
        std::vector<COccluderNode> nodes(count, node);
        for (size_t i = 0; i < count; ++i) {
            nodes[i].positiveCount = 0;
            nodes[i].positive = nullptr;
            nodes[i].hasPositiveChild = i + 1 < count;  // as the node records give it
        }
        nodes.back().positiveCount = 1;  // only the deepest node holds the wall
        nodes.back().positive = &wallPolygon;
        size_t counter = 1;
        EXPECT_EQ(nodes[0].ResolveLinks(nodes.data(), nodes.size(), counter), nullptr);
        EXPECT_EQ(counter, count);
        return nodes;
    };
    const struct {
        size_t count;
        int inserted;
    } rows[] = {
        {COcclusionSystem::kMaxInsertDepth + 1, 1},  // the wall at the deepest depth walked
        {COcclusionSystem::kMaxInsertDepth + 2, 0},  // one deeper: cut
        {200000, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.count);
        std::vector<COccluderNode> nodes = chain(row.count);
        system->SetOccluderTree(&nodes[0]);
        render->DoRender(camera);
        EXPECT_EQ(system->GetInsertedPolygons(), row.inserted);
        RwMatrix eye;
        RwMatrixSetIdentity(&eye);
        EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 30}, 1.0f), row.inserted ? 2 : 0);
        system->SetOccluderTree(nullptr);
    }
}

// Occluder polygons come from the stream with any vertex count; the prepared ring holds 16
// points (a polygon and the two a near clip can add), so a polygon of more than 15 vertices is
// refused, as an occluder (it hides nothing) and as a tested polygon (it counts as visible).
TEST_F(OcclusionSystemTest, PolygonsOfMoreThanFifteenVerticesAreRefused)
{
    auto round = [](int count, float radius, float z) {
        std::vector<RwV3d> v;
        for (int i = 0; i < count; ++i) {
            const float a = -6.2831853f * float(i) / float(count);  // wound as the tree takes occluders
            v.push_back({radius * std::cos(a), radius * std::sin(a), z});
        }
        return v;
    };
    RwMatrix eye;
    RwMatrixSetIdentity(&eye);
    for (int count : {15, 16, 40}) {
        SCOPED_TRACE(count);
        std::vector<RwV3d> wall = round(count, 4.0f, 10.0f);
        COccluderPolygon polygon = {uint32_t(wall.size()), wall.data()};
        node.positive = &polygon;
        system->SetOccluderTree(&node);
        render->DoRender(camera);
        C2dOcclusionBsp *const tree = C2dOcclusionBsp::GetExisting();
        ASSERT_NE(tree, nullptr);
        const bool refused = count > int(C2dOcclusionBsp::kMaxPolygonVertices);
        EXPECT_EQ(tree->GetNodeCount() > 8, !refused);  // the screen square alone when refused
        EXPECT_EQ(OcclusionTestSphere(eye, {0, 0, 30}, 1.0f), refused ? 0 : 2);
        // Tested behind the 15-vertex wall: hidden when it can be prepared, visible when not.
        if (!refused)
            continue;
        std::vector<RwV3d> behind15 = round(15, 1.0f, 30.0f);
        std::vector<RwV3d> behindMany = round(count, 1.0f, 30.0f);
        std::vector<RwV3d> small = round(15, 4.0f, 10.0f);
        tree->Reset();
        tree->SetCamera(*RwCameraGetViewMatrix(camera));
        ASSERT_TRUE(tree->AddPoly(Of(small), AtDepth(10)));
        EXPECT_FALSE(tree->IsPolygonVisible(Of(behind15), AtDepth(30), true));
        EXPECT_TRUE(tree->IsPolygonVisible(Of(behindMany), AtDepth(30), true));
        system->SetOccluderTree(nullptr);
    }
    node.positive = &wallPolygon;
    system->SetOccluderTree(nullptr);
}

}  // namespace
