// The body of a robot enemy: the rigid body it owns, the body's matrix as last read or set, and
// an offset by which the visuals stand off the body. Velocities, placement and world membership
// go through to the physics entity; the matrix is what the enemy shows between steps.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "host/physics/kit_base.h"

#include <cstdint>

class CEnemy;
class CPhysicsEntity;
class ICollisionEventReceiver;
struct RpClump;

class CEnemyPhysics {
public:
    // Shape kinds of the body: a convex hull of a clump, a sphere, a capsule.
    enum ShapeKind : uint32_t { kHull = 0, kSphere = 1, kCapsule = 2 };

    explicit CEnemyPhysics(CEnemy *owner);
    virtual ~CEnemyPhysics();
    CEnemyPhysics(const CEnemyPhysics &) = delete;
    CEnemyPhysics &operator=(const CEnemyPhysics &) = delete;

    // Makes the body (a hull of the clump for kind 0, else the kind's shape; a hull without a
    // clump becomes a sphere) with its owner and layer. A body made before is replaced.
    void Init(ICollisionEventReceiver *receiver, uint32_t layer, uint32_t shapeKind, RpClump *hull);
    // The body's placement and "CPhysicsEntity" section; then the matrix is the body's.
    void HandleAttributes(const AttributePacket &packet);

    void AddToWorld();
    void RemoveFromWorld();
    bool IsInWorld() const;

    RwV3d GetVisualOffset() const { return m_visualOffset; }
    void SetVisualOffset(const RwV3d &offset) { m_visualOffset = offset; }

    const RwMatrix &GetMatrix() const { return m_matrix; }
    void SetTransform(const RwMatrix &matrix);
    void ReadMatrix();
    // Both velocities; with a matrix the body is placed there first.
    void SetVelocities(const RwMatrix *matrix, const RwV3d &linear, const RwV3d &angular);

    void SetCollisionLayer(uint32_t layer);
    uint32_t GetCollisionLayer() const;
    RwV3d GetLinearVelocity() const;
    RwV3d GetAngularVelocity() const;
    float GetSpeed() const;
    RwV3d GetPosition() const { return m_matrix.pos; }
    // The sphere's or the capsule's radius; 0 without a body.
    float GetRadius() const;
    // The body's bounding box; an empty box at the kept position without a body.
    pkAabb GetBoundingBox();

    CEnemy *GetOwner() const { return m_owner; }
    CPhysicsEntity *GetBody() const { return m_body; }

private:
    CEnemy *m_owner;
    CPhysicsEntity *m_body = nullptr;
    RwV3d m_visualOffset{0.0f, 0.0f, 0.0f};
    RwMatrix m_matrix;
};
