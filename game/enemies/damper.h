// A small damped follower of one value: each step moves the value towards a target, either as a
// mass on a spring with damping or straight at a limited rate, and keeps it inside a range that
// may be circular (a parameter running round a closed path). Moving enemies smooth their place
// along a spline with it.
#pragma once

class CDamper {
public:
    static constexpr float kDefaultMinimum = 0.0f;
    static constexpr float kDefaultMaximum = 1024.0f;
    static constexpr float kDefaultMaxRate = 8.0f;
    static constexpr float kDefaultMass = 2.0f;
    static constexpr float kDefaultTimeStep = 0.0166015625f;
    // A mass is never let below this, so the spring's step stays finite.
    static constexpr float kMinimumMass = 0.0001f;

    CDamper(float spring, float damping) : m_spring(spring), m_damping(damping) {}
    virtual ~CDamper() = default;

    void SetRange(float minimum, float maximum)
    {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    void SetMaxRate(float rate) { m_maxRate = rate; }
    void SetTarget(float target) { m_target = target; }
    float GetValue() const { return m_value; }
    void SetSpring(float spring) { m_spring = spring; }
    void SetDamping(float damping) { m_damping = damping; }
    // Values not above the minimum mass become it.
    void SetMass(float mass) { m_mass = mass > kMinimumMass ? mass : kMinimumMass; }
    void SetTimeStep(float step) { m_timeStep = step; }
    void SetWrap(bool wrap) { m_wrap = wrap; }
    // Rate-limited steps straight at the target instead of the spring.
    void SetLinearMode(bool linear) { m_linear = linear; }
    // value := target := v, at rest.
    void Reset(float value);
    // One step towards the target.
    void Update();

    float GetVelocity() const { return m_velocity; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    float GetMaxRate() const { return m_maxRate; }
    float GetMass() const { return m_mass; }
    float GetSpring() const { return m_spring; }
    float GetDamping() const { return m_damping; }
    float GetTimeStep() const { return m_timeStep; }
    float GetTarget() const { return m_target; }
    bool IsWrapping() const { return m_wrap; }
    bool IsLinear() const { return m_linear; }

private:
    float m_value = 0.0f;
    float m_velocity = 0.0f;
    float m_minimum = kDefaultMinimum;
    float m_maximum = kDefaultMaximum;
    float m_maxRate = kDefaultMaxRate;
    float m_mass = kDefaultMass;
    float m_spring;
    float m_damping;
    float m_timeStep = kDefaultTimeStep;
    float m_target = 0.0f;
    bool m_wrap = false;
    bool m_linear = false;
};
