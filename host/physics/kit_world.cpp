/*
 * Runs rigid bodies, sensor volumes and ball joints on top of a Bullet world and answers ray,
 * sweep and overlap queries against it. A pkWorldObject owns one Bullet collision object whose
 * user pointer leads back to it, and that is how callbacks and results are turned into kit
 * objects. The world keeps a reference to what is added and sets its m_world. Changes that affect
 * how Bullet files an object take it out and put it back. StepDeltaTime moves keyframed bodies,
 * steps Bullet, gathers contact events and then calls the listeners. Positions are body origins on
 * the kit side and centres of mass on Bullet's side.
 */
#include "host/physics/kit_world.h"

#include "host/physics/kit_bullet.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <LinearMath/btTransformUtil.h>

#include <algorithm>
#include <cmath>
#include <set>

// The Bullet half of a world object, deleted with it. Both pointers may be null: the object until
// the derived constructor has made it, the compound when the kit shape's own Bullet shape is used
// directly.
struct pkWorldObjectData {
    btCollisionObject *object = nullptr;     // a btRigidBody for bodies
    btCompoundShape *offsetShape = nullptr;  // bodies whose centre of mass is off their origin
};

namespace {

// The user pointer is a bare void pointer cast straight to pkWorldObject, so whoever sets it must
// first cast to that base, as both constructors do. Null comes back for a null object and for one
// with no user pointer.
const pkWorldObject *KitObject(const btCollisionObject *object)
{
    return object ? static_cast<const pkWorldObject *>(object->getUserPointer()) : nullptr;
}

// The mesh behind a simulation shape that is one, else null.
const pkMeshShape *MeshOf(const btCollisionShape *shape)
{
    // Only the outermost shape is looked at. A body with an offset centre of mass carries a
    // compound around its shape, so it gives null here and its results carry the invalid key.
    if (!shape || shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return nullptr;
    const auto *const kit = static_cast<const pkShape *>(shape->getUserPointer());
    return kit && kit->GetType() == PK_SHAPE_MESH ? static_cast<const pkMeshShape *>(kit) : nullptr;
}

// Turns Bullet's part and triangle numbers into a shape key. Bullet reports -1 where no triangle
// is involved, which gives the invalid key. The part number goes through GetKitSubpart first
// because Bullet's numbering leaves out empty subparts: if subpart 0 is empty, Bullet's part 0 is
// kit subpart 1.
pkShapeKey KeyOf(const pkMeshShape *mesh, int partId, int index)
{
    if (!mesh || partId < 0 || index < 0)
        return PK_INVALID_SHAPE_KEY;
    return mesh->MakeKey(mesh->GetKitSubpart(partId), index);
}

btVector3 Rotated(const btQuaternion &q, const pkVector4 &v) { return quatRotate(q, ToBt(v)); }

bool IsZero3(const pkVector4 &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// World data

struct pkWorldData;

namespace {

// Decides which pairs the broad phase may form. It holds the world rather than the filter, so a
// filter set later is used without registering the callback again.
class FilterCallback final : public btOverlapFilterCallback {
public:
    explicit FilterCallback(pkWorld *world) : m_world(world) {}

    bool needBroadphaseCollision(btBroadphaseProxy *p0, btBroadphaseProxy *p1) const override
    {
        // The simulation's own groups first: fixed bodies never pair with each other.
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        const pkCollisionFilter *const filter = m_world->GetCollisionFilter();
        if (!filter)
            return true;
        const pkWorldObject *const a = KitObject(static_cast<const btCollisionObject *>(p0->m_clientObject));
        const pkWorldObject *const b = KitObject(static_cast<const btCollisionObject *>(p1->m_clientObject));
        // Once a filter is set, both sides must be kit objects, since the filter can only be asked
        // about those.
        return a && b && filter->IsCollisionEnabled(*a, *b);
    }

private:
    pkWorld *m_world;
};

}  // namespace

// Member order matters: the world is built from the dispatcher, broad phase, solver and
// configuration, so it comes after them and is destroyed before them. The four lists are the kit's
// own record of what was added; the listeners in it are plain pointers without a reference.
struct pkWorldData {
    FilterCallback filterCallback;  // first made, last gone: the broad phase asks it to the end
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<pkCollisionListener *> listeners;
    std::vector<pkRigidBody *> bodies;
    std::vector<pkShapePhantom *> phantoms;
    std::vector<pkConstraint *> constraints;

    explicit pkWorldData(pkWorld *owner) : filterCallback(owner)
    {
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filterCallback);
    }
};

// ---------------------------------------------------------------------------------------------
// World objects

pkWorldObject::pkWorldObject(Kind kind, const pkShape *shape) : m_kind(kind), m_shape(shape)
{
    pkEnsureBulletAllocator();
    if (m_shape)
        m_shape->AddReference();
    // The Bullet object itself is left null here. The derived constructors fill it in, and code
    // that may run before then has to test for it.
    m_data = new pkWorldObjectData;
}

pkWorldObject::~pkWorldObject()
{
    if (m_data) {
        // The collision object goes before the compound it points at, and the kit shape is
        // released last because the compound or the object may still refer to the Bullet shape
        // behind it. The world holds a reference to what it contains, so an object reaches this
        // point only after it has been removed.
        delete m_data->object;
        delete m_data->offsetShape;
        delete m_data;
    }
    if (m_shape)
        m_shape->RemoveReference();
}

void pkWorldObject::SetCollisionFilterInfo(uint32_t info)
{
    if (info == m_filterInfo)
        return;
    m_filterInfo = info;
    // The broad phase keeps the pairs it has: take the object out and put it back so that
    // every pair is asked again.
    if (m_world && m_data->object && m_data->object->getBroadphaseHandle()) {
        btDiscreteDynamicsWorld &world = m_world->GetData()->world;
        if (auto *const body = btRigidBody::upcast(m_data->object)) {
            world.removeRigidBody(body);
            world.addRigidBody(body);
            // Entering the world again is followed by setting gravity again, as in the other
            // places that re-add a body, so the body keeps the kit world's value.
            body->setGravity(ToBt(m_world->GetGravity()));
        } else {
            world.removeCollisionObject(m_data->object);
            // Phantoms must return with the same group and mask that AddPhantom used, or they
            // would pair differently after a filter change.
            world.addCollisionObject(m_data->object, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        }
    }
}

bool pkWorldObject::HasProperty(uint32_t key) const
{
    return std::any_of(m_properties.begin(), m_properties.end(), [key](const auto &p) { return p.first == key; });
}

// Null means either that the key is absent or that its stored value is null; HasProperty tells the
// two apart.
void *pkWorldObject::GetProperty(uint32_t key) const
{
    for (const auto &p : m_properties)
        if (p.first == key)
            return p.second;
    return nullptr;
}

// The first value wins: adding a key that is already there changes nothing. EditProperty is the
// way to replace a value, and it in turn does nothing for an absent key, so keys stay unique.
void pkWorldObject::AddProperty(uint32_t key, void *value)
{
    if (!HasProperty(key))
        m_properties.emplace_back(key, value);
}

void pkWorldObject::EditProperty(uint32_t key, void *value)
{
    for (auto &p : m_properties)
        if (p.first == key)
            p.second = value;
}

void pkWorldObject::RemoveProperty(uint32_t key)
{
    m_properties.erase(
        std::remove_if(m_properties.begin(), m_properties.end(), [key](const auto &p) { return p.first == key; }),
        m_properties.end());
}

// ---------------------------------------------------------------------------------------------
// Rigid bodies

namespace {

bool IsStaticOrKeyframed(pkMotionType type) { return type == PK_MOTION_FIXED || type == PK_MOTION_KEYFRAMED; }

}  // namespace

// The order of steps matters. The filter number is only stored, as there is no Bullet object yet;
// the body then needs a shape to be created at all, and the pose is set through
// RebuildCollisionShape, which already knows the centre of mass. SetMotionType comes before the
// velocities because it clears them for a fixed body.
pkRigidBody::pkRigidBody(const pkRigidBodyCinfo &info)
    : pkWorldObject(RIGID_BODY, info.shape), m_motionType(info.motionType), m_deactivator(info.deactivatorType),
      m_centerOfMass(info.centerOfMass), m_mass(info.mass)
{
    SetCollisionFilterInfo(info.collisionFilterInfo);
    btCollisionShape *shape = pkGetBulletShape(info.shape);
    if (!shape) {
        // A body needs some shape to live in the simulation: an empty one meets nothing.
        m_data->offsetShape = new btCompoundShape(false, 0);
        shape = m_data->offsetShape;
    }
    // Made with zero mass at first; SetMotionType below gives the body its real mass and inertia
    // through UpdateMassProps.
    btRigidBody::btRigidBodyConstructionInfo ci(0.0f, nullptr, shape);
    auto *const body = new btRigidBody(ci);
    body->setUserPointer(static_cast<pkWorldObject *>(this));
    m_data->object = body;
    // Only the diagonal of the tensor is kept. Off-diagonal terms are dropped, so the inertia is
    // taken to be aligned with the body's axes.
    m_inertiaDiagonal =
        pkVector4(info.inertiaTensor.column[0].x, info.inertiaTensor.column[1].y, info.inertiaTensor.column[2].z);
    pkTransform pose;
    pose.translation = info.position;
    pose.rotation = info.rotation;
    RebuildCollisionShape(pose);
    m_linearDamping = info.linearDamping;
    m_angularDamping = info.angularDamping;
    ApplyDamping();
    body->setFriction(info.friction);
    body->setRestitution(info.restitution);
    SetMotionType(info.motionType);
    body->setLinearVelocity(ToBt(info.linearVelocity));
    body->setAngularVelocity(ToBt(info.angularVelocity));
    SetDeactivatorType(info.deactivatorType);
}

pkRigidBody::~pkRigidBody() = default;

void pkRigidBody::GetCinfo(pkRigidBodyCinfo &out) const
{
    out.shape = GetShape();
    out.collisionFilterInfo = GetCollisionFilterInfo();
    out.position = GetPosition();
    out.rotation = GetRotation();
    out.linearVelocity = GetLinearVelocity();
    out.angularVelocity = GetAngularVelocity();
    out.inertiaTensor =
        pkRotation{{{m_inertiaDiagonal.x, 0, 0}, {0, m_inertiaDiagonal.y, 0}, {0, 0, m_inertiaDiagonal.z}}};
    out.centerOfMass = m_centerOfMass;
    // The stored mass, not GetMass, which reports 0 for fixed and keyframed bodies. A body made
    // again from this description can therefore be turned dynamic with its proper mass.
    out.mass = m_mass;
    out.linearDamping = GetLinearDamping();
    out.angularDamping = GetAngularDamping();
    out.friction = GetFriction();
    out.restitution = GetRestitution();
    out.motionType = m_motionType;
    out.deactivatorType = m_deactivator;
}

// Swaps the Bullet shape to suit the current centre of mass and then puts the body's origin at the
// given pose. The caller must read that pose before changing m_centerOfMass, because GetTransform
// works it out from the old value.
void pkRigidBody::RebuildCollisionShape(const pkTransform &pose)
{
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    btCollisionShape *const own = pkGetBulletShape(GetShape());
    if (!own)
        return;
    pkWorld *const world = m_world;
    // The body leaves the world while its shape changes, so that no pair or contact made with the
    // old shape outlives it and the broad phase takes a new box on the way back in.
    if (world)
        world->GetData()->world.removeRigidBody(body);
    delete m_data->offsetShape;
    m_data->offsetShape = nullptr;
    if (IsZero3(m_centerOfMass)) {
        body->setCollisionShape(own);
    } else {
        // The simulation puts a body's origin at its centre of mass: the shape is moved the
        // other way.
        m_data->offsetShape = new btCompoundShape(false, 1);
        btTransform shift;
        shift.setIdentity();
        // With a centre of mass at (0, 1, 0) the shape is shifted by (0, -1, 0), while Place puts
        // the Bullet origin 1 higher, so the shape ends up where the kit's pose says.
        shift.setOrigin(-ToBt(m_centerOfMass));
        m_data->offsetShape->addChildShape(shift, own);
        body->setCollisionShape(m_data->offsetShape);
    }
    Place(pose.translation, pose.rotation);
    if (world) {
        world->GetData()->world.addRigidBody(body);
        body->setGravity(ToBt(world->GetGravity()));
    }
}

// The inverse of what Place does: the rotated centre of mass is taken off Bullet's origin. A body
// at (5, 0, 0), unrotated, with its centre of mass at (0, 1, 0) sits at (5, 1, 0) in Bullet and is
// reported at (5, 0, 0).
pkTransform pkRigidBody::GetTransform() const
{
    const btTransform &t = m_data->object->getWorldTransform();
    const btQuaternion q = t.getRotation();
    pkTransform out;
    out.rotation = FromBt(q);
    out.translation = FromBt(t.getOrigin() - Rotated(q, m_centerOfMass));
    return out;
}

const pkVector4 &pkRigidBody::GetPosition() const
{
    // The reference returned is to a member that is refilled on every call, so a caller who keeps
    // it sees the value change at the next call. Copy it to remember an old position.
    m_position = GetTransform().translation;
    return m_position;
}

pkQuaternion pkRigidBody::GetRotation() const { return FromBt(m_data->object->getWorldTransform().getRotation()); }

bool pkRigidBody::SetPositionAndRotation(const pkVector4 &position, const pkQuaternion &rotation)
{
    // A fixed body can be placed freely until it is in a world and then stays put; the result is
    // false when the move was refused. The kit's own rebuilding calls Place directly and is not
    // held back by this.
    if (m_motionType == PK_MOTION_FIXED && m_world)
        return false;
    Place(position, rotation);
    return true;
}

void pkRigidBody::Place(const pkVector4 &position, const pkQuaternion &rotation)
{
    btQuaternion q = ToBt(rotation);
    // A zero or non-finite rotation becomes the identity, since normalizing it would divide by
    // zero or spread NaN into the pose. The test is written with a negation so that NaN fails it
    // too.
    if (!(q.length2() > 0.0f) || !std::isfinite(q.length2()))
        q = btQuaternion::getIdentity();
    q.normalize();
    // Bullet's origin is the centre of mass, so the local offset is turned by the new rotation and
    // added to the body's position.
    const btTransform t(q, ToBt(position) + quatRotate(q, ToBt(m_centerOfMass)));
    m_data->object->setWorldTransform(t);
    // The interpolation pose jumps along with the real one, so that the simulation does not read
    // the placement as motion between the two.
    m_data->object->setInterpolationWorldTransform(t);
    // Refreshes the box at once, so that queries before the next step find the body at its new
    // place. While RebuildCollisionShape has the body out of the world there is no handle, and the
    // box is made on entry instead.
    if (m_world && m_data->object->getBroadphaseHandle())
        m_world->GetData()->world.updateSingleAabb(m_data->object);
}

bool pkRigidBody::SetPosition(const pkVector4 &position) { return SetPositionAndRotation(position, GetRotation()); }
bool pkRigidBody::SetRotation(const pkQuaternion &rotation) { return SetPositionAndRotation(GetPosition(), rotation); }

// Carries the motion type, mass and inertia over to Bullet. The kit's own m_mass and
// m_inertiaDiagonal are left as they are, so changing a body to fixed and back to dynamic brings
// its values back.
void pkRigidBody::UpdateMassProps()
{
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    int flags =
        body->getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (m_motionType == PK_MOTION_FIXED)
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    else if (m_motionType == PK_MOTION_KEYFRAMED)
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body->setCollisionFlags(flags);
    // Zero mass is Bullet's way of saying immovable: the inverse mass becomes 0. A dynamic body
    // whose mass is zero, negative or NaN ends up here as well.
    if (IsStaticOrKeyframed(m_motionType) || !(m_mass > 0.0f)) {
        body->setMassProps(0.0f, btVector3(0, 0, 0));
    } else {
        pkVector4 inertia = m_inertiaDiagonal;
        if (m_motionType == PK_MOTION_SPHERE_INERTIA || m_motionType == PK_MOTION_STABILIZED_SPHERE_INERTIA) {
            // The sphere types use one moment for all axes, the largest: (1, 2, 3) becomes (3, 3,
            // 3), so the body turns no more easily about any axis than its real inertia allows.
            const float i = std::max({inertia.x, inertia.y, inertia.z});
            inertia = pkVector4(i, i, i);
        }
        body->setMassProps(m_mass, ToBt(inertia));
    }
    // Bullet keeps the inverse inertia in world space as well; it has to be worked out again after
    // the local values change.
    body->updateInertiaTensor();
}

void pkRigidBody::SetMotionType(pkMotionType type)
{
    // A value outside the enumeration's range is treated as dynamic.
    if (type < PK_MOTION_DYNAMIC || type > PK_MOTION_FIXED)
        type = PK_MOTION_DYNAMIC;
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    pkWorld *const world = m_world;
    // The simulation sorts bodies by kind when they enter it.
    if (world)
        world->GetData()->world.removeRigidBody(body);
    m_motionType = type;
    UpdateMassProps();
    if (type == PK_MOTION_FIXED) {
        body->setLinearVelocity(btVector3(0, 0, 0));
        body->setAngularVelocity(btVector3(0, 0, 0));
    }
    // Keyframed bodies are kept awake whatever their deactivator says, so the activation state has
    // to be worked out again for the new type.
    SetDeactivatorType(m_deactivator);
    if (world) {
        world->GetData()->world.addRigidBody(body);
        body->setGravity(ToBt(world->GetGravity()));
    }
}

// Reports 0 for fixed and keyframed bodies even though m_mass keeps the value it was given.
float pkRigidBody::GetMass() const { return IsStaticOrKeyframed(m_motionType) ? 0.0f : m_mass; }
float pkRigidBody::GetMassInv() const { return static_cast<btRigidBody *>(m_data->object)->getInvMass(); }

void pkRigidBody::SetMass(float mass)
{
    m_mass = mass;
    UpdateMassProps();
}

void pkRigidBody::SetInertiaLocal(const pkRotation &inertia)
{
    m_inertiaDiagonal = pkVector4(inertia.column[0].x, inertia.column[1].y, inertia.column[2].z);
    UpdateMassProps();
}

// Writes the inverse straight to Bullet and stores its reciprocal, so that a later UpdateMassProps
// gives the same values. An inverse of 0.5 is stored as 2; an inverse of 0, meaning no turning
// about that axis, is stored as 0, which Bullet again reads as an inverse of 0.
void pkRigidBody::SetInertiaInvLocal(const pkRotation &inverse)
{
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    body->setInvInertiaDiagLocal(btVector3(inverse.column[0].x, inverse.column[1].y, inverse.column[2].z));
    body->updateInertiaTensor();
    const auto inv = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
    m_inertiaDiagonal = pkVector4(inv(inverse.column[0].x), inv(inverse.column[1].y), inv(inverse.column[2].z));
}

pkVector4 pkRigidBody::GetInertiaInvDiagonal() const
{
    return FromBt(static_cast<btRigidBody *>(m_data->object)->getInvInertiaDiagLocal());
}

void pkRigidBody::SetCenterOfMassLocal(const pkVector4 &centre)
{
    // The pose is read while the old centre of mass is still in force. Read after the assignment,
    // it would subtract the new offset from the old Bullet origin and the body would jump.
    const pkTransform pose = GetTransform();
    m_centerOfMass = pkVector4(centre.x, centre.y, centre.z);
    RebuildCollisionShape(pose);
}

pkVector4 pkRigidBody::GetLinearVelocity() const
{
    return FromBt(static_cast<btRigidBody *>(m_data->object)->getLinearVelocity());
}
pkVector4 pkRigidBody::GetAngularVelocity() const
{
    return FromBt(static_cast<btRigidBody *>(m_data->object)->getAngularVelocity());
}
void pkRigidBody::SetLinearVelocity(const pkVector4 &v)
{
    if (m_motionType != PK_MOTION_FIXED)
        static_cast<btRigidBody *>(m_data->object)->setLinearVelocity(ToBt(v));
}
void pkRigidBody::SetAngularVelocity(const pkVector4 &w)
{
    if (m_motionType != PK_MOTION_FIXED)
        static_cast<btRigidBody *>(m_data->object)->setAngularVelocity(ToBt(w));
}

pkVector4 pkRigidBody::GetPointVelocity(const pkVector4 &point) const
{
    const auto *const body = static_cast<const btRigidBody *>(m_data->object);
    // Bullet wants the arm from the centre of mass, not from the body's origin, and adds angular
    // velocity cross arm to the linear velocity. Turning at (0, 0, 2) with an arm of (1, 0, 0)
    // adds (0, 2, 0).
    return FromBt(body->getVelocityInLocalPoint(ToBt(point) - body->getCenterOfMassPosition()));
}

void pkRigidBody::SetLinearDamping(float d)
{
    m_linearDamping = d;
    ApplyDamping();
}
void pkRigidBody::SetAngularDamping(float d)
{
    m_angularDamping = d;
    ApplyDamping();
}

namespace {

// The simulation takes the share of the velocity lost over a whole second, which it keeps
// between 0 and 1, and scales the velocity by (1 - share) ^ step each step. A rate d loses
// 1 - exp(-d) of it in a second; a negative or non-finite rate damps nothing. Handed the rate
// itself, every rate of 1 and above would stop the body's motion dead each step (an angular
// rate of 3 would leave the body turned wherever a torque left it, however springs pushed).
float DampingShare(float rate)
{
    // The negation sends NaN here as well as zero and negative rates. As an example of the line
    // below, a rate of 0.5 gives a share of about 0.39, and a rate of 3 gives about 0.95.
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return 0.0f;
    return 1.0f - std::exp(-rate);
}

}  // namespace

// The damping fields keep the rates as they were given, and only the converted shares go to
// Bullet, so the getters can return the caller's own numbers.
void pkRigidBody::ApplyDamping()
{
    static_cast<btRigidBody *>(m_data->object)->setDamping(DampingShare(m_linearDamping), DampingShare(m_angularDamping));
}
float pkRigidBody::GetFriction() const { return m_data->object->getFriction(); }
float pkRigidBody::GetRestitution() const { return m_data->object->getRestitution(); }
void pkRigidBody::SetFriction(float f) { m_data->object->setFriction(f); }
void pkRigidBody::SetRestitution(float r) { m_data->object->setRestitution(r); }

void pkRigidBody::SetDeactivatorType(pkDeactivatorType type)
{
    // The requested type is stored even when a keyframed body overrides it, so that SetMotionType
    // can apply it once the body is no longer keyframed.
    m_deactivator = type;
    btCollisionObject *const object = m_data->object;
    // The state has to be forced: Bullet's ordinary setActivationState ignores requests to leave
    // DISABLE_DEACTIVATION.
    if (type == PK_DEACTIVATOR_NEVER || m_motionType == PK_MOTION_KEYFRAMED)
        object->forceActivationState(DISABLE_DEACTIVATION);
    else if (object->getActivationState() == DISABLE_DEACTIVATION)
        object->forceActivationState(ACTIVE_TAG);
}

// Forces and torques gather until the next step uses and clears them, whereas the impulse methods
// below change the velocity at once. None of these methods wakes a sleeping body; call Activate
// for that.
void pkRigidBody::ApplyForce(const pkVector4 &force)
{
    static_cast<btRigidBody *>(m_data->object)->applyCentralForce(ToBt(force));
}

void pkRigidBody::ApplyForceAtPoint(const pkVector4 &force, const pkVector4 &point)
{
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    // The arm is measured in world space from the centre of mass. A force of (0, 10, 0) at an arm
    // of (2, 0, 0) adds a torque of (0, 0, 20).
    body->applyForce(ToBt(force), ToBt(point) - body->getCenterOfMassPosition());
}

void pkRigidBody::ApplyTorque(const pkVector4 &torque)
{
    static_cast<btRigidBody *>(m_data->object)->applyTorque(ToBt(torque));
}

void pkRigidBody::ApplyLinearImpulse(const pkVector4 &impulse)
{
    static_cast<btRigidBody *>(m_data->object)->applyCentralImpulse(ToBt(impulse));
}

void pkRigidBody::ApplyPointImpulse(const pkVector4 &impulse, const pkVector4 &point)
{
    auto *const body = static_cast<btRigidBody *>(m_data->object);
    body->applyImpulse(ToBt(impulse), ToBt(point) - body->getCenterOfMassPosition());
}

void pkRigidBody::ApplyAngularImpulse(const pkVector4 &impulse)
{
    static_cast<btRigidBody *>(m_data->object)->applyTorqueImpulse(ToBt(impulse));
}

bool pkRigidBody::IsActive() const { return m_data->object->isActive(); }

void pkRigidBody::Activate()
{
    if (m_motionType != PK_MOTION_FIXED)
        m_data->object->activate(true);
}

void pkRigidBody::Deactivate()
{
    // A body that is set never to deactivate stays awake.
    if (m_data->object->getActivationState() != DISABLE_DEACTIVATION)
        m_data->object->setActivationState(ISLAND_SLEEPING);
}

void pkRigidBody::UpdateContactMaterials()
{
    // Contact points keep the friction and restitution they were made with: drop them so
    // the next step makes them anew from the body's values.
    if (!m_world)
        return;
    btDiscreteDynamicsWorld &world = m_world->GetData()->world;
    world.getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(m_data->object->getBroadphaseHandle(),
                                                                          world.getDispatcher());
    // Bullet skips pairs in which both objects sleep, so without waking the body its contacts
    // might not be made again.
    Activate();
}

// ---------------------------------------------------------------------------------------------
// Phantoms

pkShapePhantom::pkShapePhantom(const pkShape *shape, const pkTransform &transform, uint32_t filterInfo)
    : pkWorldObject(PHANTOM, shape), m_transform(transform)
{
    SetCollisionFilterInfo(filterInfo);
    auto *const object = new btCollisionObject();
    btCollisionShape *bt = pkGetBulletShape(shape);
    if (!bt) {
        m_data->offsetShape = new btCompoundShape(false, 0);
        bt = m_data->offsetShape;
    }
    object->setCollisionShape(bt);
    // Overlaps are still found and reported, but the solver gives no push to either side.
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    object->setWorldTransform(ToBt(transform));
    object->setUserPointer(static_cast<pkWorldObject *>(this));
    m_data->object = object;
}

pkShapePhantom::~pkShapePhantom() = default;

void pkShapePhantom::SetTransform(const pkTransform &transform)
{
    const pkVector4 d = transform.translation - m_transform.translation;
    const pkQuaternion &a = transform.rotation, &b = m_transform.rotation;
    const float dr = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) + std::fabs(a.w - b.w);
    // Tiny moves are dropped to spare the box update: up to 0.0001 in distance and up to 0.0001 in
    // the summed change of the quaternion. The comparison is with the last accepted pose, so slow
    // drift is not lost: with steps of 0.00003 along one axis the fourth, at 0.00012, goes
    // through.
    if (d.LengthSquared3() <= 0.0001f * 0.0001f && dr <= 0.0001f)
        return;
    m_transform = transform;
    m_data->object->setWorldTransform(ToBt(transform));
    // The phantom's box is brought up to date now, so that queries made before the next step see
    // the new place.
    if (m_world)
        m_world->GetData()->world.updateSingleAabb(m_data->object);
}

void pkShapePhantom::SetPosition(const pkVector4 &position)
{
    pkTransform t = m_transform;
    t.translation = position;
    SetTransform(t);
}

// ---------------------------------------------------------------------------------------------
// Constraints

pkConstraint::pkConstraint(pkRigidBody *a, pkRigidBody *b, const pkVector4 &pivotInA, const pkVector4 &pivotInB)
    : m_bodyA(a), m_bodyB(b), m_pivotA(pivotInA), m_pivotB(pivotInB)
{
    if (m_bodyA)
        m_bodyA->AddReference();
    if (m_bodyB)
        m_bodyB->AddReference();
}

pkConstraint::~pkConstraint()
{
    // The joint refers to the Bullet bodies, so it goes before they are released. After
    // RemoveConstraint the pointer is null and this does nothing.
    delete static_cast<btTypedConstraint *>(m_joint);
    if (m_bodyA)
        m_bodyA->RemoveReference();
    if (m_bodyB)
        m_bodyB->RemoveReference();
}

void pkConstraint::SetBodyA(pkRigidBody *body)
{
    // Refused while in a world, because the live Bullet joint is tied to the old body.
    if (m_world || !body)
        return;
    // The new reference is taken before the old one is dropped; with the same body passed again,
    // the other order could destroy it in between.
    body->AddReference();
    if (m_bodyA)
        m_bodyA->RemoveReference();
    m_bodyA = body;
}

void pkConstraint::SetBodyB(pkRigidBody *body)
{
    if (m_world || !body)
        return;
    body->AddReference();
    if (m_bodyB)
        m_bodyB->RemoveReference();
    m_bodyB = body;
}

// ---------------------------------------------------------------------------------------------
// The world

namespace {

// Types 1 to 9 form a grid: the group of three picks the iterations and the place within it the
// stiffness and damping. Type 5, also used for anything out of range, gives index 1 in both, so 4
// iterations, an error reduction of 0.2 and a damping of 1. Type 1 gives 2, 0.1 and 0.9; type 9
// gives 8, 0.3 and 1.1.
void ApplySolverType(btContactSolverInfo &info, int type)
{
    if (type < 1 || type > 9)
        type = 5;
    static const int iterations[3] = {2, 4, 8};
    static const float stiffness[3] = {0.3f, 0.6f, 0.9f};
    static const float damping[3] = {0.9f, 1.0f, 1.1f};
    info.m_numIterations = iterations[(type - 1) / 3];
    info.m_erp = 0.2f * stiffness[(type - 1) % 3] / 0.6f;
    info.m_damping = damping[(type - 1) % 3];
}

}  // namespace

pkWorld::pkWorld(const pkWorldCinfo &info, int /*version*/) : m_info(info)
{
    pkEnsureBulletAllocator();
    m_data = new pkWorldData(this);
    m_data->world.setGravity(ToBt(info.gravity));
    ApplySolverType(m_data->world.getSolverInfo(), info.solverType);
}

pkWorld::~pkWorld()
{
    // Joints go before the bodies they tie together. Each removal also takes the entry off its
    // list, which is what ends these loops, and clears the object's m_world, so objects that
    // others still hold can live on outside the world.
    while (!m_data->constraints.empty())
        RemoveConstraint(m_data->constraints.back());
    while (!m_data->bodies.empty())
        RemoveEntity(m_data->bodies.back());
    while (!m_data->phantoms.empty())
        RemovePhantom(m_data->phantoms.back());
    delete m_data;
    // Released only after the Bullet world is gone, because the broad phase can ask the filter
    // callback until then.
    if (m_filter)
        m_filter->RemoveReference();
}

void pkWorld::SetGravity(const pkVector4 &gravity)
{
    m_info.gravity = gravity;
    m_data->world.setGravity(ToBt(gravity));
}

void pkWorld::EnableBackstepping(bool) { m_backstepping = true; }
void pkWorld::DisableBackstepping() { m_backstepping = false; }

void pkWorld::SetCollisionFilter(pkCollisionFilter *filter)
{
    // Taking the new reference first keeps a filter alive when it is set over itself.
    if (filter)
        filter->AddReference();
    if (m_filter)
        m_filter->RemoveReference();
    m_filter = filter;
}

void pkWorld::AddCollisionListener(pkCollisionListener *listener)
{
    // A listener is kept once however often it is added, so it hears an event only once.
    if (listener && std::find(m_data->listeners.begin(), m_data->listeners.end(), listener) == m_data->listeners.end())
        m_data->listeners.push_back(listener);
}

void pkWorld::RemoveCollisionListener(pkCollisionListener *listener)
{
    auto &l = m_data->listeners;
    l.erase(std::remove(l.begin(), l.end(), listener), l.end());
}

void pkWorld::AddEntity(pkRigidBody *body)
{
    // A body can be in one world at a time; adding it again, here or to another world, does
    // nothing.
    if (!body || body->m_world)
        return;
    body->AddReference();
    body->m_world = this;
    auto *const bt = static_cast<btRigidBody *>(body->m_data->object);
    m_data->world.addRigidBody(bt);
    bt->setGravity(ToBt(m_info.gravity));
    m_data->bodies.push_back(body);
}

void pkWorld::RemoveEntity(pkRigidBody *body)
{
    if (!body || body->m_world != this)
        return;
    // Joints on the body go with it.
    for (size_t i = m_data->constraints.size(); i-- > 0;) {
        pkConstraint *const c = m_data->constraints[i];
        if (c->m_bodyA == body || c->m_bodyB == body)
            RemoveConstraint(c);
    }
    m_data->world.removeRigidBody(static_cast<btRigidBody *>(body->m_data->object));
    body->m_world = nullptr;
    auto &b = m_data->bodies;
    b.erase(std::remove(b.begin(), b.end(), body), b.end());
    // Last of all, since this may destroy the body.
    body->RemoveReference();
}

void pkWorld::AddPhantom(pkShapePhantom *phantom)
{
    if (!phantom || phantom->m_world)
        return;
    phantom->AddReference();
    phantom->m_world = this;
    // The group and mask let a phantom meet objects of any group, fixed ones included; the kit's
    // filter then has its say.
    m_data->world.addCollisionObject(phantom->m_data->object, btBroadphaseProxy::SensorTrigger,
                                     btBroadphaseProxy::AllFilter);
    m_data->phantoms.push_back(phantom);
}

void pkWorld::RemovePhantom(pkShapePhantom *phantom)
{
    if (!phantom || phantom->m_world != this)
        return;
    m_data->world.removeCollisionObject(phantom->m_data->object);
    phantom->m_world = nullptr;
    auto &p = m_data->phantoms;
    p.erase(std::remove(p.begin(), p.end(), phantom), p.end());
    phantom->RemoveReference();
}

void pkWorld::AddConstraint(pkConstraint *constraint)
{
    // Both bodies must already be in this world, or nothing happens. RemoveEntity relies on this:
    // it removes a body's joints first, so a joint in the world does not outlast either of its
    // bodies' stay.
    if (!constraint || constraint->m_world || !constraint->m_bodyA || !constraint->m_bodyB ||
        constraint->m_bodyA->m_world != this || constraint->m_bodyB->m_world != this)
        return;
    constraint->AddReference();
    constraint->m_world = this;
    auto *const a = static_cast<btRigidBody *>(constraint->m_bodyA->m_data->object);
    auto *const b = static_cast<btRigidBody *>(constraint->m_bodyB->m_data->object);
    // Pivots are given from the body origins; the simulation measures from the centres of mass.
    const btVector3 pivotA = ToBt(constraint->m_pivotA - constraint->m_bodyA->GetCenterOfMassLocal());
    const btVector3 pivotB = ToBt(constraint->m_pivotB - constraint->m_bodyB->GetCenterOfMassLocal());
    auto *const joint = new btPoint2PointConstraint(*a, *b, pivotA, pivotB);
    constraint->m_joint = joint;
    // The second argument turns off collision between the two joined bodies, which often overlap
    // at the pivot.
    m_data->world.addConstraint(joint, true);
    m_data->constraints.push_back(constraint);
}

void pkWorld::RemoveConstraint(pkConstraint *constraint)
{
    if (!constraint || constraint->m_world != this)
        return;
    auto *const joint = static_cast<btTypedConstraint *>(constraint->m_joint);
    // Bullet must let go of the joint before it is deleted. The fields are cleared before the
    // reference is dropped, so that the constraint's destructor does not delete the joint a second
    // time.
    m_data->world.removeConstraint(joint);
    delete joint;
    constraint->m_joint = nullptr;
    constraint->m_world = nullptr;
    auto &c = m_data->constraints;
    c.erase(std::remove(c.begin(), c.end(), constraint), c.end());
    constraint->RemoveReference();
}

int pkWorld::GetNumEntities() const { return int(m_data->bodies.size()); }
int pkWorld::GetNumPhantoms() const { return int(m_data->phantoms.size()); }
int pkWorld::GetNumConstraints() const { return int(m_data->constraints.size()); }

void pkWorld::StepDeltaTime(float seconds)
{
    // Zero, negative, NaN and infinite steps are ignored whole: nothing moves, the step count
    // stays and no listener is called.
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
        return;
    // Keyframed bodies move by their velocities; the simulation only carries them along.
    for (pkRigidBody *body : m_data->bodies) {
        if (body->GetMotionType() != PK_MOTION_KEYFRAMED)
            continue;
        auto *const bt = static_cast<btRigidBody *>(body->m_data->object);
        btTransform next;
        // Done before the step, so that contacts in it are found against the new pose. A body
        // moving at 3 units a second with a step of 0.5 is moved 1.5 units.
        btTransformUtil::integrateTransform(bt->getWorldTransform(), bt->getLinearVelocity(), bt->getAngularVelocity(),
                                            seconds, next);
        bt->setWorldTransform(next);
        bt->setInterpolationWorldTransform(next);
        m_data->world.updateSingleAabb(bt);
    }
    // With no substeps allowed, Bullet takes one step of exactly this length instead of splitting
    // it into fixed ones, so the length given by the caller is the length simulated.
    m_data->world.stepSimulation(seconds, 0);
    ++m_steps;
    if (m_data->listeners.empty())
        return;
    // Every touching pair once: the deepest point of each manifold speaks for it.
    btDispatcher *const dispatcher = m_data->world.getDispatcher();
    const int count = dispatcher->getNumManifolds();
    std::vector<pkContactPointEvent> events;
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold *const manifold = dispatcher->getManifoldByIndexInternal(i);
        const int points = manifold->getNumContacts();
        if (points <= 0)
            continue;
        // Distances are negative when the shapes overlap, so the deepest point has the smallest
        // one: of 0.01, -0.03 and -0.02 the second is chosen.
        int deepest = 0;
        for (int k = 1; k < points; ++k)
            if (manifold->getContactPoint(k).getDistance() < manifold->getContactPoint(deepest).getDistance())
                deepest = k;
        const btManifoldPoint &point = manifold->getContactPoint(deepest);
        // Bullet keeps points that have come slightly apart. Up to its breaking threshold they
        // still count as touching, so an event's distance may be a little above zero.
        if (point.getDistance() > manifold->getContactBreakingThreshold())
            continue;
        pkContactPointEvent event;
        event.bodyA.root = KitObject(manifold->getBody0());
        event.bodyB.root = KitObject(manifold->getBody1());
        if (!event.bodyA.root || !event.bodyB.root)
            continue;
        event.bodyA.shapeKey =
            KeyOf(MeshOf(manifold->getBody0()->getCollisionShape()), point.m_partId0, point.m_index0);
        event.bodyB.shapeKey =
            KeyOf(MeshOf(manifold->getBody1()->getCollisionShape()), point.m_partId1, point.m_index1);
        // This decides only whether the pair is reported; the step has already been made. Each
        // mesh is asked about its own triangle, with the object on the other side as the one that
        // meets it.
        if (m_filter) {
            const pkMeshShape *const meshA = MeshOf(manifold->getBody0()->getCollisionShape());
            const pkMeshShape *const meshB = MeshOf(manifold->getBody1()->getCollisionShape());
            if (meshA && event.bodyA.shapeKey != PK_INVALID_SHAPE_KEY &&
                !m_filter->IsShapeKeyCollisionEnabled(*event.bodyB.root, *meshA, event.bodyA.shapeKey))
                continue;
            if (meshB && event.bodyB.shapeKey != PK_INVALID_SHAPE_KEY &&
                !m_filter->IsShapeKeyCollisionEnabled(*event.bodyA.root, *meshB, event.bodyB.shapeKey))
                continue;
        }
        event.position = FromBt(point.getPositionWorldOnB());
        event.normal = FromBt(point.m_normalWorldOnB);
        event.distance = point.getDistance();
        events.push_back(event);
    }
    // Listeners may remove objects; the reports were taken first.
    const std::vector<pkCollisionListener *> listeners = m_data->listeners;
    for (const pkContactPointEvent &event : events)
        for (pkCollisionListener *listener : listeners)
            listener->ContactPointAdded(event);
}

namespace {

// Keeps the nearest hit together with its shape key, which Bullet's own closest-hit callback does
// not store.
class RayCallback final : public btCollisionWorld::ClosestRayResultCallback {
public:
    RayCallback(const pkWorldRayCastInput &input, const pkCollisionFilter *filter)
        : ClosestRayResultCallback(ToBt(input.from), ToBt(input.to)), m_input(input), m_filter(filter)
    {}

    bool needsCollision(btBroadphaseProxy *proxy) const override
    {
        const pkWorldObject *const object = KitObject(static_cast<const btCollisionObject *>(proxy->m_clientObject));
        if (!object)
            return false;
        // This replaces Bullet's group and mask test, so without a filter the ray can meet any kit
        // object, phantoms included.
        return !m_filter ||
               m_filter->IsRayCollidableEnabled(m_input.filterInfo, m_input.enableShapeCollectionFilter, *object);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult &result, bool normalInWorldSpace) override
    {
        pkShapeKey key = PK_INVALID_SHAPE_KEY;
        const pkMeshShape *const mesh = MeshOf(result.m_collisionObject->getCollisionShape());
        if (mesh && result.m_localShapeInfo) {
            key = KeyOf(mesh, result.m_localShapeInfo->m_shapePart, result.m_localShapeInfo->m_triangleIndex);
            if (m_filter && m_input.enableShapeCollectionFilter &&
                !m_filter->IsRayShapeKeyEnabled(m_input.filterInfo, *mesh, key))
                return m_closestHitFraction;
        }
        // Bullet passes in hits that are no farther than the best so far, so the last accepted key
        // is the key of the nearest hit. A hit without a mesh resets it to the invalid key.
        m_key = key;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }

    pkShapeKey m_key = PK_INVALID_SHAPE_KEY;

private:
    const pkWorldRayCastInput &m_input;
    const pkCollisionFilter *m_filter;
};

class SweepCallback final : public btCollisionWorld::ClosestConvexResultCallback {
public:
    SweepCallback(const btVector3 &from, const btVector3 &to, const pkWorldObject &self, const pkWorldObject *ignore,
                  const pkCollisionFilter *filter)
        : ClosestConvexResultCallback(from, to), m_self(self), m_ignore(ignore), m_filter(filter)
    {}

    bool needsCollision(btBroadphaseProxy *proxy) const override
    {
        const pkWorldObject *const object = KitObject(static_cast<const btCollisionObject *>(proxy->m_clientObject));
        // Phantoms do not stop a sweep, nor does the one object the caller asked to leave out.
        if (!object || object == m_ignore || object->GetKind() == pkWorldObject::PHANTOM)
            return false;
        return !m_filter || m_filter->IsCollisionEnabled(m_self, *object);
    }

private:
    const pkWorldObject &m_self;
    const pkWorldObject *m_ignore;
    const pkCollisionFilter *m_filter;
};

// Collects the objects that overlap a given one, each at most once however many contact points it
// has. The collector can end the search early; after that, further objects and points are turned
// away.
class PenetrationCallback final : public btCollisionWorld::ContactResultCallback {
public:
    PenetrationCallback(const pkWorldObject &self, pkCdBodyPairCollector &collector, const pkCollisionFilter *filter,
                        float tolerance)
        : m_self(self), m_collector(collector), m_filter(filter), m_tolerance(tolerance)
    {}

    bool needsCollision(btBroadphaseProxy *proxy) const override
    {
        if (m_collector.GetEarlyOut())
            return false;
        const pkWorldObject *const object = KitObject(static_cast<const btCollisionObject *>(proxy->m_clientObject));
        if (!object || object == &m_self)
            return false;
        return !m_filter || m_filter->IsCollisionEnabled(m_self, *object);
    }

    btScalar addSingleResult(btManifoldPoint &point, const btCollisionObjectWrapper *wrap0, int part0, int index0,
                             const btCollisionObjectWrapper *wrap1, int part1, int index1) override
    {
        // Overlap has to be deeper than the tolerance: with 0.01, a distance of -0.02 counts and
        // -0.005 does not. With a tolerance of 0, mere touching at distance 0 is not enough. The
        // negation also drops NaN. The returned value does not matter to the contact test.
        if (m_collector.GetEarlyOut() || !(point.getDistance() < -m_tolerance))
            return 0;
        // Bullet may hand over the two objects in either order, so the part and triangle numbers
        // must be taken from the same side as the other object.
        const bool selfFirst = KitObject(wrap0->getCollisionObject()) == &m_self;
        const btCollisionObjectWrapper *const other = selfFirst ? wrap1 : wrap0;
        const pkWorldObject *const root = KitObject(other->getCollisionObject());
        // The object is marked as seen here, before its triangle is checked; insert fails for one
        // that has already been reported.
        if (!root || !m_seen.insert(root).second)
            return 0;
        pkCdBody a, b;
        a.root = &m_self;
        b.root = root;
        const pkMeshShape *const mesh = MeshOf(other->getCollisionObject()->getCollisionShape());
        b.shapeKey = KeyOf(mesh, selfFirst ? part1 : part0, selfFirst ? index1 : index0);
        if (mesh && m_filter && b.shapeKey != PK_INVALID_SHAPE_KEY &&
            !m_filter->IsShapeKeyCollisionEnabled(m_self, *mesh, b.shapeKey)) {
            m_seen.erase(root);  // another triangle of the mesh may still count
            return 0;
        }
        m_collector.AddCdBodyPair(a, b);
        return 0;
    }

private:
    const pkWorldObject &m_self;
    pkCdBodyPairCollector &m_collector;
    const pkCollisionFilter *m_filter;
    float m_tolerance;
    std::set<const pkWorldObject *> m_seen;
};

}  // namespace

void pkWorld::CastRay(const pkWorldRayCastInput &input, pkWorldRayCastOutput &output) const
{
    output = pkWorldRayCastOutput();
    const btVector3 from = ToBt(input.from), to = ToBt(input.to);
    // A ray without length or with non-finite ends is not cast. The output has already been reset,
    // so the caller reads a default result instead of an old one.
    if (!std::isfinite(from.length2()) || !std::isfinite(to.length2()) || (to - from).length2() <= 0.0f)
        return;
    RayCallback callback(input, m_filter);
    m_data->world.rayTest(from, to, callback);
    if (!callback.hasHit())
        return;
    output.hitFraction = callback.m_closestHitFraction;
    btVector3 normal = callback.m_hitNormalWorld;
    // A zero normal is passed on as it is, since normalizing it would divide by zero.
    if (normal.length2() > 0.0f)
        normal.normalize();
    output.normal = FromBt(normal);
    output.rootCollidable = KitObject(callback.m_collisionObject);
    output.shapeKey = callback.m_key;
}

void pkWorld::LinearCast(const pkShape *shape, const pkTransform &start, const pkVector4 &to, uint32_t filterInfo,
                         pkLinearCastOutput &output, const pkWorldObject *ignore) const
{
    output = pkLinearCastOutput();
    // Set before any test, so without a hit, and also for a cast that is not made, the shape is
    // reported as having reached its goal.
    output.position = to;
    btCollisionShape *const bt = pkGetBulletShape(shape);
    // Bullet can sweep only convex shapes; a mesh or a compound ends here without a hit.
    if (!bt || !bt->isConvex())
        return;
    const btVector3 a = ToBt(start.translation), b = ToBt(to);
    if (!std::isfinite(a.length2()) || !std::isfinite(b.length2()) || (b - a).length2() <= 0.0f)
        return;
    // The caster as a collidable for the filter's questions.
    auto *const probe = new pkShapePhantom(shape, start, filterInfo);
    SweepCallback callback(a, b, *probe, ignore, m_filter);
    const btQuaternion q = ToBt(start.rotation);
    // Both ends have the same rotation, so the shape slides without turning.
    m_data->world.convexSweepTest(static_cast<btConvexShape *>(bt), btTransform(q, a), btTransform(q, b), callback,
                                  0.0f);
    probe->RemoveReference();
    if (!callback.hasHit())
        return;
    output.hitFraction = callback.m_closestHitFraction;
    btVector3 normal = callback.m_hitNormalWorld;
    if (normal.length2() > 0.0f)
        normal.normalize();
    output.normal = FromBt(normal);
    // The place of the shape's origin at the hit, not the contact point. Going from 0 to 10 with a
    // fraction of 0.25 stops at 2.5.
    output.position = FromBt(a + (b - a) * callback.m_closestHitFraction);
    output.rootCollidable = KitObject(callback.m_hitCollisionObject);
}

void pkWorld::GetPenetrations(const pkWorldObject *object, pkCdBodyPairCollector &collector, float tolerance) const
{
    if (!object || !object->m_data->object)
        return;
    PenetrationCallback callback(*object, collector, m_filter, tolerance);
    // Bullet tests the object's current shape and pose against the world's contents, so the object
    // itself need not have been added to this world.
    m_data->world.contactTest(object->m_data->object, callback);
}

void pkWorld::GetPhantomPenetrations(const pkShapePhantom *phantom, pkCdBodyPairCollector &collector) const
{
    if (phantom && phantom->GetWorld() == this)
        GetPenetrations(phantom, collector, 0.0f);
}

// Sets the velocities that carry a body to a pose in one step of 1 / invDeltaTime seconds; the
// pose itself changes only when the world steps. At 60 steps a second, a gap of 0.1 gives 6 units
// a second, and a turn of 0.1 radians gives 6 radians a second.
void pkKeyFrameUtility::ApplyHardKeyFrame(const pkVector4 &position, const pkQuaternion &rotation, float invDeltaTime,
                                          pkRigidBody *body)
{
    if (!body || !(invDeltaTime > 0.0f) || !std::isfinite(invDeltaTime))
        return;
    const pkTransform now = body->GetTransform();
    const btQuaternion from = ToBt(now.rotation);
    btQuaternion target = ToBt(rotation);
    if (!(target.length2() > 0.0f))
        target = btQuaternion::getIdentity();
    target.normalize();
    // The simulation moves the centre of mass: aim it where the target pose puts it.
    const btVector3 comNow = ToBt(now.translation) + quatRotate(from, ToBt(body->GetCenterOfMassLocal()));
    const btVector3 comTarget = ToBt(position) + quatRotate(target, ToBt(body->GetCenterOfMassLocal()));
    btVector3 linear = (comTarget - comNow) * invDeltaTime;
    btVector3 angular(0, 0, 0);
    // The turn that leads from the present rotation to the target, in world axes, which are the
    // axes an angular velocity is given in.
    btQuaternion delta = target * from.inverse();
    // A quaternion and its negative are the same rotation; the one with positive w goes the short
    // way round. A turn of 270 degrees becomes one of 90 the other way.
    if (delta.getW() < 0)
        delta = -delta;
    delta.normalize();
    const btScalar angle = delta.getAngle();
    // Close to no turn at all the axis is not well defined, so the angular velocity stays zero.
    if (angle > 1e-7f) {
        btVector3 axis = delta.getAxis();
        angular = axis * (angle * invDeltaTime);
    }
    auto *const bt = static_cast<btRigidBody *>(body->GetData()->object);
    bt->setLinearVelocity(linear);
    bt->setAngularVelocity(angular);
    // A sleeping body would ignore its new velocities, so it is woken.
    bt->activate(true);
}
