// The physics kit's world and what lives in it: rigid bodies, phantoms and constraints, the
// collision filter the world asks for every pair and ray, the contact listener, ray casts and
// linear casts with closest-hit answers, penetration queries with body-pair collectors, and the
// hard keyframe. Every object the world holds keeps one reference of the world's own.
#pragma once

#include "host/physics/kit_shapes.h"

#include <cstdint>
#include <utility>
#include <vector>

class pkWorld;
class pkWorldObject;
struct pkWorldObjectData;
struct pkWorldData;

// One side of a collision: the object at the top (the root collidable) and, for shape
// collections, the key of the child shape (a mesh triangle) that was met.
struct pkCdBody {
    const pkWorldObject *root = nullptr;
    pkShapeKey shapeKey = PK_INVALID_SHAPE_KEY;
};

// Decides which pairs and rays may meet. Every answer is true = collide.
class pkCollisionFilter : public pkReferencedObject {
public:
    // Two collidables.
    virtual bool IsCollisionEnabled(const pkWorldObject &a, const pkWorldObject &b) const = 0;
    // A child shape of a collection (owned by one root) against another collidable.
    virtual bool IsShapeKeyCollisionEnabled(const pkWorldObject &other, const pkShapeCollection &collection,
                                            pkShapeKey key) const = 0;
    // A ray with filter information against a child shape of a collection.
    virtual bool IsRayShapeKeyEnabled(uint32_t rayFilterInfo, const pkShapeCollection &collection,
                                      pkShapeKey key) const = 0;
    // A world ray against a collidable; rays without layer filtering meet everything.
    virtual bool IsRayCollidableEnabled(uint32_t rayFilterInfo, bool filtering, const pkWorldObject &object) const = 0;
};

// Base of the world's collidables. Properties are (key, value) words that the kit keeps for
// the program (key 0: the game object that owns the collidable).
class pkWorldObject : public pkReferencedObject {
public:
    enum Kind { RIGID_BODY, PHANTOM };

    Kind GetKind() const { return m_kind; }
    const pkShape *GetShape() const { return m_shape; }
    pkWorld *GetWorld() const { return m_world; }

    uint32_t GetCollisionFilterInfo() const { return m_filterInfo; }
    void SetCollisionFilterInfo(uint32_t info);

    bool HasProperty(uint32_t key) const;
    // The value under the key; null when there is none.
    void *GetProperty(uint32_t key) const;
    // Adds the property (a key already present is left as it is: use Edit).
    void AddProperty(uint32_t key, void *value);
    void EditProperty(uint32_t key, void *value);
    void RemoveProperty(uint32_t key);

    // The object's transform in the world.
    virtual pkTransform GetTransform() const = 0;

    pkWorldObjectData *GetData() const { return m_data; }  // kit sources only

protected:
    pkWorldObject(Kind kind, const pkShape *shape);
    ~pkWorldObject() override;

    friend class pkWorld;
    pkWorldObjectData *m_data = nullptr;
    pkWorld *m_world = nullptr;

private:
    Kind m_kind;
    const pkShape *m_shape;
    uint32_t m_filterInfo = 0;
    std::vector<std::pair<uint32_t, void *>> m_properties;
};

// Motion types in the kit's numbering.
enum pkMotionType {
    PK_MOTION_INVALID = 0,
    PK_MOTION_DYNAMIC = 1,
    PK_MOTION_SPHERE_INERTIA = 2,
    PK_MOTION_STABILIZED_SPHERE_INERTIA = 3,
    PK_MOTION_BOX_INERTIA = 4,
    PK_MOTION_STABILIZED_BOX_INERTIA = 5,
    PK_MOTION_KEYFRAMED = 6,
    PK_MOTION_FIXED = 7,
};

enum pkDeactivatorType { PK_DEACTIVATOR_NEVER = 1, PK_DEACTIVATOR_SPATIAL = 2 };

struct pkRigidBodyCinfo {
    const pkShape *shape = nullptr;
    uint32_t collisionFilterInfo = 0;
    pkVector4 position;
    pkQuaternion rotation;
    pkVector4 linearVelocity;
    pkVector4 angularVelocity;
    pkRotation inertiaTensor = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // body space
    pkVector4 centerOfMass;                                          // body space
    float mass = 1.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float friction = 0.5f;
    float restitution = 0.4f;
    pkMotionType motionType = PK_MOTION_DYNAMIC;
    pkDeactivatorType deactivatorType = PK_DEACTIVATOR_SPATIAL;
};

class pkRigidBody final : public pkWorldObject {
public:
    // Takes a reference to the shape. Fixed and keyframed bodies have no mass.
    explicit pkRigidBody(const pkRigidBodyCinfo &info);
    // The construction info that would make this body as it stands now.
    void GetCinfo(pkRigidBodyCinfo &out) const;

    pkTransform GetTransform() const override;
    const pkVector4 &GetPosition() const;
    pkQuaternion GetRotation() const;
    // Sets the pose; refused (false) for a fixed body that is in a world.
    bool SetPosition(const pkVector4 &position);
    bool SetRotation(const pkQuaternion &rotation);
    bool SetPositionAndRotation(const pkVector4 &position, const pkQuaternion &rotation);

    pkMotionType GetMotionType() const { return m_motionType; }
    void SetMotionType(pkMotionType type);
    float GetMass() const;
    float GetMassInv() const;
    void SetMass(float mass);
    // Body-space inertia (the diagonal is what the simulation uses).
    void SetInertiaLocal(const pkRotation &inertia);
    void SetInertiaInvLocal(const pkRotation &inverseInertia);
    pkVector4 GetInertiaInvDiagonal() const;
    const pkVector4 &GetCenterOfMassLocal() const { return m_centerOfMass; }
    void SetCenterOfMassLocal(const pkVector4 &centre);

    pkVector4 GetLinearVelocity() const;
    pkVector4 GetAngularVelocity() const;
    void SetLinearVelocity(const pkVector4 &v);
    void SetAngularVelocity(const pkVector4 &w);
    // Velocity of a world point moving with the body.
    pkVector4 GetPointVelocity(const pkVector4 &point) const;
    // Damping is a rate per second: with no force acting, a velocity v falls to v x exp(-d t)
    // in t seconds (0 keeps it; any value is valid, a large one stops the body almost at once).
    float GetLinearDamping() const { return m_linearDamping; }
    float GetAngularDamping() const { return m_angularDamping; }
    void SetLinearDamping(float d);
    void SetAngularDamping(float d);
    float GetFriction() const;
    float GetRestitution() const;
    void SetFriction(float f);
    void SetRestitution(float r);
    pkDeactivatorType GetDeactivatorType() const { return m_deactivator; }
    void SetDeactivatorType(pkDeactivatorType type);

    // Forces act over the next step; impulses change the velocity at once.
    void ApplyForce(const pkVector4 &force);
    void ApplyForceAtPoint(const pkVector4 &force, const pkVector4 &point);
    void ApplyTorque(const pkVector4 &torque);
    void ApplyLinearImpulse(const pkVector4 &impulse);
    void ApplyPointImpulse(const pkVector4 &impulse, const pkVector4 &point);
    void ApplyAngularImpulse(const pkVector4 &impulse);

    bool IsActive() const;
    void Activate();
    void Deactivate();
    // Friction and restitution of the body's existing contacts are taken anew.
    void UpdateContactMaterials();

private:
    ~pkRigidBody() override;
    void RebuildCollisionShape(const pkTransform &pose);
    // Sets the pose whatever the motion type.
    void Place(const pkVector4 &position, const pkQuaternion &rotation);
    void UpdateMassProps();
    // Hands both damping rates to the simulation.
    void ApplyDamping();
    friend class pkWorld;

    pkMotionType m_motionType;
    pkDeactivatorType m_deactivator;
    pkVector4 m_centerOfMass;
    pkVector4 m_inertiaDiagonal{1, 1, 1};
    float m_mass;
    float m_linearDamping = 0.0f;
    float m_angularDamping = 0.0f;
    mutable pkVector4 m_position;  // the body origin (not the centre of mass)
};

// The kit's caching shape phantom: a shape at a transform that collides with nothing but
// answers which collidables overlap it.
class pkShapePhantom final : public pkWorldObject {
public:
    // Takes a reference to the shape.
    pkShapePhantom(const pkShape *shape, const pkTransform &transform, uint32_t filterInfo);

    pkTransform GetTransform() const override { return m_transform; }
    // Moves the phantom only when position or rotation changed by more than 0.0001.
    void SetTransform(const pkTransform &transform);
    void SetPosition(const pkVector4 &position);

private:
    ~pkShapePhantom() override;
    friend class pkWorld;
    pkTransform m_transform;
};

// A ball-and-socket joint between two bodies at a point given in each body's space.
class pkConstraint final : public pkReferencedObject {
public:
    // Takes references to both bodies.
    pkConstraint(pkRigidBody *a, pkRigidBody *b, const pkVector4 &pivotInA, const pkVector4 &pivotInB);

    pkRigidBody *GetBodyA() const { return m_bodyA; }
    pkRigidBody *GetBodyB() const { return m_bodyB; }
    // Replaces a body (outside a world only); takes a reference to the new one.
    void SetBodyA(pkRigidBody *body);
    void SetBodyB(pkRigidBody *body);
    pkWorld *GetWorld() const { return m_world; }

private:
    ~pkConstraint() override;
    friend class pkWorld;
    pkRigidBody *m_bodyA;
    pkRigidBody *m_bodyB;
    pkVector4 m_pivotA, m_pivotB;
    pkWorld *m_world = nullptr;
    void *m_joint = nullptr;  // the simulation's joint while in a world
};

// Receives the world's contact reports during the step: once per step for every pair of
// collidables that touch in it (the first step of a new pair included).
struct pkContactPointEvent {
    pkCdBody bodyA;
    pkCdBody bodyB;
    pkVector4 position;
    pkVector4 normal;  // on B, pointing towards A
    float distance;
};

class pkCollisionListener {
public:
    virtual ~pkCollisionListener() = default;
    virtual void ContactPointAdded(const pkContactPointEvent &event) = 0;
    virtual void ContactPointConfirmed(const pkContactPointEvent &) {}
    virtual void ContactPointRemoved(const pkContactPointEvent &) {}
};

// Collects the pairs a penetration query finds; a collector sets the early-out flag to stop
// the query.
class pkCdBodyPairCollector {
public:
    virtual ~pkCdBodyPairCollector() = default;
    virtual void AddCdBodyPair(const pkCdBody &a, const pkCdBody &b) = 0;
    bool GetEarlyOut() const { return m_earlyOut; }
    void SetEarlyOut() { m_earlyOut = true; }
    void Reset() { m_earlyOut = false; }

private:
    bool m_earlyOut = false;
};

struct pkWorldRayCastInput {
    pkVector4 from;
    pkVector4 to;
    bool enableShapeCollectionFilter = false;  // the layer filtering flag
    uint32_t filterInfo = 0;
};

struct pkWorldRayCastOutput {
    float hitFraction = 1.0f;
    pkVector4 normal;
    const pkWorldObject *rootCollidable = nullptr;
    pkShapeKey shapeKey = PK_INVALID_SHAPE_KEY;

    bool HasHit() const { return rootCollidable != nullptr; }
};

struct pkLinearCastOutput {
    float hitFraction = 1.0f;
    pkVector4 normal;
    pkVector4 position;
    const pkWorldObject *rootCollidable = nullptr;

    bool HasHit() const { return rootCollidable != nullptr; }
};

// Solver types 1..9: iterations 2, 4, 8 by rows of three; stiffness 0.3, 0.6, 0.9 and damping
// 0.9, 1.0, 1.1 within each row.
struct pkWorldCinfo {
    pkVector4 gravity{0.0f, -9.8f, 0.0f};
    float collisionTolerance = 0.1f;
    pkAabb broadPhaseWorld{{-1000, -1000, -1000}, {1000, 1000, 1000}};
    int solverType = 5;
};

class pkWorld final : public pkReferencedObject {
public:
    // The version stamp a program passes to say which kit it was built for.
    static constexpr int kVersion = 20301;

    explicit pkWorld(const pkWorldCinfo &info, int version = kVersion);

    const pkWorldCinfo &GetCinfo() const { return m_info; }
    void SetGravity(const pkVector4 &gravity);
    pkVector4 GetGravity() const { return m_info.gravity; }
    // Backstepping keeps fast bodies from passing through others; stored, the simulation's
    // own continuous handling stands in.
    void EnableBackstepping(bool optionFlag);
    void DisableBackstepping();
    bool IsBacksteppingEnabled() const { return m_backstepping; }
    void SetCollisionFilter(pkCollisionFilter *filter);  // takes a reference
    const pkCollisionFilter *GetCollisionFilter() const { return m_filter; }
    // Every pair of shapes collides with the simulation's own algorithms; kept so that
    // programs written for the kit register as they always have.
    void RegisterCollisionAgents() {}
    void AddCollisionListener(pkCollisionListener *listener);
    void RemoveCollisionListener(pkCollisionListener *listener);

    // Each adds the world's own reference; adding an object that is in a world does nothing.
    void AddEntity(pkRigidBody *body);
    void RemoveEntity(pkRigidBody *body);
    void AddPhantom(pkShapePhantom *phantom);
    void RemovePhantom(pkShapePhantom *phantom);
    // Both bodies must be in this world (else nothing is added).
    void AddConstraint(pkConstraint *constraint);
    void RemoveConstraint(pkConstraint *constraint);
    int GetNumEntities() const;
    int GetNumPhantoms() const;
    int GetNumConstraints() const;

    // One step of the given length: keyframed bodies move, the simulation steps once, the
    // listeners hear of every touching pair.
    void StepDeltaTime(float seconds);
    // Steps taken so far.
    uint64_t GetStepCount() const { return m_steps; }

    // Closest hit along the ray.
    void CastRay(const pkWorldRayCastInput &input, pkWorldRayCastOutput &output) const;
    // The convex shape swept from start to `to` (rotation kept); closest hit. `ignore` is not met.
    void LinearCast(const pkShape *shape, const pkTransform &start, const pkVector4 &to, uint32_t filterInfo,
                    pkLinearCastOutput &output, const pkWorldObject *ignore = nullptr) const;
    // Every collidable of the world that overlaps the object (which need not be in the
    // world), deeper than `tolerance`; one call per collidable. Stops at early-out.
    void GetPenetrations(const pkWorldObject *object, pkCdBodyPairCollector &collector, float tolerance = 0.0f) const;
    // The same for a phantom in this world.
    void GetPhantomPenetrations(const pkShapePhantom *phantom, pkCdBodyPairCollector &collector) const;

    pkWorldData *GetData() const { return m_data; }  // kit sources only

private:
    ~pkWorld() override;

    pkWorldCinfo m_info;
    pkWorldData *m_data;
    pkCollisionFilter *m_filter = nullptr;
    bool m_backstepping = false;
    uint64_t m_steps = 0;
};

namespace pkKeyFrameUtility {
// Sets the body's velocities so that it reaches the target pose over one step of 1 / invDeltaTime.
void ApplyHardKeyFrame(const pkVector4 &position, const pkQuaternion &rotation, float invDeltaTime, pkRigidBody *body);
}  // namespace pkKeyFrameUtility
