// The toolkit's fills, strokes and bitmap text draw the same pixels whatever cull mode the pass
// before them left set, and give that cull mode back; the texture states a brush sets stay set
// after them. They draw through the Direct3D 9 driver over the software device, so the frame is
// read back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/render_state_scope.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "render_fixture.h"

namespace {

uintptr_t StateNow(RwRenderState state)
{
    uintptr_t value = 0;
    RwRenderStateGet(state, &value);
    return value;
}

// The draw mirrored about x = 0.65: the rectangle covers the same area, its triangles wound the
// other way.
std::function<void()> MirroredDraw(const std::function<void()> &draw)
{
    return [draw] {
        Rt2dCTMPush();
        Rt2dCTMTranslate(1.3f, 0.0f);
        Rt2dCTMScale(-1.0f, 1.0f);
        draw();
        Rt2dCTMPop();
    };
}

class ToolkitDrawStatesTest : public world_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        Rt2dOpen(camera);
        brush = Rt2dBrushCreate();
        path = Rt2dPathCreate();
        ASSERT_NE(brush, nullptr);
        ASSERT_NE(path, nullptr);
        // The rectangle from (0.4, 0.3) to (0.9, 0.7) of the 1.33 x 1 device: its middle row is
        // the frame's (36) whichever way the y axis runs.
        Rt2dPathLock(path);
        Rt2dPathRect(path, 0.4f, 0.3f, 0.5f, 0.4f);
        Rt2dPathUnlock(path);
    }
    void TearDown() override
    {
        if (font) {
            Rt2dFontDestroy(font);
        }
        Rt2dPathDestroy(path);
        Rt2dBrushDestroy(brush);
        Rt2dClose();
        RenderTest::TearDown();
    }

    // A one-glyph bitmap font: 'A', one unit wide, a white cell of a 16 x 16 page whose red
    // marker pixels bound it.
    Rt2dFont *WhiteFont()
    {
        RwTexture *const page = MakeTexture("white", 16, 16, [](int x, int y) {
            const bool marker = (y == 0 && (x == 0 || x == 8)) || (x == 0 && y == 8);
            return marker ? RwRGBA{255, 0, 0, 255} : RwRGBA{255, 255, 255, 255};
        });
        // The toolkit's dictionary takes the page over from the fixture.
        std::erase(textures, page);
        RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), page);
        const std::string text = "METRICS2\nwhite\n0\nA\n";
        font = Rt2dFontReadMetricsText(text.data(), static_cast<RwUInt32>(text.size()));
        return font;
    }

    // The frame after one draw over grey, with the cull mode set before it; the draw must leave
    // that cull mode as it found it.
    gfx::Image DrawnOver(RwCullMode cull, const std::function<void()> &draw)
    {
        Begin({64, 64, 64, 255});
        RwRenderStateSet(rwRENDERSTATECULLMODE, reinterpret_cast<void *>(uintptr_t(cull)));
        draw();
        EXPECT_EQ(StateNow(rwRENDERSTATECULLMODE), uintptr_t(cull));
        return End();
    }

    Rt2dBrush *brush = nullptr;
    Rt2dPath *path = nullptr;
    Rt2dFont *font = nullptr;
};

TEST_F(ToolkitDrawStatesTest, EveryDrawShowsTheSamePixelsUnderEveryCullMode)
{
    ASSERT_NE(WhiteFont(), nullptr) << Rt2dGetLastError();
    const RwRGBA red = {255, 0, 0, 255};
    Rt2dBrushSetRGBA(brush, &red, &red, &red, &red);
    Rt2dBrushSetWidth(brush, 0.1f);
    struct Case {
        const char *name;
        std::function<void()> draw;
        uint32_t x, y;  // a pixel the draw covers
    };
    const std::function<void()> fill = [&] { Rt2dPathFill(path, brush); };
    const std::function<void()> stroke = [&] { Rt2dPathStroke(path, brush); };
    const Case cases[] = {
        {"fill", fill, 47, 36},
        {"mirrored fill", MirroredDraw(fill), 47, 36},
        // The band along the left side, 0.1 wide about x = 0.4 (pixel 28.8); mirrored, the right.
        {"stroke", stroke, 29, 36},
        {"mirrored stroke", MirroredDraw(stroke), 65, 36},
        // 'A' from (0.45, 0.3), 0.4 high and as wide.
        {"bitmap text",
         [&] {
             RwV2d anchor = {0.45f, 0.3f};
             Rt2dFontShow(font, "A", 0.4f, &anchor, brush);
         },
         47, 36},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<gfx::Image> frames;
        for (const RwCullMode cull : {rwCULLMODECULLNONE, rwCULLMODECULLBACK, rwCULLMODECULLFRONT}) {
            frames.push_back(DrawnOver(cull, c.draw));
            EXPECT_EQ(frames.back().At(c.x, c.y) & 0xFFFFFFu, 0xFF0000u) << "cull mode " << int(cull);
        }
        EXPECT_TRUE(frames[1].pixels == frames[0].pixels) << "cull mode 2";
        EXPECT_TRUE(frames[2].pixels == frames[0].pixels) << "cull mode 3";
    }
}

// A textured brush's fill sets the texture raster and leaves it set; an untextured one's leaves
// none.
TEST_F(ToolkitDrawStatesTest, AFillLeavesTheTextureItsBrushSet)
{
    RwTexture *const texture = MakeTexture("white", 8, 8, [](int, int) { return RwRGBA{255, 255, 255, 255}; });
    RwTexture *const before = MakeTexture("before", 8, 8, [](int, int) { return RwRGBA{0, 0, 255, 255}; });
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(before, nullptr);
    struct Case {
        const char *what;
        RwTexture *texture;
        uintptr_t raster;
    };
    const Case cases[] = {{"textured", texture, reinterpret_cast<uintptr_t>(texture->raster)},
                          {"untextured", nullptr, 0u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Rt2dBrushSetTexture(brush, c.texture);
        Begin({64, 64, 64, 255});
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, before->raster);
        Rt2dPathFill(path, brush);
        EXPECT_EQ(StateNow(rwRENDERSTATETEXTURERASTER), c.raster);
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
        End();
    }
}

}  // namespace
