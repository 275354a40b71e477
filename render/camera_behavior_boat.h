// The board-follow camera (the game camera's boat mode): each logic tick it aims ahead of the
// vehicle the player controls, bent towards nearby rail-spline samples, and places the eye above
// and behind it, closing in with speed. The eye runs through a fourth-order low-pass filter, is
// pulled in front of walls by a sphere cast, and the view looks at the aim with a smoothed up
// vector. Scripted transitions (swing round, pull back, freeze), a hold that lowers the view and
// a field-of-view change over time run on top.
#pragma once

#include "render/camera.h"

#include <cstdint>

// A fourth-order Butterworth low-pass of three components: two second-order sections made by
// the bilinear transform with a prewarped cut-off, unity gain at rest.
class CFourthOrderLowPass {
public:
    CFourthOrderLowPass() { Reset(); }
    // Delayed values and coefficients zero, cut-off 10 Hz, coefficients recomputed next time.
    void Reset();
    void SetCutoff(float hz)
    {
        m_cutoff = hz;
        m_dirty = true;
    }
    float GetCutoff() const { return m_cutoff; }
    RwV3d Filter(const RwV3d &in);

private:
    void Design();

    float m_fs = 50.0f;
    float m_fs2 = 2500.0f;
    bool m_dirty = true;
    float m_cutoff = 10.0f;
    float m_gain = 1.0f;
    float m_prewarped = 0.0f;
    // Per section: b0 b1 b2 a1 a2; per section and component: two delayed values.
    float m_coefficients[2][5] = {};
    float m_delay[2][3][2] = {};
};

class CCameraBehaviorBoat : public CCameraBehaviorHelper {
public:
    static constexpr uint32_t kCastLayer = 8;
    static constexpr int32_t kNoTransition = 7;

    CCameraBehaviorBoat();
    ~CCameraBehaviorBoat() override;
    // The game camera's current behaviour when it is this one, else null.
    static CCameraBehaviorBoat *GetCurrent();

    void HandleAttributes(const AttributePacket &packet) override;
    void Enter(CCamera *camera) override;
    void Update(CCamera *camera) override;
    void Apply(RwCamera *) override {}
    void Render(RwCamera *) override {}
    void SetEyeWaypoint(IObject *waypoint) override;

    void SetFovScale(float scale);
    void ResetFov();
    void BeginJump() { m_jump = true; }
    void EndJump() { m_jump = false; }
    const RwV3d &GetEyePosition() const { return m_eye; }
    void StartTransition(int32_t kind, const RwV3d *lookAt, bool immediate);
    void StopTransition();
    void Hold();
    void Release() { m_hold = false; }
    void Reset() { m_reset = true; }
    void ResetDamper() { m_up.state = {0.0f, 1.0f, 0.0f}; }

    // What the follow computes; the game camera gets LookAt(aim, view eye, up).
    const RwV3d &GetAimPoint() const { return m_aim; }
    const RwV3d &GetDesiredEye() const { return m_desiredEye; }
    float GetCurrentFov() const { return m_currentFov; }
    float GetTargetFov() const { return m_targetFov; }
    float GetFovStep() const { return m_fovStep; }
    float GetTangent() const { return m_tangent; }
    bool IsJumping() const { return m_jump; }
    // How far the view is framed away from the follow's eye to show the board past what stands
    // between: 0 the follow's own view, up to 1 the eye raised to its highest over the board, up
    // to 2 raised and brought in to under a third of its distance. Only the follow frames its
    // view: during a transition it is 0.
    float GetFraming() const { return m_framing; }
    int32_t GetTransitionKind() const { return m_transitionKind; }
    // One field-of-view step of a tick (the camera's update runs it after the pose).
    void StepFov();

private:
    // The eye filter at the cut-off setting, started afresh: the next update primes it.
    void RestartFilter();
    // True while a transition owns the camera.
    bool StepTransition(const RwMatrix &m, uint32_t now);
    static void OnSplineSample(void *self, const RwV3d &sample);
    // The view eye and aim of a framing (see GetFraming) from the follow's eye and aim.
    void FrameView(float framing, const RwMatrix &m, RwV3d &eye, RwV3d &aim) const;
    // The framing of this tick: the least that shows the board, the follow's own view when the
    // way is clear or none shows it. Sets the view eye and aim.
    void FrameTheBoard(const RwMatrix &m, RwV3d &eye, RwV3d &aim);

    RwV3d m_accumulator = {0.0f, 0.0f, 0.0f};
    RwV3d m_eyeOffset = {0.0f, 3.0f, -5.0f};
    RwV3d m_aimOffset = {0.0f, 1.0f, 10.0f};
    float m_cutoffSetting = 1.0f;
    float m_upHalfLife = 0.5f;
    float m_tangent;
    float m_baseFov = 45.0f;
    float m_currentFov = 45.0f;
    float m_targetFov = 45.0f;
    float m_fovStep = 0.0f;
    float m_fovChangeTime = 0.5f;
    uint32_t m_fovChangeStart = 0;
    RwV3d m_aim = {0.0f, 0.0f, 0.0f};
    RwV3d m_eye = {0.0f, 0.0f, 0.0f};
    RwV3d m_desiredEye = {0.0f, 0.0f, 0.0f};
    bool m_reset = true;
    CameraSmoother m_up;
    CFourthOrderLowPass m_filter;
    bool m_jump = false;
    int32_t m_transitionKind = kNoTransition;
    uint32_t m_transitionDelay = 1000;
    uint32_t m_delayStart = 0;
    bool m_delayPending = false;
    uint32_t m_transitionStart = 0;
    uint32_t m_transitionDuration = 1000;
    float m_transitionScale = 1.5f;
    float m_transitionHeight = 4.0f;
    float m_transitionAmount = 0.6f;
    RwV3d m_transitionOffset = {0.0f, 0.0f, 0.0f};
    RwV3d m_lookAt = {0.0f, 0.0f, 0.0f};
    bool m_hasLookAt = false;
    RwV3d m_transitionAimOffset = {0.0f, 0.0f, 0.0f};
    bool m_hold = false;
    uint32_t m_holdStart = 0;
    float m_framing = 0.0f;
};
