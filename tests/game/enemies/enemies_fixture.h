// What the navigation tests share: the engine with the world and spline plug-ins, the game's
// script state, entities created by class name as a level stream creates them (named through
// the entity-name list), resources loaded into the registry from bytes, rail path bytes built
// field by field, and the debug stream's text.
#pragma once

#include "engine/core/stream.h"
#include "engine/world/spline.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/logic_manager.h"
#include "framework/levels/resource_registry.h"
#include "game/enemies/enemy_classes.h"
#include "game/flow/game_play_manager.h"
#include "framework/binder/script_binder.h"
#include "tests/support/debug_capture.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/packet_entities.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace enemies_test {

using test_support::DebugCapture;

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xE4E4u, 0x0012u, 0x0116u}}; }

// Little-endian words, as the resource formats store them.
class Bytes {
public:
    Bytes &Word(uint32_t word)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(word >> (8 * i)));
        return *this;
    }
    Bytes &Float(float value)
    {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        return Word(word);
    }
    std::vector<uint8_t> data;
};

// One rail path vertex as the file holds it.
struct RailVertex {
    float x, y;
    uint32_t rails, delaunay, first;
};

inline std::vector<uint8_t> RailPathBytes(const std::vector<RailVertex> &vertices, const std::vector<uint32_t> &list)
{
    Bytes b;
    b.Word(uint32_t(vertices.size()));
    for (const RailVertex &v : vertices)
        b.Float(v.x).Float(v.y).Word(v.rails).Word(v.delaunay).Word(v.first);
    b.Word(uint32_t(list.size()));
    for (const uint32_t n : list)
        b.Word(n);
    return b.data;
}

class EnemiesTest : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpSplinePluginAttach());
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        LinkGameEnemyClasses();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        manager = CGamePlayManager::Create();
        L = manager->GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        EntityRegistry::DeleteAll();
        ResourceRegistry::UnloadAll();
        level.ForgetNames();
        CGamePlayManager::DestroyInstance();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        EngineTest::TearDown();
    }

    // Gives the GUID its instance name in the entity-name list.
    void Name(uint32_t id, const char *name) { level.Name(Guid(id), name); }
    // The entity of the packet's class, made as a level stream's creation chunk makes it.
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer) { return level.CreateInLevel(writer); }
    // The writer's packet, alive as long as the test.
    AttributePacket Open(const AttributePacketWriter &writer) { return level.Open(writer); }
    // A packet of the class for the entity id, its transform at the position.
    static AttributePacketWriter Packet(const char *className, uint32_t id, const RwV3d &position = {0, 0, 0})
    {
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(id));
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = position;
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        return writer;
    }
    // The resource loaded from the bytes as a level stream's embedded resource; null when its
    // handler refused it.
    void *LoadResource(const char *name, uint32_t id, const char *type, const std::vector<uint8_t> &bytes)
    {
        resourceBytes.push_back(bytes);
        std::vector<uint8_t> &data = resourceBytes.back();
        data.reserve(data.size() + 1);
        RwMemory memory = {data.data(), RwUInt32(data.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (!stream)
            return nullptr;
        void *const resource = ResourceRegistry::LoadEmbedded(name, Guid(0x7000 + id), type, stream, RwUInt32(data.size()));
        RwStreamClose(stream, nullptr);
        return resource;
    }
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }

    CGamePlayManager *manager = nullptr;
    scr_State *L = nullptr;
    test_support::PacketEntities level;
    std::deque<std::vector<uint8_t>> resourceBytes;
};

}  // namespace enemies_test
