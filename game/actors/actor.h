// The actor: a scripted character placed in a level. It walks on foot under its script or the
// player's input, rides the hover board when the board takes it over, wears one of several
// costumes (appearances made from costume templates), keeps an upright physics body, and
// tells scripts whether it can see the player.
#pragma once

#include "audio/audio_system.h"
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/actor_physics.h"
#include "game/actors/appearance_scripting.h"
#include "game/actors/worn_appearance.h"
#include "game/flow/scripted_game_object.h"
#include "framework/entities/map_dot.h"
#include "game/objects/vehicle.h"
#include "physics/collision_receiver.h"

class IParticleEmitter;

class CActor : public CScriptedGameObject,
               public ICollisionEventReceiver,
               public IVehicle,
               public IReceivesDamage,
               public IReceivesProjectileDamage,
               public IActorAppearanceOwner,
               public IActorPhysicsOwner,
               public CAppearanceScripting<CActor> {
public:
    static const char *TypeName() { return "CActor"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdViewDistance = 0,     // float
        kCmdViewAngle = 1,        // float, degrees: the half angle of the view cone
        kCmdSpeedMultiplier = 2,  // float
        kCmdFlag3 = 3,            // u32, stored
        kCmdCostumes = 4,         // text: costume template instance names
        kCmdPhysicalMode = 5,     // u32
        kCmdSensorEnabled = 6,    // u32
        kCmdSensorRadius = 7,     // float
        kCmdModelOffsetY = 8,     // float
        kCmdValue9 = 9,           // i32, stored
        kCmdValue10 = 10,         // i32, stored
    };
    static constexpr uint32_t kCollisionLayer = 16;
    // The gap to the desired velocity halves every 5 logic ticks: 0.5^0.2.
    static constexpr float kSmootherFactor = 0.8705506f;
    static constexpr float kWalkRunThreshold = 3.2f;
    static constexpr int32_t kSensorBoneId = 1337;
    // Standing still this long without input makes the player's figure speak its idle line.
    static constexpr uint32_t kIdleSpeechMs = 60000;
    static constexpr int32_t kIdleSpeechEvent = 14;  // HOOKLINE_EVENT_JORVIDLES
    // Input weaker than this counts as standing still.
    static constexpr float kIdleInputLength = 0.25f;
    // The digital actions and analog axes of on-foot input.
    enum InputAction : int32_t { INPUT_Forward = 0, INPUT_Back = 1, INPUT_StrafeRight = 2, INPUT_StrafeLeft = 3 };
    enum InputAxis : int32_t { AXIS_Forward = 3, AXIS_Strafe = 4, AXIS_Look = 5 };

    explicit CActor(const AttributePacket &packet);
    ~CActor() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;

    void Update() override;
    void Resume() override;
    void Suspend() override;
    bool IsSuspended() override;
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;
    void ReSpawn() override;

    RwV3d GetFacing() const;
    bool IsPlayerActor() const { return m_playerControlled && !m_physicalMode; }
    // Whether a board carries the actor.
    bool IsRiding() const { return m_controller && !m_playerControlled; }
    RwV3d GetSmoothedVelocity() const { return m_velocity; }
    RwV3d GetDesiredVelocity() const { return m_desiredVelocity; }
    void SetMoveDirection(const RwV3d &direction);
    void SetPlayerControlled(bool on) { m_playerControlled = on; }
    void SetPositionAndAngle(float x, float y, float z, float degrees);
    void ToggleCostume();
    void RemoveClumpFromWorld();
    bool CanSeePlayer();
    bool LineOfSightToPlayer();
    int32_t GetAnimIndexByName(const char *clip);
    void SetAnimTime(int32_t id, float time);
    void SetJumpAnimTime(float time) { SetAnimTime(ANIM_BOARD_JUMP, time); }

    // IVehicle.
    RwMatrix *GetMatrix() override { return &m_matrix; }
    void SetMatrix(const RwMatrix *matrix) override;
    void GetVelocity(RwV3d *out) override;
    float GetSpeed() override;
    void SetController(IVehicleController *controller) override;
    // Reads the on-foot input of the focus id from the input manager and walks relative to the
    // game camera.
    void ProcessInput(int focusId) override;
    // Whether a controller steers the actor (its pointer does not fit the word).
    uint32_t GetVehicleState() override { return m_controller ? 1u : 0u; }

    // ICollisionEventReceiver: an actor only lends its layer and player flag to the contacts.
    uint32_t GetCollisionLayer() override;
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return IsPlayerActor(); }
    // An actor takes no damage.
    void ReceiveDamage(uint32_t, bool, bool) override {}
    void ReceiveProjectileDamage(uint32_t, bool, bool) override {}

    // IActorAppearanceOwner.
    const char *GetActorName() override { return GetInstanceName(); }
    RwV3d GetActorVelocity() override { return m_velocity; }
    const RwMatrix *GetActorMatrix() override { return &m_matrix; }
    IVehicleController *GetActorController() override { return m_controller; }
    // IActorPhysicsOwner.
    bool IsControlledByPlayer() const override { return m_playerControlled; }

    CActorAppearance *GetAppearance() const { return m_appearance.Get(); }
    CActorPhysics *GetPhysics() const { return m_physics.get(); }
    bool IsBodyInWorld() const { return m_bodyInWorld; }
    float GetViewDistance() const { return m_viewDistance; }
    float GetViewCosine() const { return m_viewCosine; }
    float GetSpeedMultiplier() const { return m_speedMultiplier; }
    void SetSpeedMultiplier(float m) { m_speedMultiplier = m; }

    // The player's position, its speech lines and the news of an actor that goes are the
    // gameplay services' playerPosition, playerHookline and actorGone, which the player answers.

    // The effect shown when the costume is toggled; null without the particle bank's effect.
    IParticleEmitter *GetCostumeEffect() const { return m_costumeEffect; }

    // Script methods (the costume and animation ones come with CAppearanceScripting).
    void ScriptSetPositionAndAngle(ScriptVector3 p, float degrees) { SetPositionAndAngle(p.x, p.y, p.z, degrees); }

private:
    void AddBody();
    void RemoveBody();
    void CopyBodyTransform();

    CWornAppearance m_appearance;
    std::unique_ptr<CActorPhysics> m_physics;
    RwMatrix m_matrix;
    RwV3d m_desiredVelocity{0.0f, 0.0f, 0.0f};
    RwV3d m_velocity{0.0f, 0.0f, 0.0f};
    float m_speedMultiplier = 2.0f;
    float m_sightCheckPeriod = 0.5f;
    uint32_t m_lastSightCheck = 0;
    bool m_lastSightResult = false;
    float m_viewDistance = 20.0f;
    float m_viewCosine = 0.7071f;
    bool m_playerControlled = false;
    bool m_physicalMode = false;
    float m_modelOffsetY = 0.0f;
    bool m_sensorEnabled = false;
    float m_sensorRadius = 0.5f;
    bool m_flag3 = false;
    int32_t m_value9 = -1;
    int32_t m_value10 = 0;
    std::string m_costumeNames;
    CMapDot m_mapDot;
    IVehicleController *m_controller = nullptr;
    bool m_bodyInWorld = false;
    uint32_t m_idleSince = 0;
    IParticleEmitter *m_costumeEffect = nullptr;
    CHeldAudioObject m_costumeSound{"CostumeChange"};
    // The costume sound is looked up by name when it plays: the level's sounds come and go.
    uint32_t m_soundOwner;
};
