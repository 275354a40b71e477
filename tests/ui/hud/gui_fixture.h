// Level-made GUI elements under test: textures loaded as "wbID_Texture" resources through a
// handler of the test's own, and entities created from packets as a level stream creates them.
#pragma once

#include <cstring>
#include <memory>

#include "engine/core/stream.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/shell/logic_manager.h"
#include "tests/support/packet_entities.h"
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

// A texture resource of that name and size under the GUID, through the handler above.
inline RwTexture *LoadTestTexture(const char *name, const RwsGuid &guid, uint32_t width, uint32_t height)
{
    uint32_t words[2] = {width, height};
    RwMemory memory = {reinterpret_cast<RwUInt8 *>(words), sizeof words};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    void *const resource = ResourceRegistry::LoadEmbedded(name, guid, "wbID_Texture", stream, sizeof words);
    RwStreamClose(stream, nullptr);
    return static_cast<RwTexture *>(resource);
}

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
        level.DeleteMade();
        ResourceRegistry::UnloadAll();
        handler.reset();
        level.ForgetNames();
        CGUIIconBehaviour::SetDrawOrderCounter(0);
        HudTest::TearDown();
    }
    // A texture resource of that name and size under Guid(id).
    RwTexture *LoadTexture(const char *name, uint32_t id, uint32_t width, uint32_t height)
    {
        return LoadTestTexture(name, Guid(id), width, height);
    }
    // The image renderer's images, as a level's "CImageRenderer" entity names them.
    void LoadImages(std::initializer_list<uint32_t> ids)
    {
        AttributePacketWriter writer("CImageRenderer");
        writer.InstanceId(Guid(0x900));
        writer.Section("CSystemCommands");
        for (uint32_t id : ids)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(id));
        ASSERT_NE(Create(writer), nullptr);
    }
    void Name(uint32_t id, const char *name) { level.Name(Guid(id), name); }
    // An entity of a registered class, made by the class factory; TearDown deletes it.
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer) { return level.Create(writer); }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            RunningTickEvent.Raise();
        }
    }

    std::unique_ptr<TestTextureHandler> handler;
    test_support::PacketEntities level;
};

}  // namespace hud_test
