// Sphere casts: a sphere moved along a line through the physics world, stopping at the closest
// hit, and a cast that slides along what it meets. The physics integration provides the world
// (ISphereCastWorld); until one is installed every cast misses.
#pragma once

#include "engine/core/vector.h"

#include <cstdint>

struct SphereCastResult {
    RwV3d position;  // the sphere's centre where the cast stopped
    float fraction;  // how far along the cast, 0 to 1
    RwV3d normal;    // the contact normal; zero without a hit
    bool hit;
};

// The physics world as the casts see it.
class ISphereCastWorld {
public:
    virtual ~ISphereCastWorld() = default;
    // Casts a sphere of the radius linearly from start to target against the bodies the
    // collision filter info lets it meet. On the closest hit: true, with the fraction of the
    // way and the contact normal.
    virtual bool CastSphere(const RwV3d &start, const RwV3d &target, float radius, uint32_t collisionFilterInfo,
                            float &fraction, RwV3d &normal) = 0;
};

// The world casts go to; null uninstalls it. Not owned.
void SetSphereCastWorld(ISphereCastWorld *world);
ISphereCastWorld *GetSphereCastWorld();

// A hit stops at start + fraction (target - start); a miss ends at the target with fraction 1.
SphereCastResult SphereCast(const RwV3d &start, const RwV3d &target, float radius, uint32_t collisionFilterInfo);

// Casts towards the target at most maxSteps times; after each hit the rest of the motion is
// turned along the wall (the normal's vertical part dropped, so floors stop the motion and
// walls keep its vertical part) and the radius shrinks by 0.01 (not below 0). *out becomes
// the target when a cast misses, else where the last cast stopped.
RwV3d *SlideSphereCast(RwV3d *out, const RwV3d &start, const RwV3d &target, float radius, int maxSteps,
                       uint32_t collisionFilterInfo);
