/*
 * Keeps the places where the player can come back and remembers the current one. The behaviour at
 * the end creates or reuses the single manager, loads a clump into it, turns the clump's shapes
 * into points and puts their trigger phantoms into the physics world. Before each physics step the
 * manager has its points query their overlaps, and a point touched by the player makes itself
 * current through OnCollision. The current point is a bare pointer into the manager's list, so it
 * has to be cleared whenever the list is.
 */
#include "game/player/respawn_manager.h"

#include "engine/world/clump.h"
#include "framework/entities/attribute_packet.h"
#include "framework/maths/frame_helpers.h"
#include "physics/interval_caster.h"
#include "game/player/trigger_shapes.h"
#include "physics/collision_handler.h"
#include "physics/physics_world.h"


namespace {

// Set by the constructor and cleared by the destructor only if it still names that manager, so
// destroying an older one does not unregister a newer one.
CRespawnManager *g_manager = nullptr;

}  // namespace

// Without a shape there is no trigger, and the point can never become current by touch.
CRespawnPoint::CRespawnPoint(CRespawnManager *manager, const pkConvexVerticesShape *shape, const RwV3d &position)
    : m_manager(manager), m_position(position)
{
    if (shape) {
        m_trigger = new pkShapePhantom(shape, pkTransform::Identity(), 14);
        m_trigger->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    }
}

CRespawnPoint::~CRespawnPoint()
{
    // Has to come before the reference is dropped, since the removal still uses the trigger.
    RemoveFromWorld();
    if (m_trigger)
        m_trigger->RemoveReference();
}

void CRespawnPoint::OnCollision(ICollisionEventReceiver *other)
{
    if (m_inWorld && other && other->IsPlayer() && m_manager)
        m_manager->SetCurrentRespawnPoint(this);
}

// Calling it twice adds the phantom once. Without a world the flag stays false, so a later call
// can still succeed.
void CRespawnPoint::AddToWorld()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (m_inWorld || !m_trigger || !world)
        return;
    world->AddPhantom(m_trigger);
    m_inWorld = true;
}

void CRespawnPoint::RemoveFromWorld()
{
    if (!m_inWorld)
        return;
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        world->RemovePhantom(m_trigger);
    m_inWorld = false;
}

void CRespawnPoint::CollectOverlaps()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!m_inWorld || !world || !m_trigger->GetWorld())
        return;
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    m_trigger->GetWorld()->GetPhantomPenetrations(m_trigger, collector);
}

CRespawnManager::CRespawnManager()
{
    g_manager = this;
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
        world->m_EventPrePhysicsStep.AddDelegate(this, &CRespawnManager::BeforeStep, 0);
        world->m_EventPostPhysicsStep.AddDelegate(this, &CRespawnManager::AfterStep, 0);
    }
}

CRespawnManager::~CRespawnManager()
{
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
        world->m_EventPrePhysicsStep.RemoveDelegate(this, &CRespawnManager::BeforeStep);
        world->m_EventPostPhysicsStep.RemoveDelegate(this, &CRespawnManager::AfterStep);
    }
    ClearPoints();
    if (m_clump)
        RpClumpDestroy(m_clump);
    if (g_manager == this)
        g_manager = nullptr;
}

CRespawnManager *CRespawnManager::Get() { return g_manager; }

void CRespawnManager::ClearPoints()
{
    // Cleared along with the points it refers to; otherwise GetCurrentRespawnPosition would read a
    // destroyed point.
    m_current = nullptr;
    m_points.clear();
}

void CRespawnManager::LoadClump(const AttributePacket &packet)
{
    ForEachClumpResource(packet, [this](RpClump *clump, const char *) { ReplaceClumpWithClone(m_clump, clump); });
}

void CRespawnManager::SetClump(RpClump *clump) { ReplaceClumpWithClone(m_clump, clump); }

void CRespawnManager::BuildPoints()
{
    ClearPoints();
    if (!m_clump)
        return;
    std::vector<pkConvexVerticesShape *> shapes;
    std::vector<pkVector4> centres;
    BuildTriggerShapes(m_clump, shapes, centres);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const pkVector4 c = i < centres.size() ? centres[i] : pkVector4();
        m_points.push_back(std::make_unique<CRespawnPoint>(this, shapes[i], RwV3d{c.x, c.y, c.z}));
        // The point's phantom holds the shape from here on, so the reference that came with the
        // list is released.
        shapes[i]->RemoveReference();
    }
}

// Makes a point without a trigger, which only SetCurrentToNearest or a direct call can select. The
// returned pointer survives growth of the list, because the list holds pointers, but not
// ClearPoints.
CRespawnPoint *CRespawnManager::AddPoint(const RwV3d &position)
{
    m_points.push_back(std::make_unique<CRespawnPoint>(this, nullptr, position));
    return m_points.back().get();
}

void CRespawnManager::AddPointsToWorld()
{
    for (auto &point : m_points)
        point->AddToWorld();
}

bool CRespawnManager::GetCurrentRespawnPosition(RwV3d &out) const
{
    if (!m_current)
        return false;
    out = m_current->GetPosition();
    return true;
}

void CRespawnManager::SetCurrentToNearest(const RwV3d &p)
{
    // Distances stay squared, so an offset of (3, 0, 4) counts as 25. A point must be strictly
    // nearer than the limit; if none is, the current point becomes null. Of two equally near
    // points the first in the list wins.
    float best = kNearestLimitSquared;
    CRespawnPoint *chosen = nullptr;
    for (auto &point : m_points) {
        const RwV3d &q = point->GetPosition();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            chosen = point.get();
        }
    }
    m_current = chosen;
}

void CRespawnManager::BeforeStep()
{
    for (auto &point : m_points)
        point->CollectOverlaps();
}

CRespawnManagerBehaviour::CRespawnManagerBehaviour(const AttributePacket &packet) : CAttributeHandler(packet)
{
    CRespawnManager *manager = CRespawnManager::Get();
    // The pointer need not be stored here: the constructor registers the new manager, and the
    // destructor below finds it through Get.
    if (!manager)
        manager = new CRespawnManager();
    manager->LoadClump(packet);
    manager->BuildPoints();
    manager->AddPointsToWorld();
}

CRespawnManagerBehaviour::~CRespawnManagerBehaviour() { delete CRespawnManager::Get(); }
