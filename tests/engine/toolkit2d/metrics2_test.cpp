// METRICS2: glyph cells found by marker pixels in the page, characters from UTF-8 lines. The
// pages are real rasters of the Direct3D 9 driver over the software device, so their pixels can
// be read back.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/support/d3d9_engine.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 16;

class Metrics2Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine = new engine_test::D3D9Engine(gfx::ProfileKind::Full); }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    void SetUp() override { Rt2dOpen(nullptr); }
    void TearDown() override
    {
        if (font) {
            Rt2dFontDestroy(font);
        }
        Rt2dClose();
    }
    // A page named "glyphs" whose pixels at the given points are the marker colour (red).
    void Page(std::initializer_list<std::pair<int, int>> markers)
    {
        RwRaster *const raster = RwRasterCreate(kWidth, kHeight, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        ASSERT_NE(raster, nullptr);
        RwUInt8 *const pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                auto *const texel = reinterpret_cast<RwUInt32 *>(pixels + y * raster->stride) + x;
                *texel = 0xFF000000u;  // opaque black
            }
        }
        for (const auto &[x, y] : markers) {
            *(reinterpret_cast<RwUInt32 *>(pixels + y * raster->stride) + x) = 0xFFFF0000u;
        }
        RwRasterUnlock(raster);
        RwTexture *const texture = RwTextureCreate(raster);
        RwTextureSetName(texture, "glyphs");
        RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), texture);
    }
    Rt2dFont *Read(const std::string &text)
    {
        font = Rt2dFontReadMetricsText(text.data(), static_cast<RwUInt32>(text.size()));
        return font;
    }
    static engine_test::D3D9Engine *engine;
    Rt2dFont *font = nullptr;
};

engine_test::D3D9Engine *Metrics2Test::engine = nullptr;

TEST_F(Metrics2Test, CellsBetweenMarkersTakeTheCharactersInOrder)
{
    // Cell height 8 (marker at (0, 8)); row 0: cells 0..10 and 10..20, then two adjacent
    // markers end it; row 8: one cell 0..12.
    Page({{0, 0}, {0, 8}, {10, 0}, {20, 0}, {21, 0}, {12, 8}, {13, 8}});
    ASSERT_NE(Read("METRICS2\nglyphs\n4\nA\xE2\x82\xAC\nC\n"), nullptr) << Rt2dGetLastError();
    EXPECT_EQ(font->type, rt2dFONTTYPEBITMAP);
    EXPECT_EQ(font->glyphCount, 3);
    EXPECT_FLOAT_EQ(font->height, 5.0f);
    EXPECT_FLOAT_EQ(font->baseline, 4.0f / 5.0f);
    const Rt2dFontChar *const a = Rt2dFontGetGlyph(font, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->uL, 2.5f / kWidth);
    EXPECT_FLOAT_EQ(a->vT, 2.5f / kHeight);
    EXPECT_FLOAT_EQ(a->uR, 9.5f / kWidth);
    EXPECT_FLOAT_EQ(a->vB, 7.5f / kHeight);
    EXPECT_FLOAT_EQ(a->advance, 7.0f / 5.0f);
    const Rt2dFontChar *const euro = Rt2dFontGetGlyph(font, 0x20AC);
    ASSERT_NE(euro, nullptr);
    EXPECT_FLOAT_EQ(euro->uL, 12.5f / kWidth);
    const Rt2dFontChar *const c = Rt2dFontGetGlyph(font, 'C');
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->vT, 10.5f / kHeight);
    EXPECT_FLOAT_EQ(c->advance, 9.0f / 5.0f);
    EXPECT_NE(font->flags & rt2dFONTWIDE, 0u);
}

// A cell two pixels wide is narrower than its three border pixels: its advance is negative,
// and a text holding it still measures and flows to its end.
TEST_F(Metrics2Test, ACellNarrowerThanItsBorderHasANegativeAdvance)
{
    Page({{0, 0}, {0, 8}, {10, 0}, {12, 0}, {13, 0}});
    ASSERT_NE(Read("METRICS2\nglyphs\n4\nAB\n"), nullptr) << Rt2dGetLastError();
    const Rt2dFontChar *const narrow = Rt2dFontGetGlyph(font, 'B');
    ASSERT_NE(narrow, nullptr);
    EXPECT_FLOAT_EQ(narrow->uL, 12.5f / kWidth);
    EXPECT_FLOAT_EQ(narrow->uR, 11.5f / kWidth);
    EXPECT_FLOAT_EQ(narrow->advance, -1.0f / 5.0f);
    EXPECT_FLOAT_EQ(Rt2dFontGetStringWidth(font, "AB", 1.0f), 7.0f / 5.0f - 1.0f / 5.0f);
    RwChar text[] = "ABBB AB BBBA";
    const Rt2dBBox box = {0.0f, 0.0f, 2.0f, 10.0f};
    Rt2dBrush *const brush = Rt2dBrushCreate();
    EXPECT_EQ(Rt2dFontFlow(font, text, 1.0f, &box, rt2dJUSTIFYLEFT, brush), font);
    EXPECT_STREQ(text, "ABBB AB BBBA");
    Rt2dBrushDestroy(brush);
}

// Rows start at every multiple of the cell height below the page's height, the last one too
// when the page cuts it.
TEST_F(Metrics2Test, ARowCutByThePageBottomIsStillRead)
{
    // Cell height 6 on a 16-pixel page: rows at 0, 6 and 12, the last with 4 pixels.
    Page({{0, 0}, {0, 6}, {10, 0}, {11, 0}, {8, 6}, {9, 6}, {7, 12}, {8, 12}});
    ASSERT_NE(Read("METRICS2\nglyphs\n4\nABC\n"), nullptr) << Rt2dGetLastError();
    EXPECT_EQ(font->glyphCount, 3);
    const Rt2dFontChar *const cut = Rt2dFontGetGlyph(font, 'C');
    ASSERT_NE(cut, nullptr);
    EXPECT_FLOAT_EQ(cut->vT, 14.5f / kHeight);
    EXPECT_FLOAT_EQ(cut->vB, 17.5f / kHeight);
    EXPECT_FLOAT_EQ(cut->uR, 6.5f / kWidth);
    EXPECT_FLOAT_EQ(cut->advance, 4.0f / 3.0f);
}

TEST_F(Metrics2Test, PageWithoutASecondMarkerInItsFirstColumnFails)
{
    Page({{0, 0}, {10, 0}});
    EXPECT_EQ(Read("METRICS2\nglyphs\n4\nAB\n"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("second marker"), std::string::npos) << Rt2dGetLastError();
}

TEST_F(Metrics2Test, CellsOfThreePixelsOrLessFail)
{
    // Their glyphs would have no height once the border is taken off.
    Page({{0, 0}, {0, 3}, {10, 0}, {11, 0}});
    EXPECT_EQ(Read("METRICS2\nglyphs\n4\nA\n"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("too low"), std::string::npos) << Rt2dGetLastError();
}

TEST_F(Metrics2Test, InvalidUtf8Fails)
{
    Page({{0, 0}, {0, 8}, {10, 0}, {20, 0}, {21, 0}});
    EXPECT_EQ(Read("METRICS2\nglyphs\n4\n\xFF\n"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("UTF-8"), std::string::npos) << Rt2dGetLastError();
}

}  // namespace
