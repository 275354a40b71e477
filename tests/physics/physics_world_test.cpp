// The physics world: one 0.02 s step per running tick between its events, none while paused,
// rebuilds that keep what was added, the world behaviour's commands and the casts.
#include "physics_fixture.h"

#include "engine/core/stream.h"
#include "framework/entities/attribute_packet.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/static_world_collision.h"

#include <string>

namespace {

// Drives the physics world through logic ticks, attribute packets and direct calls, then reads the
// results back from the world, its kit world and the bodies. A tick raises the pre-step event,
// steps the kit world and raises the post-step event. Delegates are bound to locals of a test, so
// each test removes its own before it ends. The fixture releases the bodies made by AddBody, while
// constraints and phantoms are left to the test that made them.
struct StepCounter {
    std::vector<std::string> log;
    void Pre() { log.push_back("pre"); }
    void Post() { log.push_back("post"); }
};

TEST_F(PhysicsWorldFixture, StepsOncePerRunningTickBetweenItsEvents)
{
    StepCounter counter;
    world->m_EventPrePhysicsStep.AddDelegate(&counter, &StepCounter::Pre, 0);
    world->m_EventPostPhysicsStep.AddDelegate(&counter, &StepCounter::Post, 0);
    Tick(3);
    EXPECT_EQ(world->GetHkWorld()->GetStepCount(), 3u);
    EXPECT_EQ(counter.log, (std::vector<std::string>{"pre", "post", "pre", "post", "pre", "post"}));
    world->m_EventPrePhysicsStep.RemoveDelegate(&counter, &StepCounter::Pre);
    world->m_EventPostPhysicsStep.RemoveDelegate(&counter, &StepCounter::Post);
}

TEST_F(PhysicsWorldFixture, NoStepWhilePausedAndNoMakeUpAfterwards)
{
    pkRigidBody *const ball = AddBody(new pkSphereShape(0.5f), pkVector4(0, 10, 0), PK_MOTION_DYNAMIC, 17);
    CLogicManager::Pause();
    Tick(10);
    // The kit world counts its steps, so this shows that no step ran at all, not merely that the
    // ball stayed put.
    EXPECT_EQ(world->GetHkWorld()->GetStepCount(), 0u);
    EXPECT_EQ(ball->GetPosition().y, 10.0f);
    CLogicManager::Resume();
    Tick();
    // One step and not eleven: the ten paused ticks are dropped, not saved up.
    EXPECT_EQ(world->GetHkWorld()->GetStepCount(), 1u);
    // One step of 0.02 s from rest under gravity 9.82: v = 0.1964, y drops by v * 0.02.
    EXPECT_NEAR(ball->GetLinearVelocity().y, -9.82f * 0.02f, 1e-3f);
    // The drop is 0.0039, so the tolerance is tight enough to tell it from no drop and from the
    // 0.00196 of g * t * t / 2; the step moves the body with its new velocity.
    EXPECT_NEAR(ball->GetPosition().y, 10.0f - 9.82f * 0.02f * 0.02f, 1e-3f);
}

TEST_F(PhysicsWorldFixture, UpdateRunsAfterLowerPriorityTickDelegates)
{
    struct Probe {
        uint64_t seen = 99;
        CPhysicsWorld *world;
        // Starts at 99, a count that one tick can't reach, so the check for 0 also fails if the
        // delegate never ran.
        void OnTick() { seen = world->GetHkWorld()->GetStepCount(); }
    } probe{99, world};
    RunningTickEvent.AddDelegate(&probe, &Probe::OnTick, 0);
    Tick();
    EXPECT_EQ(probe.seen, 0u);  // the game objects update before the step
    // The event is not a member of the world, so destroying the world can't be relied on to drop
    // this pointer to a local.
    RunningTickEvent.RemoveDelegate(&probe, &Probe::OnTick);
}

TEST_F(PhysicsWorldFixture, RebuildKeepsBodiesPhantomsAndConstraints)
{
    pkRigidBody *const a = AddBody(new pkSphereShape(0.5f), pkVector4(0, 5, 0), PK_MOTION_FIXED, 12);
    pkRigidBody *const b = AddBody(new pkSphereShape(0.5f), pkVector4(0, 4, 0), PK_MOTION_DYNAMIC, 12);
    // Taken from the body centres, both pivots lie at y = 4.5 (5 - 0.5 and 4 + 0.5), so the joint
    // starts without strain.
    auto *const joint = new pkConstraint(a, b, pkVector4(0, -0.5f, 0), pkVector4(0, 0.5f, 0));
    world->AddConstraint(joint);
    auto *const sphere = new pkSphereShape(1.0f);
    auto *const phantom = new pkShapePhantom(sphere, pkTransform::Identity(), 14);
    // Gives up the creator's reference, as AddBody does for its shapes; from here on the phantom
    // has to keep the shape alive.
    sphere->RemoveReference();
    world->AddPhantom(phantom);
    b->SetLinearVelocity(pkVector4(1, 0, 0));

    world->SetWorldSize(1000.0f);
    // Fetched only after the resize, since a rebuild can replace the kit world and leave an
    // earlier pointer stale.
    const pkWorld *const after = world->GetHkWorld();
    // The size is the full edge length, centred on the origin: 1000 gives -500 to 500.
    EXPECT_EQ(after->GetCinfo().broadPhaseWorld.min.x, -500.0f);
    EXPECT_EQ(after->GetCinfo().broadPhaseWorld.max.y, 500.0f);
    EXPECT_EQ(a->GetWorld(), after);
    EXPECT_EQ(b->GetWorld(), after);
    EXPECT_EQ(phantom->GetWorld(), after);
    EXPECT_EQ(joint->GetWorld(), after);
    EXPECT_EQ(b->GetLinearVelocity().x, 1.0f);  // the body keeps its state

    // TearDown knows only the bodies, so the joint and the phantom are taken out and released
    // here, the joint while both of its bodies still exist.
    world->RemoveConstraint(joint);
    joint->RemoveReference();
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
}

// Makes a packet that holds a single command of count floats, addressed to the world behaviour's
// own section.
std::vector<uint8_t> BehaviourPacket(uint32_t command, const float *values, size_t count)
{
    AttributePacketWriter writer(CPhysicsWorldBehaviour::TypeName());
    writer.InstanceId(RwsGuid{{1, 2, 3, 4}}).Section(CPhysicsWorldBehaviour::TypeName());
    writer.CommandFloats(command, values, count);
    return writer.Finish();
}

TEST_F(PhysicsWorldFixture, BehaviourCommands)
{
    AttributePacketWriter writer(CPhysicsWorldBehaviour::TypeName());
    writer.InstanceId(RwsGuid{{1, 2, 3, 4}}).Section(CPhysicsWorldBehaviour::TypeName());
    // The number sent is not the solver type itself: 7 is expected to come back as 8, from the
    // world and from the kit world's settings.
    writer.CommandUInt32(CPhysicsWorldBehaviour::kCmdSolverType, 7);
    writer.CommandUInt32(CPhysicsWorldBehaviour::kCmdBackstepping, 0);
    const float gravity[3] = {0.0f, -20.0f, 1.0f};
    writer.CommandFloats(CPhysicsWorldBehaviour::kCmdGravity, gravity, 3);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    CPhysicsWorldBehaviour behaviour(packet);
    behaviour.HandleAttributes(packet);
    EXPECT_EQ(world->GetSolverType(), 8);
    EXPECT_EQ(world->GetHkWorld()->GetCinfo().solverType, 8);
    EXPECT_FALSE(world->GetBackstepping());
    EXPECT_FALSE(world->GetHkWorld()->IsBacksteppingEnabled());
    // Gravity reaches the kit world without another rebuild.
    EXPECT_EQ(world->GetHkWorld()->GetGravity().y, -20.0f);
    EXPECT_EQ(world->GetGravity().z, 1.0f);
    const float size = 1000.0f;
    const std::vector<uint8_t> sizeBytes = BehaviourPacket(CPhysicsWorldBehaviour::kCmdWorldSize, &size, 1);
    ASSERT_TRUE(AttributePacket::Open(sizeBytes.data(), sizeBytes.size(), packet));
    // The behaviour is handed a second packet after its first; the size command alone has to
    // resize the world, to 1000 / 2 = 500 on each side.
    behaviour.HandleAttributes(packet);
    EXPECT_EQ(world->GetHkWorld()->GetCinfo().broadPhaseWorld.max.x, 500.0f);
}

TEST_F(PhysicsWorldFixture, CeilingHeightIsKeptAndAnnounced)
{
    struct Listener {
        int calls = 0;
        void Changed() { ++calls; }
    } listener;
    world->m_EventCeilingHeightChanged.AddDelegate(&listener, &Listener::Changed, 0);
    // The height reads -1 until one is set.
    EXPECT_EQ(world->GetCeilingConstraintHeight(), -1.0f);
    world->SetCeilingConstraintHeight(12.0f);
    EXPECT_EQ(world->GetCeilingConstraintHeight(), 12.0f);
    // One change gives one call; the reads before and after it announce nothing.
    EXPECT_EQ(listener.calls, 1);
    world->m_EventCeilingHeightChanged.RemoveDelegate(&listener, &Listener::Changed);
}

TEST_F(PhysicsWorldFixture, WorldRayDownHitsTheFloorWithUpwardNormalAndMissesEmptySpace)
{
    StaticMeshBytes mesh = StaticMeshBytes::Floor(0.0f, 50.0f);
    ByteStream stream(mesh.bytes);
    // Constructing the mesh is enough to make the world's casts and box see it; there is no
    // separate call to add it.
    CStaticWorldCollision floor(&stream.stream, uint32_t(mesh.bytes.size()));

    float fraction = 0.0f;
    pkVector4 normal;
    EXPECT_TRUE(world->CastWorldRay(pkVector4(3, 10, 3), pkVector4(3, -10, 3), &fraction, &normal));
    EXPECT_LT(fraction, 1.0f);
    // The ray runs from y = 10 to y = -10 and meets the floor at y = 0, which is 10 / 20 = 0.5 of
    // its length.
    EXPECT_NEAR(fraction, 0.5f, 0.01f);
    EXPECT_GT(normal.y, 0.99f);

    // Cleared first, so that the 1 checked below must have been written by the cast: a miss
    // reports the full length. The ray at x = 300 is well outside the floor, which ends at 50.
    fraction = 0.0f;
    EXPECT_FALSE(world->CastWorldRay(pkVector4(300, 10, 3), pkVector4(300, -10, 3), &fraction, &normal));
    EXPECT_EQ(fraction, 1.0f);

    // The box of the static world, grown by 0.001.
    EXPECT_NEAR(world->GetStaticWorldBox().min.x, -50.001f, 1e-4f);
    EXPECT_NEAR(world->GetStaticWorldBox().max.z, 50.001f, 1e-4f);
    // The first sphere reaches down to 0.5 - 1 = -0.5 and so crosses the floor; the second stops
    // at 5 - 1 = 4, above it.
    EXPECT_TRUE(world->QuerySphereAgainstStaticWorld(pkVector4(0, 0.5f, 0), 1.0f));
    EXPECT_FALSE(world->QuerySphereAgainstStaticWorld(pkVector4(0, 5.0f, 0), 1.0f));
}

TEST_F(PhysicsWorldFixture, SphereCastsOfTheFrameworkGoThroughTheWorld)
{
    // With a half height of 0.5 around y = -0.5, the top face lies at y = 0, so a sphere of radius
    // 0.5 stops with its centre at 0.5.
    AddBody(new pkBoxShape(pkVector4(10, 0.5f, 10), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, 2);
    const SphereCastResult hit = SphereCast(RwV3d{0, 5, 0}, RwV3d{0, -5, 0}, 0.5f, kLayerBoard);
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.position.y, 0.5f, 0.05f);
    // Path and radius are the same as before, so only the layer can turn the hit into a miss.
    const SphereCastResult miss = SphereCast(RwV3d{0, 5, 0}, RwV3d{0, -5, 0}, 0.5f, kLayerMissile + 100);
    EXPECT_FALSE(miss.hit);
}

}  // namespace
