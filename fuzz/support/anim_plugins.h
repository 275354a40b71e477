// The plug-ins the animation fuzz targets read through: the world library, the animation
// toolkit, hierarchical and UV animation, splines and user data, and the compressed scheme.
#pragma once

#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/spline.h"
#include "engine/world/user_data.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_attach.h"
#include "fuzz/support/chunk_round_trip.h"

namespace fuzz_support {

inline bool AttachAnimationPlugins()
{
    return RtAnimInitialize() && RpWorldPluginAttach() && RpHAnimPluginAttach() && RpUVAnimPluginAttach() &&
           RpSplinePluginAttach() && RpUserDataPluginAttach() && RpHAnimRegisterCompressedKeyFrameScheme();
}

}  // namespace fuzz_support
