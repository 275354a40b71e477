// The boss's body and fighting: collision layers per phase, the damage points on the feet and
// the chest and how often they take damage, the death that waits for the recoil, the spoken
// lines, the missile launch and the phase-2 animations found by name.
#include "boss_fixture.h"

#include "game/actors/anim_controller.h"
#include "game/player/projectile.h"
#include "physics/animated_collision_hull.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

namespace boss_test {
namespace {

using FightTest = BossTest;

// The level makes the boss deaf to projectiles of its own accord: only the damage points'
// forced hits and phase 3 count.
void ProjectileProof(AttributePacketWriter &w)
{
    w.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdAcceptsProjectileDamage, 0);
    w.Section("CGeekdorf").CommandUInt32(CGeekdorf::kCmdPhase1Health, 20);
}

TEST_F(FightTest, PhaseOneAndTwoCollideOnLayer21AndPhaseThreeOn22)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->Activate();
    struct Case {
        int32_t state;
        uint32_t layer;
    };
    const Case cases[] = {{GEEKDORF_PHASE_1, 21}, {GEEKDORF_DEATH_1, 21}, {GEEKDORF_PHASE_2, 21}, {GEEKDORF_PHASE_3, 22}};
    for (const Case &c : cases) {
        boss->ChangeState(c.state);
        EXPECT_EQ(boss->GetCollisionLayer(), c.layer) << c.state;
        EXPECT_TRUE(boss->GetPhysics()->IsHullInWorld()) << c.state;
    }
    boss->Deactivate();
    EXPECT_FALSE(boss->GetPhysics()->IsHullInWorld());
}

TEST_F(FightTest, ABulletOnAHullCountsInPhaseThreeOnly)
{
    // The level accepts projectile damage (the damageable's default): the boss still refuses it
    // before phase 3.
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->Activate();
    for (const int32_t state : {GEEKDORF_PHASE_1, GEEKDORF_PHASE_2, GEEKDORF_PHASE_3}) {
        boss->ChangeState(state);
        const CAnimatedCollisionHull *const hull = boss->GetPhysics()->GetHull(state);
        ASSERT_NE(hull, nullptr);
        ASSERT_FALSE(hull->GetParts().empty());
        // What a bullet's ray finds behind the hull, as the projectile asks it.
        ICollisionEventReceiver *const owner = GetCollidableOwner(hull->GetParts().front().body);
        EXPECT_EQ(owner, static_cast<ICollisionEventReceiver *>(boss)) << state;
        auto *const receiver = dynamic_cast<IReceivesProjectileDamage *>(owner);
        ASSERT_NE(receiver, nullptr);
        const uint32_t before = boss->GetHealth();
        receiver->ReceiveProjectileDamage(2, true, false);
        EXPECT_EQ(boss->GetHealth(), state == GEEKDORF_PHASE_3 ? before - 2 : before) << state;
    }
    boss->Deactivate();
}

// The feet are two nodes: a second "FOOT_" clump of the level makes no third and fourth foot.
TEST_F(FightTest, ASecondFootClumpMakesNoMoreFootPoints)
{
    BossResources resources;
    resources.clumps.push_back("Geekdorf_FOOT_R");
    CGeekdorf *const boss = Boss({0, 0, 0}, resources);
    ASSERT_NE(boss, nullptr);
    const CGeekdorfPhysics *const physics = boss->GetPhysics();
    ASSERT_EQ(physics->GetFootPointCount(), 2);
    EXPECT_EQ(physics->GetFootPoint(0)->GetNodeId(), 2000);
    EXPECT_EQ(physics->GetFootPoint(1)->GetNodeId(), 2001);
}

// A state change while the boss is out of the world (before its first resume, or after a
// suspend) leaves the new state's clump and hull out of it; the next resume brings them in.
TEST_F(FightTest, AStateChangeOutOfTheWorldLeavesTheClumpAndHullOut)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    EXPECT_FALSE(boss->GetAppearance()->IsClumpInWorld(GEEKDORF_PHASE_2));
    EXPECT_FALSE(boss->GetPhysics()->IsHullInWorld());
    boss->Activate();
    EXPECT_TRUE(boss->GetAppearance()->IsClumpInWorld(GEEKDORF_PHASE_2));
    EXPECT_TRUE(boss->GetPhysics()->IsHullInWorld());
    boss->Deactivate();
    boss->ChangeState(GEEKDORF_PHASE_3);
    EXPECT_FALSE(boss->GetAppearance()->IsClumpInWorld(GEEKDORF_PHASE_3));
    EXPECT_FALSE(boss->GetPhysics()->IsHullInWorld());
    boss->Activate();
    EXPECT_TRUE(boss->GetAppearance()->IsClumpInWorld(GEEKDORF_PHASE_3));
    EXPECT_TRUE(boss->GetPhysics()->IsHullInWorld());
    boss->Deactivate();
}

// The hands' effects stop when the boss leaves the world and start again when it comes back in a
// state whose hands glow.
TEST_F(FightTest, TheHandEffectsStartAgainWhenTheBossComesBack)
{
    LoadEffects();
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    IParticleEmitter *const hand = boss->GetAppearance()->GetHandEffect(0);
    ASSERT_NE(hand, nullptr);
    boss->Activate();
    EXPECT_TRUE(hand->IsRunning());
    boss->Deactivate();
    EXPECT_FALSE(hand->IsRunning());
    boss->Activate();
    EXPECT_TRUE(hand->IsRunning());
    boss->Deactivate();
    DeleteMade();
}

// Once the energy attack has played to its end the boss is idle again, ready for its next attack.
TEST_F(FightTest, AfterTheEnergyAttackTheBossIsIdleAgain)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    boss->ChangeAnim(PHASE2_ENERGY_ATTACK_ANIM);
    AdvanceMs(20);
    ASSERT_TRUE(boss->IsBusy());
    ASSERT_TRUE(boss->CanLaunchMissile());
    EXPECT_TRUE(TickUntil(boss, [&] { return boss->ScriptGetCurrentAnim() == PHASE2_IDLE_ANIM; }, 200));
    EXPECT_FALSE(boss->IsBusy());
}

TEST_F(FightTest, OneFootClumpGivesTwoFootPointsOnNodes2000And2001)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    const CGeekdorfPhysics *const physics = boss->GetPhysics();
    ASSERT_EQ(physics->GetFootPointCount(), 2);
    EXPECT_EQ(physics->GetFootPoint(0)->GetNodeId(), 2000);
    EXPECT_EQ(physics->GetFootPoint(1)->GetNodeId(), 2001);
    EXPECT_EQ(physics->GetFootPoint(0)->GetCollisionLayer(), 19u);
    EXPECT_EQ(physics->GetFootPoint(1)->GetCollisionLayer(), 19u);
    ASSERT_NE(physics->GetChestPoint(), nullptr);
    EXPECT_EQ(physics->GetChestPoint()->GetNodeId(), 1500);
    EXPECT_EQ(physics->GetChestPoint()->GetCollisionLayer(), 20u);
    // The feet are in the world in phase 1 only, and follow their nodes lifted by 2.5.
    boss->Activate();
    EXPECT_TRUE(physics->GetFootPoint(0)->IsInWorld());
    boss->Update();
    const RwMatrix *const node = boss->GetAppearance()->GetNodeMatrix(2000);
    ASSERT_NE(node, nullptr);
    RwMatrix body;
    physics->GetFootPoint(0)->GetBody()->GetMatrix(&body);
    EXPECT_NEAR(body.pos.y, node->pos.y + 2.5f, 1e-4f);
    boss->ChangeState(GEEKDORF_DEATH_1);
    EXPECT_FALSE(physics->GetFootPoint(0)->IsInWorld());
    EXPECT_FALSE(physics->GetFootPoint(1)->IsInWorld());
    boss->Deactivate();
}

TEST_F(FightTest, AMissilesRayFindsAFootPointWhereItsNodeHasMovedIt)
{
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    boss->Activate();
    // Long enough for a resting body to fall asleep; then the boss moves away.
    for (int i = 0; i < 300; ++i) {
        AdvanceMs(20);
        boss->Update();
        world->Update();
    }
    boss->SetPositionAndAngle({20.0f, 0.0f, -15.0f}, 30.0f);
    for (int i = 0; i < 3; ++i) {
        AdvanceMs(20);
        boss->Update();
        world->Update();
    }
    const RwMatrix *const node = boss->GetAppearance()->GetNodeMatrix(2000);
    ASSERT_NE(node, nullptr);
    // The feet meet missiles (and the player's missile spheres), never bullets.
    const float y = node->pos.y + 2.5f;
    const pkVector4 from(node->pos.x - 10.0f, y, node->pos.z), to(node->pos.x + 10.0f, y, node->pos.z);
    EXPECT_EQ(world->CastRay(from, to, kLayerBullet), nullptr);
    float fraction = 1.0f;
    const pkWorldObject *const hit = world->CastRay(from, to, kLayerMissile, &fraction);
    ASSERT_NE(hit, nullptr);
    ICollisionEventReceiver *const owner = GetCollidableOwner(hit);
    EXPECT_GT(fraction, 0.4f);
    EXPECT_LT(fraction, 0.5f);
    EXPECT_TRUE(owner == boss->GetPhysics()->GetFootPoint(0) || owner == boss->GetPhysics()->GetFootPoint(1));
    boss->Deactivate();
}

// A point never hit takes its first hit at once, also in the game clock's first second.
TEST_F(FightTest, AFootTakesProjectileDamageAtMostOnceASecond)
{
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), ProjectileProof);
    ASSERT_NE(boss, nullptr);
    // Not through the boss's own projectile handling in phase 1.
    boss->ReceiveProjectileDamage(1, true, false);
    EXPECT_EQ(boss->GetHealth(), 20u);
    CGeekdorfDamagePoint *const foot = boss->GetPhysics()->GetFootPoint(0);
    CGeekdorfDamagePoint *const other = boss->GetPhysics()->GetFootPoint(1);
    foot->ReceiveProjectileDamage(1, true, false);
    EXPECT_EQ(boss->GetHealth(), 19u);
    EXPECT_EQ(boss->GetAppearance()->GetFootHitNode(), 2000);
    foot->ReceiveProjectileDamage(1, true, false);  // a burst: the same moment
    AdvanceMs(1000);
    foot->ReceiveProjectileDamage(1, true, false);  // exactly a second: still too soon
    EXPECT_EQ(boss->GetHealth(), 19u);
    other->ReceiveProjectileDamage(1, true, false);  // each point keeps its own time
    EXPECT_EQ(boss->GetHealth(), 18u);
    AdvanceMs(20);
    foot->ReceiveProjectileDamage(1, true, false);
    EXPECT_EQ(boss->GetHealth(), 17u);
    // The hit line goes with every hit that counts.
    EXPECT_TRUE(std::regex_match(boss->GetLastLine(), std::regex("4729_67_00[123]")));
    EXPECT_EQ(boss->GetLastLinePriority(), 2);
}

TEST_F(FightTest, TheChestTakesOnlyAShieldedBoardAndAtMostOnceInTwoSeconds)
{
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf").CommandUInt32(CGeekdorf::kCmdPhase1Health, 30);
    });
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    CGeekdorfDamagePoint *const chest = boss->GetPhysics()->GetChestPoint();
    ASSERT_NE(chest, nullptr);
    robots_test::FakeBoard bare(false), shielded(true);
    chest->OnCollision(&bare);
    EXPECT_EQ(boss->GetHealth(), 30u);
    EXPECT_FALSE(boss->IsRecoiling());
    chest->OnCollision(&shielded);
    EXPECT_EQ(boss->GetHealth(), 30u - (30u / 3u + 1u));
    EXPECT_TRUE(boss->IsRecoiling());
    EXPECT_FALSE(boss->AreHandsOn());
    AdvanceMs(2000);
    chest->OnCollision(&shielded);
    EXPECT_EQ(boss->GetHealth(), 19u);
    AdvanceMs(20);
    chest->OnCollision(&shielded);
    EXPECT_EQ(boss->GetHealth(), 19u - (19u / 3u + 1u));
    // A foot point's layer never reacts to the board.
    boss->GetPhysics()->GetFootPoint(0)->OnCollision(&shielded);
    EXPECT_EQ(boss->GetHealth(), 12u);
}

// The hit and collapse sounds are the audio objects the level had when the boss was made, played
// only while the level still has them: one the level makes later is no sound of the boss, and one
// its stream deleted is not touched.
TEST_F(FightTest, TheHitAndCollapseSoundsAreTheAudioObjectsTheLevelHadWhenTheBossWasMade)
{
    StartSounds({}, {}, 0);
    ASSERT_FALSE(HasFatalFailure());
    struct Sound {
        const char *name;
        bool shieldHit;  // played by a shield hit; else by the collapse
    };
    const Sound sounds[] = {{CGeekdorf::kHitSound, true}, {CGeekdorf::kCollapseSound, false}};
    for (const Sound &s : sounds)
        AddWave(s.name);
    uint32_t n = 0;
    for (const Sound &s : sounds) {
        for (const HeldSoundCase &c : kHeldSoundCases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.what);
            CGeekdorf *boss = nullptr;
            const auto make = [&] { boss = Boss(); };
            const auto play = [&] {
                ASSERT_NE(boss, nullptr);
                if (s.shieldHit)
                    boss->ShieldHit();
                else
                    boss->ChangeAnim(PHASE2_DEATH_ANIM);
            };
            EXPECT_EQ(HeldSoundPlays(c, s.name, 0x640 + n++, make, play), c.plays);
            DeleteMade();
        }
    }
    StopSounds();
}

TEST_F(FightTest, TheDeathAnimationWaitsForTheRecoil)
{
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf")
            .CommandUInt32(CGeekdorf::kCmdPhase1Health, 1)
            .CommandFloats(CGeekdorf::kCmdRecoilTime, robots_test::One(1.0f), 1);
    });
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    boss->ShieldHit();
    EXPECT_EQ(boss->GetHealth(), 0u);
    EXPECT_TRUE(boss->IsKilled());
    EXPECT_EQ(boss->GetLastLine(), "4729_67_007");
    EXPECT_EQ(boss->GetLastLinePriority(), 2);
    // Within the recoil the boss does not die yet.
    for (int i = 0; i < 45; ++i) {
        AdvanceMs(20);
        boss->Update();
        ASSERT_NE(boss->GetAppearance()->GetPhase2Clip(), PHASE2_DEATH_ANIM) << i;
    }
    EXPECT_TRUE(TickUntil(boss, [&] { return boss->GetAppearance()->GetPhase2Clip() == PHASE2_DEATH_ANIM; }, 10));
    EXPECT_FALSE(boss->IsRecoiling());
    EXPECT_TRUE(boss->IsStopped());
    EXPECT_EQ(boss->ScriptGetCurrentAnim(), PHASE2_DEATH_ANIM);
}

TEST_F(FightTest, TauntsComeByNameAndPriorityButNeverInTheFirstDeathOrWhileStopped)
{
    goal->Start();
    CGeekdorf *const boss = Boss();
    ASSERT_NE(boss, nullptr);
    const std::regex taunt("4729_2[23]_00[1-4]");
    std::set<std::string> heard;
    for (int i = 0; i < 40; ++i) {
        boss->SetTauntTime(GetGameClockMs() - 10, 0);
        const uint32_t said = boss->GetLinesSaid();
        boss->Update();
        ASSERT_EQ(boss->GetLinesSaid(), said + 1);
        EXPECT_TRUE(std::regex_match(boss->GetLastLine(), taunt)) << boss->GetLastLine();
        EXPECT_EQ(boss->GetLastLinePriority(), 1);
        EXPECT_GE(boss->GetTauntWait(), 5000u);
        EXPECT_LE(boss->GetTauntWait(), 10000u);
        heard.insert(boss->GetLastLine());
    }
    EXPECT_GT(heard.size(), 2u);
    // Stopped, in the first death, or with the flow stopped: silence.
    boss->ScriptStopMovement();
    boss->SetTauntTime(GetGameClockMs() - 10, 0);
    const uint32_t said = boss->GetLinesSaid();
    boss->Update();
    boss->ScriptResumeMovement();
    boss->ChangeState(GEEKDORF_DEATH_1);
    goal->Start();
    boss->SetTauntTime(GetGameClockMs() - 10, 0);
    boss->Update();
    boss->ChangeState(GEEKDORF_PHASE_2);
    goal->Stop();
    boss->SetTauntTime(GetGameClockMs() - 10, 0);
    boss->Update();
    EXPECT_EQ(boss->GetLinesSaid(), said);
}

TEST_F(FightTest, TheEnergyAttackLaunchesAFreeMissileWithTheBossesRecord)
{
    CBoostBoard *const board = Board({0, 1, 30});
    ASSERT_NE(board, nullptr);
    CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [](AttributePacketWriter &w) {
        w.Section("CGeekdorf")
            .CommandUInt32(CGeekdorf::kCmdMissileDamage, 7)
            .CommandFloats(CGeekdorf::kCmdMissileTimeA, robots_test::One(4.0f), 1)
            .CommandFloats(CGeekdorf::kCmdMissileInterval, robots_test::One(3.0f), 1)
            .CommandFloats(CGeekdorf::kCmdMissileSpeed, robots_test::One(25.0f), 1)
            .CommandUInt32(CGeekdorf::kCmdMissileValueB, 2)
            .CommandFloats(CGeekdorf::kCmdMissileTimeC, robots_test::One(0.5f), 1);
    });
    ASSERT_NE(boss, nullptr);
    // No missile: nothing happens.
    boss->LaunchMissile();
    EXPECT_EQ(boss->GetLastMissile(), 0u);
    CMissile *const missile = Make<CMissile>("CMissile", CGeekdorf::kMissileName, {0, -50, 0});
    ASSERT_NE(missile, nullptr);
    missile->AddToNameIndex();
    ASSERT_FALSE(missile->IsActive());
    AdvanceMs(100);
    boss->LaunchMissile();
    EXPECT_TRUE(missile->IsActive());
    EXPECT_EQ(boss->GetLastMissile(), GetGameClockMs());
    EXPECT_FLOAT_EQ(missile->GetSpeed(), 25.0f);
    EXPECT_EQ(missile->GetSteerTime(), 500u);
    EXPECT_FLOAT_EQ(missile->GetTurnRate(), 2.0f);
    EXPECT_EQ(missile->GetCollisionLayer(), 9u);
    const RwV3d d = missile->GetLaunchDirection();
    const float length = std::sqrt(30.0f * 30.0f + 1.0f);
    EXPECT_NEAR(d.y, 1.0f / length, 1e-5f);
    EXPECT_NEAR(d.z, 30.0f / length, 1e-5f);
    // Within the missile interval the boss cannot launch again.
    EXPECT_FALSE(boss->CanLaunchMissile());
    AdvanceMs(3020);
    EXPECT_TRUE(boss->CanLaunchMissile());
    missile->Deactivate();
}

// The next missile waits until the clock has passed the last one by the whole interval, also for
// intervals of half the clock's range and more.
TEST_F(FightTest, AMissileIntervalBeyondHalfTheClocksRangeKeepsTheBossWaiting)
{
    const struct {
        float seconds;
        uint32_t ms;
    } cases[] = {{3.0f, 3000u}, {2200000.0f, 2200000000u}, {5000000.0f, UINT32_MAX}};
    for (const auto &c : cases) {
        CGeekdorf *const boss = Boss({0, 0, 0}, BossResources(), [&](AttributePacketWriter &w) {
            w.Section("CGeekdorf").CommandFloats(CGeekdorf::kCmdMissileInterval, robots_test::One(c.seconds), 1);
        });
        ASSERT_NE(boss, nullptr);
        boss->Activate();  // the first missile no sooner than five seconds on
        const uint32_t last = boss->GetLastMissile();
        EXPECT_EQ(last, GetGameClockMs() + 5000u);
        AdvanceMs(5000 + 3000);
        EXPECT_FALSE(boss->CanLaunchMissile()) << c.seconds;
        AdvanceMs(20);
        EXPECT_EQ(boss->CanLaunchMissile(), c.ms == 3000u) << c.seconds;
        // Far on, the long intervals still hold: a day of the game's clock (50 ticks a second).
        CGameClocks::SetTickCounts(CUInt128(GetSystemClockTicks()), CUInt128(GetGameClockTicks() + 86400u * 50u));
        EXPECT_EQ(boss->CanLaunchMissile(), c.ms == 3000u) << c.seconds;
        boss->Deactivate();
        DeleteMade();
    }
}

TEST_F(FightTest, PhaseTwoAnimationsAreFoundByNameWhateverTheirOrder)
{
    BossResources shuffled;
    std::reverse(shuffled.animations.begin(), shuffled.animations.end());
    std::rotate(shuffled.animations.begin(), shuffled.animations.begin() + 3, shuffled.animations.end());
    shuffled.animations.push_back("gd_PHASE2_SHIELDHIT_again.anm");  // a second one changes nothing
    CGeekdorf *const boss = Boss({0, 0, 0}, shuffled);
    ASSERT_NE(boss, nullptr);
    boss->ChangeState(GEEKDORF_PHASE_2);
    const char *const marks[] = {"PHASE2", "SHIELDHIT", "P2DEATH", "ATTACKFORWARD", "ATTACKRIGHT", "ATTACKLEFT",
                                 "ENERGYATTACK"};
    const CAnimController *const controller = boss->GetAppearance()->GetController(GEEKDORF_PHASE_2);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetNumClips(), 7);
    for (int32_t id = 6; id >= 0; --id) {
        boss->ChangeAnim(id);
        EXPECT_EQ(boss->ScriptGetCurrentAnim(), id);
        std::string name;
        controller->GetClipName(controller->GetCurrentClip(), name);
        EXPECT_EQ(name, std::string("gd_") + marks[id]) << id;
    }
    // The hit animation loops and opens the chest; the others close it.
    boss->ChangeAnim(PHASE2_HIT_ANIM);
    EXPECT_TRUE(boss->GetAppearance()->IsLooping());
    EXPECT_TRUE(boss->GetPhysics()->IsChestInWorld() || !boss->GetPhysics()->GetChestPoint());
    boss->ChangeAnim(PHASE2_ATTACK_ANIM);
    EXPECT_FALSE(boss->GetAppearance()->IsLooping());
    EXPECT_FALSE(boss->GetPhysics()->IsChestInWorld());
}

}  // namespace
}  // namespace boss_test
