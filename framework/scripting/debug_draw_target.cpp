#include "framework/scripting/debug_draw_target.h"

namespace {

IDebugDrawTarget *g_target = nullptr;

}  // namespace

IDebugDrawTarget *SetDebugDrawTarget(IDebugDrawTarget *target)
{
    IDebugDrawTarget *const previous = g_target;
    g_target = target;
    return previous;
}

IDebugDrawTarget *GetDebugDrawTarget() { return g_target; }
