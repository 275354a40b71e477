// The end of a game object's own clump: a world must never keep a destroyed clump in its
// sectors, so the clump leaves the world it stands in before it is destroyed.
#pragma once

#include "engine/world/clump.h"
#include "engine/world/world_objects.h"

// Takes the clump out of its world, if it is in one, destroys it and clears the pointer; a null
// clump does nothing.
inline void DestroyClumpOutOfWorld(RpClump *&clump)
{
    if (!clump)
        return;
    if (RpWorld *const world = RpClumpGetWorld(clump))
        RpWorldRemoveClump(world, clump);
    RpClumpDestroy(clump);
    clump = nullptr;
}
