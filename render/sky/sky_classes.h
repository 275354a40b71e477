// The classes of the sky library that levels name.
#pragma once

#include <cstddef>

// Naming it links the table in (the game does at start-up).
size_t LinkSkyClasses();
