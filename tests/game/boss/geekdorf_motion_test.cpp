// The boss on the move: walking along its phase's spline manager, the turn-around and the hand
// attack of phase 2, the distance keeping of phase 3, and a boss whose level gave it nothing
// (no clumps, animations, effects, hulls or missiles) running through its states.
#include "boss_fixture.h"
#include "game/boss/geekdorf.h"

#include "engine/world/spline.h"

#include <algorithm>
#include <cmath>

namespace boss_test {
namespace {

class MotionTest : public BossTest {
protected:
    void RegisterPlugins() override
    {
        BossTest::RegisterPlugins();
        ASSERT_TRUE(RpSplinePluginAttach());
    }
    // Manager `index` follows a straight spline along +x through the origin.
    CSplineManager *Track(int index)
    {
        CSplineManager *const manager = CSplineManagerCollection::GetInstance()->GetManager(index);
        std::vector<RwV3d> points;
        for (int i = -10; i <= 40; ++i)
            points.push_back({float(i) * 5.0f, 0.0f, 0.0f});
        manager->AddSpline(
            RpSplineCreate(RwInt32(points.size()), rpSPLINETYPEOPENLOOPBSPLINE, points.data()));
        manager->BuildSamples();
        return manager;
    }
    // The boss at the origin facing +x, in the world and in phase 2, its "CGeekdorf" section
    // written by `section`.
    CGeekdorf *PhaseTwoBoss(const std::function<void(AttributePacketWriter &)> &section)
    {
        CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [&section](AttributePacketWriter &w) {
            w.Section("CGeekdorf");
            section(w);
        });
        if (!boss)
            return nullptr;
        boss->SetPositionAndAngle({0, 0, 0}, 90.0f);
        boss->Activate();
        boss->ChangeState(GEEKDORF_PHASE_2);
        return boss;
    }
    // One boss tick after the tracking step of the physics world.
    static void Step(CGeekdorf *boss, CSplineManager *manager)
    {
        AdvanceMs(20);
        manager->Update();
        boss->Update();
    }
};

TEST_F(MotionTest, PhaseOneWalksAlongItsSplineAndFacesTheWay)
{
    CSplineManager *const track = Track(1);
    CGeekdorf *const boss = Boss({0, 0, 0.5f}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf").CommandFloats(CGeekdorf::kCmdPhase1Speed, robots_test::One(0.2f), 1);
    });
    ASSERT_NE(boss, nullptr);
    boss->SetPositionAndAngle({0, 0, 0.5f}, 90.0f);
    boss->Activate();
    EXPECT_EQ(track->GetTrackedFrame(), RpClumpGetFrame(boss->GetStateClump(GEEKDORF_PHASE_1)));
    RwV3d start;
    boss->GetPosition3d(start);
    for (int i = 0; i < 50; ++i)
        Step(boss, track);
    RwV3d end;
    boss->GetPosition3d(end);
    // 0.2 a tick along the track, less the pull of 0.1 towards the nearest node (which may lie
    // behind), and pulled onto the track.
    EXPECT_GT(end.x - start.x, 5.0f);
    EXPECT_LT(end.x - start.x, 10.5f);
    EXPECT_LT(std::fabs(end.z), 0.5f);
    const RwMatrix *const m = boss->GetAppearance()->GetCurrentMatrix();
    EXPECT_NEAR(m->at.x, 1.0f, 0.05f);
    EXPECT_NEAR(m->up.y, 1.0f, 1e-5f);
    // Stopped, it stays.
    boss->ScriptStopMovement();
    Step(boss, track);
    RwV3d still;
    boss->GetPosition3d(still);
    EXPECT_FLOAT_EQ(still.x, end.x);
    boss->Deactivate();
    EXPECT_EQ(track->GetTrackedFrame(), nullptr);
}

TEST_F(MotionTest, PhaseTwoTurnsAroundThenAttacksABoardInFrontWithinReach)
{
    CSplineManager *const track = Track(2);
    CBoostBoard *const board = Board({-5, 0, 0});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = PhaseTwoBoss([](AttributePacketWriter &w) {
        w.CommandFloats(CGeekdorf::kCmdPhase2Speed, robots_test::One(0.0f), 1)
            .CommandFloats(CGeekdorf::kCmdTurnTime, robots_test::One(0.5f), 1)
            .CommandFloats(CGeekdorf::kCmdAttackDistance, robots_test::One(8.0f), 1)
            .CommandFloats(CGeekdorf::kCmdAttackTime, robots_test::One(0.4f), 1);
    });
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(track->GetTrackedFrame(), RpClumpGetFrame(boss->GetStateClump(GEEKDORF_PHASE_2)));
    // No attack during the turn-around.
    for (int i = 0; i < 20; ++i) {
        Step(boss, track);
        ASSERT_FALSE(boss->IsAttacking()) << i;
    }
    ASSERT_TRUE(TickUntil(boss, [&] { return boss->IsAttacking(); }, 20));
    EXPECT_EQ(boss->ScriptGetCurrentAnim(), PHASE2_ATTACK_ANIM);
    EXPECT_TRUE(boss->IsBusy());
    EXPECT_FALSE(boss->GetPhysics()->IsChestInWorld());
    // The attack ends after its time and the animation goes back to idle.
    ASSERT_TRUE(TickUntil(boss, [&] { return !boss->IsAttacking(); }, 30));
    ASSERT_TRUE(TickUntil(boss, [&] { return !boss->IsBusy(); }, 60));
    EXPECT_EQ(boss->ScriptGetCurrentAnim(), PHASE2_IDLE_ANIM);
    // The next attack waits for the interval (4 s).
    Step(boss, track);
    EXPECT_FALSE(boss->IsAttacking());
    boss->Deactivate();
}

// Recoil, turn and attack times are signed milliseconds, a negative one a number like any other:
// a negative attack time has passed as soon as the attack starts. A negative recoil or turn time
// would never end (the recoil's boost growing without bound and the death waiting for it; the boss
// turning round for ever, never to attack): each ends at once.
TEST_F(MotionTest, NegativeTimesAreNumbersAndTheRecoilAndTurnTheyWouldNeverEndEndAtOnce)
{
    CSplineManager *const track = Track(2);
    CBoostBoard *const board = Board({-5, 0, 0});
    ASSERT_NE(board, nullptr);
    const RwMatrix boardAt = *board->GetMatrix();
    struct Case {
        float attackSeconds;
        bool attackingAfterItsStart;
    };
    for (const Case c : {Case{0.4f, true}, Case{-0.4f, false}}) {
        SCOPED_TRACE(c.attackSeconds);
        // Where the board stood before a boss's death put it on the ground.
        board->SetMatrix(&boardAt);
        CGeekdorf *const boss = PhaseTwoBoss([&c](AttributePacketWriter &w) {
            w.CommandUInt32(CGeekdorf::kCmdPhase1Health, 1)
                .CommandFloats(CGeekdorf::kCmdPhase2Speed, robots_test::One(0.0f), 1)
                .CommandFloats(CGeekdorf::kCmdRecoilTime, robots_test::One(-0.5f), 1)
                .CommandFloats(CGeekdorf::kCmdTurnTime, robots_test::One(-0.5f), 1)
                .CommandFloats(CGeekdorf::kCmdAttackDistance, robots_test::One(8.0f), 1)
                .CommandFloats(CGeekdorf::kCmdAttackTime, robots_test::One(c.attackSeconds), 1);
        });
        ASSERT_NE(boss, nullptr);
        EXPECT_EQ(boss->GetSettings().recoilTime, -500);
        EXPECT_EQ(boss->GetSettings().turnTime, -500);
        EXPECT_EQ(boss->GetSettings().attackTime, int32_t(c.attackSeconds * 1000.0f));
        // No turn-around: the board in front is attacked at the first step.
        Step(boss, track);
        EXPECT_EQ(boss->ScriptGetCurrentAnim(), PHASE2_ATTACK_ANIM);
        EXPECT_EQ(boss->IsAttacking(), c.attackingAfterItsStart);
        // A shield hit that takes the last health: the recoil ends at the next step, and with it
        // the death comes.
        boss->ShieldHit();
        ASSERT_TRUE(boss->IsRecoiling());
        Step(boss, track);
        EXPECT_FALSE(boss->IsRecoiling());
        EXPECT_EQ(boss->ScriptGetCurrentAnim(), PHASE2_DEATH_ANIM);
        boss->Deactivate();
        made.erase(std::find(made.begin(), made.end(), boss));
        boss->DeleteEntity();
    }
}

// The first hand attack waits for no interval: it comes also in the game clock's first seconds.
TEST_F(MotionTest, TheFirstHandAttackComesAlsoInTheClocksFirstSeconds)
{
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    CSplineManager *const track = Track(2);
    CBoostBoard *const board = Board({-5, 0, 0});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = PhaseTwoBoss([](AttributePacketWriter &w) {
        w.CommandFloats(CGeekdorf::kCmdPhase2Speed, robots_test::One(0.0f), 1)
            .CommandFloats(CGeekdorf::kCmdTurnTime, robots_test::One(0.0f), 1)
            .CommandFloats(CGeekdorf::kCmdAttackDistance, robots_test::One(8.0f), 1);
    });
    ASSERT_NE(boss, nullptr);
    Step(boss, track);
    EXPECT_LT(GetGameClockMs(), 4000u);
    EXPECT_TRUE(boss->IsAttacking());
    boss->Deactivate();
}

TEST_F(MotionTest, PhaseThreeHurriesNearTheBoardAndSlowsFarFromIt)
{
    CBoostBoard *const board = Board({0, 1, 10});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf")
            .CommandFloats(CGeekdorf::kCmdRampTime, robots_test::One(0.1f), 1)
            .CommandFloats(CGeekdorf::kCmdPhase3Speed, robots_test::One(1.0f), 1)
            .CommandFloats(CGeekdorf::kCmdSpeedStep, robots_test::One(0.05f), 1);
    });
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_3);
    // The ramp: a share of the phase-3 speed.
    AdvanceMs(40);
    boss->Update();
    EXPECT_NEAR(boss->GetCurrentSpeed(), 1.0f, 1e-6f);  // kept only after the ramp
    AdvanceMs(100);
    boss->Update();
    EXPECT_NEAR(boss->GetCurrentSpeed(), 1.05f, 1e-5f);  // near: faster
    for (int i = 0; i < 20; ++i)
        boss->Update();
    EXPECT_NEAR(boss->GetCurrentSpeed(), 1.5f, 0.051f);  // up to the maximum
    RwMatrix far = *board->GetMatrix();
    far.pos = {0, 1, 300};
    board->SetMatrix(&far);
    boss->Update();
    EXPECT_LT(boss->GetCurrentSpeed(), 1.5f);
    for (int i = 0; i < 40; ++i)
        boss->Update();
    EXPECT_NEAR(boss->GetCurrentSpeed(), 0.3f, 0.051f);  // down to the minimum
    far.pos = {0, 1, 100};
    board->SetMatrix(&far);
    boss->Update();
    EXPECT_FLOAT_EQ(boss->GetCurrentSpeed(), 1.0f);  // between: the phase-3 speed
}

TEST_F(MotionTest, ABossWithoutClumpsAnimationsOrMissilesRunsItsStatesTouchingNothing)
{
    goal->Start();
    CBoostBoard *const board = Board({0, 1, 10});
    ASSERT_NE(board, nullptr);
    BossResources none;
    none.clumps.clear();
    none.animations.clear();
    CGeekdorf *const boss = Boss({1, 2, 3}, none);
    ASSERT_NE(boss, nullptr);
    EXPECT_EQ(boss->GetPhysics()->GetFootPointCount(), 0);
    EXPECT_EQ(boss->GetPhysics()->GetChestPoint(), nullptr);
    EXPECT_EQ(boss->GetHand(0), nullptr);
    boss->Activate();
    const uint32_t armed = boss->GetLastMissile();
    RwV3d p;
    boss->GetPosition3d(p);
    EXPECT_FLOAT_EQ(p.y, 2.0f);  // the placement stands in for a clump
    for (int32_t state : {0, 1, 2, 3, 4, 2}) {
        boss->ChangeState(state);
        for (int32_t id = 0; id <= 6; ++id)
            boss->ChangeAnim(id);
        boss->ShieldHit();
        boss->ProjectileHit(1, true);
        boss->SetPositionAndAngle({0, 0, 0}, 45.0f);
        boss->LaunchMissile();
        for (int i = 0; i < 5; ++i) {
            AdvanceMs(20);
            boss->Update();
        }
    }
    EXPECT_EQ(boss->GetAppearance()->GetPhase2Clip(), -1);
    EXPECT_EQ(boss->GetLastMissile(), armed);  // no missile, no launch
    boss->Deactivate();
}

}  // namespace
}  // namespace boss_test
