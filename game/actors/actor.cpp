/*
 * Runs a character whose wanted velocity comes from its script or from the player's input.
 * SetMoveDirection stores that wish, Update eases m_velocity towards it and hands it to the
 * physics body, and after the physics step the body's transform is copied back into m_matrix for
 * the model, the map dot and the sight tests. The body therefore owns the pose, and m_matrix is
 * derived from it. A controller decides between walking, player control and riding, and a riding
 * actor has its body taken out of the world. The appearance has to exist before the physics, whose
 * body is created with the shown clump.
 */
#include "game/actors/actor.h"

#include <cmath>
#include <cstring>

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/random.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "game/actors/anim_controller.h"
#include "game/actors/appearance_template.h"
#include "game/objects/game_classes.h"
#include "game/objects/gameplay_services.h"
#include "physics/physics_entity.h"
#include "platform/input_manager_base.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

bool Finite(float v) { return std::isfinite(v); }

// Where the player is, as the player answers it; false without a player.
bool PlayerPosition(RwV3d &player)
{
    // A hook that is not installed and a hook that answers false mean the same to the callers:
    // there is no player.
    const auto position = GetGameplayServices().playerPosition;
    return position && position(player);
}

}  // namespace

CActor::CActor(const AttributePacket &packet)
    : CScriptedGameObject(packet), m_mapDot(packet), m_soundOwner(NewAudioOwnerId())
{
    // Clears the members that the assignments below do not set, the position among them, so the
    // actor starts as an identity matrix at the origin.
    std::memset(&m_matrix, 0, sizeof m_matrix);
    m_matrix.right = {1.0f, 0.0f, 0.0f};
    m_matrix.up = {0.0f, 1.0f, 0.0f};
    m_matrix.at = {0.0f, 0.0f, 1.0f};
    m_matrix.flags = rwMATRIXTYPEORTHONORMAL;
    m_idleSince = GetGameClockMs();

    // Commands may come in any order, so the loop only stores values; the appearance and the body
    // are built from them once all have been read.
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdFlag3:
            command.ReadFlag(m_flag3);
            break;
        case kCmdCostumes:
            command.ReadText(m_costumeNames);
            break;
        case kCmdPhysicalMode:
            command.ReadFlag(m_physicalMode);
            break;
        case kCmdSensorEnabled:
            command.ReadFlag(m_sensorEnabled);
            break;
        case kCmdSensorRadius:
            command.ReadFiniteFloat(m_sensorRadius);
            break;
        case kCmdModelOffsetY:
            command.ReadFiniteFloat(m_modelOffsetY);
            break;
        case kCmdValue9:
            command.ReadInt32(m_value9);
            break;
        case kCmdValue10:
            command.ReadInt32(m_value10);
            break;
        default:
            break;
        }
    }

    m_appearance.Make(this, nullptr);
    for (CActorAppearanceTemplate *const costume : FindCostumeTemplates(m_costumeNames))
        m_appearance->SetupAnimations(costume, this, nullptr);
    m_costumeNames.clear();

    // The clump may be null when nothing is shown; the body is still created and the null is
    // passed on.
    IAnimatedClump *const shown = m_appearance->GetCurrentClump();
    RpClump *const clump = shown ? shown->GetClump() : nullptr;
    m_physics = std::make_unique<CActorPhysics>(this, m_physicalMode ? 1u : 0u);
    m_physics->CreateBody(this, kCollisionLayer, m_physicalMode ? 1u : 0u, m_sensorEnabled ? m_sensorRadius : 0.0f,
                          clump);
    m_physics->ReadAttributes(packet);
    m_physics->ComputeModelOffset(clump);
    CopyBodyTransform();

    // Spread the sight tests of many actors over the first half second, so that they do not
    // all cast their rays in the same tick.
    const double r = static_cast<double>(RwRandomNext()) / 4294967296.0;
    // r is at least 0 and below 1, so the last check is dated up to one full period back. With a
    // period of 0.5 s and r = 0.25, back is 375 ms and the first ray is due 125 ms from now. If
    // the clock is still below back, the unsigned subtraction wraps, and the one in
    // LineOfSightToPlayer wraps it back to the right age.
    const double back = (m_sightCheckPeriod - m_sightCheckPeriod * r) * 1000.0;
    m_lastSightCheck = GetGameClockMs() - static_cast<uint32_t>(back);

    m_costumeEffect = CParticleSystem::CreateEffect("e:CostumeChange");
}

CActor::~CActor()
{
    // Told first, while the appearance and the physics still exist for whoever listens.
    if (const auto gone = GetGameplayServices().actorGone)
        gone(this);
    // The board carrying the actor, or the player driving it, must not call it once it is gone.
    if (IVehicleController *const controller = m_controller) {
        // Cleared before the call, so code that ForgetVehicle reaches finds no controller on this
        // actor.
        m_controller = nullptr;
        controller->ForgetVehicle(this);
    }
    if (IsActive())
        Deactivate();
    if (m_costumeEffect)
        m_costumeEffect->Release();
    m_costumeEffect = nullptr;
    if (CAudioObject *const sound = m_costumeSound.Get())
        sound->Stop(m_soundOwner);
    m_appearance.Destroy();
    m_physics.reset();
    // An actor without an instance name skips the removal. The binder may be gone already at
    // shutdown, hence the null test.
    if (*GetInstanceName())
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
}

void CActor::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    if (m_physics) {
        m_physics->ReadAttributes(packet);
        IAnimatedClump *const shown = m_appearance ? m_appearance->GetCurrentClump() : nullptr;
        // Worked out again after the read because the packet may have changed what the offset
        // depends on; a null clump is passed when nothing is shown.
        m_physics->ComputeModelOffset(shown ? shown->GetClump() : nullptr);
    }
    m_mapDot.SetPosition(m_matrix.pos);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float f;
        // The value is read before the id is looked at, so a command that holds no finite number
        // leaves the present setting as it was.
        if (!command.ReadFiniteFloat(f))
            continue;
        switch (command.GetCommandId()) {
        case kCmdViewDistance:
            m_viewDistance = f;
            break;
        case kCmdViewAngle:
            // The angle is measured from the facing direction to the edge of the view, so it is
            // half the full cone: 60 gives a cosine of 0.5 and a cone 120 degrees wide. Storing
            // the cosine spares CanSeePlayer an arc cosine.
            m_viewCosine = std::cos(f * kDegreesToRadians);
            break;
        case kCmdSpeedMultiplier:
            m_speedMultiplier = f;
            break;
        default:
            break;
        }
    }
}

void CActor::OnFirstStreamProcessed()
{
    CScriptedGameObject::OnFirstStreamProcessed();
    ExportAnimNamesToScript();
    m_mapDot.Reannounce();
}

// The name is a temporary that lives only until the call returns.
void CActor::RegisterScriptInstance() { PublishToScript(CGameClassTable::ScriptTypeNameOf(TypeName()).c_str()); }

void CActor::Update()
{
    CScriptedGameObject::Update();
    // The script runs before the velocity is eased, so a direction it sets counts in this same
    // tick. Under player control it stays paused and cannot overwrite the input.
    if (!m_playerControlled)
        ResumeScript();

    // The gap to the wanted velocity shrinks by kSmootherFactor at each call, whatever the tick
    // length. The limit is on the squared length, so a gap of 0.01 or less snaps to the target
    // instead of creeping towards it for ever.
    const RwV3d d{m_velocity.x - m_desiredVelocity.x, m_velocity.y - m_desiredVelocity.y,
                  m_velocity.z - m_desiredVelocity.z};
    if (d.x * d.x + d.y * d.y + d.z * d.z <= 0.0001f)
        m_velocity = m_desiredVelocity;
    else
        m_velocity = RwV3d{m_desiredVelocity.x + kSmootherFactor * d.x, m_desiredVelocity.y + kSmootherFactor * d.y,
                           m_desiredVelocity.z + kSmootherFactor * d.z};

    if (m_physics && m_bodyInWorld) {
        if (m_physicalMode)
            m_physics->DriveByForce(m_velocity);
        else
            m_physics->DriveByVelocity(m_velocity);
    }
    m_appearance->SetWalkRunThreshold(kWalkRunThreshold);
    m_appearance->Update();
}

// The flag makes repeated calls harmless: Resume and SetController can both ask for the body, and
// it is added once.
void CActor::AddBody()
{
    if (!m_bodyInWorld && m_physics)
        m_physics->AddToWorld();
    m_bodyInWorld = true;
}

void CActor::RemoveBody()
{
    if (m_bodyInWorld && m_physics)
        m_physics->RemoveFromWorld();
    m_bodyInWorld = false;
}

void CActor::Resume()
{
    CScriptedGameObject::Resume();
    // A rider's body stays out of the world, as SetController left it. The sensor is added either
    // way, since it is switched separately from the body.
    if (!IsRiding())
        AddBody();
    if (m_physics)
        m_physics->SetSensorInWorld(true);
    m_appearance.AddClumpToWorld();
    m_mapDot.Refresh(true);
}

void CActor::Suspend()
{
    CScriptedGameObject::Suspend();
    RemoveClumpFromWorld();
    RemoveBody();
    if (m_physics)
        m_physics->SetSensorInWorld(false);
    m_mapDot.Refresh(false);
}

// The player's actor never counts as suspended, whatever the base class holds.
bool CActor::IsSuspended() { return IsPlayerActor() ? false : CScriptedGameObject::IsSuspended(); }

void CActor::OnPrePhysicsStep()
{
    if (!m_physics)
        return;
    // The sensor follows an animated bone and has to be moved before its pairs are collected, or
    // they would belong to the last position. Without that bone neither is done.
    if (const RwMatrix *const bone = m_appearance->GetBoneMatrix(kSensorBoneId)) {
        m_physics->SetSensorPosition(bone->pos);
        m_physics->CollectSensorPairs();
    }
}

// Starts from a fresh copy of the body's transform each time, so the offsets never add up over
// several calls. With the body at y = 1, a model offset of 0.75 and m_modelOffsetY of 0.25, the
// model lands at y = 0; for a player-controlled actor, or with the body out of the world, only the
// 0.25 is taken off, giving 0.75.
void CActor::CopyBodyTransform()
{
    if (!m_physics)
        return;
    m_matrix = m_physics->GetTransform();
    if (m_bodyInWorld && !m_playerControlled) {
        const RwV3d offset = m_physics->GetModelOffset();
        m_matrix.pos.x -= offset.x;
        m_matrix.pos.y -= offset.y;
        m_matrix.pos.z -= offset.z;
    }
    m_matrix.pos.y -= m_modelOffsetY;
}

void CActor::OnPostPhysicsStep()
{
    CopyBodyTransform();
    m_appearance->SetMatrix(&m_matrix);
    m_mapDot.SetPosition(m_matrix.pos);
}

void CActor::GetPosition3d(RwV3d &out) { out = m_matrix.pos; }

void CActor::ReSpawn()
{
    CScriptedGameObject::ReSpawn();
    // Stored here as well as sent to the body, because without physics nothing copies a transform
    // back and this assignment alone puts the actor at its placement. With physics, m_matrix ends
    // as the body's transform less the offsets.
    m_matrix = m_placement;
    SetMatrix(&m_matrix);
}

RwV3d CActor::GetFacing() const { return m_physics ? m_physics->GetTransform().at : RwV3d{0.0f, 0.0f, 1.0f}; }

// Sets the target only; Update brings the velocity there. The multiplier is applied now, so a
// later change to it has no effect until the next call.
void CActor::SetMoveDirection(const RwV3d &direction)
{
    m_desiredVelocity =
        RwV3d{m_speedMultiplier * direction.x, m_speedMultiplier * direction.y, m_speedMultiplier * direction.z};
}

void CActor::SetPositionAndAngle(float x, float y, float z, float degrees)
{
    // One bad number drops the whole request, so a NaN from a script does not reach the body.
    if (!Finite(x) || !Finite(y) || !Finite(z) || !Finite(degrees))
        return;
    const RwMatrix m = UprightMatrix({x, y, z}, degrees);
    SetMatrix(&m);
    OnPostPhysicsStep();
}

// The matrix places the body, not the model: m_matrix is read back afterwards with the offsets
// taken off.
void CActor::SetMatrix(const RwMatrix *matrix)
{
    if (m_physics)
        m_physics->SetTransform(matrix);
    OnPostPhysicsStep();
}

void CActor::GetVelocity(RwV3d *out)
{
    if (out)
        *out = m_physics ? m_physics->GetVelocity() : RwV3d{0.0f, 0.0f, 0.0f};
}

// Measured on the physics body, so it can differ from m_velocity, for instance when something
// blocks the actor.
float CActor::GetSpeed()
{
    RwV3d v;
    GetVelocity(&v);
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void CActor::SetController(IVehicleController *controller)
{
    // There are three outcomes. No controller: on foot, run by the script, body in the world. A
    // player that is not a vehicle: on foot, run by input, body in the world. Anything else: on
    // board, script still running, body out of the world.
    m_controller = controller;
    // Every controller that is not the player is the board: the actor rides it. The player's
    // board answers IsPlayer for its collisions as well, so a controller that is a vehicle
    // itself counts as a board too.
    const bool riding = controller && (!controller->IsPlayer() || dynamic_cast<IVehicle *>(controller));
    m_playerControlled = controller && !riding;
    m_appearance->SetPlayMode(riding ? CActorAppearance::MODE_OnBoard : CActorAppearance::MODE_OnFoot);
    if (IsPlayerActor() && IsActive() && !IsRunning())
        SetRunning();
    if (!riding)
        AddBody();
    else
        RemoveBody();
}

uint32_t CActor::GetCollisionLayer()
{
    return m_physics && m_physics->GetEntity() ? m_physics->GetEntity()->GetCollisionLayer() : kCollisionLayer;
}

void CActor::ToggleCostume()
{
    if (m_costumeEffect) {
        // Half a unit up from the feet and half a unit towards the camera, so the puff shows
        // in front of the figure rather than inside it.
        RwV3d p{m_matrix.pos.x, m_matrix.pos.y + 0.5f, m_matrix.pos.z};
        CCamera *const camera = CCamera::GetExisting();
        if (const RwMatrix *const view = camera ? camera->GetMatrix() : nullptr) {
            const RwV3d d{view->pos.x - p.x, view->pos.y - p.y, view->pos.z - p.z};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // A camera standing on the point gives no direction: the effect stays on it.
            if (length > 0.0f && Finite(length)) {
                // Dividing by the length leaves a unit direction, so the shift is half a unit
                // however far the camera is: with d = (0, 0, -4), p.z drops by 0.5.
                p.x += 0.5f * d.x / length;
                p.y += 0.5f * d.y / length;
                p.z += 0.5f * d.z / length;
            }
        }
        CWornAppearance::ShowCostumeChange(m_costumeEffect, m_costumeSound, p, m_soundOwner);
    }
    m_appearance->SelectNextClump();
}

void CActor::ProcessInput(int focusId)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    CCamera *const camera = CCamera::GetExisting();
    const auto held = [&](int32_t action) { return input && input->IsButtonDown(focusId, action); };
    const auto axis = [&](int32_t a) {
        const float v = input ? input->GetAnalogValue(focusId, a) : 0.0f;
        // A NaN or infinite axis counts as centred; let through, it would spread into the
        // velocity.
        return Finite(v) ? v : 0.0f;
    };
    if (camera)
        camera->SetLookInput(axis(AXIS_Look), 0.0f);

    float forward = (held(INPUT_Forward) ? 1.0f : 0.0f) - (held(INPUT_Back) ? 1.0f : 0.0f);
    // Buttons win over the stick. Opposite buttons held together cancel to 0, and then the stick
    // is read after all.
    if (forward == 0.0f)
        forward = axis(AXIS_Forward);
    float strafe = (held(INPUT_StrafeRight) ? 1.0f : 0.0f) - (held(INPUT_StrafeLeft) ? 1.0f : 0.0f);
    if (strafe == 0.0f)
        strafe = axis(AXIS_Strafe);

    // Forward is where the camera looks, flattened onto the ground.
    RwV3d move{0.0f, 0.0f, 0.0f};
    const RwMatrix *const view = camera ? camera->GetMatrix() : nullptr;
    // A camera looking straight up or down has no direction on the ground; the test avoids a
    // division by zero and leaves the actor without a move.
    if (view && (view->at.x != 0.0f || view->at.z != 0.0f)) {
        const float flat = std::sqrt(view->at.x * view->at.x + view->at.z * view->at.z);
        const float cx = view->at.x / flat, cz = view->at.z / flat;
        // Turns the input by the camera's heading. Looking along +z (cx = 0, cz = 1) it gives
        // (strafe, 0, forward); looking along +x (cx = 1, cz = 0) it gives (forward, 0, -strafe).
        move = RwV3d{cz * strafe + cx * forward, 0.0f, cz * forward - strafe * cx};
        const float length = std::sqrt(move.x * move.x + move.z * move.z);
        // Forward and strafe both at 1 make a length of 1.41, cut back to 0.71 each so that
        // diagonals are no faster. Shorter moves are kept, so a half-tilted stick walks slower.
        if (length > 1.0f) {
            move.x /= length;
            move.z /= length;
        }
    }

    const uint32_t now = GetGameClockMs();
    if (std::sqrt(move.x * move.x + move.z * move.z) < kIdleInputLength) {
        if (now - m_idleSince > kIdleSpeechMs) {
            // Restarting the timer makes the line come again only after another full idle period.
            m_idleSince = now;
            if (const auto hookline = GetGameplayServices().playerHookline)
                hookline(kIdleSpeechEvent, false);
        }
    } else {
        m_idleSince = now;
    }
    // Also called with a zero move, which is what brings the actor to rest when the input is let
    // go.
    SetMoveDirection(move);
}

void CActor::RemoveClumpFromWorld() { m_appearance.RemoveClumpFromWorld(); }

bool CActor::LineOfSightToPlayer()
{
    const uint32_t now = GetGameClockMs();
    // Between checks the last answer is returned, so it can be up to a period old. With a period
    // of 0.5 s, a call 400 ms after the last ray casts none.
    if (static_cast<float>(now - m_lastSightCheck) < m_sightCheckPeriod * 1000.0f)
        return m_lastSightResult;
    RwV3d player;
    if (!PlayerPosition(player)) {
        // The check time is left alone, so the first call after a player appears casts a ray at
        // once.
        m_lastSightResult = false;
        return false;
    }
    m_lastSightCheck = now;
    m_lastSightResult = CActorPhysics::HasLineOfSight(player, m_matrix.pos);
    return m_lastSightResult;
}

// The cheap distance and angle tests come first, so a ray is considered only for a player in range
// and within the cone.
bool CActor::CanSeePlayer()
{
    RwV3d player;
    if (!PlayerPosition(player))
        return false;
    const RwV3d d{player.x - m_matrix.pos.x, player.y - m_matrix.pos.y, player.z - m_matrix.pos.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > m_viewDistance)
        return false;
    const RwV3d &at = m_matrix.at;
    // Standing on the player: no direction, so not in front.
    if (length <= 0.0f || (d.x * at.x + d.y * at.y + d.z * at.z) / length <= m_viewCosine)
        return false;
    return LineOfSightToPlayer();
}

// A null name, no shown clump, a clump without a controller and an unknown clip all answer 0, so 0
// alone does not prove that the clip was found.
int32_t CActor::GetAnimIndexByName(const char *clip)
{
    IAnimatedClump *const shown = m_appearance->GetCurrentClump();
    int32_t index = 0;
    if (!clip || !shown || !shown->GetAnimController() || !shown->GetAnimController()->FindClip(clip, index))
        return 0;
    return index;
}

void CActor::SetAnimTime(int32_t id, float time) { m_appearance->SetAnimTime(id, time); }

void CActor::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // Kept in a local because type points into its storage for all the calls below.
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    const char *const type = name.c_str();
    // The table is created first, since the base link and the methods below are added to it by
    // name.
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<CActor>(type, &CActor::SetSpeedMultiplier, "SetSpeedMultiplier");
    binder->AddMethod<CActor>(type, &CActor::CanSeePlayer, "CanSeePlayer");
    binder->AddMethod<CActor>(type, &CActor::LineOfSightToPlayer, "LineOfSightToPlayer");
    binder->AddMethod<CActor>(type, &CActor::ScriptSetPositionAndAngle, "SetPositionAndAngle");
    using enum AppearanceMethod;
    BindAppearanceMethods(binder, type, {SetCostume, GetCostume});
    binder->AddMethod<CActor>(type, &CActor::ToggleCostume, "ToggleCostume");
    BindAppearanceMethods(binder, type,
                          {PlayAnim, IsAnimPlaying, PlayAnimHold, ReleaseAnim, AddDeltaAnim, RemoveDeltaAnim,
                           IsDeltaAnimPlaying, ClearAllDeltaAnims});
}
