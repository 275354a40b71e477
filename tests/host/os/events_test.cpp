#include "host/os/clock.h"
#include "host/os/events.h"

#include <gtest/gtest.h>

#include <csignal>
#include <utility>
#include <vector>

namespace {

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OsClearMessages();
        previous = OsSetClockSource(&clock);
    }
    void TearDown() override
    {
        OsKillPumpTimer();
        OsClearMessages();
        OsSetClockSource(previous);
        OsSetWallClockSource(nullptr);
    }
    // The messages waiting now, in order: each one's type and wParam.
    using Waiting = std::vector<std::pair<uint32_t, uintptr_t>>;
    static Waiting TakeWaiting()
    {
        Waiting waiting;
        for (OsMessage m; OsPeekMessage(m);)
            waiting.emplace_back(m.type, m.wParam);
        return waiting;
    }
    OsManualClock clock;
    OsClockSource *previous = nullptr;
};

TEST_F(EventsTest, PostedMessagesComeBackInOrder)
{
    OsPostMessage({OS_MSG_ACTIVATEAPP, 0, 0});
    OsPostQuitMessage(3);
    OsMessage m;
    ASSERT_TRUE(OsPeekMessage(m));
    EXPECT_EQ(m.type, OS_MSG_ACTIVATEAPP);
    ASSERT_TRUE(OsPeekMessage(m));
    EXPECT_EQ(m.type, OS_MSG_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(OsPeekMessage(m));
}

TEST_F(EventsTest, SignalBecomesOneCloseRequest)
{
    OsInstallCloseSignals();
    std::raise(SIGTERM);
    OsMessage m;
    ASSERT_TRUE(OsPeekMessage(m));
    EXPECT_EQ(m.type, OS_MSG_CLOSE);
    EXPECT_FALSE(OsPeekMessage(m));
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

TEST_F(EventsTest, TimerEndsAWaitAndPostsItsMessage)
{
    OsSetPumpTimer(1337, 500);
    OsMessage m;
    EXPECT_FALSE(OsPeekMessage(m));
    for (int i = 0; i < 20 && clock.Milliseconds() < 500; ++i)
        OsWaitMessage(100000);  // never waits past the timer
    EXPECT_EQ(clock.Milliseconds(), 500u);
    ASSERT_TRUE(OsPeekMessage(m));
    EXPECT_EQ(m.type, OS_MSG_TIMER);
    EXPECT_EQ(m.wParam, 1337u);
}

// A delayed message comes once its time has passed, after what the queue holds; a wait ends
// when it falls due, and messages due together come in the order they were posted.
TEST_F(EventsTest, ADelayedMessageComesOnceItsTimeHasPassed)
{
    // Real time: the wall clock, which a stepped clock does not hold still (TearDown puts the
    // system's back).
    OsSetWallClockSource(&clock);
    OsPostMessageAfter({OS_MSG_ACTIVATEAPP, 1, 0}, 300);
    OsPostMessageAfter({OS_MSG_TIMER, 7, 0}, 300);
    OsPostMessageAfter({OS_MSG_SIZE, 0, 5}, 0);
    OsPostMessage({OS_MSG_ACTIVATEAPP, 0, 0});
    EXPECT_EQ(TakeWaiting(), (Waiting{{OS_MSG_ACTIVATEAPP, 0}, {OS_MSG_SIZE, 0}}));
    for (int i = 0; i < 20 && clock.Milliseconds() < 300; ++i)
        OsWaitMessage(100000);  // never waits past the message's time
    EXPECT_EQ(clock.Milliseconds(), 300u);
    EXPECT_EQ(TakeWaiting(), (Waiting{{OS_MSG_ACTIVATEAPP, 1}, {OS_MSG_TIMER, 7}}));
}

TEST_F(EventsTest, ClearingDropsTheDelayedMessagesToo)
{
    OsPostMessageAfter({OS_MSG_ACTIVATEAPP, 1, 0}, 0);
    OsClearMessages();
    OsMessage m;
    EXPECT_FALSE(OsPeekMessage(m));
}

}  // namespace
