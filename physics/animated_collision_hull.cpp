#include "physics/animated_collision_hull.h"

#include "engine/core/frame.h"
#include "physics/clump_convex.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

CAnimatedCollisionHull::CAnimatedCollisionHull(RpClump *clump, bool show, ICollisionEventReceiver *owner) : m_show(show)
{
    for (const VertexGroup &group : GatherClumpVertices(clump)) {
        pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(group.vertices);
        if (!shape)
            continue;
        pkMassProperties mass;
        pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(shape, 5.0f, mass);
        pkRigidBodyCinfo info;
        info.shape = shape;
        info.mass = 5.0f;
        info.inertiaTensor = mass.inertiaTensor;
        info.motionType = PK_MOTION_KEYFRAMED;
        if (group.frame) {
            const RwMatrix *const world = RwFrameGetWorldMatrix(group.frame);
            info.position = pkVector4(world->pos.x, world->pos.y, world->pos.z);
            info.rotation = QuaternionFromMatrix(world);
        }
        auto *const body = new pkRigidBody(info);
        shape->RemoveReference();
        if (owner) {
            body->SetCollisionFilterInfo(owner->GetCollisionLayer());
            body->AddProperty(0, owner);
        }
        m_parts.push_back(Part{group.frame, body});
    }
}

CAnimatedCollisionHull::~CAnimatedCollisionHull()
{
    // The owner takes the bodies out of the world first; one still in is taken out here so
    // that the world never holds a body of a hull that is gone.
    for (Part &part : m_parts) {
        if (part.body->GetWorld())
            if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
                world->RemoveEntity(part.body);
        part.body->RemoveReference();
    }
}

void CAnimatedCollisionHull::AddToWorld()
{
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        for (Part &part : m_parts)
            world->AddEntity(part.body);
}

void CAnimatedCollisionHull::RemoveFromWorld()
{
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        for (Part &part : m_parts)
            world->RemoveEntity(part.body);
}

void CAnimatedCollisionHull::KeyframeToFrames(float timeStep)
{
    if (!(timeStep > 0.0f))
        return;
    for (Part &part : m_parts) {
        if (!part.frame)
            continue;
        const RwMatrix *const m = RwFrameGetWorldMatrix(part.frame);
        pkKeyFrameUtility::ApplyHardKeyFrame(pkVector4(m->pos.x, m->pos.y, m->pos.z), QuaternionFromMatrix(m),
                                             1.0f / timeStep, part.body);
    }
}

void CAnimatedCollisionHull::SetCollisionLayer(uint32_t layer)
{
    for (Part &part : m_parts)
        part.body->SetCollisionFilterInfo(layer);
}
