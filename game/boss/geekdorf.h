// The boss robot of the boss level. Its fight has four states: phase 1, a first death, phase 2
// and phase 3 (4 is none, before the first change). The level script moves it between them;
// the boss moves itself on when a death animation ends or its health runs out. It walks along
// the spline path of its phase, turns, attacks the board with its hands and an energy attack
// that launches missiles, and in phase 3 keeps a distance to the board. Its look is
// CGeekdorfAppearance, its collision CGeekdorfPhysics with its damage points.
//
// Partners are found by instance name: the board ("BoostBoard"), the missiles
// ("GeekdorfMissile"); robots find the boss as "Geekdorf" and read its robots-cleared flag.
#pragma once

#include "framework/binder/script_readers.h"
#include "framework/entities/linear_allocation_policy.h"
#include "game/enemies/entity_link.h"
#include "game/robots/enemy.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "framework/entities/map_dot.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <memory>
#include <string>

class CBoostBoard;
class CFatalityObject;
class CGeekdorfAppearance;
class CGeekdorfPhysics;
struct RpClump;
struct RwFrame;

enum EGeekdorfStates : int32_t {
    GEEKDORF_PHASE_1 = 0,
    GEEKDORF_DEATH_1 = 1,
    GEEKDORF_PHASE_2 = 2,
    GEEKDORF_PHASE_3 = 3,
    GEEKDORF_NO_STATE = 4,
};

enum EGeekdorfPhase2Anims : int32_t {
    PHASE2_IDLE_ANIM = 0,
    PHASE2_HIT_ANIM = 1,
    PHASE2_DEATH_ANIM = 2,
    PHASE2_ATTACK_ANIM = 3,
    PHASE2_ATTACK_RIGHT_ANIM = 4,
    PHASE2_ATTACK_LEFT_ANIM = 5,
    PHASE2_ENERGY_ATTACK_ANIM = 6,
};

// A vector that follows a target with exponential smoothing per tick.
struct SmoothedVector3 {
    float factor = 0.5f;
    RwV3d kept{1.0f, 0.0f, 0.0f};
    // kept := target + factor x (kept - target); exactly the target once within 0.0001^2.
    const RwV3d &Step(const RwV3d &target);
};

class CGeekdorf : public CScriptedGameObject,
                  public ICollisionEventReceiver,
                  public RWS::LinearAllocationPolicy,
                  public CDamageableObject,
                  public IRobotsClearedSource {
public:
    static const char *TypeName() { return "CGeekdorf"; }
    static const char *GetScriptTypeName() { return "CGeekdorf*"; }
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdPhase1Speed = 0,
        kCmdPhase2Speed = 1,
        kCmdRampTime = 2,
        kCmdShieldHitDivisor = 3,
        kCmdRecoilBoost = 4,
        kCmdRecoilTime = 5,
        kCmdHoverHeight = 6,
        kCmdPhase1Health = 7,
        kCmdPhase3Health = 8,
        kCmdTurnTime = 9,
        kCmdHeadingHalfLife = 10,
        kCmdPhase1Points = 11,
        kCmdPhase2Points = 12,
        kCmdPhase3Points = 13,
        kCmdAttackDistance = 14,
        kCmdAttackTime = 15,
        kCmdPhase3MaxSpeed = 16,
        kCmdPhase3Speed = 17,
        kCmdPhase3MinSpeed = 18,
        kCmdNearDistance = 19,
        kCmdFarDistance = 20,
        kCmdSpeedStep = 21,
        kCmdMissileDamage = 22,
        kCmdMissileTimeA = 23,
        kCmdMissileInterval = 24,
        kCmdUnused = 25,
        kCmdMissileSpeed = 26,
        kCmdMissileValueB = 27,
        kCmdMissileTimeC = 28,
        kCmdInnerEnergyRange = 29,
        kCmdOuterEnergyRange = 30,
    };
    static constexpr const char *kBoardName = "BoostBoard";
    static constexpr const char *kMissileName = "GeekdorfMissile";
    static constexpr const char *kHitSound = "GDGetsHit";
    static constexpr const char *kCollapseSound = "GDCollapses";
    // The hit and collapse sounds found when the boss was made, while the audio system holds them.
    CAudioObject *GetHitSound() const { return m_hitSound.Get(); }
    CAudioObject *GetCollapseSound() const { return m_collapseSound.Get(); }
    static constexpr const char *kFinalLine = "4729_67_007";
    static constexpr int32_t kStateCount = 4;
    static constexpr uint32_t kMissileLayer = 9;
    static constexpr int32_t kHitLinePriority = 2;
    static constexpr int32_t kFinalLinePriority = 3;
    static constexpr int32_t kTauntPriority = 1;
    static constexpr int32_t kLeftHandNode = 1111;
    static constexpr int32_t kRightHandNode = 2222;
    static void BindScript();

    explicit CGeekdorf(const AttributePacket &packet);
    ~CGeekdorf() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // The game object's life (Update in geekdorf_motion.cpp).
    void Update() override;
    void Resume() override;
    void Suspend() override;
    bool IsSuspended() override { return false; }
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;
    void SetPositionAndAngle(const RwV3d &position, float degrees);

    // ICollisionEventReceiver.
    uint32_t GetCollisionLayer() override;
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}

    // CDamageableObject.
    const char *GetName() const override { return GetInstanceName(); }
    void OnKilled() override;
    void ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force) override;

    // IRobotsClearedSource.
    bool AreRobotsCleared() const override { return m_robotsCleared; }

    // The fight.
    void ChangeState(int32_t state);
    void ChangeAnim(int32_t id);
    // The per-tick steps (geekdorf_motion.cpp).
    void UpdateHeading();
    void TryAttack(const RwV3d &facing);
    void FaceBoard(RwV3d &heading);
    void UpdateHands();
    void UpdateEnergyAttack();
    bool CanLaunchMissile() const;
    void LaunchMissile();
    void ShieldHit();
    void ProjectileHit(uint32_t amount, bool firedByPlayer);
    void SayHitLine();
    void SayTaunt();
    void SetHands(bool on);

    // State, read by the tests, the companions and the scripts.
    int32_t GetState() const { return m_state; }
    const std::string &GetStateSuffix(int32_t state) const { return m_suffixes[state]; }
    RpClump *GetStateClump(int32_t state) const { return state >= 0 && state < kStateCount ? m_clumps[state] : nullptr; }
    CGeekdorfAppearance *GetAppearance() const { return m_appearance.get(); }
    CGeekdorfPhysics *GetPhysics() const { return m_physics.get(); }
    CBoostBoard *GetBoard() const;
    CFatalityObject *GetHand(int i) const { return m_hands[i].get(); }
    CMapDot &GetMapDot() { return m_mapDot; }
    bool IsStopped() const { return m_stopped; }
    bool IsKilled() const { return m_killed; }
    bool IsRecoiling() const { return m_recoiling; }
    bool IsBusy() const { return m_busy; }
    bool IsAttacking() const { return m_attacking; }
    bool AreHandsOn() const { return m_handsOn; }
    bool IsSettling() const { return m_settling; }
    bool IsCameraTransitionOn() const { return m_cameraTransitionOn; }
    int32_t GetPathIndex() const { return m_pathIndex; }
    float GetCurrentSpeed() const { return m_currentSpeed; }
    uint32_t GetLastMissile() const { return m_lastMissile; }
    uint32_t GetLastTaunt() const { return m_lastTaunt; }
    uint32_t GetTauntWait() const { return m_tauntWait; }
    void SetLastMissile(uint32_t t) { m_lastMissile = t; }
    void SetTauntTime(uint32_t last, uint32_t wait)
    {
        m_lastTaunt = last;
        m_tauntWait = wait;
    }
    // The last line the boss asked the speech manager for, its priority and the count so far.
    const std::string &GetLastLine() const { return m_lastLine; }
    int32_t GetLastLinePriority() const { return m_lastLinePriority; }
    uint32_t GetLinesSaid() const { return m_linesSaid; }
    const SmoothedVector3 &GetHeadingSmoother() const { return m_heading; }

    // The attribute values (seconds arrive, milliseconds are kept; ranges are kept squared).
    struct Settings {
        float headingHalfLife = 0.5f;
        float phase1Speed = 0.5f;
        float phase2Speed = 0.5f;
        float phase3Speed = 1.0f;
        float phase3MaxSpeed = 1.5f;
        float phase3MinSpeed = 0.3f;
        float nearDistance = 50.0f;
        float farDistance = 200.0f;
        float speedStep = 0.01f;
        uint32_t rampTime = 2000;
        uint32_t cameraReleaseDelay = 1000;
        float hoverHeight = 2.0f;
        int32_t shieldHitDivisor = 3;
        uint32_t handsReenableDelay = 2000;
        int32_t recoilTime = 1000;
        float recoilBoost = 2.0f;
        uint32_t phasePoints[3] = {5000, 10000, 20000};
        int32_t phase1Health = 20;
        int32_t phase3Health = 20;
        float attackDistanceSquared = 100.0f;
        uint32_t attackInterval = 4000;
        int32_t attackTime = 1500;
        int32_t missileDamage = 0;
        uint32_t missileTimeA = 0;
        uint32_t missileInterval = 0;
        int32_t unused25 = 0;
        float missileSpeed = 0.0f;
        int32_t missileValueB = 0;
        uint32_t missileTimeC = 0;
        float innerEnergyRange = 20.0f;
        float outerEnergyRange = 40.0f;
        int32_t turnTime = 1000;
    };
    const Settings &GetSettings() const { return m_settings; }

    // Script methods.
    void ScriptGameUpdate() { Update(); }
    void ScriptSetPositionAndAngle(ScriptVector3 position, float degrees);
    int32_t ScriptGetCurrentState() { return m_state; }
    int32_t ScriptGetCurrentAnim();
    void ScriptChangeAnim(int32_t id);
    void ScriptChangeState(int32_t state);
    void ScriptStopMovement() { m_stopped = true; }
    void ScriptResumeMovement() { m_stopped = false; }
    bool ScriptHasBeenKilled() { return m_killed; }

private:
    void ReadClumps(const AttributePacket &packet);
    void EnterState(int32_t state);
    bool BoardPosition(RwV3d &out) const;
    RwFrame *CurrentFrame() const;
    void PlaySound(const CHeldAudioObject &sound);
    void StopSound(const CHeldAudioObject &sound);
    void Speak(const char *name, int32_t priority);
    void StartCameraTransition(const RwV3d &lookAt, bool immediate);
    void EndCameraTransition();
    void StepRecoil(float &speed);
    void StepPhase3Speed(float &speed);
    void Walk(float speed);
    void Settle();

    RpClump *m_clumps[kStateCount] = {};
    std::unique_ptr<CGeekdorfPhysics> m_physics;
    std::unique_ptr<CGeekdorfAppearance> m_appearance;
    SmoothedVector3 m_heading;
    Settings m_settings;
    float m_currentSpeed = 0.5f;
    uint32_t m_phase3Start = 0;
    bool m_cameraTransitionOn = false;
    bool m_settling = false;
    int32_t m_state = GEEKDORF_NO_STATE;
    std::string m_suffixes[kStateCount] = {"_PHASE1", "_DEATH1", "_PHASE2", "_PHASE3"};
    bool m_stopped = false;
    bool m_killed = false;
    CEntityLink m_board;
    std::unique_ptr<CFatalityObject> m_hands[2];
    bool m_handsOn = false;
    bool m_handsReenablePending = false;
    uint32_t m_lastShieldHit = 0;
    bool m_recoiling = false;
    uint32_t m_recoilStart = 0;
    int32_t m_pathIndex = 1;
    bool m_busy = true;
    uint32_t m_lastAttack = 0;
    bool m_hasAttacked = false;
    uint32_t m_attackStart = 0;
    bool m_attacking = false;
    CMapDot m_mapDot;
    uint32_t m_lastMissile = 0;
    uint32_t m_phase2Start = 0;
    bool m_robotsCleared = false;
    uint32_t m_lastTaunt = 0;
    uint32_t m_tauntWait = 1000;
    // The hit and collapse sounds as the level had them when the boss was made, and the owner id
    // they play under.
    CHeldAudioObject m_hitSound{kHitSound};
    CHeldAudioObject m_collapseSound{kCollapseSound};
    uint32_t m_soundOwner;
    std::string m_lastLine;
    int32_t m_lastLinePriority = 0;
    uint32_t m_linesSaid = 0;
};

// Names the boss library's class table, so that it is linked and registered.
size_t LinkGameBossClasses();
