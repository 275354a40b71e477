// The robot enemy: the level entity for every robot and pushable prop that fights or blocks the
// player's board (turrets, walkers, blade robots, crates, barriers, cones, barrels, a train).
// It decides nothing about where to go: the navigator named in its attributes steers it every
// logic tick and the enemy hands the steering to its body. It pushes the board back, is smashed
// by a shielded board or kills the player on contact, explodes when its health runs out, counts
// towards the level's robots and points, respawns after a delay, shows on the mini-map, hums
// with a looping engine sound and drives its costume's animations from its motion.
//
// Its partners are found by instance name and held as links that notice when they go: the board
// ("BoostBoard"), the navigator, the boss ("Geekdorf"). An enemy without a navigator, costume or
// body stands still; one without the board skips what needs it.
#pragma once

#include "audio/audio_channel.h"
#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "framework/binder/script_readers.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/actors/appearance_scripting.h"
#include "game/actors/worn_appearance.h"
#include "game/enemies/entity_link.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "framework/entities/map_dot.h"
#include "game/objects/vehicle.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CBoostBoard;
class CEnemyPhysics;
class CNavigator;
class IParticleEmitter;

// What a robot asks of the boss: whether the robots have been cleared (the boss says so when
// its last phase begins). The boss entity implements it.
class IRobotsClearedSource {
public:
    virtual ~IRobotsClearedSource() = default;
    virtual bool AreRobotsCleared() const = 0;
};

class CEnemy : public CScriptedGameObject,
               public CDamageableObject,
               public ICollisionEventReceiver,
               public RWS::LinearAllocationPolicy,
               public IVehicle,
               public CAppearanceScripting<CEnemy> {
public:
    static const char *TypeName() { return "CEnemy"; }
    static const char *GetScriptTypeName() { return "CEnemy*"; }
    static constexpr const char *kBoardName = "BoostBoard";
    static constexpr const char *kBossName = "Geekdorf";
    // The contact sounds, looked up when the robot is made.
    static constexpr const char *kSmashSound = "RobotSmash";
    static constexpr const char *kExplodeSound = "RobotExplode";
    static constexpr const char *kBoxSound = "CollideBox";
    static constexpr const char *kRobotSound = "CollideRobot";
    static void BindScript();

    enum Command : uint32_t {
        kCmdDebugDraw = 0,         // int
        kCmdCostumes = 1,          // text: costume template names
        kCmdCollisionShape = 2,    // int: 0 sphere, 1 capsule, 2 hull of the costume
        kCmdVisualOffset = 3,      // three floats
        kCmdAlternativeLayer = 4,  // int: nonzero layer 13, else 12
        kCmdActivationDistance = 5,
        kCmdEffectName = 6,
        kCmdEffectNodes = 7,
        kCmdEngineSound = 8,
        kCmdRespawns = 9,
        kCmdRespawnDelay = 10,
        kCmdKillPoints = 11,
        kCmdCollisionMode = 12,
        kCmdSmashDelay = 13,
        kCmdDeathEffect = 14,
        kCmdFlingAngle = 15,
        kCmdFlingSpeed = 16,
        kCmdPlayerKillMode = 17,
        kCmdPlayerKillDelay = 18,
        kCmdAttackSlot = 19,
        kCmdNavigator = 20,
    };
    enum Kind : int32_t { KIND_TURRET = 0, KIND_WALKER = 1, KIND_BLADE = 2, KIND_PROP = 3 };
    static constexpr uint32_t kLayer = 12;
    static constexpr uint32_t kAlternativeLayer = 13;
    static constexpr uint32_t kNavigatorSet = 1;
    static constexpr int32_t kEngineRefreshTicks = 5;
    static constexpr float kTick = 0.02f;
    static constexpr float kPropPushRadiusSquared = 6.25f;
    static constexpr float kBoardPushBack = 10.0f;
    static constexpr float kPropKick = 15.0f;
    static constexpr float kWalkPhaseRate = 7.5f;
    static constexpr float kForwardRest = 0.35f;
    static constexpr float kSideRest = 0.08f;
    static constexpr float kPhaseStep = 0.01f;
    static constexpr float kBlastStrength = 10.0f;
    // The blast weakens with the distance but no nearer than this: a board right on the robot
    // would otherwise be flung at any speed.
    static constexpr float kBlastNearest = 1.0f;
    static constexpr float kSmashWobble = 0.25f;
    static constexpr float kDeathScale = 0.001f;
    // The death cause and the hook line of a kill.
    static constexpr int kKilledByEnemy = 5;
    static constexpr uint32_t kKillingEnemyHookline = 3;

    explicit CEnemy(const AttributePacket &packet);
    ~CEnemy() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;

    // The game object's life (Update and the post-step are in enemy_motion.cpp).
    void Update() override;
    void Resume() override;
    void Suspend() override;
    bool IsSuspended() override;
    void OnPrePhysicsStep() override {}
    void OnPostPhysicsStep() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_matrix.pos; }
    void ReSpawn() override;
    void RemoveClumpFromWorld();
    void AddClumpToWorld();

    // CDamageableObject.
    const char *GetName() const override { return GetInstanceName(); }
    void OnKilled() override;

    // ICollisionEventReceiver.
    uint32_t GetCollisionLayer() override;
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    // IVehicle.
    RwMatrix *GetMatrix() override { return &m_matrix; }
    void SetMatrix(const RwMatrix *matrix) override;
    void GetVelocity(RwV3d *out) override;
    float GetSpeed() override;
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }

    // Death and respawn.
    void Explode(bool silent);
    void RespawnTick();
    void RobotsClearedTick();

    // The per-tick steps (enemy_motion.cpp).
    void UpdateEngineSound();
    void UpdateNavigation();
    void UpdatePropPush();
    void UpdateAnimations();
    void CheckPlayerKill();
    void UpdateLifeState();
    void UpdateAttackSlot();
    void UpdateBlast();

    // The board's angle errors as seen from the enemy (radians), and the desired velocity in
    // the enemy's own axes.
    RwV3d GetTargetErrorAnglesInRadians(bool elevation) const;
    RwV3d GetDesiredVelocityInLocal() const;

    // State, read by the tests and the scripts.
    bool IsDeadEnemy() const { return m_dead; }
    bool IsSmashed() const { return m_smashTime != 0 && m_collisionMode != 0; }
    int32_t GetEnemyKind() const { return m_kind; }
    void SetEnemyKind(int32_t kind) { m_kind = kind; }
    int32_t GetCollisionShape() const { return m_collisionShape; }
    int32_t GetCollisionMode() const { return m_collisionMode; }
    int32_t GetAttackSlot() const { return m_attackSlot; }
    int32_t GetKillPoints() const { return m_killPoints; }
    bool Respawns() const { return m_respawns; }
    uint32_t GetRespawnDelay() const { return m_respawnDelay; }
    bool IsRespawnPending() const { return m_respawnPending; }
    bool IsJustRespawned() const { return m_justRespawned; }
    uint32_t GetSmashTime() const { return m_smashTime; }
    uint32_t GetPlayerKillTime() const { return m_playerKillTime; }
    float GetActivationDistanceSquared() const { return m_activationDistanceSquared; }
    float GetFlingAngleLimit() const { return m_flingAngle; }
    float GetFlingSpeedFactor() const { return m_flingSpeed; }
    float GetSmashDelay() const { return m_smashDelay; }
    float GetPlayerKillDelay() const { return m_playerKillDelay; }
    int32_t GetPlayerKillMode() const { return m_playerKillMode; }
    int32_t GetContactCount() const { return m_contacts; }
    void SetContactCount(int32_t n) { m_contacts = n; }
    RwV3d GetDesiredVelocity() const { return m_desiredVelocity; }
    RwV3d GetDesiredAngularVelocity() const { return m_desiredAngularVelocity; }
    void SetDesiredVelocity(const RwV3d &v) { m_desiredVelocity = v; }
    void SetDesiredAngularVelocity(const RwV3d &w) { m_desiredAngularVelocity = w; }
    const RwMatrix &GetTargetMatrix() const { return m_targetMatrix; }
    bool HasTargetMatrix() const { return m_hasTargetMatrix; }
    void SetTargetMatrix(const RwMatrix &m, bool apply)
    {
        m_targetMatrix = m;
        m_hasTargetMatrix = apply;
    }
    float GetSidePhase() const { return m_sidePhase; }
    float GetForwardPhase() const { return m_forwardPhase; }
    void SetPhases(float side, float forward)
    {
        m_sidePhase = side;
        m_forwardPhase = forward;
    }
    int32_t GetEngineSoundIndex() const { return m_engineSound; }
    void SetEngineSoundIndex(int32_t index) { m_engineSound = index; }
    int32_t GetEngineCountdown() const { return m_engineCountdown; }
    bool IsEngineFadingIn() const { return m_engineFadingIn; }
    // The engine loop's volume as last set.
    float GetEngineVolume() const { return m_engineVolume; }
    bool IsBodyInWorld() const { return m_bodyInWorld; }
    bool IsClearedWithBoss() const { return m_clearedWithBoss; }
    bool IsDebugDrawOn() const { return m_debugDraw; }
    const std::map<uint16_t, IParticleEmitter *> &GetAttachedEffects() const { return m_attachedEffects; }
    const std::string &GetAttachedEffectName() const { return m_effectName; }
    IParticleEmitter *GetDeathEffect() const { return m_deathEffect; }
    IParticleEmitter *GetSpawnEffect() const { return m_spawnEffect; }
    CActorAppearance *GetAppearance() const { return m_appearance.Get(); }
    CEnemyPhysics *GetPhysics() const { return m_physics.get(); }
    CMapDot &GetMapDot() { return m_mapDot; }
    CNavigator *GetNavigator() const;
    CBoostBoard *GetBoard() const;
    IRobotsClearedSource *GetBoss() const;
    const std::string &GetNavigatorName() const { return m_navigatorName; }

    // Seconds as a time offset in whole milliseconds, the sign dropped (the 32-bit range at most).
    static uint32_t DelayMsOf(float seconds);
    // The collision shape's physics shape kind: 0 sphere, 1 capsule, 2 hull.
    static uint32_t ShapeKindOf(int32_t collisionShape);

    // Script methods (the costume and animation ones come with CAppearanceScripting).
    void ScriptSetPositionAndAngle(ScriptVector3 position, float degrees);
    ScriptVector3 ScriptGetDesiredVelocity();
    ScriptVector3 ScriptGetDesiredAngularVelocity();
    ScriptVector3 ScriptGetTargetErrorAnglesInRadians(bool elevation);
    ScriptVector3 ScriptGetDesiredVelocityInLocal();

    // The costume change nothing in the game asks for: a puff half-way to the camera and the
    // next costume.
    void ChangeCostume();

private:
    void ReadConstructionCommands(const AttributePacket &packet);
    void BuildCostumes();
    void BuildBody(const AttributePacket &packet);
    void SetAttachedEffects(const char *nodes);
    void ReleaseAttachedEffects();
    void StopAttachedEffects();
    void SetDeathEffect(const char *name);
    void PlaySound(const CHeldAudioObject &sound);
    void HookRespawnTick(bool on);
    void HookBossTick(bool on);
    float SquaredDistanceToBoard() const;
    bool BoardPosition(RwV3d &out) const;

    CWornAppearance m_appearance;
    std::unique_ptr<CEnemyPhysics> m_physics;
    RwMatrix m_matrix;
    RwV3d m_desiredVelocity{0.0f, 0.0f, 0.0f};
    RwV3d m_desiredAngularVelocity{0.0f, 0.0f, 0.0f};
    RwMatrix m_targetMatrix;
    bool m_hasTargetMatrix = false;
    std::string m_templateNames;
    CMapDot m_mapDot;
    IParticleEmitter *m_costumeEffect = nullptr;
    CHeldAudioObject m_costumeSound{"CostumeChange"};
    float m_sidePhase = kSideRest;
    float m_forwardPhase = kForwardRest;
    bool m_bodyInWorld = false;
    CEntityLink m_board;
    int32_t m_collisionMode = 1;
    int32_t m_playerKillMode = 1;
    int32_t m_collisionShape = 0;
    int32_t m_kind = KIND_TURRET;
    std::string m_navigatorName;
    CEntityLink m_navigator;
    uint16_t m_navigatorSet = kNavigatorSet;
    float m_activationDistanceSquared = 10000.0f;
    int32_t m_killPoints = 250;
    float m_smashDelay = 0.0f;
    uint32_t m_smashTime = 0;
    float m_flingAngle = 1.5707964f;
    float m_flingSpeed = 2.5f;
    float m_playerKillDelay = 0.0f;
    uint32_t m_playerKillTime = 0;
    bool m_dead = false;
    IParticleEmitter *m_deathEffect = nullptr;
    uint32_t m_deathTime = 0;
    std::string m_effectName;
    std::map<uint16_t, IParticleEmitter *> m_attachedEffects;
    bool m_debugDraw = true;
    int32_t m_contacts = 0;
    uint32_t m_debugColour = 0x00FF00u;
    int32_t m_attackSlot = 0;
    int32_t m_engineSound = -1;
    CAudioChannel m_engineChannel;
    int32_t m_engineCountdown = 0;
    float m_engineVolume = 0.0f;
    bool m_respawns = false;
    uint32_t m_respawnDelay = 10000;
    uint32_t m_respawnStart = 0;
    bool m_respawnPending = false;
    IParticleEmitter *m_spawnEffect = nullptr;
    bool m_justRespawned = false;
    CEntityLink m_boss;
    bool m_bossTickHooked = false;
    bool m_clearedWithBoss = false;
    bool m_engineFadingIn = false;
    // The contact sounds as the level had them when the robot was made, and the owner id they
    // play under.
    CHeldAudioObject m_smashSound{kSmashSound};
    CHeldAudioObject m_explodeSound{kExplodeSound};
    CHeldAudioObject m_boxSound{kBoxSound};
    CHeldAudioObject m_robotSound{kRobotSound};
    uint32_t m_soundOwner;
};

// Names the robot library's class table, so that it is linked and registered.
size_t LinkGameRobotClasses();
