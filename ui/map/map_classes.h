// The mini-map library's classes, as the class factory and the script binder know them: the
// level's mini-map and the mission indicators that mark places on it.
#pragma once

#include <cstddef>

// Names the library's class table (and so links it in).
size_t LinkMapClasses();
