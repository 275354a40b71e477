// The player's jet-driven hover board: a vehicle the player drives once per logic tick, a rigid
// body on collision layer 17 that floats on its springs, the receiver of pad effects (speed
// levels, shield, jump flights) chosen by its sensor state, and the object that notices the
// player's fall below the level's death height and puts the board back at the current respawn
// point. Its visible clump and its collision hull come from the level's clumps by name suffix.
#pragma once

#include "audio/audio_system.h"
#include "game/flow/abstract_vehicle.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/objects/vehicle.h"
#include "game/props/fatality_object.h"
#include "game/props/collision_trigger_matrices_checker.h"
#include "game/player/weapon.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <memory>

class CAnimController;
class CColorModulatingClump;
class CJumpPad;
class CPhysSpringCollection;
class CPlayer;
class CShieldEffectClump;
class CWeaponCollection;
class IParticleEmitter;
struct RpClump;

class CBoostBoard : public CAbstractVehicle,
                    public RWS::LinearAllocationPolicy,
                    public IVehicleController,
                    public IReceivesPadEffect,
                    public IObstacleCollider,
                    public ITriggerMatricesCheckerClient,
                    public IWeaponCollectionOwner {
public:
    static const char *TypeName() { return "CBoostBoard"; }
    static const char *GetScriptTypeName() { return "CBoostBoard*"; }
    static constexpr const char *kInstanceName = "BoostBoard";
    static constexpr uint32_t kCollisionLayer = 17;
    // The commands of its attributes; a range's commands carry one value each.
    enum Command : uint32_t {
        kCmdAutoThrust = 0,    // u32 flag
        kCmdRailSteering = 1,  // u32 flag
        kCmdBaseThrust = 2,
        kCmdMaximumSpeed = 3,
        kCmdSprings = 4,      // text: the spring collection's ini
        kCmdAttribute5 = 5,   // stored
        kCmdHoverPoints = 6,  // 6..11: the six hover-point parameters
        kCmdRailSideForce = 12,
        kCmdRailGrip = 13,
        kCmdRailBank = 14,
        kCmdFreeYawGain = 15,
        kCmdFreeGrip = 16,
        kCmdFreeBank = 17,
        kCmdAirControl = 18,
        kCmdAirGravityGain = 19,
        kCmdAirGravitySpeed = 20,
        kCmdAttribute21 = 21,  // stored
        kCmdAirRightingGain = 22,
        kCmdAirRightingDelay = 23,  // u32
        kCmdSplineHeadingGain = 24,
        kCmdSpeedBonus = 25,          // 25..27: percent, by speed level
        kCmdThrustBonus = 28,         // percent
        kCmdSpeedBoostDuration = 29,  // seconds
        kCmdFovScale = 30,            // 30..32: percent, by speed level
        kCmdShieldDuration = 33,      // seconds
        kCmdJumpDuration = 34,        // seconds
        kCmdJumpSteering = 35,
        kCmdShadowScale = 36,
        kCmdShadowLift = 37,
        kCmdShadowProbeAhead = 38,
        kCmdShadowVelocityShift = 39,
    };
    static void BindScript();

    // The sensor states; scripts see them as the type "enum EBoardSensorStates", whose table
    // holds them as the constants BOARD_SENSOR_STATE_SPEED, _SHIELD and _JUMP (the board's class
    // table has them too, and links the enumeration's as a base).
    enum EBoardSensorStates : int32_t { SENSOR_SPEED = 0, SENSOR_SHIELD = 1, SENSOR_JUMP = 2 };
    using SensorState = EBoardSensorStates;
    static const char *GetSensorStatesScriptTypeName() { return "enum EBoardSensorStates"; }
    static void BindSensorStatesScript();
    enum PadType : int32_t {
        PAD_SPEED = 0,
        PAD_SHIELD = 1,
        PAD_JUMP = 2,
        PAD_MACHINEGUN = 3,
        PAD_MISSILE = 4,
        PAD_SMARTBOMB = 5
    };
    // The input actions and axes the board reads.
    enum : int32_t {
        kAxisThrottle = 0,
        kAxisSteer = 1,
        kAxisLook = 5,
        kActionSteerPlus = 34,
        kActionSteerMinus = 35,
        kActionNextState = 36,
        kActionPreviousState = 37,
        kActionSelectSpeed = 38,
        kActionSelectJump = 39,
        kActionSelectShield = 40,
        kActionThrottle1 = 41,
        kActionThrottle2 = 42,
    };
    // Physics steps a respawn spends aligning the board to the path.
    static constexpr uint32_t kAlignSteps = 25;
    // The rumbles the board asks for.
    enum RumbleKind : int32_t {
        RUMBLE_CRASH = 0,
        RUMBLE_SMASH = 1,  // a shielded board smashes a robot
        RUMBLE_ROBOT = 2,  // the board runs into a robot
        RUMBLE_SPEED_PAD = 3,
        RUMBLE_JUMP_PAD = 4,
        RUMBLE_SHIELD_PAD = 5,
        RUMBLE_BOX = 6,  // the board runs into a prop
    };
    // The effect slots: the sensor states' effects and the running pad effects.
    static constexpr int kEffectSlots = 6;

    explicit CBoostBoard(const AttributePacket &packet);
    ~CBoostBoard() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;

    void Update() override;
    void Resume() override;
    void Suspend() override;
    // The player's board is never suspended by the view test.
    bool IsOutOfView() override { return false; }
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override;
    void ReSpawn() override {}
    bool IsPlayerControlled() override { return m_playerControlled; }
    CPhysicsEntity *GetPhysicsEntity() override { return m_body.get(); }
    void OnKilled() override {}

    // ICollisionEventReceiver (IsPlayer also answers IWeaponCollectionOwner: the board's shots are
    // the player's).
    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return true; }

    // IVehicle (GetMatrix and GetVelocity also answer IWeaponCollectionOwner: the board's matrix
    // and its body's velocity).
    RwMatrix *GetMatrix() override { return &m_matrix; }
    void SetMatrix(const RwMatrix *matrix) override;
    void GetVelocity(RwV3d *out) override { GetLinearVelocity(out); }
    float GetSpeed() override;
    void SetController(IVehicleController *controller) override;
    void ProcessInput(int inputIndex) override;
    // A rider idle for more than a minute of level time says so (the idle hook line).
    static constexpr float kIdleLineSeconds = 60.0f;
    static constexpr uint32_t kIdleHookline = 14;
    // The pads' hook lines.
    static constexpr uint32_t kJumpPadHookline = 0;
    static constexpr uint32_t kSpeedPadHookline = 1;
    static constexpr uint32_t kShieldPadHookline = 2;
    uint32_t GetVehicleState() override { return 0; }

    // IVehicleController: the figure standing on the board.
    void TakeControlOfVehicle(IVehicle *vehicle) override { HandOver(this, m_rider, vehicle); }
    void ForgetVehicle(IVehicle *vehicle) override
    {
        if (m_rider == vehicle)
            m_rider = nullptr;
    }

    // IReceivesPadEffect
    void ReceivePadEffect(int type) override;

    // IObstacleCollider: deadly zones spare the board while its shield is up.
    void RespawnAtCurrentPoint() override { RespawnAtCurrentRespawnPoint(); }
    bool IsShielded() override { return m_shieldActive; }

    // ITriggerMatricesCheckerClient: the checker's answer lifts the springs' slack each step.
    void SetTriggerMatricesChecker(CCollisionTriggerMatricesChecker *checker) override { m_checker = checker; }
    RwV3d GetCheckerTestPosition() override;
    CCollisionTriggerMatricesChecker *GetTriggerMatricesChecker() const { return m_checker; }

    // IWeaponCollectionOwner: the world matrix of a bone of the board clump (else the board's
    // own matrix); the matrix, velocity and player answers are those above.
    RwMatrix GetBoneMatrix(int32_t nodeId) override;
    // The weapon pads' ten settings select and load a weapon.
    void SetWeaponFromPad(const uint32_t settings[10]);
    // A weapon pad's effect: its weapon current, the pick-up line and sound.
    void SelectWeaponFromPadType(int type);
    // The current weapon (3: none, or the current one is empty) and its ammunition.
    int32_t GetActiveWeapon() const;
    int32_t GetActiveWeaponAmmoAmount() const;
    CWeaponCollection *GetWeapons() const { return m_weapons.get(); }

    // Driving and state.
    void StopMovement();
    void ResumeMovement();
    bool IsMovementStopped() const { return m_movementStopped; }
    void AddPushVector(float x, float y, float z);
    // The pushes gathered since the last drive step.
    const RwV3d &GetPushVector() const { return m_push; }
    float GetSpeedMax(int level) const;
    void SetPositionAndAngle(float x, float y, float z, float degrees);
    void ScriptSetPositionAndAngle(ScriptVector3 position, float degrees);
    void SetJumpPad(CJumpPad *pad);
    void CycleSensorState(int32_t delta);
    void SelectSensorState(int32_t state);
    int32_t GetBoardSensorState() const { return m_sensorState; }
    float GetBoardSensorStateEffectTimeLeftInSecs() const;
    float GetBoardSensorStateEffectTimeDurationInSecs() const;
    uint32_t GetSpeedpadLevel() const { return m_speedLevel; }
    void PauseControls();
    void ResumeControls() { m_controlsPaused = false; }

    // Death and respawn.
    void SetDeathEffect(int cause);
    void StopDeathEffect();
    void PlaceOnGround();
    void RespawnAtCurrentRespawnPoint();
    void Resurrect();
    void AlignToSpline(const RwV3d &position);

    // Feedback: a rumble of the kind through the input manager.
    void RequestRumble(int32_t kind);
    // Lift at four points of the body, from the hover-point parameters (attributes 6 to 11).
    // Nothing calls it: the springs carry the board.
    void ApplyHoverPoints();
    // The drop shadow under the board, once per physics step.
    void UpdateShadow();
    // The engine sound: started with the sensor state's effect when the board shows, pitched
    // and loudened by the horizontal speed every tick, stopped when it hides.
    static constexpr const char *kEngineSound = "BoardEngine";
    // The board's sounds, found when it is made.
    enum BoardSound {
        SOUND_UseSpeedPad,
        SOUND_UseShieldPad,
        SOUND_UseJumpPad,
        SOUND_Engine,
        SOUND_PickUpMGun,
        SOUND_PickUpMissile,
        SOUND_PickUpSBomb,
        SOUND_CollideMetal,
        kBoardSounds
    };
    static const char *const kBoardSoundNames[kBoardSounds];
    // The sound the board found, while the audio system still holds it; else null.
    CAudioObject *GetSound(BoardSound which) const { return m_sounds[which].Get(); }
    void StartEngineSound();
    void UpdateEngineSound();
    void StopEngineSound();
    bool IsEngineSoundPlaying() const { return m_engineSoundPlaying; }
    // The share of the top speed at speed level 3 that the board makes across the ground.
    float EngineSpeedRatio() const;

    // Read by tests and by the camera.
    float GetThrustInput() const { return m_thrustInput; }
    float GetSteerInput() const { return m_steerInput; }
    float GetThrust() const { return m_thrust; }
    float GetMaximumSpeed() const { return m_maximumSpeed; }
    float GetBaseThrust() const { return m_baseThrust; }
    float GetAirControl() const { return m_airControl; }
    bool IsAutoThrust() const { return m_autoThrust; }
    bool IsRailSteering() const { return m_railSteering; }
    float GetSpeedBonus(int level) const { return m_speedBonus[level]; }
    float GetFovScale(int level) const { return m_fovScale[level]; }
    float GetThrustBonus() const { return m_thrustBonus; }
    uint32_t GetSpeedBoostDuration() const { return m_speedBoostDuration; }
    uint32_t GetShieldDuration() const { return m_shieldDuration; }
    uint32_t GetJumpDuration() const { return m_jumpDuration; }
    bool IsSpeedBoostActive() const { return m_speedBoostActive; }
    uint32_t GetSpeedBoostStart() const { return m_speedBoostStart; }
    bool IsShieldActive() const { return m_shieldActive; }
    bool IsJumpActive() const { return m_jumpActive; }
    CJumpPad *GetJumpPad() const { return m_jumpPad; }
    const RwV3d &GetStartPosition() const { return m_startPosition; }
    uint32_t GetRealignSteps() const { return m_realignSteps; }
    RpClump *GetBoardClump() const { return m_boardClump; }
    // The skeleton of the board clump (null without one) and where the rider stands on it: the
    // matrix of bone 1000 relative to the clump's root, identity without that bone.
    CAnimController *GetAnimController() const { return m_animController.get(); }
    const RwMatrix &GetMountMatrix() const { return m_mountMatrix; }
    static constexpr int32_t kMountBone = 1000;
    static constexpr int32_t kEffectBone = 2000;
    CPhysSpringCollection *GetSprings() const { return m_springs.get(); }
    IVehicle *GetRider() const { return m_rider; }
    CColorModulatingClump *GetColourClump() const { return m_colourClump.get(); }
    CShieldEffectClump *GetShieldClump() const { return m_shieldClump.get(); }
    RpClump *GetShadowClump() const { return m_shadowClump; }
    bool IsShadowInWorld() const { return m_shadowInWorld; }
    float GetShadowScale() const { return m_shadowScale; }
    float GetShadowLift() const { return m_shadowLift; }
    float GetShadowProbeAhead() const { return m_shadowProbeAhead; }
    float GetShadowVelocityShift() const { return m_shadowVelocityShift; }
    const float *GetHoverPointParameters() const { return m_hoverPoints; }
    IParticleEmitter *GetStateEffect(int slot) const { return slot >= 0 && slot < kEffectSlots ? m_stateEffects[slot] : nullptr; }
    IParticleEmitter *GetActiveEffect(int slot) const { return slot >= 0 && slot < kEffectSlots ? m_activeEffects[slot] : nullptr; }
    IParticleEmitter *GetExplosionEffect() const { return m_explosionEffect; }
    IParticleEmitter *GetElectricDeathEffect() const { return m_electricDeathEffect; }
    // The owner id the board's sounds play under.
    uint32_t GetSoundOwner() const { return m_soundOwner; }
    // The board in the level, or null.
    static CBoostBoard *Find();
    // The three places (1 to 3) beside the board where an attacking robot pins it; identity as
    // built, each set to the board's matrix when the pad of its sensor state is used.
    const RwMatrix &GetAttackerMatrix(int32_t slot) const { return m_padMatrices[slot >= 1 && slot <= 3 ? slot - 1 : 0]; }
    const RwMatrix &GetAttackerMatrix1() const { return m_padMatrices[0]; }
    const RwMatrix &GetAttackerMatrix2() const { return m_padMatrices[1]; }
    const RwMatrix &GetAttackerMatrix3() const { return m_padMatrices[2]; }

private:
    void FindParts(const AttributePacket &packet);
    void CreateBody();
    void SyncVisuals();
    bool StepJump();
    void EndJump();
    // The level time of the last tick with input; a player idle for a minute of it says so.
    void NoteActivity(bool idle);
    void UpdateAirborne();
    bool FallTest();
    CPlayer *Player() const;
    void CreateEffects();
    void ReleaseEffects();
    // The world matrix of bone 2000 of the board clump (the effects' mount), else the board's.
    RwMatrix EffectMountMatrix() const;
    void StartEffectAtMount(IParticleEmitter *effect);
    // The sound stopped and played again for the board, at the board; nothing without it.
    void RestartSound(BoardSound which);
    void RemoveShadowFromWorld();

    std::unique_ptr<CPhysicsEntity> m_body;
    std::unique_ptr<CPhysSpringCollection> m_springs;
    RpClump *m_boardClump = nullptr;
    bool m_clumpInWorld = false;
    std::unique_ptr<CAnimController> m_animController;
    float m_thrustInput = 0.0f;
    float m_steerInput = 0.0f;
    float m_airControl = 0.3f;
    float m_baseThrust = 10.0f;
    float m_railSideForce = 1000.0f;
    float m_thrust = 1.0f;
    float m_maximumSpeed = 40.0f;
    float m_railGrip = 20.0f;
    float m_airGravityGain = 1.0f;
    uint32_t m_lastGroundContact = 0;
    float m_airGravitySpeed = 15.0f;
    int32_t m_airRightingDelay = 200;
    float m_airRightingGain = 1000.0f;
    float m_attribute21 = 15.0f;
    bool m_autoThrust = false;
    float m_railBank = 200.0f;
    float m_attribute5 = 0.2f;
    // Level data is expected to set these four; the defaults are those of the rails, with free
    // steering (no rail side force) until a level asks for rails.
    bool m_railSteering = false;
    float m_freeYawGain = 200.0f;
    float m_freeGrip = 20.0f;
    float m_freeBank = 200.0f;
    float m_splineHeadingGain = 1000.0f;
    bool m_playerControlled = false;
    RwMatrix m_mountMatrix;
    IVehicle *m_rider = nullptr;
    int32_t m_sensorState = SENSOR_JUMP;
    float m_speedBonus[3] = {0.25f, 0.35f, 0.5f};
    uint32_t m_speedBoostDuration = 4000;
    bool m_speedBoostActive = false;
    uint32_t m_speedBoostStart = 0;
    float m_thrustBonus = 0.25f;
    uint32_t m_speedLevel = 0;
    float m_fovScale[3] = {0.25f, 0.35f, 0.5f};
    bool m_shieldActive = false;
    uint32_t m_shieldStart = 0;
    uint32_t m_shieldDuration = 4000;
    bool m_jumpActive = false;
    uint32_t m_jumpStart = 0;
    CJumpPad *m_jumpPad = nullptr;
    uint32_t m_jumpDuration = 1000;
    float m_jumpSteering = 0.01f;
    float m_jumpSpin = 0.0f;
    float m_lastActivity = 0.0f;
    RwV3d m_startPosition = {0.0f, 0.0f, 0.0f};
    bool m_movementStopped = false;
    float m_hoverPoints[6] = {1.0f, 30.0f, 0.25f, 0.25f, 0.25f, 0.25f};
    RwV3d m_push = {0.0f, 0.0f, 0.0f};
    RwMatrix m_padMatrices[3];
    bool m_controlsPaused = false;
    CCollisionTriggerMatricesChecker *m_checker = nullptr;
    // Only a respawn aligns the board to the path: a fresh board keeps the level's placement.
    uint32_t m_realignSteps = kAlignSteps;
    std::unique_ptr<CColorModulatingClump> m_colourClump;
    std::unique_ptr<CShieldEffectClump> m_shieldClump;
    RpClump *m_shadowClump = nullptr;
    bool m_shadowInWorld = false;
    float m_shadowScale = 4.0f;
    float m_shadowLift = 0.3f;
    float m_shadowProbeAhead = 3.0f;
    // Level data is expected to set it; without it the shadow does not lead the board sideways.
    float m_shadowVelocityShift = 0.0f;
    IParticleEmitter *m_stateEffects[kEffectSlots] = {};
    IParticleEmitter *m_activeEffects[kEffectSlots] = {};
    IParticleEmitter *m_electricDeathEffect = nullptr;
    IParticleEmitter *m_explosionEffect = nullptr;
    uint32_t m_soundOwner = 0;
    CHeldAudioObject m_sounds[kBoardSounds];
    std::unique_ptr<CWeaponCollection> m_weapons;
    bool m_engineSoundPlaying = false;
};
