// The classes of the render library that levels name and scripts see.
#pragma once

#include <cstddef>

// Naming it links the table in (the game does, first thing).
size_t LinkRenderClasses();
