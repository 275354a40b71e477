/*
 * Keeps the one target pointer that debug drawing shares, and draws a box through it as a run of
 * lines.
 */
#include "framework/scripting/debug_draw_target.h"

#include "engine/core/matrix.h"

namespace {

IDebugDrawTarget *g_target = nullptr;

}  // namespace

// Returning the previous target lets a caller put it back later. Null turns the drawing off.
IDebugDrawTarget *SetDebugDrawTarget(IDebugDrawTarget *target)
{
    IDebugDrawTarget *const previous = g_target;
    g_target = target;
    return previous;
}

IDebugDrawTarget *GetDebugDrawTarget() { return g_target; }

void DrawDebugBox(const RwMatrix *matrix, const RwV3d *halfExtents, uint32_t colour)
{
    if (!g_target)
        return;
    RwV3d corners[8];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs: corner 5, binary 101, gets +x, -y and +z.
        const float x = i & 1 ? halfExtents->x : -halfExtents->x;
        const float y = i & 2 ? halfExtents->y : -halfExtents->y;
        const float z = i & 4 ? halfExtents->z : -halfExtents->z;
        // Worked out here rather than by the engine's transform, which needs a running engine.
        corners[i] = RwV3d{matrix->right.x * x + matrix->up.x * y + matrix->at.x * z + matrix->pos.x,
                           matrix->right.y * x + matrix->up.y * y + matrix->at.y * z + matrix->pos.y,
                           matrix->right.z * x + matrix->up.z * y + matrix->at.z * z + matrix->pos.z};
    }
    static constexpr int kPath[16] = {0, 1, 3, 2, 0, 4, 6, 7, 5, 4, 6, 2, 3, 7, 1, 5};
    // Stopping at i + 1 < 16 keeps the second index inside the path, so sixteen entries give
    // fifteen lines, each 1 wide with a duration of 0.
    for (int i = 0; i + 1 < 16; ++i)
        g_target->DebugLine3d(corners[kPath[i]], corners[kPath[i + 1]], colour, 1, 0);
}
