// What the framework asks of the layers above it and of its own pieces that come and go, as one
// record (see host/os/host_services.h): each member is filled by the piece that answers it, while
// that piece is there.
#pragma once

#include "host/os/host_services.h"

#include <cstddef>

class IObject;
struct COccludee;
struct COccluderNode;
struct RpAtomic;
struct RwCamera;

// The occlusion system's entry points, for the world-geometry and clump resources.
struct OcclusionHooks {
    void (*setOccluderTree)(COccluderNode *root) = nullptr;
    void (*setOccludees)(COccludee *records, size_t count) = nullptr;
    // The render callback the clump resources install on their atomics.
    RpAtomic *(*renderAtomic)(RpAtomic *atomic) = nullptr;
};

struct FrameworkServices {
    // Told of every script-reachable object as it is destroyed (the class binder forgets the
    // globals it published for it).
    void (*objectGone)(const IObject *object) = nullptr;
    // The main camera, as the shell that starts the engine names it (the resources sit below the
    // frame loop that keeps the camera); null from it: no camera, as before the framework starts.
    RwCamera *(*resourceCamera)() = nullptr;
    // Called after every entity a stream created (the framework's start counts them).
    void (*entityCreated)() = nullptr;
    // Called before an update packet is applied to an entity (the render behaviour is told).
    void (*attributeUpdated)() = nullptr;
    // The occlusion system's entry points; empty members leave the occlusion data with its
    // resource and the atomics with their own render callbacks.
    OcclusionHooks occlusion;
    // Called after each level the debug information records: the save-game manager's
    // notification, empty in this game.
    void (*levelRecorded)() = nullptr;
    // Called as the debug information goes: the scripts' global, when the start-up has not
    // withdrawn it yet, goes with it.
    void (*withdrawDebugInfo)() = nullptr;
    // Told when the application is activated (true) or deactivated (false).
    void (*activationChanged)(bool active) = nullptr;
    // Told when a deactivation freezes the logic (true) and when the activation that follows
    // resumes it (false): the audio pauses speech and music and falls silent meanwhile.
    void (*deactivationFreeze)(bool frozen) = nullptr;
    // The game's design-mode chunks: the start-system chunk calls the first after the workspace
    // link is up and before the system chunks are registered, the stop calls the second after
    // the system chunks are gone.
    void (*registerWorkspaceHandlers)() = nullptr;
    void (*unregisterWorkspaceHandlers)() = nullptr;

    ServiceMembers Members() const
    {
        return {
            {"objectGone", objectGone != nullptr, false},
            {"resourceCamera", resourceCamera != nullptr, false},
            {"entityCreated", entityCreated != nullptr, false},
            {"attributeUpdated", attributeUpdated != nullptr, false},
            {"occlusion.setOccluderTree", occlusion.setOccluderTree != nullptr, false},
            {"occlusion.setOccludees", occlusion.setOccludees != nullptr, false},
            {"occlusion.renderAtomic", occlusion.renderAtomic != nullptr, false},
            {"levelRecorded", levelRecorded != nullptr, true},
            {"withdrawDebugInfo", withdrawDebugInfo != nullptr, false},
            {"activationChanged", activationChanged != nullptr, false},
            {"deactivationFreeze", deactivationFreeze != nullptr, false},
            {"registerWorkspaceHandlers", registerWorkspaceHandlers != nullptr, false},
            {"unregisterWorkspaceHandlers", unregisterWorkspaceHandlers != nullptr, false},
        };
    }
};

// The program's one record.
FrameworkServices &GetFrameworkServices();
