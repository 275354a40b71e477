#include "render/camera.h"

#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/vector.h"
#include "framework/levels/level_scene.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "render/camera_behavior.h"
#include "render/wb_render.h"
#include "framework/binder/script_binder.h"

#include <cmath>

namespace {

CameraWorldHooks g_hooks;

void BehaviorRenderThunk(void *owner, RwCamera *camera) { static_cast<CCamera *>(owner)->RenderBehavior(camera); }

// The pose the camera has while it has no frame (an engine that could not make one).
RwMatrix g_fallbackMatrix = [] {
    RwMatrix m{};
    m.right.x = m.up.y = m.at.z = 1.0f;
    return m;
}();

}  // namespace

void SetCameraWorldHooks(const CameraWorldHooks &hooks) { g_hooks = hooks; }
const CameraWorldHooks &GetCameraWorldHooks() { return g_hooks; }

bool CameraWaypointPosition(IObject *waypoint, RwV3d &position)
{
    // Script tables hold bare addresses: only an object still listed as live is asked.
    if (!waypoint || !IObject::IsLiveObject(waypoint) || !g_hooks.waypointPosition)
        return false;
    return g_hooks.waypointPosition(waypoint, position);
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

RwMatrix *CCamera::GetMatrix() { return m_frame ? RwFrameGetMatrix(m_frame) : &g_fallbackMatrix; }

void CCamera::MarkMatrixChanged()
{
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
    SetLevelSceneCameraDraws(true);
    RunningPostTickEvent.AddDelegate(this, &CCamera::PostTick, 0);
    PausedPostTickEvent.AddDelegate(this, &CCamera::PostTick, 0);
    CameraRenderEvent.AddDelegate(this, &CCamera::Render, 0);
    DirectorsCameraRenderEvent.AddDelegate(this, &CCamera::RenderDirectors, 0);
    m_behaviors[CAMERA_MODE_BOAT] = g_hooks.createBoatBehavior ? g_hooks.createBoatBehavior() : nullptr;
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
    SetLevelSceneCameraDraws(false);
    if (m_globalPublished) {
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName());
        m_globalPublished = false;
    }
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
    if (m_shaker)
        m_shaker->Update(this);
    RwMatrix *const m = GetMatrix();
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
    SetAudioListenerFromCamera(camera);
    RwCameraSetFrame(camera, remembered);
}

void CCamera::RenderDirectors(RwCamera *camera)
{
    if (!camera)
        return;
    if (ICameraBehavior *const behavior = GetCurrentBehavior()) {
        behavior->Update(this);
        behavior->Apply(camera);
    }
    if (CWbRender *const render = CWbRender::GetExisting())
        render->DoRender(camera);
    SetAudioListenerFromCamera(camera);
}
