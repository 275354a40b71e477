// SDL's events as input: keys, mouse motion and buttons reach the sources the backend attached.
#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/input/sdl_input.h"

#include <SDL.h>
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

}  // namespace
