// The spline managers: the sample graph (a ring and linked chains), the nearest search global
// and local, the track direction, the sphere walk, and the level's assignment of its splines.
#include "engine/core/frame.h"
#include "game/enemies/spline_manager.h"
#include "physics/physics_world.h"
#include "tests/game/enemies/enemies_fixture.h"

#include <cmath>
#include <string>

namespace enemies_test {
namespace {

RpSpline *Spline(const std::vector<RwV3d> &points, bool closed = false)
{
    return RpSplineCreate(RwInt32(points.size()), closed ? rpSPLINETYPECLOSEDLOOPBSPLINE : rpSPLINETYPEOPENLOOPBSPLINE,
                          points.data());
}

// Points along x from x0 in steps, at the height and depth given.
std::vector<RwV3d> Row(float x0, float step, int count, float z = 0.0f)
{
    std::vector<RwV3d> points;
    for (int i = 0; i < count; ++i)
        points.push_back({x0 + step * float(i), 0.0f, z});
    return points;
}

class SplineManagerTest : public EnemiesTest {
protected:
    void TearDown() override
    {
        CSplineManagerCollection::DestroyInstance();
        if (frame)
            RwFrameDestroy(frame);
        EnemiesTest::TearDown();
    }
    // A frame at the position facing along +x.
    RwFrame *Frame(const RwV3d &position)
    {
        if (!frame)
            frame = RwFrameCreate();
        RwMatrix *const m = RwFrameGetMatrix(frame);
        m->right = {0, 0, -1};
        m->up = {0, 1, 0};
        m->at = {1, 0, 0};
        m->pos = position;
        RwMatrixUpdate(m);
        return frame;
    }
    struct Collector {
        void On(const RwV3d *p) { seen.push_back(*p); }
        std::vector<RwV3d> seen;
    };
    CSplineManager manager;
    RwFrame *frame = nullptr;
    DebugCapture debug;
};

TEST_F(SplineManagerTest, TheFirstSplineIsARingAndTheOthersChainsLinkedWithin100)
{
    manager.AddSpline(Spline({{0, 0, 0}, {50, 0, 0}, {50, 0, 50}, {0, 0, 50}}, true));
    // Starts near (50, 0, 0) and ends near (0, 0, 50): both ends linked.
    manager.AddSpline(Spline({{60, 0, 0}, {80, 0, 20}, {60, 0, 40}, {10, 0, 60}}));
    // Both ends more than 100 from any other spline's node: unlinked.
    manager.AddSpline(Spline(Row(500, 10, 4)));
    manager.BuildSamples();
    const auto &samples = manager.GetSamples();
    ASSERT_EQ(samples.size(), 12u);
    SSplineSample *const ring = samples[0].get();
    EXPECT_EQ(manager.GetRingStart(), ring);
    EXPECT_EQ(ring->predecessor, samples[3].get());
    ASSERT_EQ(samples[3]->successors.size(), 1u);
    EXPECT_EQ(samples[3]->successors[0], ring);
    EXPECT_EQ(samples[4]->predecessor, samples[1].get());  // (60, 0, 0) after (50, 0, 0)
    ASSERT_EQ(samples[7]->successors.size(), 1u);
    EXPECT_EQ(samples[7]->successors[0], samples[3].get());  // (10, 0, 60) before (0, 0, 50)
    EXPECT_EQ(samples[1]->successors.size(), 2u);
    EXPECT_EQ(samples[8]->predecessor, nullptr);
    EXPECT_TRUE(samples[11]->successors.empty());
    EXPECT_EQ(samples[9]->splineIndex, 2);
    EXPECT_EQ(samples[9]->pointIndex, 1);
}

TEST_F(SplineManagerTest, ANearestLimitOfZeroAlwaysGivesTheRingStart)
{
    manager.AddSpline(Spline(Row(0, 10, 4), true));
    manager.BuildSamples();
    EXPECT_EQ(manager.FindNearestSample({29, 0, 1}, false), manager.GetSamples()[3].get());
    manager.SetNearestLimit(0.0f);
    EXPECT_EQ(manager.FindNearestSample({29, 0, 1}, true), manager.GetRingStart());
    EXPECT_EQ(manager.GetCurrentNode(), manager.GetRingStart());
    // Without samples there is nothing to give.
    CSplineManager empty;
    EXPECT_EQ(empty.FindNearestSample({0, 0, 0}, true), nullptr);
}

TEST_F(SplineManagerTest, PastTheSuccessorsTheDirectionPointsFromTheNodeToTheTrackedPosition)
{
    manager.AddSpline(Spline(Row(0, 10, 6), true));
    manager.BuildSamples();
    manager.SetTrackedObject(Frame({20, 0, 0}));
    manager.Update();
    EXPECT_EQ(manager.GetCurrentNode(), manager.GetSamples()[2].get());
    // Beyond the next node (t > 1) and off the line: the direction runs from the node to it.
    Frame({20, 0, 0});
    manager.SetNearestByKey(0, 2);
    RwMatrix *const m = RwFrameGetMatrix(frame);
    m->pos = {33, 0, 4};
    // The local search would move on to a nearer node; the direction is worked out from the
    // node it keeps, so the node the position is nearest to is kept here by a tiny search.
    manager.SetSearchDepth(-1);
    manager.SetBackSteps(0);
    manager.Update();
    EXPECT_EQ(manager.GetCurrentNode(), manager.GetSamples()[2].get());
    ASSERT_TRUE(manager.IsDirectionValid());
    RwV3d d;
    manager.GetTrackedDirection(d);
    const float length = std::sqrt(13.0f * 13.0f + 4.0f * 4.0f);
    EXPECT_NEAR(d.x, 13.0f / length, 1e-5f);
    EXPECT_NEAR(d.z, 4.0f / length, 1e-5f);
}

TEST_F(SplineManagerTest, BetweenTheNodesTheDirectionFollowsTheTrack)
{
    manager.AddSpline(Spline(Row(0, 10, 6), true));
    manager.BuildSamples();
    manager.SetTrackedObject(Frame({21, 0, 0}));
    manager.Update();
    RwV3d d;
    manager.GetTrackedDirection(d);
    EXPECT_NEAR(d.x, 1.0f, 1e-5f);
    manager.GetNearestPoint(d);
    EXPECT_FLOAT_EQ(d.x, 20.0f);
    manager.GetDirectionAtNode(d, nullptr);
    EXPECT_NEAR(d.x, 1.0f, 1e-5f);
    manager.GetDirectionNearest(d, {49, 0, 0});  // the last node's successor is the first
    EXPECT_NEAR(d.x, -1.0f, 1e-5f);
}

TEST_F(SplineManagerTest, WithoutAFrameOrNodeTheAnswersAreNeutral)
{
    RwV3d d;
    manager.GetTrackedDirection(d);
    EXPECT_EQ(d.z, 1.0f);
    manager.GetNearestPoint(d);
    EXPECT_EQ(d.x, 0.0f);
    manager.GetDirectionAtNode(d, nullptr);
    EXPECT_EQ(d.z, 1.0f);
    CEvent<const RwV3d *> event;
    Collector collector;
    event.AddDelegate(&collector, &Collector::On, 0);
    manager.CollectSamplesInSphere(event, {0, 0, 0}, 1000);
    EXPECT_TRUE(collector.seen.empty());
    manager.Update();  // no spline: nothing
    // A chain's unlinked end has no successor and so no direction of its own.
    manager.AddSpline(Spline(Row(0, 10, 4), true));
    manager.AddSpline(Spline(Row(0, 10, 4, 500)));
    manager.BuildSamples();
    manager.SetTrackedObject(Frame({0, 0, 0}));
    manager.GetDirectionAtNode(d, manager.GetSamples()[7].get());
    EXPECT_EQ(d.x, 1.0f);  // the frame's forward vector
}

TEST_F(SplineManagerTest, TheSphereWalkOverAWholeRingRaisesEachNodeOnce)
{
    manager.AddSpline(Spline(Row(0, 1, 8), true));
    manager.BuildSamples();
    manager.SetTrackedObject(Frame({3, 0, 0}));
    manager.Update();
    CEvent<const RwV3d *> event;
    Collector collector;
    event.AddDelegate(&collector, &Collector::On, 0);
    manager.CollectSamplesInSphere(event, {3, 0, 0}, 100);
    EXPECT_EQ(collector.seen.size(), 8u);
    collector.seen.clear();
    // A node outside ends its branch: from node 3 on, 4 and 5 are inside.
    manager.CollectSamplesInSphere(event, {4, 0, 0}, 1.5f);
    ASSERT_EQ(collector.seen.size(), 3u);
    EXPECT_FLOAT_EQ(collector.seen[2].x, 5.0f);
}

TEST_F(SplineManagerTest, TheBehaviourGivesAltSplinesToTheAlternativeManagersAndTheRestToTheFirst)
{
    const RwV3d points[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    RpSpline *const made = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, points);
    const std::vector<uint8_t> bytes =
        engine_test::WrittenBytes([made](RwStream *s) { RpSplineStreamWrite(made, s); });
    RpSplineDestroy(made);
    const char *const names[] = {"Road_Alt1", "Road_ALT2", "main", "road_alt3", "x_ALT_4"};
    AttributePacketWriter writer = Packet("CSplineManagerBehaviour", 1);
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_NE(LoadResource(names[i], i + 1, "rwID_SPLINE", bytes), nullptr);
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7000 + i + 1));
    }
    const float depth = 5.7f, limit = 3.0f;
    writer.Section("CSplineManagerBehaviour")
        .CommandFloats(CSplineManagerBehaviour::kCmdSearchDepth, &depth, 1)
        .CommandFloats(CSplineManagerBehaviour::kCmdNearestLimit, &limit, 1);
    RWS::CAttributeHandler *const behaviour = Create(writer);
    ASSERT_NE(behaviour, nullptr);
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    ASSERT_NE(managers, nullptr);
    for (const auto &[index, count] : {std::pair{0, 1u}, std::pair{1, 1u}, std::pair{2, 1u}, std::pair{3, 1u}}) {
        EXPECT_EQ(managers->GetManager(index)->GetSplineCount(), count) << index;
        EXPECT_EQ(managers->GetManager(index)->GetSamples().size(), 4u) << index;
        EXPECT_EQ(managers->GetManager(index)->GetSearchDepth(), 5) << index;
        EXPECT_EQ(managers->GetManager(index)->GetNearestLimit(), 9.0f) << index;
    }
    EXPECT_EQ(managers->GetManager(4), nullptr);
    EXPECT_NE(debug.Get().find("'x_ALT_4' is left out"), std::string::npos) << debug.Get();
    // The managers' splines are copies: the resources unload on their own.
    ResourceRegistry::UnloadAll();
    EXPECT_EQ(managers->GetManager(0)->GetSamples().size(), 4u);
    behaviour->DeleteEntity();
    EXPECT_EQ(CSplineManagerCollection::GetExisting(), nullptr);
}

// The managers go with the level whose behaviour made them: the next level's managers hold its own
// splines only, and its first spline is their ring.
TEST_F(SplineManagerTest, TheNextLevelsManagersHoldOnlyItsOwnSplines)
{
    struct Level {
        float x;  // where its spline starts, running along +x
        uint32_t id;
    };
    for (const Level level : {Level{0.0f, 1}, Level{500.0f, 2}}) {
        SCOPED_TRACE(level.x);
        const std::vector<RwV3d> points = Row(level.x, 10, 5);
        RpSpline *const made = RpSplineCreate(5, rpSPLINETYPECLOSEDLOOPBSPLINE, points.data());
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([made](RwStream *s) { RpSplineStreamWrite(made, s); });
        RpSplineDestroy(made);
        ASSERT_NE(LoadResource("track", level.id, "rwID_SPLINE", bytes), nullptr);
        AttributePacketWriter writer = Packet("CSplineManagerBehaviour", 10 + level.id);
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7000 + level.id));
        RWS::CAttributeHandler *const behaviour = Create(writer);
        ASSERT_NE(behaviour, nullptr);
        CSplineManager *const main = CSplineManagerCollection::GetExisting()->GetManager(0);
        EXPECT_EQ(main->GetSplineCount(), 1u);
        EXPECT_EQ(main->GetSamples().size(), 5u);
        ASSERT_NE(main->GetRingStart(), nullptr);
        EXPECT_FLOAT_EQ(main->GetRingStart()->position.x, level.x);
        // The level goes: its behaviour and its resources.
        behaviour->DeleteEntity();
        ResourceRegistry::UnloadAll();
    }
}

TEST_F(SplineManagerTest, TheFirstAltSplineGoesToManagerOneWhenManagerZeroHasNone)
{
    const RwV3d points[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    RpSpline *const made = RpSplineCreate(3, rpSPLINETYPECLOSEDLOOPBSPLINE, points);
    const std::vector<uint8_t> bytes =
        engine_test::WrittenBytes([made](RwStream *s) { RpSplineStreamWrite(made, s); });
    RpSplineDestroy(made);
    ASSERT_NE(LoadResource("LEFT_ALT", 1, "rwID_SPLINE", bytes), nullptr);
    AttributePacketWriter writer = Packet("CSplineManagerBehaviour", 1);
    writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7001));
    writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7999));  // no such resource: passed over
    ASSERT_NE(Create(writer), nullptr);
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    ASSERT_NE(managers, nullptr);
    EXPECT_FALSE(managers->GetManager(0)->HasSplines());
    EXPECT_TRUE(managers->GetManager(1)->HasSplines());
}

TEST_F(SplineManagerTest, ATrackingManagerFollowsItsFrameAfterEveryPhysicsStep)
{
    CPhysicsWorld *const world = CPhysicsWorld::Create();
    const auto subscriptions = [world] {
        size_t count = 0;
        for (auto *node = world->m_EventPostPhysicsStep.GetHead(); node; node = node->next)
            ++count;
        return count;
    };
    const size_t before = subscriptions();
    {
        CSplineManager tracking;
        tracking.AddSpline(Spline(Row(0, 10, 8), true));
        tracking.AddSpline(Spline(Row(0, 10, 4, 300)));
        tracking.BuildSamples();
        EXPECT_TRUE(tracking.IsRegistered());
        EXPECT_EQ(subscriptions(), before + 1);  // once, however many splines
        tracking.SetTrackedObject(Frame({31, 0, 0}));
        Tick();
        ASSERT_NE(tracking.GetCurrentNode(), nullptr);
        EXPECT_EQ(tracking.GetCurrentNode()->pointIndex, 3);
        RwFrameGetMatrix(frame)->pos = {52, 0, 0};
        Tick();
        EXPECT_EQ(tracking.GetCurrentNode()->pointIndex, 5);
    }
    // The manager went and left no subscription behind.
    EXPECT_EQ(subscriptions(), before);
    CPhysicsWorld::DestroyInstance();
}

// The local search visits depth first, each node's successors in order: of two nodes exactly as
// near, the one it reaches first is kept, here the ring's node three steps on before the branch's
// node two steps on.
TEST_F(SplineManagerTest, OfTwoNodesExactlyAsNearTheLocalSearchKeepsTheOneItVisitsFirstDepthFirst)
{
    // The ring (0,0,0) (10,0,0) (20,0,0) (30,0,0) (30,0,40) (0,0,40), and a branch leaving its first
    // node after its ring successor: (1,0,-10) (20,0,-10) (10,0,-20) (10,0,-30).
    manager.AddSpline(Spline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {30, 0, 40}, {0, 0, 40}}, true));
    manager.AddSpline(Spline({{1, 0, -10}, {20, 0, -10}, {10, 0, -20}, {10, 0, -30}}));
    manager.BuildSamples();
    const auto &samples = manager.GetSamples();
    ASSERT_EQ(samples.size(), 10u);
    ASSERT_EQ(samples[0]->successors.size(), 2u);
    ASSERT_EQ(samples[0]->successors[1], samples[6].get());
    manager.SetSearchDepth(3);
    manager.SetBackSteps(0);
    // 10 from (30,0,0), three ring steps on, and from (20,0,-10), two branch steps on.
    manager.SetTrackedObject(Frame({30, 0, -10}));
    manager.SetNearestByKey(0, 0);
    manager.Update();
    EXPECT_EQ(manager.GetCurrentNode(), samples[3].get());
}

TEST_F(SplineManagerTest, HugeTuningNumbersAreClampedNotUndefined)
{
    EXPECT_EQ(TruncateToInt32(1e30f), INT32_MAX);
    EXPECT_EQ(TruncateToInt32(-1e30f), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(std::nanf("")), 0);
    EXPECT_EQ(TruncateToInt32(-2.9f), -2);
    // A local search of any depth over a web of links ends.
    manager.AddSpline(Spline(Row(0, 10, 20), true));
    manager.AddSpline(Spline(Row(0, 10, 20, 5)));
    manager.AddSpline(Spline(Row(5, 10, 20, 2)));
    manager.BuildSamples();
    manager.SetSearchDepth(INT32_MAX);
    manager.SetBackSteps(INT32_MAX);
    manager.SetTrackedObject(Frame({101, 0, 1}));
    manager.Update();
    ASSERT_NE(manager.GetCurrentNode(), nullptr);
    EXPECT_FLOAT_EQ(manager.GetCurrentNode()->position.x, 100.0f);
}

}  // namespace
}  // namespace enemies_test
