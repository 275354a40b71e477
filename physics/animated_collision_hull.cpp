/*
 * Turns each frame group of a clump's vertices into a convex, keyframed rigid body, with an
 * optional atomic that draws the same hull. The constructor builds the bodies but leaves them out
 * of the physics world; AddToWorld and RemoveFromWorld move the whole set in and out.
 * KeyframeToFrames reads the frames' world matrices, so the animation has to be applied before it
 * and the physics step has to follow it. Each part holds one reference to its body, which the
 * destructor gives up.
 */
#include "physics/animated_collision_hull.h"

#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "physics/clump_convex.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

// Copies the hull into a new geometry and hangs it on the frame. The hull's vertices are in the
// geometry's own space, so the frame alone places it. A failure returns null after destroying what
// was made so far, and the part then has no debug atomic.
RpAtomic *CAnimatedCollisionHull::MakeDebugAtomic(const pkGeometry &hull, RwFrame *frame)
{
    const RwInt32 vertices = RwInt32(hull.vertices.size()), triangles = RwInt32(hull.triangles.size());
    // Triangle corners are narrowed to RwUInt16 below, so indices of a larger hull would wrap.
    if (vertices > 0xFFFF || !m_debugMaterial)
        return nullptr;
    RpGeometry *const geometry =
        RpGeometryCreate(vertices, triangles, rpGEOMETRYTRISTRIP | rpGEOMETRYPRELIT | rpGEOMETRYMODULATEMATERIALCOLOR);
    if (!geometry)
        return nullptr;
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    for (RwInt32 i = 0; i < vertices; ++i) {
        const pkVector4 &v = hull.vertices[size_t(i)];
        target->verts[i] = RwV3d{v.x, v.y, v.z};
        geometry->preLitLum[i] = RwRGBA{255, 255, 0, 255};
    }
    for (RwInt32 t = 0; t < triangles; ++t) {
        const pkGeometry::Triangle &tri = hull.triangles[size_t(t)];
        RpGeometryTriangleSetVertexIndices(geometry, &geometry->triangles[t], RwUInt16(tri.a), RwUInt16(tri.b),
                                           RwUInt16(tri.c));
        RpGeometryTriangleSetMaterial(geometry, &geometry->triangles[t], m_debugMaterial);
    }
    // With flags 0, RpAtomicSetGeometry takes the atomic's sphere from the geometry, so it has to
    // be computed before that call.
    RwSphere sphere;
    RpMorphTargetCalcBoundingSphere(target, &sphere);
    target->boundingSphere = sphere;
    if (!RpGeometryUnlock(geometry)) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    RpAtomic *const atomic = RpAtomicCreate();
    if (!atomic) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpGeometryDestroy(geometry);  // the atomic holds it
    RpAtomicSetFrame(atomic, frame);
    RpWorldAddAtomic(m_debugWorld, atomic);
    return atomic;
}

CAnimatedCollisionHull::CAnimatedCollisionHull(RpClump *clump, bool show, ICollisionEventReceiver *owner) : m_show(show)
{
    // The debug hulls go into the opaque world of the scene shown, which holds the level.
    RpWorld *const sceneWorld = m_show ? GetLevelSceneWorld() : nullptr;
    if (sceneWorld) {
        m_debugMaterial = RpMaterialCreate();
        if (m_debugMaterial) {
            m_debugMaterial->color = RwRGBA{255, 255, 255, 254};
            m_debugMaterial->surfaceProps = RwSurfaceProperties{0.3f, 0.0f, 0.7f};
            // Set only once the material exists, so a non-null m_debugWorld later stands for both.
            m_debugWorld = sceneWorld;
        }
    }
    for (const VertexGroup &group : GatherClumpVertices(clump)) {
        pkGeometry hull;
        std::vector<pkVector4> planes;
        // The empty test comes first because &group.vertices[0] needs an element; 16 is the byte
        // step from one pkVector4 to the next. A group without a hull gets no part, so m_parts may
        // be shorter than the group list.
        if (group.vertices.empty() || !pkGeometryUtility::CreateConvexGeometry(
                                          &group.vertices[0].x, int(group.vertices.size()), 16, hull, planes))
            continue;
        auto *const shape = new pkConvexVerticesShape(&hull.vertices[0].x, int(hull.vertices.size()), 16, planes);
        pkMassProperties mass;
        pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(shape, 5.0f, mass);
        pkRigidBodyCinfo info;
        info.shape = shape;
        info.mass = 5.0f;
        info.inertiaTensor = mass.inertiaTensor;
        info.motionType = PK_MOTION_KEYFRAMED;
        // The vertices carry no frame transform, so the body's pose has to supply it; a group
        // without a frame keeps the default pose.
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
        RpAtomic *const debug = m_debugWorld && group.frame ? MakeDebugAtomic(hull, group.frame) : nullptr;
        m_parts.push_back(Part{group.frame, body, debug});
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
        if (part.debugAtomic) {
            RpWorldRemoveAtomic(m_debugWorld, part.debugAtomic);
            RpAtomicDestroy(part.debugAtomic);
        }
    }
    if (m_debugMaterial)
        RpMaterialDestroy(m_debugMaterial);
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
    // Written so that NaN is refused along with zero and negative steps, before the division
    // below.
    if (!(timeStep > 0.0f))
        return;
    for (Part &part : m_parts) {
        if (!part.frame)
            continue;
        // The inverse step turns the distance left into a velocity: a step of 0.02 gives 50, so a
        // frame 0.1 units ahead asks for 5 units per second.
        const RwMatrix *const m = RwFrameGetWorldMatrix(part.frame);
        pkKeyFrameUtility::ApplyHardKeyFrame(pkVector4(m->pos.x, m->pos.y, m->pos.z), QuaternionFromMatrix(m),
                                             1.0f / timeStep, part.body);
    }
}

// Changes the bodies' filter information only. The collision handler's RegisterPair asks the owner
// for its layer instead, so the two have to be kept in agreement.
void CAnimatedCollisionHull::SetCollisionLayer(uint32_t layer)
{
    for (Part &part : m_parts)
        part.body->SetCollisionFilterInfo(layer);
}
