/*
 * Turns an entity's scaled transform into a box phantom and reports a player entering and leaving
 * it. HandleAttributes builds the volume before it reads the commands, since an effect is placed
 * by the box matrix. OnPrePhysicsStep has the phantom's overlaps reported, and OnCollision and
 * OnSeparate turn those of a player into m_playerInside, script events and music. The object holds
 * a reference to its phantom and to its effect, and gives each up when it is replaced or the box
 * is destroyed.
 */
#include "game/props/collision_trigger_matrix.h"

#include "audio/audio_system.h"
#include "engine/core/vector.h"
#include "framework/binder/script_binder.h"
#include "framework/shared/memory_category.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"
#include "physics/physics_world.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

namespace {

constexpr int kTriggerMemoryCategory = 13;

int ScriptEnter(scr_State *L)
{
    // The event is named by a member pointer, so one function serves every box; which box is meant
    // has to come from the script state.
    return ConnectObjectEvent(L, &CCollisionTriggerMatrix::m_enterEvent, "CCollisionTriggerMatrix.Enter");
}

int ScriptExit(scr_State *L)
{
    return ConnectObjectEvent(L, &CCollisionTriggerMatrix::m_exitEvent, "CCollisionTriggerMatrix.Exit");
}

}  // namespace

CCollisionTriggerMatrix::CCollisionTriggerMatrix(const AttributePacket &packet)
    : CScriptedGameObject(packet), m_mapDot(packet)
{
    // The member has no initialiser, and GetBoxMatrix can be called before the first BuildVolume.
    RwMatrixSetIdentity(&m_boxMatrix);
}

CCollisionTriggerMatrix::~CCollisionTriggerMatrix()
{
    if (IsActive())
        Deactivate();
    if (m_phantom) {
        // The phantom carries a pointer to this object, so it must leave the world before the
        // object is gone.
        RemovePhantomFromWorld(m_phantom);
        m_phantom->RemoveReference();
        m_phantom = nullptr;
    }
    ReleaseEffect();
}

void CCollisionTriggerMatrix::ReleaseEffect()
{
    if (m_effect)
        m_effect->Release();
    m_effect = nullptr;
}

void CCollisionTriggerMatrix::BuildVolume()
{
    const RwMatrix &t = m_placement;
    // Each axis is as long as the full edge: a right axis of length 6 gives a half extent of 3.
    m_halfExtents[0] = RwV3dLength(&t.right) * 0.5f;
    m_halfExtents[1] = RwV3dLength(&t.up) * 0.5f;
    m_halfExtents[2] = RwV3dLength(&t.at) * 0.5f;
    m_halfExtents[3] = 0.0f;
    RwMatrix box = t;
    // Lifts the centre by half the scaled up axis, because the origin lies in the box's base. With
    // an origin at y = 10 and an up axis of (0, 4, 0) the centre is at 12 and the box spans 10 to
    // 14.
    box.pos.x += t.up.x * 0.5f;
    box.pos.y += t.up.y * 0.5f;
    box.pos.z += t.up.z * 0.5f;
    // Takes the scale out of the axes; the size now lives in the half extents alone and would
    // otherwise count twice.
    RwMatrixOrthoNormalize(&m_boxMatrix, &box);
    m_boxTransform = RwMatrixToHavokTransform(m_boxMatrix);

    const MemoryCategoryScope scope(kTriggerMemoryCategory);
    auto *const shape =
        new pkBoxShape(pkVector4(m_halfExtents[0], m_halfExtents[1], m_halfExtents[2], 0.0f), kConvexRadius);
    // On a later packet the old phantom goes first, or two boxes would report to this object.
    if (m_phantom) {
        RemovePhantomFromWorld(m_phantom);
        m_phantom->RemoveReference();
    }
    m_phantom = new pkShapePhantom(shape, m_boxTransform, GetCollisionLayer());
    // The cast matters: with several base classes the receiver part can have another address than
    // the object, and the property stores a bare pointer.
    m_phantom->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    // Drops the creator's reference once the phantom has the shape, so the shape's life is tied to
    // the phantom.
    shape->RemoveReference();
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        world->AddPhantom(m_phantom);
    // An effect from an earlier packet moves along with the rebuilt box.
    if (m_effect)
        m_effect->SetMatrix(&m_boxMatrix, false);
    m_mapDot.SetPosition(m_boxMatrix.pos);
}

void CCollisionTriggerMatrix::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    BuildVolume();
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t word = 0;
        const char *text = nullptr;
        switch (command.GetCommandId()) {
        case kCmdActionMusicOnEnter:
            if (command.ReadUInt32(word))
                m_actionMusicOnEnter = word != 0;
            break;
        case kCmdEffect:
            if (!command.ReadString(text))
                break;
            // Happens only after a readable name, so a bad command keeps the old effect. The new
            // one is not started here; Activate or Resume does that.
            ReleaseEffect();
            m_effect = CParticleSystem::CreateEffect(text);
            if (m_effect)
                m_effect->SetMatrix(&m_boxMatrix, true);
            break;
        default:
            break;
        }
    }
}

void CCollisionTriggerMatrix::Activate()
{
    // A repeated call must not reach the reset of m_playerInside below, which would forget a
    // player standing in the box.
    if (IsActive())
        return;
    CScriptedGameObject::Activate();
    m_mapDot.Refresh(true);
    if (m_effect)
        m_effect->Start();
    m_playerInside = false;
}

void CCollisionTriggerMatrix::Deactivate()
{
    // m_playerInside is left as it stands; the next Activate clears it.
    if (!IsActive())
        return;
    CScriptedGameObject::Deactivate();
    m_mapDot.Refresh(false);
    if (m_effect) {
        m_effect->KillParticles();
        m_effect->Stop();
    }
}

void CCollisionTriggerMatrix::Resume()
{
    CScriptedGameObject::Resume();
    if (m_effect)
        m_effect->Start();
}

void CCollisionTriggerMatrix::Suspend()
{
    CScriptedGameObject::Suspend();
    // Only the effect is handled here; unlike Deactivate, this leaves the map dot alone.
    if (m_effect) {
        m_effect->KillParticles();
        m_effect->Stop();
    }
}

void CCollisionTriggerMatrix::OnPrePhysicsStep() { ReportPhantomOverlaps(m_phantom); }

void CCollisionTriggerMatrix::OnCollision(ICollisionEventReceiver *other)
{
    if (!IsActive() || !other || !other->IsPlayer())
        return;
    // Set before the event is raised, so a handler that calls IsPlayerInside already gets true.
    // The event passes the instance name, by which a shared handler can tell boxes apart.
    m_playerInside = true;
    m_enterEvent.Raise(GetInstanceName());
    if (m_actionMusicOnEnter)
        if (CAudioSystem *const audio = CAudioSystem::GetExisting())
            audio->TriggerActionStream();
}

void CCollisionTriggerMatrix::OnSeparate(ICollisionEventReceiver *other)
{
    // A separation that arrives while the box is inactive is dropped; the reset in Activate covers
    // that case.
    if (!IsActive() || !other || !other->IsPlayer())
        return;
    m_playerInside = false;
    m_exitEvent.Raise(GetInstanceName());
}

void CCollisionTriggerMatrix::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CCollisionTriggerMatrix::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    const char *const type = name.c_str();
    using T = CCollisionTriggerMatrix;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<T>(type, &T::SetMapDotEnabled, "SetMapDotEnabled");
    binder->AddMethod<T>(type, &T::SetMapDotType, "SetMapDotType");
    binder->AddMethod<T>(type, &T::IsPlayerInside, "IsPlayerInside");
    binder->AddMethod<T>(type, &T::SetMapDotBlinking, "SetMapDotBlinking");
    // Enter and Exit are bound as plain script functions, not methods, because they work on the
    // script state directly.
    binder->AddFunction(type, ScriptEnter, "Enter");
    binder->AddFunction(type, ScriptExit, "Exit");
    binder->AddConstant(type, float(MISSION_TEXTURE_TYPE_LEVELCHANGE), "MISSION_TEXTURE_TYPE_LEVELCHANGE");
    binder->AddConstant(type, float(MISSION_TEXTURE_TYPE_ENEMY), "MISSION_TEXTURE_TYPE_ENEMY");
    binder->AddConstant(type, float(MISSION_TEXTURE_TYPE_LEVELCOMPLETE), "MISSION_TEXTURE_TYPE_LEVELCOMPLETE");
}
