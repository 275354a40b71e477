// Font pages become white texels whose alpha is the page's coverage, read back through the
// Direct3D 9 driver over the software device.
#include <gtest/gtest.h>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "tests/support/d3d9_engine.h"
#include "ui/text/localization_manager.h"

namespace {

class FontTextureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { engine = new engine_test::D3D9Engine(gfx::ProfileKind::Full); }
    static void TearDownTestSuite()
    {
        delete engine;
        engine = nullptr;
    }
    static engine_test::D3D9Engine *engine;
};

engine_test::D3D9Engine *FontTextureTest::engine = nullptr;

TEST_F(FontTextureTest, CoverageBecomesTheAlphaOfWhiteTexels)
{
    // A 16 x 1 page whose texel x carries the coverage 17 x in its first byte (grey texels).
    RwRaster *const page = RwRasterCreate(16, 1, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(page, nullptr);
    RwUInt8 *const pixels = RwRasterLock(page, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    for (int x = 0; x < 16; ++x) {
        const RwUInt8 c = static_cast<RwUInt8>(17 * x);
        pixels[4 * x + 0] = c;
        pixels[4 * x + 1] = c;
        pixels[4 * x + 2] = c;
        pixels[4 * x + 3] = 255;
    }
    RwRasterUnlock(page);
    RwTexture *const texture = RwTextureCreate(page);
    ASSERT_EQ(CLocalizationManager::ConvertFontTexture(texture), texture);
    ASSERT_NE(texture->raster, nullptr);
    EXPECT_NE(texture->raster, page);
    RwImage *const image = RwImageCreate(16, 1, 32);
    ASSERT_TRUE(RwImageAllocatePixels(image));
    ASSERT_NE(RwImageSetFromRaster(image, texture->raster), nullptr);
    for (int x = 0; x < 16; ++x) {
        const RwUInt8 *const p = RwImageGetPixels(image) + 4 * x;
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[1], 255) << x;
        EXPECT_EQ(p[2], 255) << x;
        // 4-bit palettes keep the top four bits of the coverage; 32-bit rasters keep it whole.
        if (texture->raster->depth == 4) {
            EXPECT_EQ(p[3], (17 * x) & 0xF0) << x;
        } else {
            EXPECT_EQ(p[3], 17 * x) << x;
        }
    }
    RwImageDestroy(image);
    RwTextureDestroy(texture);
}

}  // namespace
