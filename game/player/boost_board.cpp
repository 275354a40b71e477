/*
 * Builds the hover board from an attribute packet, ties it to its physics body and offers it to
 * scripts. The constructor sorts the clumps and creates the body, and HandleAttributes applies the
 * tuning values. From then on the body holds the true transform, and SyncVisuals copies it to the
 * clumps, to m_matrix and to the rider. Resume and Suspend mirror each other in putting the board
 * into the world and taking it out; m_movementStopped and m_clumpInWorld record what is already
 * out or in, so nothing is added or removed twice.
 */
#include "game/player/boost_board.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/actors/anim_controller.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene.h"
#include "game/objects/clump_life.h"
#include "framework/binder/object_script.h"
#include "game/player/board_rules.h"
#include "game/player/player.h"
#include "game/player/respawn_manager.h"
#include "game/player/shield_effect_clump.h"
#include "game/player/trigger_shapes.h"
#include "game/props/color_modulating_clump.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "physics/spring_collection.h"
#include "render/particles/particle_emitter.h"

#include <cctype>
#include <cmath>
#include <string>

namespace {

// The board built last. The destructor clears it only while it still points to that board, so an
// old board destroyed after its successor was built leaves the successor findable.
CBoostBoard *g_board = nullptr;

// The position in the array is the value scripts see: speed 0, shield 1, jump 2. Reordering the
// names changes those values.
const char *const kBoardConstants[] = {"BOARD_SENSOR_STATE_SPEED", "BOARD_SENSOR_STATE_SHIELD",
                                       "BOARD_SENSOR_STATE_JUMP"};
// Here too the position is the value, from WEAPON_MACHINEGUN as 0 to WEAPON_NONE as 3.
const char *const kWeaponConstants[] = {"WEAPON_MACHINEGUN", "WEAPON_MISSILE", "WEAPON_SMARTBOMB", "WEAPON_NONE"};

// Constructed during static initialisation; it hands over the bind function of the sensor-state
// table, which BindScript links as a base of the board's own.
const CScriptTypeRegistration g_sensorStates(CBoostBoard::GetSensorStatesScriptTypeName(),
                                             CBoostBoard::BindSensorStatesScript);

}  // namespace

void CBoostBoard::BindSensorStatesScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetSensorStatesScriptTypeName();
    binder->CreateClassTable(type);
    for (int i = 0; i < 3; ++i)
        binder->AddConstant(type, float(i), kBoardConstants[i]);
}

void CBoostBoard::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using B = CBoostBoard;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CDamageableObject::GetScriptTypeName());
    binder->LinkBase(type, IVehicleController::ScriptTypeName());
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, GetSensorStatesScriptTypeName());
    // Scripts get the variant that rejects non-finite numbers, not SetPositionAndAngle itself.
    binder->AddMethod<B>(type, &B::ScriptSetPositionAndAngle, "SetPositionAndAngle");
    binder->AddMethod<B>(type, &B::GetSpeed, "GetSpeed");
    binder->AddMethod<B>(type, &B::GetSpeedMax, "GetSpeedMax");
    binder->AddMethod<B>(type, &B::GetBoardSensorState, "GetBoardSensorState");
    binder->AddMethod<B>(type, &B::GetBoardSensorStateEffectTimeLeftInSecs, "GetBoardSensorStateEffectTimeLeftInSecs");
    binder->AddMethod<B>(type, &B::GetBoardSensorStateEffectTimeDurationInSecs,
                         "GetBoardSensorStateEffectTimeDurationInSecs");
    binder->AddMethod<B>(type, &B::RespawnAtCurrentRespawnPoint, "RespawnAtCurrentRespawnPoint");
    binder->AddMethod<B>(type, &B::StopMovement, "StopMovement");
    binder->AddMethod<B>(type, &B::ResumeMovement, "ResumeMovement");
    binder->AddMethod<B>(type, &B::Resurrect, "Resurrect");
    binder->AddMethod<B>(type, &B::GetSpeedpadLevel, "GetSpeedpadLevel");
    binder->AddMethod<B>(type, &B::PauseControls, "PauseControls");
    binder->AddMethod<B>(type, &B::ResumeControls, "ResumeControls");
    binder->AddMethod<B>(type, &B::SetDeathEffect, "SetDeathEffect");
    binder->AddMethod<B>(type, &B::StopDeathEffect, "StopDeathEffect");
    binder->AddMethod<B>(type, &B::GetActiveWeapon, "GetActiveWeapon");
    binder->AddMethod<B>(type, &B::GetActiveWeaponAmmoAmount, "GetActiveWeaponAmmoAmount");
    // The sensor-state constants go into the board's own table as well as into the linked one.
    for (int i = 0; i < 3; ++i)
        binder->AddConstant(type, float(i), kBoardConstants[i]);
    for (int i = 0; i < 4; ++i)
        binder->AddConstant(type, float(i), kWeaponConstants[i]);
}

// The order matters: FindParts supplies the hull clump from which CreateBody makes the body's
// shape, and the matrix can be read back only once the body exists.
CBoostBoard::CBoostBoard(const AttributePacket &packet)
    : CAbstractVehicle(packet), m_springs(std::make_unique<CPhysSpringCollection>()), m_soundOwner(NewAudioOwnerId())
{
    for (RwMatrix &m : m_padMatrices)
        RwMatrixSetIdentity(&m);
    RwMatrixSetIdentity(&m_mountMatrix);
    if (const CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        m_lastActivity = goal->GetElapsedSeconds();
    FindParts(packet);
    CreateBody();
    SetUpdatePriority(1);
    m_body->GetMatrix(&m_matrix);
    m_springs->HandleAttributes(packet);
    m_startPosition = m_placement.pos;
    CreateEffects();
    for (int i = 0; i < kBoardSounds; ++i)
        m_sounds[i] = CHeldAudioObject(kBoardSoundNames[i]);
    m_weapons = std::make_unique<CWeaponCollection>(this);
    // Set last, so that Find does not return a board that is still being built.
    g_board = this;
}

CBoostBoard::~CBoostBoard()
{
    if (IsActive())
        Deactivate();
    if (m_rider)
        m_rider->SetController(nullptr);
    // Makes the player let go before its vehicle pointer dangles. The hand-over may call
    // SetController on this board, which still reaches this class's version here but would not
    // from a base destructor.
    if (CPlayer *const player = Player(); player && player->GetVehicle() == this)
        player->TakeControlOfVehicle(nullptr);
    // The body may be out already, for instance after StopMovement.
    if (m_body && m_body->IsInWorld())
        m_body->RemoveFromWorld();
    // Goes before the board clump it is attached to is destroyed.
    m_animController.reset();
    DestroyClumpOutOfWorld(m_boardClump);
    RemoveShadowFromWorld();
    DestroyClumpOutOfWorld(m_shadowClump);
    m_colourClump.reset();
    m_shieldClump.reset();
    ReleaseEffects();
    for (const BoardSound which : {SOUND_CollideMetal, SOUND_UseSpeedPad, SOUND_UseShieldPad, SOUND_UseJumpPad})
        if (CAudioObject *const sound = GetSound(which))
            sound->Stop(m_soundOwner);
    m_checker = nullptr;
    if (g_board == this)
        g_board = nullptr;
}

CBoostBoard *CBoostBoard::Find() { return g_board; }

CPlayer *CBoostBoard::Player() const { return CPlayer::GetInstance(); }

void CBoostBoard::FindParts(const AttributePacket &packet)
{
    // The tags are found in either case and anywhere in the name. Since they are tried in order, a
    // name holding both _COLOR and _SHIELD becomes the colour clump.
    ForEachClumpResource(packet, [this](RpClump *clump, const char *name) {
        std::string upper = name;
        for (char &c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The first suffix that matches decides; whatever matches none is the board itself.
        if (upper.find("_COLLHULL") != std::string::npos)
            ReplaceClumpWithClone(m_clump, clump);
        else if (upper.find("_COLOR") != std::string::npos)
            m_colourClump = std::make_unique<CColorModulatingClump>(clump);
        else if (upper.find("_SHIELD") != std::string::npos)
            m_shieldClump = std::make_unique<CShieldEffectClump>(clump);
        else if (upper.find("_SHADOW") != std::string::npos)
            ReplaceClumpWithClone(m_shadowClump, clump);
        else if (ReplaceClumpWithClone(m_boardClump, clump))
            ApplyLightVolumeToClump(m_boardClump, true);
    });
    // Without a board clump the mount matrix stays the identity the constructor gave it, and an
    // existing controller is kept as it is.
    if (!m_boardClump || m_animController)
        return;
    // The board's skeleton: the rider's mount (bone 1000) and the effects' (bone 2000).
    m_animController = std::make_unique<CAnimController>();
    m_animController->AttachToClump(m_boardClump);
    RwFrame *const mount = m_animController->GetBoneFrame(kMountBone);
    // If the bone is missing or its matrix cannot be had, the identity seats the rider at the
    // board's own origin.
    if (!mount || !GetFrameMatrixInRootSpace(&m_mountMatrix, mount))
        RwMatrixSetIdentity(&m_mountMatrix);
}

void CBoostBoard::CreateBody()
{
    // The hull clump gives the collision shape; a packet without one still gets a body, as a
    // sphere.
    m_body = m_clump ? std::make_unique<CPhysicsEntity>(m_clump)
                     : std::make_unique<CPhysicsEntity>(uint32_t(CPhysicsEntityShape::Sphere));
    m_body->SetCollisionLayer(kCollisionLayer);
    // The cast fixes which base address is stored. With several bases it can differ from the
    // board's own address, so a reader has to take the object as an ICollisionEventReceiver.
    m_body->SetUserObject(static_cast<ICollisionEventReceiver *>(this));
    m_body->SetTransform(&m_placement);
}

// Applies a packet in layers: the body and clumps first, then the base class, then the board's own
// commands, and the springs last.
void CBoostBoard::HandleAttributes(const AttributePacket &packet)
{
    m_body->HandleAttributes(packet);
    if (m_colourClump)
        m_colourClump->ReadAttributes(packet);
    if (m_shieldClump)
        m_shieldClump->HandleAttributes(packet);
    // Comes after the body has read the packet, so the zero centre of mass overrides one set
    // there.
    m_body->SetCentreOfMass(pkVector4());
    m_body->SetCentreOfMassOffset(pkVector4());
    CAbstractVehicle::HandleAttributes(packet);
    // Read only after the base class has handled the packet, so that a placement it changed
    // becomes the start position and reaches the body.
    m_startPosition = m_placement.pos;
    m_body->SetTransform(&m_placement);
    ApplySystemCommandsToClump(m_boardClump, packet);
    using board_rules::SecondsToMs;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand c = it.GetCommand();
        const uint32_t id = it.GetCommandId();
        uint32_t word = 0;
        float f = 0.0f;
        // Both readings are tried up front and the id decides below which one counts. A float that
        // is infinite or NaN is treated as missing, so it cannot get into the driving values.
        const bool hasWord = c.ReadUInt32(word);
        const bool hasFloat = c.ReadFloat(f) && std::isfinite(f);
        if (id == kCmdSprings) {
            const char *text = nullptr;
            if (c.ReadString(text) && text)
                m_springs->LoadSprings(text);
            continue;
        }
        // These three are integers, the first two as flags where a nonzero word means on. They are
        // handled before the float check below, which could otherwise skip them.
        if (id == kCmdAutoThrust || id == kCmdRailSteering || id == kCmdAirRightingDelay) {
            if (!hasWord)
                continue;
            if (id == kCmdAutoThrust)
                m_autoThrust = word != 0;
            else if (id == kCmdRailSteering)
                m_railSteering = word != 0;
            else
                m_airRightingDelay = int32_t(word);
            continue;
        }
        if (!hasFloat)
            continue;
        switch (id) {
        case kCmdBaseThrust:
            m_baseThrust = f;
            break;
        case kCmdMaximumSpeed:
            m_maximumSpeed = f;
            break;
        case kCmdAttribute5:
            m_attribute5 = f;
            break;
        // Relies on six consecutive ids: kCmdHoverPoints + 2 fills m_hoverPoints[2].
        case kCmdHoverPoints:
        case kCmdHoverPoints + 1:
        case kCmdHoverPoints + 2:
        case kCmdHoverPoints + 3:
        case kCmdHoverPoints + 4:
        case kCmdHoverPoints + 5:
            m_hoverPoints[id - kCmdHoverPoints] = f;
            break;
        case kCmdRailSideForce:
            m_railSideForce = f;
            break;
        case kCmdRailGrip:
            m_railGrip = f;
            break;
        case kCmdRailBank:
            m_railBank = f;
            break;
        case kCmdFreeYawGain:
            m_freeYawGain = f;
            break;
        case kCmdFreeGrip:
            m_freeGrip = f;
            break;
        case kCmdFreeBank:
            m_freeBank = f;
            break;
        case kCmdAirControl:
            m_airControl = f;
            break;
        case kCmdAirGravityGain:
            m_airGravityGain = f;
            break;
        case kCmdAirGravitySpeed:
            m_airGravitySpeed = f;
            break;
        case kCmdAttribute21:
            m_attribute21 = f;
            break;
        case kCmdAirRightingGain:
            m_airRightingGain = f;
            break;
        case kCmdSplineHeadingGain:
            m_splineHeadingGain = f;
            break;
        // Given in percent and stored as a fraction, as SpeedMax expects: 25 becomes 0.25, which
        // turns a maximum speed of 40 into 50.
        case kCmdSpeedBonus:
        case kCmdSpeedBonus + 1:
        case kCmdSpeedBonus + 2:
            m_speedBonus[id - kCmdSpeedBonus] = f / 100.0f;
            break;
        case kCmdThrustBonus:
            m_thrustBonus = f / 100.0f;
            break;
        // Given in seconds and kept in milliseconds: 2.5 becomes 2500, and zero or less becomes 0.
        case kCmdSpeedBoostDuration:
            m_speedBoostDuration = SecondsToMs(f);
            break;
        case kCmdFovScale:
        case kCmdFovScale + 1:
        case kCmdFovScale + 2:
            m_fovScale[id - kCmdFovScale] = f / 100.0f;
            break;
        case kCmdShieldDuration:
            m_shieldDuration = SecondsToMs(f);
            break;
        case kCmdJumpDuration:
            m_jumpDuration = SecondsToMs(f);
            break;
        case kCmdJumpSteering:
            m_jumpSteering = f;
            break;
        case kCmdShadowScale:
            m_shadowScale = f;
            break;
        case kCmdShadowLift:
            m_shadowLift = f;
            break;
        case kCmdShadowProbeAhead:
            m_shadowProbeAhead = f;
            break;
        case kCmdShadowVelocityShift:
            m_shadowVelocityShift = f;
            break;
        default:
            break;
        }
    }
    // Follows the loop, so springs loaded from a kCmdSprings text are in place before they read
    // the packet themselves.
    m_springs->HandleAttributes(packet);
    // Carries the new placement to the clumps and the rider at once instead of at the next update.
    SyncVisuals();
}

void CBoostBoard::RegisterScriptInstance()
{
    // A board without a name gets no script global.
    if (!*GetInstanceName())
        return;
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CBoostBoard::GetPosition3d(RwV3d &out)
{
    // Takes the place where the board is drawn, as SyncVisuals last left it, and falls back to
    // m_matrix without a clump or frame.
    RwFrame *const frame = m_boardClump ? RpClumpGetFrame(m_boardClump) : nullptr;
    out = frame ? RwFrameGetMatrix(frame)->pos : m_matrix.pos;
}

RwV3d CBoostBoard::GetCheckerTestPosition()
{
    RwV3d p;
    GetPosition3d(p);
    return p;
}

void CBoostBoard::Resume()
{
    // After StopMovement the body stays out even when the board resumes; ResumeMovement is what
    // puts it back.
    if (!m_movementStopped)
        m_body->AddToWorld();
    if (m_colourClump)
        m_colourClump->AddToWorld();
    CAbstractVehicle::Resume();
    if (m_boardClump && !m_clumpInWorld)
        if (RpWorld *const world = GetLevelSceneWorld()) {
            RpWorldAddClump(world, m_boardClump);
            // Set only when there was a world to add to, so Suspend does not try to remove a clump
            // that was not added.
            m_clumpInWorld = true;
        }
    if (CSplineManager *const splines = MainSplineManager())
        splines->SetTrackedObject(m_boardClump ? RpClumpGetFrame(m_boardClump) : nullptr);
    // Uses m_matrix, so the nearest respawn point is chosen for where the board stands now.
    if (CRespawnManager *const respawn = CRespawnManager::Get())
        respawn->SetCurrentToNearest(m_matrix.pos);
    StartEffectAtMount(GetStateEffect(m_sensorState));
    StartEngineSound();
    // Restarts the count, so time spent suspended does not pass for time since the last ground
    // contact.
    m_lastGroundContact = GetGameClockMs();
}

void CBoostBoard::Suspend()
{
    // A stopped body has already left the world and must not be removed again.
    if (!m_movementStopped)
        m_body->RemoveFromWorld();
    if (m_colourClump)
        m_colourClump->RemoveFromWorld();
    CAbstractVehicle::Suspend();
    if (m_boardClump && m_clumpInWorld) {
        // Asks the clump for its world rather than the level scene, so it is removed from the one
        // it is really in.
        if (RpWorld *const world = RpClumpGetWorld(m_boardClump))
            RpWorldRemoveClump(world, m_boardClump);
        m_clumpInWorld = false;
    }
    RemoveShadowFromWorld();
    if (IParticleEmitter *const effect = GetStateEffect(m_sensorState))
        effect->Stop();
    for (IParticleEmitter *const effect : m_activeEffects)
        if (effect)
            effect->Stop();
    StopEngineSound();
    if (CSplineManager *const splines = MainSplineManager())
        splines->SetTrackedObject(nullptr);
}

// Reads everything from the body, so it has to run after whatever moved the body. The colour clump
// gets its frame before its own Update.
void CBoostBoard::SyncVisuals()
{
    if (m_boardClump)
        if (RwFrame *const frame = RpClumpGetFrame(m_boardClump))
            m_body->UpdateFrame(frame);
    if (m_colourClump) {
        if (RpClump *const colour = m_colourClump->GetClump())
            if (RwFrame *const frame = RpClumpGetFrame(colour))
                m_body->UpdateFrame(frame);
        m_colourClump->Update();
    }
    if (m_shieldClump)
        m_shieldClump->Update(m_body.get());
    // Must come before the rider's part, which builds on m_matrix.
    m_body->GetMatrix(&m_matrix);
    if (m_rider) {
        // The rider stands on its mount, carried by the board.
        RwMatrix riding;
        // The mount is applied first and the board's matrix second. With the mount at (0,1,0) and
        // an unrotated board at (10,5,0), the rider stands at (10,6,0).
        RwMatrixMultiply(&riding, &m_mountMatrix, &m_matrix);
        m_rider->SetMatrix(&riding);
    }
}

// Moves the body and then runs the same handling that follows a physics step, so that what depends
// on the position does not wait for the next step.
void CBoostBoard::SetMatrix(const RwMatrix *matrix)
{
    if (!matrix)
        return;
    m_body->SetTransform(matrix);
    OnPostPhysicsStep();
}

float CBoostBoard::GetSpeed() { return m_body->GetSpeed(); }

void CBoostBoard::SetController(IVehicleController *controller)
{
    // Only whether the driver is a CPlayer is kept, not the driver itself; null or another kind of
    // driver turns the flag off.
    m_playerControlled = controller && dynamic_cast<CPlayer *>(controller);
}

// Clears both velocities before taking the body out, so that it comes back at rest. The flag makes
// a second call do nothing and tells Resume and Suspend to leave the body alone.
void CBoostBoard::StopMovement()
{
    if (m_movementStopped)
        return;
    m_body->SetAngularVelocity(pkVector4());
    m_body->SetLinearVelocity(pkVector4());
    m_body->RemoveFromWorld();
    m_movementStopped = true;
}

void CBoostBoard::ResumeMovement()
{
    // Without this check a body that had not been stopped would be added to the world a second
    // time.
    if (!m_movementStopped)
        return;
    m_body->AddToWorld();
    m_movementStopped = false;
}

// Pushes add up instead of replacing each other: 1 and then 2 along x leave 3 in m_push.
void CBoostBoard::AddPushVector(float x, float y, float z)
{
    m_push.x += x;
    m_push.y += y;
    m_push.z += z;
}

float CBoostBoard::GetSpeedMax(int level) const
{
    // Negative levels are caught before the cast; -1 would otherwise become a huge unsigned number
    // and count as level 3.
    return board_rules::SpeedMax(m_speedBonus, m_maximumSpeed, level < 0 ? 0u : uint32_t(level));
}

void CBoostBoard::SetPositionAndAngle(float x, float y, float z, float degrees)
{
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwMatrixRotate(&m, &up, degrees, rwCOMBINEREPLACE);
    // Set after the rotation, because rwCOMBINEREPLACE overwrites the whole matrix, position
    // included. The board ends up level, turned only about the vertical axis.
    m.pos = {x, y, z};
    SetMatrix(&m);
}

void CBoostBoard::PauseControls()
{
    // Clears the inputs as well as setting the flag; otherwise the last values read before the
    // pause would stay in force.
    m_thrustInput = 0.0f;
    m_steerInput = 0.0f;
    m_controlsPaused = true;
}

void CBoostBoard::ScriptSetPositionAndAngle(ScriptVector3 position, float degrees)
{
    // One bad number rejects the whole call and the board stays where it is, since a NaN in the
    // transform would spread to the body and all that follows it.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(degrees))
        return;
    SetPositionAndAngle(position.x, position.y, position.z, degrees);
}
