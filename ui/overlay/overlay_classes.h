// The overlay screens' classes, as the class factory and the script binder know them: the
// full-text screens a level places and shows from its scripts.
#pragma once

#include <cstddef>

// Names the library's class table (and so links it in).
size_t LinkOverlayClasses();
