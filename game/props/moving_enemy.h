// The moving enemy: a hazard that travels along a spline of the level, back and forth or round
// and round, its body driven there by keyframes, with an optional lethal zone and an animated
// model. While the player is within its chase distance it slides along its spline towards the
// player; a board with its shield up knocks it off the spline for good, after which its body
// moves freely and it no longer steers. Its place along the spline (the spline parameter, 0 to
// 1) is smoothed by a damper.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/matrix.h"
#include "game/enemies/damper.h"
#include "game/flow/scripted_game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>

class CAnimController;
class CFatalityObject;
class CPhysicsEntity;
struct RpClump;
struct RpSpline;

class CMovingEnemy : public CScriptedGameObject, public ICollisionEventReceiver {
public:
    static const char *TypeName() { return "CMovingEnemy"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdSecondsPerPass = 0,  // float: the seconds of one pass along the spline
        kCmdPingPong = 1,        // u32: reverse at the end instead of starting again
        kCmdFixedHeading = 2,    // u32: face the main track's direction near the spline's middle
        kCmdChaseFlag = 3,       // u32: stored
        kCmdChaseDistance = 4,   // float
        kCmdSpring = 5,          // float: the damper's spring
        kCmdDamping = 6,         // float: the damper's damping
        kCmdMaxRate = 7,         // float: the damper's largest step
    };
    static constexpr uint32_t kCollisionLayer = 12;
    static constexpr float kDefaultParameterStep = 0.000005f;
    static constexpr float kDefaultSpring = 2.0f;
    static constexpr float kDefaultDamping = 3.0f;
    static constexpr float kDefaultMaxRate = 10.0f;
    static constexpr float kDefaultChaseDistanceSquared = 2500.0f;
    // How far along the spline a chase looks for a point nearer to the player.
    static constexpr float kChaseProbe = 0.01f;
    // The knock-off: straight up at this speed, and along the fixed heading at the other.
    static constexpr float kKnockOffLift = 9.0f;
    static constexpr float kKnockOffSpeed = 30.0f;
    static constexpr float kAnimationStep = 0.02f;

    explicit CMovingEnemy(const AttributePacket &packet);
    ~CMovingEnemy() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Update() override;
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override;
    void RegisterScriptInstance() override;
    // The body's position (the placement's without a body).
    void GetPosition3d(RwV3d &out) override;
    // The view test takes the body's position, with the (empty) sphere of the enemy.
    void GetBoundingSphere(RwSphere &out) override;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    // A shielded player's board knocks the enemy off its spline.
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *) override {}

    // Off the spline: the body becomes dynamic and flies off, the lethal zone goes.
    void KnockOff();

    bool IsChasing() const { return m_chasing; }
    bool IsKnockedOff() const { return m_knockedOff; }

    CAnimController *GetAnimController() const { return m_animController; }
    RpClump *GetVisualClump() const { return m_visualClump; }
    RpClump *GetHullClump() const { return m_hullClump; }
    CPhysicsEntity *GetBody() const { return m_body; }
    CFatalityObject *GetFatalityObject() const { return m_fatality; }
    const RpSpline *GetSpline() const { return m_spline; }
    float GetParameterStep() const { return m_parameterStep; }
    bool IsPingPong() const { return m_pingPong; }
    int32_t GetDirection() const { return m_direction; }
    bool HasFixedHeading() const { return m_fixedHeading; }
    const RwV3d &GetFixedDirection() const { return m_fixedDirection; }
    const CDamper &GetDamper() const { return m_damper; }
    float GetSpring() const { return m_spring; }
    float GetDamping() const { return m_dampingValue; }
    float GetDamperMaxRate() const { return m_damperMaxRate; }
    bool GetChaseFlag() const { return m_chaseFlag; }
    float GetChaseDistanceSquared() const { return m_chaseDistanceSquared; }

private:
    void LoadClumps(const AttributePacket &packet);
    void ReadOwnSection(const AttributePacket &packet);
    // The fixed direction: spline manager 0's track direction nearest to the spline's middle.
    void TakeFixedDirection();
    // Towards the player while within the chase distance; false when not chasing.
    bool Chase();
    // The next target of a pass along the spline.
    void Travel();
    // The spline's frame at the damper's value, turned as the heading asks.
    bool SplineMatrix(RwMatrix &out) const;

    CAnimController *m_animController = nullptr;
    RpClump *m_visualClump = nullptr;
    RpClump *m_hullClump = nullptr;
    CPhysicsEntity *m_body = nullptr;
    CFatalityObject *m_fatality = nullptr;
    RpSpline *m_spline = nullptr;
    float m_parameterStep = kDefaultParameterStep;
    bool m_pingPong = false;
    int32_t m_direction = 1;
    bool m_fixedHeading = false;
    RwV3d m_fixedDirection = {0.0f, 0.0f, 0.0f};
    CDamper m_damper;
    float m_spring = kDefaultSpring;
    float m_dampingValue = kDefaultDamping;
    float m_damperMaxRate = kDefaultMaxRate;
    bool m_chaseFlag = false;
    bool m_chasing = false;
    float m_chaseDistanceSquared = kDefaultChaseDistanceSquared;
    bool m_knockedOff = false;
    RwSphere m_boundingSphere = {{0.0f, 0.0f, 0.0f}, 0.0f};
};
