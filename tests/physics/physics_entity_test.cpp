// The physics entity: shapes and rebuilds, attribute commands, moves, and the matrix.
#include "physics_fixture.h"

#include "engine/core/frame.h"
#include "framework/entities/attribute_handler.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"
#include "tests/support/engine_fixture.h"

#include <cmath>

namespace {

struct Owner : ICollisionEventReceiver {
    uint32_t GetCollisionLayer() override { return kLayerBoard; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
};

// Builds a packet with one section addressed to the physics entity, filled by the caller's
// function. The caller supplies bytes and must keep it alive and unchanged while the packet is in
// use, as the packet is opened over that buffer. EXPECT is used because ASSERT cannot return from
// a function that has a result.
AttributePacket Packet(std::vector<uint8_t> &bytes, const std::function<void(AttributePacketWriter &)> &fill)
{
    AttributePacketWriter writer("CTestObject");
    writer.InstanceId(RwsGuid{{9, 9, 9, 9}}).Section(CPhysicsEntity::kSectionName);
    fill(writer);
    bytes = writer.Finish();
    AttributePacket packet;
    EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    return packet;
}

float SphereRadiusOf(const pkRigidBody *body)
{
    EXPECT_EQ(body->GetShape()->GetType(), PK_SHAPE_SPHERE);
    return static_cast<const pkSphereShape *>(body->GetShape())->GetRadius();
}

// A hull is made from a clump's geometry, so without one the entity falls back to a sphere and
// records that kind instead of Hull. Both constructors take this path.
TEST(PhysicsEntity, HullWithoutClumpIsASphereOfRadiusOne)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Hull)};
    EXPECT_EQ(entity.GetShape().kind, uint32_t(CPhysicsEntityShape::Sphere));
    EXPECT_EQ(SphereRadiusOf(entity.GetRigidBody()), 1.0f);
    EXPECT_EQ(entity.GetMass(), 1.0f);
    EXPECT_EQ(entity.GetRigidBody()->GetFriction(), 0.1f);
    EXPECT_EQ(entity.GetRigidBody()->GetRestitution(), 0.4f);
    EXPECT_EQ(entity.GetCollisionLayer(), 0u);
    // The cast picks the clump constructor; a bare nullptr would not name the type.
    CPhysicsEntity fromClump(static_cast<RpClump *>(nullptr));
    EXPECT_EQ(fromClump.GetShape().kind, uint32_t(CPhysicsEntityShape::Sphere));
}

// A new radius means a new body, so what was set on the old one has to be carried over: pose,
// velocity, owner, layer and world membership. No step runs in between, so the values can be
// compared exactly.
TEST_F(PhysicsWorldFixture, RadiusCommandRebuildsKeepingPoseVelocityWorldAndOwner)
{
    Owner owner;
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetUserObject(&owner);
    entity.SetCollisionLayer(kLayerBoard);
    entity.MoveTo(pkVector4(1, 2, 3), pkQuaternion(), true);
    entity.SetLinearVelocity(pkVector4(0, 0, 4));
    entity.AddToWorld();
    const pkRigidBody *const before = entity.GetRigidBody();
    std::vector<uint8_t> bytes;
    const AttributePacket packet = Packet(bytes, [](AttributePacketWriter &w) {
        const float radius = 0.5f;
        w.CommandFloats(CPhysicsEntity::kCmdRadius, &radius, 1);
    });
    entity.HandleAttributes(packet);
    const pkRigidBody *const after = entity.GetRigidBody();
    EXPECT_EQ(SphereRadiusOf(after), 0.5f);
    EXPECT_EQ(after->GetPosition().y, 2.0f);
    EXPECT_EQ(after->GetLinearVelocity().z, 4.0f);
    EXPECT_EQ(after->GetWorld(), world->GetHkWorld());
    EXPECT_EQ(GetCollidableOwner(after), &owner);
    EXPECT_EQ(after->GetCollisionFilterInfo(), uint32_t(kLayerBoard));
    // The wrapper's own set of entities must name the new body too, or a later removal would look
    // for the wrong one.
    EXPECT_EQ(world->GetEntities().count(const_cast<pkRigidBody *>(after)), 1u);
    (void)before;
    entity.RemoveFromWorld();
}

// A sphere does not use point A, so the value is only stored. The unchanged shape pointer shows
// that no rebuild took place, unlike a radius command.
TEST(PhysicsEntity, PointCommandOnASphereStoresWithoutRebuilding)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    const pkShape *const shape = entity.GetRigidBody()->GetShape();
    std::vector<uint8_t> bytes;
    const AttributePacket packet = Packet(bytes, [](AttributePacketWriter &w) {
        const float a[3] = {0, 1, 0};
        w.CommandFloats(CPhysicsEntity::kCmdPointA, a, 3);
    });
    entity.HandleAttributes(packet);
    EXPECT_EQ(entity.GetShape().pointA.y, 1.0f);
    EXPECT_EQ(entity.GetRigidBody()->GetShape(), shape);
}

// With A equal to B the capsule has no length and no axis, so the shape becomes a sphere moved to
// A by a transform shape. The floor's top is at -0.5 + 0.5 = 0; the sphere's centre rests at 0.5,
// and the origin 1 below it.
TEST_F(PhysicsWorldFixture, CapsuleWithCoincidentEndsCollidesLikeASphereAtA)
{
    AddBody(new pkBoxShape(pkVector4(10, 0.5f, 10), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Capsule)};
    entity.SetShapeRadius(0.5f);
    entity.SetShapePointA(pkVector4(0, 1, 0));
    entity.SetShapePointB(pkVector4(0, 1, 0));
    EXPECT_EQ(entity.GetRigidBody()->GetShape()->GetType(), PK_SHAPE_TRANSFORM);
    entity.SetCollisionLayer(kLayerBoard);
    entity.MoveTo(pkVector4(0, 3, 0), pkQuaternion(), true);
    entity.AddToWorld();
    Tick(200);
    // The sphere of radius 0.5 around A (1 above the origin) rests on the floor: origin at
    // -0.5, within the contact slop.
    EXPECT_NEAR(entity.GetPosition()->y, -0.5f, 0.03f);
    entity.RemoveFromWorld();
}

// The wall spans x from 4.5 to 5.5, so a move to 5 ends inside it. Without force the entity must
// go back to its old place and stay in the world; the last argument set to true skips that
// refusal.
TEST_F(PhysicsWorldFixture, MoveIntoAWallIsRefusedAndRestored)
{
    AddBody(new pkBoxShape(pkVector4(0.5f, 5, 5), 0.0f), pkVector4(5, 0, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetCollisionLayer(kLayerBoard);
    entity.MoveTo(pkVector4(0, 0, 0), pkQuaternion(), true);
    entity.AddToWorld();
    EXPECT_FALSE(entity.MoveTo(pkVector4(5, 0, 0), pkQuaternion(), false));
    EXPECT_EQ(entity.GetPosition()->x, 0.0f);
    EXPECT_TRUE(entity.IsInWorld());
    EXPECT_TRUE(entity.MoveTo(pkVector4(-3, 0, 0), pkQuaternion(), false));
    EXPECT_EQ(entity.GetPosition()->x, -3.0f);
    // Forced moves go anywhere.
    EXPECT_TRUE(entity.MoveTo(pkVector4(5, 0, 0), pkQuaternion(), true));
    EXPECT_EQ(entity.GetPosition()->x, 5.0f);
    entity.RemoveFromWorld();
}

TEST_F(PhysicsWorldFixture, ConstraintsComeBackWithTheBodyAfterARefusedMove)
{
    AddBody(new pkBoxShape(pkVector4(0.5f, 5, 5), 0.0f), pkVector4(5, 0, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    // The anchor is on layer 0, which meets nothing, so only the wall can refuse the move.
    pkRigidBody *const anchor = AddBody(new pkSphereShape(0.1f), pkVector4(0, 3, 0), PK_MOTION_FIXED, 0);
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetCollisionLayer(kLayerBoard);
    entity.AddToWorld();
    // The pivots are the anchor's centre and a point 3 above the body's, the same place when the
    // body is at the origin, so the joint starts without strain.
    auto *const joint = new pkConstraint(anchor, entity.GetRigidBody(), pkVector4(), pkVector4(0, 3, 0));
    entity.AddConstraint(joint);
    // The entity holds the joint from here on, which keeps the pointer usable for the check below.
    joint->RemoveReference();
    EXPECT_FALSE(entity.MoveTo(pkVector4(5, 0, 0), pkQuaternion(), false));
    EXPECT_EQ(joint->GetWorld(), world->GetHkWorld());
    entity.RemoveFromWorld();
}

// Clearing the owner takes the property away instead of storing a null in it, so the presence of
// property 0 alone tells whether a body has an owner.
TEST(PhysicsEntity, NullOwnerRemovesPropertyZero)
{
    Owner owner;
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetUserObject(&owner);
    EXPECT_TRUE(entity.GetRigidBody()->HasProperty(0));
    entity.SetUserObject(nullptr);
    EXPECT_FALSE(entity.GetRigidBody()->HasProperty(0));
}

// Sending the same command twice must do no harm, and an unknown motion type must leave the body
// dynamic without undoing the commands before it.
TEST(PhysicsEntity, DeactivationCommandZeroNeverSleeps)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    std::vector<uint8_t> bytes;
    const AttributePacket packet = Packet(bytes, [](AttributePacketWriter &w) {
        w.CommandUInt32(CPhysicsEntity::kCmdDeactivation, 0);
        w.CommandUInt32(CPhysicsEntity::kCmdDeactivation, 0);
        w.CommandUInt32(CPhysicsEntity::kCmdMotionType, 99);  // no such motion: ignored
    });
    entity.HandleAttributes(packet);
    EXPECT_EQ(entity.GetRigidBody()->GetDeactivatorType(), PK_DEACTIVATOR_NEVER);
    EXPECT_EQ(entity.GetRigidBody()->GetMotionType(), PK_MOTION_DYNAMIC);
}

// At 270 degrees the cosine is 0 and the sine -1, so right is (0, 0, 1) and at is (-1, 0, 0). A
// transposed rotation would swap these signs and fail. The values are compared with a tolerance
// because the angle and the rotation go through float arithmetic.
TEST(PhysicsEntity, MatrixOfABodyTurned270DegreesAboutY)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    RwMatrix transform = {};
    const float a = 270.0f * 3.14159265f / 180.0f;
    transform.right = RwV3d{std::cos(a), 0, -std::sin(a)};
    transform.up = RwV3d{0, 1, 0};
    transform.at = RwV3d{std::sin(a), 0, std::cos(a)};
    transform.pos = RwV3d{4, 5, 6};
    entity.SetTransform(&transform);
    RwMatrix out;
    entity.GetMatrix(&out);
    const float *const got = &out.right.x;
    const float *const want = &transform.right.x;
    // The matrix is read as 16 floats in a row. Elements 3, 7, 11 and 15 are left out because they
    // are the flags and padding words after each vector.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14})
        EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
    EXPECT_EQ(entity.GetRememberedPosition().z, 6.0f);
}

// The command sits in the system section and not in the entity's own, so the Packet helper does
// not serve here; the entity must answer both sections.
TEST(PhysicsEntity, SystemCommandsTransformPlacesTheBody)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    AttributePacketWriter writer("CTestObject");
    RwMatrix m = {};
    m.right = RwV3d{1, 0, 0};
    m.up = RwV3d{0, 1, 0};
    m.at = RwV3d{0, 0, 1};
    m.pos = RwV3d{7, 8, 9};
    writer.InstanceId(RwsGuid{{1, 1, 1, 1}})
        .Section("CSystemCommands")
        .CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    entity.HandleAttributes(packet);
    EXPECT_EQ(entity.GetPosition()->x, 7.0f);
    EXPECT_EQ(entity.GetPosition()->z, 9.0f);
}

// The mass is set after the flag, so the test also shows that a change of mass does not bring a
// finite inertia back. A zero inverse means that no torque can turn the body, while the mass stays
// 2.
TEST(PhysicsEntity, InfiniteInertiaStopsRotation)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetInfiniteInertia(true);
    entity.SetMass(2.0f);
    const pkVector4 inverse = entity.GetRigidBody()->GetInertiaInvDiagonal();
    EXPECT_EQ(inverse.x, 0.0f);
    EXPECT_EQ(inverse.y, 0.0f);
    EXPECT_EQ(inverse.z, 0.0f);
    EXPECT_NEAR(entity.GetMass(), 2.0f, 1e-6f);
}

}  // namespace

namespace {

// Height is dropped from both vectors and the facing is brought to length 1. For (1, 7, 1) that
// gives (3 * 1 + 4 * 1) / sqrt(2), about 4.95; (0, 0, 2) gives 4, not 8. Facing backwards makes
// the speed negative, and facing straight up leaves no horizontal direction, so the answer is 0.
TEST(PhysicsEntity, ForwardSpeedIsTheHorizontalVelocityAlongTheHorizontalFacing)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    entity.SetLinearVelocity(pkVector4(3, 5, 4));
    struct Case {
        RwV3d at;
        float speed;
    };
    for (const Case &c : {Case{{0, 0, 2}, 4.0f}, Case{{1, 7, 1}, 7.0f / std::sqrt(2.0f)}, Case{{-1, 0, 0}, -3.0f},
                          Case{{0, 1, 0}, 0.0f}}) {
        RwMatrix m = {};
        m.at = c.at;
        EXPECT_NEAR(ForwardSpeed(&entity, &m), c.speed, 1e-5f) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
}

// RwFrame calls need RenderWare running, which the engine fixture provides and a plain TEST does
// not.
class RigidBodyFrame : public engine_test::EngineTest {};

// A body turned 90 degrees about y at (1, 2, 3) puts its frame there with at = +x; the same
// rotation written with a negative w gives the same frame.
TEST_F(RigidBodyFrame, TheFrameTakesTheBodysRotationAndPosition)
{
    CPhysicsEntity entity{uint32_t(CPhysicsEntityShape::Sphere)};
    pkRigidBody *const body = entity.GetRigidBody();
    const float h = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle, so 90 degrees needs sqrt(0.5) for
    // both y and w.
    for (const pkQuaternion q : {pkQuaternion{0, h, 0, h}, pkQuaternion{0, -h, 0, -h}}) {
        body->SetPositionAndRotation(pkVector4(1, 2, 3), q);
        RwFrame *const frame = RwFrameCreate();
        const RwV3d away = {50, 50, 50};
        // If the body's position were added to this one, pos.x would come out as 51.
        RwFrameTranslate(frame, &away, rwCOMBINEREPLACE);  // replaced, not added to
        SetFrameFromRigidBody(frame, body);
        const RwMatrix *const m = RwFrameGetMatrix(frame);
        EXPECT_NEAR(m->at.x, 1.0f, 1e-5f);
        EXPECT_NEAR(m->at.z, 0.0f, 1e-5f);
        EXPECT_NEAR(m->right.z, -1.0f, 1e-5f);
        EXPECT_NEAR(m->up.y, 1.0f, 1e-5f);
        EXPECT_NEAR(m->pos.x, 1.0f, 1e-5f);
        EXPECT_NEAR(m->pos.y, 2.0f, 1e-5f);
        EXPECT_NEAR(m->pos.z, 3.0f, 1e-5f);
        RwFrameDestroy(frame);
    }
    // No rotation: the identity about the z axis.
    body->SetPositionAndRotation(pkVector4(0, 0, 0), pkQuaternion());
    // With no rotation the quaternion's vector part is zero and gives no axis to turn about, so
    // this case must still yield a proper matrix.
    RwFrame *const frame = RwFrameCreate();
    SetFrameFromRigidBody(frame, body);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(RwFrameGetMatrix(frame)->at.z, 1.0f, 1e-6f);
    RwFrameDestroy(frame);
}

}  // namespace
