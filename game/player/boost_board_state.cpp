// The board's sensor states and pad effects, its per-tick update with the effect timers, and
// its part in the player's deaths: the fall below the death height, the death effects, placing
// it on the ground and the respawn at the current respawn point.
#include "game/player/boost_board.h"

#include "framework/runtime/game_clocks.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene.h"
#include "game/player/board_rules.h"
#include "game/player/trigger_shapes.h"
#include "game/player/pads.h"
#include "game/player/player.h"
#include "game/player/respawn_manager.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "physics/spring_collection.h"
#include "game/player/shield_effect_clump.h"
#include "game/props/color_modulating_clump.h"
#include "render/camera_behavior_boat.h"
#include "render/particles/particle_emitter.h"

// Engine sound and weapons are served before the early returns, so they go on while the movement
// is stopped or the board has fallen. The effect timers come after them: an effect that runs out
// meanwhile is ended on the first tick that gets that far.
void CBoostBoard::Update()
{
    CAbstractVehicle::Update();
    UpdateEngineSound();
    if (m_weapons)
        m_weapons->OnTick();
    if (m_movementStopped)
        return;
    if (FallTest())
        return;
    const uint32_t now = GetGameClockMs();
    // Starts from the base thrust on each pass, so the bonus does not compound from tick to tick.
    // At level 2 with a bonus of 0.25 the thrust is 1.5 times the base.
    m_thrust = m_baseThrust;
    if (m_speedBoostActive) {
        // The unsigned difference stays right when the millisecond clock wraps around.
        if (now - m_speedBoostStart < m_speedBoostDuration) {
            m_thrust = (float(m_speedLevel) * m_thrustBonus + 1.0f) * m_thrust;
        } else {
            m_speedBoostActive = false;
            if (m_colourClump)
                m_colourClump->SetColorPreset(m_sensorState);
            // Back to zero, so the next speed pad begins at level 1 again and plays the boost
            // antic.
            m_speedLevel = 0;
            if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
                camera->SetFovScale(0.0f);
            if (IParticleEmitter *const effect = m_activeEffects[PAD_SPEED])
                effect->Stop();
        }
    }
    if (m_shieldActive && now - m_shieldStart > m_shieldDuration) {
        m_shieldActive = false;
        if (m_colourClump)
            m_colourClump->SetColorPreset(m_sensorState);
        if (m_shieldClump)
            m_shieldClump->Stop();
    }
}

// Returns true when the board is below the death height, and Update then leaves thrust and timers
// alone. Without a scene the limit is -50. A height that is NaN counts as not fallen.
bool CBoostBoard::FallTest()
{
    const CScene *const scene = CScene::GetExisting();
    const float deathHeight = scene ? scene->GetDeathHeight() : -50.0f;
    if (!(m_body->GetPosition()->y < deathHeight))
        return false;
    // Counted once: the player stays dead until the script resurrects the board.
    if (CPlayer *const player = Player())
        player->Kill(DEATH_CAUSE_FALLING);
    return true;
}

// The old effect is stopped before the state changes, because GetStateEffect finds it by the
// state. A boost or shield that is already running is not ended: its timer goes on in Update.
void CBoostBoard::CycleSensorState(int32_t delta)
{
    if (IParticleEmitter *const effect = GetStateEffect(m_sensorState))
        effect->Stop();
    m_sensorState = board_rules::CycledSensorState(m_sensorState, delta);
    if (m_colourClump)
        m_colourClump->SetColorPreset(m_sensorState);
    StartEffectAtMount(GetStateEffect(m_sensorState));
}

// Turns a wanted state into a step for CycleSensorState: going from 2 to 0 is a step of -2.
// Choosing the present state returns early, so its effect is not restarted.
void CBoostBoard::SelectSensorState(int32_t state)
{
    if (state == m_sensorState || state < 0 || state > 2)
        return;
    CycleSensorState(state - m_sensorState);
}

// Reports the timer of the selected state alone. A boost that still runs after a switch to the
// shield state does not show up here.
float CBoostBoard::GetBoardSensorStateEffectTimeLeftInSecs() const
{
    // An effect that is not running has none left: a start time of 0 also stands for "never
    // started", which the game clock's first seconds would otherwise read as a start.
    const uint32_t now = GetGameClockMs();
    switch (m_sensorState) {
    case SENSOR_SPEED:
        return m_speedBoostActive ? board_rules::EffectTimeLeft(m_speedBoostStart, m_speedBoostDuration, now) : 0.0f;
    case SENSOR_SHIELD:
        return m_shieldActive ? board_rules::EffectTimeLeft(m_shieldStart, m_shieldDuration, now) : 0.0f;
    default: return m_jumpActive ? board_rules::EffectTimeLeft(m_jumpStart, m_jumpDuration, now) : 0.0f;
    }
}

// Gives the configured length whether or not the effect is running; 2500 milliseconds come back as
// 2.5.
float CBoostBoard::GetBoardSensorStateEffectTimeDurationInSecs() const
{
    switch (m_sensorState) {
    case SENSOR_SPEED: return float(m_speedBoostDuration) * 0.001f;
    case SENSOR_SHIELD: return float(m_shieldDuration) * 0.001f;
    default: return float(m_jumpDuration) * 0.001f;
    }
}

// The speed, shield and jump pads work only while the matching sensor state is selected; the
// weapon pads work in any state. A dead player or a completed level turns every pad away.
void CBoostBoard::ReceivePadEffect(int type)
{
    if (const CPlayer *const player = Player(); player && player->HasDied())
        return;
    // A level that has ended takes no more pad effects.
    if (const CGameplayFlow *const goal = CGameplayFlow::GetExisting(); goal && goal->IsCompleted())
        return;
    const uint32_t now = GetGameClockMs();
    CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent();
    switch (type) {
    case PAD_SPEED:
        if (m_sensorState != SENSOR_SPEED)
            return;
        if (m_colourClump)
            m_colourClump->StartColorFade(5);
        m_speedBoostActive = true;
        m_speedBoostStart = now;
        // Further speed pads raise the level up to 3 and restart the timer. After this step the
        // level is at least 1, so the index into m_fovScale below runs from 0 to 2.
        if (m_speedLevel < 3)
            ++m_speedLevel;
        if (camera)
            camera->SetFovScale(m_fovScale[m_speedLevel - 1]);
        StartEffectAtMount(m_activeEffects[PAD_SPEED]);
        // The slots here are shield 0, speed 1 and jump 2, which is not the order of the effect
        // name tables.
        m_padMatrices[1] = m_matrix;
        if (CPlayer *const player = Player()) {
            // The antic belongs to the first level; pads taken during a boost do not start it
            // again. The hook line is asked for without animation, so an antic in progress does
            // not hold it back.
            if (m_speedLevel == 1)
                player->StartBoostAntic();
            player->PlayHooklineFromEvent(kSpeedPadHookline, false);
        }
        RestartSound(SOUND_UseSpeedPad);
        RequestRumble(RUMBLE_SPEED_PAD);
        return;
    case PAD_SHIELD:
        if (m_sensorState != SENSOR_SHIELD)
            return;
        if (m_colourClump)
            m_colourClump->StartColorFade(1);
        if (m_shieldClump)
            m_shieldClump->Start();
        m_shieldActive = true;
        m_shieldStart = now;
        if (CPlayer *const player = Player())
            player->PlayHooklineFromEvent(kShieldPadHookline, true);
        m_padMatrices[0] = m_matrix;
        RestartSound(SOUND_UseShieldPad);
        RequestRumble(RUMBLE_SHIELD_PAD);
        return;
    case PAD_JUMP:
        if (m_sensorState != SENSOR_JUMP)
            return;
        if (m_colourClump)
            m_colourClump->StartColorFade(3);
        if (camera)
            camera->BeginJump();
        m_jumpActive = true;
        m_jumpStart = now;
        m_springs->Suspend(500);
        m_body->ApplyLinearImpulse(pkVector4());
        StartEffectAtMount(m_activeEffects[PAD_JUMP]);
        if (CPlayer *const player = Player()) {
            player->PlayHooklineFromEvent(kJumpPadHookline, true);
            // The duration comes from SetJumpPad, which has to be called before the pad effect
            // arrives. A flight of 2 milliseconds or less gets no antic.
            if (m_jumpDuration > 2)
                player->StartJumpAntic();
        }
        m_padMatrices[2] = m_matrix;
        RestartSound(SOUND_UseJumpPad);
        RequestRumble(RUMBLE_JUMP_PAD);
        return;
    case PAD_MACHINEGUN:
    case PAD_MISSILE:
    case PAD_SMARTBOMB:
        // Weapon pads get no rumble here; their sound and hook line come from
        // SelectWeaponFromPadType.
        SelectWeaponFromPadType(type);
        return;
    default:
        return;
    }
}

// A flight time of 1.5 seconds is stored as 1500. Null forgets the pad but keeps the last
// duration, so the time left of a running jump can still be worked out.
void CBoostBoard::SetJumpPad(CJumpPad *pad)
{
    m_jumpPad = pad;
    if (pad)
        m_jumpDuration = board_rules::SecondsToMs(pad->GetFlightTime());
    m_jumpSpin = 0.0f;
}

void CBoostBoard::StopDeathEffect()
{
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent())
        camera->StopTransition();
}

// Turns the board to stand on the ground under it, facing along the nearest spline. The position
// written back is the body's own, so the height does not change. With no ground within 100 units
// below, nothing is touched.
void CBoostBoard::PlaceOnGround()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return;
    const pkVector4 position = *m_body->GetPosition();
    float fraction = 1.0f;
    pkVector4 n;
    if (!world->CastRayWithNormal(position, position - pkVector4(0, 100, 0), &fraction, 7, &n))
        return;
    // Without a spline manager the board faces along the world's z axis.
    RwV3d d = {0.0f, 0.0f, 1.0f};
    if (CSplineManager *const splines = MainSplineManager())
        splines->GetDirectionNearest(d, RwV3d{position.x, position.y, position.z});
    const pkVector4 at(d.x, d.y, d.z);
    // The right axis lies in the ground plane, and up is built from it and the heading. With the
    // normal along y and the heading along z this gives right along x and up along y. On a slope
    // the right axis can come out shorter than one, hence the orthonormalizing below.
    const pkVector4 right = n.Cross(at);
    const pkVector4 up = at.Cross(right);
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.right = {right.x, right.y, right.z};
    m.up = {up.x, up.y, up.z};
    m.at = {at.x, at.y, at.z};
    m.pos = {position.x, position.y, position.z};
    RwMatrix orthonormal;
    RwMatrixOrthoNormalize(&orthonormal, &m);
    m_body->SetTransform(&orthonormal);
    // The body was moved directly, so the visible parts are brought into line at once.
    SyncVisuals();
}

// Moves the board and calms everything that belonged to the death. It does not revive the player:
// the death flag and the health are left to Resurrect.
void CBoostBoard::RespawnAtCurrentRespawnPoint()
{
    if (m_electricDeathEffect)
        m_electricDeathEffect->Stop();
    if (m_explosionEffect)
        m_explosionEffect->Stop();
    RwV3d p = m_startPosition;
    if (const CRespawnManager *const respawn = CRespawnManager::Get())
        respawn->GetCurrentRespawnPosition(p);  // no current point: the level's start position
    // Without this the board would arrive with the speed and spin it died with.
    m_body->SetLinearVelocity(pkVector4());
    m_body->SetAngularVelocity(pkVector4());
    if (CSplineManager *const splines = MainSplineManager())
        splines->ResetNearestNode();
    if (CCameraBehaviorBoat *const camera = CCameraBehaviorBoat::GetCurrent()) {
        camera->ResetDamper();
        camera->ResetFov();
    }
    AlignToSpline(p);
    m_realignSteps = 0;
}

// Restores flag and health without moving the board. Until the flag is cleared, pads have no
// effect and ordinary event hook lines stay silent.
void CBoostBoard::Resurrect()
{
    if (CPlayer *const player = Player())
        player->ClearHasDied();
    ResetHealth();
}
