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

// The wall clock keeps real time while the game's clock is stepped or driven by hand, and only
// its own source moves it.
TEST(Clock, TheWallClockIsRealTimeWhateverTheGamesClockReads)
{
    OsStepClock step(0);
    OsClockSource *const previous = OsSetClockSource(&step);
    const uint32_t before = OsGetWallMilliseconds();
    OsSleep(30);
    step.Step(1000000);
    const uint32_t elapsed = OsGetWallMilliseconds() - before;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 100000u);
    OsSetClockSource(previous);

    OsManualClock wall;
    wall.SetMilliseconds(500);
    EXPECT_EQ(OsSetWallClockSource(&wall), nullptr);
    EXPECT_EQ(OsGetWallMilliseconds(), 500u);
    EXPECT_EQ(OsSetWallClockSource(nullptr), &wall);
    EXPECT_NE(OsGetWallMilliseconds(), 500u);
}

}  // namespace
