// The navigator: sets built from its commands, waypoint chains found by name, the steering
// limits, arrival and the targets by mode and arrival kind, box targets chasing or intercepting
// the board, and following a leader.
#include "game/enemies/navigator.h"
#include "game/enemies/waypoint.h"
#include "game/objects/box_volume.h"
#include "game/objects/damage.h"
#include "game/objects/vehicle.h"
#include "physics/physics_world.h"
#include "script/libraries.h"
#include "tests/game/enemies/enemies_fixture.h"

#include <cmath>
#include <vector>

namespace enemies_test {
namespace {

using enum CNavigator::SetField;

// The command that writes a field of a set.
constexpr uint32_t Field(uint32_t set, CNavigator::SetField field) { return CNavigator::SetFieldCommand(set, field); }

// A box volume standing in for the level's trigger boxes.
class TestBox : public RWS::CAttributeHandler, public IBoxVolume {
public:
    TestBox(const AttributePacket &packet, const RwV3d &centre, const RwV3d &half) : RWS::CAttributeHandler(packet)
    {
        RwMatrixSetIdentity(&matrix);
        matrix.pos = centre;
        extents[0] = half.x;
        extents[1] = half.y;
        extents[2] = half.z;
    }
    const char *GetClassName() const override { return "TestBox"; }
    const RwMatrix *GetBoxMatrix() const override { return &matrix; }
    const float *GetHalfExtents() const override { return extents; }

    RwMatrix matrix;
    float extents[4] = {0, 0, 0, 0};
};

// The player's board as the navigator sees it.
class TestBoard : public RWS::CAttributeHandler, public IVehicle {
public:
    explicit TestBoard(const AttributePacket &packet) : RWS::CAttributeHandler(packet) { RwMatrixSetIdentity(&matrix); }
    const char *GetClassName() const override { return "TestBoard"; }
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = velocity; }
    float GetSpeed() override { return std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z); }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }

    RwMatrix matrix;
    RwV3d velocity = {0, 0, 0};
};

// A board that can be worn down: its health is its own, apart from whether the player has died.
class DamageableBoard : public TestBoard, public CDamageableObject {
public:
    explicit DamageableBoard(const AttributePacket &packet) : TestBoard(packet), CDamageableObject(packet) {}
    const char *GetName() const override { return "BoostBoard"; }
    void OnKilled() override {}
};

// The player as the game installs it: whether it lies dead.
class TestPlayer : public IPlayerDamageLink {
public:
    TestPlayer() { IPlayerDamageLink::Install(this); }
    ~TestPlayer() override { IPlayerDamageLink::Remove(this); }
    IVehicle *GetPlayerVehicle() override { return nullptr; }
    void SetDeathCause(int) override { died = true; }
    bool HasDied() const override { return died; }
    bool died = false;
};

SNavigatorState At(const RwV3d &position, float turnDegrees = 0.0f)
{
    SNavigatorState state = {};
    RwMatrixSetIdentity(&state.matrix);
    if (turnDegrees != 0.0f) {
        const RwV3d up = {0, 1, 0};
        RwMatrixRotate(&state.matrix, &up, turnDegrees, rwCOMBINEREPLACE);
    }
    state.matrix.pos = position;
    return state;
}

class NavigatorTest : public EnemiesTest {
protected:
    // An entity made here (not by the class factory), registered and indexed by name.
    template <class T, class... Args>
    T *Add(uint32_t id, const char *name, Args &&...args)
    {
        Name(id, name);
        const AttributePacket packet = Open(AttributePacketWriter("Test").InstanceId(Guid(id)));
        T *const entity = new T(packet, std::forward<Args>(args)...);
        EntityRegistry::Add(entity, Guid(id));
        entity->AddToNameIndex();
        return entity;
    }
    // A waypoint (not snapped: there is no rail path) at the position.
    CWaypoint *Waypoint(uint32_t id, const char *name, const RwV3d &position)
    {
        Name(id, name);
        return dynamic_cast<CWaypoint *>(Create(Packet("CWaypoint", id, position)));
    }
    // The navigator "Nav" with the commands given.
    CNavigator *Navigator(const std::function<void(AttributePacketWriter &)> &commands, const char *name = "Nav")
    {
        Name(100, name);
        AttributePacketWriter writer = Packet("CNavigator", 100);
        writer.Section("CNavigator");
        commands(writer);
        return dynamic_cast<CNavigator *>(Create(writer));
    }
    static void Float(AttributePacketWriter &w, uint32_t command, float value) { w.CommandFloats(command, &value, 1); }
    // The navigator "Nav" whose set 1 goes for the board in its box with the box tracking given
    // (1 the nearest box point, else intercepting).
    CNavigator *BoxNavigator(uint32_t tracking)
    {
        return Navigator([tracking](AttributePacketWriter &w) {
            w.CommandUInt32(CNavigator::kCmdBoard, 1);
            w.CommandUInt32(CNavigator::kCmdBoxTracking, tracking);
            w.CommandUInt32(Field(1, kSetArrivalKind), 2);
            w.CommandUInt32(Field(1, kSetMode), 3);
        });
    }
};

TEST_F(NavigatorTest, AChainStopsAtItsFirstGapAndLoopsBackToWaypointOne)
{
    Waypoint(1, "Nav_Set2Way1", {10, 0, 0});
    Waypoint(2, "Nav_Set2Way2", {20, 0, 0});
    Waypoint(4, "Nav_Set2Way4", {40, 0, 0});
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(2, kSetArrivalKind), 2);  // both position and turn
        w.CommandUInt32(Field(2, kSetMode), 2);         // waypoints
    });
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->GetMode(2), CNavigator::kWaypoints);
    EXPECT_EQ(nav->Set(2).count, 2);
    EXPECT_EQ(nav->GetWaypoint(2, 3), nullptr);
    // The first update steers against the fresh identity target and targets waypoint 1.
    const SNavigatorOutput *out = nav->Update(At({5, 0, 0}), 2);
    EXPECT_EQ(nav->Set(2).currentWaypoint, 1);
    EXPECT_FLOAT_EQ(out->target.pos.x, 10.0f);
    // Reached: on to waypoint 2; reached again: back to 1, never to the fourth.
    out = nav->Update(At({10, 0, 0}), 2);
    EXPECT_EQ(nav->Set(2).currentWaypoint, 2);
    EXPECT_FLOAT_EQ(out->target.pos.x, 20.0f);
    out = nav->Update(At({20, 0, 0}), 2);
    EXPECT_EQ(nav->Set(2).currentWaypoint, 1);
    EXPECT_FLOAT_EQ(out->target.pos.x, 10.0f);
}

TEST_F(NavigatorTest, TheHoldFlagRisesAtWaypointOneOnlyWhenAskedWithOne)
{
    Waypoint(1, "Nav_Set1Way1", {10, 0, 0});
    Waypoint(2, "Nav_Set1Way2", {20, 0, 0});
    for (const uint32_t hold : {1u, 2u}) {
        SCOPED_TRACE(hold);
        CNavigator *const nav = Navigator([hold](AttributePacketWriter &w) {
            w.CommandUInt32(Field(1, kSetArrivalKind), 2);
            w.CommandUInt32(Field(1, kSetHoldAtFirstWaypoint), hold);
            w.CommandUInt32(Field(1, kSetMode), 2);
        });
        ASSERT_NE(nav, nullptr);
        const uint8_t expected = hold == 1 ? 1 : 0;
        EXPECT_EQ(nav->Update(At({5, 0, 0}), 1)->hold, expected);    // waypoint 1 from the start
        EXPECT_EQ(nav->Update(At({10, 0, 0}), 1)->hold, 0);          // on to waypoint 2
        EXPECT_EQ(nav->Update(At({20, 0, 0}), 1)->hold, expected);   // back to waypoint 1
        nav->DeleteEntity();
    }
}

TEST_F(NavigatorTest, KindThreeTurnsOnTheSpotTowardsWaypointOneFirst)
{
    Waypoint(1, "Nav_Set1Way1", {10, 0, 0});
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(1, kSetMode), 2);
        w.CommandUInt32(Field(1, kSetArrivalKind), 3);
    });
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->Set(1).phase);
    const SNavigatorOutput *const out = nav->Update(At({5, 0, 3}, 90.0f), 1);
    // The body's own place, the waypoint's orientation.
    EXPECT_FLOAT_EQ(out->target.pos.x, 5.0f);
    EXPECT_FLOAT_EQ(out->target.pos.z, 3.0f);
    EXPECT_NEAR(out->target.right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(out->target.at.z, 1.0f, 1e-6f);
}

TEST_F(NavigatorTest, AZeroPositionErrorAsksForExactlyTheGravityCompensation)
{
    CPhysicsWorld::Create();
    for (const bool compensate : {true, false}) {
        SCOPED_TRACE(compensate);
        CNavigator *const nav = Navigator([compensate](AttributePacketWriter &w) {
            w.CommandUInt32(Field(1, kSetMode), 1);
            w.CommandUInt32(Field(1, kSetCompensateGravity), compensate ? 1 : 0);
        });
        ASSERT_NE(nav, nullptr);
        // The fresh target is the origin, where the body stands.
        const SNavigatorOutput *const out = nav->Update(At({0, 0, 0}), 1);
        const pkVector4 g = CPhysicsWorld::GetExisting()->GetGravity();
        EXPECT_EQ(out->linearVelocity.x, compensate ? g.x * -0.02f : 0.0f);
        EXPECT_EQ(out->linearVelocity.y, compensate ? g.y * -0.02f : 0.0f);
        EXPECT_EQ(out->linearVelocity.z, compensate ? g.z * -0.02f : 0.0f);
        nav->DeleteEntity();
    }
    CPhysicsWorld::DestroyInstance();
}

TEST_F(NavigatorTest, SpeedsRiseByTheAccelerationUpToTheirLimits)
{
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(1, kSetMode), 1);
        Float(w, Field(1, kSetMaxSpeed), 0.5f);
        Float(w, Field(1, kSetAcceleration), 10.0f);
        Float(w, Field(1, kSetMaxTurnSpeed), 1.0f);
        Float(w, Field(1, kSetTurnAcceleration), 20.0f);
    });
    ASSERT_NE(nav, nullptr);
    // The body 10 units from the origin along x and turned away by 90 degrees. The first update
    // takes its home; the owner then sets the origin as home, which the next output targets.
    SNavigatorState state = At({10, 0, 0}, 90.0f);
    RwMatrix origin;
    RwMatrixSetIdentity(&origin);
    nav->Update(state, 1);
    nav->SetHomeMatrix(origin, 1);
    nav->Update(state, 1);
    const SNavigatorOutput *out = nav->Update(state, 1);
    EXPECT_NEAR(out->linearVelocity.x, -0.2f, 1e-6f);  // 10 x 0.02 towards the target
    EXPECT_NEAR(std::fabs(out->angularVelocity.y), 0.4f, 1e-6f);
    EXPECT_NEAR(out->predicted.pos.x, 10.0f - 0.2f * 0.02f, 1e-5f);
    state.linearVelocity = {-0.45f, 0, 0};
    state.angularVelocity = {0, 0.95f, 0};
    out = nav->Update(state, 1);
    EXPECT_NEAR(out->linearVelocity.x, -0.5f, 1e-6f);  // capped at the max speed
    EXPECT_NEAR(std::fabs(out->angularVelocity.y), 1.0f, 1e-6f);
}

TEST_F(NavigatorTest, AnArrivalKindAboveFourKeepsThePreviousTarget)
{
    Waypoint(1, "Nav_Set1Way1", {10, 0, 0});
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(1, kSetArrivalKind), 2);
        w.CommandUInt32(Field(1, kSetMode), 2);
    });
    ASSERT_NE(nav, nullptr);
    EXPECT_FLOAT_EQ(nav->Update(At({5, 0, 0}), 1)->target.pos.x, 10.0f);
    const AttributePacket update = Open(AttributePacketWriter("CNavigator")
                                            .InstanceId(Guid(100))
                                            .Section("CNavigator")
                                            .CommandUInt32(Field(1, kSetArrivalKind), 7));
    nav->HandleAttributes(update);
    const SNavigatorOutput *const out = nav->Update(At({10, 0, 0}), 1);
    EXPECT_FLOAT_EQ(out->target.pos.x, 10.0f);
    EXPECT_EQ(nav->Set(1).currentWaypoint, 1);  // never reached
}

TEST_F(NavigatorTest, AWaypointThatWentAwayLeavesTheTargetAsItWas)
{
    CWaypoint *const waypoint = Waypoint(1, "Nav_Set1Way1", {10, 0, 0});
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(1, kSetArrivalKind), 2);
        w.CommandUInt32(Field(1, kSetMode), 2);
    });
    ASSERT_NE(nav, nullptr);
    EXPECT_FLOAT_EQ(nav->Update(At({5, 0, 0}), 1)->target.pos.x, 10.0f);
    waypoint->DeleteEntity();
    EXPECT_EQ(nav->GetWaypoint(1, 1), nullptr);
    EXPECT_FLOAT_EQ(nav->Update(At({10, 0, 0}), 1)->target.pos.x, 10.0f);
}

TEST_F(NavigatorTest, TheBoardOnTheBoxBoundaryIsOutsideItJustInsideIsChased)
{
    Add<TestBox>(1, "Nav_Set1Box1", RwV3d{0, 0, 0}, RwV3d{2, 1, 3});
    TestBoard *const board = Add<TestBoard>(2, "BoostBoard");
    CNavigator *const nav = BoxNavigator(1);  // chase the nearest box point to the board
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->HasBoard());
    EXPECT_EQ(nav->Set(1).count, 1);
    struct Case {
        float x;
        float targetX;
    };
    for (const Case c : {Case{2.0f, 0.0f}, Case{1.99f, 1.99f}}) {
        board->matrix.pos = {c.x, 0.0f, 0.5f};
        const SNavigatorOutput *const out = nav->Update(At({50, 0, 50}), 1);
        EXPECT_FLOAT_EQ(out->target.pos.x, c.targetX) << c.x;
    }
    // The board moved on: the target stays where it was last drawn.
    board->matrix.pos = {9, 0, 0};
    EXPECT_FLOAT_EQ(nav->Update(At({50, 0, 50}), 1)->target.pos.x, 1.99f);
}

// While the player lies dead the board is chased into no box, whatever its health; a living
// player's board is chased even with its health run out.
TEST_F(NavigatorTest, TheBoardIsChasedUnlessThePlayerHasDiedWhateverItsHealth)
{
    Add<TestBox>(1, "Nav_Set1Box1", RwV3d{0, 0, 0}, RwV3d{20, 1, 20});
    DamageableBoard *const board = Add<DamageableBoard>(2, "BoostBoard");
    TestPlayer player;
    CNavigator *const nav = BoxNavigator(1);
    ASSERT_NE(nav, nullptr);
    struct Case {
        const char *what;
        bool died;
        uint32_t damage;
        float x;
        bool chased;
    };
    const Case cases[] = {
        {"alive and whole", false, 0, 3.0f, true},
        {"died, its health whole", true, 0, 5.0f, false},
        {"alive, its health run out", false, 1000, 7.0f, true},
    };
    float last = 0.0f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        player.died = c.died;
        board->ResetHealth();
        if (c.damage)
            board->ApplyDamage(c.damage, false);
        board->matrix.pos = {c.x, 0.0f, 0.0f};
        const float x = nav->Update(At({0, 0, -30}), 1)->target.pos.x;
        EXPECT_FLOAT_EQ(x, c.chased ? c.x : last);
        last = x;
    }
}

// A set that reaches its box target (the board not chased) draws the next one at random inside
// the box, turned with it: each axis (draw / 32767 - 0.5) x 2 x the half extent, the draws coming
// from the program's one generator, so the same seed draws the same targets.
TEST_F(NavigatorTest, ARandomBoxTargetLiesInsideTheBoxAndFollowsTheGeneratorsSeed)
{
    TestBox *const box = Add<TestBox>(1, "Nav_Set1Box1", RwV3d{100, 5, -40}, RwV3d{2, 1, 3});
    box->matrix.right = {0, 0, -1};  // turned a quarter round the vertical
    box->matrix.at = {1, 0, 0};
    RwMatrixUpdate(&box->matrix);
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) {
        w.CommandUInt32(Field(1, kSetArrivalKind), 0);  // the position only
        w.CommandUInt32(Field(1, kSetMode), 3);         // boxes
    });
    ASSERT_NE(nav, nullptr);
    // Standing on each target in turn reaches it, so every step draws the next.
    const auto targets = [&](unsigned seed) {
        ScriptRandomSeed(seed);
        std::vector<RwV3d> drawn;
        RwV3d at = nav->GetOutput(1)->target.pos;
        for (int i = 0; i < 40; ++i) {
            at = nav->Update(At(at), 1)->target.pos;
            drawn.push_back(at);
        }
        return drawn;
    };
    const std::vector<RwV3d> first = targets(1);
    for (const RwV3d &p : first) {
        // In the box's own axes: right is -z, up is y, at is x.
        const RwV3d local = {-(p.z + 40.0f), p.y - 5.0f, p.x - 100.0f};
        EXPECT_LE(std::fabs(local.x), 2.0f + 1e-4f) << local.x;
        EXPECT_LE(std::fabs(local.y), 1.0f + 1e-4f) << local.y;
        EXPECT_LE(std::fabs(local.z), 3.0f + 1e-4f) << local.z;
    }
    // Seed 1 draws 41, 18467 and 6334 first.
    ASSERT_FALSE(first.empty());
    const float r[3] = {41.0f / 32767.0f, 18467.0f / 32767.0f, 6334.0f / 32767.0f};
    EXPECT_NEAR(first[0].z, -40.0f - (r[0] - 0.5f) * 2.0f * 2.0f, 1e-4f);
    EXPECT_NEAR(first[0].y, 5.0f + (r[1] - 0.5f) * 2.0f * 1.0f, 1e-4f);
    EXPECT_NEAR(first[0].x, 100.0f + (r[2] - 0.5f) * 2.0f * 3.0f, 1e-4f);
    const std::vector<RwV3d> again = targets(1), other = targets(2);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].x, first[i].x) << i;
        EXPECT_EQ(again[i].y, first[i].y) << i;
        EXPECT_EQ(again[i].z, first[i].z) << i;
    }
    EXPECT_NE(other[0].x, first[0].x);
}

// A box target faces from the body towards it, upright in the box; with no way to face (the body
// right at the target, or straight below or above it) it takes the box's own axes.
TEST_F(NavigatorTest, ABoxTargetWithNoWayToFaceTakesTheBoxsAxes)
{
    RwMatrix box;
    RwMatrixSetIdentity(&box);
    box.right = {0, 0, -1};  // the box turned a quarter round the vertical
    box.at = {1, 0, 0};
    struct Case {
        const char *what;
        RwV3d facing;
        RwV3d at;
    };
    const Case cases[] = {
        {"towards -z", {0, 0, -3}, {0, 0, -1}},
        {"no length", {0, 0, 0}, {1, 0, 0}},
        {"straight up", {0, 4, 0}, {1, 0, 0}},
        {"straight down", {0, -4, 0}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RwMatrix m = NavigatorBoxPose(box, {2, 1, 3}, c.facing);
        EXPECT_NEAR(m.at.x, c.at.x, 1e-5f);
        EXPECT_NEAR(m.at.y, c.at.y, 1e-5f);
        EXPECT_NEAR(m.at.z, c.at.z, 1e-5f);
        EXPECT_NEAR(m.up.y, 1.0f, 1e-5f);
        EXPECT_NEAR(m.right.x * m.right.x + m.right.y * m.right.y + m.right.z * m.right.z, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(m.pos.x, 2.0f);
        EXPECT_FLOAT_EQ(m.pos.z, 3.0f);
    }
}

// Box tracking other than 1 intercepts: the target is where the board will be after the lead
// time |h| / (speed + 0.1), clamped into the box, facing from the body towards the board.
TEST_F(NavigatorTest, InterceptingTargetsWhereTheBoardWillBeClampedIntoTheBox)
{
    Add<TestBox>(1, "Nav_Set1Box1", RwV3d{0, 0, 0}, RwV3d{20, 1, 20});
    TestBoard *const board = Add<TestBoard>(2, "BoostBoard");
    CNavigator *const nav = BoxNavigator(2);
    ASSERT_NE(nav, nullptr);
    // |h| = sqrt(20^2 + 1^2 + 20^2) = 28.3019.
    struct Case {
        const char *what;
        RwV3d position, velocity, target;
    };
    const Case cases[] = {
        {"standing: where it stands", {-6, 0, 4}, {0, 0, 0}, {-6, 0, 4}},
        // t = 28.3019 / 1.1 = 25.7290: x = -10 + 25.7290.
        {"slow: inside the box", {-10, 0, 0}, {1, 0, 0}, {15.7290f, 0, 0}},
        // t = 28.3019 / 5.1 = 5.5494: (22.198, 0, 21.648), clamped to the box's corner.
        {"fast: clamped", {0, 0, 5}, {4, 0, 3}, {20, 0, 20}},
    };
    const RwV3d body = {0, 0, -30};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        board->matrix.pos = c.position;
        board->velocity = c.velocity;
        const SNavigatorOutput *const out = nav->Update(At(body), 1);
        EXPECT_NEAR(out->target.pos.x, c.target.x, 1e-3f);
        EXPECT_NEAR(out->target.pos.y, c.target.y, 1e-3f);
        EXPECT_NEAR(out->target.pos.z, c.target.z, 1e-3f);
        // Facing the board from the body, level with the box's up.
        const float dx = c.position.x - body.x, dz = c.position.z - body.z, length = std::hypot(dx, dz);
        EXPECT_NEAR(out->target.at.x, dx / length, 1e-4f);
        EXPECT_NEAR(out->target.at.y, 0.0f, 1e-4f);
        EXPECT_NEAR(out->target.at.z, dz / length, 1e-4f);
        EXPECT_NEAR(out->target.up.y, 1.0f, 1e-4f);
    }
    // Out of the box, the board is not intercepted: the target stays.
    board->matrix.pos = {30, 0, 0};
    board->velocity = {-5, 0, 0};
    EXPECT_NEAR(nav->Update(At(body), 1)->target.pos.x, 20.0f, 1e-3f);
}

TEST_F(NavigatorTest, AFollowerTargetsItsLeaderAtTheOffsetInTheLeadersAxes)
{
    Name(50, "Lead");
    AttributePacketWriter leaderPacket = Packet("CNavigator", 50);
    leaderPacket.Section("CNavigator").CommandUInt32(Field(1, kSetMode), 1);
    CNavigator *const leader = dynamic_cast<CNavigator *>(Create(leaderPacket));
    ASSERT_NE(leader, nullptr);
    RwMatrix home;
    RwMatrixSetIdentity(&home);
    const RwV3d up = {0, 1, 0};
    RwMatrixRotate(&home, &up, 90.0f, rwCOMBINEREPLACE);
    home.pos = {10, 0, 0};
    leader->SetHomeMatrix(home, 1);
    leader->Update(At({10, 0, 0}), 1);  // takes its home from the state: the owner writes it after
    leader->SetHomeMatrix(home, 1);
    leader->Update(At({10, 0, 0}), 1);

    const float offset[] = {0, 0, 5};
    CNavigator *const nav = Navigator([&offset](AttributePacketWriter &w) {
        w.CommandFloats(CNavigator::kCmdLeaderOffset, offset, 3);
        w.CommandString(CNavigator::kCmdLeaderName, "Lead");
        w.CommandUInt32(Field(1, kSetArrivalKind), 2);
        w.CommandUInt32(Field(1, kSetMode), 4);
    });
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->GetLeader(1), leader);
    EXPECT_EQ(nav->Set(1).leaderName, "Lead");
    const SNavigatorOutput *const out = nav->Update(At({0, 0, 0}), 1);
    // Five units along the leader's own "at".
    const RwMatrix &lead = leader->GetOutput(1)->target;
    EXPECT_NEAR(std::fabs(lead.at.x), 1.0f, 1e-5f);
    EXPECT_NEAR(out->target.pos.x, lead.pos.x + 5.0f * lead.at.x, 1e-5f);
    EXPECT_NEAR(out->target.pos.z, lead.pos.z + 5.0f * lead.at.z, 1e-5f);
    // Sets other than 1 have no leader name and so no leader.
    EXPECT_EQ(nav->GetLeader(2), nullptr);
}

TEST_F(NavigatorTest, TheLongestInstanceNameFormatsItsChainNamesWhole)
{
    // 127 characters, the most an entity name holds: "..._Set1Way1" is longer than any name,
    // so nothing is found, and nothing is cut or overrun on the way.
    const std::string name(127, 'N');
    Waypoint(1, (name.substr(0, 118) + "_Set1Way1").c_str(), {1, 0, 0});
    CNavigator *const nav =
        Navigator([](AttributePacketWriter &w) { w.CommandUInt32(Field(1, kSetMode), 2); }, name.c_str());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->Set(1).count, 0);
    // Without its chain the set holds the body where it stands.
    EXPECT_FLOAT_EQ(nav->Update(At({3, 0, 0}), 1)->target.pos.x, 3.0f);
}

TEST_F(NavigatorTest, ASetWithoutItsTargetSourceHoldsItsBodyWhereItStands)
{
    Waypoint(1, "Nav_Set1Way1", {10, 0, 0});
    struct Case {
        const char *what;
        uint32_t modeCommand, mode;
    };
    const Case cases[] = {
        {"waypoints under a misspelt name (set 2)", 12, CNavigator::kWaypoints},
        {"boxes, none placed", 12, CNavigator::kBoxes},
        {"a leader, none named (set 2)", 12, CNavigator::kFollow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CNavigator *const nav = Navigator([&c](AttributePacketWriter &w) {
            w.CommandUInt32(Field(2, kSetArrivalKind), 2);
            w.CommandUInt32(Field(2, kSetHoldAtFirstWaypoint), 1);
            Float(w, Field(2, kSetMaxSpeed), 5.0f);
            Float(w, Field(2, kSetAcceleration), 10.0f);
            w.CommandUInt32(c.modeCommand, c.mode);
        });
        ASSERT_NE(nav, nullptr);
        EXPECT_EQ(nav->GetMode(2), c.mode);
        for (int tick = 0; tick < 3; ++tick) {
            const SNavigatorOutput *const out = nav->Update(At({5, 2, 3}, 90.0f), 2);
            // Neither towards the world origin nor held there: where the body is.
            EXPECT_FLOAT_EQ(out->target.pos.x, 5.0f);
            EXPECT_FLOAT_EQ(out->target.pos.y, 2.0f);
            EXPECT_FLOAT_EQ(out->target.pos.z, 3.0f);
            EXPECT_NEAR(out->target.right.z, -1.0f, 1e-6f);
            EXPECT_FLOAT_EQ(out->linearVelocity.x, 0.0f);
            EXPECT_FLOAT_EQ(out->linearVelocity.z, 0.0f);
            EXPECT_FLOAT_EQ(out->predicted.pos.x, 5.0f);
        }
        nav->DeleteEntity();
    }
}

TEST_F(NavigatorTest, ScriptsSeeTheNavigatorByItsNameUntilItGoes)
{
    CNavigator *const nav = Navigator([](AttributePacketWriter &w) { w.CommandUInt32(Field(1, kSetMode), 1); });
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(Eval("type(Nav)"), "table");
    nav->DeleteEntity();
    EXPECT_EQ(Eval("Nav"), "nil");
}

}  // namespace
}  // namespace enemies_test
