/*
 * Joins the parts that vehicles share: scripted object, damage, map dot, health bar and collision
 * hull. m_matrix is the vehicle's current transform: it starts as the placement, is refreshed from
 * the physics body after each physics step, and feeds both the map dot and the health bar. The
 * health bar is drawn from the render event that the constructor subscribes to and the destructor
 * leaves.
 */
#include "game/flow/abstract_vehicle.h"

#include "engine/world/clump.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/frame_helpers.h"
#include "framework/shared/memory_category.h"
#include "game/flow/game_play_state.h"
#include "framework/binder/object_script.h"
#include "physics/physics_entity.h"
#include "script/auxlib.h"

#include <cctype>
#include <cstring>

namespace {

// The event function "Death": connects the script's current handler to the vehicle's death
// event, disconnects it, or raises the event, as the script runtime selects.
int ScriptDeath(scr_State *L)
{
    CAbstractVehicle *const vehicle = ScriptObjectOf<CAbstractVehicle>(L, 1);
    if (!vehicle)
        return scrL_error(L, "CAbstractVehicle.Death: the argument is not a live vehicle");
    return ConnectScriptEventHandler(L, vehicle->m_EventDeath);
}

}  // namespace

void CAbstractVehicle::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using V = CAbstractVehicle;
    binder->CreateClassTable(type);
    // The base links let scripts call the methods of both base tables on a vehicle.
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, CDamageableObject::GetScriptTypeName());
    binder->AddMethod<V>(type, &V::Pause, "Pause");
    binder->AddMethod<V>(type, &V::Unpause, "Unpause");
    binder->AddMethod<V>(type, &V::ShowMapDot, "ShowMapDot");
    binder->AddMethod<V>(type, &V::HideMapDot, "HideMapDot");
    binder->AddMethod<V>(type, &V::ChangeMapDot, "ChangeMapDot");
    binder->AddMethod<V>(type, &V::ScriptIsDead, "IsDead");
    binder->AddFunction(type, ScriptDeath, "Death");
}

CAbstractVehicle::CAbstractVehicle(const AttributePacket &packet)
    : CScriptedGameObject(packet), CDamageableObject(packet), CDamageInflictor(packet), m_mapDot(packet),
      m_healthBar(packet), m_matrix(m_placement)
{
    // The event is remembered so that the destructor can tell whether the one on offer is still
    // the one subscribed to. If there is none now, the health bar is not drawn for this vehicle
    // later either, as nothing subscribes again.
    m_renderWorld = CGameRenderEvents::RenderWorld();
    if (m_renderWorld)
        m_renderWorld->AddDelegate(this, &CAbstractVehicle::RenderHealthBar, 0);
}

CAbstractVehicle::~CAbstractVehicle()
{
    // The concrete vehicle normally deactivates first; one that did not still leaves no
    // subscription behind (this class's Suspend still runs here).
    if (IsActive())
        Deactivate();
    // Only an event that is still lent can be left: one that went with its renderer holds
    // nothing any more.
    if (m_renderWorld && m_renderWorld == CGameRenderEvents::RenderWorld())
        m_renderWorld->RemoveDelegate(this, &CAbstractVehicle::RenderHealthBar);
    m_renderWorld = nullptr;
    if (m_clump) {
        RpClumpDestroy(m_clump);
        m_clump = nullptr;
    }
}

// Looks through the attached clumps for one whose name holds "_COLLHULL" in any mix of case. If
// several match, each replaces the one before, so the last in the packet stays in m_clump.
void CAbstractVehicle::LoadCollisionHull(const AttributePacket &packet)
{
    const MemoryCategoryScope scope(9);
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        if (!resource || !type || std::strcmp(type, "rwID_CLUMP") != 0 || !name)
            continue;
        char upper[256];
        size_t length = 0;
        // Stops one short of the buffer to leave room for the terminator, so only the first 255
        // characters of a name are searched.
        for (; length < sizeof upper - 1 && name[length]; ++length)
            upper[length] = char(std::toupper(static_cast<unsigned char>(name[length])));
        upper[length] = '\0';
        if (std::strstr(upper, "_COLLHULL"))
            ReplaceClumpWithClone(m_clump, static_cast<RpClump *>(resource));
    }
}

void CAbstractVehicle::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    CDamageableObject::HandleAttributes(packet);
    CDamageInflictor::HandleAttributes(packet);
    m_healthBar.HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    // Comes after the base classes have handled the packet, so that it takes over the placement
    // they leave.
    m_matrix = m_placement;
}

void CAbstractVehicle::Update() { CScriptedGameObject::Update(); }

void CAbstractVehicle::Resume()
{
    CScriptedGameObject::Resume();
    // Run before the dot is refreshed, so that the dot already has the current position.
    OnPostPhysicsStep();
    m_mapDot.Refresh(true);
}

void CAbstractVehicle::Suspend()
{
    CScriptedGameObject::Suspend();
    m_mapDot.Refresh(false);
}

// Only the step before physics depends on IsRunning; the one after it also runs for a vehicle that
// is not running, which keeps m_matrix in line with the body.
void CAbstractVehicle::OnPrePhysicsStep()
{
    if (IsRunning())
        CScriptedGameObject::OnPrePhysicsStep();
}

void CAbstractVehicle::OnPostPhysicsStep()
{
    CScriptedGameObject::OnPostPhysicsStep();
    // Without a body m_matrix keeps its last value, and the dot is set from that.
    if (const CPhysicsEntity *const body = GetPhysicsEntity())
        body->GetMatrix(&m_matrix);
    m_mapDot.SetPosition(m_matrix.pos);
}

void CAbstractVehicle::ReSpawn()
{
    CScriptedGameObject::ReSpawn();
    m_matrix = m_placement;
    // The body has to be moved before OnPostPhysicsStep, which reads the body's matrix back into
    // m_matrix: otherwise the old position would overwrite the placement.
    if (CPhysicsEntity *const body = GetPhysicsEntity())
        body->SetTransform(&m_matrix);
    OnPostPhysicsStep();
}

void CAbstractVehicle::GetLinearVelocity(RwV3d *out)
{
    if (!out)
        return;
    pkVector4 velocity;
    if (const CPhysicsEntity *const body = GetPhysicsEntity())
        body->GetLinearVelocity(velocity);
    *out = {velocity.x, velocity.y, velocity.z};
}

// Called by the render event for a camera; an inactive vehicle stays subscribed and just draws
// nothing.
void CAbstractVehicle::RenderHealthBar(RwCamera *camera)
{
    if (!IsActive())
        return;
    // A maximum of 0 would divide by zero: such a vehicle shows an empty bar.
    const float maximum = float(GetMaxHealth());
    // 30 health of 120 gives 0.25. The fraction is not clamped here.
    const float fraction = maximum > 0.0f ? float(GetHealth()) / maximum : 0.0f;
    m_healthBar.Render(camera, fraction, &m_matrix);
}
