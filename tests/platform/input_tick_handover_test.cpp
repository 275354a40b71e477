// SDL's input in a window, timed: the frame takes SDL's events once, then runs the logic ticks of
// the time gone by; each key change comes to the input manager at the tick of its moment, so what
// a person's keys do does not hang on how slowly the frames come.
#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/input/sdl_input.h"
#include "host/os/clock.h"
#include "host/os/host_services.h"
#include "platform/input_manager_win32.h"
#include "tests/platform/input_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using platform_test::InputFixture;

constexpr uint32_t kTickMs = 20;
constexpr int kMaxTicksPerFrame = 10;
constexpr uint32_t kStart = 100000;  // our clock at the first frame
constexpr int32_t kSteerLeft = 34;   // the board's steering to the left: held (binding 3, Left)
constexpr int32_t kFire = 43;        // the weapon: binding 5, left Control

// A key change a person makes, or the window losing the focus, so many ms into a run of frames.
struct Happening {
    uint32_t at;
    SDL_Scancode key;  // SDL_SCANCODE_UNKNOWN: the focus goes
    bool down;
};

class InputTickHandoverTest : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        previousClock = OsSetClockSource(&clock);
        clock.SetMilliseconds(kStart);
        ASSERT_TRUE(input::InputSdlStart(false));
        input::InputSdlSetTimed(true);
        // No video here: the window under test is SDL's "no focus named" case, where keys that
        // come prove the focus; the manager asks for a window of ours.
        const auto sdlFocus = GetHostServices().inputFocus;
        GetHostServices().inputFocus = [this, sdlFocus](const void *) { return sdlFocus(&window); };
        manager = CInputManagerWin32::Create();
        owner = manager->AcquireFocus();
    }
    void TearDown() override
    {
        CInputManagerWin32::DestroyInstance();
        input::InputSdlStop();
        OsSetClockSource(previousClock);
        InputFixture::TearDown();
    }

    // The event SDL hands over for a happening at the moment `at` of our clock, stamped as SDL
    // stamps it (its own clock, at the moment the event came).
    void Hand(const Happening &h, uint32_t at)
    {
        SDL_Event event = {};
        if (h.key == SDL_SCANCODE_UNKNOWN) {
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        } else {
            event.type = h.down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.keysym.scancode = h.key;
        }
        event.common.timestamp = SDL_GetTicks() - (clock.Milliseconds() - at);
        input::InputSdlHandleEvent(event);
    }

    // Frames every frameMs from now, as the main loop runs them: the frame's events are handed
    // over, then the ticks of the time gone by run (at most ten; the rest is dropped). Per tick:
    // its moment (ms into the run), whether the action was held, and whether it was pressed (the
    // owner's trigger, read once).
    struct TickSeen {
        uint32_t moment;
        bool held, pressed;
    };
    std::vector<TickSeen> Play(const std::vector<Happening> &happenings, uint32_t frameMs, uint32_t untilMs,
                               int32_t action)
    {
        std::vector<TickSeen> seen;
        size_t next = 0;
        const uint32_t base = clock.Milliseconds();
        uint32_t timestamp = base;
        while (clock.Milliseconds() - base < untilMs) {
            clock.AdvanceMilliseconds(frameMs);
            const uint32_t now = clock.Milliseconds();
            for (; next < happenings.size() && base + happenings[next].at <= now; ++next)
                Hand(happenings[next], base + happenings[next].at);
            const uint32_t start = timestamp;
            for (int ticks = 0; now - timestamp >= kTickMs;) {
                manager->PollUpTo(timestamp + kTickMs);
                seen.push_back({timestamp + kTickMs - base, manager->IsButtonDown(owner, action),
                                manager->IsKeyTrigged(owner, action)});
                ++ticks;
                timestamp = start + uint32_t(ticks) * kTickMs;
                if (ticks == kMaxTicksPerFrame) {
                    timestamp = now;
                    break;
                }
            }
        }
        return seen;
    }

    int window = 0;
    OsManualClock clock;
    OsClockSource *previousClock = nullptr;
    CInputManagerWin32 *manager = nullptr;
    int32_t owner = -1;
};

// A tap of Left of 50 or of 90 ms (the first misses the gate, the second steers through it) holds
// the steering for the ticks whose moments fall within the tap, at any frame rate from 100 frames
// a second to 5; at the slow rates, before, the whole tap fell into one frame's ticks or none.
TEST_F(InputTickHandoverTest, ATapHoldsItsActionForTheSameTicksAtAnyFrameRate)
{
    const uint32_t tapsMs[] = {50, 90};
    const uint32_t framesMs[] = {10, 16, 33, 45, 60, 110, 190};
    for (const uint32_t tapMs : tapsMs) {
        // The tap starts between two tick moments, clear of both.
        const uint32_t down = 207, up = down + tapMs;
        uint32_t expected = 0;
        for (uint32_t moment = kTickMs; moment < 1000; moment += kTickMs)
            expected += moment >= down && moment < up ? 1 : 0;
        for (const uint32_t frameMs : framesMs) {
            const auto seen = Play({{down, SDL_SCANCODE_LEFT, true}, {up, SDL_SCANCODE_LEFT, false}}, frameMs, 800,
                                   kSteerLeft);
            uint32_t held = 0, presses = 0;
            for (const TickSeen &tick : seen) {
                EXPECT_EQ(tick.held, tick.moment >= down && tick.moment < up)
                    << tapMs << " ms tap, " << frameMs << " ms frames, tick at +" << tick.moment;
                held += tick.held ? 1 : 0;
                presses += tick.pressed ? 1 : 0;
            }
            EXPECT_EQ(held, expected) << tapMs << " ms tap at " << frameMs << " ms frames";
            EXPECT_EQ(presses, 1u) << tapMs << " ms tap at " << frameMs << " ms frames";
            EXPECT_EQ(input::InputSdlHeldChangeCount(), 0u);
        }
        EXPECT_GT(expected, 0u);
    }
}

// One frame of 190 ms: Left is tapped inside it and Control pressed, then the window loses the
// focus with Control still down. Each change keeps its own tick; the focus goes at its moment:
// the ticks before it still see Control (pressed once), those after see nothing held, and the
// keys are up when the window is back.
TEST_F(InputTickHandoverTest, ChangesInsideOneSlowFrameKeepTheirTicksAndAFocusLostHandsThemOver)
{
    const std::vector<Happening> happenings = {
        {25, SDL_SCANCODE_LEFT, true},
        {65, SDL_SCANCODE_LEFT, false},
        {105, SDL_SCANCODE_LCTRL, true},
        {150, SDL_SCANCODE_UNKNOWN, false},
    };
    const struct {
        int32_t action;
        uint32_t from, to;  // held for the ticks with moments in [from, to)
    } cases[] = {{kSteerLeft, 25, 65}, {kFire, 105, 150}};
    for (const auto &c : cases) {
        // One slow frame takes every happening at once, then runs its nine ticks.
        const auto seen = Play(happenings, 190, 190, c.action);
        ASSERT_EQ(seen.size(), 9u);
        uint32_t presses = 0;
        for (const TickSeen &tick : seen) {
            EXPECT_EQ(tick.held, tick.moment >= c.from && tick.moment < c.to)
                << "action " << c.action << ", tick at +" << tick.moment;
            presses += tick.pressed ? 1 : 0;
        }
        EXPECT_EQ(presses, 1u) << "action " << c.action;
        EXPECT_FALSE(input::InputHasKeyboardFocus(&window));
        // Back at the window, a key comes: the focus is proved again, and Control is up.
        Hand({0, SDL_SCANCODE_A, true}, clock.Milliseconds());
        manager->Update();
        EXPECT_TRUE(input::InputHasKeyboardFocus(&window));
        EXPECT_FALSE(manager->IsButtonDown(owner, kFire));
        Hand({0, SDL_SCANCODE_A, false}, clock.Milliseconds());
        manager->Update();
    }
}

}  // namespace
