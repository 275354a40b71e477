#include "host/os/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, ManualSourceDrivesEveryReader)
{
    OsManualClock manual;
    OsClockSource *const previous = OsSetClockSource(&manual);
    manual.SetMilliseconds(1000);
    EXPECT_EQ(OsGetMilliseconds(), 1000u);
    OsSleep(15);
    EXPECT_EQ(OsGetMilliseconds(), 1015u);
    EXPECT_EQ(manual.GetTotalSlept(), 15u);
    EXPECT_EQ(OsGetTicksPerSecond(), 1000000u);
    OsSetClockSource(previous);
    EXPECT_NE(&OsGetClockSource(), &manual);
}

TEST(Clock, SystemSourceMovesForward)
{
    const uint64_t a = OsGetTicks();
    const uint64_t b = OsGetTicks();
    EXPECT_LE(a, b);
    EXPECT_GT(OsGetTicksPerSecond(), 1000u);
}

// The step clock's milliseconds move only when it is stepped; its fine counter stays real time,
// so profiling and pacing still measure the machine.
TEST(Clock, StepSourceMovesOnlyWhenStepped)
{
    OsStepClock step(40);
    OsClockSource *const previous = OsSetClockSource(&step);
    EXPECT_EQ(OsGetMilliseconds(), 40u);
    OsSleep(2);
    EXPECT_EQ(OsGetMilliseconds(), 40u);
    step.Step(20);
    step.Step(20);
    EXPECT_EQ(OsGetMilliseconds(), 80u);
    const uint64_t before = OsGetTicks();
    OsSleep(2);
    EXPECT_GT(OsGetTicks(), before);
    EXPECT_GT(OsGetTicksPerSecond(), 1000u);
    OsSetClockSource(previous);
}

}  // namespace
