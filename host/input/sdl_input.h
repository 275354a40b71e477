// SDL's devices as input sources: the keyboard and the mouse of the game window and every game
// pad or joystick, attached and detached as they come and go. SDL hands its events to the main
// thread's event pump (host/os/events.h), which passes each one here before the shell sees it;
// so the sources change, and the devices on them copy their state images, on the main thread
// between two frames' logic.
#pragma once

union SDL_Event;

namespace input {

// Attaches the keyboard and the mouse, takes over the event pump's listener and answers the
// focus question: the window has the keyboard while SDL says it has the focus, or, while SDL
// names no focus, once keys have come to it (until it loses the focus or, then, the pointer).
// A lost focus lets go of every key and button. With pads, opens SDL's game-controller subsystem
// (false when it cannot: there are then no pads, and the rest still works).
bool InputSdlStart(bool pads);
void InputSdlStop();
bool InputSdlIsRunning();

// What the backend does with one event; the listener calls it (tests call it directly).
void InputSdlHandleEvent(const SDL_Event &event);

}  // namespace input
