// The rigid body of one game object: one kit body and the constraints attached to it, a small
// shape description from which the body can be rebuilt at any time (keeping pose, velocities,
// settings, owner and world membership), the settings of its "CPhysicsEntity" attribute
// section, and the moves, forces and queries the game objects need.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <vector>

struct RpClump;
struct RwFrame;

struct CPhysicsEntityShape {
    enum Kind : uint32_t { Hull = 0, Sphere = 1, Capsule = 2 };

    pkVector4 pointA;
    pkVector4 pointB;
    float radius = 1.0f;
    RpClump *clump = nullptr;  // not owned
    uint32_t kind = Sphere;
    bool capsule = false;
    bool infiniteInertia = false;

    bool IsCapsule() const { return kind == Capsule || capsule; }
};

class CPhysicsEntity {
public:
    static constexpr const char *kSectionName = "CPhysicsEntity";
    enum Command : uint32_t {
        kCmdCentreOfMass = 0,     // four floats
        kCmdMass = 1,             // float
        kCmdRadius = 2,           // float
        kCmdLinearDamping = 3,    // float
        kCmdLinearVelocity = 4,   // three floats
        kCmdAngularDamping = 5,   // float
        kCmdAngularVelocity = 6,  // three floats
        kCmdFriction = 7,         // float
        kCmdRestitution = 8,      // float
        kCmdMotionType = 9,       // u32, 0..6
        kCmdDeactivation = 10,    // u32, 0 never
        kCmdCapsuleFlag = 11,     // u32
        kCmdPointA = 12,          // three floats
        kCmdPointB = 13,          // three floats
    };
    // Motion types as the game numbers them (the kit's are one higher).
    enum MotionType : uint32_t {
        Dynamic = 0,
        SphereInertia = 1,
        StabilizedSphereInertia = 2,
        BoxInertia = 3,
        StabilizedBoxInertia = 4,
        Keyframed = 5,
        Fixed = 6,
    };

    // A hull without a clump becomes a sphere.
    explicit CPhysicsEntity(uint32_t kind);
    explicit CPhysicsEntity(RpClump *clump);
    virtual ~CPhysicsEntity();
    CPhysicsEntity(const CPhysicsEntity &) = delete;
    CPhysicsEntity &operator=(const CPhysicsEntity &) = delete;

    virtual const char *GetClassName() const { return "CPhysicsEntity"; }
    virtual void HandleAttributes(const AttributePacket &packet);

    void SetShapePointA(const pkVector4 &a);
    void SetShapePointB(const pkVector4 &b);
    void SetShapeRadius(float radius);
    void SetInfiniteInertia(bool on) { m_shape.infiniteInertia = on; }
    const CPhysicsEntityShape &GetShape() const { return m_shape; }

    void AddToWorld();
    void RemoveFromWorld();
    bool IsInWorld() const { return m_body && m_body->GetWorld(); }
    void AddConstraint(pkConstraint *constraint);
    void RemoveConstraint(pkConstraint *constraint);
    const std::vector<pkConstraint *> &GetConstraints() const { return m_constraints; }

    void SetCollisionLayer(uint32_t layer);
    uint32_t GetCollisionLayer() const { return m_collisionLayer; }
    void SetMotionType(uint32_t type);
    void SetMass(float mass);
    void SetRestitution(float restitution);
    void SetFriction(float friction);
    void SetUserObject(ICollisionEventReceiver *owner);
    ICollisionEventReceiver *GetUserObject() const { return m_owner; }
    void SetCentreOfMass(const pkVector4 &centre);
    void SetCentreOfMassOffset(const pkVector4 &offset);

    // True when the body was moved: a move that is not forced is refused when the new pose
    // would penetrate something, and the body stays where it was.
    bool MoveTo(const pkVector4 &position, const pkQuaternion &rotation, bool forced);
    bool SetPositionKeepRotation(const pkVector4 &position, bool forced);
    void SetTransform(const RwMatrix *matrix);
    void KeyframeToMatrix(const RwMatrix *matrix);

    void ApplyForce(const pkVector4 &force);
    void ApplyForceAtPoint(const pkVector4 &force, const pkVector4 &point);
    void ApplyLinearImpulse(const pkVector4 &impulse);
    void ApplyPointImpulse(const pkVector4 &impulse, const pkVector4 &point);
    void ApplyAngularImpulse(const pkVector4 &impulse);
    void ApplyTorque(const pkVector4 &torque);
    void SetLinearVelocity(const pkVector4 &v);
    void SetAngularVelocity(const pkVector4 &w);

    pkRigidBody *GetRigidBody() const { return m_body; }
    const pkVector4 *GetPosition() const;
    float GetSpeed() const;
    float GetMass() const;
    void GetLinearVelocity(pkVector4 &out) const;
    void GetAngularVelocity(pkVector4 &out) const;
    pkVector4 GetPointVelocity(const pkVector4 &point) const;
    pkVector4 GetWorldAxisX() const;
    pkVector4 GetWorldAxisY() const;
    pkVector4 GetWorldAxisZ() const;
    void GetMatrix(RwMatrix *out) const;
    RwFrame *UpdateFrame(RwFrame *frame) const;
    const pkAabb &ComputeAabb();
    const pkVector4 &GetRememberedPosition() const { return m_rememberedPosition; }

    // Penetrations deeper than this do not let a move through (resting contacts are shallower).
    static constexpr float kMovePenetrationTolerance = 0.01f;

private:
    pkShape *BuildShape() const;
    // The shape of the kind alone, the capsule flag aside: the clump's hull (a sphere of the
    // radius when it has nothing to wrap) or the sphere.
    pkShape *BuildShapeOfKind() const;
    void ComputeMassProperties(pkRigidBody *body, float mass) const;
    pkRigidBody *CreateRigidBody(const pkRigidBody *previous) const;
    void RebuildBody();
    void WakeInWorld();
    void RefreshMaterials();

    pkRigidBody *m_body = nullptr;
    pkAabb m_box;
    uint32_t m_collisionLayer = 0;
    pkVector4 m_centreOfMass;
    pkVector4 m_centreOfMassOffset;
    pkVector4 m_rememberedPosition;
    ICollisionEventReceiver *m_owner = nullptr;
    std::vector<pkConstraint *> m_constraints;
    CPhysicsEntityShape m_shape;
};

// Rotation and position of a kit body as an engine matrix (orthonormal flags).
void PhysicsMatrixFromBody(RwMatrix *out, const pkQuaternion &rotation, const pkVector4 &position);
// The rotation of an engine matrix's three axes.
pkQuaternion QuaternionFromMatrix(const RwMatrix *matrix);

// The entity's horizontal speed along the object's horizontal facing: (v . f) / |f| with
// f = (at.x, at.z) of the matrix and v = (x, z) of the linear velocity; 0 when |f| <= 1e-6.
float ForwardSpeed(const CPhysicsEntity *entity, const RwMatrix *matrix);
// Replaces the frame's transform with the body's pose: the rotation by the quaternion's angle
// about its axis, then the body's position.
void SetFrameFromRigidBody(RwFrame *frame, const pkRigidBody *body);
