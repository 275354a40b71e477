#include "render/camera_behavior_boat.h"

#include "framework/entities/attribute_packet.h"
#include "framework/maths/shared_maths.h"
#include "framework/maths/sphere_cast.h"
#include "framework/runtime/game_clocks.h"
#include "render/render_services.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr float kDegrees = kPi / 180.0f;
// The analogue sections' damping terms of the fourth-order Butterworth.
constexpr float kSectionDamping[2] = {0.7653669f, 1.8477591f};

// The framing that shows the board past what stands between: first the eye raised about the
// point a unit over the board, at its distance, up to this elevation (higher, the view would turn
// about itself looking straight down), to see over what stands there; then brought in and down
// again to this share of its distance at its own elevation, to see from under what stands above.
// The aim comes back towards the board as the eye rises and comes in, which keeps the board in
// the picture's lower part.
constexpr float kTopElevation = 75.0f * kPi / 180.0f;
constexpr float kClosest = 0.3f;
constexpr float kAimBack = 0.7f;
// The framings tried, from the follow's own view (0) through the highest (1) to the nearest (2).
constexpr int kFramingSteps = 16;

RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Scale(const RwV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }

float SmootherFactor(float halfLife) { return halfLife > 0.0f ? std::pow(0.5f, 1.0f / (halfLife * 50.0f)) : 0.0f; }

// v turned by `degrees` about the unit axis.
RwV3d Rotate(const RwV3d &v, const RwV3d &axis, float degrees)
{
    const float a = degrees * kDegrees, c = std::cos(a), s = std::sin(a);
    const float d = v.x * axis.x + v.y * axis.y + v.z * axis.z;
    const RwV3d cross = {axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
    return {v.x * c + cross.x * s + axis.x * d * (1 - c), v.y * c + cross.y * s + axis.y * d * (1 - c),
            v.z * c + cross.z * s + axis.z * d * (1 - c)};
}

// Seconds from a stream as game-clock milliseconds (truncated): below nought 0, beyond the
// clock's 32 bits the longest time it counts.
uint32_t Milliseconds(float seconds)
{
    const float ms = seconds * 1000.0f;
    if (!(ms > 0.0f))
        return 0;
    return ms >= 4294967296.0f ? UINT32_MAX : uint32_t(ms);
}

}  // namespace

void CFourthOrderLowPass::Reset()
{
    for (auto &section : m_coefficients)
        for (float &c : section)
            c = 0.0f;
    for (auto &section : m_delay)
        for (auto &component : section)
            component[0] = component[1] = 0.0f;
    m_cutoff = 10.0f;
    m_gain = 1.0f;
    m_dirty = true;
}

void CFourthOrderLowPass::Design()
{
    m_prewarped = 2.0f * m_fs * std::tan(kPi * m_cutoff / m_fs);
    const float k = m_prewarped > 0.0f ? 2.0f * m_fs / m_prewarped : 0.0f;
    for (int i = 0; i < 2; ++i) {
        const float a = kSectionDamping[i];
        const float a0 = k * k + a * k + 1.0f;
        m_coefficients[i][0] = 1.0f / a0;
        m_coefficients[i][1] = 2.0f / a0;
        m_coefficients[i][2] = 1.0f / a0;
        m_coefficients[i][3] = (2.0f - 2.0f * k * k) / a0;
        m_coefficients[i][4] = (k * k - a * k + 1.0f) / a0;
    }
    m_dirty = false;
}

RwV3d CFourthOrderLowPass::Filter(const RwV3d &in)
{
    if (m_dirty)
        Design();
    float v[3] = {in.x * m_gain, in.y * m_gain, in.z * m_gain};
    for (int s = 0; s < 2; ++s) {
        const float *const c = m_coefficients[s];
        for (int i = 0; i < 3; ++i) {
            float *const d = m_delay[s][i];
            // Transposed direct form II.
            const float out = c[0] * v[i] + d[0];
            d[0] = c[1] * v[i] - c[3] * out + d[1];
            d[1] = c[2] * v[i] - c[4] * out;
            v[i] = out;
        }
    }
    return {v[0], v[1], v[2]};
}

CCameraBehaviorBoat::CCameraBehaviorBoat() : m_tangent(std::tan(45.0f * kDegrees))
{
    m_up.factor = SmootherFactor(m_upHalfLife);
    m_up.state = {0.0f, 1.0f, 0.0f};
}

CCameraBehaviorBoat::~CCameraBehaviorBoat() = default;

CCameraBehaviorBoat *CCameraBehaviorBoat::GetCurrent()
{
    const CCamera *const camera = CCamera::GetExisting();
    if (!camera || camera->GetMode() != CAMERA_MODE_BOAT)
        return nullptr;
    return dynamic_cast<CCameraBehaviorBoat *>(camera->GetBoatBehavior());
}

void CCameraBehaviorBoat::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, "CCameraBehaviorBoat"); !it.IsFinished(); it.Next()) {
        const CAttributeCommand c = it.GetCommand();
        float f[3];
        if (!c.ReadFloat(f[0]) || !std::isfinite(f[0]))
            continue;
        switch (it.GetCommandId()) {
        case 0:
        case 1:
            if (c.ReadFloat(f[1], 1) && c.ReadFloat(f[2], 2) && std::isfinite(f[1]) && std::isfinite(f[2]))
                (it.GetCommandId() == 0 ? m_eyeOffset : m_aimOffset) = {f[0], f[1], f[2]};
            break;
        case 2:
            m_cutoffSetting = f[0];
            RestartFilter();
            break;
        case 3:
            m_upHalfLife = f[0];
            m_up.factor = SmootherFactor(f[0]);
            m_up.state = {0.0f, 1.0f, 0.0f};
            break;
        case 4:
            m_baseFov = m_currentFov = m_targetFov = f[0];
            m_tangent = std::tan(f[0] * kDegrees);
            break;
        case 7:
            m_transitionDelay = Milliseconds(f[0]);
            break;
        case 8:
            m_transitionDuration = Milliseconds(f[0]);
            break;
        case 9:
            m_transitionScale = f[0];
            break;
        case 10:
            m_transitionHeight = f[0];
            break;
        case 11:
            m_transitionAmount = f[0];
            break;
        default:
            break;
        }
    }
}

void CCameraBehaviorBoat::Enter(CCamera *camera)
{
    if (!camera)
        return;
    const RwMatrix *const m = camera->GetMatrix();
    m_eye = m_desiredEye = m->pos;
    RestartFilter();
    m_hold = false;
    RwMatrix followed;
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    if (m->at.y < 0.0f) {
        const float t = -m_eye.y / m->at.y;
        m_aim = {m_eye.x + m->at.x * t, 0.0f, m_eye.z + m->at.z * t};
    } else if (hooks.followedObject && hooks.followedObject(followed)) {
        m_aim = followed.pos;
    } else {
        m_aim = m->at;
    }
}

void CCameraBehaviorBoat::SetEyeWaypoint(IObject *) { RestartFilter(); }

void CCameraBehaviorBoat::RestartFilter()
{
    m_filter.SetCutoff(m_cutoffSetting);
    m_filter.Reset();
    // A reset filter holds zeros: fed the desired eye from there, its output would rise from the
    // world's origin and overshoot, sweeping the eye across the field (through whatever stands
    // between, the board out of view) for the first ticks after the board camera takes over
    // again from a cut-scene. Primed like a Reset, it puts the eye behind the board at once.
    m_reset = true;
}

void CCameraBehaviorBoat::SetFovScale(float scale)
{
    m_targetFov = (scale + 1.0f) * m_baseFov;
    m_fovStep = m_fovChangeTime > 0.0f ? (m_targetFov - m_currentFov) / m_fovChangeTime * 0.02f : 0.0f;
    m_fovChangeStart = GetGameClockMs();
}

void CCameraBehaviorBoat::ResetFov()
{
    m_currentFov = m_targetFov = m_baseFov;
    m_tangent = std::tan(m_baseFov * kDegrees);
}

void CCameraBehaviorBoat::StepFov()
{
    if (std::fabs(m_fovStep) < std::fabs(m_targetFov - m_currentFov)) {
        m_currentFov += m_fovStep;
        m_tangent = std::tan(m_currentFov * kDegrees);
    }
}

void CCameraBehaviorBoat::StartTransition(int32_t kind, const RwV3d *lookAt, bool immediate)
{
    const uint32_t now = GetGameClockMs();
    m_transitionKind = kind;
    if (kind == 1 || immediate) {
        m_delayPending = false;
        m_transitionStart = now;
    } else {
        m_delayStart = now;
        m_delayPending = true;
    }
    m_transitionOffset = Sub(m_eye, m_aim);
    RwMatrix followed;
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    const RwV3d vehicle =
        hooks.followedObject && hooks.followedObject(followed) ? followed.pos : RwV3d{0.0f, 0.0f, 0.0f};
    m_transitionAimOffset = Sub(m_aim, vehicle);
    m_hasLookAt = lookAt != nullptr;
    if (lookAt)
        m_lookAt = *lookAt;
}

void CCameraBehaviorBoat::StopTransition()
{
    m_transitionKind = kNoTransition;
    m_hasLookAt = false;
}

void CCameraBehaviorBoat::Hold()
{
    m_hold = true;
    m_holdStart = GetGameClockMs();
}

void CCameraBehaviorBoat::OnSplineSample(void *self, const RwV3d &sample)
{
    auto *const camera = static_cast<CCameraBehaviorBoat *>(self);
    const RwV3d d = Sub(sample, camera->m_eye);
    const float q = d.x * d.x + d.y * d.y + d.z * d.z;
    if (q > 500.0f)
        camera->m_accumulator = Add(camera->m_accumulator, Scale(d, 1.0f / q));
}

bool CCameraBehaviorBoat::StepTransition(const RwMatrix &m, uint32_t now)
{
    if (m_transitionKind == kNoTransition)
        return false;
    if (m_hasLookAt)
        m_aim = m_lookAt;
    if (m_delayPending) {
        if (now - m_delayStart > m_transitionDelay) {
            m_delayPending = false;
            m_transitionStart = now;
        }
        return true;
    }
    float t = m_transitionDuration ? float(now - m_transitionStart) / float(m_transitionDuration) : 1.0f;
    if (t > 1.0f)
        t = 1.0f;
    const float eased = t == 1.0f ? t : (std::sin((t - 0.5f) * kPi) + 1.0f) * 0.5f;
    switch (m_transitionKind) {
    case 0:
    case 1: {
        const float s = t == 1.0f ? t : eased * eased * eased;
        RwV3d up = m.up;
        const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
        up = length > 0.0f ? Scale(up, 1.0f / length) : RwV3d{0.0f, 1.0f, 0.0f};
        const RwV3d v = Rotate(Scale(m_transitionOffset, 1.0f - s * m_transitionAmount), up, s * 180.0f);
        const RwV3d base = Add(m.pos, Scale(m_transitionAimOffset, 1.0f - s));
        m_aim = Add(base, {0.0f, s * m_transitionHeight, 0.0f});
        m_eye = Add(base, v);
        return true;
    }
    case 3:
    case 5:
    case 6:
        m_eye = Add(Add(m_aim, Scale(m_transitionOffset, eased * m_transitionScale + 1.0f)),
                    {0.0f, eased * m_transitionHeight, 0.0f});
        return true;
    default:
        return true;
    }
}

void CCameraBehaviorBoat::FrameView(float framing, const RwMatrix &m, RwV3d &eye, RwV3d &aim) const
{
    const RwV3d centre = Add(m.pos, {0.0f, 1.0f, 0.0f});
    RwV3d target = m_eye;
    aim = m_aim;
    if (framing > 0.0f) {
        const RwV3d offset = Sub(m_eye, centre);
        const float across = std::sqrt(offset.x * offset.x + offset.z * offset.z);
        const float distance = std::sqrt(across * across + offset.y * offset.y);
        float dx = 0.0f, dz = -1.0f;
        if (across > 1e-4f) {
            dx = offset.x / across;
            dz = offset.z / across;
        } else {
            // Straight over the board: raise it behind the board.
            const float length = std::sqrt(m.at.x * m.at.x + m.at.z * m.at.z);
            if (length > 1e-4f) {
                dx = -m.at.x / length;
                dz = -m.at.z / length;
            }
        }
        const float low = std::atan2(offset.y, across);
        const float lift = std::fmin(framing, 1.0f), pull = std::fmin(std::fmax(framing - 1.0f, 0.0f), 1.0f);
        const float elevation = low + (lift - pull) * std::fmax(kTopElevation - low, 0.0f);
        const float share = 1.0f - pull * (1.0f - kClosest);
        const float reach = distance * share;
        target = Add(centre,
                     {dx * std::cos(elevation) * reach, std::sin(elevation) * reach, dz * std::cos(elevation) * reach});
        const float raised = low < 0.5f * kPi ? (elevation - low) / (0.5f * kPi - low) : 0.0f;
        aim = Add(m.pos, Scale(Sub(m_aim, m.pos), (1.0f - kAimBack * raised) * share));
    }
    eye = target;
    SlideSphereCast(&eye, centre, target, 0.4f, 2, kCastLayer);
}

void CCameraBehaviorBoat::FrameTheBoard(const RwMatrix &m, RwV3d &eye, RwV3d &aim)
{
    m_framing = 0.0f;
    if (bool (*const blocked)(const RwV3d &) = GetRenderServices().camera.sightBlocked) {
        // The least framing that shows the board: with the way clear, the follow's own view.
        for (int k = 0; k <= kFramingSteps; ++k) {
            const float framing = 2.0f * float(k) / float(kFramingSteps);
            FrameView(framing, m, eye, aim);
            if (!blocked(eye)) {
                m_framing = framing;
                return;
            }
        }
    }
    // No framing shows it: the follow's own view.
    FrameView(0.0f, m, eye, aim);
}

void CCameraBehaviorBoat::Update(CCamera *camera)
{
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    RwMatrix m;
    // Without a vehicle the camera keeps its pose.
    if (!camera || !hooks.followedObject || !hooks.followedObject(m))
        return;
    RwV3d velocity = {0.0f, 0.0f, 0.0f};
    if (hooks.followedVelocity)
        hooks.followedVelocity(velocity);
    const uint32_t now = GetGameClockMs();
    const RwV3d p = m.pos;
    const float horizontalSpeed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
    const bool following = m_hold || !StepTransition(m, now);
    if (following) {
        float fx = m.at.x, fz = m.at.z;
        float heading = 0.0f;
        const float length = std::sqrt(fx * fx + fz * fz);
        if (length > 0.0f) {
            fx /= length;
            fz /= length;
            heading = FastAtan2(fx, fz);
        }
        const float theta = -heading, c = std::cos(theta), s = std::sin(theta);
        const float ax = m_aimOffset.x * c - m_aimOffset.z * s, az = m_aimOffset.x * s + m_aimOffset.z * c;
        m_accumulator = {p.x + ax, p.y + m_aimOffset.y, p.z + az};
        if (hooks.nearbySplineSamples)
            hooks.nearbySplineSamples(m_eye, 100.0f, &CCameraBehaviorBoat::OnSplineSample, this);
        m_aim = m_accumulator;
        const float f = std::fmin(horizontalSpeed, 60.0f) / 60.0f;
        const float ex = (m_eyeOffset.x * c - m_eyeOffset.z * s) * (1.0f - f);
        const float ez = (m_eyeOffset.x * s + m_eyeOffset.z * c) * (1.0f - f);
        float height = m_eyeOffset.y;
        if (m_hold) {
            float u = float(now - m_holdStart) * 0.0005f;
            u = u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
            height *= 1.0f - (std::sin((u - 0.5f) * kPi) + 1.0f) * 0.5f * 0.4f;
        }
        m_desiredEye = {p.x + ex, p.y + height, p.z + ez};
        if (m_reset) {
            m_reset = false;
            for (int i = 0; i < 20; ++i)
                m_filter.Filter(m_desiredEye);
            m_eye = m_desiredEye;
        } else {
            m_eye = m_filter.Filter(m_desiredEye);
        }
    }
    RwV3d up = m_up.Update(m.up);
    const float upLength = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    up = upLength > 0.0f ? Scale(up, 1.0f / upLength) : RwV3d{0.0f, 1.0f, 0.0f};
    // The follow's view keeps the board in sight past what stands between; a transition's view is
    // its own, as scripted (a freeze holds it where it stood).
    RwV3d viewEye, viewAim;
    if (following) {
        FrameTheBoard(m, viewEye, viewAim);
    } else {
        m_framing = 0.0f;
        FrameView(0.0f, m, viewEye, viewAim);
    }
    camera->LookAt(viewAim, viewEye, up);
    StepFov();
    camera->SetViewWindowTangent(m_tangent);
}
