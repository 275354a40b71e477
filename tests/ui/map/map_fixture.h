// The mini-map under test: an 800 by 600 screen, the dots' and the map's textures as the level's
// image renderer holds them, and a map entity made from a packet as a level stream makes it.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/entities/map_dot.h"
#include "render/camera.h"
#include <algorithm>

#include "tests/ui/hud/gui_fixture.h"
#include "ui/map/gui_map.h"
#include "ui/map/map_classes.h"

namespace map_test {

using hud_test::Guid;

// The textures' resource GUIDs, and their image renderer indices (the order LoadImages names them).
enum : uint32_t { kLevelChange = 0x200, kEnemy, kJorv, kDanger, kLevelComplete, kMapImage, kStray };
constexpr int32_t kImageOf(uint32_t guid) { return int32_t(guid - kLevelChange); }

class MapTest : public hud_test::GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        LinkMapClasses();
        Screen(800, 600);
        SetGameTicks(0);
        LoadTexture("gui_dot_levelchange.png", kLevelChange, 8, 8);
        LoadTexture("GUI_DOT_ENEMY.PNG", kEnemy, 8, 8);
        LoadTexture("gui_dot_jorv.png", kJorv, 8, 8);
        LoadTexture("gui_dot_danger.png", kDanger, 8, 8);
        LoadTexture("gui_dot_levelcomplete.png", kLevelComplete, 8, 8);
        LoadTexture("gui_map_current_demo.png", kMapImage, 64, 64);
        LoadTexture("somethingelse.png", kStray, 8, 8);
        LoadImages({kLevelChange, kEnemy, kJorv, kDanger, kLevelComplete, kMapImage, kStray});
    }
    void TearDown() override
    {
        CCamera::DestroyInstance();
        SetGameTicks(0);
        GuiTest::TearDown();
    }
    static void SetGameTicks(uint32_t ticks) { CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(ticks)); }

    // A map named "Map" with every texture; the caller adds its own section's commands.
    CGUIMap *MakeMap(AttributePacketWriter writer)
    {
        Name(0x30, "Map");
        return dynamic_cast<CGUIMap *>(Create(writer));
    }
    static AttributePacketWriter MapPacket(std::initializer_list<uint32_t> textures = {
                                               kLevelChange, kEnemy, kJorv, kDanger, kLevelComplete, kMapImage, kStray})
    {
        AttributePacketWriter writer("CGUIMap");
        writer.InstanceId(Guid(0x30));
        writer.Section("CSystemCommands");
        for (uint32_t id : textures)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(id));
        return writer;
    }
    // Bounds: left x, top z, right x, bottom z.
    static void Bounds(AttributePacketWriter &writer, float left, float top, float right, float bottom)
    {
        writer.Section("CGUIMap")
            .CommandFloats(CGUIMap::kCmdLeftX, &left, 1)
            .CommandFloats(CGUIMap::kCmdTopZ, &top, 1)
            .CommandFloats(CGUIMap::kCmdRightX, &right, 1)
            .CommandFloats(CGUIMap::kCmdBottomZ, &bottom, 1);
    }
    // A record's rectangle on the screen, as the image renderer places a transformed request:
    // scaled and moved about the centre of its destination.
    static ImageRect Placed(const ImageRequest &request)
    {
        const ImageRect &d = request.destination;
        const CTransform2d &t = request.destinationTransform;
        const float w = d.w * t.GetScaleX(), h = d.h * t.GetScaleY();
        const float cx = d.x + d.w * 0.5f + t.GetTranslationX(), cy = d.y + d.h * 0.5f + t.GetTranslationY();
        return {cx - w * 0.5f, cy - h * 0.5f, w, h};
    }
};

}  // namespace map_test
