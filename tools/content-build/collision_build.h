// The static collision of a world description: every quad and box of the world as triangles
// of the static world collision resource ("wbID_STATICWORLDCOLLISION") the physics loads with
// the level, little-endian, with an empty tree code (the physics builds its own tree).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content_text.h"

namespace content {

// False with the reason when the world holds more than a resource can.
bool BuildWorldCollision(const WorldText &world, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace content
