// The HUD library's classes, as the class factory and the script binder know them, and its
// game-wide services: the image renderer, the HUD panel and the object factory live as long as
// the scene manager, and join every scene's 2-D drawing.
#pragma once

#include <cstddef>

// Names the library's class table and services (and so links them in).
size_t LinkHudClasses();
