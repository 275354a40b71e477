// Trigger shapes from a clump's parts: the convex hull of each part's vertices, or, for a part
// whose vertices went to the graphics device when the level loaded, the box round its bounding
// sphere. Pads and respawn points are built this way.
#pragma once

#include "host/physics/kit_world.h"

#include <vector>

struct RpClump;

// One shape (a reference for the caller) and its centre per part, in the clump's order;
// parts that have neither vertices nor bounds are left out.
void BuildTriggerShapes(RpClump *clump, std::vector<pkConvexVerticesShape *> &shapes, std::vector<pkVector4> &centres);
