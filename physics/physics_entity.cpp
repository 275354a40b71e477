/*
 * Wraps one rigid body of the physics kit and keeps beside it the shape, owner, constraints and
 * centre of mass needed to make that body again. A change of shape goes through RebuildBody, which
 * swaps in a new body and carries those over, so a raw body pointer must not be kept across such a
 * change. Forces, impulses and velocities wake a sleeping body first. Moves go through MoveTo,
 * which either forces the pose or tests it and takes it back. HandleAttributes turns packet
 * commands into calls of the same setters.
 */
#include "physics/physics_entity.h"

#include "engine/core/frame.h"
#include "framework/entities/attribute_handler.h"
#include "physics/clump_convex.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_world.h"

#include <algorithm>
#include <cmath>

namespace {

bool ReadVector3(const CAttributeCommand &command, pkVector4 &out)
{
    float x, y, z;
    // All three numbers must be there; otherwise out keeps its old value and the caller skips the
    // command.
    if (!command.ReadFloat(x, 0) || !command.ReadFloat(y, 1) || !command.ReadFloat(z, 2))
        return false;
    out = pkVector4(x, y, z, 0.0f);
    return true;
}

}  // namespace

void PhysicsMatrixFromBody(RwMatrix *out, const pkQuaternion &rotation, const pkVector4 &position)
{
    // A copy is normalised because a quaternion whose length has drifted from 1 would give scaled
    // axes, while the matrix is flagged orthonormal below.
    pkQuaternion q = rotation;
    q.Normalize();
    const pkVector4 right = q.Rotate(pkVector4(1, 0, 0));
    const pkVector4 up = q.Rotate(pkVector4(0, 1, 0));
    const pkVector4 at = q.Rotate(pkVector4(0, 0, 1));
    out->right = RwV3d{right.x, right.y, right.z};
    out->up = RwV3d{up.x, up.y, up.z};
    out->at = RwV3d{at.x, at.y, at.z};
    out->pos = RwV3d{position.x, position.y, position.z};
    out->flags = rwMATRIXTYPEORTHONORMAL;
    out->pad1 = out->pad2 = out->pad3 = 0;
}

// The reverse of PhysicsMatrixFromBody for the rotation part. The axes are copied as they are, so
// the matrix should hold a pure rotation without scale.
pkQuaternion QuaternionFromMatrix(const RwMatrix *matrix)
{
    pkRotation r;
    r.column[0] = pkVector4(matrix->right.x, matrix->right.y, matrix->right.z);
    r.column[1] = pkVector4(matrix->up.x, matrix->up.y, matrix->up.z);
    r.column[2] = pkVector4(matrix->at.x, matrix->at.y, matrix->at.z);
    return r.ToQuaternion();
}

CPhysicsEntity::CPhysicsEntity(uint32_t kind)
{
    // A hull needs a clump, which this constructor does not get, so Hull becomes Sphere, as does a
    // kind above Capsule.
    m_shape.kind = kind == CPhysicsEntityShape::Hull ? uint32_t(CPhysicsEntityShape::Sphere) : kind;
    if (m_shape.kind > CPhysicsEntityShape::Capsule)
        m_shape.kind = CPhysicsEntityShape::Sphere;
    m_body = CreateRigidBody(nullptr);
}

CPhysicsEntity::CPhysicsEntity(RpClump *clump)
{
    m_shape.clump = clump;
    // Without a clump there are no vertices for a hull, so the entity starts as a sphere.
    m_shape.kind = clump ? uint32_t(CPhysicsEntityShape::Hull) : uint32_t(CPhysicsEntityShape::Sphere);
    m_body = CreateRigidBody(nullptr);
}

CPhysicsEntity::~CPhysicsEntity()
{
    // Body and constraints leave the world while this object still holds its references to them;
    // those are released further down.
    if (IsInWorld())
        RemoveFromWorld();
    // The handler must not call an owner whose body is gone.
    if (m_owner)
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
            if (CTovrandelCollisionHandler *const handler = world->GetCollisionHandler())
                handler->ForgetReceiver(m_owner);
    for (pkConstraint *constraint : m_constraints)
        constraint->RemoveReference();
    m_constraints.clear();
    if (m_body)
        m_body->RemoveReference();
}

// Returns a shape with one reference, which the caller must drop once a body has taken the shape.
pkShape *CPhysicsEntity::BuildShape() const
{
    if (m_shape.IsCapsule()) {
        const pkVector4 d = m_shape.pointB - m_shape.pointA;
        // The length is squared, so this catches ends less than 0.0001 apart, which give a capsule
        // no direction.
        if (d.LengthSquared3() < 1e-8f) {
            // Coincident ends: a sphere at point A.
            auto *const sphere = new pkSphereShape(m_shape.radius);
            pkTransform at;
            at.translation = pkVector4(m_shape.pointA.x, m_shape.pointA.y, m_shape.pointA.z);
            auto *const moved = new pkTransformShape(sphere, at);
            sphere->RemoveReference();
            return moved;
        }
        return new pkCapsuleShape(m_shape.pointA, m_shape.pointB, m_shape.radius);
    }
    return BuildShapeOfKind();
}

pkShape *CPhysicsEntity::BuildShapeOfKind() const
{
    if (m_shape.kind == CPhysicsEntityShape::Hull && m_shape.clump) {
        std::vector<pkVector4> all;
        // The vertices of all groups go into a single hull, so gaps between the parts of the clump
        // are filled. If no hull can be made of them, the sphere below stands in, with the radius
        // held at that time.
        for (const VertexGroup &group : GatherClumpVertices(m_shape.clump))
            all.insert(all.end(), group.vertices.begin(), group.vertices.end());
        if (pkConvexVerticesShape *const hull = CreateConvexShapeFromVertices(all))
            return hull;
    }
    return new pkSphereShape(m_shape.radius);
}

void CPhysicsEntity::ComputeMassProperties(pkRigidBody *body, float mass) const
{
    if (!body)
        return;
    if (m_shape.infiniteInertia) {
        body->SetMass(mass);
        // A zero inverse inertia means that no torque can turn the body, while its finite mass
        // still lets forces move it.
        body->SetInertiaInvLocal(pkRotation{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
        return;
    }
    pkMassProperties properties;
    switch (m_shape.kind) {
    case CPhysicsEntityShape::Capsule:
        pkInertiaTensorComputer::ComputeCapsuleVolumeMassProperties(m_shape.pointA, m_shape.pointB, m_shape.radius,
                                                                    mass, properties);
        break;
    case CPhysicsEntityShape::Hull: {
        // The clump's hull turns the body, even while the capsule flag gives it a capsule to
        // collide with.
        pkShape *const hull = m_shape.capsule ? BuildShapeOfKind() : nullptr;
        // Without the capsule flag the body's own shape is the one to measure. A hull built here
        // serves the computation alone and is released right after it.
        pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(hull ? hull : body->GetShape(), mass, properties);
        if (hull)
            hull->RemoveReference();
        break;
    }
    default:
        pkInertiaTensorComputer::ComputeSphereVolumeMassProperties(m_shape.radius, mass, properties);
        break;
    }
    body->SetMass(mass);
    body->SetInertiaLocal(properties.inertiaTensor);
}

pkRigidBody *CPhysicsEntity::CreateRigidBody(const pkRigidBody *previous) const
{
    pkRigidBodyCinfo info;
    if (previous) {
        // The old body's settings carry over, mass included; the shape, the centre of mass and the
        // inertia are replaced below.
        previous->GetCinfo(info);
    } else {
        info.mass = 1.0f;
        info.linearDamping = 0.1f;
        info.angularDamping = 0.05f;
        info.friction = 0.1f;
        info.restitution = 0.4f;
        info.motionType = PK_MOTION_DYNAMIC;
        info.deactivatorType = PK_DEACTIVATOR_SPATIAL;
        info.collisionFilterInfo = 0;
    }
    info.centerOfMass = m_centreOfMass + m_centreOfMassOffset;
    info.centerOfMass.w = 0.0f;
    // A placeholder, as the real inertia is computed from the shape once the body exists.
    info.inertiaTensor = pkRotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    pkShape *const shape = BuildShape();
    info.shape = shape;
    auto *const body = new pkRigidBody(info);
    ComputeMassProperties(body, info.mass);
    // The body holds the shape by now, so the reference from BuildShape can go.
    shape->RemoveReference();
    return body;
}

void CPhysicsEntity::RebuildBody()
{
    // Made first, while the old body is still there to read the settings from.
    pkRigidBody *const fresh = CreateRigidBody(m_body);
    const bool wasInWorld = IsInWorld();
    // Constraints leave the world along with the body, so their ends are changed while they are
    // not being solved.
    if (wasInWorld)
        RemoveFromWorld();
    for (pkConstraint *constraint : m_constraints) {
        // The body may be on either side of a constraint; the other end keeps its body.
        if (constraint->GetBodyA() == m_body)
            constraint->SetBodyA(fresh);
        else if (constraint->GetBodyB() == m_body)
            constraint->SetBodyB(fresh);
    }
    m_body->RemoveReference();
    m_body = fresh;
    // Has to follow the assignment of m_body, since it writes the owner into the current body.
    // AddToWorld comes last, so the body enters the world with its owner known.
    SetUserObject(m_owner);
    if (wasInWorld)
        AddToWorld();
}

void CPhysicsEntity::SetShapePointA(const pkVector4 &a)
{
    m_shape.pointA = pkVector4(a.x, a.y, a.z);
    // For other shapes the point is just stored, and is used when the capsule flag is switched on
    // later.
    if (m_shape.IsCapsule())
        RebuildBody();
}

void CPhysicsEntity::SetShapePointB(const pkVector4 &b)
{
    m_shape.pointB = pkVector4(b.x, b.y, b.z);
    if (m_shape.IsCapsule())
        RebuildBody();
}

void CPhysicsEntity::SetShapeRadius(float radius)
{
    m_shape.radius = radius;
    // A hull without the capsule flag does not use the radius, so storing it is enough.
    if (m_shape.IsCapsule() || m_shape.kind == CPhysicsEntityShape::Sphere)
        RebuildBody();
}

void CPhysicsEntity::AddToWorld()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world || !m_body)
        return;
    // The body goes in before the constraints that are tied to it; RemoveFromWorld goes the other
    // way round.
    world->AddEntity(m_body);
    for (pkConstraint *constraint : m_constraints)
        world->AddConstraint(constraint);
}

void CPhysicsEntity::RemoveFromWorld()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world || !m_body)
        return;
    for (pkConstraint *constraint : m_constraints)
        world->RemoveConstraint(constraint);
    world->RemoveEntity(m_body);
}

void CPhysicsEntity::AddConstraint(pkConstraint *constraint)
{
    if (!constraint)
        return;
    m_constraints.push_back(constraint);
    // The list holds a reference of its own until RemoveConstraint or the destructor. If the body
    // is not in the world, the constraint enters it later with AddToWorld.
    constraint->AddReference();
    if (IsInWorld())
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
            world->AddConstraint(constraint);
}

void CPhysicsEntity::RemoveConstraint(pkConstraint *constraint)
{
    const auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    // A constraint that is not in the list is left alone, so no reference is dropped that was
    // never taken here.
    if (it == m_constraints.end())
        return;
    if (IsInWorld())
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
            world->RemoveConstraint(constraint);
    m_constraints.erase(it);
    // Comes last, since it may be the final reference and free the constraint.
    constraint->RemoveReference();
}

void CPhysicsEntity::SetCollisionLayer(uint32_t layer)
{
    m_collisionLayer = layer;
    m_body->SetCollisionFilterInfo(layer);
}

void CPhysicsEntity::SetMotionType(uint32_t type)
{
    if (type > Fixed)
        return;
    // The types here count from 0 and the kit's from 1, so 0 is passed on as 1; values above Fixed
    // were turned away before.
    m_body->SetMotionType(pkMotionType(type + 1));
}

// Inertia depends on mass as well as shape, so both are set together.
void CPhysicsEntity::SetMass(float mass) { ComputeMassProperties(m_body, mass); }

void CPhysicsEntity::RefreshMaterials()
{
    if (IsInWorld()) {
        // Contacts that already exist are brought up to the new friction or restitution, and the
        // body is woken so that the change shows even if it was at rest.
        m_body->UpdateContactMaterials();
        m_body->Activate();
    }
}

void CPhysicsEntity::SetRestitution(float restitution)
{
    m_body->SetRestitution(restitution);
    RefreshMaterials();
}

void CPhysicsEntity::SetFriction(float friction)
{
    m_body->SetFriction(friction);
    RefreshMaterials();
}

void CPhysicsEntity::SetUserObject(ICollisionEventReceiver *owner)
{
    // Kept here as well as in property 0 of the body, so that RebuildBody can hand it to the next
    // body. A null owner removes the property, or does nothing if there is none.
    m_owner = owner;
    if (m_body->HasProperty(0)) {
        if (owner)
            m_body->EditProperty(0, owner);
        else
            m_body->RemoveProperty(0);
    } else if (owner) {
        m_body->AddProperty(0, owner);
    }
}

void CPhysicsEntity::SetCentreOfMass(const pkVector4 &centre)
{
    m_centreOfMass = pkVector4(centre.x, centre.y, centre.z);
    // Centre and offset are stored apart, so either can be replaced without losing the other:
    // centre (0, 1, 0) with offset (0, -0.5, 0) puts the centre of mass at (0, 0.5, 0).
    m_body->SetCenterOfMassLocal(m_centreOfMass + m_centreOfMassOffset);
}

void CPhysicsEntity::SetCentreOfMassOffset(const pkVector4 &offset)
{
    m_centreOfMassOffset = pkVector4(offset.x, offset.y, offset.z);
    m_body->SetCenterOfMassLocal(m_centreOfMass + m_centreOfMassOffset);
}

// Called ahead of the forces, impulses and velocities below, so that a body the kit has put to
// sleep responds to them. Outside the world it does nothing.
void CPhysicsEntity::WakeInWorld()
{
    if (IsInWorld() && !m_body->IsActive())
        m_body->Activate();
}

// Returns whether the body was moved. A forced move takes the pose without a test; an unforced one
// in the world is undone if the body would overlap something there.
bool CPhysicsEntity::MoveTo(const pkVector4 &position, const pkQuaternion &rotation, bool forced)
{
    if (forced) {
        WakeInWorld();
        m_body->SetPositionAndRotation(position, rotation);
        return true;
    }
    // Outside the world there is nothing to overlap, so the position is accepted without a test.
    if (!IsInWorld()) {
        m_rememberedPosition = position;
        m_body->SetPosition(position);
        return true;
    }
    // Fetched now, because the body has left its world by the time the query needs it.
    pkWorld *const world = m_body->GetWorld();
    const pkVector4 oldPosition = m_body->GetPosition();
    const pkQuaternion oldRotation = m_body->GetRotation();
    // The body is out of the world while it is tested at the new pose, and goes back in at
    // whichever pose it ends up with.
    RemoveFromWorld();
    m_body->SetPositionAndRotation(position, rotation);
    CBoolCollisionCollector collector;
    world->GetPenetrations(m_body, collector, kMovePenetrationTolerance);
    if (collector.IsFound())
        m_body->SetPositionAndRotation(oldPosition, oldRotation);
    AddToWorld();
    return !collector.IsFound();
}

bool CPhysicsEntity::SetPositionKeepRotation(const pkVector4 &position, bool forced)
{
    return MoveTo(position, m_body->GetRotation(), forced);
}

void CPhysicsEntity::SetTransform(const RwMatrix *matrix)
{
    if (!matrix)
        return;
    // Forced, so the matrix is taken even where the body overlaps another.
    m_rememberedPosition = pkVector4(matrix->pos.x, matrix->pos.y, matrix->pos.z);
    MoveTo(m_rememberedPosition, QuaternionFromMatrix(matrix), true);
}

void CPhysicsEntity::KeyframeToMatrix(const RwMatrix *matrix)
{
    if (!matrix)
        return;
    m_rememberedPosition = pkVector4(matrix->pos.x, matrix->pos.y, matrix->pos.z);
    // Unlike SetTransform, this does not jump: the body gets the velocities that bring it to the
    // pose in one physics step, so a distance d becomes a speed of d times kStepsPerSecond.
    pkKeyFrameUtility::ApplyHardKeyFrame(m_rememberedPosition, QuaternionFromMatrix(matrix),
                                         float(CPhysicsWorld::kStepsPerSecond), m_body);
}

void CPhysicsEntity::ApplyForce(const pkVector4 &force)
{
    WakeInWorld();
    m_body->ApplyForce(force);
}
void CPhysicsEntity::ApplyForceAtPoint(const pkVector4 &force, const pkVector4 &point)
{
    WakeInWorld();
    m_body->ApplyForceAtPoint(force, point);
}
void CPhysicsEntity::ApplyLinearImpulse(const pkVector4 &impulse)
{
    WakeInWorld();
    m_body->ApplyLinearImpulse(impulse);
}
void CPhysicsEntity::ApplyPointImpulse(const pkVector4 &impulse, const pkVector4 &point)
{
    WakeInWorld();
    m_body->ApplyPointImpulse(impulse, point);
}
void CPhysicsEntity::ApplyAngularImpulse(const pkVector4 &impulse)
{
    WakeInWorld();
    m_body->ApplyAngularImpulse(impulse);
}
void CPhysicsEntity::ApplyTorque(const pkVector4 &torque)
{
    WakeInWorld();
    m_body->ApplyTorque(torque);
}
void CPhysicsEntity::SetLinearVelocity(const pkVector4 &v)
{
    WakeInWorld();
    m_body->SetLinearVelocity(v);
}
void CPhysicsEntity::SetAngularVelocity(const pkVector4 &w)
{
    WakeInWorld();
    m_body->SetAngularVelocity(w);
}

// Points into the current body, so it must not be kept across a rebuild.
const pkVector4 *CPhysicsEntity::GetPosition() const { return &m_body->GetPosition(); }
float CPhysicsEntity::GetSpeed() const { return m_body->GetLinearVelocity().Length3(); }

float CPhysicsEntity::GetMass() const
{
    const float inverse = m_body->GetMassInv();
    // An inverse mass of 0 stands for a body that forces cannot move, and is reported as mass 0 to
    // avoid the division; an inverse of 0.25 gives 4.
    return inverse == 0.0f ? 0.0f : 1.0f / inverse;
}

void CPhysicsEntity::GetLinearVelocity(pkVector4 &out) const { out = m_body->GetLinearVelocity(); }
void CPhysicsEntity::GetAngularVelocity(pkVector4 &out) const { out = m_body->GetAngularVelocity(); }
pkVector4 CPhysicsEntity::GetPointVelocity(const pkVector4 &point) const { return m_body->GetPointVelocity(point); }
pkVector4 CPhysicsEntity::GetWorldAxisX() const { return m_body->GetRotation().Rotate(pkVector4(1, 0, 0)); }
pkVector4 CPhysicsEntity::GetWorldAxisY() const { return m_body->GetRotation().Rotate(pkVector4(0, 1, 0)); }
pkVector4 CPhysicsEntity::GetWorldAxisZ() const { return m_body->GetRotation().Rotate(pkVector4(0, 0, 1)); }

void CPhysicsEntity::GetMatrix(RwMatrix *out) const
{
    if (out)
        PhysicsMatrixFromBody(out, m_body->GetRotation(), m_body->GetPosition());
}

RwFrame *CPhysicsEntity::UpdateFrame(RwFrame *frame) const
{
    if (!frame)
        return nullptr;
    GetMatrix(RwFrameGetMatrix(frame));
    // Tells the objects attached to the frame that its matrix was written directly.
    RwFrameUpdateObjects(frame);
    return frame;
}

const pkAabb &CPhysicsEntity::ComputeAabb()
{
    // The box is taken with a tolerance of 0.1 and kept in m_box, so the returned reference shows
    // the new values after the next call. A body without a shape leaves the last box in place.
    if (const pkShape *const shape = m_body->GetShape())
        shape->GetAabb(m_body->GetTransform(), 0.1f, m_box);
    return m_box;
}

void CPhysicsEntity::HandleAttributes(const AttributePacket &packet)
{
    // Transforms from the system section are applied in a first pass, so the body is at its new
    // pose before its own commands are handled in the order of the packet.
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdSetTransform)
            continue;
        RwMatrix matrix;
        if (it.GetCommand().ReadMatrix(matrix))
            SetTransform(&matrix);
    }
    for (AttributeIterator it(packet, kSectionName); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float f;
        uint32_t u;
        pkVector4 v;
        switch (command.GetCommandId()) {
        case kCmdCentreOfMass:
            if (ReadVector3(command, v))
                SetCentreOfMass(v);
            break;
        case kCmdMass:
            if (command.ReadFloat(f))
                SetMass(f);
            break;
        case kCmdRadius:
            if (command.ReadFloat(f))
                SetShapeRadius(f);
            break;
        case kCmdLinearDamping:
            if (command.ReadFloat(f))
                m_body->SetLinearDamping(f);
            break;
        case kCmdLinearVelocity:
            if (ReadVector3(command, v))
                SetLinearVelocity(v);
            break;
        case kCmdAngularDamping:
            if (command.ReadFloat(f))
                m_body->SetAngularDamping(f);
            break;
        case kCmdAngularVelocity:
            if (ReadVector3(command, v))
                SetAngularVelocity(v);
            break;
        case kCmdFriction:
            if (command.ReadFloat(f))
                SetFriction(f);
            break;
        case kCmdRestitution:
            if (command.ReadFloat(f))
                SetRestitution(f);
            break;
        case kCmdMotionType:
            if (command.ReadUInt32(u))
                SetMotionType(u);
            break;
        case kCmdDeactivation:
            if (command.ReadUInt32(u)) {
                // Zero keeps the body from ever being put to sleep; other values allow it. The
                // type is set only when it differs from the current one.
                const pkDeactivatorType kind = u == 0 ? PK_DEACTIVATOR_NEVER : PK_DEACTIVATOR_SPATIAL;
                if (kind != m_body->GetDeactivatorType())
                    m_body->SetDeactivatorType(kind);
            }
            break;
        case kCmdCapsuleFlag:
            // Compared as truth values, so a 2 after a 1 is no change and does not rebuild the
            // body.
            if (command.ReadUInt32(u) && (u != 0) != m_shape.capsule) {
                m_shape.capsule = u != 0;
                RebuildBody();
            }
            break;
        case kCmdPointA:
            if (ReadVector3(command, v))
                SetShapePointA(v);
            break;
        case kCmdPointB:
            if (ReadVector3(command, v))
                SetShapePointB(v);
            break;
        default:
            break;
        }
    }
}

// The part of the velocity along the matrix's horizontal heading, negative when moving backwards.
// Height plays no part: with at (0, 0.6, 0.8) and velocity (0, 5, 4) the length is 0.8 and the
// result 4. A matrix that points straight up or down has no heading and gives 0.
float ForwardSpeed(const CPhysicsEntity *entity, const RwMatrix *matrix)
{
    const float fx = matrix->at.x, fz = matrix->at.z;
    const float length = std::sqrt(fx * fx + fz * fz);
    if (length <= 1e-6f)
        return 0.0f;
    pkVector4 velocity;
    entity->GetLinearVelocity(velocity);
    return (velocity.x * fx + velocity.z * fz) / length;
}

void SetFrameFromRigidBody(RwFrame *frame, const pkRigidBody *body)
{
    const pkQuaternion q = body->GetRotation();
    // q and -q are the same rotation: the axis turns with the sign of w, so that the angle
    // from |w| (at most 180 degrees) rotates the right way.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    // Half the angle is the arc cosine of |w|, and 57.295776 turns radians into degrees: |w| =
    // 0.7071 gives 90. Rounding can push |w| just above 1, where acos has no value, hence the
    // limit.
    const float angle = 2.0f * std::acos(std::min(std::fabs(q.w), 1.0f)) * 57.295776f;
    RwV3d axis = {sign * q.x, sign * q.y, sign * q.z};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // Without rotation the vector part is zero and cannot be normalised; at angle 0 any unit axis
    // serves.
    if (angle == 0.0f || length <= 1e-12f)
        axis = RwV3d{0.0f, 0.0f, 1.0f};
    else
        axis = RwV3d{axis.x / length, axis.y / length, axis.z / length};
    RwMatrix pose;
    RwMatrixSetIdentity(&pose);
    RwMatrixRotate(&pose, &axis, angle, rwCOMBINEREPLACE);
    const pkVector4 &position = body->GetPosition();
    const RwV3d translation = {position.x, position.y, position.z};
    // Applied after the rotation, so the position is not itself turned.
    RwMatrixTranslate(&pose, &translation, rwCOMBINEPOSTCONCAT);
    RwFrameTransform(frame, &pose, rwCOMBINEREPLACE);
}
