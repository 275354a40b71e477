// The values the statistics screen shows, as it reads them from the level's goal: the elapsed
// time in whole milliseconds within the 32-bit range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ui/overlay/level_goal.h"
#include "ui/overlay/stat_screen.h"

namespace {

// A goal whose elapsed time is whatever the test sets.
class TimedGoal : public ILevelGoal {
public:
    float elapsed = 0.0f;
    uint32_t GetGameplayType() const override { return GAMEPLAY_TIMERUN; }
    float GetTimeLimitSeconds() const override { return 0.0f; }
    uint32_t GetTargetRobotCount() const override { return 0; }
    uint32_t GetTargetPointCount() const override { return 0; }
    float GetElapsedSeconds() const override { return elapsed; }
    int32_t GetTopSpeed() const override { return 0; }
    int32_t GetAverageSpeed() const override { return 0; }
    uint32_t GetDeathCount() const override { return 0; }
    uint32_t GetCurrentRobotCount() const override { return 0; }
    float GetHitRatio() const override { return 0.0f; }
    uint32_t GetCurrentPointCount() const override { return 0; }
    int32_t GetSpeedBonusPoints() const override { return 0; }
    int32_t GetTotalScore() const override { return 0; }
    bool IsSuccess() const override { return true; }
};

// Times past the 32-bit milliseconds (about 49.7 days) show as the largest; a time below zero or
// no number at all shows as none.
TEST(StatValues, TheElapsedTimeIsWholeMillisecondsWithinThe32BitRange)
{
    const struct {
        float seconds;
        uint32_t ms;
    } cases[] = {
        {83.5f, 83500u},
        {0.0f, 0u},
        {4.0e6f, 4000000000u},
        {4294968.0f, UINT32_MAX},
        {5.0e6f, UINT32_MAX},
        {1.0e30f, UINT32_MAX},
        {std::numeric_limits<float>::infinity(), UINT32_MAX},
        {-5.0f, 0u},
        {-std::numeric_limits<float>::infinity(), 0u},
        {std::nanf(""), 0u},
    };
    TimedGoal goal;
    ILevelGoal::Lend(&goal);
    for (const auto &c : cases) {
        goal.elapsed = c.seconds;
        EXPECT_EQ(CurrentStatValues().elapsedMs, c.ms) << c.seconds << " s";
    }
    ILevelGoal::TakeBack(&goal);
    EXPECT_EQ(CurrentStatValues().elapsedMs, 0u);
}

}  // namespace
