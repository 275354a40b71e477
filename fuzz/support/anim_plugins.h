// The plug-ins the animation fuzz targets read through: the world library, the animation
// toolkit, hierarchical and UV animation, splines and user data, and the compressed scheme; and
// the bytes an object's writer produces, for comparing one write with the next.
#pragma once

#include <vector>

#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/spline.h"
#include "engine/world/user_data.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_attach.h"

namespace fuzz_support {

inline bool AttachAnimationPlugins()
{
    return RtAnimInitialize() && RpWorldPluginAttach() && RpHAnimPluginAttach() && RpUVAnimPluginAttach() &&
           RpSplinePluginAttach() && RpUserDataPluginAttach() && RpHAnimRegisterCompressedKeyFrameScheme();
}

// The bytes write(stream) produced, empty when it failed.
template <typename Write>
std::vector<RwUInt8> WrittenBytes(Write write)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!stream) {
        return {};
    }
    const bool ok = write(stream);
    RwMemory memory = {nullptr, 0};
    RwStreamClose(stream, &memory);
    std::vector<RwUInt8> bytes;
    if (ok) {
        bytes.assign(memory.start, memory.start + memory.length);
    }
    RwFree(memory.start);
    return bytes;
}

// A stream over the body of a chunk that was written whole (header first).
inline RwStream *OpenBody(std::vector<RwUInt8> &chunk, RwMemory *memory)
{
    *memory = RwMemory{chunk.data() + 12, static_cast<RwUInt32>(chunk.size() - 12)};
    return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, memory);
}

}  // namespace fuzz_support
