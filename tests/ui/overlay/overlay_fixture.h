// The overlay screens' test ground: the screen's (the 24-pixel test font, the text and image
// renderers, an input manager, the logic manager running) with texts of the tests' own in the
// current language, screens made from attribute packets as a level makes them, and a look at
// what they queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/entities/attribute_packet.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/game_clocks.h"
#include "render/wb_render.h"
#include "tests/ui/hud/gui_fixture.h"
#include "tests/ui/screen/screen_fixture.h"
#include "ui/overlay/full_text_overlay.h"
#include "ui/overlay/overlay_classes.h"

namespace overlay_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x0E7Au, 0x0131u, 0x0048u}}; }

// The test font's glyphs: 'a' and 'c' 12 pixels, 'b' and ' ' 6, 'x' 18 (at 24 pixels).
class OverlayTest : public screen_test::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The game clock from 0, as in a fresh game, whatever the tests before left it at: the
        // screens' times are single-precision seconds of it, whose rounding depends on its value.
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
        LinkOverlayClasses();
        // As in a scene: each tick empties the queues before the screens queue theirs.
        texts->Activate();
        images->ConnectEvents(nullptr);
        CScriptBinder::GetInstance()->BindType(CFullTextOverlay::GetScriptTypeName());
        render = CWbRender::Create();
        textures = std::make_unique<hud_test::TestTextureHandler>();
    }
    void TearDown() override
    {
        level.DeleteMade();
        ResourceRegistry::UnloadAll();
        textures.reset();
        CWbRender::DestroyInstance();
        level.ForgetNames();
        ScreenTest::TearDown();
    }
    // A texture resource of that name and size under Guid(id).
    RwTexture *LoadTexture(const char *name, uint32_t id, uint32_t width, uint32_t height)
    {
        return hud_test::LoadTestTexture(name, Guid(id), width, height);
    }
    // The main camera's frame buffer at another size (the fixture's starts at 640 x 480).
    void Resize(int width, int height)
    {
        SetMainCamera(nullptr);
        RwRasterDestroy(RwCameraGetRaster(camera));
        RwCameraDestroy(camera);
        camera = nullptr;
        Screen(width, height);
    }
    // One drawn frame of the render singleton's additive pass, its quads recorded afresh.
    void Frame()
    {
        Draws().clear();
        render->m_EventRenderAdditive.Raise(camera);
    }
    // The English game texts (id, text) in place of the fixture's, and the test font again.
    void GameTexts(const std::u16string &lines)
    {
        Write("LangTxt/lang_en.txt", text_test::Utf16File(lines));
        CLocalizationManager *const languages = CLocalizationManager::GetExisting();
        languages->SetLanguage(0);
        languages->UseFont(MakeFont());
    }
    void Name(uint32_t id, const char *name) { level.Name(Guid(id), name); }
    // The packet as it stays alive with its entity.
    AttributePacket Packet(const AttributePacketWriter &writer) { return level.Open(writer); }
    // An entity of a registered class, made by the class factory; TearDown deletes it.
    RWS::CAttributeHandler *Create(const AttributePacketWriter &writer) { return level.Create(writer); }
    // The text of each queued request, as 8-bit characters.
    std::vector<std::string> Texts() const { return QueuedTexts(); }
    const std::vector<TextRequest> &Queue() const { return texts->GetQueue(); }
    // The first queued request of that text; null when none.
    const TextRequest *Find(const std::string &text) const
    {
        for (const TextRequest &request : texts->GetQueue()) {
            std::string line;
            for (uint16_t code : request.text.Codes())
                line.push_back(char(code));
            if (line == text)
                return &request;
        }
        return nullptr;
    }

    CWbRender *render = nullptr;
    std::unique_ptr<hud_test::TestTextureHandler> textures;
    test_support::PacketEntities level;
};

}  // namespace overlay_test
