// Level-made GUI elements under test: textures loaded as "wbID_Texture" resources through a
// handler of the test's own, and entities created from packets as a level stream creates them.
#pragma once

#include <cstring>
#include <deque>
#include <memory>

#include "engine/core/stream.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/shell/logic_manager.h"
#include "tests/ui/hud/hud_fixture.h"
#include "ui/hud/gui_icon.h"
#include "ui/hud/hud_classes.h"

namespace hud_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x4E4Du, 0x0046u, 0x0116u}}; }

// Textures whose data is two words, the width and the height.
class TestTextureHandler : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override { return type && std::strcmp(type, "wbID_Texture") == 0; }
    void *Load(const char *name, const char *, const char *, RwStream *stream, uint32_t size, uint32_t &) override
    {
        uint32_t words[2] = {};
        if (size != sizeof words || RwStreamRead(stream, words, sizeof words) != sizeof words)
            return nullptr;
        RwTexture *const texture = RwTextureCreate(
            RwRasterCreate(static_cast<RwInt32>(words[0]), static_cast<RwInt32>(words[1]), 0, rwRASTERTYPETEXTURE));
        RwTextureSetName(texture, name);
        return texture;
    }
    bool UnLoad(const char *, void *resource) override
    {
        RwTextureDestroy(static_cast<RwTexture *>(resource));
        return true;
    }
};

class GuiTest : public HudTest {
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        LinkHudClasses();
        handler = std::make_unique<TestTextureHandler>();
        CLogicManager::Reset();
        images->ConnectEvents(nullptr);  // each tick empties the queue first, as in a scene
    }
    void TearDown() override
    {
        for (RWS::CAttributeHandler *entity : entities)
            entity->DeleteEntity();
        entities.clear();
        ResourceRegistry::UnloadAll();
        handler.reset();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CGUIIconBehaviour::SetDrawOrderCounter(0);
        HudTest::TearDown();
    }
    // A texture resource of that name and size under Guid(id).
    RwTexture *LoadTexture(const char *name, uint32_t id, uint32_t width, uint32_t height)
    {
        uint32_t words[2] = {width, height};
        RwMemory memory = {reinterpret_cast<RwUInt8 *>(words), sizeof words};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        void *const resource = ResourceRegistry::LoadEmbedded(name, Guid(id), "wbID_Texture", stream, sizeof words);
        RwStreamClose(stream, nullptr);
        return static_cast<RwTexture *>(resource);
    }
    // The image renderer's images, as a level's "CImageRenderer" entity names them.
    void LoadImages(std::initializer_list<uint32_t> ids)
    {
        AttributePacketWriter writer("CImageRenderer");
        writer.InstanceId(Guid(0x900));
        writer.Section("CSystemCommands");
        for (uint32_t id : ids)
            writer.CommandGuid(0, Guid(id));
        ASSERT_NE(Create(writer), nullptr);
    }
    void Name(uint32_t id, const char *name)
    {
        EntityNameRecord record = {};
        record.guid = Guid(id);
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer)
    {
        packets.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        RWS::CAttributeHandler *const entity = ClassFactory::CreateByName(packet.GetClassName(), packet);
        if (entity)
            entities.push_back(entity);
        return entity;
    }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            RunningTickEvent.Raise();
        }
    }

    std::unique_ptr<TestTextureHandler> handler;
    std::deque<std::vector<uint8_t>> packets;
    std::vector<EntityNameRecord> names;
    std::vector<RWS::CAttributeHandler *> entities;
};

}  // namespace hud_test
