// Pads: the jump pad's flight (launch speed, arc offsets, the shared 250 ms between launches,
// no launch without a target, the flights it lays out for the debug drawing), the pad types
// the six pad classes give and the clump that is their trigger shape only.
#include "player_fixture.h"

#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "game/enemies/enemy_classes.h"
#include "game/enemies/waypoint.h"
#include "framework/runtime/game_clocks.h"
#include "game/player/pads.h"
#include "physics/physics_entity.h"
#include "render/wb_render.h"

#include <cmath>
#include <string>

using player_test::Guid;

namespace {

using player_test::PlayerTest;

class PadTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // No launch yet, and the game clock past the 250 ms the first launch waits for.
        CJumpPad::ResetLaunchClock();
        AdvanceMs(CJumpPad::kRelaunchMs);
    }
    CJumpPad *JumpPad(const char *name, RwV3d at)
    {
        return Make<CJumpPad>("CJumpPad", name, at);
    }
};

TEST_F(PadTest, EachPadClassGivesItsType)
{
    const char *const classes[] = {"CSpeedPad", "CShieldPad", "CJumpPad", "CMachineGunPad", "CMissilePad",
                                   "CSmartBombPad"};
    for (int type = 0; type < 6; ++type) {
        CPad *const pad = Make<CPad>(classes[type], classes[type], {0, 0, 0});
        ASSERT_NE(pad, nullptr) << classes[type];
        if (auto *const jump = dynamic_cast<CJumpPad *>(pad))
            jump->SetTarget({0, 0, 10});  // a jump pad gives its effect only with somewhere to go
        EXPECT_EQ(pad->GetPadEffect(nullptr), type) << classes[type];
        EXPECT_EQ(pad->GetCollisionLayer(), 14u);
        EXPECT_EQ(pad->GetPhantomCount(), 0u);  // no clump: no triggers
    }
}

// A pad's clump is its trigger shape only: running, suspended or resumed, it is drawn in none of
// the scene's worlds (the level shows the pad by a model of its own).
TEST_F(PadTest, APadsClumpMakesItsTriggersAndNeverEntersTheScenesWorlds)
{
    MakeSceneWorlds();
    LoadBoxClump("pad", Guid(0x700), 1.0f);
    CPad *const pad = Make<CPad>("CSpeedPad", "SpeedPad", {3, 0, 4}, [](AttributePacketWriter &w) {
        w.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x700));
    });
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->GetPadClump(), nullptr);
    EXPECT_EQ(pad->GetPhantomCount(), 1u);
    pad->Activate();
    ASSERT_TRUE(pad->IsRunning());
    EXPECT_EQ(RpClumpGetWorld(pad->GetPadClump()), nullptr);
    pad->Suspend();
    pad->Resume();
    EXPECT_TRUE(pad->IsRunning());
    EXPECT_EQ(RpClumpGetWorld(pad->GetPadClump()), nullptr);
    DeleteMade();
    DropSceneWorlds();
}

TEST_F(PadTest, WeaponPadSettingsInTheWeaponsOrder)
{
    CPad *const pad = Make<CPad>("CMissilePad", "Missiles", {0, 0, 0}, [](AttributePacketWriter &w) {
        const float life = 1.5f;
        w.Section("CPad")
            .CommandUInt32(CPad::kCmdAmmunition, 12)
            .CommandUInt32(CPad::kCmdDamage, 30)
            .CommandFloats(CPad::kCmdLife, &life, 1)
            .CommandUInt32(CPad::kCmdBlastRadius, 4);
    });
    ASSERT_NE(pad, nullptr);
    const uint32_t *const s = pad->GetWeaponSettings();
    EXPECT_EQ(s[0], 1u);   // the missile launcher
    EXPECT_EQ(s[9], 12u);  // ammunition
    EXPECT_EQ(s[2], 30u);  // damage
    EXPECT_EQ(s[3], 1500u);  // life in ms
    EXPECT_EQ(s[1], 4u);   // blast radius
}

TEST_F(PadTest, JumpOffsetsStartAtZeroAndEndAtTheTargetRaisedByHalfAUnitPerSecond)
{
    CJumpPad *const pad = JumpPad("Jump", {0, 0, 0});
    ASSERT_NE(pad, nullptr);
    pad->SetTarget({30, 3, 40});  // 50.09 units away
    RwMatrix m = {};
    m.pos = {0, 0, 0};
    pad->Launch(m, {0, 0, 10}, 40.0f);  // slower than the base top speed: launched at it
    const float flight = std::sqrt(30.0f * 30.0f + 9.0f + 40.0f * 40.0f) / 40.0f;
    EXPECT_FLOAT_EQ(pad->GetFlightTime(), flight);
    EXPECT_FLOAT_EQ(pad->GetLaunchVelocity().z, 40.0f);
    const RwV3d start = pad->GetJumpOffset(0.0f);
    EXPECT_NEAR(start.x, 0.0f, 1e-6f);
    EXPECT_NEAR(start.y, 0.0f, 1e-6f);
    EXPECT_NEAR(start.z, 0.0f, 1e-6f);
    const RwV3d end = pad->GetJumpOffset(flight);
    EXPECT_NEAR(end.x, 30.0f, 1e-4f);
    EXPECT_NEAR(end.y, 3.0f + 0.5f * flight, 1e-4f);
    EXPECT_NEAR(end.z, 40.0f, 1e-4f);
    // Midway the arc is at its highest: gravity x -0.125 T^2 (arc + 1) above the line.
    const RwV3d middle = pad->GetJumpOffset(flight * 0.5f);
    EXPECT_NEAR(middle.y, 1.5f + 9.82f * 0.125f * flight * flight * 3.0f + 0.25f * flight, 1e-3f);
    // A faster board keeps its speed, so the flight is shorter.
    pad->Launch(m, {0, 0, 80}, 40.0f);
    EXPECT_FLOAT_EQ(pad->GetFlightTime(), flight * 0.5f);
}

// A target where the board takes off makes a flight of no time: the board is lifted by half a
// unit a second and goes nowhere else, never to a place that is no number.
TEST_F(PadTest, AJumpToWhereTheBoardTakesOffOnlyLiftsIt)
{
    CJumpPad *const pad = JumpPad("Jump", {0, 0, 0});
    ASSERT_NE(pad, nullptr);
    pad->SetTarget({5, 2, 5});
    RwMatrix m = {};
    m.pos = {5, 2, 5};
    pad->Launch(m, {0, 0, 10}, 40.0f);
    EXPECT_EQ(pad->GetFlightTime(), 0.0f);
    for (const float t : {0.0f, 0.02f, 0.5f}) {
        SCOPED_TRACE(t);
        const RwV3d offset = pad->GetJumpOffset(t);
        EXPECT_EQ(offset.x, 0.0f);
        EXPECT_FLOAT_EQ(offset.y, 0.5f * t);
        EXPECT_EQ(offset.z, 0.0f);
    }
}

TEST_F(PadTest, ASecondJumpPadWithin250msDoesNotLaunch)
{
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
    CJumpPad *const first = JumpPad("First", {0, 0, 0});
    CJumpPad *const second = JumpPad("Second", {0, 0, 5});
    CJumpPad *const aimless = JumpPad("Aimless", {0, 0, 10});
    ASSERT_NE(board, nullptr);
    ASSERT_NE(aimless, nullptr);
    ASSERT_NE(first, nullptr);
    first->SetTarget({0, 0, 40});
    second->SetTarget({0, 0, 80});
    EXPECT_EQ(first->GetPadEffect(board), 2);
    EXPECT_TRUE(first->IsLaunched());
    EXPECT_EQ(board->GetJumpPad(), first);
    EXPECT_EQ(board->GetJumpDuration(), 1000u);  // 40 units at the base top speed of 40
    AdvanceMs(100);
    EXPECT_EQ(second->GetPadEffect(board), 2);
    EXPECT_FALSE(second->IsLaunched());
    EXPECT_EQ(board->GetJumpPad(), first);
    AdvanceMs(200);
    // A pad without a target refuses the launch and gives no jump effect.
    EXPECT_EQ(aimless->GetPadEffect(board), CPad::kNoPadEffect);
    EXPECT_FALSE(aimless->IsLaunched());
    EXPECT_EQ(board->GetJumpPad(), first);
    second->GetPadEffect(board);
    EXPECT_TRUE(second->IsLaunched());
    EXPECT_EQ(board->GetJumpPad(), second);
    // The board flies only in the jump sensor state; the pad effect starts the jump.
    board->ReceivePadEffect(CBoostBoard::PAD_JUMP);
    EXPECT_TRUE(board->IsJumpActive());
}

// Launches are 250 ms of game time apart, counted from the game clock's start before the first:
// a jump pad touched in the clock's first 250 ms gives the jump effect without a launch (the board
// has no pad to fly with), and one touched once they have run launches.
TEST_F(PadTest, NoJumpPadLaunchesBeforeTheGameClockHasRun250ms)
{
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
    CJumpPad *const pad = JumpPad("Early", {0, 0, 0});
    ASSERT_NE(board, nullptr);
    ASSERT_NE(pad, nullptr);
    pad->SetTarget({0, 0, 40});
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    CJumpPad::ResetLaunchClock();
    const struct {
        uint32_t at;  // game-clock milliseconds
        bool launches;
    } touches[] = {{0, false}, {100, false}, {240, false}, {260, true}};
    for (const auto &t : touches) {
        SCOPED_TRACE(t.at);
        AdvanceMs(t.at - CGameClocks::GetGameClockMs());
        ASSERT_EQ(CGameClocks::GetGameClockMs(), t.at);
        EXPECT_EQ(pad->GetPadEffect(board), 2);
        EXPECT_EQ(pad->IsLaunched(), t.launches);
        EXPECT_EQ(board->GetJumpPad(), t.launches ? pad : nullptr);
    }
}

// A release sets the board it draws for just before the pad, flying to the target at the speed
// of the level named (counted from 1); a pad without a target has nowhere to send it, and the
// board stays where it is, at rest.
TEST_F(PadTest, AReleaseSendsTheBoardToTheTargetAndWithoutOneLeavesItInPlace)
{
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, -20});
    ASSERT_NE(board, nullptr);
    board->AddToNameIndex();
    CPhysicsEntity *const body = board->GetPhysicsEntity();
    ASSERT_NE(body, nullptr);
    const float speed = board->GetSpeedMax(1);  // the second level's
    const struct {
        const char *what;
        bool hasTarget;
        pkVector4 position, velocity;
    } cases[] = {
        {"without a target", false, pkVector4(0, 1, -20), pkVector4(0, 0, 0)},
        {"with a target", true, pkVector4(0, 0, -0.02f * speed), pkVector4(0, 0, speed)},
    };
    uint32_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        board->SetPositionAndAngle(0.0f, 1.0f, -20.0f, 0.0f);
        body->SetLinearVelocity(pkVector4(0, 0, 0));
        CJumpPad *const pad = JumpPad(("Pad" + std::to_string(n++)).c_str(), {0, 0, 0});
        ASSERT_NE(pad, nullptr);
        if (c.hasTarget)
            pad->SetTarget({0, 0, 40});
        AttributePacketWriter writer("CJumpPad");
        writer.InstanceId(player_test::Guid(98))
            .Section("CJumpPad")
            .CommandUInt32(CJumpPad::kCmdShowTrajectory, 1)
            .CommandUInt32(CJumpPad::kCmdRelease, 2);
        pad->HandleAttributes(level.Open(writer));
        ASSERT_EQ(pad->GetBoundBoard(), board);
        const pkVector4 *const at = body->GetPosition();
        ASSERT_NE(at, nullptr);
        EXPECT_NEAR(at->x, c.position.x, 1e-4f);
        EXPECT_NEAR(at->y, c.position.y, 1e-4f);
        EXPECT_NEAR(at->z, c.position.z, 1e-4f);
        pkVector4 v;
        body->GetLinearVelocity(v);
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-4f);
        EXPECT_FALSE(pad->IsLaunched());
    }
}

// The waypoint a jump pad names is found by its name when the board touches the pad: one the
// level makes after the pad was told its name is found then, and one deleted after the pad found
// it leaves the pad launching to where it stood.
TEST_F(PadTest, AJumpPadFindsTheWaypointItNamesWhenTheBoardTouchesIt)
{
    LinkGameEnemyClasses();
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
    ASSERT_NE(board, nullptr);
    // Indexed by its name as a level stream's creation indexes it.
    const auto waypoint = [this](const char *name, RwV3d at) {
        CWaypoint *const w = Make<CWaypoint>("CWaypoint", name, at, [](AttributePacketWriter &writer) {
            writer.Section("CWaypoint").CommandUInt32(CWaypoint::kCmdSnapToRailPath, 0);
        });
        if (w)
            w->AddToNameIndex();
        return w;
    };
    const struct {
        const char *what;
        const char *target;
        RwV3d at;
        bool madeFirst, deletedBeforeTheContact;
        uint32_t flightMs;  // at the base top speed of 40
    } cases[] = {
        {"a waypoint made after the pad was told its name", "Later", {0, 0, 40}, false, false, 1000},
        {"a waypoint deleted after the pad found it", "Gone", {0, 0, 80}, true, true, 2000},
    };
    uint32_t n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CWaypoint *target = c.madeFirst ? waypoint(c.target, c.at) : nullptr;
        CJumpPad *const pad = Make<CJumpPad>("CJumpPad", ("Pad" + std::to_string(n++)).c_str(), {0, 0, 0},
                                             [&](AttributePacketWriter &w) {
                                                 w.Section("CJumpPad").CommandString(CJumpPad::kCmdTarget, c.target);
                                             });
        ASSERT_NE(pad, nullptr);
        if (!c.madeFirst)
            target = waypoint(c.target, c.at);
        ASSERT_NE(target, nullptr);
        if (c.deletedBeforeTheContact) {
            std::erase(made, target);
            target->DeleteEntity();
        }
        AdvanceMs(300);  // past the 250 ms between two launches
        EXPECT_EQ(pad->GetPadEffect(board), 2);
        EXPECT_TRUE(pad->IsLaunched());
        EXPECT_EQ(board->GetJumpPad(), pad);
        EXPECT_EQ(board->GetJumpDuration(), c.flightMs);  // the flight to where the waypoint stands
    }
}

TEST_F(PadTest, AJumpPadShowingItsTrajectoryLaysOutEachSpeedLevelsFlightAfterTheWorld)
{
    CWbRender *const render = CWbRender::Create();
    ASSERT_NE(render, nullptr);
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, -20});
    CJumpPad *const pad = JumpPad("Shown", {0, 0, 0});
    ASSERT_NE(board, nullptr);
    ASSERT_NE(pad, nullptr);
    board->AddToNameIndex();
    EXPECT_FALSE(pad->IsShowingTrajectory());
    EXPECT_TRUE(render->m_EventRenderPostWorld.IsEmpty());
    const auto show = [this, pad](uint32_t on) {
        AttributePacketWriter writer("CJumpPad");
        writer.InstanceId(player_test::Guid(99)).Section("CJumpPad").CommandUInt32(CJumpPad::kCmdShowTrajectory, on);
        pad->HandleAttributes(level.Open(writer));
    };
    show(1);
    EXPECT_TRUE(pad->IsShowingTrajectory());
    EXPECT_EQ(pad->GetBoundBoard(), board);
    EXPECT_FALSE(render->m_EventRenderPostWorld.IsEmpty());
    pad->SetTarget({0, 0, 90});  // 90 units from the pad's centre
    render->m_EventRenderPostWorld.Raise(nullptr);
    // The last flight laid out is the fastest level's, from the pad; none of them is a launch.
    EXPECT_FLOAT_EQ(pad->GetFlightTime(), 90.0f / board->GetSpeedMax(3));
    EXPECT_FLOAT_EQ(pad->GetLaunchVelocity().z, board->GetSpeedMax(3));
    EXPECT_FLOAT_EQ(pad->GetStartPosition().z, 0.0f);
    EXPECT_FALSE(pad->IsLaunched());
    // A board as far as 150 units (more than the square root of 20000) sees nothing laid out.
    RwMatrix m = {};
    pad->Launch(m, {0, 0, 1}, 45.0f);
    board->SetPositionAndAngle(0.0f, 1.0f, -150.0f, 0.0f);
    render->m_EventRenderPostWorld.Raise(nullptr);
    EXPECT_FLOAT_EQ(pad->GetFlightTime(), 2.0f);
    show(0);
    EXPECT_FALSE(pad->IsShowingTrajectory());
    EXPECT_EQ(pad->GetBoundBoard(), nullptr);
    EXPECT_TRUE(render->m_EventRenderPostWorld.IsEmpty());
    show(1);
    DeleteMade();
    EXPECT_TRUE(render->m_EventRenderPostWorld.IsEmpty());
    CWbRender::DestroyInstance();
}

}  // namespace
