// The cut-scene camera (looks from one scripted waypoint at another with a scripted field of
// view), the on-foot camera (orbits behind and above the followed object and turns with the
// player's look input) and the camera shaker (a level entity that wobbles the pose for a while
// after every camera update once a script calls Shake).
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "render/camera.h"

// The common base: the camera's matrix and its LookAt.
class CCameraBehaviorHelper : public ICameraBehavior, public IObject {
public:
    static RwMatrix *GetCameraMatrix();
};

class CCameraBehaviorCutscene : public CCameraBehaviorHelper {
public:
    static const char *GetScriptTypeName() { return "CCameraBehaviorCutscene*"; }
    static constexpr const char *kGlobalName = "CCameraCutscene";
    static void BindScript();

    CCameraBehaviorCutscene();
    ~CCameraBehaviorCutscene() override;

    void HandleAttributes(const AttributePacket &) override {}
    void Enter(CCamera *) override {}
    // Looks from the eye waypoint at the aim waypoint; with either missing (or gone) the camera
    // keeps its pose.
    void Update(CCamera *camera) override;
    void Apply(RwCamera *) override {}
    void Render(RwCamera *) override {}
    void SetEyeWaypoint(IObject *waypoint) override { m_eye = waypoint; }
    void SetAimWaypoint(IObject *waypoint) { m_aim = waypoint; }
    // Degrees: tangent = tan(value).
    void SetFOV(float degrees);
    float GetTangent() const { return m_tangent; }

    void ScriptSetEyeWaypoint(IObject *waypoint) { SetEyeWaypoint(waypoint); }

private:
    IObject *m_eye = nullptr;
    IObject *m_aim = nullptr;
    float m_tangent = 1.0f;
};

// A vector eased towards its goal each step: state = goal + (state - goal) x factor, snapped to
// the goal once the squared difference is at most 0.0001.
struct CameraSmoother {
    float factor;
    RwV3d state;
    const RwV3d &Update(const RwV3d &goal)
    {
        state.x = goal.x + (state.x - goal.x) * factor;
        state.y = goal.y + (state.y - goal.y) * factor;
        state.z = goal.z + (state.z - goal.z) * factor;
        const float dx = state.x - goal.x, dy = state.y - goal.y, dz = state.z - goal.z;
        if (dx * dx + dy * dy + dz * dz <= 0.0001f)
            state = goal;
        return state;
    }
};

class CCameraBehaviorOnLand : public CCameraBehaviorHelper {
public:
    static constexpr uint32_t kCastLayer = 8;

    void HandleAttributes(const AttributePacket &) override {}
    void Enter(CCamera *camera) override;
    void Update(CCamera *camera) override;
    void Apply(RwCamera *) override {}
    void Render(RwCamera *) override {}
    // The view jumps to the waypoint and eases back.
    void SetEyeWaypoint(IObject *waypoint) override;

    const RwV3d &GetEye() const { return m_eye; }
    const RwV3d &GetTarget() const { return m_target; }

private:
    RwV3d m_eye = {0.0f, 0.0f, 0.0f};
    RwV3d m_target = {0.0f, 0.0f, 0.0f};
    CameraSmoother m_eyeSmoother = {0.95483867f, {0.0f, 0.0f, 0.0f}};  // 0.5 ^ (1/15)
    CameraSmoother m_aimSmoother = {0.95483867f, {0.0f, 0.0f, 0.0f}};
    float m_height = 0.0f;
    float m_minHeight = 0.5f;
    float m_maxHeight = 1.5f;
    float m_startHeight = 0.5f;
    float m_heightSpeed = 0.05f;
    float m_turnSpeed = 6.0f;
    float m_distance = 2.0f;
    // Whether an object was followed since Enter: once it is gone the view stays where it was
    // rather than swinging to the origin.
    bool m_followed = false;
};

class CCameraShaker : public RWS::CAttributeHandler,
                      public RWS::CSystemCommands,
                      public RWS::LinearAllocationPolicy,
                      public CCameraBehaviorHelper {
public:
    static const char *TypeName() { return "CCameraShaker"; }
    static const char *GetScriptTypeName() { return "CCameraShaker*"; }
    static void BindScript();

    explicit CCameraShaker(const AttributePacket &packet);
    ~CCameraShaker() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // Becomes the camera's active shaker (replacing any other) for its duration.
    void Shake();
    void Enter(CCamera *) override {}
    void Update(CCamera *camera) override;
    void Apply(RwCamera *) override {}
    void Render(RwCamera *) override {}
    void SetEyeWaypoint(IObject *) override {}

    float GetRemaining() const { return m_remaining; }
    float GetDecay() const { return m_decay; }
    float GetDuration() const { return m_duration; }

private:
    float m_decay = 0.05f;
    float m_firstFrequency = 10.0f;
    float m_secondFrequency = 12.0f;
    float m_firstAmplitude = 4.0f;
    float m_secondAmplitude = 4.0f;
    float m_duration = 1.0f;
    float m_remaining = 0.0f;
};
