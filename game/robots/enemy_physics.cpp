/*
 * Wraps the one physics body of a robot, which it creates, owns and deletes, and keeps a copy of
 * the body's matrix beside it. Init has to come before HandleAttributes, since attributes are
 * dropped while there is no body. The copy does not follow the simulation by itself: ReadMatrix
 * has to fetch it after a physics step.
 */
#include "game/robots/enemy_physics.h"

#include "physics/physics_entity.h"

#include <cmath>

CEnemyPhysics::CEnemyPhysics(CEnemy *owner) : m_owner(owner) { RwMatrixSetIdentity(&m_matrix); }

CEnemyPhysics::~CEnemyPhysics()
{
    delete m_body;
    m_body = nullptr;
}

void CEnemyPhysics::Init(ICollisionEventReceiver *receiver, uint32_t layer, uint32_t shapeKind, RpClump *hull)
{
    // A repeated Init replaces the body, so attributes given to the old one have to be applied
    // again.
    delete m_body;
    m_body = shapeKind == kHull ? new CPhysicsEntity(hull) : new CPhysicsEntity(shapeKind);
    m_body->SetUserObject(receiver);
    m_body->SetCollisionLayer(layer);
}

void CEnemyPhysics::HandleAttributes(const AttributePacket &packet)
{
    if (!m_body)
        return;
    m_body->HandleAttributes(packet);
    ReadMatrix();
}

void CEnemyPhysics::AddToWorld()
{
    if (m_body && !m_body->IsInWorld())
        m_body->AddToWorld();
}

void CEnemyPhysics::RemoveFromWorld()
{
    if (m_body && m_body->IsInWorld())
        m_body->RemoveFromWorld();
}

bool CEnemyPhysics::IsInWorld() const { return m_body && m_body->IsInWorld(); }

void CEnemyPhysics::SetTransform(const RwMatrix &matrix)
{
    // Stored even without a body, so that the bounding box still has a position to report.
    m_matrix = matrix;
    if (m_body)
        m_body->SetTransform(&m_matrix);
}

void CEnemyPhysics::ReadMatrix()
{
    if (m_body)
        m_body->GetMatrix(&m_matrix);
}

void CEnemyPhysics::SetVelocities(const RwMatrix *matrix, const RwV3d &linear, const RwV3d &angular)
{
    // The pose is set before the velocities. With null the body stays where it is and only its
    // motion changes.
    if (matrix)
        SetTransform(*matrix);
    if (!m_body)
        return;
    m_body->SetLinearVelocity(pkVector4(linear.x, linear.y, linear.z));
    m_body->SetAngularVelocity(pkVector4(angular.x, angular.y, angular.z));
}

void CEnemyPhysics::SetCollisionLayer(uint32_t layer)
{
    if (m_body)
        m_body->SetCollisionLayer(layer);
}

uint32_t CEnemyPhysics::GetCollisionLayer() const { return m_body ? m_body->GetCollisionLayer() : 0u; }

RwV3d CEnemyPhysics::GetLinearVelocity() const
{
    if (!m_body)
        return {0.0f, 0.0f, 0.0f};
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    return {v.x, v.y, v.z};
}

RwV3d CEnemyPhysics::GetAngularVelocity() const
{
    if (!m_body)
        return {0.0f, 0.0f, 0.0f};
    pkVector4 v;
    m_body->GetAngularVelocity(v);
    return {v.x, v.y, v.z};
}

float CEnemyPhysics::GetSpeed() const
{
    const RwV3d v = GetLinearVelocity();
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

float CEnemyPhysics::GetRadius() const { return m_body ? m_body->GetShape().radius : 0.0f; }

pkAabb CEnemyPhysics::GetBoundingBox()
{
    // Without a body the box shrinks to a single point at the stored position.
    if (!m_body) {
        const pkVector4 p(m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z);
        return pkAabb{p, p};
    }
    return m_body->ComputeAabb();
}
