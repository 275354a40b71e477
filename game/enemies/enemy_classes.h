// The enemy and navigation library's classes, as the class factory and the script binder know
// them, and its resource handlers.
#pragma once

#include <cstddef>

// Names the library's class table (and so links it and its resource handlers in).
size_t LinkGameEnemyClasses();

// Lends the game camera the waypoints' positions (the cut-scene camera's eye and aim): called
// once at start-up, after the camera's own hooks; the other hooks are kept.
void LendWaypointsToTheCamera();
