// The robot enemy in motion: the engine loop's fade-in, the smash by a shielded board and its
// timer, the player-kill timer, the attack slot that pins the board, and the deactivation of a
// dead robot.
#include "robots_fixture.h"

#include "physics/physics_entity.h"

#include <cmath>

namespace robots_test {
namespace {

using MotionTest = RobotTest;

TEST_F(MotionTest, TheEngineLoopFadesInInFiveSteps)
{
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    enemy->SetEngineSoundIndex(0);
    const float expected[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    for (const float volume : expected) {
        enemy->Update();
        EXPECT_TRUE(enemy->IsEngineFadingIn());
        EXPECT_NEAR(enemy->GetEngineVolume(), volume, 1e-6f);
    }
    // A dead robot's engine is left alone.
    enemy->Explode(true);
    const int32_t countdown = enemy->GetEngineCountdown();
    enemy->Update();
    EXPECT_EQ(enemy->GetEngineCountdown(), countdown);
}

// Each of the robot's contact sounds is the audio object the level had when the robot was made,
// played only while the level still has it: one the level makes later is no sound of the robot,
// and one its stream deleted is not touched.
TEST_F(MotionTest, EachContactSoundIsTheAudioObjectTheLevelHadWhenTheRobotWasMade)
{
    StartSounds({}, {}, 0);
    ASSERT_FALSE(HasFatalFailure());
    struct Sound {
        const char *name;
        uint32_t collisionMode;
        bool killed;    // played by the death; else by the board's contact
        bool shielded;  // the board's shield up
    };
    const Sound contacts[] = {
        {CEnemy::kExplodeSound, 1, true, false},
        {CEnemy::kSmashSound, 1, false, true},
        {CEnemy::kRobotSound, 1, false, false},
        {CEnemy::kBoxSound, 0, false, false},
    };
    for (const Sound &s : contacts)
        AddWave(s.name);
    uint32_t n = 0;
    for (const Sound &s : contacts) {
        for (const HeldSoundCase &c : kHeldSoundCases) {
            SCOPED_TRACE(std::string(s.name) + ": " + c.what);
            const std::string name = "Turret" + std::to_string(n);
            CEnemy *enemy = nullptr;
            const auto make = [&] {
                enemy = Robot(name.c_str(), {0, 0, 0}, [&s](AttributePacketWriter &w) {
                    w.Section("CEnemy").CommandUInt32(CEnemy::kCmdCollisionMode, s.collisionMode);
                });
            };
            const auto play = [&] {
                ASSERT_NE(enemy, nullptr);
                FakeBoard board(s.shielded);
                if (s.killed)
                    enemy->ApplyDamage(enemy->GetHealth(), false);
                else
                    enemy->OnCollision(&board);
            };
            EXPECT_EQ(HeldSoundPlays(c, s.name, 0x600 + n++, make, play), c.plays);
        }
    }
    DeleteMade();
    StopSounds();
}

// The death effect starts where the robot is when it dies, not where it stood when the effect was
// made.
TEST_F(MotionTest, TheDeathEffectStartsWhereTheRobotDies)
{
    LoadEffects();
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdDeathEffect, "Boom");
    });
    ASSERT_NE(enemy, nullptr);
    auto *const effect = dynamic_cast<CParticleEmitter *>(enemy->GetDeathEffect());
    ASSERT_NE(effect, nullptr);
    RwMatrix away;
    RwMatrixSetIdentity(&away);
    away.pos = {20, 0, 12};
    enemy->SetMatrix(&away);
    enemy->ApplyDamage(enemy->GetHealth(), false);
    ASSERT_TRUE(effect->IsRunning());
    EXPECT_FLOAT_EQ(effect->GetPosition().x, 20.0f);
    EXPECT_FLOAT_EQ(effect->GetPosition().z, 12.0f);
}

// A walker's phases step by its desired velocity; a step no number holds (or one so large that
// stepping back by whole rounds would never end) leaves the phase at its rest or wrapped at once.
TEST_F(MotionTest, AWalkPhaseBeyondEveryNumberRestsAndAHugeOneWrapsAtOnce)
{
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    enemy->SetEnemyKind(CEnemy::KIND_WALKER);
    struct Case {
        float along;  // the desired speed along the robot's own at axis
        float forward;
    };
    const Case cases[] = {{INFINITY, CEnemy::kForwardRest}, {-INFINITY, CEnemy::kForwardRest},
                          {std::nanf(""), CEnemy::kForwardRest}, {3.0e30f, 1.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.along);
        enemy->SetPhases(CEnemy::kSideRest, 0.5f);
        enemy->SetDesiredVelocity({0.0f, 0.0f, c.along});
        enemy->UpdateAnimations();
        EXPECT_EQ(enemy->GetForwardPhase(), c.forward);
        EXPECT_GE(enemy->GetSidePhase(), 0.0f);
        EXPECT_LE(enemy->GetSidePhase(), 1.0f);
    }
}

TEST_F(MotionTest, WithSmashDelayZeroAShieldedBoardsRobotExplodesOnTheNextTick)
{
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    FakeBoard board(true);
    enemy->OnCollision(&board);
    EXPECT_TRUE(enemy->IsSmashed());
    EXPECT_FALSE(enemy->IsDeadEnemy());
    const uint32_t smashed = enemy->GetSmashTime();
    // A second contact while smashed changes nothing but the contact count.
    enemy->OnCollision(&board);
    EXPECT_EQ(enemy->GetSmashTime(), smashed);
    EXPECT_EQ(enemy->GetContactCount(), 2);
    enemy->UpdateLifeState();
    EXPECT_FALSE(enemy->IsDeadEnemy());
    AdvanceMs(20);
    enemy->Update();
    EXPECT_TRUE(enemy->IsDeadEnemy());
    EXPECT_EQ(goal->GetCurrentRobotCount(), 1u);
}

TEST_F(MotionTest, ASmashedRobotIsFlungAwayNoFurtherFromTheBoardsHeadingThanTheLimit)
{
    // The board faces +z at 5 units a second; the robot stands square to its right (90 degrees
    // off its heading) and may be flung at most 45 degrees off it, 2.5 times the board's speed.
    CBoostBoard *const board = Board({0, 1, 0});
    ASSERT_NE(board, nullptr);
    board->GetPhysicsEntity()->SetLinearVelocity(pkVector4(0.0f, 0.0f, 5.0f));
    CEnemy *const enemy = Robot("Scorpid1", {3, 1, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy")
            .CommandFloats(CEnemy::kCmdFlingAngle, One(45.0f), 1)
            .CommandFloats(CEnemy::kCmdSmashDelay, One(1.0f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    FakeBoard shield(true);
    enemy->OnCollision(&shield);
    ASSERT_TRUE(enemy->IsSmashed());
    const RwV3d v = enemy->GetDesiredVelocity();
    const float speed = 5.0f * 2.5f;
    EXPECT_NEAR(v.x, speed * 0.70710678f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-3f);
    EXPECT_NEAR(v.z, speed * 0.70710678f, 1e-3f);
    // The spin: the board's velocity crossed with the direction of the fling.
    const RwV3d w = enemy->GetDesiredAngularVelocity();
    EXPECT_NEAR(w.x, 0.0f, 1e-3f);
    EXPECT_NEAR(w.y, 5.0f * 0.70710678f, 1e-3f);
    EXPECT_NEAR(w.z, 0.0f, 1e-3f);
    // With a smash delay of a second the robot wobbles on and explodes once it has passed.
    AdvanceMs(500);
    enemy->UpdateLifeState();
    EXPECT_FALSE(enemy->IsDeadEnemy());
    AdvanceMs(520);
    enemy->UpdateLifeState();
    EXPECT_TRUE(enemy->IsDeadEnemy());
}

TEST_F(MotionTest, CollisionModeTwoFlingsTheRobotButItsTimerNeverExplodesIt)
{
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandUInt32(CEnemy::kCmdCollisionMode, 2);
    });
    ASSERT_NE(enemy, nullptr);
    FakeBoard board(true);
    enemy->OnCollision(&board);
    EXPECT_TRUE(enemy->IsSmashed());
    for (int i = 0; i < 20; ++i) {
        AdvanceMs(20);
        enemy->Update();
    }
    EXPECT_FALSE(enemy->IsDeadEnemy());
    EXPECT_EQ(goal->GetCurrentRobotCount(), 0u);
}

TEST_F(MotionTest, WithKillDelayZeroThePlayerDiesOnTheTickAfterTheContact)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    const int before = player->GetDeathCause();
    CEnemy *const enemy = Robot("Scorpid1");
    ASSERT_NE(enemy, nullptr);
    FakeBoard board(false);
    enemy->OnCollision(&board);
    EXPECT_NE(enemy->GetPlayerKillTime(), 0u);
    EXPECT_EQ(player->GetDeathCause(), before);
    AdvanceMs(20);
    enemy->Update();
    EXPECT_EQ(player->GetDeathCause(), CEnemy::kKilledByEnemy);
    EXPECT_EQ(enemy->GetPlayerKillTime(), 0u);
}

TEST_F(MotionTest, ARobotInKillModeZeroOnlyBumps)
{
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    const int before = player->GetDeathCause();
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandUInt32(CEnemy::kCmdPlayerKillMode, 0);
    });
    ASSERT_NE(enemy, nullptr);
    FakeBoard board(false);
    enemy->OnCollision(&board);
    AdvanceMs(40);
    enemy->Update();
    EXPECT_EQ(player->GetDeathCause(), before);
}

TEST_F(MotionTest, AnAttackSlotWithADeadRobotMovesTheBoardAndClearsDead)
{
    CBoostBoard *const board = Board({5, 1, 5});
    ASSERT_NE(board, nullptr);
    CEnemy *const enemy = Robot("Scorpid1", {10, 0, 10});
    ASSERT_NE(enemy, nullptr);
    enemy->Explode(true);
    ASSERT_TRUE(enemy->IsDeadEnemy());
    AttributePacketWriter writer("CEnemy");
    writer.InstanceId(player_test::Guid(99));
    writer.Section("CEnemy").CommandUInt32(CEnemy::kCmdAttackSlot, 1);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    enemy->HandleAttributes(packet);
    EXPECT_EQ(enemy->GetAttackSlot(), 1);
    EXPECT_FALSE(enemy->IsDeadEnemy());
    // The board stands at the slot (its attacker matrices are identity as built), not moving.
    RwMatrix body;
    board->GetPhysicsEntity()->GetMatrix(&body);
    EXPECT_NEAR(body.pos.x, 0.0f, 1e-5f);
    EXPECT_NEAR(body.pos.y, 0.0f, 1e-5f);
    EXPECT_NEAR(body.pos.z, 0.0f, 1e-5f);
}

TEST_F(MotionTest, ALivingRobotBehindTheSlotLeavesTheBoardAlone)
{
    CBoostBoard *const board = Board({5, 1, 5});
    ASSERT_NE(board, nullptr);
    // The robot stands between the slot and the board (q . r below 0): the board stays.
    CEnemy *const enemy = Robot("Scorpid1", {2, 0, 2}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandUInt32(CEnemy::kCmdAttackSlot, 2);
    });
    ASSERT_NE(enemy, nullptr);
    RwMatrix body;
    board->GetPhysicsEntity()->GetMatrix(&body);
    EXPECT_NEAR(body.pos.x, 5.0f, 1e-5f);
    EXPECT_NEAR(body.pos.z, 5.0f, 1e-5f);
}

TEST_F(MotionTest, ARobotWhoseDeathEffectHasStoppedGoesEvenBesideTheBoard)
{
    LoadEffects();
    CBoostBoard *const board = Board({1, 1, 0});
    ASSERT_NE(board, nullptr);
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdDeathEffect, "e:Spark");
    });
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(enemy->GetDeathEffect(), nullptr);
    enemy->Activate();
    ASSERT_TRUE(enemy->IsActive());
    enemy->Explode(true);
    ASSERT_TRUE(enemy->GetDeathEffect()->IsRunning());
    enemy->UpdateLifeState();
    EXPECT_TRUE(enemy->IsActive());  // the effect runs and the board is near
    enemy->GetDeathEffect()->Stop();
    ASSERT_FALSE(enemy->GetDeathEffect()->IsRunning());
    enemy->UpdateLifeState();
    EXPECT_FALSE(enemy->IsActive());
}

TEST_F(MotionTest, TheDeathBlastPushesTheBoardAwayAndNoHarderThanItsStrengthHoweverNear)
{
    LoadEffects();
    CBoostBoard *const board = Board({4, 0, 0});
    ASSERT_NE(board, nullptr);
    CEnemy *const enemy = Robot("Scorpid1", {0, 0, 0}, [](AttributePacketWriter &w) {
        w.Section("CEnemy").CommandString(CEnemy::kCmdDeathEffect, "e:Spark");
    });
    ASSERT_NE(enemy, nullptr);
    enemy->Explode(true);
    ASSERT_TRUE(enemy->GetDeathEffect()->IsRunning());
    // Half a second after the death (sin of half pi: the blast at its peak), a board 4 units off
    // gets 10 / 4 straight away from the robot; one a twentieth of a unit off gets the strength
    // of a board one unit off, not 200.
    AdvanceMs(500);
    const struct {
        float x;
        float expected;
    } cases[] = {{4.0f, 2.5f}, {0.05f, 10.0f}, {-0.05f, -10.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        board->SetPositionAndAngle(c.x, 0.0f, 0.0f, 0.0f);
        const RwV3d before = board->GetPushVector();
        enemy->Update();
        ASSERT_TRUE(enemy->GetDeathEffect()->IsRunning());
        EXPECT_NEAR(board->GetPushVector().x - before.x, c.expected, 1e-3f);
        EXPECT_NEAR(board->GetPushVector().z - before.z, 0.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace robots_test
