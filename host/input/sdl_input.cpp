#include "host/input/sdl_input.h"

#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/os/clock.h"
#include "host/os/events.h"
#include "host/os/host_services.h"

#include <SDL.h>
#if defined(BRONTAVAX_HAVE_X11)
#include <SDL_syswm.h>
#endif

#include <deque>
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

// One change of a source held back until the logic reaches its moment (timed mode).
struct TimedChange {
    enum class Kind { Key, Button, Axis, Motion, Pov, LoseKeyboard };
    uint32_t moment = 0;
    Kind kind = Kind::Key;
    std::shared_ptr<DeviceSource> source;
    int index = 0;
    int32_t value = 0;
};

// Changes are held for at most this long without a tick taking them (the logic frozen, a load),
// and at most this many.
constexpr uint32_t kMaxHoldMs = 1000;
constexpr size_t kMaxHeldChanges = 4096;

struct SdlState {
    bool running = false;
    bool timed = false;
    std::deque<TimedChange> held;
    int heldLosses = 0;  // lost focuses among the held changes: the window keeps the keyboard till then
    bool haveLastMoment = false;
    uint32_t lastMoment = 0;
    // The X server's time of the window-system event behind the next SDL event (0: none), and
    // the smallest difference seen between our clock and the server's (the event that came to
    // us soonest after it happened tells it best).
    uint32_t pendingServerTime = 0;
    bool haveServerOffset = false;
    uint32_t serverOffset = 0;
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

uint32_t ControllerCrossPov(Pad &pad)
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
    return HatToPov(hat);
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

void Apply(const TimedChange &change)
{
    DeviceSource &source = *change.source;
    switch (change.kind) {
    case TimedChange::Kind::Key:
        source.SetKey(uint8_t(change.index), change.value != 0);
        break;
    case TimedChange::Kind::Button:
        source.SetButton(change.index, change.value != 0);
        break;
    case TimedChange::Kind::Axis:
        source.SetAxis(change.index, change.value);
        break;
    case TimedChange::Kind::Motion:
        source.AddMotion(change.index, change.value);
        break;
    case TimedChange::Kind::Pov:
        source.SetPov(change.index, uint32_t(change.value));
        break;
    case TimedChange::Kind::LoseKeyboard:
        LoseKeyboard();
        break;
    }
}

void ApplyHeld(const TimedChange &change)
{
    if (change.kind == TimedChange::Kind::LoseKeyboard)
        --g_sdl.heldLosses;
    Apply(change);
}

// Lets through the held changes up to the moment (all of them with `all`), in the order they came.
void ReleaseHeld(bool all, uint32_t moment)
{
    while (!g_sdl.held.empty() && (all || int32_t(g_sdl.held.front().moment - moment) <= 0)) {
        const TimedChange change = std::move(g_sdl.held.front());
        g_sdl.held.pop_front();
        ApplyHeld(change);
    }
}

// The moment of an event on our clock. The X server's time of the event when SDL passed it on
// (SDL stamps its events when it takes them from the window system, which a slow frame does late
// and all at once); else SDL's stamp. Moments never go back: the changes keep their order.
uint32_t EventMoment(const SDL_Event &event)
{
    const uint32_t now = OsGetMilliseconds();
    uint32_t moment = now;
    if (g_sdl.pendingServerTime != 0) {
        const uint32_t offset = now - g_sdl.pendingServerTime;
        if (!g_sdl.haveServerOffset || int32_t(offset - g_sdl.serverOffset) < 0)
            g_sdl.serverOffset = offset;
        g_sdl.haveServerOffset = true;
        moment = g_sdl.pendingServerTime + g_sdl.serverOffset;
        g_sdl.pendingServerTime = 0;
        if (int32_t(moment - now) > 0)
            moment = now;  // nothing comes from the future
    } else {
        const uint32_t age = SDL_GetTicks() - event.common.timestamp;
        if (age <= kMaxHoldMs)
            moment = now - age;
    }
    if (g_sdl.haveLastMoment && int32_t(moment - g_sdl.lastMoment) < 0)
        moment = g_sdl.lastMoment;
    g_sdl.haveLastMoment = true;
    g_sdl.lastMoment = moment;
    return moment;
}

// A change now, or (timed) held until the logic reaches the event's moment.
void Change(const SDL_Event &event, TimedChange::Kind kind, const std::shared_ptr<DeviceSource> &source, int index,
            int32_t value)
{
    TimedChange change;
    change.kind = kind;
    change.source = source;
    change.index = index;
    change.value = value;
    if (!g_sdl.timed) {
        Apply(change);
        return;
    }
    change.moment = EventMoment(event);
    // Nothing waits for ever: while no tick takes the changes (the logic frozen, a long load)
    // the oldest go through.
    const uint32_t now = OsGetMilliseconds();
    while (!g_sdl.held.empty() &&
           (g_sdl.held.size() >= kMaxHeldChanges || now - g_sdl.held.front().moment > kMaxHoldMs)) {
        const TimedChange old = std::move(g_sdl.held.front());
        g_sdl.held.pop_front();
        ApplyHeld(old);
    }
    if (change.kind == TimedChange::Kind::LoseKeyboard)
        ++g_sdl.heldLosses;
    g_sdl.held.push_back(std::move(change));
}

#if defined(BRONTAVAX_HAVE_X11)
// The server time of a key or button event of the window system, for the SDL event it becomes.
void NoteWindowSystemEvent(const SDL_Event &event)
{
    const SDL_SysWMmsg *const message = event.syswm.msg;
    if (!message || message->subsystem != SDL_SYSWM_X11)
        return;
    const XEvent &x = message->msg.x11.event;
    switch (x.type) {
    case KeyPress:
    case KeyRelease:
        g_sdl.pendingServerTime = uint32_t(x.xkey.time);  // 0 (CurrentTime): a sent event, no time
        break;
    case ButtonPress:
    case ButtonRelease:
        g_sdl.pendingServerTime = uint32_t(x.xbutton.time);
        break;
    default:
        break;
    }
}
#endif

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
    // A lost focus still held back (timed) has not come yet for the ticks before its moment.
    return focus == window || (!focus && (g_sdl.keysArrive || g_sdl.heldLosses > 0));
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
    if (g_sdl.timed) {
        InputSetChangeRelease(nullptr);
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    }
    while (!g_sdl.padsById.empty())
        ClosePad(g_sdl.padsById.begin()->first);
    InputDetachSource(g_sdl.keyboard.get());
    InputDetachSource(g_sdl.mouse.get());
    if (g_sdl.pads)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    g_sdl = SdlState{};
}

bool InputSdlIsRunning() { return g_sdl.running; }

void InputSdlSetTimed(bool timed)
{
    if (!g_sdl.running || timed == g_sdl.timed)
        return;
    if (!timed) {
        ReleaseHeld(true, 0);
        InputSetChangeRelease(nullptr);
        SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    } else {
        InputSetChangeRelease(ReleaseHeld);
#if defined(BRONTAVAX_HAVE_X11)
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
    }
    g_sdl.timed = timed;
}

size_t InputSdlHeldChangeCount() { return g_sdl.held.size(); }

void InputSdlHandleEvent(const SDL_Event &event)
{
    if (!g_sdl.running)
        return;
    using Kind = TimedChange::Kind;
    switch (event.type) {
#if defined(BRONTAVAX_HAVE_X11)
    case SDL_SYSWMEVENT:
        NoteWindowSystemEvent(event);
        break;
#endif
    case SDL_WINDOWEVENT:
        // A focus lost, or, while SDL names no focus, the pointer gone from the window (the keys
        // follow it there): the keys still held are let go elsewhere. Timed, the changes before
        // it still come at their ticks, the window holding the keyboard until then.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            (event.window.event == SDL_WINDOWEVENT_LEAVE && !SDL_GetKeyboardFocus()))
            Change(event, Kind::LoseKeyboard, g_sdl.keyboard, 0, 0);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        g_sdl.keysArrive = true;
        if (const uint8_t key = InputKeyFromSdlScancode(event.key.keysym.scancode))
            Change(event, Kind::Key, g_sdl.keyboard, key, event.type == SDL_KEYDOWN);
        else
            g_sdl.pendingServerTime = 0;
        break;
    case SDL_MOUSEMOTION:
        Change(event, Kind::Motion, g_sdl.mouse, 0, event.motion.xrel);
        Change(event, Kind::Motion, g_sdl.mouse, 1, event.motion.yrel);
        break;
    case SDL_MOUSEWHEEL:
        Change(event, Kind::Motion, g_sdl.mouse, 2, event.wheel.y * 120);  // one notch is 120 steps
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        Change(event, Kind::Button, g_sdl.mouse, MouseButton(event.button.button),
               event.type == SDL_MOUSEBUTTONDOWN);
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
            Change(event, Kind::Axis, pad->source, event.caxis.axis, event.caxis.value);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad *pad = FindPad(event.cbutton.which)) {
            const int button = ControllerButton(event.cbutton.button);
            if (button >= 0)
                Change(event, Kind::Button, pad->source, button, event.type == SDL_CONTROLLERBUTTONDOWN);
            else if (pad->controller)
                Change(event, Kind::Pov, pad->source, 0, int32_t(ControllerCrossPov(*pad)));
        }
        break;
    case SDL_JOYAXISMOTION:
        if (Pad *pad = FindPad(event.jaxis.which); pad && !pad->controller)
            Change(event, Kind::Axis, pad->source, event.jaxis.axis, event.jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (Pad *pad = FindPad(event.jbutton.which); pad && !pad->controller)
            Change(event, Kind::Button, pad->source, event.jbutton.button, event.type == SDL_JOYBUTTONDOWN);
        break;
    case SDL_JOYHATMOTION:
        if (Pad *pad = FindPad(event.jhat.which); pad && !pad->controller)
            Change(event, Kind::Pov, pad->source, event.jhat.hat, int32_t(HatToPov(event.jhat.value)));
        break;
    default:
        break;
    }
}

}  // namespace input
