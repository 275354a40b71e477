// A record of what 2-D code sends the device: each immediate 2-D primitive (its type, its
// vertices and the texture raster set when it was drawn) and each render state set, with the
// states' current values for reading back. Install puts the recording into a device record
// (the fake device's, before the engine starts); Clear empties it for the next test.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "engine/core/im2d.h"
#include "engine/core/types.h"

namespace test_support::recording_2d {

struct Draw {
    RwPrimitiveType primType;
    std::vector<RwImmediate2DVertex> vertices;
    void *raster;
};

inline std::vector<Draw> &Draws()
{
    static std::vector<Draw> draws;
    return draws;
}
inline std::map<RwRenderState, void *> &StateValues()
{
    static std::map<RwRenderState, void *> values;
    return values;
}
inline std::vector<std::pair<RwRenderState, void *>> &StateLog()
{
    static std::vector<std::pair<RwRenderState, void *>> log;
    return log;
}

inline RwBool RecordPrimitive(RwPrimitiveType primType, RwImmediate2DVertex *vertices, RwInt32 count)
{
    Draws().push_back({primType, std::vector<RwImmediate2DVertex>(vertices, vertices + count),
                       StateValues()[rwRENDERSTATETEXTURERASTER]});
    return 1;
}
inline RwBool SetState(RwRenderState state, void *value)
{
    StateValues()[state] = value;
    StateLog().emplace_back(state, value);
    return 1;
}
inline RwBool GetState(RwRenderState state, void *value)
{
    *static_cast<void **>(value) = StateValues()[state];
    return 1;
}

inline void Install(RwDevice &device)
{
    device.fpIm2DRenderPrimitive = RecordPrimitive;
    device.fpRenderStateSet = SetState;
    device.fpRenderStateGet = GetState;
}

inline void Clear()
{
    Draws().clear();
    StateValues().clear();
    StateLog().clear();
}

}  // namespace test_support::recording_2d
