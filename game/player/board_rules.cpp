/*
 * Turns held keys, wall probes and the board's motion into throttle, steering, force and effect
 * choices. The functions keep no state, so callers pass in all that counts, including the clock
 * time and the ray test. Inputs are meant to be shaped and limited first and then handed to
 * ThrustForce.
 */
#include "game/player/board_rules.h"

#include <cmath>

namespace board_rules {

float SteerInput(bool plusHeld, bool minusHeld, float axis)
{
    float steer = 0.0f;
    if (minusHeld)
        steer = -1.0f;
    if (plusHeld)
        steer = minusHeld ? 0.0f : 1.0f;
    if (steer == 0.0f)
        steer = axis;
    return steer;
}

float ThrustInput(bool autoThrust, float axis, bool throttleHeld)
{
    if (autoThrust)
        return 1.0f;
    float thrust = axis > 0.0f ? axis : 0.0f;
    if (throttleHeld)
        thrust = 1.0f;
    return thrust;
}

float LimitSteerByWalls(float steer, const pkVector4 &position, const pkVector4 &side, const RayProbe &probe)
{
    if (steer == 0.0f || !probe)
        return steer;
    if (probe(position, position + side * 2.0f))
        steer = std::fmax(0.0f, steer);
    if (probe(position, position - side))
        steer = std::fmin(0.0f, steer);
    return steer;
}

float LimitThrustByWalls(float thrust, const pkVector4 &position, const pkVector4 &sideAxisX, const RayProbe &probe)
{
    if (thrust == 0.0f || !probe)
        return thrust;
    const pkVector4 up(0.0f, 1.0f, 0.0f);
    // Crossing with up leaves no vertical part: a side axis of (1,0,0) gives (0,0,1). A tilted
    // side axis gives a shorter vector, and so a ray of less than 4 units.
    const pkVector4 forward = up.Cross(sideAxisX * -1.0f);
    if (probe(position, position + forward * 4.0f))
        return 0.0f;
    return thrust;
}

pkVector4 ThrustForce(const ThrustState &s)
{
    // Tested before the speed limit, so braking also works above it. With thrust 10 and mass 2 the
    // force is 15 against the forward axis.
    if (s.thrustInput <= 0.0f && s.forward.Dot3(s.velocity) > 10.0f)
        return s.forward * (-0.75f * s.thrust * s.mass);
    if (s.velocity.Length3() >= s.speedLimit)
        return pkVector4();
    pkVector4 direction = s.forward;
    float k = 1.0f;
    if (!s.touching) {
        k = s.airControl;
        // The vector is not renormalised, so a tilted nose pushes less in the air.
        direction.y = 0.0f;
    }
    return direction * (k * s.thrust * s.thrustInput * s.mass);
}

float SpeedMax(const float bonus[3], float maximumSpeed, uint32_t level)
{
    if (level > 3)
        level = 3;
    const float b = level == 0 ? 0.0f : bonus[level - 1];
    return (b + 1.0f) * maximumSpeed;
}

int32_t CycledSensorState(int32_t state, int32_t delta)
{
    state += delta;
    if (state > 2)
        state = 0;
    if (state < 0)
        state = 2;
    return state;
}

float EffectTimeLeft(uint32_t start, uint32_t duration, uint32_t now)
{
    // Unsigned wrap-around sorts the cases: start 1000 and duration 500 leave 300 at 1200, but a
    // huge number at 1600, which counts as over.
    const uint32_t left = start + duration - now;
    if (left >= duration)
        return 0.0f;
    return float(left) * 0.001f;
}

uint32_t SecondsToMs(float seconds)
{
    // Written as a negation so that NaN gives 0 too.
    if (!(seconds > 0.0f))
        return 0;
    const float ms = std::round(seconds * 1000.0f);
    return ms >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(ms);
}

RumbleRequest RumbleFor(int32_t kind)
{
    switch (kind) {
    case 2: return {0.3f, 255, false};
    case 3:
    case 4: return {0.1f, 128, true};
    case 5: return {0.1f, 129, true};
    case 6: return {0.1f, 128, false};
    default: return {0.2f, 192, false};  // 0, 1 and any other kind
    }
}

DeathEffect DeathEffectFor(int32_t cause)
{
    DeathEffect effect;
    effect.explosion = cause == 0;
    effect.electric = cause == 4;
    effect.placeOnGround = cause == 0 || cause == 3 || cause == 5 || cause == 6;
    return effect;
}

}  // namespace board_rules
