// SDL's events as input: keys, mouse motion and buttons reach the sources the backend attached.
#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/input/sdl_input.h"

#include "host/os/clock.h"

#include <SDL.h>
#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/Xlib.h>)
#include <SDL_syswm.h>
#define SDL_INPUT_TEST_X11 1
#endif
#include <gtest/gtest.h>

namespace {

using namespace input;

std::shared_ptr<DeviceSource> SourceOfKind(SourceKind kind)
{
    for (const auto &source : InputAttachedSources())
        if (source->Kind() == kind)
            return source;
    return nullptr;
}

// The backend started in timed mode on a clock of the test's, standing at the given moment; the
// game's own clock and a stopped backend come back at the end.
class TimedSdlInput {
public:
    explicit TimedSdlInput(uint32_t startMs)
    {
        clock.SetMilliseconds(startMs);
        previous_ = OsSetClockSource(&clock);
        started = InputSdlStart(false);
        InputSdlSetTimed(true);
    }
    ~TimedSdlInput()
    {
        InputSdlStop();
        OsSetClockSource(previous_);
    }
    TimedSdlInput(const TimedSdlInput &) = delete;
    TimedSdlInput &operator=(const TimedSdlInput &) = delete;

    OsManualClock clock;
    bool started = false;

private:
    OsClockSource *previous_ = nullptr;
};

TEST(SdlInput, KeyAndMouseEventsChangeTheSources)
{
    ASSERT_TRUE(InputSdlStart(false));
    auto keyboard = SourceOfKind(SourceKind::Keyboard);
    auto mouse = SourceOfKind(SourceKind::Mouse);
    ASSERT_TRUE(keyboard && mouse);

    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_UP;
    InputSdlHandleEvent(event);
    EXPECT_TRUE(keyboard->IsKeyDown(INPUT_KEY_UP));
    event.type = SDL_KEYUP;
    InputSdlHandleEvent(event);
    EXPECT_FALSE(keyboard->IsKeyDown(INPUT_KEY_UP));

    event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.xrel = 4;
    event.motion.yrel = -2;
    InputSdlHandleEvent(event);
    EXPECT_EQ(mouse->RawValue(0), 4);
    EXPECT_EQ(mouse->RawValue(1), -2);
    event = {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_RIGHT;
    InputSdlHandleEvent(event);
    EXPECT_EQ(mouse->RawValue(3 + 1), 0x80);

    // A window that is not SDL's focus has no keyboard focus; nor has a memory surface.
    EXPECT_FALSE(InputHasKeyboardFocus(nullptr));
    InputSdlStop();
    EXPECT_TRUE(InputAttachedSources().empty());
    EXPECT_FALSE(keyboard->IsAttached());
}

// SDL names no window as the keyboard's focus (here: no video at all; under a window manager that
// lets the keyboard follow the pointer: no focus event it heeds), yet keys come to the window:
// they prove that it has the keyboard, until it loses the focus, which lets go of every key still
// held; while SDL names no focus the pointer leaving the window takes the keys with it.
TEST(SdlInput, KeysThatComeProveTheFocusUntilItIsLost)
{
    ASSERT_TRUE(InputSdlStart(false));
    auto keyboard = SourceOfKind(SourceKind::Keyboard);
    ASSERT_TRUE(keyboard);
    ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
    int placeholder = 0;
    const void *const window = &placeholder;
    EXPECT_FALSE(InputHasKeyboardFocus(window));

    const auto send = [](uint32_t type, uint8_t windowEvent = 0) {
        SDL_Event event = {};
        event.type = type;
        event.key.keysym.scancode = SDL_SCANCODE_UP;
        if (type == SDL_WINDOWEVENT)
            event.window.event = windowEvent;
        InputSdlHandleEvent(event);
    };
    const struct {
        const char *what;
        uint32_t type;
        uint8_t windowEvent;
        bool focused, upHeld;
    } steps[] = {
        {"Up comes", SDL_KEYDOWN, 0, true, true},
        {"the pointer comes in", SDL_WINDOWEVENT, SDL_WINDOWEVENT_ENTER, true, true},
        {"the focus goes", SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, false, false},
        {"Up comes again", SDL_KEYDOWN, 0, true, true},
        {"it is let go", SDL_KEYUP, 0, true, false},
        {"Up once more", SDL_KEYDOWN, 0, true, true},
        {"the pointer leaves", SDL_WINDOWEVENT, SDL_WINDOWEVENT_LEAVE, false, false},
    };
    for (const auto &step : steps) {
        send(step.type, step.windowEvent);
        EXPECT_EQ(InputHasKeyboardFocus(window), step.focused) << step.what;
        EXPECT_EQ(keyboard->IsKeyDown(INPUT_KEY_UP), step.upHeld) << step.what;
    }
    // A memory surface has no keyboard whatever came.
    send(SDL_KEYDOWN);
    EXPECT_FALSE(InputHasKeyboardFocus(nullptr));
    InputSdlStop();
    // A new start knows of no keys yet.
    ASSERT_TRUE(InputSdlStart(false));
    EXPECT_FALSE(InputHasKeyboardFocus(window));
    InputSdlStop();
}

TEST(SdlInput, EventsAfterStopChangeNothing)
{
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = SDL_SCANCODE_A;
    InputSdlHandleEvent(event);  // not running: ignored
    EXPECT_FALSE(InputSdlIsRunning());
    EXPECT_TRUE(InputAttachedSources().empty());
}

// Timed, each change waits until the logic lets through its moment: SDL's stamp of the event on
// SDL's clock, placed on ours (the events of a slow frame all come at its end, yet each keeps its
// age). A lost focus waits its turn the same way; untimed again, everything held goes through.
TEST(SdlInput, TimedEventsWaitForTheMomentOfTheirTimestamp)
{
    TimedSdlInput input(50000);
    ASSERT_TRUE(input.started);
    OsManualClock &clock = input.clock;
    auto keyboard = SourceOfKind(SourceKind::Keyboard);
    auto mouse = SourceOfKind(SourceKind::Mouse);
    ASSERT_TRUE(keyboard && mouse);
    // Events that came so many ms ago, by SDL's stamp.
    const auto send = [](uint32_t type, uint32_t agoMs) {
        SDL_Event event = {};
        event.type = type;
        event.common.timestamp = SDL_GetTicks() - agoMs;
        event.key.keysym.scancode = SDL_SCANCODE_UP;
        if (type == SDL_MOUSEBUTTONDOWN)
            event.button.button = SDL_BUTTON_LEFT;
        if (type == SDL_WINDOWEVENT)
            event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        InputSdlHandleEvent(event);
    };
    send(SDL_KEYDOWN, 150);
    send(SDL_MOUSEBUTTONDOWN, 110);
    send(SDL_KEYUP, 70);
    send(SDL_KEYDOWN, 40);
    send(SDL_WINDOWEVENT, 10);
    EXPECT_EQ(InputSdlHeldChangeCount(), 5u);
    EXPECT_FALSE(keyboard->IsKeyDown(INPUT_KEY_UP));
    const struct {
        uint32_t upToMsAgo;  // the changes up to this moment go through
        bool upDown, buttonDown;
        uint32_t upPresses;
        size_t stillHeld;
    } steps[] = {
        {170, false, false, 0, 5}, {130, true, false, 1, 4}, {90, true, true, 1, 3},
        {55, false, true, 1, 2},   {25, true, true, 2, 1},   {0, false, false, 2, 0},
    };
    for (const auto &step : steps) {
        InputReleaseChangesUpTo(clock.Milliseconds() - step.upToMsAgo);
        EXPECT_EQ(keyboard->IsKeyDown(INPUT_KEY_UP), step.upDown) << step.upToMsAgo << " ms ago";
        EXPECT_EQ(mouse->RawValue(3) != 0, step.buttonDown) << step.upToMsAgo << " ms ago";
        EXPECT_EQ(keyboard->PressCount(INPUT_KEY_UP), step.upPresses) << step.upToMsAgo << " ms ago";
        EXPECT_EQ(InputSdlHeldChangeCount(), step.stillHeld) << step.upToMsAgo << " ms ago";
    }
    // Untimed again: what is held goes through at once, and new events change the sources.
    send(SDL_KEYDOWN, 5);
    EXPECT_FALSE(keyboard->IsKeyDown(INPUT_KEY_UP));
    InputSdlSetTimed(false);
    EXPECT_TRUE(keyboard->IsKeyDown(INPUT_KEY_UP));
    send(SDL_KEYUP, 5);
    EXPECT_FALSE(keyboard->IsKeyDown(INPUT_KEY_UP));
    EXPECT_EQ(InputSdlHeldChangeCount(), 0u);
}

#if defined(SDL_INPUT_TEST_X11)
// Under X the moment is the X server's time of the key event, which SDL passes on ahead of the
// key (SDL's own stamp is only when a frame took the events). The event that came soonest after
// it happened ties the server's clock to ours.
TEST(SdlInput, TheXServersTimeOfAKeyPlacesItOnOurClock)
{
    TimedSdlInput input(70000);
    ASSERT_TRUE(input.started);
    OsManualClock &clock = input.clock;
    auto keyboard = SourceOfKind(SourceKind::Keyboard);
    ASSERT_TRUE(keyboard);
    const auto send = [](bool down, uint32_t serverTime) {
        SDL_SysWMmsg message = {};
        message.subsystem = SDL_SYSWM_X11;
        message.msg.x11.event.xkey.type = down ? KeyPress : KeyRelease;
        message.msg.x11.event.xkey.time = serverTime;
        SDL_Event event = {};
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &message;
        InputSdlHandleEvent(event);
        event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.common.timestamp = SDL_GetTicks();  // SDL's stamp: when the frame took it
        event.key.keysym.scancode = SDL_SCANCODE_UP;
        InputSdlHandleEvent(event);
    };
    // A press taken at once: server time 9000 is our 70000. Let go at once too.
    send(true, 9000);
    clock.SetMilliseconds(70010);
    send(false, 9010);
    InputReleaseChangesUpTo(70020);
    EXPECT_EQ(keyboard->PressCount(INPUT_KEY_UP), 1u);
    // A slow frame: a press at server 9300 and its release at 9350 are taken at our 70500.
    clock.SetMilliseconds(70500);
    send(true, 9300);
    send(false, 9350);
    const struct {
        uint32_t upTo;
        bool down;
    } steps[] = {{70299, false}, {70300, true}, {70349, true}, {70350, false}};
    for (const auto &step : steps) {
        InputReleaseChangesUpTo(step.upTo);
        EXPECT_EQ(keyboard->IsKeyDown(INPUT_KEY_UP), step.down) << step.upTo;
    }
    EXPECT_EQ(keyboard->PressCount(INPUT_KEY_UP), 2u);
}
#endif

}  // namespace
