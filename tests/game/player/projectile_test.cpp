// Projectiles: the hit rules by layer (which hits count, which effect plays), the hit effect at
// most once a second, the static world that does not stop a projectile, the ray one tick ahead
// that hits a target and gives it the damage, the smart bomb's blast counted once, the missile
// launched straight up, and the life that ends in the pool again.
#include "weapon_fixture.h"

#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_world.h"

#include <cmath>

namespace {

using weapon_test::Target;
using weapon_test::WeaponTest;

class ProjectileTest : public WeaponTest {
protected:
    CBullet *Bullet(bool fromPlayer, RwV3d at = {0, 1, 0}, RwV3d velocity = {0, 0, 50})
    {
        CBullet *const bullet = Pooled<CBullet>("CBullet", "Bullet");
        BulletLaunch record;
        record.fromPlayer = fromPlayer;
        record.position = at;
        record.velocity = velocity;
        record.damage = 2;
        record.layer = fromPlayer ? 5 : 9;
        record.life = 2000;
        if (bullet)
            bullet->Launch(record);
        return bullet;
    }
};

TEST_F(ProjectileTest, HitsCountAndPlayTheirEffectByTheLayerHit)
{
    struct Case {
        uint32_t layer;
        bool fromPlayer;
        uint32_t hits;
        bool sound;
    };
    const Case cases[] = {
        {12, true, 1, true},    // a robot, by the player
        {19, true, 1, true},    // enemies' other layers
        {22, true, 1, true},
        {12, false, 0, true},   // another owner's bullet counts nothing
        {21, true, 0, true},    // the boss's hull in its first phase: the world's effect only
        {2, true, 0, true},     // the world's layers
        {13, true, 0, true},
        {17, false, 0, true},   // the board
        {15, true, 0, false},   // anything else: no effect, no sound
        {14, true, 0, false},
    };
    for (const Case &c : cases) {
        const uint32_t hitsBefore = goal->GetHits();
        const size_t playsBefore = Plays();
        CBullet *const bullet = Bullet(c.fromPlayer);
        ASSERT_NE(bullet, nullptr);
        Target target(c.layer);
        bullet->OnCollision(&target);
        EXPECT_EQ(goal->GetHits() - hitsBefore, c.hits) << c.layer;
        EXPECT_EQ(Plays() - playsBefore, c.sound ? 1u : 0u) << c.layer;
        EXPECT_TRUE(bullet->IsExpired()) << c.layer;
        EXPECT_EQ(projectile_rules::CountsHit(c.fromPlayer, c.layer), c.hits == 1) << c.layer;
    }
}

TEST_F(ProjectileTest, AHitEffectPlaysAtMostOnceASecondPerProjectile)
{
    CBullet *const bullet = Bullet(true);
    ASSERT_NE(bullet, nullptr);
    const size_t before = Plays();
    bullet->PlayHitEffect(2);
    AdvanceMs(500);
    bullet->PlayHitEffect(2);  // within the second: skipped
    EXPECT_EQ(Plays() - before, 1u);
    EXPECT_EQ(bullet->GetHitSoundCount(), 1u);
    AdvanceMs(500);
    bullet->PlayHitEffect(12);  // a second later the sound plays again
    EXPECT_EQ(Plays() - before, 2u);
    EXPECT_EQ(bullet->GetHitSoundCount(), 2u);
}

TEST_F(ProjectileTest, TheStaticWorldDoesNotStopAProjectileItsLifeDoes)
{
    CBullet *const bullet = Bullet(true);
    ASSERT_NE(bullet, nullptr);
    bullet->OnCollision(nullptr);  // the static world has no receiver
    EXPECT_FALSE(bullet->IsExpired());
    EXPECT_EQ(goal->GetHits(), 0u);
    AdvanceMs(2000);
    bullet->Update();
    EXPECT_TRUE(bullet->IsActive());
    CGameClocks::AdvanceGameClock();
    bullet->Update();  // more than its life after the launch
    EXPECT_FALSE(bullet->IsActive());
    EXPECT_EQ(CGameObject::FindInactiveByName("Bullet"), bullet);
}

TEST_F(ProjectileTest, ThePlayersBulletHitsWhatItsRayFindsOneTickAhead)
{
    Target robot(12);
    Body(&robot, 12, {0, 1, 2}, 0.5f);  // its near face 1.5 units ahead, within one tick at 100 units/s
    CBullet *const bullet = Bullet(true, {0, 1, 0}, {0, 0, 100});
    ASSERT_NE(bullet, nullptr);
    EXPECT_FLOAT_EQ(bullet->GetLookAhead(), 2.0f);
    EXPECT_TRUE(bullet->GetBody()->IsInWorld());
    bullet->OnPrePhysicsStep();
    EXPECT_EQ(robot.hits, 1u);
    EXPECT_EQ(robot.damage, 2u);
    EXPECT_TRUE(robot.byPlayer);
    EXPECT_EQ(goal->GetHits(), 1u);
    EXPECT_TRUE(bullet->IsExpired());
    EXPECT_NEAR(bullet->GetBody()->GetPosition()->z, 1.5f, 0.05f);  // moved onto the face
    bullet->Update();
    EXPECT_FALSE(bullet->IsActive());
    EXPECT_FALSE(bullet->GetBody()->IsInWorld());
}

// A bullet that hit gave its damage as its ray found the target; it stays in the physics world,
// touching what it hit, until its next update: that touch passes no second damage on, where a
// bullet still flying gives its damage by touch.
TEST_F(ProjectileTest, ASpentBulletsTouchGivesNoSecondDamage)
{
    CTovrandelCollisionHandler *const handler = world->GetCollisionHandler();
    ASSERT_NE(handler, nullptr);
    Target robot(12);
    Body(&robot, 12, {0, 1, 2}, 0.5f);
    CBullet *const spent = Bullet(true, {0, 1, 0}, {0, 0, 100});
    ASSERT_NE(spent, nullptr);
    spent->OnPrePhysicsStep();
    ASSERT_TRUE(spent->IsExpired());
    ASSERT_EQ(robot.hits, 1u);
    handler->RegisterPair(spent, &robot);
    handler->DispatchEvents();
    EXPECT_EQ(robot.hits, 1u);
    EXPECT_EQ(robot.damage, 2u);

    Target other(12);
    CBullet *const flying = Bullet(true, {0, 1, 0}, {0, 0, 100});
    ASSERT_NE(flying, nullptr);
    ASSERT_FALSE(flying->IsExpired());
    handler->RegisterPair(flying, &other);
    handler->DispatchEvents();
    EXPECT_EQ(other.hits, 1u);
    EXPECT_EQ(other.damage, 2u);
}

TEST_F(ProjectileTest, AnotherOwnersBulletWithoutAPredictionNeverHitsByItsOwnRay)
{
    CBullet *const bullet = Bullet(false, {0, 1, 0}, {0, 0, 100});
    ASSERT_NE(bullet, nullptr);
    EXPECT_FALSE(bullet->HasPredictedHit());  // nothing ahead at launch
    Target robot(3);
    Body(&robot, 3, {0, 1, 2}, 0.5f);  // appears after the launch
    bullet->OnPrePhysicsStep();
    EXPECT_EQ(robot.hits, 0u);
    EXPECT_FALSE(bullet->IsExpired());
}

TEST_F(ProjectileTest, TheSmartBombsBlastCountsOneHitAndEndsOnTheNextTick)
{
    Target robot(12);
    Target other(12);
    Body(&robot, 12, {3, 1, 0}, 0.5f);
    Body(&other, 12, {-3, 1, 0}, 0.5f);
    CSmartBomb *const bomb = Pooled<CSmartBomb>("CSmartBomb", "SmartBomb");
    ASSERT_NE(bomb, nullptr);
    SmartBombLaunch record;
    record.fromPlayer = true;
    record.damage = 5;
    record.position = {0, 1, 0};
    record.throwVelocity = {0, 1, 10};
    record.blastRadius = 10.0f;
    record.life = 2000;
    bomb->Launch(record);
    EXPECT_TRUE(bomb->IsActive());
    bomb->Expire();  // explodes where it is
    EXPECT_TRUE(bomb->IsExploding());
    EXPECT_EQ(Plays(), 1u);  // the explosion's sound
    bomb->OnPrePhysicsStep();
    bomb->OnPrePhysicsStep();  // collected once per explosion
    EXPECT_EQ(goal->GetHits(), 1u);
    EXPECT_TRUE(bomb->IsBlastCollected());
    bomb->Update();
    EXPECT_FALSE(bomb->IsActive());
    EXPECT_FALSE(bomb->IsExploding());
    EXPECT_EQ(world->GetPhantoms().count(const_cast<pkShapePhantom *>(bomb->GetBlastSphere())), 0u);
}

TEST_F(ProjectileTest, ASmartBombWhoseBlastFindsNobodyCountsNoHit)
{
    CSmartBomb *const bomb = Pooled<CSmartBomb>("CSmartBomb", "SmartBomb");
    ASSERT_NE(bomb, nullptr);
    SmartBombLaunch record;
    record.position = {0, 1, 0};
    record.blastRadius = 10.0f;
    record.life = 100;
    bomb->Launch(record);
    AdvanceMs(120);
    bomb->Update();  // its life ends: it explodes instead of going
    EXPECT_TRUE(bomb->IsExploding());
    EXPECT_TRUE(bomb->IsActive());
    bomb->OnPrePhysicsStep();
    EXPECT_EQ(goal->GetHits(), 0u);
    bomb->Update();
    EXPECT_FALSE(bomb->IsActive());
}

TEST_F(ProjectileTest, AMissileLaunchedStraightUpHasUpAlongX)
{
    struct Case {
        RwV3d direction;
        RwV3d up;
    };
    const Case cases[] = {
        {{0, 1, 0}, {1, 0, 0}},
        {{0, 5, 0}, {1, 0, 0}},  // normalised first
        {{0, 0, 1}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        CMissile *const missile = Pooled<CMissile>("CMissile", "Missile");
        ASSERT_NE(missile, nullptr);
        MissileLaunch record;
        record.fromPlayer = true;
        record.position = {0, 1, 0};
        record.launchVelocity = c.direction;
        record.launchDirection = c.direction;
        record.layer = 10;
        record.speed = 20.0f;
        record.steerTime = 1000;
        record.life = 5000;
        missile->Launch(record, false);
        RwMatrix m;
        missile->GetBody()->GetMatrix(&m);
        EXPECT_NEAR(m.up.x, c.up.x, 1e-4f);
        EXPECT_NEAR(m.up.y, c.up.y, 1e-4f);
        EXPECT_NEAR(m.up.z, c.up.z, 1e-4f);
        EXPECT_FLOAT_EQ(missile->GetLookAhead(), 0.4f);
        EXPECT_EQ(missile->GetCollisionLayer(), 10u);
        EXPECT_EQ(missile->GetTargetFinder()->GetCollisionLayer(), 6u);
    }
}

TEST_F(ProjectileTest, AMissileSteersTowardsATargetAheadAndSpeedsUp)
{
    Target robot(12);
    Body(&robot, 12, {10, 1, 10}, 0.5f);
    CMissile *const missile = Pooled<CMissile>("CMissile", "Missile");
    ASSERT_NE(missile, nullptr);
    MissileLaunch record;
    record.fromPlayer = false;  // no board to look ahead of
    record.position = {0, 1, 0};
    record.launchVelocity = {0, 0, 10};
    record.launchDirection = {0, 0, 1};
    record.layer = 9;
    record.speed = 20.0f;
    record.steerTime = 1000;
    record.turnRate = 10.0f;
    record.life = 5000;
    missile->Launch(record, false);
    missile->GetTargetFinder()->SetCollisionLayer(12);
    for (int i = 0; i < 10; ++i) {
        CGameClocks::AdvanceGameClock();
        missile->Steer();
    }
    pkVector4 v;
    missile->GetBody()->GetLinearVelocity(v);
    EXPECT_GT(v.x, 0.5f);                      // turned towards the target on its right
    EXPECT_NEAR(v.Length3(), 10.0f + 0.2f * 20.0f, 0.01f);  // a fifth of the way to full speed
    EXPECT_NEAR(missile->GetAimPoint().x, 10.0f, 1e-4f);
}

// A standing capsule from its origin up to 4 above it: its box's middle lies 2 above its origin.
pkRigidBody *Capsule(ICollisionEventReceiver *owner, uint32_t layer, RwV3d origin)
{
    auto *const shape = new pkCapsuleShape(pkVector4(0, 0, 0), pkVector4(0, 4, 0), 0.5f);
    pkRigidBodyCinfo info;
    info.shape = shape;
    info.position = pkVector4(origin.x, origin.y, origin.z);
    info.motionType = PK_MOTION_FIXED;
    info.collisionFilterInfo = layer;
    auto *const body = new pkRigidBody(info);
    shape->RemoveReference();
    body->AddProperty(0, owner);
    return body;
}

// The player's missile steers for the middle of what its finder found; the boss's (another
// owner's, launched with tesla) for the found body's origin.
TEST_F(ProjectileTest, APlayersMissileAimsAtTheMiddleOfWhatItFoundAnyOtherAtItsOrigin)
{
    struct Case {
        bool fromPlayer;
        uint32_t targetLayer;
        float aimY;
    };
    const Case cases[] = {
        {true, 12, 2.0f},   // a robot: the middle of its box
        {false, 17, 0.0f},  // the board, found by the boss's missile: its origin
    };
    for (const Case &c : cases) {
        Target target(c.targetLayer);
        pkRigidBody *const body = Capsule(&target, c.targetLayer, {6, 0, 10});
        world->AddEntity(body);
        CMissile *const missile = Pooled<CMissile>("CMissile", "Missile");
        ASSERT_NE(missile, nullptr);
        MissileLaunch record;
        record.fromPlayer = c.fromPlayer;
        record.position = {0, 1, 0};
        record.launchVelocity = {0, 0, 10};
        record.launchDirection = {0, 0, 1};
        record.layer = c.fromPlayer ? 10 : 9;
        record.speed = 20.0f;
        record.steerTime = 1000;
        record.turnRate = 10.0f;
        record.life = 5000;
        missile->Launch(record, !c.fromPlayer);
        for (int i = 0; i < 3; ++i)  // the finder casts at least once in 0.06 s
            missile->Steer();
        EXPECT_NEAR(missile->GetAimPoint().x, 6.0f, 1e-4f) << c.fromPlayer;
        EXPECT_NEAR(missile->GetAimPoint().y, c.aimY, 1e-4f) << c.fromPlayer;
        EXPECT_NEAR(missile->GetAimPoint().z, 10.0f, 1e-4f) << c.fromPlayer;
        missile->Deactivate();
        world->RemoveEntity(body);
        body->RemoveReference();
    }
}

// The missile's finder found a robot; the robot's body leaves the world and is freed before the
// finder's next cast falls due. The missile steers on along its track and never reads the body.
TEST_F(ProjectileTest, AMissileWhoseTargetLeftTheWorldBeforeTheNextCastFliesOnAlongItsTrack)
{
    Target robot(12);
    pkRigidBody *const body = Capsule(&robot, 12, {6, 0, 10});
    world->AddEntity(body);
    CMissile *const missile = Pooled<CMissile>("CMissile", "Missile");
    ASSERT_NE(missile, nullptr);
    MissileLaunch record;
    record.fromPlayer = true;
    record.position = {0, 1, 0};
    record.launchVelocity = {0, 0, 10};
    record.launchDirection = {0, 0, 1};
    record.layer = 10;
    record.speed = 20.0f;
    record.steerTime = 1000;
    record.turnRate = 10.0f;
    record.life = 5000;
    missile->Launch(record, false);
    for (int i = 0; i < 3; ++i)
        missile->Steer();
    ASSERT_NEAR(missile->GetAimPoint().y, 2.0f, 1e-4f);  // found
    missile->GetTargetFinder()->SetAccumulatedTime(0.0f);  // the next cast is two ticks away
    world->RemoveEntity(body);
    body->RemoveReference();  // freed
    missile->Steer();
    const RwV3d aim = missile->GetAimPoint();
    EXPECT_NEAR(aim.x, 0.0f, 1e-4f);  // position + the launch direction: nothing found
    EXPECT_NEAR(aim.y, 1.0f, 1e-4f);
    EXPECT_NEAR(aim.z, 1.0f, 1e-4f);
}

}  // namespace
