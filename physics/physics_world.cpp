/*
 * Owns the kit world that simulates the game's bodies, phantoms and constraints, steps it once per
 * running tick, and answers ray and sphere queries against it. The object keeps its own record of
 * everything added, apart from the kit world, so the kit world can be destroyed and created again
 * with new settings and refilled from that record. Settings are stored in members first, and
 * creation reads them from there. The attribute handler at the end turns packet commands into
 * calls to these setters on the existing world.
 */
#include "physics/physics_world.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/class_factory.h"
#include "framework/shell/logic_manager.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_services.h"
#include "physics/physics_world_script.h"
#include "physics/static_world_collision.h"

#include <cmath>

namespace {

// Runs during static initialisation, so the factory can create the behaviour by its type name
// without other code calling it.
const ClassFactoryRegistrar g_factoryRegistration(CPhysicsWorldBehaviour::TypeName(), CPhysicsWorldBehaviour::Create,
                                                  sizeof(CPhysicsWorldBehaviour), true);

}  // namespace

CPhysicsWorld::CPhysicsWorld()
{
    CPhysicsWorldScript::PublishInstance(this);
    // The kit world has to exist before the loaded static collisions join it below.
    CreateWorld();
    // A program with a world loads static world collision (asking for the handler links it in).
    // Collision loaded before this world (locked, or read while there was none) joins it now:
    // a level's collision is never left out of its world.
    for (CStaticWorldCollision *const collision : GetPhysicsResource().GetLoaded())
        collision->JoinWorld(*this);
    RunningTickEvent.AddDelegate(this, &CPhysicsWorld::Update, kUpdatePriority, "CPhysicsWorld::Update");
    SetSphereCastWorld(this);
}

// Undoes the constructor: ticks are unsubscribed before the kit world goes, so no update can reach
// a half-destroyed object, and the published instance is withdrawn last.
CPhysicsWorld::~CPhysicsWorld()
{
    // Another world may have registered itself since; its registration is left alone.
    if (GetSphereCastWorld() == this)
        SetSphereCastWorld(nullptr);
    RunningTickEvent.RemoveDelegate(this, &CPhysicsWorld::Update);
    DestroyWorld();
    // Every body and phantom leaves with the world; their owners may free them at once.
    CIntervalCasterBase::ForgetAllAnswers();
    CPhysicsWorldScript::RemoveInstance();
}

// Builds the kit world from the stored settings and refills it from the records. Does nothing when
// one already exists, so changing a setting that is fixed at creation needs DestroyWorld first.
void CPhysicsWorld::CreateWorld()
{
    if (m_world)
        return;
    pkWorldCinfo info;
    info.gravity = pkVector4(m_gravity.x, m_gravity.y, m_gravity.z, 0.0f);
    info.collisionTolerance = m_collisionTolerance;
    // The broad phase is a cube centred on the origin: a size of 1000 gives -500 to 500 on each
    // axis.
    const float half = m_worldSize * 0.5f;
    info.broadPhaseWorld.min = pkVector4(-half, -half, -half);
    info.broadPhaseWorld.max = pkVector4(half, half, half);
    info.solverType = m_solverType;
    m_world = new pkWorld(info, pkWorld::kVersion);
    if (m_backstepping)
        m_world->EnableBackstepping(false);
    else
        m_world->DisableBackstepping();
    auto *const filter = new CCollisionFilter();
    m_world->SetCollisionFilter(filter);
    // Gives up the reference held since new; from here the filter lives on the world's reference.
    filter->RemoveReference();
    m_world->RegisterCollisionAgents();
    m_collisionHandler = new CTovrandelCollisionHandler(this);
    m_world->AddCollisionListener(m_collisionHandler);
    // Constraints go in last because they tie together bodies that must already be in the world.
    for (pkRigidBody *body : m_entities)
        m_world->AddEntity(body);
    for (pkShapePhantom *phantom : m_phantoms)
        m_world->AddPhantom(phantom);
    for (pkConstraint *constraint : m_constraints)
        m_world->AddConstraint(constraint);
}

// Empties and releases the kit world but leaves the three records filled, which is what lets
// CreateWorld restore the same contents.
void CPhysicsWorld::DestroyWorld()
{
    if (!m_world)
        return;
    // Constraints leave first, since removing a body would take its constraints along. The calls
    // go to the kit directly: this class's own Remove methods would erase from the container being
    // walked.
    for (pkConstraint *constraint : m_constraints)
        m_world->RemoveConstraint(constraint);
    for (pkRigidBody *body : m_entities)
        m_world->RemoveEntity(body);
    for (pkShapePhantom *phantom : m_phantoms)
        m_world->RemovePhantom(phantom);
    // The listener is detached before it is deleted, so the world never holds a dangling pointer
    // to it.
    m_world->RemoveCollisionListener(m_collisionHandler);
    delete m_collisionHandler;
    m_collisionHandler = nullptr;
    m_world->RemoveReference();
    m_world = nullptr;
}

// One tick advances the simulation by one fixed step, however much real time has passed. The order
// is hook, pre-step event, step, post-step event; both events are raised even without a kit world.
void CPhysicsWorld::Update()
{
    static CRealtimeProfilerItem item("CPhysicsWorld::Update");
    const ProfileSection section(item);
    if (const auto preStep = GetPhysicsServices().preStep)
        preStep();
    m_EventPrePhysicsStep.Raise();
    if (m_world)
        m_world->StepDeltaTime(1.0f / float(kStepsPerSecond));
    m_EventPostPhysicsStep.Raise();
}

// Without a kit world the body is only recorded, and enters when CreateWorld next runs.
void CPhysicsWorld::AddEntity(pkRigidBody *body)
{
    if (!body)
        return;
    if (m_world)
        m_world->AddEntity(body);
    m_entities.insert(body);
}

void CPhysicsWorld::RemoveEntity(pkRigidBody *body)
{
    if (!body)
        return;
    // Dropped from the record too, or the next rebuild would put the body back.
    m_entities.erase(body);
    // A constraint on the body leaves the kit world with it; the record keeps it.
    if (m_world)
        m_world->RemoveEntity(body);
    // Its owner may free it before a caster that found it casts again.
    CIntervalCasterBase::ForgetCollidable(body);
}

void CPhysicsWorld::AddPhantom(pkShapePhantom *phantom)
{
    if (!phantom)
        return;
    if (m_world)
        m_world->AddPhantom(phantom);
    m_phantoms.insert(phantom);
}

void CPhysicsWorld::RemovePhantom(pkShapePhantom *phantom)
{
    if (!phantom)
        return;
    m_phantoms.erase(phantom);
    if (m_world)
        m_world->RemovePhantom(phantom);
    CIntervalCasterBase::ForgetCollidable(phantom);
}

void CPhysicsWorld::AddConstraint(pkConstraint *constraint)
{
    if (!constraint)
        return;
    if (m_world)
        m_world->AddConstraint(constraint);
    m_constraints.insert(constraint);
}

// Needed even when the body's removal already took the constraint out of the kit world, because
// the record would otherwise bring it back on a rebuild.
void CPhysicsWorld::RemoveConstraint(pkConstraint *constraint)
{
    if (!constraint)
        return;
    m_constraints.erase(constraint);
    if (m_world)
        m_world->RemoveConstraint(constraint);
}

// Changes the running world in place, without a rebuild. The stored copy, with w forced to zero,
// is what later rebuilds use.
void CPhysicsWorld::SetGravity(const pkVector4 &gravity)
{
    m_gravity = pkVector4(gravity.x, gravity.y, gravity.z, 0.0f);
    if (m_world)
        m_world->SetGravity(m_gravity);
}

void CPhysicsWorld::SetBackstepping(bool on)
{
    m_backstepping = on;
    if (!m_world)
        return;
    if (on)
        m_world->EnableBackstepping(false);
    else
        m_world->DisableBackstepping();
}

// The tolerance is passed only at creation, so the kit world is replaced. World size and solver
// type work the same way, and a packet setting all three rebuilds three times. Pointers to the old
// pkWorld are invalid afterwards.
void CPhysicsWorld::SetCollisionTolerance(float tolerance)
{
    m_collisionTolerance = tolerance;
    DestroyWorld();
    CreateWorld();
}

void CPhysicsWorld::SetWorldSize(float size)
{
    m_worldSize = size;
    DestroyWorld();
    CreateWorld();
}

void CPhysicsWorld::SetSolverType(int type)
{
    m_solverType = type;
    DestroyWorld();
    CreateWorld();
}

// Keeps the bare pointer without taking a reference, so the shape must outlive its use here. Null
// makes the static sphere query answer false; the box is recomputed only for a real shape.
void CPhysicsWorld::SetStaticWorldShape(const pkBvTreeShape *shape)
{
    m_staticWorldShape = shape;
    if (shape)
        shape->GetAabb(pkTransform::Identity(), 0.001f, m_staticWorldBox);
}

// Returns the object hit, with the fraction running from 0 at the start to 1 at the end: a hit 4
// units along a 10 unit ray gives 0.4. A miss writes 1, so the fraction can always scale the ray.
const pkWorldObject *CPhysicsWorld::CastRay(const pkVector4 &from, const pkVector4 &to, uint32_t layer,
                                            float *fraction) const
{
    pkWorldRayCastOutput output;
    if (m_world) {
        pkWorldRayCastInput input;
        input.from = from;
        input.to = to;
        input.enableShapeCollectionFilter = true;
        input.filterInfo = layer;
        m_world->CastRay(input, output);
    }
    if (fraction)
        *fraction = output.HasHit() ? output.hitFraction : 1.0f;
    return output.rootCollidable;
}

bool CPhysicsWorld::CastRayWithNormal(const pkVector4 &from, const pkVector4 &to, float *fraction, uint32_t layer,
                                      pkVector4 *normal) const
{
    pkWorldRayCastOutput output;
    if (m_world) {
        pkWorldRayCastInput input;
        input.from = from;
        input.to = to;
        input.enableShapeCollectionFilter = true;
        input.filterInfo = layer;
        m_world->CastRay(input, output);
    }
    if (fraction)
        *fraction = output.HasHit() ? output.hitFraction : 1.0f;
    // On a miss the caller's normal keeps its old value, unlike the fraction, which becomes 1.
    if (normal && output.HasHit())
        *normal = output.normal;
    return output.HasHit();
}

bool CPhysicsWorld::CastWorldRay(const pkVector4 &from, const pkVector4 &to, float *fraction, pkVector4 *normal) const
{
    return CastRayWithNormal(from, to, fraction, kLayerWorldRay, normal);
}

// Asks the static shape directly, so moving bodies are ignored and no kit world is needed.
bool CPhysicsWorld::QuerySphereAgainstStaticWorld(const pkVector4 &centre, float radius) const
{
    static CRealtimeProfilerItem item("QuerySphereAgainstStaticWorld");
    const ProfileSection section(item);
    if (!m_staticWorldShape)
        return false;
    std::vector<pkShapeKey> keys;
    // The query takes the sphere packed in one vector, with the radius in w.
    m_staticWorldShape->QuerySphere(pkVector4(centre.x, centre.y, centre.z, radius), keys);
    return !keys.empty();
}

bool CPhysicsWorld::CastSphere(const RwV3d &start, const RwV3d &target, float radius, uint32_t collisionFilterInfo,
                               float &fraction, RwV3d &normal)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative radii;
    // the finite check then stops infinity.
    if (!m_world || !(radius > 0.0f) || !std::isfinite(radius))
        return false;
    auto *const sphere = new pkSphereShape(radius);
    pkTransform from;
    from.translation = pkVector4(start.x, start.y, start.z);
    pkLinearCastOutput output;
    m_world->LinearCast(sphere, from, pkVector4(target.x, target.y, target.z), collisionFilterInfo, output);
    // Released before the hit test so that both return paths free the temporary shape.
    sphere->RemoveReference();
    if (!output.HasHit())
        return false;
    // The outputs are written only on a hit; after false they hold what the caller put there.
    fraction = output.hitFraction;
    normal = RwV3d{output.normal.x, output.normal.y, output.normal.z};
    return true;
}

void CPhysicsWorld::SetCeilingConstraintHeight(float height)
{
    // Stored before the event, so listeners that read the height back see the new one.
    m_ceilingHeight = height;
    m_EventCeilingHeightChanged.Raise();
}

// ---------------------------------------------------------------------------------------------

CPhysicsWorldBehaviour::CPhysicsWorldBehaviour(const AttributePacket &packet) : CAttributeHandler(packet) {}

RWS::CAttributeHandler *CPhysicsWorldBehaviour::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CPhysicsWorldBehaviour>(packet);
}

// Applies the section's commands in packet order. A command whose values cannot be read changes
// nothing, and unknown commands are skipped.
void CPhysicsWorldBehaviour::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdCollisionTolerance: {
            float value;
            if (command.ReadFloat(value))
                world->SetCollisionTolerance(value);
            break;
        }
        case kCmdGravity: {
            float x, y, z;
            // All three components must be read, so gravity is never set from a partial vector.
            if (command.ReadFloat(x, 0) && command.ReadFloat(y, 1) && command.ReadFloat(z, 2))
                world->SetGravity(pkVector4(x, y, z));
            break;
        }
        case kCmdBackstepping: {
            uint32_t value;
            if (command.ReadUInt32(value))
                world->SetBackstepping(value != 0);
            break;
        }
        case kCmdWorldSize: {
            float value;
            if (command.ReadFloat(value))
                world->SetWorldSize(value);
            break;
        }
        case kCmdSolverType: {
            uint32_t value;
            if (command.ReadUInt32(value))
                world->SetSolverType(int(value) + 1);
            break;
        }
        default:
            break;
        }
    }
}
