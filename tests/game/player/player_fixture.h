// The player tests' ground: the game-flow fixture with the player's classes, a script manager
// and a physics world, and helpers that make the player, the board and pads from packets and
// move the game clock.
#pragma once

#include "../flow/flow_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "game/flow/script_manager.h"
#include "game/player/boost_board.h"
#include "game/player/player.h"
#include "game/player/player_classes.h"
#include "physics/physics_world.h"

namespace player_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xB0A2u, 0x0001u, 0x0002u}}; }

// Writes one packet's sections; the caller adds its own commands.
using PacketFill = void (*)(AttributePacketWriter &writer);

class PlayerTest : public flow_test::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGamePlayerClasses();
        CScriptManager::Create();
        world = CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }
    // An entity of the class at the position, named, with the sections `fill` writes.
    template <class T>
    T *Make(const char *className, const char *name, RwV3d position, const std::function<void(AttributePacketWriter &)>
                                                                          &fill = nullptr)
    {
        const uint32_t n = uint32_t(made.size() + 1);
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(n));
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = position;
        writer.Section("CSystemCommands").CommandMatrix(1, m);
        if (fill)
            fill(writer);
        packets.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        EntityNameRecord record = {};
        record.guid = Guid(n);
        std::strncpy(record.name, name, sizeof record.name - 1);
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
        auto *const object = dynamic_cast<T *>(ClassFactory::CreateByName(className, packet));
        EXPECT_NE(object, nullptr);
        if (object) {
            EntityRegistry::Add(object, Guid(n));
            object->OnFirstStreamProcessed();
            made.push_back(object);
        }
        return object;
    }
    // The game clock moves by whole ticks.
    static void AdvanceMs(uint32_t ms)
    {
        const uint32_t end = CGameClocks::GetGameClockMs() + ms;
        while (int32_t(end - CGameClocks::GetGameClockMs()) > 0)
            CGameClocks::AdvanceGameClock();
    }

    CPhysicsWorld *world = nullptr;
    std::vector<EntityNameRecord> names;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<RWS::CAttributeHandler *> made;
};

}  // namespace player_test
