/*
 * Moves the game camera's pose for cut-scenes and on foot, and wobbles it during a shake. The two
 * camera behaviours work out an eye and an aim point, then hand both to the camera's LookAt. The
 * shaker instead turns the matrix they left, so it has to run after them. Scripts reach the
 * cut-scene camera and the shakers through globals that live as long as the objects.
 */
#include "render/camera_behavior.h"

#include "engine/core/matrix.h"
#include "framework/entities/class_factory.h"
#include "framework/maths/sphere_cast.h"
#include "framework/binder/script_binder.h"

#include <cmath>

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

}  // namespace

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

// The angle goes into tan whole, not halved: 45 degrees gives 1.0, the starting value. It is only
// stored here and reaches the camera in Update.
void CCameraBehaviorCutscene::SetFOV(float degrees) { m_tangent = std::tan(degrees * kDegrees); }

void CCameraBehaviorCutscene::Update(CCamera *camera)
{
    RwV3d eye, aim;
    // Both points are resolved before anything is written, so a missing waypoint leaves the view
    // window unchanged as well as the pose.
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
    // Drops look input left from before the switch, which would otherwise turn the first update.
    camera->SetLookInput(0.0f, 0.0f);
    m_followed = false;
    m_height = m_startHeight;
    camera->SetViewWindowTangent(1.0f);
    const RwMatrix *const m = camera->GetMatrix();
    m_eye = m->pos;
    m_eyeSmoother.state = m_eye;
    // About 0.871, so the remaining distance halves every five updates; this replaces the slower
    // factor set in the class.
    const float factor = std::pow(0.5f, 0.2f);
    m_eyeSmoother.factor = factor;
    m_aimSmoother.factor = factor;
    m_target = m->at;
    RwMatrix followed;
    const CameraWorldHooks &hooks = GetCameraWorldHooks();
    if (hooks.followedObject && hooks.followedObject(followed)) {
        if (m->at.y < 0.0f) {
            // Follows the view ray down to height 0: with the eye at height 3 and at.y -0.5, t is
            // 6. The aim then starts on what the camera already looks at and eases to the followed
            // object.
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
    const CameraWorldHooks &hooks = GetCameraWorldHooks();
    if (hooks.followedObject && hooks.followedObject(followed)) {
        t = followed.pos;
        m_followed = true;
    } else if (m_followed) {
        // Leaves before the look input is read, so that stays pending too.
        return;
    }
    t.y += 1.0f;
    RwV3d away = Sub(m_eye, t);
    const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    if (length > 0.0f) {
        away.x /= length;
        away.y /= length;
        away.z /= length;
    }
    // Keeps the direction from the target to the last eye but resets the distance, so the eye is
    // towed behind a moving object.
    m_eye = {t.x + m_distance * away.x, t.y + m_distance * away.y, t.z + m_distance * away.z};
    m_target = t;

    float horizontal = 0.0f, vertical = 0.0f;
    camera->GetLookInput(horizontal, vertical);
    // Input is used up once read; without this, one push would go on turning the view.
    camera->SetLookInput(0.0f, 0.0f);
    m_height += m_heightSpeed * 0.0f;
    m_height = m_height < m_minHeight ? m_minHeight : (m_height > m_maxHeight ? m_maxHeight : m_height);
    // About the vertical axis through the target.
    const float angle = horizontal * m_turnSpeed * kDegrees;
    const float c = std::cos(angle), s = std::sin(angle);
    const RwV3d offset = Sub(m_eye, m_target);
    // With the default turn speed, an input of 1 turns 6 degrees per update: an offset of (0, -2)
    // in x and z becomes about (-0.21, -1.99).
    m_eye = {m_target.x + offset.x * c + offset.z * s, m_eye.y, m_target.z - offset.x * s + offset.z * c};
    m_eye.y = m_target.y + m_height;

    RwV3d end;
    SlideSphereCast(&end, m_target, m_eye, 0.1f, 2, kCastLayer);
    // The cast's result is kept, so the next update takes its direction from here.
    m_eye = end;

    // Only the pose gets the eased points; m_eye and m_target stay uneased, so the lag does not
    // feed into the next update.
    const RwV3d eased = m_eyeSmoother.Update(m_eye);
    const RwV3d aim = m_aimSmoother.Update(m_target);
    camera->LookAt(aim, eased, RwV3d{0.0f, 1.0f, 0.0f});
}

void CCameraBehaviorOnLand::SetEyeWaypoint(IObject *waypoint)
{
    RwV3d position;
    if (CameraWaypointPosition(waypoint, position))
        m_eyeSmoother.state = position;
}

// The camera shaker.

void CCameraShaker::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CCameraShaker>(type, &CCameraShaker::Shake, "Shake");
}

CCameraShaker::CCameraShaker(const AttributePacket &packet) : CAttributeHandler(packet)
{
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

CCameraShaker::~CCameraShaker()
{
    // A camera must not keep shaking through a shaker that is gone.
    if (CCamera *const camera = CCamera::GetExisting())
        if (camera->GetShaker() == this)
            camera->SetShaker(nullptr);
    CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName());
}

void CCameraShaker::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float value = 0.0f;
        // A command whose value does not read as a float leaves its setting alone.
        if (!command.ReadFloat(value))
            continue;
        switch (command.GetCommandId()) {
        case 0: m_decay = value; break;
        case 1: m_duration = value; break;
        case 2: m_firstFrequency = value; break;
        case 3: m_secondFrequency = value; break;
        case 4: m_firstAmplitude = value; break;
        case 5: m_secondAmplitude = value; break;
        default: break;
        }
    }
}

void CCameraShaker::Shake()
{
    if (CCamera *const camera = CCamera::GetExisting())
        camera->SetShaker(this);
    // Calling this during a shake starts it again at full length. A duration set later does not
    // alter the running shake.
    m_remaining = m_duration;
}

void CCameraShaker::Update(CCamera *camera)
{
    if (!camera || !(m_remaining > 0.0f))
        return;
    RwMatrix *const m = camera->GetMatrix();
    const RwV3d p = m->pos;
    const RwV3d back = {-p.x, -p.y, -p.z};
    // Moves the pose to the origin first, since the rotations would otherwise swing its position
    // around the world's origin; p brings it back afterwards.
    RwMatrixTranslate(m, &back, rwCOMBINEPOSTCONCAT);
    const RwV3d up = m->up;
    // Angles are in degrees and shrink with the time left: 0.5 left, frequency 10 and amplitude 4
    // give 0.5 x sin(5) x 4, about -1.9.
    RwMatrixRotate(m, &up, m_remaining * std::sin(m_firstFrequency * m_remaining) * m_firstAmplitude,
                   rwCOMBINEPOSTCONCAT);
    // Read after the first turn, so the second goes about the already turned axis.
    const RwV3d right = m->right;
    RwMatrixRotate(m, &right, m_remaining * std::sin(m_secondFrequency * m_remaining) * m_secondAmplitude,
                   rwCOMBINEPOSTCONCAT);
    RwMatrixTranslate(m, &p, rwCOMBINEPOSTCONCAT);
    camera->MarkMatrixChanged();
    // Counts per update, not in seconds: the defaults, 1.0 and 0.05, last about 20 updates.
    m_remaining -= m_decay;
    // A decay that is not positive would shake for ever.
    if (m_remaining <= 0.0f || !(m_decay > 0.0f)) {
        if (!(m_decay > 0.0f))
            m_remaining = 0.0f;
        camera->SetShaker(nullptr);
    }
}
