/*
 * Shows the boss: it keeps one animation controller per state, swaps the state's clump in and out
 * of the world, and drives the particle effects. ChangeState and ChangeAnim choose a clip, its
 * rate and whether it loops; Update then advances a shared clip time, poses the bones and places
 * the effects on them. Update also calls back into the owner to return to idle, so animation and
 * fight state stay in step. The clumps belong to the owner and must outlive this object.
 */
#include "game/boss/geekdorf_appearance.h"

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/anim_controller.h"
#include "game/boss/geekdorf.h"
#include "game/enemies/spline_manager.h"
#include "game/props/props_common.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_system.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The phase-2 animations by the name part that marks them, at their clip ids.
struct Phase2Name {
    // Upper case, since it is searched for in the upper-case form of the resource name.
    const char *mark;
    // Also the index into m_phase2Clips.
    int32_t id;
    bool loops;
};
// Idle is not listed because the base animation of phase 2 takes that slot. An animation goes to
// the first entry that matches and is still free.
constexpr Phase2Name kPhase2Names[] = {
    {"_SHIELDHIT", PHASE2_HIT_ANIM, true},           {"_P2DEATH", PHASE2_DEATH_ANIM, false},
    {"_ATTACKFORWARD", PHASE2_ATTACK_ANIM, false},   {"_ATTACKRIGHT", PHASE2_ATTACK_RIGHT_ANIM, false},
    {"_ATTACKLEFT", PHASE2_ATTACK_LEFT_ANIM, false}, {"_ENERGYATTACK", PHASE2_ENERGY_ATTACK_ANIM, false},
};

// Clears the pointer as well, so releasing the same effect twice does nothing.
void ReleaseEffect(IParticleEmitter *&effect)
{
    if (effect)
        effect->Release();
    effect = nullptr;
}

CSplineManager *Manager(int32_t index)
{
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    return managers ? managers->GetManager(index) : nullptr;
}

}  // namespace

CGeekdorfAppearance::CGeekdorfAppearance(CGeekdorf *owner) : m_owner(owner)
{
    // Each state has a controller from the start, even without a clump; GetPhase2Clip relies on
    // this and uses its controller untested.
    for (CAnimController *&controller : m_controllers)
        controller = new CAnimController();
    for (IParticleEmitter *&effect : m_handEffects)
        effect = CParticleSystem::CreateEffect("s:Geekdorfhands");
    m_exhaust = CParticleSystem::CreateEffect("e:GeekExhaust");
    m_spawnSmoke = CParticleSystem::CreateEffect("e:GeekSpawnSmoke");
    m_hitEffect = CParticleSystem::CreateEffect("e:GeekHit");
    m_collapse = CParticleSystem::CreateEffect("s:GDexplode");
    m_footHit = CParticleSystem::CreateEffect("s:Foothit");
    // The same effect as the foot hit but an emitter of its own, so the final effect and a foot
    // hit can stand in different places.
    m_finalEffect = CParticleSystem::CreateEffect("s:Foothit");
}

CGeekdorfAppearance::~CGeekdorfAppearance()
{
    // Comes first, since taking the clump out needs the owner's clump, and it also stops the hand
    // effects before they are released.
    RemoveFromWorld();
    for (CAnimController *&controller : m_controllers) {
        delete controller;
        controller = nullptr;
    }
    for (IParticleEmitter *&effect : m_handEffects)
        ReleaseEffect(effect);
    ReleaseEffect(m_exhaust);
    ReleaseEffect(m_spawnSmoke);
    ReleaseEffect(m_hitEffect);
    ReleaseEffect(m_collapse);
    ReleaseEffect(m_footHit);
    ReleaseEffect(m_finalEffect);
}

void CGeekdorfAppearance::SetStateClump(int32_t state, RpClump *clump)
{
    if (state < 0 || state >= kStates)
        return;
    // Must run while m_clumps still holds the old clump; after the exchange below it could no
    // longer be found and would stay in the world.
    if (state == m_state)
        RemoveClump();
    // A clump's controller knows only its hierarchy: a new clump gets a new controller.
    delete m_controllers[state];
    m_controllers[state] = new CAnimController();
    m_clumps[state] = clump;
    // Clip numbers belong to the deleted controller, so they are reset to -1, which also lets
    // LoadAnimations fill the slots again.
    m_baseClips[state] = -1;
    if (state == GEEKDORF_PHASE_2)
        for (int32_t &clip : m_phase2Clips)
            clip = -1;
    if (clump)
        m_controllers[state]->AttachToClump(clump);
}

// Gives each animation to the states whose suffix its name holds, or to one phase 2 slot if it
// carries a phase 2 mark. The first animation for a slot wins, and states without a clump are
// passed over.
void CGeekdorfAppearance::LoadAnimations(const AttributePacket &packet)
{
    ForEachAttachedResource(packet, [this](void *resource, const char *type, const char *name) {
        if (!type || std::strcmp(type, "rwID_HANIMANIMATION") != 0)
            return;
        auto *const animation = static_cast<RtAnimAnimation *>(resource);
        const std::string upper = UpperCaseName(name);
        // A phase-2 animation is never a state's base animation, whatever its name also holds.
        bool phase2Mark = false;
        // A name with both "_PHASE2" and "_SHIELDHIT" thus becomes the hit clip and leaves the
        // idle slot free.
        for (const Phase2Name &entry : kPhase2Names)
            phase2Mark = phase2Mark || upper.find(entry.mark) != std::string::npos;
        for (int32_t s = 0; s < kStates && !phase2Mark; ++s) {
            CAnimController *const controller = m_controllers[s];
            // AddClipAnimation stands last because it changes the controller: it must run only
            // once the slot is known to be free, the name to match and the clump to exist.
            if (m_baseClips[s] != -1 || upper.find(m_owner->GetStateSuffix(s)) == std::string::npos ||
                !m_clumps[s] || !controller->AddClipAnimation(animation, name))
                continue;
            // The clip just added is the last one, so with three clips in the controller its
            // number is 2.
            const int32_t clip = controller->GetNumClips() - 1;
            m_baseClips[s] = clip;
            controller->SetClipRate(clip, 1.0f);
            controller->PlayClip(clip, 0.0f);
            // The controller never loops a base clip itself. Update makes it loop by setting
            // m_clipTime back to 0.
            controller->SetClipEndType(clip, CAnimController::END_HoldLast);
            // In phase 2 the base clip doubles as idle, so ChangeAnim can return to it by id.
            if (s == GEEKDORF_PHASE_2)
                m_phase2Clips[PHASE2_IDLE_ANIM] = clip;
        }
        CAnimController *const phase2 = m_controllers[GEEKDORF_PHASE_2];
        for (const Phase2Name &entry : kPhase2Names) {
            if (upper.find(entry.mark) == std::string::npos || m_phase2Clips[entry.id] != -1 ||
                !m_clumps[GEEKDORF_PHASE_2] || !phase2->AddClipAnimation(animation, name))
                continue;
            const int32_t clip = phase2->GetNumClips() - 1;
            m_phase2Clips[entry.id] = clip;
            phase2->SetClipRate(clip, 1.0f);
            phase2->SetClipEndType(clip, entry.loops ? CAnimController::END_Loop : CAnimController::END_HoldLast);
            // One animation fills at most one phase 2 slot.
            break;
        }
    });
    // A state may have been entered before its clip was loaded, so the current clip is looked up
    // again.
    if (m_state >= 0 && m_state < kStates)
        m_currentClip = m_baseClips[m_state];
}

void CGeekdorfAppearance::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        float f = 0.0f;
        // The command id is the index into the rates: 0 and 1 are for phase 1 and the first death,
        // 2 to 8 for the phase 2 animations in the order of their ids, and 9 for phase 3. Other
        // ids are skipped before they could index past the array.
        if (id < uint32_t(kRates) && command.ReadFloat(f) && std::isfinite(f))
            m_rates[id] = f;
    }
}

// Outside the four states the phase 1 clump answers, so the boss has a frame and a position before
// its first state.
RpClump *CGeekdorfAppearance::CurrentClump() const
{
    return m_state >= 0 && m_state < kStates ? m_clumps[m_state] : m_clumps[0];
}

RwFrame *CGeekdorfAppearance::GetCurrentFrame() const
{
    RpClump *const clump = CurrentClump();
    return clump ? RpClumpGetFrame(clump) : nullptr;
}

RwMatrix *CGeekdorfAppearance::GetCurrentMatrix() const
{
    RwFrame *const frame = GetCurrentFrame();
    return frame ? RwFrameGetMatrix(frame) : nullptr;
}

// Null when the state's controller has no hierarchy, so callers must test the result.
RwMatrix *CGeekdorfAppearance::GetNodeMatrix(int32_t nodeId) const
{
    const CAnimController *const controller = GetController(m_state);
    return controller && controller->HasHierarchy() ? controller->GetBoneMatrix(nodeId) : nullptr;
}

void CGeekdorfAppearance::SetPositionAndAngle(const RwV3d &position, float degrees)
{
    RwFrame *const frame = GetCurrentFrame();
    if (!frame)
        return;
    *RwFrameGetMatrix(frame) = UprightMatrix(position, degrees);
    RwFrameUpdateObjects(frame);
}

// Does nothing if the state's clump is already marked as in the world, which keeps it paired with
// RemoveClump. The spline manager of the current path is told to track the clump's frame.
void CGeekdorfAppearance::AddClump()
{
    RpClump *const clump = CurrentClump();
    if (m_state < 0 || m_state >= kStates || !clump || m_clumpInWorld[m_state])
        return;
    if (RpWorld *const world = GetLevelSceneWorld())
        if (!RpClumpGetWorld(clump))
            RpWorldAddClump(world, clump);
    if (CSplineManager *const manager = Manager(m_pathIndex))
        manager->SetTrackedObject(RpClumpGetFrame(clump));
    m_clumpInWorld[m_state] = true;
    // Leaving the world stopped the hands' effects; they show again with the clump.
    if (m_handEffectsOn)
        SetHandEffects(true);
}

// Works on m_state and m_pathIndex, so it has to run before either changes; otherwise the wrong
// clump and the wrong path's manager would be addressed. It leaves m_handEffectsOn alone, and
// AddClump uses that to start the effects again.
void CGeekdorfAppearance::RemoveClump()
{
    RpClump *const clump = CurrentClump();
    if (m_state < 0 || m_state >= kStates || !clump || !m_clumpInWorld[m_state])
        return;
    if (RpWorld *const world = RpClumpGetWorld(clump))
        RpWorldRemoveClump(world, clump);
    if (CSplineManager *const manager = Manager(m_pathIndex))
        manager->SetTrackedObject(nullptr);
    m_clumpInWorld[m_state] = false;
    for (IParticleEmitter *const effect : m_handEffects)
        StopEffect(effect);
}

void CGeekdorfAppearance::AddToWorld()
{
    // Remembered apart from the clump, so that a change of state adds the new clump only while the
    // boss is meant to be seen.
    m_inWorld = true;
    AddClump();
}

void CGeekdorfAppearance::RemoveFromWorld()
{
    RemoveClump();
    m_inWorld = false;
}

void CGeekdorfAppearance::StopEffect(IParticleEmitter *effect)
{
    if (effect)
        effect->Stop();
}

void CGeekdorfAppearance::SetHandEffects(bool on)
{
    m_handEffectsOn = on;
    for (IParticleEmitter *const effect : m_handEffects)
        if (effect) {
            if (on)
                effect->Start();
            else
                effect->Stop();
        }
}

// Swaps the clump and keeps the boss where it stands: the old place is saved, the old clump
// removed, the new state set up, the new clump added and the place written to its frame.
void CGeekdorfAppearance::ChangeState(int32_t state)
{
    RwMatrix remembered;
    RwMatrixSetIdentity(&remembered);
    const RwMatrix *const current = GetCurrentMatrix();
    const bool placed = current != nullptr;
    // Copied by value, since the pointer leads into the old clump's frame and the new state has
    // another one.
    if (current)
        remembered = *current;
    RemoveClump();
    m_clipTime = 0.0f;
    m_currentClip = state >= 0 && state < kStates ? m_baseClips[state] : -1;
    switch (state) {
    case GEEKDORF_PHASE_1:
        m_clipRate = m_rates[0];
        m_looping = true;
        SetHandEffects(true);
        m_pathIndex = 1;
        break;
    // The path index is left as it is, so the dying boss stays with the path of phase 1.
    case GEEKDORF_DEATH_1:
        m_clipRate = m_rates[1];
        m_looping = false;
        SetHandEffects(false);
        break;
    case GEEKDORF_PHASE_2:
        m_clipRate = m_rates[2];
        m_looping = true;
        SetHandEffects(true);
        if (m_exhaust)
            m_exhaust->Start();
        m_pathIndex = 2;
        break;
    case GEEKDORF_PHASE_3:
        m_clipRate = m_rates[9];
        m_looping = true;
        SetHandEffects(false);
        m_pathIndex = 3;
        // These belong to phase 2 and its death, and Update no longer moves them once the state
        // has changed.
        StopEffect(m_exhaust);
        StopEffect(m_spawnSmoke);
        StopEffect(m_collapse);
        break;
    default:
        break;
    }
    m_state = state;
    if (CAnimController *const controller = GetController(state); controller && m_currentClip >= 0)
        controller->PlayClip(m_currentClip, 0.0f);
    // Only now do m_state and m_pathIndex name the new clump and path that AddClump works on.
    if (m_inWorld)
        AddClump();
    // If there was no clump before, nothing was saved and the new one keeps its own matrix.
    if (RwFrame *const frame = GetCurrentFrame(); frame && placed) {
        *RwFrameGetMatrix(frame) = remembered;
        RwFrameUpdateObjects(frame);
    }
}

void CGeekdorfAppearance::ChangeAnim(int32_t id)
{
    if (id < PHASE2_IDLE_ANIM || id > PHASE2_ENERGY_ATTACK_ANIM)
        return;
    m_clipTime = 0.0f;
    // Only phase 2 has animations beyond the base one.
    const int32_t clip = m_state == GEEKDORF_PHASE_2 ? m_phase2Clips[id]
                         : id == PHASE2_IDLE_ANIM   ? GetBaseClip(m_state)
                                                    : -1;
    // If the clip is missing, the controller goes on with the one it has; the time, rate and
    // looping set in this method apply all the same.
    if (CAnimController *const controller = GetController(m_state); controller && clip >= 0) {
        controller->PlayClip(clip, 0.0f);
        m_currentClip = clip;
    }
    switch (id) {
    case PHASE2_IDLE_ANIM:
        m_clipRate = m_rates[2];
        m_looping = true;
        break;
    case PHASE2_HIT_ANIM:
        m_clipRate = m_rates[3];
        m_looping = true;
        break;
    case PHASE2_DEATH_ANIM:
        m_clipRate = m_rates[4];
        m_looping = false;
        StopEffect(m_exhaust);
        break;
    // Ids 3 to 6 use rates 5 to 8: the energy attack, id 6, reads m_rates[8].
    default:
        // Attack forward, right and left and the energy attack play once.
        m_clipRate = m_rates[id + 2];
        m_looping = false;
        break;
    }
}

// Turns the controller's clip number back into an animation id, or -1 if none fits. It asks the
// phase 2 controller whatever the state is, so the answer describes what is on screen only in
// phase 2.
int32_t CGeekdorfAppearance::GetPhase2Clip() const
{
    const int32_t clip = m_controllers[GEEKDORF_PHASE_2]->GetCurrentClip();
    if (clip < 0)
        return -1;
    for (int32_t id = 0; id < 7; ++id)
        if (m_phase2Clips[id] == clip)
            return id;
    return -1;
}

// A missing clip gives 0, so it never counts as finished.
float CGeekdorfAppearance::GetPhase2Progress(int32_t id) const
{
    if (id < 0 || id > PHASE2_ENERGY_ATTACK_ANIM || m_phase2Clips[id] < 0)
        return 0.0f;
    return m_controllers[GEEKDORF_PHASE_2]->GetClipProgress(m_phase2Clips[id]);
}

bool CGeekdorfAppearance::HasPhase2Clip(int32_t id) const
{
    return id >= 0 && id <= PHASE2_ENERGY_ATTACK_ANIM && m_phase2Clips[id] >= 0;
}

// The exact comparison works because Update sets the time of a clip that does not loop to
// precisely 1.0 once it has reached or passed it. The phase 2 death asks the controller for its
// progress instead.
bool CGeekdorfAppearance::IsEndAnimationFinished() const
{
    if (m_state == GEEKDORF_DEATH_1)
        return m_clipTime == 1.0f;
    if (m_state == GEEKDORF_PHASE_2)
        return GetPhase2Clip() == PHASE2_DEATH_ANIM && GetPhase2Progress(PHASE2_DEATH_ANIM) >= 1.0f;
    return false;
}

void CGeekdorfAppearance::PlaceEffect(IParticleEmitter *effect, int32_t nodeId, float drop)
{
    if (!effect)
        return;
    const RwMatrix *const node = GetNodeMatrix(nodeId);
    if (!node)
        return;
    // A copy, so that lowering the effect does not move the bone itself.
    RwMatrix m = *node;
    m.pos.y -= drop;
    effect->SetMatrix(&m, false);
}

void CGeekdorfAppearance::SetHitEffect(bool on)
{
    if (!m_hitEffect)
        return;
    if (on)
        m_hitEffect->Start();
    else
        m_hitEffect->Stop();
}

void CGeekdorfAppearance::StartFootHit(int32_t nodeId)
{
    m_footHitNode = nodeId;
    if (!m_footHit)
        return;
    // Placed before it starts, so its first particles appear at the foot; Update then keeps it on
    // the node.
    PlaceEffect(m_footHit, nodeId);
    m_footHit->Start();
    m_footHitOn = true;
}

void CGeekdorfAppearance::StartFinalEffect()
{
    if (m_finalEffect) {
        RwV3d p;
        m_owner->GetPosition3d(p);
        m_finalEffect->SetPosition(&p, true);
        m_finalEffect->Start();
    }
    // From the next Update on the clip time is held at 0, which stops the animation from
    // advancing.
    m_timeFrozen = true;
}

// One tick: write the clip time, advance it, handle phase 2 events and the end of the clip, pose
// the bones, then place the effects. The effects come last so that they use this tick's bones.
void CGeekdorfAppearance::Update()
{
    CAnimController *const controller = GetController(m_state);
    if (controller && controller->GetCurrentClip() >= 0)
        controller->SetClipTime(controller->GetCurrentClip(), m_clipTime);
    // Time runs from 0 to 1 over the clip, growing by rate times kTick per tick.
    m_clipTime = m_timeFrozen ? 0.0f : m_clipTime + m_clipRate * kTick;
    const bool phase2 = m_state == GEEKDORF_PHASE_2;
    const int32_t anim = phase2 ? GetPhase2Clip() : -1;
    if (phase2 && anim == PHASE2_DEATH_ANIM) {
        const float progress = GetPhase2Progress(PHASE2_DEATH_ANIM);
        // Smoke starts at 70 percent of the death and the collapse at 25 percent, so the collapse
        // comes first. The running test keeps them from being started anew each tick.
        if (progress >= 0.7f && m_spawnSmoke && !m_spawnSmoke->IsRunning())
            m_spawnSmoke->Start();
        if (progress >= 0.25f && m_collapse && !m_collapse->IsRunning()) {
            // Placed once at its start, 3 units below the chest node, while the smoke is moved
            // with its node every tick further down.
            PlaceEffect(m_collapse, kChestNode, 3.0f);
            m_collapse->Start();
        }
    }
    // Worked out anew each tick: it is set only in the energy attack, from 30 percent of it on,
    // and while the owner can launch a missile.
    m_launchFlag = false;
    bool returned = false;
    if (phase2 && m_owner->CanLaunchMissile() && anim == PHASE2_ENERGY_ATTACK_ANIM) {
        const float progress = GetPhase2Progress(PHASE2_ENERGY_ATTACK_ANIM);
        m_launchFlag = progress >= 0.3f;
        if (progress >= 1.0f) {
            m_owner->ChangeAnim(PHASE2_IDLE_ANIM);
            // The variable anim still holds the energy attack, so without this flag the test below
            // could change to idle a second time.
            returned = true;
        }
    }
    // A killed boss is not sent back to idle, which lets the death animation hold its last pose.
    // Testing for more than idle also leaves out -1, the answer for no clip.
    if (!returned && phase2 && !m_owner->IsKilled() && anim > PHASE2_IDLE_ANIM && GetPhase2Progress(anim) >= 1.0f)
        m_owner->ChangeAnim(PHASE2_IDLE_ANIM);
    else if (m_clipTime >= 1.0f)
        m_clipTime = m_looping ? 0.0f : 1.0f;
    // ChangeAnim may have switched the clip above, but not the state, so this is still the right
    // controller.
    if (controller && controller->HasHierarchy())
        controller->Update(kTick);
    if (m_handEffectsOn)
        for (int32_t i = 0; i < kHandEffects; ++i)
            PlaceEffect(m_handEffects[i], kHandEffectNodes[i]);
    if (phase2) {
        PlaceEffect(m_exhaust, kExhaustNode);
        PlaceEffect(m_spawnSmoke, kSpawnSmokeNode);
        PlaceEffect(m_hitEffect, kChestNode);
    }
    // Follows the foot while the emitter runs; once it has run out, the flag drops until the next
    // StartFootHit.
    if (m_footHitOn && m_footHit) {
        if (m_footHit->IsRunning())
            PlaceEffect(m_footHit, m_footHitNode);
        else
            m_footHitOn = false;
    }
}
