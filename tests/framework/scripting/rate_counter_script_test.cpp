#include "game_state_fixture.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/scripting/rate_counter_script.h"

namespace scripting_test {
namespace {

TEST_F(GameStateTest, RateCounterCountsReachScriptsOncePublished)
{
    CRateCounterScript::PublishInstance();  // no counter: nothing to publish
    EXPECT_EQ(Eval("CRateCounter"), "nil");
    CRateCounter *const counter = CRateCounter::GetInstance();
    CRateCounterScript::PublishInstance();
    EXPECT_EQ(Eval("CRateCounter:GetFPS() .. ' ' .. CRateCounter:GetLPS()"), "0 0");
    counter->Update(30, 25, 500);
    counter->Update(31, 26, 1001);  // more than 1000 ms after the start: a period ends
    EXPECT_EQ(Eval("CRateCounter:GetFPS() .. ' ' .. CRateCounter:GetLPS()"), "61 51");
    CRateCounterScript::RemoveInstance();
    EXPECT_EQ(Eval("CRateCounter"), "nil");
    CRateCounter::DestroyInstance();
}

}  // namespace
}  // namespace scripting_test
