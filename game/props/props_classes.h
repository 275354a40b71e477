// The level props' classes, as the class factory and the script binder know them.
#pragma once

#include <cstddef>

// Names the library's class table (and so links it in).
size_t LinkGamePropsClasses();
