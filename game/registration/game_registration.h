// Every class the game registers before its entry: the class factory's entity classes, the
// script binder's types and the collision layers of the game classes. Each library keeps its
// own table; this names them all, so that a program calling it (the game does, first thing) has
// every table linked in and registered, the framework's entity classes among them.
#pragma once

#include <cstddef>

// Some of them also install hooks (the camera's view of the player, the resource handlers of
// their classes); the services the lower layers ask of the game are installed with them. Returns the number of class entries listed (CGameClassTable).
size_t LinkGameClasses();
