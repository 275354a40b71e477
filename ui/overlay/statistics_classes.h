// The classes of the level's timing, its cut-scenes and its end: the stopwatch, the in-game
// cut-scene, the player's statistics (a service as long-lived as the scene manager) and the
// statistics screen, as the class factory and the script binder know them.
#pragma once

#include <cstddef>

// Names the library's class table and services (and so links them in).
size_t LinkStatisticsClasses();
