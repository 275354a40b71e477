// Pads: level objects the board drives over. Every part of a pad's clump becomes a trigger on
// collision layer 14; the pad keeps its overlaps current with the collision handler every
// physics step, so that a contact with the board hands the board one pad effect (speed,
// shield, jump; the weapon pads' types 3 to 5). The jump pad also flies the board along an
// arc to its target waypoint.
#pragma once

#include "framework/entities/linear_allocation_policy.h"
#include "game/flow/scripted_game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <string>
#include <vector>

class CBoostBoard;
class CWbRender;
class pkShapePhantom;
struct RpClump;
struct RwCamera;

class CPad : public CScriptedGameObject,
             public IGivesPadEffect,
             public ICollisionEventReceiver,
             public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CPad"; }
    static void BindScript();
    // The commands of its attributes: the weapon settings a weapon pad hands out.
    enum Command : uint32_t {
        kCmdAmmunition = 0,   // u32
        kCmdDamage = 1,       // u32
        kCmdLife = 2,         // float, seconds
        kCmdInterval = 3,     // float, seconds
        kCmdMountBone = 4,    // u32
        kCmdSpeed = 5,        // float
        kCmdBlastRadius = 6,  // float
        kCmdTurnRate = 7,     // float
        kCmdSteerTime = 8,    // float, seconds
    };

    // The type of the base pad, which no receiver acts on.
    static constexpr int32_t kNoPadEffect = 6;

    explicit CPad(const AttributePacket &packet, int32_t type = kNoPadEffect);
    ~CPad() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_centre; }
    bool IsSuspended() override { return false; }
    void OnPrePhysicsStep() override;
    void ReSpawn() override {}

    int GetPadEffect(ICollisionEventReceiver *) override { return m_type; }
    uint32_t GetCollisionLayer() override { return 14; }
    // The player's board touching a weapon pad takes the pad's weapon settings.
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    int32_t GetPadType() const { return m_type; }
    const RwV3d &GetPadCentre() const { return m_centre; }
    size_t GetPhantomCount() const { return m_phantoms.size(); }
    // The weapon settings (index, blast radius, damage, life, interval, speed, bone, turn rate,
    // steer time, ammunition), kept for the board's weapons.
    const uint32_t *GetWeaponSettings() const { return m_weapon; }

    // The pad's own copy of its clump, null when the level gave it none.
    RpClump *GetPadClump() const { return m_clump; }
    // Hands the weapon settings to the level's board (weapon pads only).
    void GiveWeaponToBoard();

protected:
    void BuildPhantoms();
    void DropPhantoms();
    // The script class name of the concrete pad.
    virtual const char *ScriptClassName() const { return "CPad*"; }

    // The pad's shape: its triggers are made from it; the level shows the pad by models of its own.
    RpClump *m_clump = nullptr;
    std::vector<pkShapePhantom *> m_phantoms;
    bool m_phantomsInWorld = false;
    int32_t m_type;
    RwV3d m_centre = {0.0f, 0.0f, 0.0f};
    uint32_t m_weapon[10] = {};
};

#define BRONTAVAX_DECLARE_PAD(Name, Type, Weapon)                                         \
    class Name : public CPad {                                                          \
    public:                                                                             \
        static const char *TypeName() { return #Name; }                                \
        static void BindScript();                                                       \
        explicit Name(const AttributePacket &packet) : CPad(packet, Type)               \
        {                                                                               \
            m_weapon[0] = Weapon;                                                       \
        }                                                                               \
        const char *GetTypeName() const override { return TypeName(); }                 \
        const char *GetClassName() const override { return TypeName(); }                \
                                                                                        \
    protected:                                                                          \
        const char *ScriptClassName() const override { return #Name "*"; }             \
    };

BRONTAVAX_DECLARE_PAD(CSpeedPad, 0, 0)
BRONTAVAX_DECLARE_PAD(CShieldPad, 1, 0)
BRONTAVAX_DECLARE_PAD(CMachineGunPad, 3, 0)
BRONTAVAX_DECLARE_PAD(CMissilePad, 4, 1)
BRONTAVAX_DECLARE_PAD(CSmartBombPad, 5, 2)
#undef BRONTAVAX_DECLARE_PAD

class CJumpPad : public CPad {
public:
    static const char *TypeName() { return "CJumpPad"; }
    static void BindScript();
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdTarget = 0,          // text: the waypoint the pad launches towards
        kCmdArcFactor = 1,       // float
        kCmdShowTrajectory = 2,  // u32: nonzero draws the flights for the board
        kCmdRelease = 3,         // i32: releases the pad at that level
    };
    // Jump pads launch at most once in this many milliseconds, all together.
    static constexpr uint32_t kRelaunchMs = 250;

    // The board nearer than this (squared distance) sees the pad's flights drawn.
    static constexpr float kTrajectoryRangeSquared = 20000.0f;

    explicit CJumpPad(const AttributePacket &packet);
    ~CJumpPad() override;
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // Launches the board unless a jump pad launched within 250 ms of game time, or the game
    // clock has not yet run 250 ms when none has (the board still gets the jump effect then); a
    // pad without a target gives no effect at all.
    int GetPadEffect(ICollisionEventReceiver *receiver) override;
    // Flight from the matrix position to the target at the board's speed, at least the base
    // top speed.
    void Launch(const RwMatrix &board, const RwV3d &velocity, float baseTopSpeed);
    // The offset from the start position after t seconds of flight.
    RwV3d GetJumpOffset(float t) const;
    void EndJump();
    void Release();

    bool HasTarget() const { return m_hasTarget; }
    void SetTarget(const RwV3d &target);
    const RwV3d &GetStartPosition() const { return m_start; }
    float GetFlightTime() const { return m_flightTime; }
    const RwV3d &GetLaunchVelocity() const { return m_launchVelocity; }
    bool IsLaunched() const { return m_launched; }
    float GetArcFactor() const { return m_arcFactor; }
    // Draws the flights of the four speed levels after the world every frame (on), or stops.
    void SetShowTrajectory(bool on);
    bool IsShowingTrajectory() const { return m_showTrajectory; }
    CBoostBoard *GetBoundBoard() const { return m_boundBoard; }
    // While no launch runs and the bound board is near: a launch from the pad towards the target
    // at each speed level's top speed, drawn as a debug line strip (green, yellow, orange, red).
    // The last of them stays in the pad until the board's own launch.
    void DrawTrajectory(RwCamera *camera);
    // Forgets the last launch of any pad, as at the program's start (for tests).
    static void ResetLaunchClock();

protected:
    const char *ScriptClassName() const override { return "CJumpPad*"; }

private:
    bool ResolveTarget();

    std::string m_targetName;
    bool m_hasTarget = false;
    RwV3d m_target = {0.0f, 0.0f, 0.0f};
    RwV3d m_start = {0.0f, 0.0f, 0.0f};
    RwV3d m_launchVelocity = {0.0f, 0.0f, 0.0f};
    float m_flightTime = 0.0f;
    float m_arcFactor = 2.0f;
    bool m_showTrajectory = false;
    CBoostBoard *m_boundBoard = nullptr;
    // The render singleton the drawing hangs on; the scene's, which may go before the pad.
    CWbRender *m_trajectoryRender = nullptr;
    RwMatrix m_drawMatrix;
    bool m_launched = false;
    int32_t m_releaseLevel = 0;
};
