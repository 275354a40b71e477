// The boss's states and phases: what construction builds, the state transition table, the robots
// cleared in phase 3, the first death that stops the board and turns the camera, the script's
// state changes and the states it refuses.
#include "boss_fixture.h"

#include "render/camera.h"
#include "render/camera_behavior_boat.h"
#include "render/render_services.h"

#include <algorithm>
#include <cmath>

namespace boss_test {
namespace {

using GeekdorfTest = BossTest;

TEST_F(GeekdorfTest, ConstructionBuildsEveryStateAndEntersPhaseOne)
{
    CGeekdorf *const boss = Boss({3, 0, 4});
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->GetState(), GEEKDORF_PHASE_1);
    EXPECT_EQ(boss->GetAppearance()->GetState(), GEEKDORF_PHASE_1);
    EXPECT_EQ(boss->GetPhysics()->GetState(), GEEKDORF_PHASE_1);
    for (int32_t s = 0; s < CGeekdorf::kStateCount; ++s) {
        EXPECT_NE(boss->GetStateClump(s), nullptr) << s;
        EXPECT_NE(boss->GetPhysics()->GetHull(s), nullptr) << s;
        EXPECT_EQ(boss->GetAppearance()->GetBaseClip(s), 0) << s;
    }
    EXPECT_NE(boss->GetHand(0), nullptr);
    EXPECT_NE(boss->GetHand(1), nullptr);
    EXPECT_TRUE(boss->AreHandsOn());
    EXPECT_EQ(boss->GetPathIndex(), 1);
    EXPECT_FALSE(boss->AreRobotsCleared());
    EXPECT_EQ(boss->GetMaxHealth(), 20u);
    // The level's placement is where the boss stands.
    RwV3d p;
    boss->GetPosition3d(p);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
}

TEST_F(GeekdorfTest, AttributesArriveInSecondsAndRangesAreKeptSquared)
{
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf")
            .CommandFloats(CGeekdorf::kCmdPhase1Speed, robots_test::One(0.75f), 1)
            .CommandFloats(CGeekdorf::kCmdRampTime, robots_test::One(3.0f), 1)
            .CommandUInt32(CGeekdorf::kCmdShieldHitDivisor, 0)  // no divisor: one
            .CommandFloats(CGeekdorf::kCmdRecoilTime, robots_test::One(0.5f), 1)
            .CommandUInt32(CGeekdorf::kCmdPhase1Health, 12)
            .CommandUInt32(CGeekdorf::kCmdPhase1Points, 100)
            .CommandFloats(CGeekdorf::kCmdAttackDistance, robots_test::One(6.0f), 1)
            .CommandFloats(CGeekdorf::kCmdMissileInterval, robots_test::One(2.5f), 1)
            .CommandFloats(CGeekdorf::kCmdInnerEnergyRange, robots_test::One(5.0f), 1)
            .CommandFloats(CGeekdorf::kCmdOuterEnergyRange, robots_test::One(9.0f), 1);
    });
    ASSERT_NE(boss, nullptr);
    const CGeekdorf::Settings &s = boss->GetSettings();
    EXPECT_FLOAT_EQ(s.phase1Speed, 0.75f);
    EXPECT_FLOAT_EQ(boss->GetCurrentSpeed(), 0.75f);  // phase 1 walks at it at once
    EXPECT_EQ(s.rampTime, 3000u);
    EXPECT_EQ(s.shieldHitDivisor, 1);
    EXPECT_EQ(s.recoilTime, 500);
    EXPECT_EQ(boss->GetHealth(), 12u);
    EXPECT_EQ(boss->GetMaxHealth(), 12u);
    EXPECT_EQ(s.phasePoints[0], 100u);
    EXPECT_FLOAT_EQ(s.attackDistanceSquared, 36.0f);
    EXPECT_EQ(s.missileInterval, 2500u);
    EXPECT_FLOAT_EQ(s.innerEnergyRange, 25.0f);
    EXPECT_FLOAT_EQ(s.outerEnergyRange, 81.0f);
}

// A phase's health is taken as the level gives it, nought included; only a negative one, which
// would be some four thousand million, counts as one.
TEST_F(GeekdorfTest, PhaseHealthsAreTakenFromNoughtUpAndANegativeOneCountsOne)
{
    struct Case {
        int32_t phase1, phase3;
        uint32_t health1, health3;
    };
    const Case cases[] = {{0, 0, 0, 0}, {-3, -1, 1, 1}, {7, 2, 7, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phase1);
        CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [&c](AttributePacketWriter &w) {
            w.Section("CGeekdorf")
                .CommandUInt32(CGeekdorf::kCmdPhase1Health, uint32_t(c.phase1))
                .CommandUInt32(CGeekdorf::kCmdPhase3Health, uint32_t(c.phase3));
        });
        ASSERT_NE(boss, nullptr);
        EXPECT_EQ(boss->GetMaxHealth(), c.health1);
        EXPECT_EQ(boss->GetHealth(), c.health1);
        boss->ChangeState(GEEKDORF_PHASE_3);
        EXPECT_EQ(boss->GetMaxHealth(), c.health3);
        EXPECT_EQ(boss->GetHealth(), c.health3);
        DeleteMade();
    }
}

TEST_F(GeekdorfTest, TheStateTransitionTableRunsFromPhaseOneToTheCompletedLevel)
{
    BossFight();
    CBoostBoard *const board = Board({0, 1, 30});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf")
            .CommandUInt32(CGeekdorf::kCmdPhase1Health, 4)
            .CommandUInt32(CGeekdorf::kCmdPhase3Health, 3);
    });
    ASSERT_NE(boss, nullptr);
    const uint32_t points = goal->GetCurrentPointCount();

    // Phase 1: health running out is the first death.
    boss->ApplyDamage(4, false);
    EXPECT_EQ(boss->GetState(), GEEKDORF_DEATH_1);
    EXPECT_EQ(goal->GetCurrentPointCount(), points + 5000u);
    // In the first death health running out changes nothing.
    boss->ResetHealth();
    boss->ApplyDamage(4, false);
    EXPECT_EQ(boss->GetState(), GEEKDORF_DEATH_1);
    EXPECT_EQ(goal->GetCurrentPointCount(), points + 5000u);

    // The first death animation's end is phase 2, at full phase-1 health.
    EXPECT_TRUE(TickUntil(boss, [&] { return boss->GetState() == GEEKDORF_PHASE_2; }));
    EXPECT_EQ(boss->GetHealth(), 4u);
    EXPECT_FALSE(boss->IsStopped());
    EXPECT_EQ(boss->GetPathIndex(), 2);

    // Phase 2 ends with its death animation: health out, killed, then the animation's end.
    boss->ApplyDamage(4, false);
    EXPECT_TRUE(boss->IsKilled());
    EXPECT_EQ(goal->GetCurrentPointCount(), points + 15000u);
    boss->ChangeAnim(PHASE2_DEATH_ANIM);
    EXPECT_TRUE(boss->IsSettling());
    EXPECT_TRUE(TickUntil(boss, [&] { return boss->GetState() == GEEKDORF_PHASE_3; }));
    EXPECT_TRUE(boss->AreRobotsCleared());
    EXPECT_EQ(boss->GetHealth(), 3u);
    EXPECT_EQ(boss->GetMaxHealth(), 3u);
    EXPECT_EQ(boss->GetPathIndex(), 3);

    // Phase 3's health running out completes the level; the boss stays in phase 3.
    boss->ApplyDamage(3, false);
    EXPECT_TRUE(goal->IsCompleted());
    EXPECT_TRUE(goal->IsSuccess());
    EXPECT_EQ(goal->GetCurrentPointCount(), points + 35000u);
    EXPECT_TRUE(boss->IsStopped());
    EXPECT_EQ(boss->GetState(), GEEKDORF_PHASE_3);
    EXPECT_EQ(boss->GetLastLine(), "4729_67_007");
    EXPECT_EQ(boss->GetLastLinePriority(), 3);
    EXPECT_TRUE(boss->GetAppearance()->IsTimeFrozen());
    boss->Update();
    EXPECT_EQ(boss->GetState(), GEEKDORF_PHASE_3);
}

TEST_F(GeekdorfTest, EnteringPhaseThreeExplodesEveryRobotSilently)
{
    BossFight();
    CBoostBoard *const board = Board({0, 1, 30});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    CEnemy *const robot = Robot("Scorpid1", {5, 1, 0});
    ASSERT_NE(robot, nullptr);
    robot->Activate();
    Tick(2);
    EXPECT_FALSE(robot->IsDeadEnemy());
    boss->ChangeState(GEEKDORF_PHASE_2);
    Tick(2);
    EXPECT_FALSE(robot->IsDeadEnemy());
    boss->ChangeState(GEEKDORF_PHASE_3);
    Tick();
    EXPECT_TRUE(robot->IsDeadEnemy());
    EXPECT_TRUE(robot->IsClearedWithBoss());
    EXPECT_EQ(goal->GetCurrentRobotCount(), 0u);
    robot->Deactivate();
}

TEST_F(GeekdorfTest, TheFirstDeathStopsTheBoardAndTurnsTheCameraToTheMidpoint)
{
    CameraWorldHooks hooks;
    hooks.createBoatBehavior = []() -> ICameraBehavior * { return new CCameraBehaviorBoat(); };
    GetRenderServices().camera = hooks;
    CCamera *const camera = CCamera::Create();
    camera->Activate();
    camera->SetMode(CAMERA_MODE_BOAT);
    CCameraBehaviorBoat *const boat = CCameraBehaviorBoat::GetCurrent();
    ASSERT_NE(boat, nullptr);

    BossFight();
    goal->Start();
    CBoostBoard *const board = Board({0, 1, 30});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->RegisterScriptInstance();
    EXPECT_EQ(Run("Geekdorf:ChangeState(Geekdorf.GEEKDORF_DEATH_1)"), "");
    EXPECT_EQ(boss->GetState(), GEEKDORF_DEATH_1);
    EXPECT_TRUE(boss->IsStopped());
    EXPECT_TRUE(board->IsMovementStopped());
    EXPECT_FALSE(boss->AreHandsOn());
    EXPECT_FALSE(goal->IsRunning());
    EXPECT_EQ(boat->GetTransitionKind(), 3);
    EXPECT_TRUE(boss->IsCameraTransitionOn());

    // Phase 2 gives the camera back and lets the board go.
    boss->ChangeState(GEEKDORF_PHASE_2);
    EXPECT_EQ(boat->GetTransitionKind(), CCameraBehaviorBoat::kNoTransition);
    EXPECT_FALSE(board->IsMovementStopped());
    EXPECT_TRUE(goal->IsRunning());

    DeleteMade();
    CCamera::DestroyInstance();
    GetRenderServices().camera = CameraWorldHooks();
}

// A script's animation outside 0..6, or a place or angle that is no finite number, is an error that
// names the fault, and the boss stays as it was.
TEST_F(GeekdorfTest, AScriptsAnimationOutsideZeroToSixOrAPlaceThatIsNoNumberIsAnError)
{
    CGeekdorf *const boss = Boss({3, 0, 4});
    ASSERT_NE(boss, nullptr);
    boss->RegisterScriptInstance();
    ASSERT_EQ(Run("Geekdorf:ChangeState(2)"), "");
    const int32_t clip = boss->ScriptGetCurrentAnim();
    struct Case {
        const char *call;
        const char *error;
    };
    const Case cases[] = {
        {"Geekdorf:ChangeAnim(7)", "is not one of 0..6"},
        {"Geekdorf:ChangeAnim(-1)", "is not one of 0..6"},
        {"Geekdorf:SetPositionAndAngle({x=0/0, y=0, z=0}, 0)", "must be finite numbers"},
        {"Geekdorf:SetPositionAndAngle({x=1, y=1/0, z=0}, 0)", "must be finite numbers"},
        {"Geekdorf:SetPositionAndAngle({x=1, y=0, z=0}, -1/0)", "must be finite numbers"},
    };
    for (const Case &c : cases) {
        const std::string error = Run(c.call);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
        EXPECT_EQ(boss->ScriptGetCurrentAnim(), clip) << c.call;
        RwV3d p;
        boss->GetPosition3d(p);
        EXPECT_FLOAT_EQ(p.x, 3.0f) << c.call;
        EXPECT_FLOAT_EQ(p.z, 4.0f) << c.call;
    }
}

// The heading follows its target with the factor of the level's half-life at 50 ticks a second;
// a half-life that is no positive number turns at once (a negative one would push the heading
// ever further past its target).
TEST_F(GeekdorfTest, AHeadingHalfLifeThatIsNoPositiveNumberTurnsAtOnce)
{
    struct Case {
        float halfLife;
        float factor;
    };
    const Case cases[] = {{0.5f, std::pow(0.5f, 1.0f / 25.0f)}, {0.0f, 0.0f}, {-0.5f, 0.0f}, {-1.0e-30f, 0.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.halfLife);
        CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [&c](AttributePacketWriter &w) {
            w.Section("CGeekdorf").CommandFloats(CGeekdorf::kCmdHeadingHalfLife, robots_test::One(c.halfLife), 1);
        });
        ASSERT_NE(boss, nullptr);
        boss->Activate();
        EXPECT_FLOAT_EQ(boss->GetHeadingSmoother().factor, c.factor);
        boss->Deactivate();
        DeleteMade();
    }
}

// The boss's board is a partner only while it lives: once the level deletes it, the boss has
// none, and its tick goes on without it.
TEST_F(GeekdorfTest, ABoardTheLevelDeletesIsNoPartnerAnyMore)
{
    CBoostBoard *const board = Board({0, 1, 10});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    ASSERT_EQ(boss->GetBoard(), board);
    std::erase(made, board);
    board->DeleteEntity();
    EXPECT_EQ(boss->GetBoard(), nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    for (int i = 0; i < 5; ++i) {
        AdvanceMs(20);
        boss->Update();
    }
    boss->ChangeState(GEEKDORF_DEATH_1);
    EXPECT_EQ(boss->GetState(), GEEKDORF_DEATH_1);
}

// The board is looked up once, when the boss is made: a board the level makes after the boss is
// not its partner, however often the boss comes back into play.
TEST_F(GeekdorfTest, TheBoardIsTheOneThatStoodWhenTheBossWasMade)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->GetBoard(), nullptr);
    CBoostBoard *const board = Board({0, 1, 10});
    ASSERT_NE(board, nullptr);
    for (int i = 0; i < 2; ++i) {
        boss->Activate();
        EXPECT_EQ(boss->GetBoard(), nullptr) << i;
        boss->Deactivate();
    }

    CGeekdorf *const later = Boss();
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->GetBoard(), board);
}

TEST_F(GeekdorfTest, TheScriptReachesTheBossAndAStateOutsideZeroToFourIsAnError)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->RegisterScriptInstance();
    EXPECT_EQ(Eval("Geekdorf:GetCurrentState()"), "0");
    EXPECT_EQ(Eval("Geekdorf.GEEKDORF_PHASE_3"), "3");
    EXPECT_EQ(Eval("Geekdorf.PHASE2_ATTACK_ANIM"), "3");
    EXPECT_EQ(Eval("Geekdorf:GetMaxHealth()"), "20");
    EXPECT_EQ(Eval("Geekdorf:HasBeenKilled()"), "false");
    for (const char *bad : {"Geekdorf:ChangeState(5)", "Geekdorf:ChangeState(-1)", "Geekdorf:ChangeState(100)"}) {
        const std::string error = Run(bad);
        EXPECT_NE(error.find("is not one of 0..4"), std::string::npos) << bad << ": " << error;
        EXPECT_EQ(boss->GetState(), GEEKDORF_PHASE_1) << bad;
    }
    EXPECT_NE(Run("Geekdorf:ChangeAnim(7)").find("is not one of 0..6"), std::string::npos);
    boss->ChangeState(9);  // the program's own call is refused the same way
    EXPECT_EQ(boss->GetState(), GEEKDORF_PHASE_1);
    EXPECT_EQ(boss->GetAppearance()->GetState(), GEEKDORF_PHASE_1);
    // 4 is "none": stored, and the appearance and physics have no state.
    EXPECT_EQ(Run("Geekdorf:ChangeState(4)"), "");
    EXPECT_EQ(boss->GetState(), GEEKDORF_NO_STATE);
    EXPECT_EQ(boss->GetPhysics()->GetState(), GEEKDORF_NO_STATE);
    EXPECT_EQ(Run("Geekdorf:StopMovement()"), "");
    EXPECT_TRUE(boss->IsStopped());
    EXPECT_EQ(Run("Geekdorf:ResumeMovement()"), "");
    EXPECT_FALSE(boss->IsStopped());
    EXPECT_EQ(Run("Geekdorf:SetPositionAndAngle({x=3, y=1, z=4}, 90)"), "");
    EXPECT_EQ(Run("Geekdorf:ChangeState(0)"), "");
    RwV3d p;
    boss->GetPosition3d(p);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f);
}

}  // namespace
}  // namespace boss_test
