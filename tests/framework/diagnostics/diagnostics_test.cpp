/*
 * Checks the debug stream, the section profiler and the rate counter. The stream's callbacks
 * append to g_pieces, one element for each call, so the tests see how the text was split as well
 * as what it said. The profiler tests replace the clock source with one they advance by hand,
 * which makes every measured time a known number. The rate counter is given its times as arguments
 * and needs no clock.
 */
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/runtime/debug_stream.h"
#include "host/os/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the callbacks, which are plain functions with no context argument; SetUp empties it
// before each test.
std::vector<std::string> g_pieces;
void Collect(const char *text) { g_pieces.emplace_back(text); }
void CollectAgain(const char *text) { g_pieces.emplace_back(std::string("again:") + text); }
// Set only while WriteBack is registered, because the callback has no other way to reach the
// fixture's stream.
RWS::debug_ostream *g_stream = nullptr;
// Writes to and flushes the very stream that is calling it. If that flush were dispatched in turn,
// the function would call itself without end.
void WriteBack(const char *text)
{
    g_pieces.emplace_back(text);
    *g_stream << "echo" << std::flush;  // must not recurse
}

class DebugStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pieces.clear();
        buffer.RemoveOutput(OutputToDebugger);  // keep the test's output quiet
        buffer.AddOutput(Collect);
    }
    // Declared before the stream, which is built on its address and must be destroyed first.
    RWS::debug_buf buffer;
    RWS::debug_ostream stream{&buffer};
};

TEST_F(DebugStreamTest, FlushDispatchesTheText)
{
    // Three insertions arrive as one piece, since nothing is dispatched before the flush.
    stream << "Loaded " << 3 << " streams" << std::flush;
    EXPECT_EQ(g_pieces, (std::vector<std::string>{"Loaded 3 streams"}));
}

TEST_F(DebugStreamTest, FullBufferDispatchesWhenTheNextCharacterArrives)
{
    // 1023 characters fit without a dispatch. The next one sends those out and stays behind in the
    // buffer until the flush.
    stream << std::string(1023, 'a');
    EXPECT_TRUE(g_pieces.empty());
    stream << 'b';
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0], std::string(1023, 'a'));
    stream << std::flush;
    EXPECT_EQ(g_pieces.back(), "b");
}

TEST_F(DebugStreamTest, EmptyFlushDispatchesEmptyText)
{
    stream << std::flush;
    EXPECT_EQ(g_pieces, (std::vector<std::string>{""}));
}

TEST_F(DebugStreamTest, SameCallbackTwiceIsCalledTwiceAndRemovedOnce)
{
    // SetUp has already added Collect, so it is now registered twice, and one removal leaves one
    // registration.
    buffer.AddOutput(Collect);
    stream << "x" << std::flush;
    EXPECT_EQ(g_pieces.size(), 2u);
    buffer.RemoveOutput(Collect);
    g_pieces.clear();
    stream << "y" << std::flush;
    EXPECT_EQ(g_pieces.size(), 1u);
}

TEST_F(DebugStreamTest, NinthCallbackIsIgnored)
{
    // With Collect from SetUp this asks for eleven callbacks; the count must stop at kMaxOutputs.
    for (int i = 0; i < 10; ++i)
        buffer.AddOutput(CollectAgain);
    EXPECT_EQ(buffer.GetOutputCount(), RWS::debug_buf::kMaxOutputs);
    buffer.AddOutput(nullptr);
    EXPECT_EQ(buffer.GetOutputCount(), RWS::debug_buf::kMaxOutputs);
}

TEST_F(DebugStreamTest, CallbackWritingToTheStreamDoesNotRecurse)
{
    // Leaves WriteBack as the only writer to g_pieces, so a second element could only come from a
    // nested call.
    buffer.RemoveOutput(Collect);
    buffer.AddOutput(WriteBack);
    g_stream = &stream;
    stream << "first" << std::flush;
    EXPECT_EQ(g_pieces, (std::vector<std::string>{"first"}));
    // Removed before g_stream is cleared, so that no later flush can reach the callback with a
    // null stream.
    buffer.RemoveOutput(WriteBack);
    g_stream = nullptr;
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock is in place before the profiler exists. TearDown goes the other way,
        // destroying the profiler before it restores the previous source, and must restore it
        // because the clock dies with the fixture.
        previous = OsSetClockSource(&clock);
        profiler = CRealtimeProfiler::Create();
    }
    void TearDown() override
    {
        CRealtimeProfiler::DestroyInstance();
        OsSetClockSource(previous);
    }
    OsManualClock clock;
    OsClockSource *previous = nullptr;
    CRealtimeProfiler *profiler = nullptr;
};

TEST_F(ProfilerTest, NestedSectionRemembersItsParent)
{
    // Static items outlive the profiler, which TearDown destroys after the test body has returned.
    static CRealtimeProfilerItem logic("Test Logic");
    static CRealtimeProfilerItem inner("Test Inner");
    profiler->BeginSection(logic);
    profiler->BeginSection(inner);
    profiler->EndSection();
    profiler->EndSection();
    EXPECT_EQ(inner.GetParent(), &logic);
    profiler->BeginSection(inner);  // top level: the parent stays
    profiler->EndSection();
    EXPECT_EQ(inner.GetParent(), &logic);
}

TEST_F(ProfilerTest, SectionsAccumulateWithinAFrameAndRestartNextFrame)
{
    static CRealtimeProfilerItem item("Test Accumulate");
    for (int i = 0; i < 3; ++i) {
        profiler->BeginSection(item);
        clock.AdvanceTicks(250000);  // 0.25 s at a million ticks per second
        profiler->EndSection();
    }
    // Ending the frame turns the sum of the three sections, 3 x 0.25 s, into last frame's time and
    // sets the ticks back to 0. A frame without sections then reports 0.
    profiler->EndFrame();
    EXPECT_FLOAT_EQ(item.GetSecondsLastFrame(), 0.75f);
    EXPECT_EQ(item.GetTicks(), 0u);
    profiler->EndFrame();
    EXPECT_FLOAT_EQ(item.GetSecondsLastFrame(), 0.0f);
}

TEST_F(ProfilerTest, ReportedPeakChangesOnFirstFrameAndEveryThirtySecond)
{
    static CRealtimeProfilerItem item("Test Peak");
    auto frame = [&](uint64_t ticks) {
        profiler->BeginSection(item);
        clock.AdvanceTicks(ticks);
        profiler->EndSection();
        profiler->EndFrame();
    };
    // Frame 0 is reported at once: 100000 ticks are 0.1 s.
    frame(100000);
    EXPECT_FLOAT_EQ(item.GetReportedPeak(), 0.1f);
    // Frame 1 holds the 0.5 s peak, and the loop runs frames 2 to 31 at 0.001 s each. The reported
    // value must stay at 0.1 all that time.
    frame(500000);
    for (int i = 2; i < 32; ++i)
        frame(1000);
    EXPECT_FLOAT_EQ(item.GetReportedPeak(), 0.1f);
    frame(1000);  // frame 32 closes the window that held 0.5
    EXPECT_FLOAT_EQ(item.GetReportedPeak(), 0.5f);
}

TEST_F(ProfilerTest, TooDeepOrUnbalancedSectionsAreHarmless)
{
    static CRealtimeProfilerItem item("Test Deep");
    // The five sections beyond the stack's depth are not entered but counted as dropped.
    for (int i = 0; i < CRealtimeProfiler::kStackDepth + 5; ++i)
        profiler->BeginSection(item);
    EXPECT_EQ(profiler->GetDepth(), CRealtimeProfiler::kStackDepth);
    // Ten more ends than the stack has entries: the depth must stop at 0 and not go negative.
    for (int i = 0; i < CRealtimeProfiler::kStackDepth + 10; ++i)
        profiler->EndSection();
    EXPECT_EQ(profiler->GetDepth(), 0);
    EXPECT_EQ(profiler->GetDroppedSections(), 5);
}

TEST(RateCounter, CountsOverPeriodsOfMoreThanASecond)
{
    CRateCounter *counter = CRateCounter::Create();
    counter->Update(1, 2, 500);
    // Exactly 1000 ms does not close the period, so the rate is still 0.
    counter->Update(1, 2, 1000);
    EXPECT_EQ(counter->GetFPS(), 0);
    // At 1001 ms the period closes with the sums of all three updates: 1 + 1 + 1 = 3 and 2 + 2 + 3
    // = 7. Its length is expected as 1.0 s, not 1.001.
    counter->Update(1, 3, 1001);
    EXPECT_EQ(counter->GetFPS(), 3);
    EXPECT_EQ(counter->GetLPS(), 7);
    EXPECT_FLOAT_EQ(counter->GetPeriodSeconds(), 1.0f);
    CRateCounter::DestroyInstance();
}

}  // namespace
