// The screen library's classes, as the class factory and the script binder know them, and its
// services: the conversation HUD lives as long as the scene manager, the queued messages as long
// as each scene, and the fader comes with the level that places it.
#pragma once

#include <cstddef>

// Names the library's class table and services (and so links them in).
size_t LinkScreenClasses();
