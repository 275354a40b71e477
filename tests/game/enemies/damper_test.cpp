// The damper: the spring's step and the linear step towards the target, both limited to the
// largest rate; the range's bounds, which stop the value; the circular range, across whose end
// the value takes the short way; and the mass, which never falls to zero.
#include "game/enemies/damper.h"

#include <gtest/gtest.h>

namespace {

TEST(Damper, StartsAtRestAtZeroWithItsDefaults)
{
    const CDamper damper(2.0f, 3.0f);
    EXPECT_EQ(damper.GetValue(), 0.0f);
    EXPECT_EQ(damper.GetVelocity(), 0.0f);
    EXPECT_EQ(damper.GetMinimum(), 0.0f);
    EXPECT_EQ(damper.GetMaximum(), 1024.0f);
    EXPECT_EQ(damper.GetMaxRate(), 8.0f);
    EXPECT_EQ(damper.GetMass(), 2.0f);
    EXPECT_EQ(damper.GetSpring(), 2.0f);
    EXPECT_EQ(damper.GetDamping(), 3.0f);
    EXPECT_EQ(damper.GetTimeStep(), 0.0166015625f);
    EXPECT_FALSE(damper.IsWrapping());
    EXPECT_FALSE(damper.IsLinear());
}

TEST(Damper, TheSpringAcceleratesTowardsTheTargetAndItsDampingSlowsIt)
{
    CDamper damper(4.0f, 2.0f);
    damper.SetMass(1.0f);
    damper.SetTimeStep(0.5f);
    damper.SetTarget(10.0f);
    damper.Update();
    // velocity = ((10 * 4 - 2 * 0) / 1) * 0.5 = 20, held to the largest rate 8.
    EXPECT_FLOAT_EQ(damper.GetVelocity(), 8.0f);
    EXPECT_FLOAT_EQ(damper.GetValue(), 8.0f);
    damper.Update();
    // b = 2: velocity = 8 + ((2 * 4 - 2 * 8) / 1) * 0.5 = 4.
    EXPECT_FLOAT_EQ(damper.GetVelocity(), 4.0f);
    EXPECT_FLOAT_EQ(damper.GetValue(), 12.0f);
    damper.Update();
    // b = -2: velocity = 4 + ((-8 - 8) / 1) * 0.5 = -4.
    EXPECT_FLOAT_EQ(damper.GetVelocity(), -4.0f);
    EXPECT_FLOAT_EQ(damper.GetValue(), 8.0f);
}

TEST(Damper, TheMassDividesTheSpringsPull)
{
    CDamper light(1.0f, 0.0f), heavy(1.0f, 0.0f);
    light.SetMass(1.0f);
    heavy.SetMass(4.0f);
    for (CDamper *d : {&light, &heavy}) {
        d->SetTimeStep(1.0f);
        d->SetTarget(2.0f);
        d->Update();
    }
    EXPECT_FLOAT_EQ(light.GetValue(), 2.0f);
    EXPECT_FLOAT_EQ(heavy.GetValue(), 0.5f);
}

TEST(Damper, TheLinearStepGoesStraightAtTheTargetAtMostAtTheLargestRate)
{
    CDamper damper(2.0f, 3.0f);
    damper.SetLinearMode(true);
    damper.SetMaxRate(0.25f);
    damper.SetTarget(0.6f);
    const float expected[] = {0.25f, 0.5f, 0.6f, 0.6f};
    for (const float value : expected) {
        damper.Update();
        EXPECT_FLOAT_EQ(damper.GetValue(), value);
    }
    EXPECT_FLOAT_EQ(damper.GetVelocity(), 0.0f);
    damper.SetTarget(0.5f);
    damper.Update();
    EXPECT_FLOAT_EQ(damper.GetVelocity(), -0.1f);
    EXPECT_FLOAT_EQ(damper.GetValue(), 0.5f);
}

TEST(Damper, AValueOutsideTheRangeStopsAtTheNearerBound)
{
    struct Case {
        float start, target, value;
    };
    const Case cases[] = {
        {0.9f, 5.0f, 1.0f},   // runs past the top
        {0.1f, -5.0f, 0.0f},  // runs past the bottom
    };
    for (const Case &c : cases) {
        CDamper damper(2.0f, 3.0f);
        damper.SetLinearMode(true);
        damper.SetMaxRate(0.5f);
        damper.SetRange(0.0f, 1.0f);
        damper.Reset(c.start);
        damper.SetTarget(c.target);
        damper.Update();
        EXPECT_FLOAT_EQ(damper.GetValue(), c.value) << c.target;
        EXPECT_EQ(damper.GetVelocity(), 0.0f) << c.target;
    }
}

TEST(Damper, AWrappingRangeTakesTheShortWayRoundItsEnd)
{
    struct Case {
        float start, target, firstValue;
    };
    const Case cases[] = {
        {0.9f, 0.1f, 0.95f},   // up across 1 rather than down by 0.8
        {0.1f, 0.9f, 0.05f},   // down across 0
        {0.3f, 0.6f, 0.35f},   // the way inside the range is the short one
    };
    for (const Case &c : cases) {
        CDamper damper(2.0f, 3.0f);
        damper.SetLinearMode(true);
        damper.SetMaxRate(0.05f);
        damper.SetRange(0.0f, 1.0f);
        damper.SetWrap(true);
        damper.Reset(c.start);
        damper.SetTarget(c.target);
        damper.Update();
        EXPECT_NEAR(damper.GetValue(), c.firstValue, 1e-6f) << c.start << " -> " << c.target;
        for (int i = 0; i < 10; ++i)
            damper.Update();
        EXPECT_NEAR(damper.GetValue(), c.target, 1e-5f) << c.start << " -> " << c.target;
    }
}

TEST(Damper, AWrappingValueThatLeavesTheRangeComesInAtTheOtherEnd)
{
    CDamper damper(2.0f, 3.0f);
    damper.SetLinearMode(true);
    damper.SetMaxRate(0.2f);
    damper.SetRange(0.0f, 1.0f);
    damper.SetWrap(true);
    damper.Reset(0.95f);
    damper.SetTarget(0.05f);
    damper.Update();  // 0.95 + 0.1 = 1.05, one range back
    EXPECT_NEAR(damper.GetValue(), 0.05f, 1e-6f);
    EXPECT_NEAR(damper.GetVelocity(), 0.1f, 1e-6f);
}

TEST(Damper, ResetPutsValueAndTargetTogetherAtRest)
{
    CDamper damper(2.0f, 3.0f);
    damper.SetTarget(100.0f);
    damper.Update();
    ASSERT_NE(damper.GetVelocity(), 0.0f);
    damper.Reset(0.25f);
    EXPECT_EQ(damper.GetValue(), 0.25f);
    EXPECT_EQ(damper.GetTarget(), 0.25f);
    EXPECT_EQ(damper.GetVelocity(), 0.0f);
    damper.Update();
    EXPECT_EQ(damper.GetValue(), 0.25f);
}

TEST(Damper, AMassNotAboveTheFloorBecomesTheFloor)
{
    const struct {
        float mass, kept;
    } cases[] = {{0.0f, 0.0001f}, {-3.0f, 0.0001f}, {0.0001f, 0.0001f}, {0.0002f, 0.0002f}, {5.0f, 5.0f}};
    for (const auto &c : cases) {
        CDamper damper(1.0f, 1.0f);
        damper.SetMass(c.mass);
        EXPECT_FLOAT_EQ(damper.GetMass(), c.kept) << c.mass;
    }
    // A zero mass asked for still gives a finite step.
    CDamper damper(1.0f, 1.0f);
    damper.SetMass(0.0f);
    damper.SetTarget(1.0f);
    damper.Update();
    EXPECT_FLOAT_EQ(damper.GetValue(), 8.0f);  // the pull is huge, the largest rate holds it
}

}  // namespace
