// Textures read from PNG files on the software device: plain reads with masks, mip levels
// read from their own files, mip levels built from level 0, and palettised rasters.
#include "tests/engine/d3d9/d3d9_fixture.h"
#include "tests/support/scratch_drive.h"

#include <string>
#include <vector>

#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "host/os/path.h"
#include "tests/support/test_paths.h"

using namespace d3d9_test;

namespace {

// OpenWithFiles comes first in each test, because Picture writes to the T: drive that it mounts.
class TextureFiles : public DriverTest {
protected:
    // The image path is the root of the drive, so the bare name "stone" finds T:\stone.png.
    void OpenWithFiles(gfx::ProfileKind profile)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
        ASSERT_TRUE(scratch.Mount());
        ASSERT_TRUE(RwImageRegisterImageFormat("png", RtPNGImageRead, RtPNGImageWrite));
        RwImageSetPath("T:\\");
    }
    void TearDown() override
    {
        scratch.Unmount();
        DriverTest::TearDown();
    }

    // Writes a PNG of one colour.
    void Picture(const std::string &name, RwInt32 width, RwInt32 height, RwRGBA colour)
    {
        RwImage *const image = RwImageCreate(width, height, 32);
        RwImageAllocatePixels(image);
        for (RwInt32 i = 0; i < width * height; ++i) {
            // Rows are stride bytes apart, which need not equal width * 4, so the row is stepped
            // in bytes and only the column in pixels. With width 8, i = 10 lands in row 1, column
            // 2.
            reinterpret_cast<RwRGBA *>(image->cpPixels + (i / width) * image->stride)[i % width] = colour;
        }
        ASSERT_NE(RtPNGImageWrite(image, ("T:\\" + name).c_str()), nullptr);
        RwImageDestroy(image);
    }

    // Returns the top-left pixel, which stands for the whole level because the test pictures have
    // one colour. The image is created after the lock, so it takes the size the raster reports
    // while that level is locked.
    static RwRGBA LevelColour(RwRaster *raster, RwInt32 level)
    {
        RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        RwImage *const image = RwImageCreate(raster->width, raster->height, 32);
        RwImageAllocatePixels(image);
        RwImageSetFromRaster(image, raster);
        RwRasterUnlock(raster);
        const RwRGBA c = *reinterpret_cast<RwRGBA *>(image->cpPixels);
        RwImageDestroy(image);
        return c;
    }

    engine_test::ScratchDrive scratch;
};

TEST_F(TextureFiles, PlainReadAppliesTheMask)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    Picture("stone.png", 8, 8, {200, 100, 50, 255});
    Picture("stonea.png", 8, 8, {30, 90, 60, 255});
    RwTexture *const texture = RwTextureRead("stone", "stonea");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "stone");
    EXPECT_STREQ(texture->mask, "stonea");
    EXPECT_EQ(texture->dict, RwTexDictionaryGetCurrent());
    const RwRGBA c = LevelColour(texture->raster, 0);
    EXPECT_EQ(c.red, 200);
    // The mask is {30, 90, 60, 255}: the expected alpha is its green, also its largest colour
    // channel, and not the mask file's own alpha of 255.
    EXPECT_EQ(c.alpha, 90);
    EXPECT_EQ(RwRasterGetNumLevels(texture->raster), 1);
    RwTextureDestroy(texture);
}

// An 8 x 8 base has four levels, 8, 4, 2 and 1, and the last three are read from the base name
// with m1, m2 and m3 added. Each picture has its own value in the channel checked, so a level
// filled from the wrong file shows up.
TEST_F(TextureFiles, MipLevelsComeFromTheirOwnFiles)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    Picture("wall.png", 8, 8, {255, 0, 0, 255});
    Picture("wallm1.png", 4, 4, {0, 255, 0, 255});
    Picture("wallm2.png", 2, 2, {0, 0, 255, 255});
    Picture("wallm3.png", 3, 3, {9, 9, 9, 255});  // resampled to the level's 1 x 1
    RwTextureSetMipmapping(1);
    RwTextureSetAutoMipmapping(0);
    RwTexture *const texture = RwTextureRead("wall", nullptr);
    ASSERT_NE(texture, nullptr);
    RwRaster *const raster = texture->raster;
    ASSERT_EQ(RwRasterGetNumLevels(raster), 4);
    EXPECT_EQ(LevelColour(raster, 0).red, 255);
    EXPECT_EQ(LevelColour(raster, 1).green, 255);
    EXPECT_EQ(LevelColour(raster, 2).blue, 255);
    EXPECT_EQ(LevelColour(raster, 3).red, 9);
    RwTextureDestroy(texture);
}

// A 4 x 4 base goes down through 2 x 2 to 1 x 1, so it also needs gapm2.png, which this test
// leaves out. The whole read returns null: the two levels that exist do not make a partial
// texture.
TEST_F(TextureFiles, MissingMipLevelFileFailsTheRead)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    Picture("gap.png", 4, 4, {255, 0, 0, 255});
    Picture("gapm1.png", 2, 2, {0, 255, 0, 255});
    RwTextureSetMipmapping(1);
    EXPECT_EQ(RwTextureRead("gap", nullptr), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORTEXTURENOTFOUND);
}

TEST_F(TextureFiles, AutomaticMipLevelsAreBuiltFromLevelZero)
{
    OpenWithFiles(gfx::ProfileKind::Minimal);  // the device builds no levels: the engine does
    Picture("sand.png", 8, 8, {120, 60, 30, 255});
    RwTextureSetMipmappingAndAuto(1);
    RwTexture *const texture = RwTextureRead("sand", nullptr);
    ASSERT_NE(texture, nullptr);
    RwRaster *const raster = texture->raster;
    EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATAUTOMIPMAP);
    ASSERT_EQ(RwRasterGetNumLevels(raster), 4);
    // Level 3 is the 1 x 1 end of the chain. Averaging one colour gives that colour again, so the
    // tolerances only have to cover the precision of the raster's channels.
    const RwRGBA bottom = LevelColour(raster, 3);
    EXPECT_NEAR(bottom.red, 120, 8);
    EXPECT_NEAR(bottom.green, 60, 4);
    RwTextureDestroy(texture);
}

TEST_F(TextureFiles, GammaCorrectionAppliesOnceToEveryLevel)
{
    OpenWithFiles(gfx::ProfileKind::Minimal);
    RwImageSetGamma(2.0f);
    Picture("dim.png", 4, 4, {64, 64, 64, 255});
    RwTexture *const texture = RwTextureRead("dim", nullptr);
    ASSERT_NE(texture, nullptr);
    // The table is looked up once for the expected value. A second correction would give the entry
    // of that entry instead.
    const RwUInt8 expected = rwImageGetGammaTable()[64];
    EXPECT_NEAR(LevelColour(texture->raster, 0).red, expected, 8);  // within the raster format's bits
    EXPECT_TRUE(texture->raster->privateFlags & rwRASTERGAMMACORRECTED);
    RwTextureDestroy(texture);
    RwImageSetGamma(1.0f);
}

TEST_F(TextureFiles, RastersReadStraightFromFiles)
{
    OpenWithFiles(gfx::ProfileKind::Minimal);  // 6 x 3 becomes 4 x 2
    Picture("panel.png", 6, 3, {10, 200, 30, 255});
    Picture("panelmask.png", 6, 3, {0, 77, 0, 255});
    // Takes the file name with its extension, where RwTextureRead takes a bare name. Each side
    // drops to the power of two below it: 6 to 4 and 3 to 2.
    RwRaster *const raster = RwRasterRead("panel.png");
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RwRasterGetType(raster), rwRASTERTYPENORMAL);
    EXPECT_EQ(raster->width, 4);
    EXPECT_EQ(raster->height, 2);
    EXPECT_EQ(LevelColour(raster, 0).green, 200);
    RwRasterDestroy(raster);
    RwRaster *const masked = RwRasterReadMaskedRaster("panel.png", "panelmask.png");
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(LevelColour(masked, 0).alpha, 77);
    RwRasterDestroy(masked);
    EXPECT_EQ(RwRasterRead("absent.png"), nullptr);
}

}  // namespace
