// The game camera: one pose (its own frame's matrix) that every camera behaviour writes and the
// rest of the game reads, a view-window tangent, the mode with one behaviour per mode, an
// optional active shake and the look input the player's vehicle feeds. After every logic tick
// (running or paused) the current behaviour moves the pose; on every rendered frame the pose
// and view window go onto the engine camera, the render singleton draws the frame and the 3-D
// listener moves to the camera.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"

struct RwCamera;
struct RwFrame;
class CCamera;
class CCameraShaker;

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

// What the cameras need of the world around them, answered by the systems that have it.
struct CameraWorldHooks {
    // The position of a waypoint object; false when the object is none (or gone).
    bool (*waypointPosition)(IObject *waypoint, RwV3d &position) = nullptr;
    // The matrix of the object the player controls; false when there is none.
    bool (*followedObject)(RwMatrix &matrix) = nullptr;
    // The boat camera's behaviour, made by its own system; null leaves the mode without one.
    ICameraBehavior *(*createBoatBehavior)() = nullptr;
    // The linear velocity of the object the player controls; false when there is none.
    bool (*followedVelocity)(RwV3d &velocity) = nullptr;
    // Reports every sample of the main rail splines near the centre through the callback;
    // false when the level has no such splines.
    bool (*nearbySplineSamples)(const RwV3d &centre, float radius, void (*visit)(void *context, const RwV3d &sample),
                                void *context) = nullptr;
};
void SetCameraWorldHooks(const CameraWorldHooks &hooks);
const CameraWorldHooks &GetCameraWorldHooks();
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
    void SetShaker(CCameraShaker *shaker) { m_shaker = shaker; }
    CCameraShaker *GetShaker() const { return m_shaker; }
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

    CCameraShaker *m_shaker = nullptr;
    RwFrame *m_frame = nullptr;
    float m_tangent;
    int32_t m_mode = CAMERA_MODE_ONLAND;
    ICameraBehavior *m_behaviors[3] = {};
    float m_lookHorizontal = 0.0f;
    float m_lookVertical = 0.0f;
    bool m_active = false;
    bool m_globalPublished = false;
};
