// METRICS2: glyph cells found by marker pixels in the page, characters from UTF-8 lines. The
// pages are real rasters of the Direct3D 9 driver over the software device, so their pixels can
// be read back.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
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

TEST_F(Metrics2Test, PageWithoutASecondMarkerInItsFirstColumnFails)
{
    Page({{0, 0}, {10, 0}});
    EXPECT_EQ(Read("METRICS2\nglyphs\n4\nAB\n"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("second marker"), std::string::npos) << Rt2dGetLastError();
}

TEST_F(Metrics2Test, InvalidUtf8Fails)
{
    Page({{0, 0}, {0, 8}, {10, 0}, {20, 0}, {21, 0}});
    EXPECT_EQ(Read("METRICS2\nglyphs\n4\n\xFF\n"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("UTF-8"), std::string::npos) << Rt2dGetLastError();
}

}  // namespace
