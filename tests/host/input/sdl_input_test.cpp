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
