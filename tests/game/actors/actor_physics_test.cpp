// The actor's body: its shape, facing under player steering, velocity and force driving, the
// sensor, and the line of sight through the level.
#include "../../physics/physics_fixture.h"

#include <cmath>
#include <memory>

#include "game/actors/actor_physics.h"
#include "host/physics/kit_shapes.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"

namespace {

// Plays the actor for both sides of the physics: the body asks it whether the player steers, and
// the collision code asks it for its layer. Tests flip `player` between calls to switch the
// steering rule on a body that already exists.
struct Owner : IActorPhysicsOwner, ICollisionEventReceiver {
    bool player = false;
    bool IsControlledByPlayer() const override { return player; }
    uint32_t GetCollisionLayer() override { return kLayerActor; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
};

// `at` must be horizontal and of unit length, since `right` is taken as up cross at: facing +x,
// (1, 0, 0), gives right (0, 0, -1). A zero `at` leaves `right` zero too, a degenerate matrix that
// one test passes in on purpose.
RwMatrix Upright(const RwV3d &at, const RwV3d &pos)
{
    RwMatrix m{};
    m.right = {at.z, 0.0f, -at.x};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = at;
    m.pos = pos;
    return m;
}

void ExpectNear(const RwV3d &v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// The body keeps pointing at `owner`, so one owner serves every body a test makes.
struct ActorPhysicsTest : PhysicsWorldFixture {
    Owner owner;
    CActorPhysics *Make(uint32_t mode, float sensor = 0.0f)
    {
        // A second Make in the same test destroys the earlier body, so pointers from the earlier
        // call must not be used afterwards.
        physics = std::make_unique<CActorPhysics>(&owner, mode);
        physics->CreateBody(&owner, kLayerActor, mode, sensor, nullptr);
        return physics.get();
    }
    void TearDown() override
    {
        // The body has to go while the physics world still exists, so it is released before the
        // base fixture tears down.
        physics.reset();
        PhysicsWorldFixture::TearDown();
    }
    std::unique_ptr<CActorPhysics> physics;
};

TEST_F(ActorPhysicsTest, ModeChoosesAnUprightCapsuleOrASphereThatNeverBounces)
{
    struct Case {
        uint32_t mode;
        pkShapeType shape;
    };
    for (const Case c : {Case{0, PK_SHAPE_CAPSULE}, Case{1, PK_SHAPE_SPHERE}}) {
        SCOPED_TRACE(c.mode);
        CActorPhysics *const p = Make(c.mode);
        const pkRigidBody *const body = p->GetEntity()->GetRigidBody();
        EXPECT_EQ(body->GetShape()->GetType(), c.shape);
        EXPECT_EQ(p->GetEntity()->GetShape().radius, CActorPhysics::kShapeRadius);
        EXPECT_EQ(body->GetRestitution(), 0.0f);
        EXPECT_EQ(body->GetCollisionFilterInfo(), uint32_t(kLayerActor));
        // Owner has two bases, so its receiver part can lie at another address than the object
        // itself; the cast compares the right one.
        EXPECT_EQ(p->GetEntity()->GetUserObject(), static_cast<ICollisionEventReceiver *>(&owner));
        // Only the capsule has infinite inertia, which stops contacts from tipping it over.
        EXPECT_EQ(p->GetEntity()->GetShape().infiniteInertia, c.mode == 0);
        EXPECT_FALSE(p->IsInWorld());
        // The facing starts along +x although the unrotated body's own `at` is +z: the two are
        // kept apart.
        ExpectNear(p->GetFacing(), 1, 0, 0);
    }
}

TEST_F(ActorPhysicsTest, PlayerSteeringTurnsTheFacingButNotTheBody)
{
    owner.player = true;
    CActorPhysics *const p = Make(0);
    p->AddToWorld();
    // The facing is the direction alone: a velocity of (0, 0, 2) gives (0, 0, 1).
    p->DriveByVelocity(RwV3d{0.0f, 0.0f, 2.0f});
    ExpectNear(p->GetFacing(), 0, 0, 1);
    RwMatrix body;
    p->GetEntity()->GetMatrix(&body);
    ExpectNear(body.at, 0, 0, 1);  // identity rotation: the body did not turn
    p->DriveByVelocity(RwV3d{-3.0f, 0.0f, 0.0f});
    ExpectNear(p->GetFacing(), -1, 0, 0);
    p->GetEntity()->GetMatrix(&body);
    ExpectNear(body.at, 0, 0, 1);
    // The transform handed out is built from the facing, not from the body's rotation: facing (-1,
    // 0, 0) gives right (0, 0, 1).
    const RwMatrix shown = p->GetTransform();
    ExpectNear(shown.at, -1, 0, 0);
    ExpectNear(shown.right, 0, 0, 1);
    ExpectNear(shown.up, 0, 1, 0);
    EXPECT_EQ(shown.flags & rwMATRIXTYPEORTHONORMAL, 0u);  // marked changed
}

TEST_F(ActorPhysicsTest, ZeroAtVectorFacesAlongX)
{
    owner.player = true;
    CActorPhysics *const p = Make(0);
    // Turns the facing to +z first, so that +x below can only come from the zero vector and not
    // from the starting value.
    p->DriveByVelocity(RwV3d{0.0f, 0.0f, 1.0f});
    RwMatrix m = Upright(RwV3d{0, 0, 0}, RwV3d{4, 5, 6});
    p->SetTransform(&m);
    ExpectNear(p->GetFacing(), 1, 0, 0);
    ExpectNear(p->GetTransform().pos, 4, 5, 6);
}

TEST_F(ActorPhysicsTest, ScriptedActorTakesTheWholeTransform)
{
    CActorPhysics *const p = Make(0);
    RwMatrix m = Upright(RwV3d{1, 0, 0}, RwV3d{1, 2, 3});
    p->SetTransform(&m);
    const RwMatrix got = p->GetTransform();
    ExpectNear(got.at, 1, 0, 0);
    ExpectNear(got.pos, 1, 2, 3);
    ExpectNear(p->GetFacing(), 1, 0, 0);
    // The player's turn keeps the body's rotation and only the facing follows.
    owner.player = true;
    // The new position reaches the body, x going from 1 to 7, while its rotation stays at the +x
    // the scripted call gave it.
    m = Upright(RwV3d{0, 0, -1}, RwV3d{7, 2, 3});
    p->SetTransform(&m);
    ExpectNear(p->GetFacing(), 0, 0, -1);
    RwMatrix body;
    p->GetEntity()->GetMatrix(&body);
    ExpectNear(body.at, 1, 0, 0);
    ExpectNear(body.pos, 7, 2, 3);
}

TEST_F(ActorPhysicsTest, UpwardVelocityKeepsFacingAndTheBodysOwnVerticalSpeed)
{
    CActorPhysics *const p = Make(0);
    p->GetEntity()->SetLinearVelocity(pkVector4(1.0f, -2.0f, 0.0f));
    // With no horizontal part there is no direction to face, so +x stays. The body's x speed of 1
    // is replaced by 0, but its fall of -2 is kept and the 5 is dropped.
    p->DriveByVelocity(RwV3d{0.0f, 5.0f, 0.0f});
    ExpectNear(p->GetFacing(), 1, 0, 0);
    ExpectNear(p->GetVelocity(), 0, -2, 0);
    p->DriveByVelocity(RwV3d{3.0f, 9.0f, 4.0f});
    ExpectNear(p->GetVelocity(), 3, -2, 4);
}

TEST_F(ActorPhysicsTest, ForceDrivingPullsTheSphereTowardsTheVelocity)
{
    // Without gravity, a change in vertical speed could only come from the driving.
    world->SetGravity(pkVector4(0, 0, 0));
    CActorPhysics *const p = Make(1);
    p->AddToWorld();
    const float before = p->GetVelocity().x;
    // The force acts only when the world steps, so the body must be in the world and a tick must
    // follow. One tick closes part of the gap to 10, hence bounds and not an exact speed.
    p->DriveByForce(RwV3d{10.0f, 0.0f, 0.0f});
    Tick();
    const RwV3d after = p->GetVelocity();
    EXPECT_GT(after.x, before);
    EXPECT_LT(after.x, 10.0f);
    EXPECT_NEAR(after.y, 0.0f, 1e-5f);
}

TEST_F(ActorPhysicsTest, SensorEntersTheWorldOnlyWhenAskedAndReportsOverlaps)
{
    std::vector<std::string> log;
    RecordingReceiver enemy("enemy", kLayerEnemy, &log);
    AddBody(new pkSphereShape(0.5f), pkVector4(10, 0, 0), PK_MOTION_KEYFRAMED, kLayerEnemy,
            static_cast<ICollisionEventReceiver *>(&enemy));
    CActorPhysics *const p = Make(0, 1.0f);
    ASSERT_NE(p->GetSensor(), nullptr);
    EXPECT_EQ(p->GetSensor()->GetWorld(), nullptr);
    // Had this move been stored, the sensor would overlap the enemy as soon as it entered the
    // world; the zero count after entering shows it was not.
    p->SetSensorPosition(RwV3d{10, 0, 0});  // not in the world: ignored
    EXPECT_EQ(p->CollectSensorPairs(), 0u);
    p->SetSensorInWorld(true);
    EXPECT_TRUE(p->IsSensorInWorld());
    EXPECT_NE(p->GetSensor()->GetWorld(), nullptr);
    EXPECT_EQ(p->CollectSensorPairs(), 0u);  // still at the origin
    p->SetSensorPosition(RwV3d{10, 0, 0});
    // The sensor of radius 1 now shares its centre with the enemy's sphere of radius 0.5, and the
    // pair found is also listed by the world's collision handler.
    EXPECT_EQ(p->CollectSensorPairs(), 1u);
    EXPECT_EQ(world->GetCollisionHandler()->GetCurrentPairs().size(), 1u);
    p->SetSensorInWorld(false);
    EXPECT_EQ(p->GetSensor()->GetWorld(), nullptr);
    p->SetSensorInWorld(true);  // left in the world: the destructor takes it out
}

TEST_F(ActorPhysicsTest, WithoutSensorRadiusThereIsNoSensor)
{
    CActorPhysics *const p = Make(0, 0.0f);
    EXPECT_EQ(p->GetSensor(), nullptr);
    // Asking for a sensor that was never made does nothing, so callers need not check the radius
    // first.
    p->SetSensorInWorld(true);
    EXPECT_FALSE(p->IsSensorInWorld());
    EXPECT_EQ(p->CollectSensorPairs(), 0u);
}

TEST_F(ActorPhysicsTest, AWallOfTheLevelBlocksTheLineOfSight)
{
    EXPECT_TRUE(CActorPhysics::HasLineOfSight(RwV3d{-5, 1, 0}, RwV3d{5, 1, 0}));
    AddBody(new pkBoxShape(pkVector4(0.2f, 3, 3)), pkVector4(0, 0, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    EXPECT_FALSE(CActorPhysics::HasLineOfSight(RwV3d{-5, 1, 0}, RwV3d{5, 1, 0}));
    // This line ends at x = -1, short of the wall at the origin: only what lies between the two
    // points counts.
    EXPECT_TRUE(CActorPhysics::HasLineOfSight(RwV3d{-5, 1, 0}, RwV3d{-1, 1, 0}));
    // Other actors do not block it.
    CActorPhysics *const p = Make(0);
    RwMatrix m = Upright(RwV3d{1, 0, 0}, RwV3d{-3, 0.5f, 0});
    // Placed at x = -3, between the two ends of the line, before it enters the world.
    p->SetTransform(&m);
    p->AddToWorld();
    EXPECT_TRUE(CActorPhysics::HasLineOfSight(RwV3d{-5, 1, 0}, RwV3d{-1, 1, 0}));
}

}  // namespace
