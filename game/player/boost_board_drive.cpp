// The board's driving: the player's input each tick, and each physics step the thrust and
// braking, the steering torques, the springs, bank, grip, the airborne behaviour, pushes and
// the jump flight.
#include "game/player/boost_board.h"

#include "engine/world/clump.h"
#include "framework/runtime/game_clocks.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/player/board_rules.h"
#include "game/player/trigger_shapes.h"
#include "game/player/pads.h"
#include "game/player/player.h"
#include "platform/input_manager_base.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "physics/spring_collection.h"
#include "render/camera_behavior_boat.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "game/props/color_modulating_clump.h"

#include <cmath>

namespace {

pkVector4 V4(const RwV3d &v) { return pkVector4(v.x, v.y, v.z); }

// The jump flight's drift and steering ring live across jumps, as the flight model has them.
RwV3d g_jumpDrift = {0.0f, 0.0f, 0.0f};
// Velocity changes from steering over the last ten flight steps. StepJump averages them, and
// g_steerRingNext marks the oldest entry, which is overwritten next.
pkVector4 g_steerRing[10];
int g_steerRingNext = 0;

}  // namespace

// Turns raw input into m_thrustInput and m_steerInput, which the physics steps then read as often
// as they run. Early returns leave both at their last values.
void CBoostBoard::ProcessInput(int inputIndex)
{
    if (m_controlsPaused || m_movementStopped)
        return;
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    if (!input)
        return;
    if (CCamera *const camera = CCamera::GetExisting())
        camera->SetLookInput(input->GetAnalogValue(inputIndex, kAxisLook), 0.0f);
    m_thrustInput = board_rules::ThrustInput(m_autoThrust, input->GetAnalogValue(inputIndex, kAxisThrottle),
                                             input->IsButtonDown(inputIndex, kActionThrottle1) ||
                                                 input->IsButtonDown(inputIndex, kActionThrottle2));
    m_steerInput = board_rules::SteerInput(input->IsButtonDown(inputIndex, kActionSteerPlus),
                                           input->IsButtonDown(inputIndex, kActionSteerMinus),
                                           input->GetAnalogValue(inputIndex, kAxisSteer));
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (world) {
        const board_rules::RayProbe probe = [world](const pkVector4 &from, const pkVector4 &to) {
            return world->CastWorldRay(from, to);
        };
        const pkVector4 position = *m_body->GetPosition();
        const pkVector4 x = m_body->GetWorldAxisX();
        if (m_steerInput != 0.0f) {
            pkVector4 normal;
            // Sideways direction for the wall probes. With ground within 10 units below it follows
            // the slope, since heading × normal lies in the ground plane; otherwise the board's
            // own -x axis serves. On level ground the two agree: (0,0,1) × (0,1,0) = (-1,0,0).
            pkVector4 side = x * -1.0f;
            if (world->CastWorldRay(position, position - pkVector4(0, 10, 0), nullptr, &normal))
                side = m_body->GetWorldAxisZ().Cross(normal);
            m_steerInput = board_rules::LimitSteerByWalls(m_steerInput, position, side, probe);
        }
        m_thrustInput = board_rules::LimitThrustByWalls(m_thrustInput, position, x, probe);
    }
    // Judged after the wall limits, so a steer or thrust they cut to zero counts as no input. A
    // sensor state key below still counts as activity.
    bool idle = m_thrustInput == 0.0f && m_steerInput == 0.0f;
    if (input->IsKeyTrigged(inputIndex, kActionNextState)) {
        CycleSensorState(1);
        idle = false;
    }
    if (input->IsKeyTrigged(inputIndex, kActionPreviousState)) {
        CycleSensorState(-1);
        idle = false;
    }
    if (input->IsKeyTrigged(inputIndex, kActionSelectSpeed)) {
        SelectSensorState(SENSOR_SPEED);
        idle = false;
    }
    if (input->IsKeyTrigged(inputIndex, kActionSelectJump)) {
        SelectSensorState(SENSOR_JUMP);
        idle = false;
    }
    if (input->IsKeyTrigged(inputIndex, kActionSelectShield)) {
        SelectSensorState(SENSOR_SHIELD);
        idle = false;
    }
    NoteActivity(idle);
    if (m_weapons)
        m_weapons->FireIfPressed(inputIndex);
}

void CBoostBoard::NoteActivity(bool idle)
{
    const CGameplayFlow *const goal = CGameplayFlow::GetExisting();
    if (!goal || !goal->IsRunning())
        return;
    const float t = goal->GetElapsedSeconds();
    if (!idle) {
        m_lastActivity = t;
    } else if (std::fabs(t - m_lastActivity) > kIdleLineSeconds) {
        // Restarting the timer here spaces the line out instead of repeating it every tick: with
        // the last input at 100 s it comes just after 160 s, then just after 220 s.
        m_lastActivity = t;
        if (CPlayer *const player = CPlayer::GetInstance())
            player->PlayHooklineFromEvent(kIdleHookline, true);
    }
}

// Either the jump flight or normal driving moves the board in a step, not both. The weapons are
// stepped first, so they run even while movement is stopped.
void CBoostBoard::OnPrePhysicsStep()
{
    if (m_weapons)
        m_weapons->OnPrePhysicsStep();
    if (m_movementStopped || !IsRunning())
        return;
    UpdateShadow();
    const uint32_t now = GetGameClockMs();
    if (m_jumpActive) {
        // The unsigned difference stays right when the millisecond clock wraps. Within the flight
        // the return skips thrust, springs and grip, which would fight the velocity StepJump sets.
        // Once the time is up, EndJump runs and this same step goes on as normal driving.
        if (now - m_jumpStart <= m_jumpDuration) {
            StepJump();
            return;
        }
        EndJump();
    }
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    const pkVector4 x = m_body->GetWorldAxisX(), y = m_body->GetWorldAxisY(), z = m_body->GetWorldAxisZ();
    const float mass = m_body->GetMass();

    board_rules::ThrustState thrust;
    thrust.thrustInput = m_thrustInput;
    thrust.forward = z;
    thrust.velocity = v;
    thrust.thrust = m_thrust;
    thrust.speedLimit = GetSpeedMax(int(m_speedLevel));
    // Read before the springs' Update further down, so thrust works with the contact from before
    // this step, while bank and the airborne test use the fresh one.
    thrust.touching = m_springs->IsTouching();
    thrust.airControl = m_airControl;
    thrust.mass = mass;
    m_body->ApplyForce(board_rules::ThrustForce(thrust));

    CSplineManager *const splines = MainSplineManager();
    // Starting from the board's own heading means that without a spline manager z × t is zero and
    // z · t positive, so no heading correction arises.
    RwV3d pathDirection = {z.x, z.y, z.z};
    if (splines)
        splines->GetTrackedDirection(pathDirection);
    const pkVector4 t = V4(pathDirection);
    float bankGain, gripGain;
    if (splines && splines->HasSplines() && m_railSteering) {
        // On rails steering shifts the board sideways and the path alone turns it; in the free
        // branch steering yaws it instead.
        m_body->ApplyForce(x * (m_steerInput * m_railSideForce));
        pkVector4 c = z.Cross(t);
        // For unit vectors the cross product's length is the sine of the heading error, which
        // shrinks again beyond 90 degrees. Normalising keeps full torque there: at 150 degrees off
        // it is 1 rather than 0.5. Facing exactly backwards the product is zero, and the length
        // test avoids dividing by it.
        if (z.Dot3(t) < 0.0f) {
            const float length = c.Length3();
            if (length > 0.0f)
                c = c * (1.0f / length);
        }
        m_body->ApplyTorque(c * m_splineHeadingGain);
        bankGain = m_railBank;
        gripGain = m_railGrip;
    } else {
        pkVector4 torque = y * (m_steerInput * m_freeYawGain);
        // Heading 90 degrees or more away from the path, the player's yaw is replaced by a torque
        // back towards it.
        if (z.Dot3(t) <= 0.0f)
            torque = z.Cross(t) * m_splineHeadingGain;
        m_body->ApplyTorque(torque);
        bankGain = m_freeBank;
        gripGain = m_freeGrip;
    }

    m_springs->Update(m_body.get(), m_checker && m_checker->IsInsideAnyBox());
    if (m_springs->IsTouching()) {
        m_lastGroundContact = now;
        m_body->ApplyTorque(z * (-bankGain * m_steerInput));
    }
    // Damps sideways slip, in the air as well: sliding at 3 along x with a grip of 20 gives a
    // force of -60 along x.
    m_body->ApplyForce(x * (-x.Dot3(v) * gripGain));
    if (!m_springs->IsTouching())
        UpdateAirborne();
    // At 50 steps a second, a force of mass × 50 changes the velocity by exactly m_push in one
    // step, matching the direct addition in StepJump.
    m_body->ApplyForce(V4(m_push) * (mass * 50.0f));
    // Comes last so that the path's orientation replaces the body's current one. A respawn's 25
    // steps last half a second; steps spent in a jump flight do not count.
    if (m_realignSteps < kAlignSteps) {
        const pkVector4 *const p = m_body->GetPosition();
        AlignToSpline(RwV3d{p->x, p->y, p->z});
        ++m_realignSteps;
    }
}

// Rights the board once it has been off the ground long enough, and adds extra gravity when it is
// high up. A ray that finds nothing counts as ground 10 units below with an upward normal.
void CBoostBoard::UpdateAirborne()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    const pkVector4 position = *m_body->GetPosition();
    float fraction = 1.0f;
    pkVector4 normal(0.0f, 1.0f, 0.0f);
    if (!world->CastWorldRay(position, position - pkVector4(0, 10, 0), &fraction, &normal)) {
        fraction = 1.0f;
        normal = pkVector4(0.0f, 1.0f, 0.0f);
    }
    if (int32_t(GetGameClockMs() - m_lastGroundContact) > m_airRightingDelay)
        m_body->ApplyTorque(m_body->GetWorldAxisY().Cross(normal) * m_airRightingGain);
    // The ray is 10 units long, so a fraction of 0.3 means ground 3 units away: too near for extra
    // gravity.
    if (fraction * 10.0f < 5.0f)
        return;
    pkVector4 v;
    m_body->GetLinearVelocity(v);
    // Extra gravity acts while rising, or while falling slowly. With the default limit of 15,
    // falling at 2 with a total speed of 5 gives 10 and is still pulled; at a total speed of 10 it
    // gives 20 and is not.
    if (v.y > 0.0f || std::fabs(v.y) * v.Length3() < m_airGravitySpeed)
        m_body->ApplyForce(world->GetGravity() * m_airGravityGain);
}

// Flies the pad's arc by setting the body's velocity outright. Without a pad or target it returns
// false and leaves the velocity alone.
bool CBoostBoard::StepJump()
{
    if (!m_jumpPad || !m_jumpActive || !m_jumpPad->HasTarget())
        return false;
    const uint32_t elapsed = GetGameClockMs() - m_jumpStart;
    const float t = float(elapsed) * 0.001f;
    if (CPlayer *const player = Player(); player && m_jumpDuration > 0)
        player->SetJumpAnticTime(float(elapsed) / float(m_jumpDuration));
    const RwV3d start = m_jumpPad->GetStartPosition();
    const RwV3d offset = m_jumpPad->GetJumpOffset(t);
    const RwV3d p = {start.x + offset.x, start.y + offset.y, start.z + offset.z};
    if (t <= 0.03f) {
        RwV3d position;
        GetPosition3d(position);
        // Spreads the gap between the board and the arc's start over the flight, as a share per 20
        // ms step. For 1000 ms that is about 1/50 of the gap each step.
        const float k = 20.0f / (float(m_jumpDuration) - 0.04f);
        g_jumpDrift = {(p.x - position.x) * k, (p.y - position.y) * k, (p.z - position.z) * k};
    }
    const RwV3d next = m_jumpPad->GetJumpOffset(t + 0.02f);
    const pkVector4 q(start.x + next.x, start.y + next.y, start.z + next.z);
    // The distance to the arc's point 0.02 s ahead, plus the drift, times 50 steps a second gives
    // the velocity that covers it in one step.
    const pkVector4 velocity = (q - V4(p) + V4(g_jumpDrift)) * 50.0f;
    const float speed = velocity.Length3();
    pkVector4 steer;
    if (speed > 0.0f) {
        const pkVector4 dir = velocity * (1.0f / speed);
        // Horizontal and at right angles to the flight. It is zero in purely vertical flight,
        // hence the length test.
        pkVector4 side(dir.z, 0.0f, -dir.x);
        const float length = side.Length3();
        if (length > 0.0f)
            side = side * (1.0f / length);
        const float mass = m_body->GetMass();
        steer = side * ((mass > 0.0f ? 1.0f / mass : 0.0f) * m_jumpSteering * m_railSideForce * m_steerInput * 50.0f);
    }
    g_steerRing[g_steerRingNext] = steer;
    g_steerRingNext = (g_steerRingNext + 1) % 10;
    pkVector4 sum;
    for (const pkVector4 &s : g_steerRing)
        sum = sum + s;
    // The average makes steering build up and fade over ten steps: from an empty ring, a held
    // steer gives a tenth of its effect at first and all of it on the tenth step.
    m_body->SetLinearVelocity(velocity + sum * 0.1f + V4(m_push));
    return true;
}

void CBoostBoard::EndJump()
{
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
        camera->EndJump();
    if (m_colourClump)
        m_colourClump->SetColorPreset(m_sensorState);
    m_jumpActive = false;
    if (IParticleEmitter *const effect = m_activeEffects[PAD_JUMP])
        effect->Stop();
    if (m_jumpPad)
        m_jumpPad->EndJump();
    // Every whole turn of the flight's spin earns more: 100 × turns² points.
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting()) {
        // The factor is 1/(2π), turning radians into turns in either direction. A spin of 13 gives
        // 2.07, cut to 2, for 400 points; less than one turn earns nothing.
        const int32_t turns = int32_t(std::fabs(m_jumpSpin) * 0.15915494f);
        goal->AddPointCount(100 * turns * turns);
    }
    if (CPlayer *const player = Player())
        player->EndJumpAntic();
    m_jumpSpin = 0.0f;
    m_jumpPad = nullptr;
}

void CBoostBoard::OnPostPhysicsStep()
{
    CScriptedGameObject::OnPostPhysicsStep();
    if (!m_movementStopped)
        SyncVisuals();
    const RwMatrix mount = EffectMountMatrix();
    if (IParticleEmitter *const effect = GetStateEffect(m_sensorState))
        effect->SetMatrix(&mount, true);
    for (IParticleEmitter *const effect : m_activeEffects)
        if (effect)
            effect->SetMatrix(&mount, true);
    m_mapDot.SetPosition(m_matrix.pos);
    // Cleared even while movement is stopped, so pushes do not pile up for the moment it resumes.
    m_push = {0.0f, 0.0f, 0.0f};
}

// Keeps the given position and replaces only the orientation, using world +z when there is no
// spline manager.
void CBoostBoard::AlignToSpline(const RwV3d &position)
{
    RwV3d d = {0.0f, 0.0f, 1.0f};
    CSplineManager *const splines = MainSplineManager();
    if (splines)
        splines->GetDirectionNearest(d, position);
    const pkVector4 at = pkVector4(d.x, d.y, d.z);
    const pkVector4 up(0.0f, 1.0f, 0.0f);
    const pkVector4 right = up.Cross(at);
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.right = {right.x, right.y, right.z};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {at.x, at.y, at.z};
    m.pos = position;
    RwMatrix orthonormal;
    // On a sloping path the direction is not at right angles to the world up set above; this makes
    // the axes perpendicular and of unit length before the body takes them.
    RwMatrixOrthoNormalize(&orthonormal, &m);
    m_body->SetTransform(&orthonormal);
    SyncVisuals();
    if (splines)
        splines->Update();
}
