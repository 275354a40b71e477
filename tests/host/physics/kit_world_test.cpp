// The physics kit over its simulation: bodies fall and rest, rays and sweeps find the closest
// hit, the filter is asked, touching pairs are reported once per step, penetration queries and
// keyframes behave as the game relies on. Tolerances are stated where the solver decides.
#include "host/physics/kit_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Layers as plain numbers: objects meet unless one of them is on layer 0.
class LayerFilter final : public pkCollisionFilter {
public:
    // One object on layer 0 is enough to refuse the pair, whatever layer the other is on.
    bool IsCollisionEnabled(const pkWorldObject &a, const pkWorldObject &b) const override
    {
        return a.GetCollisionFilterInfo() != 0 && b.GetCollisionFilterInfo() != 0;
    }
    bool IsShapeKeyCollisionEnabled(const pkWorldObject &other, const pkShapeCollection &collection,
                                    pkShapeKey key) const override
    {
        // The layer is looked up for the single key, so one part of a collection can be left out
        // while the rest still collides.
        return other.GetCollisionFilterInfo() != 0 && collection.GetCollisionFilterInfo(key) != 0;
    }
    bool IsRayShapeKeyEnabled(uint32_t ray, const pkShapeCollection &collection, pkShapeKey key) const override
    {
        return ray != 0 && collection.GetCollisionFilterInfo(key) != 0;
    }
    bool IsRayCollidableEnabled(uint32_t ray, bool filtering, const pkWorldObject &object) const override
    {
        // With filtering off, the ray's and the object's layers are not looked at, so even a ray
        // on layer 0 may hit.
        return !filtering || (ray != 0 && object.GetCollisionFilterInfo() != 0);
    }
};

// Each test gets a fresh world with normal gravity and the layer filter. The world holds
// references of its own, while the fixture keeps the one each body was created with, so the
// pointers Body returns stay valid to the end of the test, even after the body is taken out of the
// world.
struct KitWorld : ::testing::Test {
    pkWorld *world = nullptr;
    std::vector<pkReferencedObject *> owned;

    void SetUp() override
    {
        pkWorldCinfo info;
        info.gravity = pkVector4(0, -9.82f, 0);
        world = new pkWorld(info);
        auto *const filter = new LayerFilter();
        world->SetCollisionFilter(filter);
        // The world goes on asking the filter during the test, so its own reference keeps the
        // filter alive from here.
        filter->RemoveReference();
    }
    void TearDown() override
    {
        // The world goes first, while the bodies it still holds are kept alive by the references
        // in the list.
        world->RemoveReference();
        for (pkReferencedObject *o : owned)
            o->RemoveReference();
    }

    // Takes over the caller's reference to the shape, which is why tests can pass a new shape
    // inline. The body is added to the world at once and released by TearDown, so a test must not
    // release it itself.
    pkRigidBody *Body(pkShape *shape, const pkVector4 &position, pkMotionType motion, uint32_t layer = 1,
                      float mass = 1.0f)
    {
        pkRigidBodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        info.mass = mass;
        info.collisionFilterInfo = layer;
        if (shape->GetType() == PK_SHAPE_SPHERE) {
            pkMassProperties mp;
            // The tensor is worked out for a radius of 0.5, which is that of each moving sphere in
            // these tests; the spheres of radius 1 are fixed. A moving sphere of another size
            // would need its own radius here.
            pkInertiaTensorComputer::ComputeSphereVolumeMassProperties(0.5f, mass, mp);
            info.inertiaTensor = mp.inertiaTensor;
        }
        auto *const body = new pkRigidBody(info);
        shape->RemoveReference();
        world->AddEntity(body);
        owned.push_back(body);
        return body;
    }
    pkRigidBody *Floor(uint32_t layer = 1)
    {
        // Half extents of 0.5 in y around a centre at y = -0.5 put the top face at y = 0, the
        // height the tests below count from.
        return Body(new pkBoxShape(pkVector4(10, 0.5f, 10), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, layer);
    }
};

// Pairs pile up over steps until a test clears the list, so it must be cleared before a step whose
// reports are to be counted.
struct PairRecorder final : pkCollisionListener {
    std::vector<std::pair<const pkWorldObject *, const pkWorldObject *>> pairs;
    void ContactPointAdded(const pkContactPointEvent &e) override { pairs.emplace_back(e.bodyA.root, e.bodyB.root); }
};

// Notes the second body of each reported pair. With the flag set it asks the query to stop after
// the first one.
struct AllPairs final : pkCdBodyPairCollector {
    std::vector<const pkWorldObject *> found;
    bool stopAtFirst = false;
    void AddCdBodyPair(const pkCdBody &, const pkCdBody &b) override
    {
        found.push_back(b.root);
        if (stopAtFirst)
            SetEarlyOut();
    }
};

TEST_F(KitWorld, SphereFallsAndRestsOnBox)
{
    Floor();
    pkRigidBody *const ball = Body(new pkSphereShape(0.5f), pkVector4(0, 3, 0), PK_MOTION_DYNAMIC);
    // 250 steps of 0.02 s are five seconds, ample for a fall of 2.5 units and for the ball to
    // settle.
    for (int i = 0; i < 250; ++i)
        world->StepDeltaTime(0.02f);
    // Resting: the centre one radius above the top face, within the contact slop of 2 cm.
    EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.02f);
    EXPECT_NEAR(ball->GetPosition().x, 0.0f, 0.01f);
    EXPECT_LT(ball->GetLinearVelocity().Length3(), 0.05f);
    EXPECT_EQ(world->GetStepCount(), 250u);
}

// Damping is a rate per second of any size: a free body's velocity falls to exp(-rate) of
// itself in one second, linear and angular alike, and the rate reads back as given.
TEST_F(KitWorld, DampingIsARatePerSecondOfAnySize)
{
    for (const float rate : {0.0f, 0.5f, 3.0f, 10.0f}) {
        // A new ball for each rate, starting 100 up in an empty world, so nothing but gravity and
        // damping acts on it.
        pkRigidBody *const ball = Body(new pkSphereShape(0.5f), pkVector4(0, 100, 0), PK_MOTION_DYNAMIC);
        // Keeps the ball from being put to rest while its velocity decays towards zero.
        ball->SetDeactivatorType(PK_DEACTIVATOR_NEVER);
        ball->SetLinearDamping(rate);
        ball->SetAngularDamping(rate);
        EXPECT_EQ(ball->GetLinearDamping(), rate);
        EXPECT_EQ(ball->GetAngularDamping(), rate);
        // The velocity is along x because gravity changes only y; what happens to x is damping
        // alone.
        ball->SetLinearVelocity(pkVector4(2, 0, 0));
        ball->SetAngularVelocity(pkVector4(0, 0, 2));
        for (int i = 0; i < 50; ++i)
            world->StepDeltaTime(0.02f);
        // At rate 3 a speed of 2 falls to 2 * exp(-3), about 0.0996. The tolerance is 2 % of that,
        // plus a small constant that matters when rate 10 leaves only about 0.00009.
        const float expected = 2.0f * std::exp(-rate);
        EXPECT_NEAR(ball->GetLinearVelocity().x, expected, 0.02f * expected + 1e-6f) << "rate " << rate;
        EXPECT_NEAR(ball->GetAngularVelocity().z, expected, 0.02f * expected + 1e-6f) << "rate " << rate;
        pkRigidBodyCinfo info;
        ball->GetCinfo(info);
        EXPECT_EQ(info.angularDamping, rate);
        // Taken out so that the next ball, made at the same place, does not overlap it; its
        // reference is still dropped by TearDown.
        world->RemoveEntity(ball);
    }
}

TEST_F(KitWorld, FilterKeepsLayerZeroOutOfEverything)
{
    Floor();
    pkRigidBody *const ball = Body(new pkSphereShape(0.5f), pkVector4(0, 2, 0), PK_MOTION_DYNAMIC, 0);
    for (int i = 0; i < 100; ++i)
        world->StepDeltaTime(0.02f);
    // Two seconds of free fall cover nearly 20 units, while a ball held by the floor would stay at
    // about 0.5.
    EXPECT_LT(ball->GetPosition().y, -5.0f);  // fell through
}

TEST_F(KitWorld, RayDownHitsWithUpwardNormalAndEmptySpaceMisses)
{
    const pkRigidBody *const floor = Floor();
    pkWorldRayCastInput ray;
    // From y = 10 to y = -10 the floor's top at y = 0 is met halfway, hence the fraction of 0.5.
    ray.from = pkVector4(1, 10, 1);
    ray.to = pkVector4(1, -10, 1);
    ray.enableShapeCollectionFilter = true;
    ray.filterInfo = 1;
    pkWorldRayCastOutput out;
    world->CastRay(ray, out);
    ASSERT_TRUE(out.HasHit());
    EXPECT_EQ(out.rootCollidable, floor);
    EXPECT_NEAR(out.hitFraction, 0.5f, 1e-3f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-4f);

    // The floor reaches 10 units from the origin in x and z, so at 50 there is nothing below. The
    // output record still holds the last hit, and the cast has to reset it to a fraction of 1.
    ray.from = pkVector4(50, 10, 50);
    ray.to = pkVector4(50, -10, 50);
    world->CastRay(ray, out);
    EXPECT_FALSE(out.HasHit());
    EXPECT_EQ(out.hitFraction, 1.0f);

    // A ray on a layer the filter refuses misses, unless layer filtering is off.
    ray.from = pkVector4(1, 10, 1);
    ray.to = pkVector4(1, -10, 1);
    ray.filterInfo = 0;
    world->CastRay(ray, out);
    EXPECT_FALSE(out.HasHit());
    ray.enableShapeCollectionFilter = false;
    world->CastRay(ray, out);
    EXPECT_TRUE(out.HasHit());
}

TEST_F(KitWorld, TouchingPairReportedEveryStepItTouches)
{
    Floor();
    // The ball starts with its lowest point on the floor's top, so contact begins without a fall.
    pkRigidBody *const ball = Body(new pkSphereShape(0.5f), pkVector4(0, 0.5f, 0), PK_MOTION_DYNAMIC);
    PairRecorder recorder;
    world->AddCollisionListener(&recorder);
    int touching = 0;
    for (int i = 0; i < 50; ++i) {
        recorder.pairs.clear();
        world->StepDeltaTime(0.02f);
        touching += recorder.pairs.empty() ? 0 : 1;
        // However many contact points the two bodies share, the pair comes up at most once in a
        // step.
        EXPECT_LE(recorder.pairs.size(), 1u);
    }
    EXPECT_GE(touching, 45);  // resting on the floor from the first few steps on
    // Lifted away: no more reports.
    ball->SetPositionAndRotation(pkVector4(0, 5, 0), pkQuaternion());
    // Stops any leftover motion, so that in the one step that follows the ball falls only a few
    // millimetres from its new height.
    ball->SetLinearVelocity(pkVector4());
    recorder.pairs.clear();
    world->StepDeltaTime(0.02f);
    EXPECT_TRUE(recorder.pairs.empty());
    // The recorder lives on this function's stack and the world lives on until TearDown, so it has
    // to be unhooked before the test returns.
    world->RemoveCollisionListener(&recorder);
}

TEST_F(KitWorld, PenetrationQueryFindsOverlapsAndStopsAtEarlyOut)
{
    const pkRigidBody *const a = Body(new pkSphereShape(1.0f), pkVector4(0, 0, 0), PK_MOTION_FIXED);
    const pkRigidBody *const b = Body(new pkSphereShape(1.0f), pkVector4(1.5f, 0, 0), PK_MOTION_FIXED);
    Body(new pkSphereShape(1.0f), pkVector4(10, 0, 0), PK_MOTION_FIXED);
    auto *const shape = new pkSphereShape(1.0f);
    pkTransform at;
    // Two unit spheres overlap when their centres are less than 2 apart: the phantom is 0.8 from
    // the first, 0.7 from the second and 9.2 from the third.
    at.translation = pkVector4(0.8f, 0, 0);
    auto *const phantom = new pkShapePhantom(shape, at, 1);
    shape->RemoveReference();
    world->AddPhantom(phantom);
    AllPairs all;
    world->GetPhantomPenetrations(phantom, all);
    // Compared as sets, so neither the order of the reports nor a body reported twice matters.
    EXPECT_EQ(std::set<const pkWorldObject *>(all.found.begin(), all.found.end()),
              (std::set<const pkWorldObject *>{a, b}));
    AllPairs first;
    first.stopAtFirst = true;
    world->GetPhantomPenetrations(phantom, first);
    EXPECT_EQ(first.found.size(), 1u);
    // Phantoms are not in the fixture's list, so the test takes this one out of the world and
    // releases it.
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
}

TEST_F(KitWorld, HardKeyframeReachesTargetInOneStep)
{
    pkRigidBody *const door = Body(new pkBoxShape(pkVector4(1, 1, 1)), pkVector4(0, 0, 0), PK_MOTION_KEYFRAMED);
    const pkQuaternion turn = pkQuaternion::FromAxisAngle(pkVector4(0, 1, 0), 0.5f);
    // The 50 is one over the step of 0.02 s that follows. The two must match for the body to
    // arrive in exactly one step.
    pkKeyFrameUtility::ApplyHardKeyFrame(pkVector4(1, 2, 3), turn, 50.0f, door);
    world->StepDeltaTime(0.02f);
    EXPECT_NEAR(door->GetPosition().x, 1.0f, 1e-4f);
    EXPECT_NEAR(door->GetPosition().y, 2.0f, 1e-4f);
    EXPECT_NEAR(door->GetPosition().z, 3.0f, 1e-4f);
    const pkQuaternion r = door->GetRotation();
    // A quaternion and its negative are the same rotation, so only magnitudes are compared:
    // sin(0.25) for y and cos(0.25) for w.
    EXPECT_NEAR(std::fabs(r.y), std::fabs(turn.y), 1e-4f);
    EXPECT_NEAR(std::fabs(r.w), std::fabs(turn.w), 1e-4f);
}

TEST_F(KitWorld, FixedBodyInWorldRefusesMoves)
{
    pkRigidBody *const floor = Floor();
    // The refusal is reported by the result, and the floor must still be where it was made.
    EXPECT_FALSE(floor->SetPosition(pkVector4(5, 5, 5)));
    EXPECT_NEAR(floor->GetPosition().y, -0.5f, 1e-6f);
}

TEST_F(KitWorld, CentreOfMassOffsetKeepsTheOrigin)
{
    pkRigidBody *const body = Body(new pkSphereShape(0.5f), pkVector4(1, 2, 3), PK_MOTION_DYNAMIC);
    // Only the centre of mass shifts by a quarter unit; the position the body reports is its
    // origin and must not follow.
    body->SetCenterOfMassLocal(pkVector4(0, -0.25f, 0));
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().y, 2.0f, 1e-6f);
    EXPECT_NEAR(body->GetPosition().z, 3.0f, 1e-6f);
}

TEST_F(KitWorld, LinearCastStopsAtTheFirstSurface)
{
    Floor();
    auto *const sphere = new pkSphereShape(0.5f);
    pkTransform start;
    start.translation = pkVector4(0, 5, 0);
    pkLinearCastOutput out;
    world->LinearCast(sphere, start, pkVector4(0, -5, 0), 1, out);
    ASSERT_TRUE(out.HasHit());
    // The floor's top is at y = 0, so a sphere of radius 0.5 touches it with its centre at 0.5.
    EXPECT_NEAR(out.position.y, 0.5f, 0.05f);
    EXPECT_NEAR(out.normal.y, 1.0f, 1e-3f);
    sphere->RemoveReference();
}

TEST_F(KitWorld, ConstraintsFollowTheirBodiesOutOfTheWorld)
{
    pkRigidBody *const a = Body(new pkSphereShape(0.5f), pkVector4(0, 5, 0), PK_MOTION_FIXED);
    pkRigidBody *const b = Body(new pkSphereShape(0.5f), pkVector4(0, 4, 0), PK_MOTION_DYNAMIC);
    // The pivots are given in each body's own space and meet at the same point: 5 - 0.5 and 4 +
    // 0.5 are both 4.5. The joint starts satisfied, so nothing jerks in the first step.
    auto *const joint = new pkConstraint(a, b, pkVector4(0, -0.5f, 0), pkVector4(0, 0.5f, 0));
    world->AddConstraint(joint);
    EXPECT_EQ(world->GetNumConstraints(), 1);
    for (int i = 0; i < 50; ++i)
        world->StepDeltaTime(0.02f);
    // Without the joint, a second of free fall would have taken the body almost five units down.
    EXPECT_NEAR(b->GetPosition().y, 4.0f, 0.05f);  // hangs from the fixed body
    world->RemoveEntity(b);
    // Removing one of its two bodies is enough to take the constraint out of the world; the test's
    // own reference to it remains and is dropped next.
    EXPECT_EQ(world->GetNumConstraints(), 0);
    joint->RemoveReference();
}

}  // namespace
