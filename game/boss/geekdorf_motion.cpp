// The boss's per-tick behaviour and its fighting: walking along the spline path of the current
// phase, the recoil after a hit, the distance keeping of phase 3, the settling to the hover
// height in phase 2, the heading with its turn-around, the hand and energy attacks, the
// reactions to the shielded board and to projectiles, and the spoken lines.
#include "game/boss/geekdorf.h"
#include "game/boss/geekdorf_appearance.h"
#include "game/boss/geekdorf_physics.h"

#include "engine/core/frame.h"
#include "framework/runtime/game_clocks.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/player/boost_board.h"
#include "game/player/projectile.h"
#include "game/props/fatality_object.h"
#include "game/props/props_common.h"
#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// Reach of the ground ray in Settle, which also turns the ray's fraction back into a height: a hit
// at 0.4 means the ground is 8 units below.
constexpr float kSettleRay = 20.0f;
// Length of the correction toward the path in each tick; Walk applies it to a unit vector, so it
// does not grow with the distance.
constexpr float kNearestPull = 0.1f;

float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The unit vector of v; zero stays zero.
RwV3d Normalised(const RwV3d &v)
{
    const float length = std::sqrt(Dot(v, v));
    // The negated test also catches NaN, and the second one an overflowed length. Callers
    // recognise the zero result by its dot product with itself.
    if (!(length > 0.0f) || !std::isfinite(length))
        return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

// Gives null while the collection does not exist, so callers must test the result before they walk
// or read a direction.
CSplineManager *Manager(int32_t index)
{
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    return managers ? managers->GetManager(index) : nullptr;
}

}  // namespace

// One tick of the boss. The speed starts as a local copy of m_currentSpeed, which the recoil and
// phase 3 adjust before Walk uses it. Moving and settling come before the heading, and both before
// the appearance, physics and hands. State changes follow those updates, so a new state gets its
// first full pass in the next tick.
void CGeekdorf::Update()
{
    CScriptedGameObject::Update();
    float speed = m_currentSpeed;
    StepRecoil(speed);
    if (!m_stopped) {
        if (m_state == GEEKDORF_PHASE_3)
            StepPhase3Speed(speed);
        Walk(speed);
    }
    if (m_state == GEEKDORF_PHASE_2) {
        if (m_settling)
            Settle();
        // FaceBoard clears m_attacking when the attack time is over, but the clip may still be
        // playing. Only when both have ended is m_busy dropped, which TryAttack needs before it
        // starts another attack.
        if (!m_attacking && m_appearance->GetPhase2Clip() == PHASE2_ATTACK_ANIM &&
            m_appearance->GetPhase2Progress(PHASE2_ATTACK_ANIM) >= 1.0f) {
            m_busy = false;
            m_physics->ChestOut();
        }
    }
    UpdateHeading();
    m_appearance->Update();
    m_physics->Update();
    UpdateHands();
    if (m_state == GEEKDORF_DEATH_1) {
        if (m_appearance->IsEndAnimationFinished())
            ChangeState(GEEKDORF_PHASE_2);
    } else if (m_state == GEEKDORF_PHASE_2) {
        if (m_appearance->IsEndAnimationFinished())
            ChangeState(GEEKDORF_PHASE_3);
        else
            UpdateEnergyAttack();
    }
    RwV3d p;
    GetPosition3d(p);
    m_mapDot.SetPosition(p);
    if (const CGameplayFlow *const flow = CGameplayFlow::GetExisting(); flow && flow->IsRunning())
        SayTaunt();
}

// Adds a boost to the caller's speed that fades linearly over the recoil. With recoilTime 1000 and
// recoilBoost 0.4, 250 ms after the hit gives b = 0.25 and adds 0.3.
void CGeekdorf::StepRecoil(float &speed)
{
    if (!m_recoiling)
        return;
    // Unsigned subtraction gives the right elapsed time even when the millisecond clock has
    // wrapped past zero.
    const uint32_t elapsed = GetGameClockMs() - m_recoilStart;
    // A recoil time not above nought ends the recoil at once: a negative one would never end it
    // (the death waits for its end) while its boost grew without bound.
    const float b = m_settings.recoilTime > 0 ? float(elapsed) / float(m_settings.recoilTime) : 1.0f;
    if (b < 1.0f) {
        speed += m_settings.recoilBoost * (1.0f - b);
        return;
    }
    m_recoiling = false;
    m_appearance->SetHitEffect(false);
    // The death waits for the recoil to end.
    if (GetHealth() == 0) {
        ChangeAnim(PHASE2_DEATH_ANIM);
        // Update tests this flag right after the recoil step, so the boss already stands still in
        // the tick of its death.
        m_stopped = true;
        m_killed = true;
    }
    StopSound(m_hitSound);
}

// Sets the phase 3 speed: a ramp from zero, then a control that holds the distance to the board.
// With rampTime 2000, 500 ms into the phase gives a quarter of phase3Speed. The ramp changes only
// the caller's speed; m_currentSpeed is written once it is over.
void CGeekdorf::StepPhase3Speed(float &speed)
{
    const Settings &s = m_settings;
    const uint32_t now = GetGameClockMs();
    const float e = s.rampTime > 0 ? float(now - m_phase3Start) / float(s.rampTime) : 1.0f;
    if (e < 1.0f) {
        speed = s.phase3Speed * e;
    } else {
        RwV3d boss, board;
        GetPosition3d(boss);
        if (BoardPosition(board)) {
            const RwV3d d = Sub(board, boss);
            const float distance = std::sqrt(Dot(d, d));
            if (distance < s.nearDistance) {
                // A board too near makes the boss faster, one too far makes it slower. The limit
                // is tested before the step, so the speed can pass it by less than one step: at
                // 0.95 with a limit of 1.0 and a step of 0.1 it reaches 1.05.
                if (speed < s.phase3MaxSpeed)
                    speed += s.speedStep;
            } else if (distance > s.farDistance) {
                if (speed > s.phase3MinSpeed)
                    speed -= s.speedStep;
            } else {
                // Between the two distances the speed returns to phase3Speed at once, not step by
                // step.
                speed = s.phase3Speed;
            }
        }
        m_currentSpeed = speed;
    }
    if (m_cameraTransitionOn && now - m_phase3Start > s.cameraReleaseDelay)
        EndCameraTransition();
}

void CGeekdorf::Walk(float speed)
{
    RwFrame *const frame = CurrentFrame();
    CSplineManager *const manager = Manager(m_pathIndex);
    if (!frame || !manager)
        return;
    RwV3d h;
    manager->GetTrackedDirection(h);
    RwMatrix *const m = RwFrameGetMatrix(frame);
    // The speed is a distance per tick; no frame time enters here.
    m->pos.x += speed * h.x;
    m->pos.y += speed * h.y;
    m->pos.z += speed * h.z;
    RwV3d nearest;
    manager->GetNearestPoint(nearest);
    // Taken from the position after the step. A boss 3 units off the path is drawn back by 0.1
    // this tick, the same as one 10 units off; exactly on the path the vector is zero and nothing
    // moves.
    const RwV3d pull = Normalised(Sub(nearest, m->pos));
    m->pos.x += kNearestPull * pull.x;
    m->pos.y += kNearestPull * pull.y;
    m->pos.z += kNearestPull * pull.z;
    // The matrix was edited in place, so RenderWare must be told that the frame and the objects
    // attached to it have changed.
    RwFrameUpdateObjects(frame);
}

// Eases the boss to hoverHeight above the ground, a hundredth of the remaining error per tick.
// With hoverHeight 5 and a hit at fraction 0.4 the height is 8, so l is -3 and the boss sinks by
// 0.03.
void CGeekdorf::Settle()
{
    RwFrame *const frame = CurrentFrame();
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!frame || !world)
        return;
    RwMatrix *const m = RwFrameGetMatrix(frame);
    const pkVector4 from(m->pos.x, m->pos.y, m->pos.z);
    const pkVector4 to(m->pos.x, m->pos.y - kSettleRay, m->pos.z);
    float fraction = 1.0f;
    // No ground within the ray leaves m_settling set, so the next tick tries again.
    if (!world->CastWorldRay(from, to, &fraction))
        return;
    const float l = m_settings.hoverHeight - fraction * kSettleRay;
    // The steps shrink with the error and would never quite reach the height; within 0.2 counts as
    // settled.
    if (std::fabs(l) < 0.2f) {
        m_settling = false;
        return;
    }
    m->pos.y += l * 0.01f;
    RwFrameUpdateObjects(frame);
}

// Chooses the wanted direction, passes it through m_heading and builds the frame's axes from the
// result. The path direction is the base, phase 2 turns it round, and a running attack replaces it
// with the direction to the board.
void CGeekdorf::UpdateHeading()
{
    RwFrame *const frame = CurrentFrame();
    CSplineManager *const manager = Manager(m_pathIndex);
    RwV3d h{0.0f, 0.0f, 0.0f};
    if (manager)
        manager->GetTrackedDirection(h);
    if (m_state == GEEKDORF_PHASE_2) {
        const uint32_t elapsed = GetGameClockMs() - m_phase2Start;
        // A turn time not above nought has turned at once: a negative one would turn the boss
        // round and round for ever, never to attack.
        const float t = m_settings.turnTime > 0 ? float(elapsed) / float(m_settings.turnTime) : 1.0f;
        if (t < 1.0f) {
            // The turn-around at the start of phase 2, about the vertical axis.
            const float angle = t * 180.0f * kDegreesToRadians;
            const float c = std::cos(angle), s = std::sin(angle);
            // Halfway through the turn the angle is 90 degrees, and a path direction of (0, 0, 1)
            // becomes (1, 0, 0).
            h = RwV3d{c * h.x + s * h.z, h.y, -s * h.x + c * h.z};
        } else {
            h = RwV3d{-h.x, -h.y, -h.z};
            // Reached only after the turn is complete. An attack started here already steers the
            // heading below in the same tick.
            TryAttack(h);
        }
    }
    if (m_attacking)
        FaceBoard(h);
    const RwV3d a = Normalised(m_heading.Step(h));
    // Without a usable direction the old orientation stays; a zero vector would collapse the axes.
    if (!frame || Dot(a, a) == 0.0f)
        return;
    RwMatrix *const m = RwFrameGetMatrix(frame);
    // This is the cross product of the vertical and the heading. When the heading slopes, the
    // three axes are not yet at right angles, which the orthonormalising below puts right.
    m->right = RwV3d{a.z, 0.0f, -a.x};
    m->up = RwV3d{0.0f, 1.0f, 0.0f};
    m->at = a;
    RwMatrix o;
    RwMatrixOrthoNormalize(&o, m);
    o.pos = m->pos;
    *m = o;
    RwFrameUpdateObjects(frame);
}

void CGeekdorf::FaceBoard(RwV3d &heading)
{
    const uint32_t now = GetGameClockMs();
    // Both sides are widened to 64 bits before comparing, so the elapsed time cannot turn
    // negative. When the attack ends here, the heading keeps the value the caller gave.
    if (int64_t(now - m_attackStart) > int64_t(m_settings.attackTime)) {
        m_attacking = false;
        return;
    }
    RwV3d boss, board;
    GetPosition3d(boss);
    if (!BoardPosition(board))
        return;
    const RwV3d d = Normalised(Sub(board, boss));
    if (Dot(d, d) > 0.0f)
        heading = d;
}

// Starts the attack when the boss is free, idle and past its interval, with the board near enough
// and in front of it. FaceBoard then follows the board until attackTime has passed.
void CGeekdorf::TryAttack(const RwV3d &facing)
{
    if (m_attacking || m_busy || m_killed || m_stopped || m_recoiling)
        return;
    const int32_t anim = m_state == GEEKDORF_PHASE_2 ? m_appearance->GetPhase2Clip() : PHASE2_IDLE_ANIM;
    const uint32_t now = GetGameClockMs();
    // The first attack does not wait: the clock may be younger than the interval.
    if (anim != PHASE2_IDLE_ANIM || (m_hasAttacked && now - m_lastAttack < m_settings.attackInterval))
        return;
    RwV3d boss, board;
    GetPosition3d(boss);
    if (!BoardPosition(board))
        return;
    const RwV3d d = Sub(board, boss);
    // Squares are compared, so no root is needed: a setting of 400 means closer than 20 units. A
    // positive dot product means the board is in the half space ahead.
    if (Dot(d, d) >= m_settings.attackDistanceSquared || Dot(Normalised(d), facing) <= 0.0f)
        return;
    ChangeAnim(PHASE2_ATTACK_ANIM);
    if (m_state == GEEKDORF_PHASE_2)
        m_physics->ChestOut();
    m_lastAttack = now;
    m_hasAttacked = true;
    m_attackStart = now;
    m_attacking = true;
}

bool CGeekdorf::CanLaunchMissile() const
{
    // The sum is taken wide: an interval reaching past the clock's range is a wait that never
    // ends, not one that wraps round to an early launch.
    return uint64_t(GetGameClockMs()) > uint64_t(m_lastMissile) + m_settings.missileInterval && !m_recoiling &&
           !m_killed;
}

// Works in two stages: the range test only starts the attack clip, and the missile leaves in
// whichever tick the appearance has its launch flag up.
void CGeekdorf::UpdateEnergyAttack()
{
    if (CanLaunchMissile()) {
        RwV3d boss, board;
        GetPosition3d(boss);
        const RwMatrix *const m = m_appearance->GetCurrentMatrix();
        if (BoardPosition(board) && m) {
            const RwV3d d = Sub(board, boss);
            const float distance = Dot(d, d);
            const int32_t anim = m_appearance->GetPhase2Clip();
            // The distance is squared here, so both ranges are squares as well: 100 and 2500 stand
            // for 10 to 50 units. Excluding the two clips keeps a hit reaction from being cut
            // short and a running attack from restarting.
            if (distance > m_settings.innerEnergyRange && distance < m_settings.outerEnergyRange &&
                anim != PHASE2_HIT_ANIM && anim != PHASE2_ENERGY_ATTACK_ANIM && Dot(Normalised(d), m->at) > 0.0f) {
                ChangeAnim(PHASE2_ENERGY_ATTACK_ANIM);
                m_physics->ChestOut();
            }
        }
    }
    if (m_appearance->IsLaunchFlagUp())
        LaunchMissile();
}

void CGeekdorf::LaunchMissile()
{
    auto *const missile = dynamic_cast<CMissile *>(CGameObject::FindInactiveByName(kMissileName));
    // With no inactive missile to reuse, the launch is dropped and m_lastMissile keeps its old
    // time.
    if (!missile)
        return;
    RwV3d boss, board;
    GetPosition3d(boss);
    // Fallback for when there is no board or it is exactly at the boss's position, so the missile
    // never gets a zero direction.
    RwV3d direction{0.0f, 0.0f, 1.0f};
    if (BoardPosition(board)) {
        const RwV3d d = Normalised(Sub(board, boss));
        if (Dot(d, d) > 0.0f)
            direction = d;
    }
    MissileLaunch record;
    record.fromPlayer = false;
    record.position = boss;
    record.launchVelocity = direction;
    record.damage = m_settings.missileDamage;
    record.layer = kMissileLayer;
    record.speed = m_settings.missileSpeed;
    record.steerTime = m_settings.missileTimeC;
    record.launchDirection = direction;
    record.turnRate = float(m_settings.missileValueB);
    record.life = m_settings.missileTimeA;
    missile->Launch(record, true);
    m_lastMissile = GetGameClockMs();
}

void CGeekdorf::ShieldHit()
{
    const uint32_t health = GetHealth();
    // Asks for a share of the remaining health; the added 1 keeps the damage above zero when the
    // division rounds down. Divisor 3 gives 34 at health 100 and still 1 at health 2.
    ReceiveDamage(health / uint32_t(m_settings.shieldHitDivisor) + 1, false, true);
    if (GetHealth() == 0)
        if (CGameplayFlow *const flow = CGameplayFlow::GetExisting())
            flow->Stop();
    SetHands(false);
    const uint32_t now = GetGameClockMs();
    m_handsReenablePending = true;
    m_lastShieldHit = now;
    // A stopped boss must walk again, or the recoil boost would have no effect. Even at zero
    // health the death animation waits until StepRecoil ends the recoil.
    m_stopped = false;
    m_recoiling = true;
    m_recoilStart = now;
    m_appearance->SetHitEffect(true);
    PlaySound(m_hitSound);
    if (CBoostBoard *const board = GetBoard())
        board->RequestRumble(CBoostBoard::RUMBLE_CRASH);
    SayHitLine();
}

void CGeekdorf::ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force)
{
    // Phases 1 and 2 end by the feet and the chest only: a bullet on a hull counts in phase 3
    // alone, whatever the level's acceptance says.
    if (!force && m_state != GEEKDORF_PHASE_3)
        return;
    CDamageableObject::ReceiveProjectileDamage(amount, firedByPlayer, force);
    if (m_state == GEEKDORF_PHASE_3)
        SayHitLine();
}

void CGeekdorf::ProjectileHit(uint32_t amount, bool firedByPlayer)
{
    // The forced flag takes the hit past the phase test in ReceiveProjectileDamage.
    ReceiveProjectileDamage(amount, firedByPlayer, true);
    SayHitLine();
}

void CGeekdorf::UpdateHands()
{
    if (m_handsOn) {
        const RwMatrix *const nodes[2] = {m_appearance->GetNodeMatrix(kLeftHandNode),
                                          m_appearance->GetNodeMatrix(kRightHandNode)};
        for (int i = 0; i < 2; ++i) {
            if (!m_hands[i])
                continue;
            // A hand whose node is absent is not moved, but it still reports its overlaps.
            if (nodes[i])
                m_hands[i]->SetTransform(*nodes[i]);
            m_hands[i]->ReportOverlaps();
        }
    }
    // The delay runs from the latest shield hit, so another hit starts it anew. Outside phase 2
    // the request stays pending.
    if (m_handsReenablePending && GetGameClockMs() - m_lastShieldHit > m_settings.handsReenableDelay &&
        m_state == GEEKDORF_PHASE_2) {
        SetHands(true);
        m_handsReenablePending = false;
    }
}

void CGeekdorf::SayHitLine()
{
    char line[32];
    // RandomPeriodMs serves as a plain random number here, not as a time: a 2 gives "4729_67_002".
    if (GetHealth() > 0)
        std::snprintf(line, sizeof line, "4729_67_00%d", int(RandomPeriodMs(1, 3)));
    else
        std::snprintf(line, sizeof line, "%s", kFinalLine);
    Speak(line, kHitLinePriority);
}

void CGeekdorf::SayTaunt()
{
    const uint32_t now = GetGameClockMs();
    // The wait must be fully over, and no taunt is spoken during the first death or once the boss
    // is stopped or killed.
    if (now - m_lastTaunt <= m_tauntWait || m_state == GEEKDORF_DEATH_1 || m_stopped || m_killed)
        return;
    char line[32];
    const int group = int(RandomPeriodMs(2, 3));
    const int number = int(RandomPeriodMs(1, 4));
    std::snprintf(line, sizeof line, "4729_2%d_00%d", group, number);
    Speak(line, kTauntPriority);
    m_lastTaunt = now;
    // A new wait is drawn after each taunt, so the pauses vary.
    m_tauntWait = RandomPeriodMs(5000, 10000);
}
