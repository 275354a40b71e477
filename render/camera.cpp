/*
 * Keeps the game's view: a frame holds the camera's pose, and the behaviour for the current mode
 * decides it. Activate subscribes to the tick and render events and creates the behaviours;
 * Deactivate undoes this. PostTick lets the behaviour and then the shaker change the pose; Render
 * lends the frame to the engine camera, draws and places the audio listener. The cut-scene
 * behaviour looks from one waypoint to another, while the on-foot one orbits the followed object
 * and eases its movement; both write the pose through LookAt. A behaviour slot may be empty, so it
 * is tested before use.
 */
#include "render/camera.h"

#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "framework/maths/sphere_cast.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "render/render_services.h"
#include "render/wb_render.h"
#include "framework/binder/script_binder.h"

#include <cmath>

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void BehaviorRenderThunk(void *owner, RwCamera *camera) { static_cast<CCamera *>(owner)->RenderBehavior(camera); }

// The pose the camera has while it has no frame (an engine that could not make one).
RwMatrix g_fallbackMatrix = [] {
    RwMatrix m{};
    m.right.x = m.up.y = m.at.z = 1.0f;
    return m;
}();

}  // namespace

bool CameraWaypointPosition(IObject *waypoint, RwV3d &position)
{
    // Script tables hold bare addresses: only an object still listed as live is asked.
    const auto positionOf = GetRenderServices().camera.waypointPosition;
    if (!waypoint || !IObject::IsLiveObject(waypoint) || !positionOf)
        return false;
    return positionOf(waypoint, position);
}

void CCamera::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CCamera>(type, &CCamera::ScriptSetMode, "SetMode");
    binder->AddMethod<CCamera>(type, &CCamera::SetEyeWaypoint, "SetEyeWaypoint");
    binder->AddConstant(type, float(CAMERA_MODE_BOAT), "CAMERA_MODE_BOAT");
    binder->AddConstant(type, float(CAMERA_MODE_CUTSCENE), "CAMERA_MODE_CUTSCENE");
    binder->AddConstant(type, float(CAMERA_MODE_ONLAND), "CAMERA_MODE_ONLAND");
}

CCamera::CCamera() : m_tangent(std::tan(60.0f * 3.14159265f / 180.0f))
{
    m_frame = RwFrameCreate();
}

CCamera::~CCamera()
{
    Deactivate();
    if (m_frame) {
        RwFrameDestroy(m_frame);
        m_frame = nullptr;
    }
}

// The fallback is one object shared by frameless cameras; with it callers need no null test and
// LookAt can write as usual.
RwMatrix *CCamera::GetMatrix() { return m_frame ? RwFrameGetMatrix(m_frame) : &g_fallbackMatrix; }

void CCamera::MarkMatrixChanged()
{
    // Code that writes the matrix must call this afterwards, or objects attached to the frame keep
    // working from the old pose.
    if (m_frame)
        RwFrameUpdateObjects(m_frame);
}

void CCamera::OnBehaviorAcquired(const AttributePacket &) { Activate(); }
void CCamera::OnBehaviorReleased() { Deactivate(); }

void CCamera::Activate()
{
    if (m_active)
        return;
    m_active = true;
    // Both tick events are taken, so the camera is still updated while the game is paused.
    RunningPostTickEvent.AddDelegate(this, &CCamera::PostTick, 0);
    PausedPostTickEvent.AddDelegate(this, &CCamera::PostTick, 0);
    CameraRenderEvent.AddDelegate(this, &CCamera::Render, 0);
    DirectorsCameraRenderEvent.AddDelegate(this, &CCamera::RenderDirectors, 0);
    // The boat behaviour comes from a hook that may not be set, so its slot can stay null.
    const auto createBoat = GetRenderServices().camera.createBoatBehavior;
    m_behaviors[CAMERA_MODE_BOAT] = createBoat ? createBoat() : nullptr;
    m_behaviors[CAMERA_MODE_CUTSCENE] = new CCameraBehaviorCutscene();
    m_behaviors[CAMERA_MODE_ONLAND] = new CCameraBehaviorOnLand();
    if (CWbRender *const render = CWbRender::GetExisting())
        render->SetBehaviorRender(BehaviorRenderThunk, this);
    const char *const name = GetInstanceName();
    if (name && *name) {
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), name);
        m_globalPublished = true;
    }
}

void CCamera::Deactivate()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_globalPublished) {
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
        m_globalPublished = false;
    }
    // Callbacks are cut off before the behaviours are deleted, so no event or render pass can
    // reach a freed one.
    RunningPostTickEvent.RemoveDelegate(this, &CCamera::PostTick);
    PausedPostTickEvent.RemoveDelegate(this, &CCamera::PostTick);
    CameraRenderEvent.RemoveDelegate(this, &CCamera::Render);
    DirectorsCameraRenderEvent.RemoveDelegate(this, &CCamera::RenderDirectors);
    if (CWbRender *const render = CWbRender::GetExisting())
        render->SetBehaviorRender(nullptr, nullptr);
    for (ICameraBehavior *&behavior : m_behaviors) {
        delete behavior;
        behavior = nullptr;
    }
}

void CCamera::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        int32_t value = 0;
        // 1 picks the cut-scene mode and any other number the boat mode; the on-land mode cannot
        // be chosen here. The mode is written directly, so Enter is not run as it is in SetMode.
        if (command.GetCommandId() == kCmdMode && command.ReadInt32(value))
            m_mode = value == 1 ? CAMERA_MODE_CUTSCENE : CAMERA_MODE_BOAT;
    }
    for (ICameraBehavior *behavior : m_behaviors)
        if (behavior)
            behavior->HandleAttributes(packet);
}

ICameraBehavior *CCamera::GetBehavior(int32_t mode) const
{
    return mode >= 0 && mode < 3 ? m_behaviors[mode] : nullptr;
}

ICameraBehavior *CCamera::GetCurrentBehavior() const { return GetBehavior(m_mode); }

void CCamera::SetMode(int32_t mode)
{
    // Setting the current mode again does nothing, so Enter does not restart a behaviour that is
    // already running.
    if (mode < 0 || mode > 2 || mode == m_mode)
        return;
    m_mode = mode;
    if (ICameraBehavior *const behavior = GetCurrentBehavior())
        behavior->Enter(this);
}

void CCamera::SetEyeWaypoint(IObject *waypoint)
{
    if (ICameraBehavior *const behavior = GetCurrentBehavior())
        behavior->SetEyeWaypoint(waypoint);
}

void CCamera::LookAt(const RwV3d &target, const RwV3d &eye, const RwV3d &up)
{
    RwMatrix *const m = GetMatrix();
    RwV3d at = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
    RwV3dNormalize(&at, &at);
    RwV3d right;
    RwV3dCrossProduct(&right, &up, &at);
    // A squared length under 0.001 means the view lies within about 1.8 degrees of a unit up
    // vector. The cross product is then too short to give a steady direction, so the x axis stands
    // in.
    if (right.x * right.x + right.y * right.y + right.z * right.z < 0.001f)
        right = {1.0f, 0.0f, 0.0f};
    else
        RwV3dNormalize(&right, &right);
    RwV3d newUp;
    RwV3dCrossProduct(&newUp, &at, &right);
    RwV3dNormalize(&newUp, &newUp);
    m->right = right;
    m->up = newUp;
    m->at = at;
    m->pos = eye;
    RwMatrixUpdate(m);
    MarkMatrixChanged();
}

void CCamera::RenderBehavior(RwCamera *camera)
{
    if (ICameraBehavior *const behavior = GetCurrentBehavior())
        behavior->Render(camera);
}

void CCamera::PostTick()
{
    if (ICameraBehavior *const behavior = GetCurrentBehavior())
        behavior->Update(this);
    // The shaker runs after the behaviour, whose LookAt would otherwise overwrite its change.
    if (m_shaker)
        m_shaker->Update(this);
    RwMatrix *const m = GetMatrix();
    // A copy, so the source is not overwritten while the result is written. Renewing the axes each
    // tick keeps rounding and shaking from skewing them.
    const RwMatrix pose = *m;
    RwMatrixOrthoNormalize(m, &pose);
    MarkMatrixChanged();
}

void CCamera::Render(RwCamera *camera)
{
    if (!camera)
        return;
    RwFrame *const remembered = RwCameraGetFrame(camera);
    if (m_frame)
        RwCameraSetFrame(camera, m_frame);
    SetCameraViewWindow(m_tangent, camera);
    if (ICameraBehavior *const behavior = GetCurrentBehavior())
        behavior->Apply(camera);
    if (CWbRender *const render = CWbRender::GetExisting())
        render->DoRender(camera);
    // Done while the camera still has this object's frame, so the listener gets the pose just
    // drawn; the camera's own frame goes back on afterwards.
    SetAudioListenerFromCamera(camera);
    RwCameraSetFrame(camera, remembered);
}

void CCamera::RenderDirectors(RwCamera *camera)
{
    if (!camera)
        return;
    // Unlike Render, this neither attaches the frame nor sets the view window. It also runs
    // Update, so a behaviour's smoothing moves on with each call.
    if (ICameraBehavior *const behavior = GetCurrentBehavior()) {
        behavior->Update(this);
        behavior->Apply(camera);
    }
    if (CWbRender *const render = CWbRender::GetExisting())
        render->DoRender(camera);
    SetAudioListenerFromCamera(camera);
}

// The behaviours' common base.

RwMatrix *CCameraBehaviorHelper::GetCameraMatrix()
{
    CCamera *const camera = CCamera::GetExisting();
    return camera ? camera->GetMatrix() : nullptr;
}

// The cut-scene camera.

void CCameraBehaviorCutscene::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using S = CCameraBehaviorCutscene;
    binder->CreateClassTable(type);
    binder->AddMethod<S>(type, &S::ScriptSetEyeWaypoint, "SetEyeWaypoint");
    binder->AddMethod<S>(type, &S::SetAimWaypoint, "SetAimWaypoint");
    binder->AddMethod<S>(type, &S::SetFOV, "SetFOV");
}

CCameraBehaviorCutscene::CCameraBehaviorCutscene()
{
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), kGlobalName);
}

CCameraBehaviorCutscene::~CCameraBehaviorCutscene() { CScriptBinder::GetInstance()->RemoveGlobal(kGlobalName); }

// 45 degrees gives 1.0. The camera gets the value at the next Update that finds both waypoints.
void CCameraBehaviorCutscene::SetFOV(float degrees) { m_tangent = std::tan(degrees * kDegrees); }

void CCameraBehaviorCutscene::Update(CCamera *camera)
{
    RwV3d eye, aim;
    if (!camera || !CameraWaypointPosition(m_eye, eye) || !CameraWaypointPosition(m_aim, aim))
        return;
    camera->LookAt(aim, eye, RwV3d{0.0f, 1.0f, 0.0f});
    camera->SetViewWindowTangent(m_tangent);
}

// The on-foot camera.

void CCameraBehaviorOnLand::Enter(CCamera *camera)
{
    if (!camera)
        return;
    // Drops input gathered under the former mode, which would turn the view at once.
    camera->SetLookInput(0.0f, 0.0f);
    m_height = m_startHeight;
    camera->SetViewWindowTangent(1.0f);
    const RwMatrix *const m = camera->GetMatrix();
    // Starts from the present pose, so a change of mode does not make the eye jump.
    m_eye = m->pos;
    m_eyeSmoother.state = m_eye;
    const float factor = std::pow(0.5f, 0.2f);
    m_eyeSmoother.factor = factor;
    m_aimSmoother.factor = factor;
    m_target = m->at;
    RwMatrix followed;
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    if (hooks.followedObject && hooks.followedObject(followed)) {
        if (m->at.y < 0.0f) {
            // Follows the line of sight down to height 0: from eye (0, 10, 0) with at (0, -0.5,
            // 0.87), t is 20 and the target is (0, 0, 17.4). The aim thus starts where the camera
            // already looks.
            const float t = -m_eye.y / m->at.y;
            m_target = {m_eye.x + m->at.x * t, 0.0f, m_eye.z + m->at.z * t};
        } else {
            m_target = followed.pos;
        }
    }
    m_aimSmoother.state = m_target;
}

void CCameraBehaviorOnLand::Update(CCamera *camera)
{
    if (!camera)
        return;
    RwV3d t = {0.0f, 0.0f, 0.0f};
    RwMatrix followed;
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    // Without a followed object (none yet, or gone) the view orbits the point above the origin.
    if (hooks.followedObject && hooks.followedObject(followed))
        t = followed.pos;
    t.y += 1.0f;
    // Keeps the eye's direction from the target but sets its distance to m_distance, so the eye is
    // dragged along or pushed back as the object moves.
    RwV3d away = Sub(m_eye, t);
    const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    if (length > 0.0f) {
        away.x /= length;
        away.y /= length;
        away.z /= length;
    }
    m_eye = {t.x + m_distance * away.x, t.y + m_distance * away.y, t.z + m_distance * away.z};
    m_target = t;

    float horizontal = 0.0f, vertical = 0.0f;
    camera->GetLookInput(horizontal, vertical);
    // Cleared once read, so one input turns the view a single time.
    camera->SetLookInput(0.0f, 0.0f);
    m_height += m_heightSpeed * 0.0f;
    m_height = m_height < m_minHeight ? m_minHeight : (m_height > m_maxHeight ? m_maxHeight : m_height);
    // About the vertical axis through the target.
    const float angle = horizontal * m_turnSpeed * kDegrees;
    const float c = std::cos(angle), s = std::sin(angle);
    const RwV3d offset = Sub(m_eye, m_target);
    // An offset of (0, 5) in x and z turned by 90 degrees becomes (5, 0).
    m_eye = {m_target.x + offset.x * c + offset.z * s, m_eye.y, m_target.z - offset.x * s + offset.z * c};
    m_eye.y = m_target.y + m_height;

    RwV3d end;
    // Cast from the target out to the eye. The result is stored in m_eye, so the next Update
    // starts from the corrected place.
    SlideSphereCast(&end, m_target, m_eye, 0.1f, 2, kCastLayer);
    m_eye = end;

    // The eased points go to LookAt alone; m_eye and m_target stay exact, so the lag does not feed
    // back into the orbit.
    const RwV3d eased = m_eyeSmoother.Update(m_eye);
    const RwV3d aim = m_aimSmoother.Update(m_target);
    camera->LookAt(aim, eased, RwV3d{0.0f, 1.0f, 0.0f});
}

void CCameraBehaviorOnLand::SetEyeWaypoint(IObject *waypoint)
{
    RwV3d position;
    // Moves the smoother's state alone: the view starts from the waypoint and eases back to the
    // orbit. The waypoint itself is not kept.
    if (CameraWaypointPosition(waypoint, position))
        m_eyeSmoother.state = position;
}
