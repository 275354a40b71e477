// Where script debug drawing goes: the render layer installs its debug-draw hooks here; with
// none installed the calls draw nothing.
#pragma once

#include "engine/core/vector.h"

#include <cstdint>

class IDebugDrawTarget {
public:
    virtual ~IDebugDrawTarget() = default;
    // Colours are ARGB; the width is in pixels and the duration in milliseconds.
    virtual void DebugSphere3d(const RwV3d &centre, float radius, uint32_t colour, int width, int durationMs) = 0;
    virtual void DebugLine3d(const RwV3d &from, const RwV3d &to, uint32_t colour, int width, int durationMs) = 0;
};

// The installed target (not owned), or null; returns the previous one.
IDebugDrawTarget *SetDebugDrawTarget(IDebugDrawTarget *target);
IDebugDrawTarget *GetDebugDrawTarget();
