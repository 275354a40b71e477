#include "host/input/sdl_input.h"

#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/os/events.h"
#include "host/os/host_services.h"

#include <SDL.h>

#include <map>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define INPUT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INPUT_LEAK_CHECKED 1
#endif
#endif
#if defined(INPUT_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace input {

namespace {

// An opened pad: SDL's handle and the source standing for it.
struct Pad {
    SDL_GameController *controller = nullptr;
    SDL_Joystick *joystick = nullptr;
    std::shared_ptr<DeviceSource> source;
};

struct SdlState {
    bool running = false;
    bool pads = false;
    // Keys have come to the window since it last lost the focus: it has the keyboard, whatever
    // SDL's own idea of the focus (see WindowHasKeyboard).
    bool keysArrive = false;
    std::shared_ptr<DeviceSource> keyboard;
    std::shared_ptr<DeviceSource> mouse;
    std::map<SDL_JoystickID, Pad> padsById;
};

SdlState g_sdl;

// Game-controller axes, in SDL's order, land on these image positions (two sticks as X, Y and
// Z, Z rotation, the way classic pads report them; the triggers as the sliders).
const uint32_t kControllerAxes[] = {kJoyX, kJoyY, kJoyZ, kJoyRz, kJoySlider0, kJoySlider1};
// A plain joystick's axes in order; the X rotation position stays unused.
const uint32_t kJoystickAxes[] = {kJoyX, kJoyY, kJoyZ, kJoyRz, kJoyRy, kJoySlider0, kJoySlider1};
constexpr int kControllerButtons = 17;  // SDL's buttons without the four of the pad's cross

// SDL's controller button as a button number; -1 for the cross, which is the hat.
int ControllerButton(int sdlButton)
{
    if (sdlButton >= SDL_CONTROLLER_BUTTON_DPAD_UP && sdlButton <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT)
        return -1;
    return sdlButton < SDL_CONTROLLER_BUTTON_DPAD_UP ? sdlButton : sdlButton - 4;
}

uint32_t HatToPov(uint8_t hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFF;
    }
}

void UpdateControllerCross(Pad &pad)
{
    const bool up = SDL_GameControllerGetButton(pad.controller, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(pad.controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = SDL_GameControllerGetButton(pad.controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = SDL_GameControllerGetButton(pad.controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    uint8_t hat = SDL_HAT_CENTERED;
    if (up)
        hat |= SDL_HAT_UP;
    if (down)
        hat |= SDL_HAT_DOWN;
    if (left)
        hat |= SDL_HAT_LEFT;
    if (right)
        hat |= SDL_HAT_RIGHT;
    pad.source->SetPov(0, HatToPov(hat));
}

void OpenPad(int deviceIndex)
{
    Pad pad;
    if (SDL_IsGameController(deviceIndex)) {
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (!pad.controller)
            return;
        pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
        const char *const name = SDL_GameControllerName(pad.controller);
        pad.source = std::make_shared<DeviceSource>(
            SourceKind::Joystick, kDevTypeGamepad, name ? name : "Game Pad",
            DeviceSource::JoystickObjects({std::begin(kControllerAxes), std::end(kControllerAxes)}, kControllerButtons,
                                          1, -32768, 32767));
    } else {
        pad.joystick = SDL_JoystickOpen(deviceIndex);
        if (!pad.joystick)
            return;
        const int axes = std::min<int>(SDL_JoystickNumAxes(pad.joystick), int(std::size(kJoystickAxes)));
        const char *const name = SDL_JoystickName(pad.joystick);
        pad.source = std::make_shared<DeviceSource>(
            SourceKind::Joystick, kDevTypeJoystick, name ? name : "Joystick",
            DeviceSource::JoystickObjects({kJoystickAxes, kJoystickAxes + std::max(axes, 0)},
                                          SDL_JoystickNumButtons(pad.joystick), SDL_JoystickNumHats(pad.joystick),
                                          -32768, 32767));
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad.joystick);
    if (g_sdl.padsById.count(id)) {
        if (pad.controller)
            SDL_GameControllerClose(pad.controller);
        else
            SDL_JoystickClose(pad.joystick);
        return;
    }
    InputAttachSource(pad.source);
    g_sdl.padsById[id] = pad;
}

void ClosePad(SDL_JoystickID id)
{
    const auto it = g_sdl.padsById.find(id);
    if (it == g_sdl.padsById.end())
        return;
    InputDetachSource(it->second.source.get());
    if (it->second.controller)
        SDL_GameControllerClose(it->second.controller);
    else
        SDL_JoystickClose(it->second.joystick);
    g_sdl.padsById.erase(it);
}

Pad *FindPad(SDL_JoystickID id)
{
    const auto it = g_sdl.padsById.find(id);
    return it == g_sdl.padsById.end() ? nullptr : &it->second;
}

int MouseButton(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

// The keyboard and the mouse go up and at rest: their releases will come to another window.
void LoseKeyboard()
{
    g_sdl.keysArrive = false;
    g_sdl.keyboard->ReleaseAll();
    g_sdl.mouse->ReleaseAll();
}

// Whether the window has the keyboard: SDL says it has the focus, or, while SDL names no window
// at all, keys have come to it since it last lost the focus. SDL learns of the focus from the
// window system's focus events, which do not always come: under an X window manager that lets the
// keyboard follow the pointer (twm's way) the keys go to the window under the pointer and no
// focus event SDL heeds ever names it. Keys that come prove the focus.
bool WindowHasKeyboard(const void *window)
{
    if (!window)
        return false;
    const SDL_Window *const focus = SDL_GetKeyboardFocus();
    return focus == window || (!focus && g_sdl.keysArrive);
}

}  // namespace

bool InputSdlStart(bool pads)
{
    if (g_sdl.running)
        return true;
    g_sdl.running = true;
    g_sdl.keyboard = std::make_shared<DeviceSource>(SourceKind::Keyboard, kDevTypeKeyboard, "Keyboard",
                                                    DeviceSource::KeyboardObjects());
    g_sdl.mouse =
        std::make_shared<DeviceSource>(SourceKind::Mouse, kDevTypeMouse, "Mouse", DeviceSource::MouseObjects(5));
    InputAttachSource(g_sdl.keyboard);
    InputAttachSource(g_sdl.mouse);
    GetHostServices().inputFocus = WindowHasKeyboard;
    OsSetEventListener([](const SDL_Event &event) { InputSdlHandleEvent(event); });
    bool ok = true;
    if (pads) {
        {
#if defined(INPUT_LEAK_CHECKED)
            // The device libraries SDL loads keep allocations for the life of the process.
            __lsan_disable();
#endif
            ok = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
#if defined(INPUT_LEAK_CHECKED)
            __lsan_enable();
#endif
        }
        g_sdl.pads = ok;
        if (ok)
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                OpenPad(i);
    }
    return ok;
}

void InputSdlStop()
{
    if (!g_sdl.running)
        return;
    OsSetEventListener(nullptr);
    GetHostServices().inputFocus = nullptr;
    while (!g_sdl.padsById.empty())
        ClosePad(g_sdl.padsById.begin()->first);
    InputDetachSource(g_sdl.keyboard.get());
    InputDetachSource(g_sdl.mouse.get());
    if (g_sdl.pads)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_sdl = SdlState{};
}

bool InputSdlIsRunning() { return g_sdl.running; }

void InputSdlHandleEvent(const SDL_Event &event)
{
    if (!g_sdl.running)
        return;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        // A focus lost, or, while SDL names no focus, the pointer gone from the window (the keys
        // follow it there): the keys still held are let go elsewhere.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            (event.window.event == SDL_WINDOWEVENT_LEAVE && !SDL_GetKeyboardFocus()))
            LoseKeyboard();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        g_sdl.keysArrive = true;
        if (const uint8_t key = InputKeyFromSdlScancode(event.key.keysym.scancode))
            g_sdl.keyboard->SetKey(key, event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        g_sdl.mouse->AddMotion(0, event.motion.xrel);
        g_sdl.mouse->AddMotion(1, event.motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        g_sdl.mouse->AddMotion(2, event.wheel.y * 120);  // one notch is 120 steps
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        g_sdl.mouse->SetButton(MouseButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_JOYDEVICEADDED:
        if (g_sdl.pads)
            OpenPad(event.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        ClosePad(event.jdevice.which);
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (Pad *pad = FindPad(event.caxis.which))
            pad->source->SetAxis(event.caxis.axis, event.caxis.value);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad *pad = FindPad(event.cbutton.which)) {
            const int button = ControllerButton(event.cbutton.button);
            if (button >= 0)
                pad->source->SetButton(button, event.type == SDL_CONTROLLERBUTTONDOWN);
            else if (pad->controller)
                UpdateControllerCross(*pad);
        }
        break;
    case SDL_JOYAXISMOTION:
        if (Pad *pad = FindPad(event.jaxis.which); pad && !pad->controller)
            pad->source->SetAxis(event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (Pad *pad = FindPad(event.jbutton.which); pad && !pad->controller)
            pad->source->SetButton(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
        break;
    case SDL_JOYHATMOTION:
        if (Pad *pad = FindPad(event.jhat.which); pad && !pad->controller)
            pad->source->SetPov(event.jhat.hat, HatToPov(event.jhat.value));
        break;
    default:
        break;
    }
}

}  // namespace input
