// The test ground of the overlay's level entities without a screen (the cut-scene, the
// stopwatch, the statistics): the game flow's (the engine, the logic
// manager running, the game's script state), the script manager, an input manager without
// devices, the overlay's classes, and entities made as a level stream makes them, named from
// the entity-name list.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/flow/script_manager.h"
#include "tests/game/flow/flow_fixture.h"
#include "ui/overlay/statistics_classes.h"

#include <cstring>
#include <string>
#include <vector>

namespace overlay_test {

class OverlayInput : public flow_test::TestInputManager {
public:
    // The action let go and pressed again, as the platform manager feeds it: its triggers set.
    void Press(int32_t action)
    {
        UpdateAction(action, false);
        UpdateAction(action, true);
    }
};

// What an event with a name argument was raised with, in order.
struct NameLog {
    void Raised(const char *name) { names.push_back(name ? name : "(null)"); }
    std::vector<std::string> names;
};

class EntityTest : public flow_test::FlowTest {
protected:
    static RwsGuid EntityGuid(uint32_t n) { return RwsGuid{{n, 0x0E1Au, 0x0001u, 0x0002u}}; }

    void SetUp() override
    {
        FlowTest::SetUp();
        LinkStatisticsClasses();
        CScriptManager::Create();
        input = new OverlayInput();
        names.reserve(8);
    }
    void TearDown() override
    {
        for (RWS::CAttributeHandler *entity : entities)
            if (entity)
                entity->DeleteEntity();
        entities.clear();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        delete input;
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }

    // The packet of the next entity Make makes: its class and instance id; the caller adds the
    // sections.
    template <class T>
    AttributePacketWriter Begin() const
    {
        AttributePacketWriter writer(T::TypeName());
        writer.InstanceId(EntityGuid(uint32_t(entities.size()) + 1));
        return writer;
    }
    // Creates the class's entity named `name` from the packet Begin started, as a level stream
    // creates it: the factory, then the registry.
    template <class T>
    T *Make(const char *name, AttributePacketWriter &writer)
    {
        const uint32_t index = uint32_t(entities.size()) + 1;
        EntityNameRecord record = {};
        record.guid = EntityGuid(index);
        std::strncpy(record.name, name, sizeof record.name - 1);
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
        packets.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        RWS::CAttributeHandler *const handler = ClassFactory::CreateByName(T::TypeName(), packet);
        T *const object = dynamic_cast<T *>(handler);
        EXPECT_NE(object, nullptr);
        entities.push_back(handler);
        if (handler)
            EntityRegistry::Add(handler, EntityGuid(index));
        return object;
    }
    // Deletes an entity Make made, as a level's end deletes it.
    void Delete(RWS::CAttributeHandler *entity)
    {
        for (RWS::CAttributeHandler *&held : entities)
            if (held == entity)
                held = nullptr;
        entity->DeleteEntity();
    }

    OverlayInput *input = nullptr;
    std::vector<EntityNameRecord> names;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<RWS::CAttributeHandler *> entities;
};

}  // namespace overlay_test
