// The board's driving rules: keys and axes to throttle and steering, the wall probes, thrust,
// braking and air thrust, the top speed of each level, the sensor-state cycle and the effect
// timers.
#include "game/player/board_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace board_rules;

TEST(BoardRules, SteeringKeysAndAxis)
{
    struct Case {
        bool plus, minus;
        float axis, steer;
    };
    const Case cases[] = {
        {true, true, 0.25f, 0.25f},    // both keys cancel: the axis steers
        {true, false, -0.5f, 1.0f},    // +1 key
        {false, true, 0.5f, -1.0f},    // -1 key
        {false, false, -0.75f, -0.75f},  // the axis alone
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(SteerInput(c.plus, c.minus, c.axis), c.steer) << c.plus << c.minus << c.axis;
}

TEST(BoardRules, ThrottleFromAutoThrustKeysOrPositiveAxis)
{
    EXPECT_FLOAT_EQ(ThrustInput(true, 0.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(ThrustInput(false, 0.4f, false), 0.4f);
    EXPECT_FLOAT_EQ(ThrustInput(false, -0.4f, false), 0.0f);
    EXPECT_FLOAT_EQ(ThrustInput(false, 0.2f, true), 1.0f);
}

// A flat wall across one axis at a signed distance from the origin.
struct Wall {
    int axis;  // 0 x, 2 z
    float at;
    bool Hit(const pkVector4 &from, const pkVector4 &to) const
    {
        const float a = axis == 0 ? from.x : from.z, b = axis == 0 ? to.x : to.z;
        return (a - at) * (b - at) <= 0.0f;
    }
};

RayProbe ProbeOf(std::vector<Wall> walls)
{
    return [walls](const pkVector4 &from, const pkVector4 &to) {
        for (const Wall &w : walls)
            if (w.Hit(from, to))
                return true;
        return false;
    };
}

TEST(BoardRules, SideWallsWithinTwoUnitsOneWayAndOneTheOther)
{
    const pkVector4 origin(0, 0, 0), side(1, 0, 0);
    // A wall 1.5 units along the side direction: the 2-unit probe finds it and steering away
    // from it is refused.
    EXPECT_FLOAT_EQ(LimitSteerByWalls(-1.0f, origin, side, ProbeOf({{0, 1.5f}})), 0.0f);
    EXPECT_FLOAT_EQ(LimitSteerByWalls(1.0f, origin, side, ProbeOf({{0, 1.5f}})), 1.0f);
    // The same wall on the other side is beyond the 1-unit probe.
    EXPECT_FLOAT_EQ(LimitSteerByWalls(-1.0f, origin, side, ProbeOf({{0, -1.5f}})), -1.0f);
    // Within one unit on the other side it stops steering towards the side direction.
    EXPECT_FLOAT_EQ(LimitSteerByWalls(1.0f, origin, side, ProbeOf({{0, -0.5f}})), 0.0f);
    EXPECT_FLOAT_EQ(LimitSteerByWalls(-1.0f, origin, side, ProbeOf({{0, -0.5f}})), -1.0f);
    // No steering: no probes, nothing changes.
    EXPECT_FLOAT_EQ(LimitSteerByWalls(0.0f, origin, side, ProbeOf({{0, 0.5f}})), 0.0f);
}

TEST(BoardRules, AWallThreeUnitsAheadStopsThrustOneFiveUnitsAheadDoesNot)
{
    // Side axis -x: forward = up x x = ... the horizontal direction off the side axis, +z.
    const pkVector4 origin(0, 0, 0), sideX(-1, 0, 0);
    const pkVector4 up(0, 1, 0);
    const pkVector4 forward = up.Cross(sideX * -1.0f);
    ASSERT_FLOAT_EQ(std::fabs(forward.z), 1.0f);
    const float ahead = forward.z;
    EXPECT_FLOAT_EQ(LimitThrustByWalls(1.0f, origin, sideX, ProbeOf({{2, 3.0f * ahead}})), 0.0f);
    EXPECT_FLOAT_EQ(LimitThrustByWalls(1.0f, origin, sideX, ProbeOf({{2, 5.0f * ahead}})), 1.0f);
}

ThrustState Moving(float forwardSpeed, float thrustInput)
{
    ThrustState s;
    s.thrustInput = thrustInput;
    s.forward = pkVector4(0, 0, 1);
    s.velocity = pkVector4(0, 0, forwardSpeed);
    s.thrust = 10.0f;
    s.speedLimit = 40.0f;
    s.mass = 2.0f;
    return s;
}

TEST(BoardRules, ReleasingTheThrottleBrakesAbove10ButCoastsBelow)
{
    const pkVector4 braking = ThrustForce(Moving(30.0f, 0.0f));
    EXPECT_FLOAT_EQ(braking.z, -0.75f * 10.0f * 2.0f);
    const pkVector4 coasting = ThrustForce(Moving(9.0f, 0.0f));
    EXPECT_FLOAT_EQ(coasting.Length3(), 0.0f);
}

TEST(BoardRules, FullThrottleOnTheGroundUpToTheCappedTopSpeed)
{
    EXPECT_FLOAT_EQ(ThrustForce(Moving(20.0f, 1.0f)).z, 10.0f * 2.0f);
    // At exactly the capped top speed no thrust force is applied.
    EXPECT_FLOAT_EQ(ThrustForce(Moving(40.0f, 1.0f)).Length3(), 0.0f);
}

TEST(BoardRules, InTheAirThrustIsHorizontalAndScaledByAirControl)
{
    ThrustState s = Moving(5.0f, 1.0f);
    s.forward = pkVector4(0, 0.6f, 0.8f);
    s.touching = false;
    s.airControl = 0.3f;
    const pkVector4 f = ThrustForce(s);
    EXPECT_FLOAT_EQ(f.y, 0.0f);
    EXPECT_FLOAT_EQ(f.z, 0.8f * 0.3f * 10.0f * 2.0f);
}

TEST(BoardRules, TopSpeedPerSpeedLevel)
{
    const float bonus[3] = {0.25f, 0.35f, 0.5f};
    EXPECT_FLOAT_EQ(SpeedMax(bonus, 40.0f, 0), 40.0f);
    EXPECT_FLOAT_EQ(SpeedMax(bonus, 40.0f, 1), 50.0f);
    EXPECT_FLOAT_EQ(SpeedMax(bonus, 40.0f, 3), 60.0f);
    EXPECT_FLOAT_EQ(SpeedMax(bonus, 40.0f, 7), 60.0f);
}

TEST(BoardRules, SensorStatesWrapRound)
{
    EXPECT_EQ(CycledSensorState(2, 1), 0);
    EXPECT_EQ(CycledSensorState(0, -1), 2);
    EXPECT_EQ(CycledSensorState(0, 1), 1);
}

TEST(BoardRules, EffectTimeLeft)
{
    EXPECT_FLOAT_EQ(EffectTimeLeft(5000, 4000, 5000), 0.0f);  // just started
    EXPECT_FLOAT_EQ(EffectTimeLeft(5000, 4000, 6000), 3.0f);
    EXPECT_FLOAT_EQ(EffectTimeLeft(5000, 4000, 9000), 0.0f);  // over
    EXPECT_FLOAT_EQ(EffectTimeLeft(0xFFFFFF00u, 4000, 0xFFFFFF00u + 1000u), 3.0f);  // across the wrap
}

TEST(BoardRules, SecondsBecomeRoundedMilliseconds)
{
    EXPECT_EQ(SecondsToMs(4.0f), 4000u);
    EXPECT_EQ(SecondsToMs(0.0125f), 13u);
    EXPECT_EQ(SecondsToMs(-1.0f), 0u);
}

TEST(BoardRules, EachRumbleKindHasItsLengthStrengthAndFlag)
{
    struct Case {
        int32_t kind;
        float seconds;
        int32_t strength;
        bool flag;
    };
    const Case cases[] = {{0, 0.2f, 192, false}, {1, 0.2f, 192, false}, {2, 0.3f, 255, false},
                          {3, 0.1f, 128, true},  {4, 0.1f, 128, true},  {5, 0.1f, 129, true},
                          {6, 0.1f, 128, false}, {7, 0.2f, 192, false}, {-1, 0.2f, 192, false}};
    for (const Case &c : cases) {
        const RumbleRequest r = RumbleFor(c.kind);
        EXPECT_FLOAT_EQ(r.seconds, c.seconds) << c.kind;
        EXPECT_EQ(r.strength, c.strength) << c.kind;
        EXPECT_EQ(r.flag, c.flag) << c.kind;
    }
}

TEST(BoardRules, EachDeathCauseHasItsEffect)
{
    struct Case {
        int32_t cause;
        bool explosion, electric, placeOnGround;
    };
    const Case cases[] = {{0, true, false, true},   {1, false, false, false}, {2, false, false, false},
                          {3, false, false, true},  {4, false, true, false},  {5, false, false, true},
                          {6, false, false, true},  {7, false, false, false}, {-3, false, false, false}};
    for (const Case &c : cases) {
        const DeathEffect e = DeathEffectFor(c.cause);
        EXPECT_EQ(e.explosion, c.explosion) << c.cause;
        EXPECT_EQ(e.electric, c.electric) << c.cause;
        EXPECT_EQ(e.placeOnGround, c.placeOnGround) << c.cause;
    }
}

}  // namespace
