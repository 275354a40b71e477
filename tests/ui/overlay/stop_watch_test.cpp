// The stopwatch: its reading up or down from the start value, the four mark events, its
// stopping, restarting and resetting, and its script face.
#include "framework/runtime/game_clocks.h"
#include "tests/ui/overlay/cut_scene_fixture.h"
#include "ui/overlay/stop_watch.h"

#include <cmath>
#include <string>
#include <vector>

namespace overlay_test {
namespace {

struct WatchSetup {
    float startValue;
    float marks[CStopWatch::kMarkCount];
    bool countDown;
};

class StopWatchTest : public EntityTest {
protected:
    // A watch named "Watch"; without a setup it has none of its own attributes.
    CStopWatch *MakeWatch(const WatchSetup *setup = nullptr)
    {
        AttributePacketWriter writer = Begin<CStopWatch>();
        writer.Section(CStopWatch::TypeName());
        if (setup) {
            writer.CommandFloats(CStopWatch::kCmdStartValue, &setup->startValue, 1);
            for (uint32_t i = 0; i < CStopWatch::kMarkCount; ++i)
                writer.CommandFloats(CStopWatch::kCmdMark0 + i, &setup->marks[i], 1);
            writer.CommandUInt32(CStopWatch::kCmdCountDown, setup->countDown ? 1u : 0u);
        }
        watch = Make<CStopWatch>("Watch", writer);
        if (watch)
            for (int i = 0; i < CStopWatch::kMarkCount; ++i)
                watch->m_Events[i].AddDelegate(&logs[i], &NameLog::Raised, 0);
        return watch;
    }
    // Which marks fired, as "0 1 ...", since the last call.
    std::string Fired()
    {
        std::string out;
        for (int i = 0; i < CStopWatch::kMarkCount; ++i) {
            for (const std::string &name : logs[i].names) {
                EXPECT_EQ(name, "Watch");
                out += (out.empty() ? "" : " ") + std::to_string(i);
            }
            logs[i].names.clear();
        }
        return out;
    }

    CStopWatch *watch = nullptr;
    NameLog logs[CStopWatch::kMarkCount];
};

TEST_F(StopWatchTest, ADefaultWatchCountsDownFrom120AndFiresAllFourMarksInTheTickThatReaches10)
{
    ASSERT_NE(MakeWatch(), nullptr);
    EXPECT_TRUE(watch->IsCountingDown());
    EXPECT_EQ(watch->GetTime(), 120.0f);
    watch->Start();
    EXPECT_EQ(watch->GetTime(), 120.0f);  // recomputed by the next update only
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.98f);
    // 110 seconds are 5500 ticks: the last of them reaches 10 seconds left.
    Tick(5498);
    EXPECT_FLOAT_EQ(watch->GetTime(), 10.02f);
    EXPECT_EQ(Fired(), "");
    Tick();
    EXPECT_EQ(watch->GetTime(), 10.0f);
    EXPECT_EQ(Fired(), "0 1 2 3");
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 9.98f);
    EXPECT_EQ(Fired(), "");
}

TEST_F(StopWatchTest, ACountUpWatchFiresEachMarkOnceInTheTickThatFirstReachesIt)
{
    const WatchSetup setup = {0.0f, {5.0f, 10.0f, 15.0f, 20.0f}, false};
    ASSERT_NE(MakeWatch(&setup), nullptr);
    EXPECT_EQ(watch->GetTime(), 0.0f);
    watch->Start();
    Tick(249);
    EXPECT_EQ(Fired(), "");
    Tick();
    EXPECT_EQ(watch->GetTime(), 5.0f);
    EXPECT_EQ(Fired(), "0");
    Tick(249);
    EXPECT_EQ(Fired(), "");
    Tick();
    EXPECT_EQ(Fired(), "1");
    Tick(1000);  // 30 seconds: marks 2 and 3 once each, never mark 0 again
    EXPECT_EQ(Fired(), "2 3");
    EXPECT_FLOAT_EQ(watch->GetTime(), 30.0f);
}

TEST_F(StopWatchTest, ACountDownWatchGoesOnPastZeroToNegativeReadings)
{
    const WatchSetup setup = {1.0f, {0.5f, 0.5f, 0.5f, 0.5f}, true};
    ASSERT_NE(MakeWatch(&setup), nullptr);
    watch->Start();
    Tick(100);
    EXPECT_FLOAT_EQ(watch->GetTime(), -1.0f);
    EXPECT_EQ(Fired(), "0 1 2 3");
}

TEST_F(StopWatchTest, StopHoldsTheReadingAndStartRestartsFromTheStartValue)
{
    ASSERT_NE(MakeWatch(), nullptr);
    watch->Start();
    Tick(50);
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.0f);
    watch->Stop();
    Tick(50);
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.0f);
    // Stopped: a time set holds, and Reset goes back to the start value.
    watch->SetTime(42.0f);
    Tick(5);
    EXPECT_EQ(watch->GetTime(), 42.0f);
    watch->Reset();
    EXPECT_EQ(watch->GetTime(), 120.0f);
    watch->SetTime(42.0f);
    watch->Start();
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.98f);
    // Running: a time set is overwritten by the next tick; Start again restarts the count.
    Tick(9);
    watch->SetTime(3.0f);
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.78f);
    watch->Start();
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.98f);
    EXPECT_EQ(Fired(), "");
}

TEST_F(StopWatchTest, APausedGameStopsTheWatch)
{
    ASSERT_NE(MakeWatch(), nullptr);
    watch->Start();
    Tick(10);
    CLogicManager::Pause();
    Tick(100);
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.8f);
    CLogicManager::Resume();
    Tick();
    EXPECT_FLOAT_EQ(watch->GetTime(), 119.78f);
}

TEST_F(StopWatchTest, ScriptsDriveItAndReadMarksOnlyWithinTheFour)
{
    const WatchSetup setup = {60.0f, {50.0f, 40.0f, 30.0f, 20.0f}, true};
    ASSERT_NE(MakeWatch(&setup), nullptr);
    ASSERT_EQ(Run("Watch:Start()"), "");
    EXPECT_TRUE(watch->IsRunning());
    Tick(50);
    EXPECT_EQ(Eval("Watch:GetTime()"), "59");
    ASSERT_EQ(Run("Watch:Stop() Watch:SetTime(7.5)"), "");
    EXPECT_EQ(Eval("Watch:GetTime()"), "7.5");
    ASSERT_EQ(Run("Watch:Reset()"), "");
    EXPECT_EQ(Eval("Watch:GetTime()"), "60");
    // A mark index out of range reads 0 instead of another field of the watch.
    const struct {
        const char *index;
        const char *value;
    } cases[] = {{"0", "50"}, {"1", "40"}, {"2.9", "30"}, {"3", "20"}, {"-1", "0"},
                 {"4", "0"}, {"1e12", "0"}, {"-0.5", "50"}};
    for (const auto &c : cases)
        EXPECT_EQ(Eval(std::string("Watch:GetEventTime(") + c.index + ")"), c.value) << c.index;
    // Called plainly, an event function raises the event without a sender.
    ASSERT_EQ(Run("Watch:Event2()"), "");
    EXPECT_EQ(logs[2].names, std::vector<std::string>{"(null)"});
}

TEST_F(StopWatchTest, ADeletedWatchLeavesNoGlobalAndNoTick)
{
    ASSERT_NE(MakeWatch(), nullptr);
    watch->Start();
    EXPECT_EQ(Eval("Watch ~= nil"), "true");
    Delete(watch);
    watch = nullptr;
    EXPECT_EQ(Eval("Watch"), "nil");
    Tick(3);
}

}  // namespace
}  // namespace overlay_test
