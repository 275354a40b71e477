// The game-object library's class table.
#pragma once

#include "engine/core/vector.h"
#include "framework/scripting/game_class_table.h"

#include <cstddef>

// The table of this library's classes lives in the same file as this function: a program that
// calls it (the game does, first thing) is sure to have the table linked and registered.
size_t LinkGameObjectClasses();

// Constants the game classes share.
constexpr RwV3d kZeroVector = {0.0f, 0.0f, 0.0f};
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
