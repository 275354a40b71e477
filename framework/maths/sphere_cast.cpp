/*
 * Moves a sphere through the installed world and reports where it stops, either once or as a
 * series of casts that slide along walls. SlideSphereCast feeds each hit of SphereCast back in as
 * the start of a shorter, turned motion. Both depend on the world pointer held here, which has to
 * be installed first for a cast to hit.
 */
#include "framework/maths/sphere_cast.h"

#include <cmath>

namespace {

ISphereCastWorld *g_world = nullptr;

}  // namespace

void SetSphereCastWorld(ISphereCastWorld *world) { g_world = world; }
ISphereCastWorld *GetSphereCastWorld() { return g_world; }

SphereCastResult SphereCast(const RwV3d &start, const RwV3d &target, float radius, uint32_t collisionFilterInfo)
{
    // The miss is the default answer, so values a failed cast leaves in fraction or normal never
    // reach the caller.
    SphereCastResult result = {target, 1.0f, {0.0f, 0.0f, 0.0f}, false};
    float fraction = 1.0f;
    RwV3d normal = {0.0f, 0.0f, 0.0f};
    if (!g_world || !g_world->CastSphere(start, target, radius, collisionFilterInfo, fraction, normal))
        return result;
    result.fraction = fraction;
    result.position = RwV3d{start.x + fraction * (target.x - start.x), start.y + fraction * (target.y - start.y),
                            start.z + fraction * (target.z - start.z)};
    result.normal = normal;
    result.hit = true;
    return result;
}

RwV3d *SlideSphereCast(RwV3d *out, const RwV3d &start, const RwV3d &target, float radius, int maxSteps,
                       uint32_t collisionFilterInfo)
{
    // Both ends are copied and *out is written last, so out may point at start or target.
    RwV3d current = start;
    RwV3d goal = target;
    for (int step = 0; step < maxSteps; ++step) {
        RwV3d d;
        RwV3dSub(&d, &goal, &current);
        if (std::sqrt(RwV3dDotProduct(&d, &d)) < 0.01f)
            break;
        const SphereCastResult cast = SphereCast(current, goal, radius, collisionFilterInfo);
        if (!cast.hit) {
            *out = goal;
            return out;
        }
        // The motion along the wall, unnormalised: (n.n) d - (n.d) n with n horizontal.
        const RwV3d n = {cast.normal.x, 0.0f, cast.normal.z};
        // A floor normal (0, 1, 0) gives n = 0 and so no slide: the goal equals the current
        // position and the next step ends the loop. A tilted normal (0.6, 0.8, 0) gives nn = 0.36,
        // which shortens the slide as well as turning it.
        const float nn = RwV3dDotProduct(&n, &n);
        const float nd = RwV3dDotProduct(&n, &d);
        const RwV3d slide = {nn * d.x - nd * n.x, nn * d.y - nd * n.y, nn * d.z - nd * n.z};
        // A hit at fraction 0.25 leaves 0.75 of the slide to travel.
        const float rest = 1.0f - cast.fraction;
        current = cast.position;
        goal = RwV3d{current.x + rest * slide.x, current.y + rest * slide.y, current.z + rest * slide.z};
        // A negative radius means nothing to a physics world.
        radius = radius > 0.01f ? radius - 0.01f : 0.0f;
    }
    *out = current;
    return out;
}
