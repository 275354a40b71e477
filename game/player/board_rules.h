// The hover board's driving rules that need no body: how the keys and axes become throttle and
// steering, how the wall probes limit them, how much thrust or braking a step applies, the top
// speed of each speed level and the sensor-state cycle. The board applies them every tick.
#pragma once

#include "host/physics/kit_base.h"

#include <cstdint>
#include <functional>

namespace board_rules {

// A ray from one point to another; true when it meets something.
using RayProbe = std::function<bool(const pkVector4 &from, const pkVector4 &to)>;

// Held +1 and -1 keys cancel out; then the axis decides.
float SteerInput(bool plusHeld, bool minusHeld, float axis);
// The throttle: full with auto thrust or a held throttle key, else the positive axis.
float ThrustInput(bool autoThrust, float axis, bool throttleHeld);

// A wall 2 units to the side stops steering towards it, one unit on the other side stops
// steering away; `side` is the direction positive steering turns to.
float LimitSteerByWalls(float steer, const pkVector4 &position, const pkVector4 &side, const RayProbe &probe);
// No thrust with a wall within 4 units ahead along the horizontal direction off the side axis.
float LimitThrustByWalls(float thrust, const pkVector4 &position, const pkVector4 &sideAxisX, const RayProbe &probe);

// The force of one step's thrust or braking (zero when neither applies).
struct ThrustState {
    float thrustInput = 0.0f;
    pkVector4 forward;   // the body's Z axis
    pkVector4 velocity;  // linear velocity
    float thrust = 1.0f;      // units/s^2 of this tick
    float speedLimit = 40.0f;  // the capped top speed of the current speed level
    bool touching = true;      // a spring touched ground
    float airControl = 0.3f;
    float mass = 1.0f;
};
pkVector4 ThrustForce(const ThrustState &s);

// (bonus + 1) x maximum speed; level 0 has no bonus, levels above 3 count as 3.
float SpeedMax(const float bonus[3], float maximumSpeed, uint32_t level);

// The sensor state after a cycle step: above 2 wraps to 0, below 0 to 2.
int32_t CycledSensorState(int32_t state, int32_t delta);

// Seconds left of an effect started at `start` lasting `duration` ms: 0 when not running,
// over, or just started.
float EffectTimeLeft(uint32_t start, uint32_t duration, uint32_t now);

// Seconds to whole milliseconds, rounded to the nearest.
uint32_t SecondsToMs(float seconds);

// What a rumble of each kind asks the input manager for: its length in seconds, its strength
// and its flag (crashes 0 and 1, heavy hits 2, the pads 3 to 5, 6 a short one; others as 0).
struct RumbleRequest {
    float seconds = 0.2f;
    int32_t strength = 192;
    bool flag = false;
};
RumbleRequest RumbleFor(int32_t kind);

// Death causes and what the board shows for each beyond the camera's transition: the
// explosion, the electric discharge, and whether it is turned upright on the ground.
struct DeathEffect {
    bool explosion = false;
    bool electric = false;
    bool placeOnGround = false;
};
DeathEffect DeathEffectFor(int32_t cause);

}  // namespace board_rules
