// The game camera: one pose (its own frame's matrix) that every camera behaviour writes and the
// rest of the game reads, a view-window tangent, the mode with one behaviour per mode, an
// optional active shake and the look input the player's vehicle feeds. After every logic tick
// (running or paused) the current behaviour moves the pose; on every rendered frame the pose
// and view window go onto the engine camera, the render singleton draws the frame and the 3-D
// listener moves to the camera. The camera makes its own cut-scene and on-foot behaviours; the
// board-follow one comes from its own system.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"

struct RwCamera;
struct RwFrame;
class CCamera;

enum CameraMode : int32_t {
    CAMERA_MODE_BOAT = 0,
    CAMERA_MODE_CUTSCENE = 1,
    CAMERA_MODE_ONLAND = 2,
};

class ICameraBehavior {
public:
    virtual ~ICameraBehavior() = default;
    virtual void HandleAttributes(const AttributePacket &packet) = 0;
    // The camera switched to this behaviour's mode.
    virtual void Enter(CCamera *camera) = 0;
    // Once per logic tick while current.
    virtual void Update(CCamera *camera) = 0;
    // Every frame before drawing.
    virtual void Apply(RwCamera *camera) = 0;
    // Twice per frame, from the transparent and the additive passes.
    virtual void Render(RwCamera *camera) = 0;
    virtual void SetEyeWaypoint(IObject *waypoint) = 0;
};

// The waypoint's position while it lives; false for none, a dead one or an unknown kind.
bool CameraWaypointPosition(IObject *waypoint, RwV3d &position);

class CCamera : public CBehaviorSingleton<CCamera, 7>, public IObject {
public:
    static const char *TypeName() { return "CCamera"; }
    static const char *GetScriptTypeName() { return "CCamera*"; }
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdMode = 0,  // i32: 1 the cut-scene camera, else the board camera
    };
    static void BindScript();

    ~CCamera() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // Command 0 sets the mode silently (1 cut-scene, anything else boat); then every behaviour
    // reads the packet.
    void HandleAttributes(const AttributePacket &packet) override;
    void OnBehaviorAcquired(const AttributePacket &packet) override;
    void OnBehaviorReleased() override;

    // Activation: the four delegates, the three behaviours, the script global.
    void Activate();
    void Deactivate();
    bool IsActive() const { return m_active; }

    int32_t GetMode() const { return m_mode; }
    // Ignored unless 0..2 and a change; else the new behaviour's Enter runs.
    void SetMode(int32_t mode);
    void ScriptSetMode(int mode) { SetMode(mode); }
    ICameraBehavior *GetCurrentBehavior() const;
    ICameraBehavior *GetBehavior(int32_t mode) const;
    // The board-follow behaviour (mode 0), current or not; null without one.
    ICameraBehavior *GetBoatBehavior() const { return GetBehavior(CAMERA_MODE_BOAT); }
    void SetEyeWaypoint(IObject *waypoint);

    RwMatrix *GetMatrix();
    RwFrame *GetFrame() const { return m_frame; }
    void MarkMatrixChanged();
    // The active shake: a behaviour that moves the pose after the current one, or null.
    void SetShaker(ICameraBehavior *shaker) { m_shaker = shaker; }
    ICameraBehavior *GetShaker() const { return m_shaker; }
    void SetViewWindowTangent(float tangent) { m_tangent = tangent; }
    float GetViewWindowTangent() const { return m_tangent; }
    void SetLookInput(float horizontal, float vertical)
    {
        m_lookHorizontal = horizontal;
        m_lookVertical = vertical;
    }
    void GetLookInput(float &horizontal, float &vertical) const
    {
        horizontal = m_lookHorizontal;
        vertical = m_lookVertical;
    }
    void LookAt(const RwV3d &target, const RwV3d &eye, const RwV3d &up);
    void LookAt(const RwV3d &target, const RwV3d &eye) { LookAt(target, eye, RwV3d{0.0f, 1.0f, 0.0f}); }
    void RenderBehavior(RwCamera *camera);

    // The per-tick update (running and paused ticks) and the frame's drawing.
    void PostTick();
    void Render(RwCamera *camera);
    void RenderDirectors(RwCamera *camera);

private:
    friend class CSingleton<CCamera, 7>;
    CCamera();

    ICameraBehavior *m_shaker = nullptr;
    RwFrame *m_frame = nullptr;
    float m_tangent;
    int32_t m_mode = CAMERA_MODE_ONLAND;
    ICameraBehavior *m_behaviors[3] = {};
    float m_lookHorizontal = 0.0f;
    float m_lookVertical = 0.0f;
    bool m_active = false;
    bool m_globalPublished = false;
};

// The cut-scene camera looks from one scripted waypoint at another with a scripted field of
// view; the on-foot camera orbits behind and above the followed object and turns with the
// player's look input.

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
};
