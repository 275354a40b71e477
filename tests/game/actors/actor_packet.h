// The creation packet of an actor placed upright at a point, facing +z.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/matrix.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"

namespace actors_test {

inline std::vector<uint8_t> ActorPacketBytes(const RwsGuid &guid, const RwV3d &at)
{
    AttributePacketWriter writer("CActor");
    writer.InstanceId(guid);
    RwMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = at;
    writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
    return writer.Finish();
}

}  // namespace actors_test
