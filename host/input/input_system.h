// The input system in the shape of DirectInput 8: it lists the attached devices and opens them.
// Which devices are attached is up to the backends: SDL's keyboard, mouse and game pads
// (sdl_input.h), a script's keyboard and pad (input_script.h), or a test's own sources. With no
// backend, as in a headless run, there are no devices and everything still works.
#pragma once

#include "host/input/input_types.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace input {

class Device;
class DeviceSource;

class System {
public:
    // Fails for another interface version.
    static Result Create(void *instance, uint32_t version, System **system);
    System(const System &) = delete;
    System &operator=(const System &) = delete;

    // Calls back once per attached device in attachment order; a false return ends the list.
    Result EnumDevices(uint32_t devClass, const std::function<bool(const DeviceInstance &)> &callback, uint32_t flags);
    Result CreateDevice(const Guid &instance, Device **device);
    void Release();

private:
    System() = default;
    ~System() = default;
};

// The attached sources, for the backends.
void InputAttachSource(std::shared_ptr<DeviceSource> source);
// Marks the source detached (its devices' reads fail from now on) and drops it from the list.
void InputDetachSource(const DeviceSource *source);
std::vector<std::shared_ptr<DeviceSource>> InputAttachedSources();

// Whether the window (the native window of the main window: an SDL_Window, or null for a
// surface in memory) holds the keyboard focus, as the active backend answers it through the
// host's services (inputFocus); false when no backend answers.
bool InputHasKeyboardFocus(const void *window);

// A backend that holds its changes back until the logic reaches the moment they happened (SDL's
// in a window, whose events come in bunches once per frame) registers how to let them through;
// null removes it. The input manager lets through, before each logic tick's poll, the changes up
// to that tick's moment, and before a poll outside the ticks everything held.
using ChangeRelease = std::function<void(bool all, uint32_t moment)>;
void InputSetChangeRelease(ChangeRelease release);
void InputReleaseChangesUpTo(uint32_t moment);
void InputReleaseAllChanges();

// The key state of a Windows virtual key on the first attached keyboard: 0x80 when held, and
// once for a press that began and ended since the key was last read here (so a short tap between
// two reads is not lost, however long the frame).
uint8_t InputGetVirtualKeyState(uint32_t virtualKey);
// The keys pressed on that keyboard after the press numbered `after`, oldest first, at most the
// last 64 (DeviceSource::KeyPressesAfter; InputKeyFromVirtualKey names a virtual key's scan code),
// and the number of the last press; nothing and 0 without a keyboard.
std::vector<std::pair<uint8_t, uint32_t>> InputGetKeyPressesAfter(uint32_t after);
uint32_t InputGetLastKeyPressNumber();
// Whether a keyboard is attached.
bool InputHasKeyboard();
// The input manager's poll hands that keyboard's presses over to the readers above as it finds
// the window's keyboard focus (DeviceSource::HandOverPresses); nothing without a keyboard.
void InputHandOverKeyPresses(bool focused);

}  // namespace input
