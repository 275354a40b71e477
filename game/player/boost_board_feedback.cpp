// What the board shows, plays and shakes: its particle effects at its effect mount, its sounds
// (the crash on walls, the pads'), the rumbles it asks the input manager for, the death effects
// per cause, the drop shadow on the ground under it, the hover points' lift and the engine's
// hum, which rises in pitch and loudness with the board's speed across the ground.
#include "game/player/boost_board.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "game/actors/anim_controller.h"
#include "framework/levels/level_scene.h"
#include "game/player/board_rules.h"
#include "physics/collision_filter.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "platform/input_manager_base.h"
#include "render/camera_behavior_boat.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"
#include "render/particles/particle_system.h"

#include <cmath>

namespace {

constexpr float kEffectScale = 0.2f;
// The shadow is looked for this far below the probe point. Ground further down counts as none, and
// the shadow is taken out of the world.
constexpr float kShadowProbeLength = 10.0f;

const char *const kStateEffectNames[3] = {"SpeedState", "ShieldState", "JumpState"};
// The shield has no particle script here: its slot stays without an effect, and the shield pad
// starts m_shieldClump instead.
const char *const kActiveEffectNames[3] = {"SpeedActive", nullptr, "JumpActive"};

pkVector4 V4(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }

// Takes the pointer by reference and clears it, so a second release of the same slot does nothing.
void ReleaseEffect(IParticleEmitter *&effect)
{
    if (effect)
        effect->Release();
    effect = nullptr;
}

}  // namespace

// Fills the effect slots without releasing what they held before, so ReleaseEffects has to run
// before a second call. A script that could not be created leaves a null pointer, which the users
// of the slots check for.
void CBoostBoard::CreateEffects()
{
    for (int i = 0; i < 3; ++i) {
        m_stateEffects[i] = CParticleSystem::CreateScript(kStateEffectNames[i]);
        if (kActiveEffectNames[i])
            m_activeEffects[i] = CParticleSystem::CreateScript(kActiveEffectNames[i]);
    }
    for (int i = 0; i < kEffectSlots; ++i) {
        if (m_stateEffects[i])
            m_stateEffects[i]->SetScale(kEffectScale);
        if (m_activeEffects[i])
            m_activeEffects[i]->SetScale(kEffectScale);
    }
    // The death effects keep their own size: kEffectScale goes to the state and pad effects alone.
    m_electricDeathEffect = CParticleSystem::CreateEmitter("ElectricDeath");
    m_explosionEffect = CParticleSystem::CreateScript("JorvExplode");
}

void CBoostBoard::ReleaseEffects()
{
    for (int i = 0; i < kEffectSlots; ++i) {
        ReleaseEffect(m_stateEffects[i]);
        ReleaseEffect(m_activeEffects[i]);
    }
    ReleaseEffect(m_electricDeathEffect);
    ReleaseEffect(m_explosionEffect);
}

// Returns a copy, so callers can keep the matrix while the animation goes on moving the bone.
RwMatrix CBoostBoard::EffectMountMatrix() const
{
    if (const RwMatrix *const bone = m_animController ? m_animController->GetBoneMatrix(kEffectBone) : nullptr)
        return *bone;
    // A board without the bone carries its effects at its own centre.
    return m_matrix;
}

// Places the effect before starting it, so that its first particles come out at the mount and not
// where it last played. A null effect is accepted, which lets callers pass a slot without checking
// it.
void CBoostBoard::StartEffectAtMount(IParticleEmitter *effect)
{
    if (!effect)
        return;
    const RwMatrix mount = EffectMountMatrix();
    effect->SetMatrix(&mount, true);
    effect->Start();
}

const char *const CBoostBoard::kBoardSoundNames[kBoardSounds] = {
    "UseSpeedPad", "UseShieldPad", "UseJumpPad", kEngineSound, "PickUpMGun", "PickUpMissile", "PickUpSBomb",
    "CollideMetal"};

// Stops the owner's running copy first, so a second hit or pad starts the sound from its
// beginning. The position is the board's at this moment; the sound is not moved along afterwards
// by this method.
void CBoostBoard::RestartSound(BoardSound which)
{
    CAudioObject *const sound = GetSound(which);
    if (!sound)
        return;
    sound->Stop(m_soundOwner);
    const RwV3d position = m_matrix.pos;
    sound->Play(m_soundOwner, &position);
}

void CBoostBoard::RequestRumble(int32_t kind)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    if (!input)
        return;
    const board_rules::RumbleRequest r = board_rules::RumbleFor(kind);
    input->Rumble(r.seconds, r.strength, r.flag);
}

// The layer of the other body decides the answer: level geometry, fixed or animated, gives crash
// sound and rumble, a boss hull the sound without the rumble, and other layers nothing.
void CBoostBoard::OnCollision(ICollisionEventReceiver *other)
{
    if (!other)
        return;
    switch (other->GetCollisionLayer()) {
    case kLayerStaticWorld:
    case kLayerAnimatedGeometry:
        RestartSound(SOUND_CollideMetal);
        RequestRumble(RUMBLE_CRASH);
        return;
    case kLayerBossHull:
        RestartSound(SOUND_CollideMetal);
        return;
    default:
        return;
    }
}

// The cause picks both the camera transition and the particle effects. They are ended in different
// places: StopDeathEffect ends the transition, and RespawnAtCurrentRespawnPoint stops the
// particles.
void CBoostBoard::SetDeathEffect(int cause)
{
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
        camera->StartTransition(cause, nullptr, false);
    const board_rules::DeathEffect effect = board_rules::DeathEffectFor(cause);
    const RwV3d position = m_matrix.pos;
    if (effect.explosion && m_explosionEffect) {
        m_explosionEffect->SetPosition(&position, true);
        m_explosionEffect->Start();
    }
    if (effect.electric && m_electricDeathEffect) {
        m_electricDeathEffect->SetPosition(&position, true);
        m_electricDeathEffect->Start();
    }
    if (effect.placeOnGround)
        PlaceOnGround();
}

// Holds the board up with four springs that push against gravity. m_hoverPoints[0] is the ray
// length, [1] the stiffness and [2] to [5] the factor of each point. With length 2, a hit at
// fraction 0.25 gives a compression of 1.5; mass 10, stiffness 4 and factor 1 then make a force of
// 60.
void CBoostBoard::ApplyHoverPoints()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    const pkVector4 gravity = world->GetGravity();
    const float g = gravity.Length3();
    const float length = m_hoverPoints[0];
    // Written as negated comparisons so that NaN is turned away too. A gravity of zero has to
    // leave here, because it gives no direction and is divided by below.
    if (!(g > 0.0f) || !(length > 0.0f) || !std::isfinite(length))
        return;
    const pkVector4 down = gravity * (1.0f / g);
    const pkVector4 x = m_body->GetWorldAxisX(), z = m_body->GetWorldAxisZ();
    const pkVector4 position = *m_body->GetPosition();
    // The order here ties the points to their factors: ahead, behind, then the two sides along the
    // body's x axis.
    const pkVector4 offsets[4] = {z * 0.6f, z * -0.6f, x * 0.4f, x * -0.4f};
    const float mass = m_body->GetMass();
    for (int i = 0; i < 4; ++i) {
        const pkVector4 point = position + offsets[i];
        float fraction = 1.0f;
        // A point with nothing under it within the ray gets no force, so a board half over an edge
        // is lifted on one side and tips.
        if (!world->CastWorldRay(point, point + down * length, &fraction))
            continue;
        const float compression = (1.0f - fraction) * length;
        m_body->ApplyForceAtPoint(down * -(mass * m_hoverPoints[1] * compression * m_hoverPoints[2 + i]), point);
    }
}

// Asks the clump which world holds it, so removal does not depend on the level scene's present
// world. The flag is cleared even without a clump.
void CBoostBoard::RemoveShadowFromWorld()
{
    if (m_shadowClump && m_shadowInWorld)
        if (RpWorld *const world = RpClumpGetWorld(m_shadowClump))
            RpWorldRemoveClump(world, m_shadowClump);
    m_shadowInWorld = false;
}

// Rebuilds the shadow's frame from scratch on each call: find the ground, scale, turn onto the
// normal, then move. The order matters, since a turn after the move would swing the shadow around
// the world's origin.
void CBoostBoard::UpdateShadow()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    RwFrame *const frame = m_shadowClump ? RpClumpGetFrame(m_shadowClump) : nullptr;
    if (!world || !frame)
        return;
    const pkVector4 forward = m_body->GetWorldAxisZ();
    const pkVector4 from = *m_body->GetPosition() + forward * m_shadowProbeAhead;
    // The probe goes straight down in the world, not along the board's own axis, so a leaning
    // board still has its shadow below it.
    const pkVector4 to = from - pkVector4(0.0f, kShadowProbeLength, 0.0f);
    float fraction = 1.0f;
    pkVector4 normal;
    if (!world->CastRayWithNormal(from, to, &fraction, kLayerBoardGroundRay, &normal)) {
        RemoveShadowFromWorld();
        return;
    }
    // Without a transparent world the flag stays false, and adding the clump is tried again on the
    // next call that finds ground.
    if (!m_shadowInWorld)
        if (RpWorld *const transparent = GetLevelSceneTransparentWorld()) {
            RpWorldAddClump(transparent, m_shadowClump);
            m_shadowInWorld = true;
        }
    const RwV3d scale = {m_shadowScale, m_shadowScale, m_shadowScale};
    // Replacing drops the turn and move of the previous call, which would otherwise pile up.
    RwFrameScale(frame, &scale, rwCOMBINEREPLACE);
    // The shadow model lies across its z axis: that axis is turned onto the ground's normal.
    const RwV3d at = RwFrameGetMatrix(frame)->at;
    // After the scaling this axis is as long as m_shadowScale, so it is brought to length one
    // before the angle is taken. A scale of zero leaves it zero, and then no turn follows.
    pkVector4 axisZ = V4(at);
    const float atLength = axisZ.Length3();
    if (atLength > 0.0f)
        axisZ = axisZ * (1.0f / atLength);
    const pkVector4 turn = axisZ.Cross(normal);
    // For unit vectors this is the squared sine of the angle: below about 0.57 degrees the cross
    // product is too short to serve as an axis.
    if (turn.Dot3(turn) > 0.0001f) {
        // Rounding can push the dot product just past 1, where acos gives NaN. On flat ground the
        // cosine is 0, so the model is turned by 90 degrees; the factor converts radians to the
        // degrees RwFrameRotate takes.
        const float cosine = std::fmax(-1.0f, std::fmin(1.0f, axisZ.Dot3(normal)));
        const RwV3d axis = {turn.x, turn.y, turn.z};
        RwFrameRotate(frame, &axis, std::acos(cosine) * 57.29578f, rwCOMBINEPOSTCONCAT);
    }
    pkVector4 velocity;
    m_body->GetLinearVelocity(velocity);
    const pkVector4 across = forward.Cross(normal);
    const pkVector4 hit = from + (to - from) * fraction;
    // Sideways speed shifts the shadow along the ground: with a shift of 0.1, sliding at 5 moves
    // it by 0.5. The lift raises it off the surface it would otherwise coincide with.
    const pkVector4 place = hit + pkVector4(0.0f, m_shadowLift, 0.0f) + across * (m_shadowVelocityShift * velocity.Dot3(across));
    const RwV3d translation = {place.x, place.y, place.z};
    RwFrameTranslate(frame, &translation, rwCOMBINEPOSTCONCAT);
}

void CBoostBoard::StartEngineSound()
{
    // The engine runs with the sensor state's effect: a board without one stays quiet.
    if (m_engineSoundPlaying || !GetStateEffect(m_sensorState))
        return;
    CAudioObject *const sound = GetSound(SOUND_Engine);
    if (!sound)
        return;
    const RwV3d position = EffectMountMatrix().pos;
    // Keeps the result of Play, so a failed start is tried again on the next call. The sound
    // begins silent until UpdateEngineSound sets a volume that fits the speed.
    m_engineSoundPlaying = sound->Play(m_soundOwner, &position);
    if (m_engineSoundPlaying)
        sound->SetVolume(m_soundOwner, 0.0f);
}

// Compares horizontal speed with the top speed including its bonus; falling does not count. A
// velocity of 30 and 40 across gives 50, and a maximum of 80 with a bonus of 0.25 gives 100, so
// the ratio is 0.5. It is not capped at 1.
float CBoostBoard::EngineSpeedRatio() const
{
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    const float across = std::sqrt(v.x * v.x + v.z * v.z);
    const float top = (m_speedBonus[2] + 1.0f) * m_maximumSpeed;
    const float r = across / top;
    // A top speed of nothing (or a velocity gone wrong) leaves the engine idling.
    return std::isfinite(r) && top > 0.0f ? r : 0.0f;
}

void CBoostBoard::UpdateEngineSound()
{
    if (!m_engineSoundPlaying)
        return;
    CAudioObject *const sound = GetSound(SOUND_Engine);
    if (!sound)
        return;
    // A ratio of 0 gives frequency scale 0 and volume 0.25; 0.5 gives 1.5 and 0.625; 1 gives 3 and
    // full volume.
    const float r = EngineSpeedRatio();
    sound->SetFrequencyScale(m_soundOwner, 3.0f * r);
    sound->SetVolume(m_soundOwner, 0.25f + 0.75f * r);
    RwV3d position;
    GetPosition3d(position);
    sound->SetPosition(m_soundOwner, &position);
}

void CBoostBoard::StopEngineSound()
{
    if (!m_engineSoundPlaying)
        return;
    // Cleared before the sound is looked up, so that StartEngineSound can run again even if the
    // sound is gone.
    m_engineSoundPlaying = false;
    if (CAudioObject *const sound = GetSound(SOUND_Engine))
        sound->Stop(m_soundOwner);
}
