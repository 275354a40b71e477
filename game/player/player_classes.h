// Registers the player's classes (the player, the hover board, the pads, the respawn manager)
// and lends the game camera the board-follow behaviour and the view of the player's vehicle.
#pragma once

#include <cstddef>

// Names the player's class table so that it is linked and registered; also installs the
// camera hooks. Returns the number of classes.
size_t LinkGamePlayerClasses();
