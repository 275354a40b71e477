// Where debug drawing goes: scripts, navigators, pads and hulls call these hooks, the render
// layer installs its own here (which draw nothing in the game); with none installed the calls
// go nowhere.
#pragma once

#include "engine/core/vector.h"

#include <cstdint>

struct RwMatrix;

class IDebugDrawTarget {
public:
    virtual ~IDebugDrawTarget() = default;
    // Colours are ARGB; the width is in pixels and the duration in milliseconds.
    virtual void DebugSphere3d(const RwV3d &centre, float radius, uint32_t colour, int width, int durationMs) = 0;
    virtual void DebugLine3d(const RwV3d &from, const RwV3d &to, uint32_t colour, int width, int durationMs) = 0;
    virtual void DebugRay3d(const RwV3d &origin, const RwV3d &direction, uint32_t colour, int width,
                            int durationMs) = 0;
    virtual void DebugSegment3d(const RwV3d &a, const RwV3d &b, uint32_t colour, int width, int durationMs) = 0;
    // An object's axes and place, given by its matrix.
    virtual void DebugObject3d(const RwMatrix &matrix, uint32_t colour, int width, int durationMs) = 0;
    // A strip of lines through the points that follow, until the next strip begins.
    virtual void DebugBeginLineStrip(uint32_t colour, int width, int durationMs) = 0;
    virtual void DebugLineStripPoint(const RwV3d &point) = 0;
};

// The installed target (not owned), or null; returns the previous one.
IDebugDrawTarget *SetDebugDrawTarget(IDebugDrawTarget *target);
IDebugDrawTarget *GetDebugDrawTarget();

// The box of the half extents around the origin, placed by the matrix, as one line through 16
// of its corners (corner i has +x for bit 0, +y for bit 1, +z for bit 2; the path is 0, 1, 3,
// 2, 0, 4, 6, 7, 5, 4, 6, 2, 3, 7, 1, 5), which passes every edge. Nothing without a target.
void DrawDebugBox(const RwMatrix *matrix, const RwV3d *halfExtents, uint32_t colour);
