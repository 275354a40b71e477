/*
 * Checks the shell's frames and logic ticks against a clock moved by hand: how many ticks a frame
 * runs, what each sends and in which order, and which clocks advance. The fixture starts the
 * system and attaches a message recorder and an event recorder that write into one shared log, so
 * the order between messages and events can be compared. MainLoop::Poll runs a whole timed frame,
 * while CLogicManager::Poll runs a single tick without looking at the time. The last test uses no
 * fixture and checks when start and stop call the workspace functions.
 */
#include "framework/entities/messages.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "host/os/clock.h"
#include "script/libraries.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
Log g_log;

// Records every message it is linked to by name.
class MessageRecorder : public RWS::CEventHandler {
public:
    // The name is logged before the mode is changed, so the mode message that the change sends
    // lands after the one that caused it. That message comes back into this handler while the
    // outer call is still running; lastData is stored last, so it ends with the outer message's
    // data.
    void HandleEvents(const EventMessage &message) override
    {
        char name[64];
        g_log.push_back(GetMessageName(message.id, name, sizeof name));
        if (freezeOn && message.id == freezeOn->record)
            CLogicManager::SetFrozenMode();
        if (pauseOn && message.id == pauseOn->record)
            CLogicManager::Pause();
        lastData = message.data;
    }
    // When set, receiving that message freezes or pauses the logic in the middle of a tick. A test
    // sets it back to null after its poll, or later ticks would trigger it again.
    MessageId *freezeOn = nullptr;
    MessageId *pauseOn = nullptr;
    uintptr_t lastData = 0;
};

struct EventRecorder {
    void RunningPre() { g_log.push_back("RunningPreTickEvent"); }
    void Running() { g_log.push_back("RunningTickEvent"); }
    void RunningPost() { g_log.push_back("RunningPostTickEvent"); }
    void PausedPre() { g_log.push_back("PausedPreTickEvent"); }
    void Paused() { g_log.push_back("PausedTickEvent"); }
    void PausedPost() { g_log.push_back("PausedPostTickEvent"); }
    void Camera(RwCamera *) { g_log.push_back("CameraRenderEvent"); }
};

// SetUp links and TearDown unlinks by this one list, so a message added here is covered on both
// sides.
MessageId *const kTickMessages[] = {
    &iMsgSetRunningMode, &iMsgSetPausedMode,   &iMsgSetFrozenMode, &iMsgRunningPreTick,
    &iMsgRunningTick,    &iMsgRunningPostTick, &iMsgPausedPreTick, &iMsgPausedTick,
    &iMsgPausedPostTick, &iMsgPreDoRender,     &iMsgPreShowRaster,
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        // The manual clock goes in before the loop's time is reset and the system starts, so the
        // start-up already reads 100000. The former source is kept for TearDown to restore.
        previous = OsSetClockSource(&clock);
        clock.SetMilliseconds(100000);
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
        CLogicManager::Reset();
        MainLoop::ResetTimestamp();
        ASSERT_TRUE(engine.Started());
        SetMainWindow(&engine.Window());
        StartSystem(64, 48, 32);
        for (MessageId *id : kTickMessages)
            LinkMsg(&recorder, *id, nullptr);
        RunningPreTickEvent.AddDelegate(&events, &EventRecorder::RunningPre, 0);
        RunningTickEvent.AddDelegate(&events, &EventRecorder::Running, 0);
        RunningPostTickEvent.AddDelegate(&events, &EventRecorder::RunningPost, 0);
        PausedPreTickEvent.AddDelegate(&events, &EventRecorder::PausedPre, 0);
        PausedTickEvent.AddDelegate(&events, &EventRecorder::Paused, 0);
        PausedPostTickEvent.AddDelegate(&events, &EventRecorder::PausedPost, 0);
        g_log.clear();
    }
    void TearDown() override
    {
        // The events hold pointers to this fixture's recorder, so each delegate added in SetUp
        // must be removed before the fixture is destroyed.
        RunningPreTickEvent.RemoveDelegate(&events, &EventRecorder::RunningPre);
        RunningTickEvent.RemoveDelegate(&events, &EventRecorder::Running);
        RunningPostTickEvent.RemoveDelegate(&events, &EventRecorder::RunningPost);
        PausedPreTickEvent.RemoveDelegate(&events, &EventRecorder::PausedPre);
        PausedTickEvent.RemoveDelegate(&events, &EventRecorder::Paused);
        PausedPostTickEvent.RemoveDelegate(&events, &EventRecorder::PausedPost);
        for (MessageId *id : kTickMessages)
            UnLinkMsg(&recorder, *id);
        SetHeldLoadingFramesRepeated(false);
        StopSystem();
        SetMainWindow(nullptr);
        CLogicManager::Reset();
        OsSetClockSource(previous);
    }

    OsManualClock clock;
    OsClockSource *previous = nullptr;
    framework_test::HeadlessEngine engine{64, 48};
    MessageRecorder recorder;
    EventRecorder events;
};

// A tick takes 20 ms: 45 ms give two ticks, and the loop's time moves by 40 only, leaving 5 ms.
// Another 15 ms complete the third tick.
TEST_F(FrameTest, FortyFiveMillisecondsRunTwoTicksAndKeepFivePending)
{
    MainLoop::Poll();  // first frame: latches the time
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 0);
    const uint32_t start = MainLoop::GetLoopTimestamp();
    clock.AdvanceMilliseconds(45);
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 2);
    EXPECT_EQ(MainLoop::GetLoopTimestamp(), start + 40);
    clock.AdvanceMilliseconds(15);
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 1);  // the 5 pending plus 15
}

// One second would be 50 ticks, but a frame runs at most 10, which moves the system clock by 200
// ms. The loop's time then jumps to the present, so the other 800 ms are never made up, and 19 ms
// more are too few for a tick.
TEST_F(FrameTest, OneSecondRunsTenTicksAndDropsTheBacklog)
{
    MainLoop::Poll();
    clock.AdvanceMilliseconds(1000);
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 10);
    EXPECT_EQ(MainLoop::GetLoopTimestamp(), clock.Milliseconds());
    EXPECT_EQ(GetSystemClockMs(), 200u);
    clock.AdvanceMilliseconds(19);
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 0);
}

// Each tick of a frame stands for its 20 ms slot: the moment it stands up to is the slot's end,
// also when one slow frame runs several; outside a frame's ticks there is no such moment.
struct MomentRecorder {
    void Running()
    {
        uint32_t moment = 0;
        if (MainLoop::GetRunningTickMoment(&moment))
            moments.push_back(moment);
    }
    std::vector<uint32_t> moments;
};

// The frames of 45, 15 and 130 ms run 2, 1 and 6 ticks, so the moments go from start + 20 to start
// + 180 in steps of 20. The last 10 of the 190 ms stay pending, and 130 ms stays below the limit
// of 10 ticks a frame.
TEST_F(FrameTest, EachTickStandsUpToTheEndOfItsSlot)
{
    MomentRecorder recorder;
    RunningTickEvent.AddDelegate(&recorder, &MomentRecorder::Running, 0);
    MainLoop::Poll();
    const uint32_t start = MainLoop::GetLoopTimestamp();
    const uint32_t framesMs[] = {45, 15, 130};
    for (const uint32_t frameMs : framesMs) {
        clock.AdvanceMilliseconds(frameMs);
        MainLoop::Poll();
    }
    RunningTickEvent.RemoveDelegate(&recorder, &MomentRecorder::Running);
    std::vector<uint32_t> expected;
    for (uint32_t moment = start + 20; moment <= start + 45 + 15 + 130; moment += 20)
        expected.push_back(moment);
    EXPECT_EQ(recorder.moments, expected);
    // No tick is running here, so the call reports false, and the null pointer is given no moment
    // to take.
    EXPECT_FALSE(MainLoop::GetRunningTickMoment(nullptr));
}

TEST_F(FrameTest, FiftyTicksASecondOfSteadyFrames)
{
    MainLoop::Poll();
    int ticks = 0;
    for (int i = 0; i < 60; ++i) {
        // Taking the difference of two rounded-down times gives steps of 16 or 17 ms (16, 17, 17
        // and so on) that add up to exactly 1000, hence 50 ticks without drift.
        clock.AdvanceMilliseconds(uint32_t((i + 1) * 1000 / 60 - i * 1000 / 60));  // 60 frames in one second
        MainLoop::Poll();
        ticks += MainLoop::GetTicksLastPoll();
    }
    EXPECT_EQ(ticks, 50);
}

TEST_F(FrameTest, RunningTickSendsTheRunningTrioAndAdvancesBothClocks)
{
    CLogicManager::Poll();
    EXPECT_EQ(g_log, (Log{"iMsgRunningPreTick", "RunningPreTickEvent", "iMsgRunningTick", "RunningTickEvent",
                          "iMsgRunningPostTick", "RunningPostTickEvent"}));
    // The message data is the game clock before the tick, still 0 on the first one.
    EXPECT_EQ(recorder.lastData, 0u);
    CLogicManager::Poll();
    EXPECT_EQ(GetSystemClockMs(), 40u);
    EXPECT_EQ(GetGameClockMs(), 40u);
}

TEST_F(FrameTest, TickDataIsTheGameClockBeforeTheTick)
{
    // Two ticks run first, so the third carries 2: the data counts ticks, not the 40 ms they stand
    // for.
    CLogicManager::Poll();
    CLogicManager::Poll();
    g_log.clear();
    LinkMsg(&recorder, iMsgRunningTick, nullptr);  // already linked: data is what we look at
    // Starts at a value the tick cannot send here, so a probe that is not called fails the check.
    uintptr_t seen = 99;
    struct DataProbe : RWS::CEventHandler {
        uintptr_t *out;
        void HandleEvents(const EventMessage &m) override { *out = m.data; }
    } probe;
    probe.out = &seen;
    LinkMsg(&probe, iMsgRunningTick, "RwUInt32");
    CLogicManager::Poll();
    EXPECT_EQ(seen, 2u);
    UnLinkMsg(&probe, iMsgRunningTick);
    UnLinkMsg(&recorder, iMsgRunningTick);
}

TEST_F(FrameTest, PausedTickSendsThePausedTrioAndStopsTheGameClock)
{
    EXPECT_EQ(CLogicManager::Pause(), CLogicManager::Paused);
    // Drops the mode message that Pause has just sent, leaving only the tick's own entries.
    g_log.clear();
    CLogicManager::Poll();
    EXPECT_EQ(g_log, (Log{"iMsgPausedPreTick", "PausedPreTickEvent", "iMsgPausedTick", "PausedTickEvent",
                          "iMsgPausedPostTick", "PausedPostTickEvent"}));
    EXPECT_EQ(GetSystemClockMs(), 20u);
    EXPECT_EQ(GetGameClockMs(), 0u);
}

TEST_F(FrameTest, FrozenTickSendsNothingButTheSystemClockMoves)
{
    CLogicManager::SetFrozenMode();
    g_log.clear();
    CLogicManager::Poll();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GetSystemClockMs(), 20u);
    EXPECT_EQ(GetGameClockMs(), 0u);
}

// Reports its destruction through a counter owned by the test, which must outlive the emptying of
// the queue.
class Doomed : public RWS::CEventHandler {
public:
    explicit Doomed(int *deaths) : m_deaths(deaths) {}
    ~Doomed() override { ++*m_deaths; }
    void HandleEvents(const EventMessage &) override {}

private:
    int *m_deaths;
};

TEST_F(FrameTest, DeletionQueueIsEmptiedEvenWhenFrozen)
{
    int deaths = 0;
    (new Doomed(&deaths))->QueueDelete();
    (new Doomed(&deaths))->QueueDelete();
    CLogicManager::SetFrozenMode();
    CLogicManager::Poll();
    EXPECT_EQ(deaths, 2);
}

TEST_F(FrameTest, LogicDisabledTickDoesNothing)
{
    // Unlike the frozen mode, disabled logic stops the system clock as well.
    CLogicManager::SetLogicEnabled(false);
    CLogicManager::Poll();
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(GetSystemClockMs(), 0u);
}

// The messages of a tick follow the mode it began in, while each event follows the mode at the
// moment it is due. Freezing inside the first message therefore drops all three events, yet the
// other two running messages still go out and the game clock still gains its 20 ms.
TEST_F(FrameTest, FreezeDuringPreTickMessageKeepsTheRunningMessagesButNoEvents)
{
    recorder.freezeOn = &iMsgRunningPreTick;
    CLogicManager::Poll();
    recorder.freezeOn = nullptr;
    EXPECT_EQ(g_log, (Log{"iMsgRunningPreTick", "iMsgSetFrozenMode", "iMsgRunningTick", "iMsgRunningPostTick"}));
    EXPECT_EQ(GetGameClockMs(), 20u);
}

// The pre-tick event has already gone out as running when the pause comes. From then on the paused
// events are raised, but the last message is still iMsgRunningPostTick, because the tick began
// running.
TEST_F(FrameTest, PauseDuringTickMessageMakesTheRestOfTheTickPaused)
{
    recorder.pauseOn = &iMsgRunningTick;
    CLogicManager::Poll();
    recorder.pauseOn = nullptr;
    EXPECT_EQ(g_log, (Log{"iMsgRunningPreTick", "RunningPreTickEvent", "iMsgRunningTick", "iMsgSetPausedMode",
                          "PausedTickEvent", "iMsgRunningPostTick", "PausedPostTickEvent"}));
}

TEST_F(FrameTest, PauseDepthCountsAndOnlyTheOutermostSendsModeMessages)
{
    CLogicManager::Pause();
    CLogicManager::Pause();
    EXPECT_EQ(CLogicManager::Resume(), CLogicManager::Paused);
    // Two pauses and one resume leave -1, so the depth counts downwards.
    EXPECT_EQ(CLogicManager::GetPauseDepth(), -1);
    EXPECT_EQ(g_log, (Log{"iMsgSetPausedMode"}));
    EXPECT_EQ(CLogicManager::Resume(), CLogicManager::Running);
    EXPECT_EQ(g_log, (Log{"iMsgSetPausedMode", "iMsgSetRunningMode"}));
}

TEST_F(FrameTest, DeactivationWhilePausedReturnsToPausedSilently)
{
    CLogicManager::Pause();
    g_log.clear();
    CLogicManager::SetFrozenMode();
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Frozen);
    // This Resume ends the freeze, not the pause beneath it, and sends no iMsgSetPausedMode.
    EXPECT_EQ(CLogicManager::Resume(), CLogicManager::Paused);
    EXPECT_EQ(g_log, (Log{"iMsgSetFrozenMode"}));
}

TEST_F(FrameTest, RenderStepSendsItsMessagesAndShowsTheRaster)
{
    CameraRenderEvent.AddDelegate(&events, &EventRecorder::Camera, 0);
    ASSERT_NE(GetMainCamera(), nullptr);
    const uint32_t before = engine.Device().PresentCount();
    RenderFrame();
    EXPECT_EQ(g_log, (Log{"iMsgPreDoRender", "CameraRenderEvent", "iMsgPreShowRaster"}));
    // iMsgPreShowRaster came last, so this is its data: the main camera's address.
    EXPECT_EQ(recorder.lastData, reinterpret_cast<uintptr_t>(GetMainCamera()));
    EXPECT_EQ(engine.Device().PresentCount(), before + 1);
    g_log.clear();
    SetRenderEnabled(false);
    RenderFrame();
    SetRenderEnabled(true);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(engine.Device().PresentCount(), before + 1);
    // The fixture does not attach this delegate, so its TearDown would not remove it either.
    CameraRenderEvent.RemoveDelegate(&events, &EventRecorder::Camera);
}

// While a load holds the logic the frame draws the loading frame instead of the level's, and
// the ticks in it move no clock.
TEST_F(FrameTest, AHeldLogicDrawsTheLoadingFrame)
{
    struct Frames {
        void Camera(RwCamera *) { ++level; }
        void Loading(RwCamera *) { ++loading; }
        int level = 0, loading = 0;
    } frames;
    MainLoop::Poll();  // takes the loop's time
    CameraRenderEvent.AddDelegate(&frames, &Frames::Camera, 0);
    LoadingRenderEvent.AddDelegate(&frames, &Frames::Loading, 0);
    int asked = 0;
    // The condition is asked once per tick. The two frames below take the answers 1 and 2 and stay
    // held; the third answer is true, and that same tick already runs and draws the level's frame.
    CLogicManager::HoldUntil([&asked] { return ++asked == 3; });
    const uint32_t system = GetSystemClockTicks();
    const uint32_t before = engine.Device().PresentCount();
    for (int i = 0; i < 2; ++i) {
        clock.AdvanceMilliseconds(20);
        MainLoop::Poll();
    }
    EXPECT_EQ(frames.loading, 2);
    EXPECT_EQ(frames.level, 0);
    EXPECT_EQ(GetSystemClockTicks(), system);
    EXPECT_EQ(engine.Device().PresentCount(), before + 2);  // the loading frames are shown
    clock.AdvanceMilliseconds(20);
    MainLoop::Poll();  // the hold ends on this tick, which runs
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(CLogicManager::IsHeld());
    EXPECT_EQ(frames.level, 1);
    EXPECT_EQ(GetSystemClockTicks(), system + 1);
    CameraRenderEvent.RemoveDelegate(&frames, &Frames::Camera);
    LoadingRenderEvent.RemoveDelegate(&frames, &Frames::Loading);
}

// The loading frames drawn, counted from the loop's first poll on, with held frames repeated as
// a headless run has them; the hold and the repeating end with it.
struct RepeatedLoadingFrames {
    RepeatedLoadingFrames()
    {
        MainLoop::Poll();  // takes the loop's time
        LoadingRenderEvent.AddDelegate(this, &RepeatedLoadingFrames::Loading, 0);
        SetHeldLoadingFramesRepeated(true);
    }
    // The delegate points at this object, so it has to go before the object does. A null condition
    // ends the hold, which would otherwise last for good, as the test's conditions never become
    // true.
    ~RepeatedLoadingFrames()
    {
        SetHeldLoadingFramesRepeated(false);
        CLogicManager::HoldUntil(nullptr);
        LoadingRenderEvent.RemoveDelegate(this, &RepeatedLoadingFrames::Loading);
    }
    void Loading(RwCamera *) { ++loading; }
    int loading = 0;
};

// A headless run draws a hold's loading frame once and shows that drawing while the hold lasts:
// nothing it draws moves meanwhile. A new hold, or any other frame drawn between, draws it anew;
// with repeating off every held frame is drawn.
TEST_F(FrameTest, RepeatedHeldFramesShowOneDrawingUntilTheHoldOrTheFrameChanges)
{
    RepeatedLoadingFrames frames;
    // 20 ms is exactly one tick, so each call runs one frame with one held tick.
    const auto frame = [this] {
        clock.AdvanceMilliseconds(20);
        MainLoop::Poll();
    };
    const uint32_t before = engine.Device().PresentCount();
    CLogicManager::HoldUntil([] { return false; });
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(frames.loading, 1);
    EXPECT_EQ(engine.Device().PresentCount(), before + 3);  // every frame is still shown

    // The condition is the same, but setting it starts a new hold, and that alone calls for a new
    // drawing.
    CLogicManager::HoldUntil([] { return false; });  // the next load's hold
    frame();
    frame();
    EXPECT_EQ(frames.loading, 2);

    RenderFrame();  // another frame drawn into the camera
    frame();
    EXPECT_EQ(frames.loading, 3);
    RenderLoadingFrame();  // the shell's frame while a stream is read
    EXPECT_EQ(frames.loading, 4);
    frame();
    frame();
    EXPECT_EQ(frames.loading, 5);

    SetHeldLoadingFramesRepeated(false);
    frame();
    frame();
    EXPECT_EQ(frames.loading, 7);
    // The twelve are 3 + 2 held frames, the level's frame and one held, the loading frame and two
    // held, and the last two with repeating off. Each was shown, though only seven loading frames
    // were drawn.
    EXPECT_EQ(engine.Device().PresentCount(), before + 12);
}

// The frame's state belongs to one run of the engine: after the framework's stop the next start
// begins with rendering on, no director's camera and the loop's time not yet taken.
TEST_F(FrameTest, TheNextStartBeginsFromTheInitialFrameState)
{
    // Rendering, the camera flag and the loop's time are first moved off their initial values, so
    // the checks after the stop can tell a reset from a state never touched.
    SetRenderEnabled(false);
    SetDirectorsCameraFlag(1);
    clock.AdvanceMilliseconds(45);
    MainLoop::Poll();
    ASSERT_NE(MainLoop::GetLoopTimestamp(), 0u);
    StopSystem();
    EXPECT_TRUE(IsRenderEnabled());
    EXPECT_EQ(GetDirectorsCameraFlag(), 0);
    EXPECT_EQ(GetMainCamera(), nullptr);
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_EQ(MainLoop::GetLoopTimestamp(), 0u);
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 0);
    EXPECT_FALSE(IsSystemStarted());
    // StopSystem has cleared the main window, so it must be set again before the next start.
    SetMainWindow(&engine.Window());
    StartSystem(64, 48, 32);  // the fixture stops it again
    EXPECT_NE(GetMainCamera(), nullptr);
}

// The start-up seeds the generator that game code and scripts share with the millisecond
// clock (100000 in the fixture).
TEST_F(FrameTest, StartUpSeedsTheSharedGeneratorWithTheClock)
{
    // Seeding again with 100000 replays the sequence from its beginning, so the three draws match
    // only if the start-up used that seed and nothing drew from the generator before the test did.
    const int afterStartUp[] = {ScriptRandom(), ScriptRandom(), ScriptRandom()};
    ScriptRandomSeed(100000);
    for (const int draw : afterStartUp)
        EXPECT_EQ(draw, ScriptRandom());
}

}  // namespace

namespace {

// What the stream handler held when the framework called the game's workspace functions.
struct WorkspaceCalls {
    // The flags start at the opposite of what the test expects from them, so a function that is
    // not called cannot pass as one that saw the right state.
    int registered = 0;
    int unregistered = 0;
    bool dispatcherAtRegister = false;
    bool systemChunksAtRegister = true;
    bool systemChunksAtUnregister = true;
};
WorkspaceCalls g_workspace;

// Also false when there is no stream handler at all.
bool SystemChunksRegistered()
{
    const CStreamHandler *const streams = CStreamHandler::GetExisting();
    return streams && streams->GetChunkHandler(kChunkStartSystem) != nullptr;
}

void RecordRegister()
{
    ++g_workspace.registered;
    g_workspace.dispatcherAtRegister = CStreamHandler::GetExisting() != nullptr;
    g_workspace.systemChunksAtRegister = SystemChunksRegistered();
}

void RecordUnregister()
{
    ++g_workspace.unregistered;
    g_workspace.systemChunksAtUnregister = SystemChunksRegistered();
}

TEST(WorkspaceHandlerFunctionsTest, StartRegistersBeforeTheSystemChunksAndStopUnregistersAfterThem)
{
    // The record is global because the workspace functions take no arguments, so it is cleared
    // before use.
    g_workspace = {};
    framework_test::HeadlessEngine engine{64, 48};
    ASSERT_TRUE(engine.Started());
    SetMainWindow(&engine.Window());
    FrameworkServices &services = GetFrameworkServices();
    services.registerWorkspaceHandlers = RecordRegister;
    services.unregisterWorkspaceHandlers = RecordUnregister;
    // The start must create the stream handler first, then call the game's function, then register
    // the system chunks; the stop removes those chunks before it calls the game's other function.
    StartSystem(64, 48, 32);
    EXPECT_EQ(g_workspace.registered, 1);
    EXPECT_EQ(g_workspace.unregistered, 0);
    EXPECT_TRUE(g_workspace.dispatcherAtRegister);
    EXPECT_FALSE(g_workspace.systemChunksAtRegister);
    StopSystem();
    EXPECT_EQ(g_workspace.registered, 1);
    EXPECT_EQ(g_workspace.unregistered, 1);
    EXPECT_FALSE(g_workspace.systemChunksAtUnregister);

    // Without functions the start and stop run as before.
    services.registerWorkspaceHandlers = nullptr;
    services.unregisterWorkspaceHandlers = nullptr;
    StartSystem(64, 48, 32);
    StopSystem();
    // The counts stay at 1, so the second start and stop called neither function.
    EXPECT_EQ(g_workspace.registered, 1);
    EXPECT_EQ(g_workspace.unregistered, 1);
    SetMainWindow(nullptr);
    CLogicManager::Reset();
}

}  // namespace
