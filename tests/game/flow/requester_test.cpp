// The requester: its modes and answers through its own frame loop (driven here frame by frame
// with scripted actions, and with a window's keys), what it holds while it is up (the pause, the
// focus), the word wrap within its box, and the message types' text ids.
#include "framework/runtime/game_clocks.h"
#include "framework/shell/main_loop.h"
#include "game/flow/requester.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "host/input/sdl_input.h"
#include "host/os/clock.h"
#include "host/os/host_services.h"
#include "platform/input_manager_base.h"
#include "platform/input_manager_win32.h"
#include "tests/game/flow/flow_fixture.h"

#include <SDL.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace flow_test {
namespace {

// Presses by frame of the requester's loop (counted from 1): each action goes down on its frame
// and up on the next.
using FramePresses = std::map<int, std::vector<int32_t>>;

class RequesterTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        previousClock = OsSetClockSource(&clock);
        GetGameplayServices().requesterFrame = [this] { return Frame(); };
    }
    void TearDown() override
    {
        GetGameplayServices().requesterFrame = nullptr;
        OsSetClockSource(previousClock);
        FlowTest::TearDown();
    }

    // One frame of the loop: 20 ms pass, the presses of the frame go down and those of the frame
    // before go up; what the requester holds meanwhile is noted.
    bool Frame()
    {
        ++frames;
        clock.AdvanceMilliseconds(20);
        for (int32_t action : presses[frames - 1])
            input.UpdateAction(action, false);
        for (int32_t action : presses[frames])
            input.UpdateAction(action, true);
        pausedWhileUp = pausedWhileUp && !CLogicManager::IsRunning();
        focusOwners.push_back(input.GetFocusOwner());
        return frames < frameLimit;
    }

    int32_t Show(CRequester &requester, int32_t type, int32_t mode, int32_t first, int32_t second,
                 FramePresses script = {})
    {
        // Every action starts up, whatever the Show before left held.
        for (int32_t action = 0; action < CInputManagerBase::kActionCount; ++action)
            input.UpdateAction(action, false);
        presses = std::move(script);
        frames = 0;
        focusOwners.clear();
        pausedWhileUp = true;
        return requester.Show(type, mode, first, second);
    }

    OsManualClock clock;
    OsClockSource *previousClock = nullptr;
    TestInputManager input;
    FramePresses presses;
    int frames = 0;
    int frameLimit = 10000;
    bool pausedWhileUp = true;
    std::vector<int32_t> focusOwners;
};

constexpr int32_t kOk = DIGITAL_INPUT_ACTION_MENU_OK;
constexpr int32_t kCancel = DIGITAL_INPUT_ACTION_MENU_CANCEL;
constexpr int32_t kUp = DIGITAL_INPUT_ACTION_MENU_UP;
constexpr int32_t kDown = DIGITAL_INPUT_ACTION_MENU_DOWN;

TEST_F(RequesterTest, ModesOneToThreeAnswerAsTheirInputSays)
{
    struct Case {
        const char *what;
        int32_t mode, first, second;
        FramePresses presses;
        int32_t answer;
        int frames;
    };
    const Case cases[] = {
        {"timed 2000 ms, no input", 1, 2000, 0, {}, 2, 100},
        {"timed, presses ignored", 1, 100, 0, {{1, {kOk, kCancel}}}, 2, 5},
        {"buttons: OK", 2, 4, 2, {{3, {kOk}}}, 4, 3},
        {"buttons: cancel", 2, 4, 2, {{2, {kCancel}}}, 2, 2},
        {"buttons: both in one frame", 2, 4, 2, {{2, {kOk, kCancel}}}, 2, 2},
        {"buttons without cancel: cancel ignored", 2, 4, 0, {{1, {kCancel}}, {3, {kOk}}}, 4, 3},
        {"choice: OK at once", 3, 6, 5, {{1, {kOk}}}, 6, 1},
        {"choice: down then OK", 3, 6, 5, {{1, {kDown}}, {3, {kOk}}}, 5, 3},
        {"choice: down, up, OK", 3, 6, 5, {{1, {kDown}}, {3, {kUp}}, {5, {kOk}}}, 6, 5},
        // Values past the labels 1..6 are answered as any other: the answer is the value.
        {"buttons: OK of label 7", 2, 7, 0, {{2, {kOk}}}, 7, 2},
        {"buttons: OK of a negative value", 2, -3, 0, {{1, {kOk}}}, -3, 1},
        {"buttons: cancel of a negative value", 2, 1, -1, {{2, {kCancel}}}, -1, 2},
        {"buttons: OK of 0 answers nothing, cancel does", 2, 0, 2, {{1, {kOk}}, {3, {kCancel}}}, 2, 3},
        {"choice starting at 0: OK answers nothing until down", 3, 0, 5, {{1, {kOk}}, {3, {kDown}}, {5, {kOk}}}, 5,
         5},
        {"choice of 6 and 0: OK at once", 3, 6, 0, {{1, {kOk}}}, 6, 1},
        {"choice of 6 and 0: down to 0 and OK answer nothing, up and OK do", 3, 6, 0,
         {{1, {kDown}}, {3, {kOk}}, {5, {kUp}}, {7, {kOk}}}, 6, 7},
        {"choice: down to label 7, OK", 3, 1, 7, {{1, {kDown}}, {3, {kOk}}}, 7, 3},
        {"choice of the widest values: down, OK", 3, INT32_MAX, INT32_MIN, {{1, {kDown}}, {3, {kOk}}}, INT32_MIN, 3},
    };
    CRequester requester;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(requester, 0, c.mode, c.first, c.second, c.presses), c.answer);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(int(requester.GetFramesRun()), c.frames);
        EXPECT_TRUE(pausedWhileUp);
        EXPECT_FALSE(requester.IsOpen());
        EXPECT_TRUE(CLogicManager::IsRunning());
    }
}

// While it is up the requester's focus is on top of the stack: the scene's presses do not reach
// the game; afterwards the focus is given back.
TEST_F(RequesterTest, ItHoldsTheInputFocusWhileUp)
{
    const int32_t scene = input.AcquireFocus();
    CRequester requester;
    EXPECT_EQ(Show(requester, 0, 2, 1, 0, {{2, {kOk}}}), 1);
    ASSERT_EQ(focusOwners.size(), 2u);
    EXPECT_NE(focusOwners[0], scene);
    EXPECT_EQ(focusOwners[0], focusOwners[1]);
    EXPECT_EQ(input.GetFocusOwner(), scene);
    EXPECT_FALSE(input.IsKeyTrigged(scene, kOk));
}

TEST_F(RequesterTest, ModeZeroReturnsAtOnceAndStaysUpUntilClose)
{
    CRequester requester;
    EXPECT_EQ(Show(requester, 5, 0, 0, 0), 0);
    EXPECT_EQ(frames, 0);  // no input is waited for
    EXPECT_EQ(requester.GetFramesRun(), 2u);
    EXPECT_TRUE(requester.IsOpen());
    EXPECT_FALSE(CLogicManager::IsRunning());
    EXPECT_GE(requester.GetInputFocus(), 0);
    EXPECT_EQ(input.GetFocusOwner(), requester.GetInputFocus());
    // A second Show while it is up answers nothing and shows nothing.
    EXPECT_EQ(Show(requester, 1, 2, 1, 2, {{1, {kOk}}}), 0);
    EXPECT_EQ(frames, 0);
    requester.Close();
    EXPECT_FALSE(requester.IsOpen());
    EXPECT_TRUE(CLogicManager::IsRunning());
    EXPECT_EQ(input.GetFocusIdsInUse(), 0);
}

// A Show that no input could ever end answers 0 at once and opens nothing: a mode outside 0..3,
// buttons or a choice whose values are both 0.
TEST_F(RequesterTest, AShowNoInputCouldAnswerIsRefused)
{
    struct Case {
        int32_t mode, first, second;
    };
    const Case cases[] = {{2, 0, 0}, {3, 0, 0}, {4, 1, 2}, {-1, 1, 2}};
    CRequester requester;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.first << " " << c.second);
        EXPECT_EQ(Show(requester, 0, c.mode, c.first, c.second, {{1, {kOk, kCancel, kUp, kDown}}}), 0);
        EXPECT_EQ(frames, 0);
        EXPECT_FALSE(requester.IsOpen());
        EXPECT_TRUE(CLogicManager::IsRunning());
    }
}

// A run that ends while the requester waits (the window closed) gives no answer and gives the
// game back.
TEST_F(RequesterTest, ARunThatEndsMeanwhileAnswersNothing)
{
    frameLimit = 3;
    CRequester requester;
    EXPECT_EQ(Show(requester, 0, 3, 1, 2), 0);
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(requester.IsOpen());
    EXPECT_TRUE(CLogicManager::IsRunning());
    EXPECT_EQ(input.GetFocusIdsInUse(), 0);
}

// The seconds a requester waited for its answer are no time of the game's: the frame after it
// runs no burst of logic ticks to catch up on them (the game clock and its timers stand), and
// the frames after that run a tick each 20 ms as before.
TEST_F(RequesterTest, TheFrameLoopGoesOnFromTheAnswerWithoutCatchingUpOnTheWait)
{
    MainLoop::Poll();  // latches the time
    clock.AdvanceMilliseconds(20);
    MainLoop::Poll();
    ASSERT_EQ(MainLoop::GetTicksLastPoll(), 1);
    const uint32_t gameMs = GetGameClockMs();
    CRequester requester;
    EXPECT_EQ(Show(requester, 0, 3, 1, 2, {{100, {kOk}}}), 1);  // two seconds up
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 0);
    EXPECT_EQ(GetGameClockMs(), gameMs);
    clock.AdvanceMilliseconds(20);
    MainLoop::Poll();
    EXPECT_EQ(MainLoop::GetTicksLastPoll(), 1);
    EXPECT_EQ(GetGameClockMs(), gameMs + 20);
}

TEST_F(RequesterTest, TheLabelsFollowTheMode)
{
    CRequester requester;
    Show(requester, 0, 2, 4, 0, {{1, {kOk}}});
    ASSERT_GE(requester.GetFirstLabel().Length(), 2u);
    EXPECT_EQ(requester.GetFirstLabel()[0], 0xA4);
    EXPECT_EQ(requester.GetFirstLabel()[1], ' ');
    EXPECT_TRUE(requester.GetSecondLabel().IsEmpty());
    Show(requester, 0, 2, 4, 2, {{1, {kOk}}});
    ASSERT_GE(requester.GetSecondLabel().Length(), 2u);
    EXPECT_EQ(requester.GetSecondLabel()[0], 0xA3);
    Show(requester, 0, 3, 6, 5, {{1, {kOk}}});
    EXPECT_EQ(requester.GetFirstLabel(), CRequester::GetButtonText(6));
    EXPECT_EQ(requester.GetSecondLabel(), CRequester::GetButtonText(5));
    ASSERT_GE(requester.GetConfirmHint().Length(), 2u);
    EXPECT_EQ(requester.GetConfirmHint()[0], 0xA4);
    // Values past the labels 1..6 name the texts at the same distance.
    const auto symbolAnd = [](uint16_t symbol, int32_t label) {
        WideText text;
        text.Append(symbol);
        text.Append(uint16_t(' '));
        text.Append(CRequester::GetButtonText(label));
        return text;
    };
    Show(requester, 0, 2, 7, -1, {{1, {kOk}}});
    EXPECT_EQ(requester.GetFirstLabel(), symbolAnd(0xA4, 7));
    EXPECT_EQ(requester.GetSecondLabel(), symbolAnd(0xA3, -1));
}

// The requester as the level's script opens it in a window: inside a running tick of the main
// loop, over the desktop input manager and SDL's keys, each of whose changes waits for the logic
// tick of its moment. The box's frames go on in real time while the tick that opened it stands;
// a key pressed in one of them answers in that frame, and the level's ticks after the box see no
// press of it, also of a key still held then. (The box used to poll up to the moment of the tick
// it opened in: the keys of its frames stayed held back, and it waited for ever.)
class RequesterKeysTest : public FlowTest {
protected:
    // An SDL key change in a frame of the box: its moment is then.
    struct KeyChange {
        int frame;
        SDL_Scancode key;
        bool down;
    };

    void SetUp() override
    {
        FlowTest::SetUp();
        previousClock = OsSetClockSource(&clock);
        clock.SetMilliseconds(100000);
        MainLoop::ResetTimestamp();
        ASSERT_TRUE(input::InputSdlStart(false));
        input::InputSdlSetTimed(true);
        GetHostServices().inputFocus = [](const void *) { return true; };
        manager = CInputManagerWin32::Create();
        level = manager->AcquireFocus();
        GetGameplayServices().requesterFrame = [this] { return Frame(); };
    }
    void TearDown() override
    {
        GetGameplayServices().requesterFrame = nullptr;
        CInputManagerWin32::DestroyInstance();
        input::InputSdlStop();
        MainLoop::ResetTimestamp();
        OsSetClockSource(previousClock);
        FlowTest::TearDown();
    }

    // One frame of the box: 20 ms pass and the frame's key changes come, as SDL hands them over.
    bool Frame()
    {
        ++frames;
        clock.AdvanceMilliseconds(20);
        for (const KeyChange &change : changes)
            if (change.frame == frames)
                Key(change.key, change.down);
        return frames < kFrameLimit;
    }
    void Key(SDL_Scancode key, bool down)
    {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = key;
        event.common.timestamp = SDL_GetTicks();
        input::InputSdlHandleEvent(event);
    }
    // A frame of the main loop (its ticks poll the keys).
    void LoopFrame()
    {
        clock.AdvanceMilliseconds(20);
        MainLoop::Poll();
    }

    static constexpr int kFrameLimit = 60;
    OsManualClock clock;
    OsClockSource *previousClock = nullptr;
    CInputManagerWin32 *manager = nullptr;
    int32_t level = -1;
    std::vector<KeyChange> changes;
    int frames = 0;
};

TEST_F(RequesterKeysTest, AKeyAnswersTheBoxOpenedInsideATickInItsOwnFrameAndOnlyTheBox)
{
    const struct {
        const char *what;
        std::vector<KeyChange> changes;  // in the box's frames
        int32_t answer;
        int frames;
        bool heldAfter;  // Return still held in the level's ticks after the box
    } cases[] = {
        {"Return tapped", {{3, SDL_SCANCODE_RETURN, true}, {3, SDL_SCANCODE_RETURN, false}}, 1, 3, false},
        {"Return held on past the box", {{4, SDL_SCANCODE_RETURN, true}}, 1, 4, true},
        {"Down, then Return",
         {{2, SDL_SCANCODE_DOWN, true}, {3, SDL_SCANCODE_DOWN, false}, {6, SDL_SCANCODE_RETURN, true},
          {6, SDL_SCANCODE_RETURN, false}},
         2, 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        changes = c.changes;
        frames = 0;
        CRequester requester;
        int32_t answer = -1;
        // The level's script asks in a tick of the main loop, after the keys were polled for it.
        struct Asking {
            void Tick()
            {
                if (std::exchange(due, false))
                    *answer = requester->Show(0, CRequester::kChoice, 1, 2);
            }
            CRequester *requester;
            int32_t *answer;
            bool due = true;
        } asking{&requester, &answer};
        RunningTickEvent.AddDelegate(&asking, &Asking::Tick, 1);
        for (int i = 0; i < 3 && answer < 0; ++i)
            LoopFrame();
        RunningTickEvent.RemoveDelegate(&asking, &Asking::Tick);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(frames, c.frames);
        // The level's next ticks: the key that answered is no press of theirs.
        for (int i = 0; i < 3; ++i) {
            LoopFrame();
            EXPECT_EQ(manager->IsButtonDown(level, DIGITAL_INPUT_ACTION_MENU_OK), c.heldAfter);
            EXPECT_FALSE(manager->IsKeyTrigged(level, DIGITAL_INPUT_ACTION_MENU_OK));
            EXPECT_FALSE(manager->IsKeyTrigged(level, DIGITAL_INPUT_ACTION_MENU_DOWN));
        }
        Key(SDL_SCANCODE_RETURN, false);
        LoopFrame();
        LoopFrame();
        EXPECT_EQ(input::InputSdlHeldChangeCount(), 0u);
    }
}

TEST(RequesterText, MessageTypesHaveTheirTextIds)
{
    const int32_t ids[32] = {9101, 9102, 9203, 9204, 9205, 9301, 9302, 9304, 9306, 9308, 9310,
                             9311, 9390, 9401, 9403, 9405, 9406, 9407, 9408, 9601, 9701, 9702,
                             9704, 9705, 9801, 9802, 9001, 9002, 9003, 9004, 9005, 9006};
    for (int32_t type = 0; type < 32; ++type)
        EXPECT_EQ(RequesterMessageTextId(type), ids[type]) << type;
    for (int32_t type : {-1, 32, 1000})
        EXPECT_EQ(RequesterMessageTextId(type), -1) << type;
    EXPECT_TRUE(CRequester::GetMessageText(32).IsEmpty());
    EXPECT_EQ(kRequesterFirstLabelTextId, 9990);
}

// Every character is 10 pixels wide here.
float TenEach(const WideText &text) { return 10.0f * float(text.Length()); }

std::vector<std::string> Wrap(const std::string &message, int32_t maxWidth)
{
    WideText text;
    text.AssignNarrow(message.c_str());
    WideText lines[kRequesterLineCount];
    RequesterWrap(text, maxWidth, TenEach, lines);
    std::vector<std::string> out;
    for (const WideText &line : lines)
        out.emplace_back(line.Codes().begin(), line.Codes().end());
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

TEST(RequesterText, TheMessageWrapsAtSpacesWithinTheBox)
{
    struct Case {
        const char *message;
        int32_t width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Save the game now?", 400, {"Save the game now?"}},
        // "Save the " is 90 wide; "game " would make 140.
        {"Save the game now?", 100, {"Save the ", "game now?"}},
        {"Save the game now?", 50, {"Save ", "the ", "game ", "now?"}},
        // A word wider than the box moves to the next line even from an empty one: the first line
        // stays empty and the word is drawn one line lower.
        {"Unbreakable words", 60, {"", "Unbreakable ", "words"}},
        {"Unbreakable Unbreakable", 60, {"", "Unbreakable ", "Unbreakable"}},
        {"", 100, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const std::vector<std::string> lines = Wrap(c.message, c.width);
        EXPECT_EQ(lines, c.lines);
        for (const std::string &line : lines) {
            if (line.find(' ') != std::string::npos && line.find(' ') + 1 < line.size())
                EXPECT_LE(10 * int(line.size()), c.width) << line;
        }
    }
}

TEST(RequesterText, LinesPastTheTenthAreDropped)
{
    const std::vector<std::string> lines = Wrap("a b c d e f g h i j k l m", 20);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), "a ");
    EXPECT_EQ(lines.back(), "j ");
}

TEST(RequesterText, TheSelectedChoicePulsesTowardsWhite)
{
    const TextColour c = CRequester::kTextColour;
    const TextColour none = RequesterHighlight(c, 0.0f);
    EXPECT_EQ(none.red, 35);
    EXPECT_EQ(none.green, 215);
    EXPECT_EQ(none.blue, 0);
    const TextColour half = RequesterHighlight(c, 0.5f);
    EXPECT_EQ(half.red, 35 + 110);
    EXPECT_EQ(half.green, 215 + 20);
    EXPECT_EQ(half.blue, 127);
    EXPECT_EQ(half.alpha, 255);
    const TextColour full = RequesterHighlight(c, 1.0f);
    EXPECT_EQ(full.red, 255);
    EXPECT_EQ(full.blue, 255);
}

}  // namespace
}  // namespace flow_test
