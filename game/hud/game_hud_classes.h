// The HUD's and the mini-map's game objects: scripted objects a level places that show the
// game's state through the HUD.
#pragma once

#include <cstddef>

// The table of this library's classes lives in the same file as this function: a program that
// calls it (the game does, first thing) is sure to have the table linked and registered.
size_t LinkGameHudClasses();
