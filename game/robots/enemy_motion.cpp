// The robot enemy's life in motion: what it does every logic tick, after every physics step and
// when something touches it.
#include "game/robots/enemy.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/runtime/game_clocks.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/animated_clump.h"
#include "game/enemies/navigator.h"
#include "game/robots/enemy_physics.h"
#include "game/objects/game_classes.h"
#include "game/player/boost_board.h"
#include "game/player/player.h"
#include "game/props/fatality_object.h"
#include "physics/physics_entity.h"
#include "render/particles/particle_emitter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTurretPitchLimit = kPi / 4.0f;

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(const RwV3d &a, const RwV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector along v; zero for a vector without a direction.
RwV3d Normalised(const RwV3d &v)
{
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f && std::isfinite(length) ? Scale(v, 1.0f / length) : RwV3d{0.0f, 0.0f, 0.0f};
}

// A walk phase back into (0, 1] from above and into [0, 1) from below, as repeated steps of 1
// would take it (without looping over huge values).
float WrapPhase(float phase, float rest)
{
    if (!std::isfinite(phase))
        return rest;
    // Keeps whole numbers at the top of the range: 1.3 gives 0.3 and 2.0 gives 1.0. Below zero,
    // -0.25 gives 0.75 and -1.0 gives 0.
    if (phase > 1.0f)
        return phase - std::ceil(phase) + 1.0f;
    if (phase < 0.0f)
        return phase - std::floor(phase);
    return phase;
}

float TowardsRest(float phase, float rest, float step) { return phase < rest ? phase + step : phase - step; }

pkVector4 V4(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }

RwV3d BodyVelocity(CBoostBoard *board)
{
    RwV3d v{0.0f, 0.0f, 0.0f};
    board->GetVelocity(&v);
    return v;
}

void SetBoardVelocity(CBoostBoard *board, const RwV3d &v)
{
    if (CPhysicsEntity *const body = board->GetPhysicsEntity())
        body->SetLinearVelocity(V4(v));
}

}  // namespace

// Navigation fills in the desired velocities, so it runs before they are handed to the body. A
// smashed robot skips it, which keeps the navigator from overwriting the fling that OnCollision
// stored.
void CEnemy::Update()
{
    // The robot's tick replaces the scripted object's: a script the level names for it is not
    // resumed here.
    UpdateEngineSound();
    if (!m_dead && !IsSmashed()) {
        if (m_justRespawned) {
            SetMatrix(&m_placement);
            m_justRespawned = false;
        }
        UpdateNavigation();
        if (m_kind == KIND_PROP)
            UpdatePropPush();
    }
    CNavigator *const navigator = GetNavigator();
    // With the navigator in mode 0 no velocities are imposed here and the body is left to the
    // physics.
    if (m_physics && m_bodyInWorld && m_physics->IsInWorld() && navigator && navigator->GetMode(m_navigatorSet) != 0)
        m_physics->SetVelocities(m_hasTargetMatrix ? &m_targetMatrix : nullptr, m_desiredVelocity,
                                 m_desiredAngularVelocity);
    UpdateAnimations();
    CheckPlayerKill();
    UpdateLifeState();
    UpdateBlast();
    if (m_spawnEffect && m_spawnEffect->IsRunning())
        m_spawnEffect->SetMatrix(&m_matrix, true);
}

// One countdown serves two purposes. A refresh sets it to 5 and five calls take it to 0, so every
// sixth call refreshes the channel. It also drives the fade-in: a newly started loop gets the
// volumes 0, 0.2, 0.4, 0.6, 0.8 and 1 on successive calls.
void CEnemy::UpdateEngineSound()
{
    if (m_dead || m_engineSound < 0)
        return;
    if (m_engineCountdown >= 1) {
        --m_engineCountdown;
    } else {
        if (m_engineFadingIn) {
            m_engineFadingIn = false;
            m_engineVolume = 1.0f;
            m_engineChannel.SetVolume(m_engineVolume);
        }
        if (!m_engineChannel.IsPlaying()) {
            if (DUVAudio *const audio = DUVAudio::GetExisting())
                audio->PlaySoundByIndex(m_engineSound, m_engineChannel);
            m_engineChannel.SetWorldRelative();
            m_engineChannel.Set3DMinMaxDistance(10.0f, 10000.0f);
            m_engineVolume = 0.0f;
            m_engineChannel.SetVolume(m_engineVolume);
            m_engineFadingIn = true;
        }
        m_engineChannel.Set3DPosition(&m_matrix.pos);
        m_engineCountdown = kEngineRefreshTicks;
    }
    if (m_engineFadingIn) {
        m_engineVolume = 1.0f - float(m_engineCountdown) * 0.2f;
        m_engineChannel.SetVolume(m_engineVolume);
    }
}

void CEnemy::UpdateNavigation()
{
    // The navigator may not exist yet or may have gone, so its name is looked up on each tick
    // until the link holds.
    if (!GetNavigator() && !m_navigatorName.empty())
        m_navigator = CEntityLink::Find<CNavigator>(m_navigatorName);
    CNavigator *const navigator = GetNavigator();
    if (!navigator)
        return;
    const uint32_t mode = navigator->GetMode(m_navigatorSet);
    if (mode == CNavigator::kExternal)
        navigator->SetHomeMatrix(m_placement, m_navigatorSet);
    if (mode < CNavigator::kExternal || mode > CNavigator::kFollow)
        return;
    SNavigatorState state;
    state.matrix = m_matrix;
    state.linearVelocity = m_physics ? m_physics->GetLinearVelocity() : RwV3d{0.0f, 0.0f, 0.0f};
    state.angularVelocity = m_physics ? m_physics->GetAngularVelocity() : RwV3d{0.0f, 0.0f, 0.0f};
    const SNavigatorOutput *const output = navigator->Update(state, m_navigatorSet);
    if (!output)
        return;
    // Holding is a pose, not a motion: the velocities are zeroed and SetVelocities places the body
    // at the target. Otherwise the flag must be cleared, or the body would be put back at the old
    // target every tick.
    if (output->hold) {
        m_desiredVelocity = {0.0f, 0.0f, 0.0f};
        m_desiredAngularVelocity = {0.0f, 0.0f, 0.0f};
        m_targetMatrix = output->target;
        m_hasTargetMatrix = true;
    } else {
        m_desiredVelocity = output->linearVelocity;
        m_desiredAngularVelocity = output->angularVelocity;
        m_hasTargetMatrix = false;
    }
}

// Bounces the board and a prop apart just before they meet. Both are carried one 0.02 s tick
// ahead, and nothing happens unless that leaves them less than 2.5 units apart (6.25 squared).
void CEnemy::UpdatePropPush()
{
    CBoostBoard *const board = GetBoard();
    if (!board || !m_physics)
        return;
    const RwV3d boardPosition = board->GetMatrix()->pos;
    const RwV3d boardVelocity = BodyVelocity(board);
    const float s = board->GetSpeed();
    const RwV3d next = Add(m_matrix.pos, Scale(m_desiredVelocity, kTick));
    const RwV3d boardNext = Add(boardPosition, Scale(boardVelocity, kTick));
    const RwV3d gap = Sub(next, boardNext);
    if (Dot(gap, gap) >= kPropPushRadiusSquared)
        return;
    const RwV3d n = Normalised(Sub(m_matrix.pos, boardPosition));
    SetBoardVelocity(board, Sub(boardVelocity, Scale(n, kBoardPushBack)));
    // Below 15 the board's speed is the upward kick itself; from 15 on its square root is, so 14
    // kicks by 14 but 16 only by 4.
    const float k = s < kPropKick ? s : std::sqrt(s);
    const RwV3d v = m_physics->GetLinearVelocity();
    // The kick is added to the body's actual velocity, not to the navigator's wish. It is sent at
    // once, because Update passes velocities on only under an active navigator.
    m_desiredVelocity = {v.x, v.y + k, v.z};
    m_desiredAngularVelocity = m_physics->GetAngularVelocity();
    m_physics->SetVelocities(nullptr, m_desiredVelocity, m_desiredAngularVelocity);
}

void CEnemy::UpdateAnimations()
{
    if (!m_appearance)
        return;
    if (m_kind == KIND_TURRET && GetBoard()) {
        const RwV3d e = GetTargetErrorAnglesInRadians(true);
        const float p = std::clamp(-e.x, -kTurretPitchLimit, kTurretPitchLimit);
        // The animation covers half a turn with level aim in the middle: pitch 0 gives 0.5, the 45
        // degree limits give 0.25 and 0.75.
        m_appearance->SetAnimTime(ANIM_ENEMY_AIM_UPDOWN, (p + kHalfPi) / kPi);
        // A whole turn maps to 0 to 1, so a negative error first gains one turn: minus 90 degrees
        // becomes 270 and gives 0.75.
        float yaw = e.y;
        if (yaw < 0.0f)
            yaw += kTwoPi;
        m_appearance->SetAnimTime(ANIM_ENEMY_ROTATE_TURRET, yaw / kTwoPi);
    } else if (m_kind == KIND_WALKER) {
        const RwV3d v = GetDesiredVelocityInLocal();
        // Only the stronger axis advances its phase while the other drifts to its rest value; a
        // tie, standing still included, counts as forward. A phase goes round once per 7.5 units,
        // so at 7.5 units a second it gains 0.02 a tick and takes 50 ticks.
        if (v.x * v.x > v.z * v.z) {
            m_sidePhase += v.x * kTick / kWalkPhaseRate;
            m_forwardPhase = TowardsRest(m_forwardPhase, kForwardRest, kPhaseStep);
        } else {
            m_forwardPhase += v.z * kTick / kWalkPhaseRate;
            m_sidePhase = TowardsRest(m_sidePhase, kSideRest, kPhaseStep);
        }
        m_sidePhase = WrapPhase(m_sidePhase, kSideRest);
        m_forwardPhase = WrapPhase(m_forwardPhase, kForwardRest);
        m_appearance->SetAnimTime(ANIM_ENEMY_WALK_FORWARD, m_forwardPhase);
        m_appearance->SetAnimTime(0, m_sidePhase);
    }
    m_appearance->Update();
}

// The comparison is strict, so even a zero delay falls due only once the clock has passed the
// stamp. Clearing the stamp afterwards keeps one contact from killing again on the next tick.
void CEnemy::CheckPlayerKill()
{
    if (m_playerKillMode != 1 || m_playerKillTime == 0 || !(m_playerKillTime < GetGameClockMs()))
        return;
    if (CPlayer *const player = CPlayer::GetInstance())
        player->Kill(kKilledByEnemy);
    m_playerKillTime = 0;
}

void CEnemy::UpdateLifeState()
{
    // One more than the remaining health, so a single hit is enough whatever was left. Mode 0 also
    // gets a smash time in OnCollision, but is not destroyed by it here.
    if (m_collisionMode == 1 && !m_dead && m_smashTime != 0 && m_smashTime < GetGameClockMs())
        ApplyDamage(GetHealth() + 1, false);
    if (m_attackSlot != 0) {
        UpdateAttackSlot();
        return;
    }
    if (!m_dead)
        return;
    // A dead robot is deactivated when its effect has finished, or sooner if the board is beyond
    // the activation distance. Without an effect only the distance counts.
    if (m_deathEffect && !m_deathEffect->IsRunning())
        Deactivate();
    else if (SquaredDistanceToBoard() > m_activationDistanceSquared)
        Deactivate();
}

void CEnemy::UpdateAttackSlot()
{
    CBoostBoard *const board = GetBoard();
    if (m_attackSlot < 1 || m_attackSlot > 3 || !board)
        return;
    const RwMatrix &slot = board->GetAttackerMatrix(m_attackSlot);
    const RwV3d r = Sub(m_matrix.pos, board->GetAttackerMatrix(2).pos);
    const RwV3d q = Sub(m_matrix.pos, board->GetMatrix()->pos);
    // The dot product is negative while the robot is inside the sphere whose diameter runs from
    // the board to attacker point 2. With the board at 0 and the point at 10, a living robot at 4
    // gives 4 * -6 = -24 and stops here; one at 12 gives 24 and goes on.
    if (!m_dead && Dot(q, r) <= 0.0f)
        return;
    const RwV3d w = Scale(Normalised(r), board->GetSpeed());
    if (CPhysicsEntity *const body = board->GetPhysicsEntity()) {
        body->SetPositionKeepRotation(V4(Sub(slot.pos, Scale(w, kTick))), true);
        body->SetLinearVelocity(V4(w));
    }
    m_dead = false;
}

// The push follows half a sine wave over the first second after death, strongest at 0.5 s and gone
// by 1 s. At distance 5 on level ground the peak is 10 / 5 = 2; at distance 0.5 the divisor stays
// 1 and the peak is 10.
void CEnemy::UpdateBlast()
{
    if (!m_dead || !m_deathEffect || !m_deathEffect->IsRunning())
        return;
    CBoostBoard *const board = GetBoard();
    if (!board)
        return;
    const float t = std::clamp(float(GetGameClockMs() - m_deathTime) * 0.001f, 0.0f, 1.0f);
    const RwV3d d = Sub(board->GetMatrix()->pos, m_matrix.pos);
    const float distance = std::sqrt(Dot(d, d));
    if (!(distance > 0.0f) || !std::isfinite(distance))
        return;
    RwV3d n = Scale(d, 1.0f / distance);
    // Flattened after scaling to unit length, so a height difference weakens the push and a board
    // straight above gets none.
    n.y = 0.0f;
    const RwV3d push = Scale(n, kBlastStrength / std::max(distance, kBlastNearest) * std::sin(kPi * t));
    board->AddPushVector(push.x, push.y, push.z);
}

void CEnemy::OnCollision(ICollisionEventReceiver *other)
{
    ++m_contacts;
    if (IsSmashed() || m_dead || !other || !other->IsPlayer())
        return;
    CBoostBoard *const board = GetBoard();
    const RwV3d boardPosition = board ? board->GetMatrix()->pos : m_matrix.pos;
    // Mode 0 throws the board back on each player contact, shielded or not, until the robot is
    // dead: IsSmashed is false in this mode.
    if (m_collisionMode == 0 && board)
        SetBoardVelocity(board,
                         Sub(BodyVelocity(board), Scale(Normalised(Sub(m_matrix.pos, boardPosition)), kBoardPushBack)));
    IObstacleCollider *const collider = dynamic_cast<IObstacleCollider *>(other);
    if (collider && collider->IsShielded()) {
        if (m_collisionMode != 0)
            PlaySound(m_smashSound);
        if (board)
            board->RequestRumble(CBoostBoard::RUMBLE_SMASH);
        m_smashTime = GetGameClockMs() + DelayMsOf(m_smashDelay);
        if (m_smashTime == 0)
            m_smashTime = 1;  // 0 means "not smashed"
        if (m_collisionMode != 0 && board) {
            RwV3d n = Normalised(Sub(m_matrix.pos, boardPosition));
            const RwV3d at = Normalised(board->GetMatrix()->at);
            const float angle = std::acos(std::clamp(Dot(n, at), -1.0f, 1.0f));
            const RwV3d axis = Normalised(Cross(n, at));
            // Holds the fling within the limit angle of the board's heading: with a limit of 90
            // degrees, a robot hit at 120 is turned by the extra 30 and leaves at 90. Straight
            // ahead or behind there is no axis, and n stays as it is.
            if (angle > m_flingAngle && Dot(axis, axis) > 0.0f) {
                // Turned about n x at, n swings towards at (Rodrigues' rotation).
                const float turn = angle - m_flingAngle;
                const float c = std::cos(turn), s = std::sin(turn);
                n = Add(Add(Scale(n, c), Scale(Cross(axis, n), s)), Scale(axis, Dot(axis, n) * (1.0f - c)));
            }
            const float speed = board->GetSpeed();
            // Speed 20 with a factor of 2.5 gives 50. It is only stored here; Update passes it to
            // the body.
            m_desiredVelocity = Scale(n, speed * m_flingSpeed);
            m_desiredAngularVelocity = Cross(BodyVelocity(board), n);
        }
        UpdateLifeState();
        return;
    }
    if (m_collisionMode != 0) {
        PlaySound(m_robotSound);
        if (board)
            board->RequestRumble(CBoostBoard::RUMBLE_ROBOT);
    } else {
        PlaySound(m_boxSound);
        if (board)
            board->RequestRumble(CBoostBoard::RUMBLE_BOX);
    }
    if (IsSmashed() || m_dead)
        return;
    m_playerKillTime = GetGameClockMs() + DelayMsOf(m_playerKillDelay);
    if (m_playerKillTime == 0)
        m_playerKillTime = 1;  // 0 means "none pending"
    CheckPlayerKill();
}

void CEnemy::OnPostPhysicsStep()
{
    if (m_physics) {
        m_physics->ReadMatrix();
        // The fresh copy replaces last step's scaled matrix, so the scale below does not build up.
        m_matrix = m_physics->GetMatrix();
        const RwV3d o = m_physics->GetVisualOffset();
        m_matrix.pos =
            Add(m_matrix.pos, Add(Add(Scale(m_matrix.right, o.x), Scale(m_matrix.up, o.y)), Scale(m_matrix.at, o.z)));
    }
    RwV3d scale{1.0f, 1.0f, 1.0f};
    if (IsSmashed()) {
        const float t = float(GetGameClockMs());
        // The clock in milliseconds is used as radians, so the size jumps from step to step: right
        // and up between 0.75 and 1.25, at between 0.875 and 1.125.
        scale = {1.0f + kSmashWobble * std::cos(t), 1.0f + kSmashWobble * std::sin(t),
                 1.0f + kSmashWobble * std::cos(t) * std::sin(t)};
    } else if (m_dead) {
        scale = {kDeathScale, kDeathScale, kDeathScale};
    }
    m_matrix.right = Scale(m_matrix.right, scale.x);
    m_matrix.up = Scale(m_matrix.up, scale.y);
    m_matrix.at = Scale(m_matrix.at, scale.z);
    // RenderWare keeps flags about a matrix's kind, which have to be renewed after its axes are
    // changed by hand.
    if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f)
        RwMatrixUpdate(&m_matrix);
    if (m_appearance)
        m_appearance->SetMatrix(&m_matrix);
    m_mapDot.SetPosition(m_matrix.pos);
    if (m_deathEffect && m_deathEffect->IsRunning())
        m_deathEffect->SetPosition(&m_matrix.pos, true);
    for (auto &[key, effect] : m_attachedEffects) {
        if (!effect || !effect->IsRunning())
            continue;
        // Key 0 follows the robot's position only; other keys take a bone's whole matrix. If the
        // bone is not found, the effect is not moved.
        if (key == 0) {
            effect->SetPosition(&m_matrix.pos, false);
        } else if (const RwMatrix *const bone = m_appearance ? m_appearance->GetBoneMatrix(key) : nullptr) {
            effect->SetMatrix(bone, false);
        }
    }
}
