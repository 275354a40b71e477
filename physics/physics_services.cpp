/*
 * Keeps the game's physics hooks in one record shared program-wide.
 */
#include "physics/physics_services.h"

PhysicsServices &GetPhysicsServices()
{
    // Built on the first call.
    static PhysicsServices services;
    return services;
}
