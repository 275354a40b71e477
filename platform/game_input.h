// The input of one run of the game: the devices' backend (SDL's devices on a desktop, a script's
// keyboard and pad for an unattended run, nothing headless) under the input manager each level
// makes over them. SDL's devices run timed (sdl_input.h): each change comes at the logic tick of
// its moment, however many ticks a frame runs.
//
// A script advances on every logic tick (running or paused) just before the input manager polls,
// to the game's tick count; each frame a modal box runs while it waits for the player's answer (a
// requester asking a question, RunModalFrame) advances it one tick more, so the lines after it
// play that much later. The frames of a box that only tells something for a time of its own (a
// timed requester: a save that cannot be loaded) take no input and leave the script where it is:
// the same lines play the same game whether such a notice came or not (one the game starts with
// stands at time 0, and lines at 0 play as it comes up). A quit it asks for closes the main
// window. With a trace, the run
// prints, on every tick, each action that was pressed or released and each axis value that
// changed, as the devices gave them (it takes no focus and leaves every press to the game):
//
//   tick 12: action 32 pressed
//   tick 12: axis 0 1.000
//   tick 20: action 32 released
#pragma once

#include "host/input/input_script.h"

#include <cstdio>
#include <memory>

struct GameInputSetup {
    bool headless = false;                       // no SDL devices
    std::shared_ptr<input::InputScript> script;  // scripted devices instead of SDL's
    std::FILE *trace = nullptr;                  // where the trace goes; null: none
};

// Starts the backend; the scene of each level makes the input manager over it.
bool StartGameInput(const GameInputSetup &setup);
// Stops the backend; nothing when it was not started.
void StopGameInput();
