/*
 * Wraps one physics body and one optional sensor phantom behind calls that do nothing, or return a
 * neutral value, while the part they need is absent. CreateBody has to come first: until then
 * there is no entity to place, drive or add to the world. Which path SetTransform and GetTransform
 * take depends on the owner's IsControlledByPlayer at the time of the call; the player path reads
 * and writes m_facing, which DriveByVelocity also updates. The sensor has its own in-world flag,
 * and moving or querying it works only while that flag is set.
 */
#include "game/actors/actor_physics.h"

#include <cmath>

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "framework/maths/clump_helpers.h"
#include "host/physics/kit_shapes.h"
#include "host/physics/kit_world.h"
#include "physics/interval_caster.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

namespace {

// Directions shorter than this count as zero, which keeps SetTransform from dividing by a
// vanishing length.
constexpr float kMinFacingLength = 0.000001f;

pkVector4 ToKit(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }

}  // namespace

CActorPhysics::CActorPhysics(IActorPhysicsOwner *owner, uint32_t physicalMode)
    : m_owner(owner), m_physicalMode(physicalMode)
{}

CActorPhysics::~CActorPhysics()
{
    delete m_entity;
    if (m_sensor) {
        // The world may already be gone at this point, so it is looked up again instead of being
        // remembered. The phantom has to leave the world before its reference is given up.
        if (m_sensorInWorld)
            if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
                world->RemovePhantom(m_sensor);
        m_sensor->RemoveReference();
    }
}

void CActorPhysics::CreateBody(ICollisionEventReceiver *receiver, uint32_t layer, uint32_t physicalMode,
                               float sensorRadius, RpClump *clump)
{
    m_physicalMode = physicalMode;
    // A second call replaces the body, and the new one is not in the world until AddToWorld is
    // called.
    delete m_entity;
    if (m_physicalMode) {
        m_entity = new CPhysicsEntity(CPhysicsEntityShape::Sphere);
        m_entity->SetShapeRadius(m_shapeRadius);
    } else {
        // Upright: infinite inertia keeps the capsule from ever tipping over.
        m_entity = new CPhysicsEntity(CPhysicsEntityShape::Capsule);
        // The segment runs one unit up from the body's origin. With the radius of 0.04 the capsule
        // reaches from y = -0.04 to y = 1.04, so the body's position lies near its foot, not at
        // its middle.
        m_entity->SetShapePointA(pkVector4(0.0f, 0.0f, 0.0f));
        m_entity->SetShapePointB(pkVector4(0.0f, 1.0f, 0.0f));
        m_entity->SetShapeRadius(m_shapeRadius);
        m_entity->SetInfiniteInertia(true);
    }
    if (clump)
        ComputeModelOffset(clump);
    m_entity->SetRestitution(0.0f);
    m_entity->SetUserObject(receiver);
    m_entity->SetCollisionLayer(layer);

    // The sensor is made once: a later call keeps the existing one with its first radius, layer
    // and receiver. The sign of the radius is dropped, so -2 gives a sphere of radius 2.
    if (sensorRadius != 0.0f && !m_sensor) {
        auto *const sphere = new pkSphereShape(std::fabs(sensorRadius));
        m_sensor = new pkShapePhantom(sphere, pkTransform::Identity(), layer);
        // Gives up the reference that came with new, so that the phantom alone decides how long
        // the shape lives.
        sphere->RemoveReference();
        m_sensor->AddProperty(0, receiver);
    }
}

void CActorPhysics::ReadAttributes(const AttributePacket &packet)
{
    if (!m_entity)
        return;
    m_entity->HandleAttributes(packet);
    // Set again after the packet has been handled, so that no restitution from the packet can stay
    // in force.
    m_entity->SetRestitution(0.0f);
}

void CActorPhysics::AddToWorld()
{
    if (m_entity)
        m_entity->AddToWorld();
}

void CActorPhysics::RemoveFromWorld()
{
    if (m_entity)
        m_entity->RemoveFromWorld();
}

bool CActorPhysics::IsInWorld() const { return m_entity && m_entity->IsInWorld(); }

void CActorPhysics::ComputeModelOffset(RpClump *clump)
{
    // A clump without a model has no sphere to stand the body in: the body keeps standing on
    // the model's origin rather than on the world's.
    if (!clump || RpClumpGetNumAtomics(clump) <= 0) {
        // A null clump leaves the earlier offset as it was.
        if (clump)
            m_modelOffset = RwV3d{0.0f, 0.0f, 0.0f};
        return;
    }
    RwSphere sphere;
    GetClumpBoundingSphere(&sphere, clump);
    RwV3d origin{0.0f, 0.0f, 0.0f};
    if (RwFrame *const frame = RpClumpGetFrame(clump))
        origin = RwFrameGetMatrix(frame)->pos;
    // For example, a sphere centre at (2, 1.5, 3) and a frame at (2, 0.5, 3) give the offset (0,
    // 1, 0).
    m_modelOffset = RwV3d{sphere.center.x - origin.x, sphere.center.y - origin.y, sphere.center.z - origin.z};
}

void CActorPhysics::SetTransform(const RwMatrix *matrix)
{
    if (!m_entity || !matrix)
        return;
    if (!m_owner || !m_owner->IsControlledByPlayer()) {
        m_entity->SetTransform(matrix);
        return;
    }
    const RwV3d at = matrix->at;
    const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    // A forward axis of (0, 0, 5) becomes the facing (0, 0, 1); one without usable length falls
    // back to +X, so the facing is never a zero vector here.
    m_facing = length < kMinFacingLength ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{at.x / length, at.y / length, at.z / length};
    m_entity->SetPositionKeepRotation(ToKit(matrix->pos), true);
}

RwMatrix CActorPhysics::GetTransform() const
{
    RwMatrix m{};
    if (!m_entity) {
        m.right = {1.0f, 0.0f, 0.0f};
        m.up = {0.0f, 1.0f, 0.0f};
        m.at = {0.0f, 0.0f, 1.0f};
        m.flags = rwMATRIXTYPEORTHONORMAL;
        return m;
    }
    if (!m_owner || !m_owner->IsControlledByPlayer()) {
        m_entity->GetMatrix(&m);
        return m;
    }
    const pkVector4 *const p = m_entity->GetPosition();
    // This is up cross facing: facing (1, 0, 0) gives right (0, 0, -1). The axes are orthonormal
    // as long as the facing is level.
    m.right = {m_facing.z, 0.0f, -m_facing.x};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = m_facing;
    m.pos = {p->x, p->y, p->z};
    // The fields were written directly, so RenderWare has to be told to bring the matrix flags up
    // to date.
    RwMatrixUpdate(&m);
    return m;
}

RwV3d CActorPhysics::GetVelocity() const
{
    if (!m_entity)
        return {0.0f, 0.0f, 0.0f};
    pkVector4 v;
    m_entity->GetLinearVelocity(v);
    return {v.x, v.y, v.z};
}

void CActorPhysics::DriveByVelocity(const RwV3d &v)
{
    if (!m_entity)
        return;
    // Without horizontal movement the last facing stays, so an actor that stops or only falls does
    // not turn. A velocity of (3, 0, 4) gives the facing (0.6, 0, 0.8).
    if (v.x != 0.0f || v.z != 0.0f) {
        const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        m_facing = RwV3d{v.x / length, v.y / length, v.z / length};
    }
    pkVector4 current;
    m_entity->GetLinearVelocity(current);
    m_entity->SetLinearVelocity(pkVector4(v.x, current.y, v.z));
}

void CActorPhysics::DriveByForce(const RwV3d &v)
{
    if (!m_entity)
        return;
    pkVector4 current;
    m_entity->GetLinearVelocity(current);
    const float mass = m_entity->GetMass();
    // With mass 2, a wanted speed of 3 and a current speed of 1 along an axis, the force there is
    // 4. Unlike DriveByVelocity this acts on the vertical axis too and leaves the facing alone.
    m_entity->ApplyForce(pkVector4(mass * (v.x - current.x), mass * (v.y - current.y), mass * (v.z - current.z)));
}

void CActorPhysics::SetSensorInWorld(bool in)
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!m_sensor || !world)
        return;
    // Acts only on a change of state, so repeated calls neither add nor remove the phantom twice.
    // Without a sensor or a world the flag keeps its value.
    if (in && !m_sensorInWorld)
        world->AddPhantom(m_sensor);
    else if (!in && m_sensorInWorld)
        world->RemovePhantom(m_sensor);
    m_sensorInWorld = in;
}

void CActorPhysics::SetSensorPosition(const RwV3d &position)
{
    // A position given while the sensor is out of the world is dropped, so put the sensor in first
    // and place it afterwards.
    if (m_sensor && m_sensorInWorld)
        m_sensor->SetPosition(ToKit(position));
}

uint32_t CActorPhysics::CollectSensorPairs()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!m_sensor || !m_sensorInWorld || !world || !m_sensor->GetWorld())
        return 0;
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    m_sensor->GetWorld()->GetPhantomPenetrations(m_sensor, collector);
    return collector.GetPairCount();
}

bool CActorPhysics::HasLineOfSight(const RwV3d &from, const RwV3d &to)
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // Without a physics world nothing can block the view, so the answer is true.
    return !world || !world->CastWorldRay(ToKit(from), ToKit(to));
}
