/*
 * Update takes the distance to the target, turns it into a velocity by spring or directly, limits
 * that, and then adds it to the value and wraps or clamps the result.
 */
#include "game/enemies/damper.h"

namespace {

float Limited(float v, float limit)
{
    if (v > limit)
        return limit;
    if (v < -limit)
        return -limit;
    return v;
}

}  // namespace

void CDamper::Reset(float value)
{
    m_value = value;
    m_target = value;
    m_velocity = 0.0f;
}

void CDamper::Update()
{
    float b = m_target - m_value;
    // With the range 0 to 1024, value 1000 and target 10, b is -990 and becomes 34, forwards
    // across the end.
    const float range = m_maximum - m_minimum;
    if (m_wrap) {
        // The short way round: across the range's end when that is nearer.
        if (2.0f * b > range)
            b -= range;
        else if (2.0f * b < -range)
            b += range;
    }
    if (m_linear)
        m_velocity = Limited(b, m_maxRate);
    else
        m_velocity += ((b * m_spring - m_damping * m_velocity) / m_mass) * m_timeStep;
    m_velocity = Limited(m_velocity, m_maxRate);
    // The velocity is in units per Update; the time step scales only the spring's acceleration.
    m_value += m_velocity;
    if (m_wrap) {
        if (m_value < m_minimum)
            m_value += range;
        else if (m_value > m_maximum)
            m_value -= range;
    } else if (m_value < m_minimum) {
        m_value = m_minimum;
        m_velocity = 0.0f;
    } else if (m_value > m_maximum) {
        m_value = m_maximum;
        m_velocity = 0.0f;
    }
}
