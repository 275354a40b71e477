// The classes of the effects library that levels name, and its resource handlers.
#pragma once

#include <cstddef>

// Naming it links the table and the "UVA" and "LVO" resource handlers in (the game does at
// start-up).
size_t LinkEffectClasses();
