/*
 * Runs a boss fight as a small state machine and owns all that the fight needs: one cloned clump
 * per state, the hands, the settings and two companions for look and collision. A change of state
 * goes through EnterState for the boss's own part, then m_state, then the appearance, then the
 * physics. Kills, the script and finished animations drive these changes and the phase 2
 * animations. The companions hold bare pointers to the clumps, so they are fed after they are made
 * and released before the clumps are destroyed.
 */
#include "game/boss/geekdorf.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "engine/world/clump.h"
#include "framework/binder/script_binder.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/actors/actor_appearance.h"
#include "game/boss/geekdorf_appearance.h"
#include "game/boss/geekdorf_physics.h"
#include "game/flow/gameplay_flow.h"
#include "game/objects/clump_life.h"
#include "game/objects/game_classes.h"
#include "game/player/boost_board.h"
#include "game/props/fatality_object.h"
#include "game/props/props_common.h"
#include "render/camera_behavior_boat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// The heading smoother's factor for a half-life at 50 ticks a second; a half-life that is not
// a positive number turns at once.
float SmoothingFactor(float halfLife)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also takes this
    // branch. A factor of 0 makes Step land on the target in one tick.
    if (!(halfLife > 0.0f) || !std::isfinite(halfLife))
        return 0.0f;
    // A half-life of 0.5 s is 25 ticks, so the factor is 0.5^(1/25), about 0.973; after 25 steps
    // half of the distance to the target is left.
    return std::pow(0.5f, 1.0f / (halfLife * 50.0f));
}

// Seconds as signed whole milliseconds (a negative time is a number like any other); beyond the
// 32-bit range a conversion would be undefined: the range's end stands for it.
int32_t SignedMsOf(float seconds)
{
    // A double holds both 32-bit limits exactly, while a float would round 2147483647 up. The cast
    // below cuts towards zero: 1.5 s gives 1500. NaN does not get here, since HandleAttributes
    // skips values that are not finite.
    const double ms = double(seconds) * 1000.0;
    if (ms >= 2147483647.0)
        return INT32_MAX;
    if (ms <= -2147483648.0)
        return INT32_MIN;
    return int32_t(ms);
}

}  // namespace

const RwV3d &SmoothedVector3::Step(const RwV3d &target)
{
    const RwV3d d{kept.x - target.x, kept.y - target.y, kept.z - target.z};
    // Smoothing alone only comes closer by a share of the rest each tick, so the last tiny
    // distance is closed by a jump. Comparing squares saves the square root.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.0001f * 0.0001f)
        kept = target;
    else
        kept = RwV3d{target.x + factor * d.x, target.y + factor * d.y, target.z + factor * d.z};
    return kept;
}

CGeekdorf::CGeekdorf(const AttributePacket &packet)
    : CScriptedGameObject(packet), CDamageableObject(packet), m_mapDot(packet),
      m_soundOwner(NewAudioOwnerId())
{
    // Both companions must exist before ReadClumps, which hands each clump to them.
    m_appearance = std::make_unique<CGeekdorfAppearance>(this);
    m_physics = std::make_unique<CGeekdorfPhysics>(this);
    // Clumps come before animations: LoadAnimations skips a state that has no clump yet, and its
    // animation would be lost.
    ReadClumps(packet);
    m_appearance->LoadAnimations(packet);
    m_board = CEntityLink::Find<CBoostBoard>(kBoardName);
    // The same value SmoothingFactor gives for the default half-life of 0.5 s; Resume computes it
    // again from the setting.
    m_heading.factor = std::pow(0.5f, 0.04f);
    m_heading.kept = RwV3d{1.0f, 0.0f, 0.0f};
    m_tauntWait = RandomPeriodMs(1000, 5000);
    // The steps of ChangeState in the same order. The settings still hold their defaults, so phase
    // 1 begins with a maximum health of 20 and a speed of 0.5 until HandleAttributes brings other
    // values.
    EnterState(GEEKDORF_PHASE_1);
    m_state = GEEKDORF_PHASE_1;
    m_appearance->ChangeState(GEEKDORF_PHASE_1);
    m_physics->ChangeState(GEEKDORF_PHASE_1);
}

CGeekdorf::~CGeekdorf()
{
    if (*GetInstanceName())
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    // Deactivating here runs this class's Suspend, which the base's destructor could not.
    if (IsActive())
        Deactivate();
    // The appearance's destructor still takes the current clump out of its world, so the clumps
    // have to outlive both companions.
    m_physics.reset();
    m_appearance.reset();
    for (RpClump *&clump : m_clumps)
        DestroyClumpOutOfWorld(clump);
    for (std::unique_ptr<CFatalityObject> &hand : m_hands)
        hand.reset();
}

// Sorts the clumps by parts of their upper-case names. The foot, chest and hand marks are tested
// first and exclude the state suffixes, but one clump may carry several suffixes: a name with both
// "_PHASE1" and "_PHASE2" is cloned for each of the two states.
void CGeekdorf::ReadClumps(const AttributePacket &packet)
{
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        if (upper.find("FOOT_") != std::string::npos) {
            // One foot resource is added twice, so that it serves for two foot points.
            m_physics->AddFootPoint(clump);
            m_physics->AddFootPoint(clump);
        } else if (upper.find("CHEST_") != std::string::npos) {
            m_physics->SetChestPoint(clump);
        } else if (upper.find("HANDS_") != std::string::npos) {
            for (std::unique_ptr<CFatalityObject> &hand : m_hands) {
                // The old hand is destroyed before the new one is made; a plain assignment would
                // let both exist for a moment under the same instance name. Both hands come from
                // the same clump.
                hand.reset();
                hand = std::make_unique<CFatalityObject>(clump, GetInstanceName());
            }
        } else {
            for (int32_t s = 0; s < kStateCount; ++s) {
                if (upper.find(m_suffixes[s]) == std::string::npos)
                    continue;
                // A second clump for a state replaces the first (its hull too).
                if (m_clumps[s]) {
                    // The companions let go of the old clump before it is replaced, as the
                    // appearance may have it in the world and its controller is attached to it.
                    m_appearance->SetStateClump(s, nullptr);
                    m_physics->AddHull(nullptr, s);
                }
                // When no clone could be made, the companions are left with no clump for this
                // state.
                if (!ReplaceClumpWithClone(m_clumps[s], clump))
                    continue;
                m_appearance->SetStateClump(s, m_clumps[s]);
                m_physics->AddHull(m_clumps[s], s);
            }
        }
    });
}

// Bases, companions and hands read the packet first, then the placement is applied, then the
// boss's own commands. Commands that are missing or unreadable leave their settings as they were,
// so a later packet may carry just a few values.
void CGeekdorf::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    CDamageableObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    m_appearance->HandleAttributes(packet);
    m_physics->HandleAttributes(packet);
    for (const std::unique_ptr<CFatalityObject> &hand : m_hands)
        if (hand)
            hand->ReadAttributes(packet);
    // The level's placement puts the boss where it stands.
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it)
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform)
            if (RwFrame *const frame = CurrentFrame()) {
                *RwFrameGetMatrix(frame) = m_placement;
                // The matrix was written directly, which RenderWare does not notice; this marks
                // the frame so that it and the objects attached to it are brought up to date.
                RwFrameUpdateObjects(frame);
            }
    Settings &s = m_settings;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float f = 0.0f;
        int32_t i = 0;
        const uint32_t id = command.GetCommandId();
        // Every command carries one value: an int for the counts, else a float.
        const bool isInt = id == kCmdShieldHitDivisor || id == kCmdPhase1Health || id == kCmdPhase3Health ||
                           (id >= kCmdPhase1Points && id <= kCmdPhase3Points) || id == kCmdMissileDamage ||
                           id == kCmdUnused || id == kCmdMissileValueB;
        // The id decides which reader is used. Infinite and NaN floats are dropped here, so none
        // can reach the speeds, the distances or the conversions to milliseconds.
        if (isInt ? !command.ReadInt32(i) : !command.ReadFloat(f) || !std::isfinite(f))
            continue;
        switch (id) {
        case kCmdPhase1Speed:
            s.phase1Speed = f;
            // A phase that is already running takes the new speed at once; otherwise EnterState
            // picks it up when the phase begins.
            if (m_state == GEEKDORF_PHASE_1)
                m_currentSpeed = f;
            break;
        case kCmdPhase2Speed:
            s.phase2Speed = f;
            if (m_state == GEEKDORF_PHASE_2)
                m_currentSpeed = f;
            break;
        case kCmdRampTime: s.rampTime = CEnemy::DelayMsOf(f); break;
        case kCmdShieldHitDivisor:
            // The divisor of a shield hit's damage: a zero would divide by nothing.
            s.shieldHitDivisor = i > 0 ? i : 1;
            break;
        case kCmdRecoilBoost: s.recoilBoost = f; break;
        case kCmdRecoilTime: s.recoilTime = SignedMsOf(f); break;
        case kCmdHoverHeight: s.hoverHeight = f; break;
        case kCmdPhase1Health:
            // A negative health would be some four thousand million: a boss nobody could beat.
            s.phase1Health = i >= 0 ? i : 1;
            // The constructor has already entered phase 1 with the default, so the new maximum is
            // applied here and the health is reset to match it.
            SetMaxHealth(uint32_t(s.phase1Health));
            ResetHealth();
            break;
        case kCmdPhase3Health: s.phase3Health = i >= 0 ? i : 1; break;
        case kCmdTurnTime: s.turnTime = SignedMsOf(f); break;
        // Resume turns this into the smoother's factor.
        case kCmdHeadingHalfLife: s.headingHalfLife = f; break;
        case kCmdPhase1Points:
        case kCmdPhase2Points:
        // The three ids are consecutive, so the difference is the slot: id 12 minus 11 is 1, the
        // points of phase 2.
        case kCmdPhase3Points: s.phasePoints[id - kCmdPhase1Points] = uint32_t(i); break;
        // Squared so that it can be compared with a squared distance without a root: 10 becomes
        // 100, which is also the default.
        case kCmdAttackDistance: s.attackDistanceSquared = f * f; break;
        case kCmdAttackTime: s.attackTime = SignedMsOf(f); break;
        case kCmdPhase3MaxSpeed: s.phase3MaxSpeed = f; break;
        // Unlike the speeds of phases 1 and 2, this does not touch m_currentSpeed here; EnterState
        // copies it when phase 3 begins.
        case kCmdPhase3Speed: s.phase3Speed = f; break;
        case kCmdPhase3MinSpeed: s.phase3MinSpeed = f; break;
        case kCmdNearDistance: s.nearDistance = f; break;
        case kCmdFarDistance: s.farDistance = f; break;
        case kCmdSpeedStep: s.speedStep = f; break;
        case kCmdMissileDamage: s.missileDamage = i; break;
        case kCmdMissileTimeA: s.missileTimeA = CEnemy::DelayMsOf(f); break;
        case kCmdMissileInterval: s.missileInterval = CEnemy::DelayMsOf(f); break;
        case kCmdUnused: s.unused25 = i; break;
        case kCmdMissileSpeed: s.missileSpeed = f; break;
        case kCmdMissileValueB: s.missileValueB = i; break;
        case kCmdMissileTimeC: s.missileTimeC = CEnemy::DelayMsOf(f); break;
        case kCmdInnerEnergyRange: s.innerEnergyRange = f * f; break;
        case kCmdOuterEnergyRange: s.outerEnergyRange = f * f; break;
        default: break;
        }
    }
}

RwFrame *CGeekdorf::CurrentFrame() const { return m_appearance ? m_appearance->GetCurrentFrame() : nullptr; }

// Without a clump for the state the placement stands in, so callers get a usable position in
// either case.
void CGeekdorf::GetPosition3d(RwV3d &out)
{
    const RwMatrix *const m = m_appearance ? m_appearance->GetCurrentMatrix() : nullptr;
    out = m ? m->pos : m_placement.pos;
}

void CGeekdorf::SetPositionAndAngle(const RwV3d &position, float degrees)
{
    if (m_appearance)
        m_appearance->SetPositionAndAngle(position, degrees);
}

uint32_t CGeekdorf::GetCollisionLayer() { return m_physics->GetCollisionLayer(); }

CBoostBoard *CGeekdorf::GetBoard() const { return m_board.Get<CBoostBoard>(); }

// Returns false and leaves the output untouched when there is no board; callers must test the
// result.
bool CGeekdorf::BoardPosition(RwV3d &out) const
{
    CBoostBoard *const board = GetBoard();
    if (!board)
        return false;
    out = board->GetMatrix()->pos;
    return true;
}

// The position is read once, so the sound starts where the boss stands at this moment. StopSound
// passes the same owner id, which ties the two calls together.
void CGeekdorf::PlaySound(const CHeldAudioObject &sound)
{
    RwV3d p;
    GetPosition3d(p);
    if (CAudioObject *const object = sound.Get())
        object->Play(m_soundOwner, &p);
}

void CGeekdorf::StopSound(const CHeldAudioObject &sound)
{
    if (CAudioObject *const object = sound.Get())
        object->Stop(m_soundOwner);
}

void CGeekdorf::Speak(const char *name, int32_t priority)
{
    // The line is recorded and counted even when there is no speech manager to say it.
    m_lastLine = name;
    m_lastLinePriority = priority;
    ++m_linesSaid;
    if (CSpeakManager *const speech = CSpeakManager::GetExisting())
        speech->PlaySpeakWithPriority(name, priority);
}

void CGeekdorf::StartCameraTransition(const RwV3d &lookAt, bool immediate)
{
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
        camera->StartTransition(3, &lookAt, immediate);
    // The flag records the request, whether or not a boat camera was there to take it.
    m_cameraTransitionOn = true;
}

void CGeekdorf::EndCameraTransition()
{
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
        camera->StopTransition();
    m_cameraTransitionOn = false;
}

// Acts only on a change, so states may ask for what they need without knowing what the last one
// left. The flag changes even if no hand was loaded.
void CGeekdorf::SetHands(bool on)
{
    if (on == m_handsOn)
        return;
    for (const std::unique_ptr<CFatalityObject> &hand : m_hands)
        if (hand) {
            if (on)
                hand->Enable();
            else
                hand->Disable();
        }
    m_handsOn = on;
}

// The boss's own part of a change, run while m_state still holds the old state. Board and gameplay
// flow may both be null, and each use is tested. GEEKDORF_NO_STATE matches no case and changes
// nothing.
void CGeekdorf::EnterState(int32_t state)
{
    CGameplayFlow *const flow = CGameplayFlow::GetExisting();
    CBoostBoard *const board = GetBoard();
    const uint32_t now = GetGameClockMs();
    switch (state) {
    case GEEKDORF_PHASE_1:
        SetMaxHealth(uint32_t(m_settings.phase1Health));
        m_stopped = false;
        m_currentSpeed = m_settings.phase1Speed;
        SetDamageOverride(false);
        SetProjectileDamageOverride(false);
        SetHands(true);
        m_pathIndex = 1;
        if (flow)
            flow->BeginBossPhase(1);
        break;
    case GEEKDORF_DEATH_1: {
        m_stopped = true;
        RwV3d boss;
        GetPosition3d(boss);
        RwV3d mid = boss;
        // The camera looks at the middle between boss and board: with x at 30 and 10 it aims at
        // 20. Without a board it aims at the boss itself.
        if (RwV3d b; BoardPosition(b))
            mid = RwV3d{(b.x + boss.x) * 0.5f, (b.y + boss.y) * 0.5f, (b.z + boss.z) * 0.5f};
        StartCameraTransition(mid, false);
        // Board and flow are halted for the length of the death; entering phase 2 starts both
        // again.
        if (board)
            board->StopMovement();
        SetHands(false);
        if (flow)
            flow->Stop();
        break;
    }
    case GEEKDORF_PHASE_2:
        EndCameraTransition();
        if (board)
            board->ResumeMovement();
        // No new maximum is set, so phase 2 is fought with the maximum of phase 1.
        ResetHealth();
        m_currentSpeed = m_settings.phase2Speed;
        m_stopped = false;
        SetDamageOverride(false);
        SetProjectileDamageOverride(false);
        SetHands(true);
        m_pathIndex = 2;
        // The flag begins as true, and only an idle animation would otherwise clear it here, so
        // phase 2 must open it for the first attack.
        m_busy = false;
        m_phase2Start = now;
        if (flow) {
            flow->BeginBossPhase(2);
            flow->Start();
        }
        break;
    case GEEKDORF_PHASE_3:
        SetMaxHealth(uint32_t(m_settings.phase3Health));
        ResetHealth();
        m_stopped = false;
        m_currentSpeed = m_settings.phase3Speed;
        m_phase3Start = now;
        SetDamageOverride(false);
        // Phase 3 is the one case here that turns this override on; phases 1 and 2 turn it off.
        SetProjectileDamageOverride(true);
        if (board)
            board->ResumeMovement();
        if (flow)
            flow->BeginBossPhase(3);
        SetHands(false);
        m_pathIndex = 3;
        if (flow)
            flow->Start();
        // Robots read this through AreRobotsCleared. No case of this switch takes it back.
        m_robotsCleared = true;
        break;
    default:
        break;
    }
}

void CGeekdorf::ChangeState(int32_t state)
{
    // Only the four states and "none" have a slot in the appearance and the physics.
    if (state < GEEKDORF_PHASE_1 || state > GEEKDORF_NO_STATE)
        return;
    // The order matters: the appearance moves the new clump to the old one's place before the
    // physics changes over. Entering the current state again is not filtered out and repeats all
    // of its entry steps.
    EnterState(state);
    m_state = state;
    m_appearance->ChangeState(state);
    m_physics->ChangeState(state);
}

// Starts an animation and the effects that go with it in the fight. Anything but idle marks the
// boss as busy; the appearance's Update calls this again with idle when an animation has run out,
// which frees it.
void CGeekdorf::ChangeAnim(int32_t id)
{
    m_appearance->ChangeAnim(id);
    if (id == PHASE2_IDLE_ANIM) {
        m_busy = false;
    } else {
        m_busy = true;
        if (id == PHASE2_DEATH_ANIM) {
            RwV3d boss;
            GetPosition3d(boss);
            // Here the camera aims at the boss alone and switches at once, where the first death
            // uses the midpoint and no immediate switch.
            StartCameraTransition(boss, true);
            if (CBoostBoard *const board = GetBoard()) {
                board->PlaceOnGround();
                board->StopMovement();
            }
            m_settling = true;
            if (CGameplayFlow *const flow = CGameplayFlow::GetExisting())
                flow->Stop();
            PlaySound(m_collapseSound);
        }
    }
    // The chest is in just for the hit animation. Any other one brings it out, so the return to
    // idle also undoes a hit.
    if (m_state == GEEKDORF_PHASE_2) {
        if (id == PHASE2_HIT_ANIM)
            m_physics->ChestIn();
        else
            m_physics->ChestOut();
    }
}

// What running out of health means depends on the phase. During the first death nothing happens,
// so a second report there awards no points.
void CGeekdorf::OnKilled()
{
    CGameplayFlow *const flow = CGameplayFlow::GetExisting();
    switch (m_state) {
    case GEEKDORF_PHASE_1:
        ChangeState(GEEKDORF_DEATH_1);
        if (flow)
            flow->AddPointCount(int32_t(m_settings.phasePoints[0]));
        break;
    case GEEKDORF_PHASE_2:
        // The state stays phase 2. The flag is what the script polls with HasBeenKilled, and it
        // keeps the appearance from going back to idle.
        m_killed = true;
        if (flow)
            flow->AddPointCount(int32_t(m_settings.phasePoints[1]));
        break;
    case GEEKDORF_PHASE_3:
        if (flow) {
            // The points are added before the level completes, so they are already counted when it
            // ends.
            flow->AddPointCount(int32_t(m_settings.phasePoints[2]));
            flow->CompleteLevel(true);
        }
        if (CBoostBoard *const board = GetBoard())
            board->StopMovement();
        m_stopped = true;
        m_appearance->StartFinalEffect();
        Speak(kFinalLine, kFinalLinePriority);
        break;
    default:
        break;
    }
}

void CGeekdorf::Resume()
{
    CScriptedGameObject::Resume();
    m_appearance->AddToWorld();
    m_physics->Resume();
    m_heading.factor = SmoothingFactor(m_settings.headingHalfLife);
    // The smoother starts from the direction the boss faces; otherwise its first steps would turn
    // from a stale heading.
    if (const RwMatrix *const m = m_appearance->GetCurrentMatrix())
        m_heading.kept = m->at;
    m_mapDot.SetEnabled(true);
    m_mapDot.Refresh(true);
    // This stamp lies five seconds ahead of the clock. Until then an unsigned "now minus stamp"
    // wraps to a huge number, so a comparison has to allow for a time still to come.
    m_lastMissile = GetGameClockMs() + 5000;
}

// Also reached from the destructor through Deactivate, so both companions must still be alive
// then.
void CGeekdorf::Suspend()
{
    CScriptedGameObject::Suspend();
    m_appearance->RemoveFromWorld();
    m_physics->Suspend();
    SetHands(false);
    m_mapDot.Refresh(false);
    m_mapDot.SetEnabled(false);
}

void CGeekdorf::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // Removing the old entry first lets the boss be registered again under the same name.
    binder->RemoveGlobal(GetInstanceName(), this);
    binder->SetGlobal(static_cast<CScriptedGameObject *>(this), GetScriptTypeName(), GetInstanceName());
}

// Throws on numbers that are not finite, because one NaN in the frame's matrix would spoil the
// boss's position and all that is computed from it.
void CGeekdorf::ScriptSetPositionAndAngle(ScriptVector3 p, float degrees)
{
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(degrees))
        throw std::invalid_argument("the position and the angle must be finite numbers");
    SetPositionAndAngle(RwV3d{p.x, p.y, p.z}, degrees);
}

int32_t CGeekdorf::ScriptGetCurrentAnim() { return m_appearance->GetPhase2Clip(); }

// Reports a wrong id to the script by an exception, while the appearance would silently ignore it.
void CGeekdorf::ScriptChangeAnim(int32_t id)
{
    if (id < PHASE2_IDLE_ANIM || id > PHASE2_ENERGY_ATTACK_ANIM)
        throw std::out_of_range("animation " + std::to_string(id) + " is not one of 0..6");
    ChangeAnim(id);
}

void CGeekdorf::ScriptChangeState(int32_t state)
{
    if (state < GEEKDORF_PHASE_1 || state > GEEKDORF_NO_STATE)
        throw std::out_of_range("state " + std::to_string(state) + " is not one of 0..4");
    ChangeState(state);
}

void CGeekdorf::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->LinkBase(type, CDamageableObject::GetScriptTypeName());
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptGameUpdate, "GameUpdate");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptSetPositionAndAngle, "SetPositionAndAngle");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptGetCurrentState, "GetCurrentState");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptGetCurrentAnim, "GetCurrentAnim");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptChangeAnim, "ChangeAnim");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptChangeState, "ChangeState");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptStopMovement, "StopMovement");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptResumeMovement, "ResumeMovement");
    binder->AddMethod<CGeekdorf>(type, &CGeekdorf::ScriptHasBeenKilled, "HasBeenKilled");
    // Constants are passed as floats. State 4 and the animations 4 to 6 get no name here, so
    // scripts reach them by number.
    binder->AddConstant(type, float(GEEKDORF_PHASE_1), "GEEKDORF_PHASE_1");
    binder->AddConstant(type, float(GEEKDORF_DEATH_1), "GEEKDORF_DEATH_1");
    binder->AddConstant(type, float(GEEKDORF_PHASE_2), "GEEKDORF_PHASE_2");
    binder->AddConstant(type, float(GEEKDORF_PHASE_3), "GEEKDORF_PHASE_3");
    binder->AddConstant(type, float(PHASE2_IDLE_ANIM), "PHASE2_IDLE_ANIM");
    binder->AddConstant(type, float(PHASE2_HIT_ANIM), "PHASE2_HIT_ANIM");
    binder->AddConstant(type, float(PHASE2_DEATH_ANIM), "PHASE2_DEATH_ANIM");
    binder->AddConstant(type, float(PHASE2_ATTACK_ANIM), "PHASE2_ATTACK_ANIM");
}

namespace {

const GameClassEntry kGameBossClasses[] = {
    {"CGeekdorf", CreateEntityOf<CGeekdorf>, sizeof(CGeekdorf), true, CGeekdorf::BindScript},
};
// Registers the table during static initialization. In a static library this object file is linked
// only if something refers to it, and LinkGameBossClasses provides that reference.
const CGameClassTableRegistrar g_classes(kGameBossClasses, std::size(kGameBossClasses));

}  // namespace

size_t LinkGameBossClasses() { return std::size(kGameBossClasses); }
