// The player's statistics: the counters, their script face and the global's lifetime.
#include "tests/ui/overlay/cut_scene_fixture.h"
#include "ui/overlay/statistics.h"

namespace overlay_test {
namespace {

// Checks the player's counters from both sides, C++ through the instance and scripts through the
// CStatistics global. The instance is a singleton shared with the script state, so each test
// creates it and TearDown destroys it before the base fixture goes.
class StatisticsTest : public EntityTest {
protected:
    void TearDown() override
    {
        CStatistics::DestroyInstance();
        EntityTest::TearDown();
    }
};

TEST_F(StatisticsTest, TheCountersStartAtZeroCountAndResetTogether)
{
    CStatistics *const statistics = CStatistics::Create();
    EXPECT_EQ(statistics->GetNumPlayerPoints(), 0u);
    statistics->IncrementFirstCounter();
    statistics->IncrementFirstCounter();
    statistics->IncrementSecondCounter();
    // The return value is the amount just added, not the running total: 250 and then 50 come back,
    // while the total read below is 300.
    EXPECT_EQ(statistics->AddPlayerPoints(250), 250u);
    EXPECT_EQ(statistics->AddPlayerPoints(50), 50u);
    EXPECT_EQ(statistics->GetFirstCounter(), 2u);
    EXPECT_EQ(statistics->GetSecondCounter(), 1u);
    EXPECT_EQ(Eval("CStatistics:GetNumPlayerPoints()"), "300");
    ASSERT_EQ(Run("CStatistics:Reset()"), "");
    EXPECT_EQ(statistics->GetFirstCounter(), 0u);
    EXPECT_EQ(statistics->GetSecondCounter(), 0u);
    EXPECT_EQ(statistics->GetNumPlayerPoints(), 0u);
}

TEST_F(StatisticsTest, TheGlobalLastsAsLongAsTheInstance)
{
    // The global follows the instance: nil before Create, a table after it, nil again once
    // destroyed.
    EXPECT_EQ(Eval("CStatistics"), "nil");
    CStatistics::Create();
    EXPECT_EQ(Eval("type(CStatistics)"), "table");
    CStatistics::DestroyInstance();
    EXPECT_EQ(Eval("CStatistics"), "nil");
}

}  // namespace
}  // namespace overlay_test
