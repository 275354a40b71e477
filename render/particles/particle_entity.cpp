/*
 * Places a particle effect in the level. Attribute packets give the entity its transform, its
 * settings and an emitter, a script or both, which it owns and releases. Spawn links Tick to the
 * tick events and starts the effects, and DeSpawn undoes both; m_spawned keeps the two paired.
 * While spawned, an entity that follows the camera moves its matrix with it on each tick and can
 * pause its emitter when the followed object is under cover.
 */
#include "render/particles/particle_entity.h"

#include "engine/core/vector.h"
#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"
#include "framework/shell/logic_manager.h"
#include "physics/physics_world.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"
#include "render/particles/particle_system.h"
#include "render/render_services.h"

// Start and Stop are second names for Spawn and DeSpawn, so scripts get the same guards against
// repeated calls with either pair.
void CParticleEntity::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::Spawn, "Spawn");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::DeSpawn, "DeSpawn");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::ScriptIsSpawned, "IsSpawned");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::Spawn, "Start");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::DeSpawn, "Stop");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::ScriptUpdateWhenPaused, "UpdateWhenPaused");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::ScriptGetPosition2d, "GetPosition2d");
    binder->AddMethod<CParticleEntity>(type, &CParticleEntity::ScriptGetPosition3d, "GetPosition3d");
}

CParticleEntity::CParticleEntity(const AttributePacket &packet) : RWS::CAttributeHandler(packet), m_mapDot(packet)
{
    // Gives effects a valid matrix, at the origin, if no transform command has arrived when they
    // are created.
    RwMatrixSetIdentity(&m_matrix);
}

// The order matters: the script global goes first, then DeSpawn unlinks the ticks and stops the
// effects while they still exist, and only then are they released. A tick link left behind would
// call into a destroyed entity.
CParticleEntity::~CParticleEntity()
{
    if (m_published) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
    if (m_spawned)
        DeSpawn();
    if (m_emitter)
        m_emitter->Release();
    if (m_script)
        m_script->Release();
    m_emitter = nullptr;
    m_script = nullptr;
}

void CParticleEntity::OnFirstStreamProcessed()
{
    // An entity without a name is not published. The flag keeps a repeated call from publishing
    // twice and tells the destructor whether there is a global to remove.
    CScriptBinder *const binder = CScriptBinder::GetExisting();
    if (binder && *GetInstanceName() && !m_published) {
        binder->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
        m_published = true;
    }
}

void CParticleEntity::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    // Transforms are read in a pass of their own before the entity's commands, so an effect
    // created from the same packet starts with the new matrix whatever the order of commands.
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwMatrix matrix;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdSetTransform || !it.GetCommand().ReadMatrix(matrix))
            continue;
        m_matrix = matrix;
        // No reset: the emitter spreads its next particles between the old and the new place. A
        // newly created effect is given its matrix with reset instead, as it has no earlier place.
        if (m_emitter)
            m_emitter->SetMatrix(&m_matrix, false);
        if (m_script)
            m_script->SetMatrix(&m_matrix, false);
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const char *text = nullptr;
        uint32_t flag = 0;
        switch (command.GetCommandId()) {
        case kCmdSpawnOnLoad:
            if (command.ReadUInt32(flag))
                m_spawnOnLoad = flag != 0;
            break;
        case kCmdEmitter:
            if (command.ReadString(text)) {
                // The old emitter goes before the new one is made, so if creation yields null the
                // entity is left without one.
                if (m_emitter)
                    m_emitter->Release();
                m_emitter = CParticleSystem::CreateEmitter(text);
                if (m_emitter)
                    m_emitter->SetMatrix(&m_matrix, true);
            }
            break;
        case kCmdScript:
            if (command.ReadString(text)) {
                if (m_script)
                    m_script->Release();
                m_script = CParticleSystem::CreateScript(text);
                if (m_script)
                    m_script->SetMatrix(&m_matrix, true);
            }
            break;
        case kCmdFollowCamera:
            if (command.ReadUInt32(flag))
                m_followCamera = flag != 0;
            break;
        case kCmdCameraOffset:
            if (command.ReadFloat(m_cameraOffset.x, 0) && command.ReadFloat(m_cameraOffset.y, 1))
                command.ReadFloat(m_cameraOffset.z, 2);
            break;
        case kCmdUnused:
            command.ReadUInt32(m_unused);
            break;
        case kCmdRoofCheck:
            if (command.ReadUInt32(flag))
                m_roofCheck = flag != 0;
            break;
        default:
            break;
        }
    }
    // Waits until the whole packet is read, so effects and flags are set before the start.
    // Clearing the flag means a later packet does not spawn the entity again after a DeSpawn,
    // unless it carries the command anew.
    if (m_spawnOnLoad && !m_spawned) {
        m_spawnOnLoad = false;
        Spawn();
    }
}

void CParticleEntity::Spawn()
{
    if (m_spawned)
        return;  // a second link would tick the entity twice
    RunningTickEvent.AddDelegate(this, &CParticleEntity::Tick, 0, "CParticleEntity::Tick");
    if (m_updateWhenPaused)
        PausedTickEvent.AddDelegate(this, &CParticleEntity::Tick, 0, "CParticleEntity::Tick");
    // The cast gives both elements the same pointer type, which the braced list needs. Either may
    // be null.
    for (IParticleEmitter *effect : {static_cast<IParticleEmitter *>(m_emitter), m_script}) {
        if (effect) {
            effect->SetUpdateWhenPaused(m_updateWhenPaused);
            effect->Start();
        }
    }
    m_mapDot.SetPosition(m_matrix.pos);
    m_mapDot.Refresh(true);
    // Matches the emission Start has just switched on; the first RoofCheck that finds cover then
    // sees a change and halts it.
    m_skyClear = true;
    m_spawned = true;
}

// Stops emission only; particles already in the air live out their time. The paused link is
// removed by the current m_updateWhenPaused, which must therefore agree with what was linked.
void CParticleEntity::DeSpawn()
{
    if (!m_spawned)
        return;  // nothing is linked to unlink
    RunningTickEvent.RemoveDelegate(this, &CParticleEntity::Tick);
    if (m_updateWhenPaused)
        PausedTickEvent.RemoveDelegate(this, &CParticleEntity::Tick);
    if (m_emitter)
        m_emitter->Stop();
    if (m_script)
        m_script->Stop();
    m_mapDot.Refresh(false);
    m_skyClear = false;
    m_spawned = false;
}

// While spawned, the paused link is added or removed only on a real change, so it is neither
// doubled nor removed twice. Before a spawn the value is just stored, and Spawn hands it to the
// effects.
void CParticleEntity::UpdateWhenPaused(bool update)
{
    if (m_spawned && update != m_updateWhenPaused) {
        if (update)
            PausedTickEvent.AddDelegate(this, &CParticleEntity::Tick, 0, "CParticleEntity::Tick");
        else
            PausedTickEvent.RemoveDelegate(this, &CParticleEntity::Tick);
    }
    if (m_spawned) {
        if (m_emitter)
            m_emitter->SetUpdateWhenPaused(update);
        if (m_script)
            m_script->SetUpdateWhenPaused(update);
    }
    // Set last, because the test above compares with the old value.
    m_updateWhenPaused = update;
}

void CParticleEntity::Tick()
{
    if (!m_followCamera)
        return;
    CCamera *const camera = CCamera::GetExisting();
    if (!camera)
        return;
    const RwMatrix cameraMatrix = *camera->GetMatrix();
    RwV3d position;
    // The offset is in camera space: with an unscaled camera matrix, {0, 0, 5} lies 5 units along
    // its at axis. The entity takes over the camera's rotation too.
    RwV3dTransformPoint(&position, &m_cameraOffset, &cameraMatrix);
    m_matrix = cameraMatrix;
    m_matrix.pos = position;
    if (m_roofCheck)
        RoofCheck();
    // The emitter keeps this pointer and reads m_matrix directly from then on, which holds because
    // the entity releases the emitter before it dies. Repeating the call each tick also covers an
    // emitter replaced by a later packet.
    if (m_emitter)
        m_emitter->AttachMatrix(&m_matrix);
    if (m_script)
        m_script->SetMatrix(&m_matrix, false);
}

// Casts a vertical ray from above the followed object, not from the camera. Without a physics
// world or such an object the last state stays in force.
void CParticleEntity::RoofCheck()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    RwMatrix player;
    if (!world || !hooks.followedObject || !hooks.followedObject(player))
        return;
    const pkVector4 from(player.pos.x, player.pos.y + kRoofRayStart, player.pos.z);
    const pkVector4 to(from.x, from.y + kRoofRayLength, from.z);
    const bool covered = world->CastWorldRay(from, to);
    // Acts only when the cover changes. Halting and resuming, unlike Stop and Start, keep the
    // emitter's clock and count, so it goes on where it left off without making up for the time
    // under cover. The script effect is not affected.
    if (covered && m_skyClear) {
        if (m_emitter)
            m_emitter->HaltEmission();
        m_skyClear = false;
    } else if (!covered && !m_skyClear) {
        if (m_emitter)
            m_emitter->ResumeEmission();
        m_skyClear = true;
    }
}

// The ground-plane position: x and z, with the height left out, so a place at {1, 2, 3} gives {1,
// 3}.
ScriptVector2 CParticleEntity::ScriptGetPosition2d() { return {m_matrix.pos.x, m_matrix.pos.z}; }

ScriptVector3 CParticleEntity::ScriptGetPosition3d() { return {m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z}; }
