// The physics side of an actor: one upright body (a sphere, or a capsule that cannot tip over)
// that the actor moves by velocity or by force and whose pose becomes the actor's after every
// step, an optional sensor sphere that reports what it overlaps, and the world ray the actor's
// line of sight is tested with. While the player steers the actor the body never turns; the
// direction it faces is kept here instead and given back as an upright matrix.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "framework/entities/attribute_packet.h"

class CPhysicsEntity;
class ICollisionEventReceiver;
class pkShapePhantom;
struct RpClump;

// What the body asks of the actor that owns it.
class IActorPhysicsOwner {
public:
    virtual ~IActorPhysicsOwner() = default;
    // True while the player controller steers the actor.
    virtual bool IsControlledByPlayer() const = 0;
};

class CActorPhysics {
public:
    static constexpr float kShapeRadius = 0.04f;

    CActorPhysics(IActorPhysicsOwner *owner, uint32_t physicalMode);
    virtual ~CActorPhysics();
    CActorPhysics(const CActorPhysics &) = delete;
    CActorPhysics &operator=(const CActorPhysics &) = delete;

    // A sphere body when the mode is set, else the capsule; a sensor of that radius unless it is 0.
    void CreateBody(ICollisionEventReceiver *receiver, uint32_t layer, uint32_t physicalMode, float sensorRadius,
                    RpClump *clump);
    // The placement transform and the "CPhysicsEntity" section; the body never bounces.
    void ReadAttributes(const AttributePacket &packet);
    void AddToWorld();
    void RemoveFromWorld();
    bool IsInWorld() const;

    // From the model's origin to the centre of its first atomic's bounding sphere.
    void ComputeModelOffset(RpClump *clump);
    RwV3d GetModelOffset() const { return m_modelOffset; }

    void SetTransform(const RwMatrix *matrix);
    RwMatrix GetTransform() const;
    RwV3d GetVelocity() const;
    // Sets the horizontal velocity (gravity keeps the vertical); turns the facing along it.
    void DriveByVelocity(const RwV3d &v);
    // Pushes the body towards the velocity with mass x the difference.
    void DriveByForce(const RwV3d &v);

    void SetSensorInWorld(bool in);
    bool IsSensorInWorld() const { return m_sensorInWorld; }
    void SetSensorPosition(const RwV3d &position);
    // Hands the sensor's overlapping pairs to the collision handler; the number of pairs met.
    uint32_t CollectSensorPairs();
    const pkShapePhantom *GetSensor() const { return m_sensor; }

    // True when nothing of the static or animated level lies on the way from one point to the other.
    static bool HasLineOfSight(const RwV3d &from, const RwV3d &to);

    RwV3d GetFacing() const { return m_facing; }
    uint32_t GetPhysicalMode() const { return m_physicalMode; }
    CPhysicsEntity *GetEntity() const { return m_entity; }

private:
    IActorPhysicsOwner *m_owner;
    CPhysicsEntity *m_entity = nullptr;
    RwV3d m_facing{1.0f, 0.0f, 0.0f};
    uint32_t m_physicalMode;
    RwV3d m_modelOffset{0.0f, 0.0f, 0.0f};
    float m_shapeRadius = kShapeRadius;
    pkShapePhantom *m_sensor = nullptr;
    bool m_sensorInWorld = false;
};
