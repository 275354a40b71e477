// The level-settings entity of a fixture level's stream: a CSceneBehavior that names the level, as
// every level the game enters names itself (a stream that leaves its level without a name is no
// level).
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"

#include <cstdint>
#include <string>

namespace test_support {

// Adds the creation of a level-settings entity that names the level `name`; its GUID is made of the
// name, so that two levels' differ.
inline LevelStreamWriter &AddLevelSettings(LevelStreamWriter &level, const std::string &name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    AttributePacketWriter settings("CSceneBehavior");
    settings.InstanceId(RwsGuid{{0x5E77, 0x1E65, hash, uint32_t(name.size())}});
    settings.Section("CSceneBehavior");
    settings.CommandString(0, name.c_str());
    return level.CreateEntity(settings.Finish());
}

}  // namespace test_support
