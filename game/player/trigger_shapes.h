// What the player's level objects take from the level's clumps: every clump resource a packet
// names, and trigger shapes from a clump's parts (the convex hull of each part's vertices, or,
// for a part whose vertices went to the graphics device when the level loaded, the box round
// its bounding sphere; a pad takes those parts' vertices from their device instance, through its
// placement). The board, pads and respawn points are built this way.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "host/physics/kit_world.h"
#include "physics/clump_convex.h"

#include <functional>
#include <vector>

class CSplineManager;
struct RpClump;

// Calls `visit` with each clump resource of the packet's resource list, in order, and its name
// (empty when it has none).
void ForEachClumpResource(const AttributePacket &packet, const std::function<void(RpClump *, const char *)> &visit);

// Spline manager 0, which holds the level's main rail splines; null while there is none.
CSplineManager *MainSplineManager();

