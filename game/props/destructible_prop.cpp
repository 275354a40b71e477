/*
 * Builds a prop from its clump resources, sorted by name into two looks and two fixed bodies, and
 * moves it through shown, hidden and destroyed states. Transform attributes place the bodies first
 * and then pose both looks. Resume puts the current look into the scene and the hulls into the
 * physics world, while Suspend takes out the look alone. RaiseDeathEvent swaps the look and drops
 * the target hull before the event goes out. Each hull travels with its own added flag, which
 * AddHull and RemoveHull keep in step with the physics world.
 */
#include "game/props/destructible_prop.h"

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/maths/frame_helpers.h"
#include "framework/shared/memory_category.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"
#include "physics/clump_convex.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

namespace {

constexpr int kPropMemoryCategory = 13;

int ScriptDeath(scr_State *L)
{
    return ConnectObjectEvent(L, &CDamageableObject::m_EventDeath, "CDestructibleProp.Death");
}

// Clears the caller's pointer as well, so a second call on the same member does nothing and a
// replaced hull leaves no stale pointer behind.
void ReleaseBody(pkRigidBody *&body)
{
    if (body)
        body->RemoveReference();
    body = nullptr;
}

}  // namespace

CDestructibleProp::CDestructibleProp(const AttributePacket &packet)
    : CScriptedGameObject(packet), CDamageableObject(packet)
{
    const MemoryCategoryScope scope(kPropMemoryCategory);
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        // Tested first, so a name holding both DAMAGED and COLLHULL gives only the damaged look
        // and no body.
        if (upper.find("DAMAGED") != std::string::npos) {
            ReplaceClumpWithClone(m_damagedClump, clump);
            return;
        }
        // The two hull tests are independent: a name holding both words builds two separate bodies
        // from one clump. When several clumps match the same word, the last one wins and the
        // earlier body is released.
        const bool collision = upper.find("COLLHULL") != std::string::npos;
        const bool target = upper.find("TARGETHULL") != std::string::npos;
        if (collision) {
            ReleaseBody(m_collisionHull);
            m_collisionHull = CreateFixedConvexBodyFromClump(clump);
        }
        if (target) {
            ReleaseBody(m_targetHull);
            m_targetHull = CreateFixedConvexBodyFromClump(clump);
        }
        if (!collision && !target)
            ReplaceClumpWithClone(m_intactClump, clump);
    });
}

CDestructibleProp::~CDestructibleProp()
{
    // Done here and not left to the base destructors, where virtual calls no longer reach this
    // class's overrides.
    if (IsActive())
        Deactivate();
    // The look and the hulls leave their worlds before the clumps are destroyed and the body
    // references dropped, so neither world is left holding a freed object.
    HideCurrentClump();
    RemoveHull(m_collisionHull, m_collisionHullAdded);
    RemoveHull(m_targetHull, m_targetHullAdded);
    if (m_intactClump)
        RpClumpDestroy(m_intactClump);
    if (m_damagedClump)
        RpClumpDestroy(m_damagedClump);
    m_intactClump = m_damagedClump = m_currentClump = nullptr;
    ReleaseBody(m_collisionHull);
    ReleaseBody(m_targetHull);
}

// Moves a hull to m_transform. A body that is in the world is taken out, moved and added again;
// one that is not is only moved, and enters at the new pose when AddHull runs.
void CDestructibleProp::PlaceHull(pkRigidBody *body, bool added)
{
    if (!body)
        return;
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    const bool inWorld = added && world && body->GetWorld();
    if (inWorld)
        world->RemoveEntity(body);
    body->SetPositionAndRotation(m_transform.translation, m_transform.rotation);
    if (inWorld)
        world->AddEntity(body);
}

// Without a physics world the flag stays false, so the next Resume tries again.
void CDestructibleProp::AddHull(pkRigidBody *body, bool &added)
{
    if (!body || added)
        return;
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    // A target hull removed at death can come back if the prop is no longer dead at a later
    // Resume; the test keeps the receiver from being attached twice. The cast matters because the
    // class has several bases, and the receiver part may lie at another address than the object.
    if (!body->HasProperty(0))
        body->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    body->SetCollisionFilterInfo(kCollisionLayer);
    world->AddEntity(body);
    added = true;
}

void CDestructibleProp::RemoveHull(pkRigidBody *body, bool &added)
{
    if (!body || !added)
        return;
    added = false;
    // The world the body went into may have gone with its level and taken the body out.
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // Looks the body up in the present world by pointer, so a body that world does not hold is
    // left alone.
    if (world && world->GetEntities().count(body))
        world->RemoveEntity(body);
}

void CDestructibleProp::HandleAttributes(const AttributePacket &packet)
{
    CDamageableObject::HandleAttributes(packet);
    CScriptedGameObject::HandleAttributes(packet);
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwMatrix transform;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdSetTransform || !it.GetCommand().ReadMatrix(transform))
            continue;
        m_transform = RwMatrixToHavokTransform(transform);
        PlaceHull(m_collisionHull, m_collisionHullAdded);
        PlaceHull(m_targetHull, m_targetHullAdded);
        // The looks stand where the collision hull stands (at the transform without one), unscaled.
        RwMatrix pose;
        if (m_collisionHull)
            PhysicsMatrixFromBody(&pose, m_collisionHull->GetRotation(), m_collisionHull->GetPosition());
        else
            PhysicsMatrixFromBody(&pose, m_transform.rotation, m_transform.translation);
        // Both looks are posed, even the hidden one, so the damaged clump already stands in the
        // right place when death swaps it in.
        for (RpClump *clump : {m_intactClump, m_damagedClump}) {
            RwFrame *const frame = clump ? RpClumpGetFrame(clump) : nullptr;
            if (!frame)
                continue;
            *RwFrameGetMatrix(frame) = pose;
            // The matrix was written directly, so RenderWare has to be told that the frame and the
            // objects attached to it changed.
            RwFrameUpdateObjects(frame);
        }
    }
}

void CDestructibleProp::ShowCurrentClump()
{
    RpWorld *const world = GetLevelSceneWorld();
    // The world test lets Resume and RaiseDeathEvent both call this without adding a clump twice.
    if (m_currentClump && world && !RpClumpGetWorld(m_currentClump))
        RpWorldAddClump(world, m_currentClump);
}

void CDestructibleProp::HideCurrentClump()
{
    if (!m_currentClump)
        return;
    // Asks the clump for its world, not the level scene, which may be a different one or gone by
    // now.
    if (RpWorld *const world = RpClumpGetWorld(m_currentClump))
        RpWorldRemoveClump(world, m_currentClump);
}

void CDestructibleProp::Resume()
{
    CScriptedGameObject::Resume();
    // Only the first Resume chooses the intact look; after a death the damaged clump stays
    // current.
    if (!m_currentClump)
        m_currentClump = m_intactClump;
    ShowCurrentClump();
    AddHull(m_collisionHull, m_collisionHullAdded);
    // A destroyed prop stays off the targets.
    if (!IsDead())
        AddHull(m_targetHull, m_targetHullAdded);
}

void CDestructibleProp::Suspend()
{
    CScriptedGameObject::Suspend();
    HideCurrentClump();
}

void CDestructibleProp::RaiseDeathEvent()
{
    if (m_damagedClump) {
        // Read before the clump is hidden, since hiding it would make the answer false.
        const bool shown = m_currentClump && RpClumpGetWorld(m_currentClump);
        HideCurrentClump();
        m_currentClump = m_damagedClump;
        // A prop that dies while neither shown nor running only changes its current clump; the
        // next Resume shows it.
        if (shown || IsRunning())
            ShowCurrentClump();
    }
    // Removed before the base class raises the event, so a handler finds the prop already out of
    // the targets.
    RemoveHull(m_targetHull, m_targetHullAdded);
    CDamageableObject::RaiseDeathEvent();
}

void CDestructibleProp::GetPosition3d(RwV3d &out)
{
    // Before the first Resume there is no current clump, and the entity's own placement answers.
    RwFrame *const frame = m_currentClump ? RpClumpGetFrame(m_currentClump) : nullptr;
    out = frame ? RwFrameGetMatrix(frame)->pos : m_placement.pos;
}

void CDestructibleProp::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CDestructibleProp::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(name.c_str());
    // Both bases are linked, so scripts can reach the functions of the scripted object and of the
    // damageable object through one type.
    binder->LinkBase(name.c_str(), CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(name.c_str(), CDamageableObject::GetScriptTypeName());
    binder->AddFunction(name.c_str(), ScriptDeath, "Death");
}
