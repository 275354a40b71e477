// SDL's devices as input sources: the keyboard and the mouse of the game window and every game
// pad or joystick, attached and detached as they come and go. SDL hands its events to the main
// thread's event pump (host/os/events.h), which passes each one here before the shell sees it;
// so the sources change, and the devices on them copy their state images, on the main thread
// between two frames' logic.
#pragma once

#include <cstddef>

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

// Timed: SDL hands over its events once per frame, and a slow frame spans several logic ticks, so
// each key, button and axis change is held with its moment (the window system's time of the event
// where SDL passes it on, else SDL's stamp) until the input manager lets through the changes up
// to its tick's moment (input_system.h). A key held for a time so holds its action for the same
// ticks at any frame rate. A lost focus is held the same way: the changes before it come at their
// ticks, then everything is let go. Untimed (the start), every change is made as the event comes.
// Turning it off lets everything held through.
void InputSdlSetTimed(bool timed);
// How many changes are held (tests).
size_t InputSdlHeldChangeCount();

// What the backend does with one event; the listener calls it (tests call it directly).
void InputSdlHandleEvent(const SDL_Event &event);

}  // namespace input
