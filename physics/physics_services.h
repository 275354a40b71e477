// What the physics asks of the game, as one record (see host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

struct PhysicsServices {
    // Called before each step's pre-step event (the pick-up models turn there).
    void (*preStep)() = nullptr;

    ServiceMembers Members() const { return {{"preStep", preStep != nullptr, false}}; }
};

// The program's one record.
PhysicsServices &GetPhysicsServices();
