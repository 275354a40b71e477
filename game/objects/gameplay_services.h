// What the game's lower libraries (objects, flow, actors, props) ask of the game's pieces above
// them, as one record (see host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

#include <cstdint>
#include <functional>

class CActor;
struct HealthBarQuad;
struct RpAtomic;
struct RwSphere;
struct RwV3d;

struct GameplayServices {
    // Where the player is; false without a player. The player answers it from when it is made.
    bool (*playerPosition)(RwV3d &out) = nullptr;
    // Plays one of the player's speech lines (an event number and a flag); without an answer an
    // actor's idle line is not heard. The player answers it.
    void (*playerHookline)(int32_t event, bool flag) = nullptr;
    // Told first thing when an actor goes, so that whoever keeps it (the player) can let go.
    void (*actorGone)(CActor *actor) = nullptr;
    // Whether a sphere can be seen from the game camera (the scene manager answers it through
    // the camera and the occlusion system); without an answer every sphere counts as visible.
    bool (*sphereVisible)(const RwSphere &sphere) = nullptr;
    // Draws an atomic whose render callback a prop replaced (the occlusion system's); without
    // an answer, the engine's default.
    RpAtomic *(*propAtomicRender)(RpAtomic *atomic) = nullptr;
    // Where enemy health bars go instead of the renderer (tests record them); without an answer,
    // to the renderer while one exists, as the game wants.
    void (*healthBarDraw)(const HealthBarQuad &quad) = nullptr;
    // What one frame of a requester's own loop waits for before it polls the input (tests run
    // their own); false ends the loop without an answer. Without an answer, the shell's modal
    // frame, as the game wants.
    std::function<bool()> requesterFrame;
    // The millisecond clock the minimum loading time is measured on (tests run their own);
    // without an answer, the loop's clock, as the game wants.
    uint32_t (*loadingClock)() = nullptr;

    ServiceMembers Members() const
    {
        return {
            {"playerPosition", playerPosition != nullptr, false},
            {"playerHookline", playerHookline != nullptr, false},
            {"actorGone", actorGone != nullptr, false},
            {"sphereVisible", sphereVisible != nullptr, false},
            {"propAtomicRender", propAtomicRender != nullptr, false},
            {"healthBarDraw", healthBarDraw != nullptr, true},
            {"requesterFrame", bool(requesterFrame), true},
            {"loadingClock", loadingClock != nullptr, true},
        };
    }
};

// The program's one record.
GameplayServices &GetGameplayServices();
