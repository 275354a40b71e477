// What the render layer asks of the layers above it, as one record (see host/os/host_services.h):
// the game fills it, at start-up (InstallGameServices) and as its classes link.
#pragma once

#include "host/os/host_services.h"

#include <cstdint>

class ICameraBehavior;
class IObject;
struct RwCamera;
struct RwMatrix;
struct RwV3d;

// What the cameras need of the world around them, answered by the systems that have it.
struct CameraWorldHooks {
    // The position of a waypoint object; false when the object is none (or gone).
    bool (*waypointPosition)(IObject *waypoint, RwV3d &position) = nullptr;
    // The matrix of the object the player controls; false when there is none.
    bool (*followedObject)(RwMatrix &matrix) = nullptr;
    // The boat camera's behaviour, made by its own system; null leaves the mode without one.
    ICameraBehavior *(*createBoatBehavior)() = nullptr;
    // The linear velocity of the object the player controls; false when there is none.
    bool (*followedVelocity)(RwV3d &velocity) = nullptr;
    // Reports every sample of the main rail splines near the centre through the callback;
    // false when the level has no such splines.
    bool (*nearbySplineSamples)(const RwV3d &centre, float radius, void (*visit)(void *context, const RwV3d &sample),
                                void *context) = nullptr;
    // Whether something solid stands between the eye and the deck of the object the player
    // controls (that object and what it carries left out); null: the board camera never asks,
    // and the eye stays where its follow and its wall cast put it.
    bool (*sightBlocked)(const RwV3d &eye) = nullptr;
};

struct RenderServices {
    // The language whose soundtracks a video plays (0 is the first); without an answer, the first.
    int32_t (*currentLanguage)() = nullptr;
    CameraWorldHooks camera;
    // Draws the particle system's particles onto the camera (its update open) while a particle
    // system exists; the render singleton's transparent pass asks it. Null: a frame without
    // particles.
    void (*renderParticles)(RwCamera *camera) = nullptr;
    // The steps of a frame as they open (profiler names and event names), for a recording caller:
    // nothing of the game records them.
    void (*stepObserver)(const char *step) = nullptr;

    ServiceMembers Members() const
    {
        return {
            {"currentLanguage", currentLanguage != nullptr, false},
            {"camera.waypointPosition", camera.waypointPosition != nullptr, false},
            {"camera.followedObject", camera.followedObject != nullptr, false},
            {"camera.createBoatBehavior", camera.createBoatBehavior != nullptr, false},
            {"camera.followedVelocity", camera.followedVelocity != nullptr, false},
            {"camera.nearbySplineSamples", camera.nearbySplineSamples != nullptr, false},
            {"camera.sightBlocked", camera.sightBlocked != nullptr, false},
            {"renderParticles", renderParticles != nullptr, false},
            {"stepObserver", stepObserver != nullptr, true},
        };
    }
};

// The program's one record.
RenderServices &GetRenderServices();
