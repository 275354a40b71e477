// Pixel formats and conversion on the software device: single pixels, content formats,
// images into rasters of every format and back, palettised rasters and the refusals.
#include "tests/engine/d3d9/d3d9_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/pixel.h"

using namespace d3d9_test;

namespace {

// Opens the driver with a chosen device profile and owns the images that tests put into its list.
// An image that is not in the list has to be destroyed by its test.
class PixelTest : public DriverTest {
protected:
    void OpenProfile(gfx::ProfileKind profile)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
    }
    void TearDown() override
    {
        // Images go first, while the engine that created them is still running.
        for (RwImage *image : images) {
            RwImageDestroy(image);
        }
        DriverTest::TearDown();
    }

    // Needs at least width * height colours, given row by row. Rows are found through the stride,
    // which counts bytes and may exceed the width: with width 3, colour 4 goes to row 1, column 1.
    // The fixture owns the image.
    RwImage *Image32(RwInt32 width, RwInt32 height, const std::vector<RwRGBA> &pixels)
    {
        RwImage *const image = RwImageCreate(width, height, 32);
        RwImageAllocatePixels(image);
        for (RwInt32 i = 0; i < width * height; ++i) {
            reinterpret_cast<RwRGBA *>(image->cpPixels + (i / width) * image->stride)[i % width] = pixels[i];
        }
        images.push_back(image);
        return image;
    }

    static RwRGBA At(const RwImage *image, RwInt32 x, RwInt32 y)
    {
        return reinterpret_cast<const RwRGBA *>(image->cpPixels + y * image->stride)[x];
    }

    // As text, two colours can be compared in one check, and a failure prints all four channels.
    static std::string Show(const RwRGBA &c)
    {
        return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
               std::to_string(c.alpha);
    }

    std::vector<RwImage *> images;
};

TEST_F(PixelTest, ColoursToPixelValues)
{
    OpenProfile(gfx::ProfileKind::Full);
    struct Case {
        RwRGBA colour;
        RwInt32 format;
        RwUInt32 value;
    };
    // For 565, red 255 gives 31 << 11 = 0xF800 and green 128 gives 32 << 5 = 0x0400, together
    // 0xFC00. One-bit alpha switches on at 128: 127 leaves bit 15 clear and 128 sets it. The 888
    // format ignores the alpha given and stores 0xFF.
    const Case cases[] = {
        {{255, 128, 0, 255}, rwRASTERFORMAT565, 0xFC00},   {{255, 128, 0, 255}, rwRASTERFORMAT4444, 0xFF80},
        {{255, 128, 0, 127}, rwRASTERFORMAT1555, 0x7E00},  {{255, 128, 0, 128}, rwRASTERFORMAT1555, 0xFE00},
        {{1, 2, 3, 4}, rwRASTERFORMAT8888, 0x04010203},    {{1, 2, 3, 4}, rwRASTERFORMAT888, 0xFF010203},
        {{1, 2, 3, 4}, rwRASTERFORMATDEFAULT, 0x04010203}, {{255, 255, 255, 128}, rwRASTERFORMATLUM8, 128},
        {{248, 8, 255, 0}, rwRASTERFORMAT555, 0x7C3F},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RwRGBAToPixel(&c.colour, c.format), c.value) << std::hex << c.format;
    }
    const RwRGBA white = {255, 255, 255, 128};
    // Alpha goes into the high byte and luminance into the low one.
    EXPECT_EQ(RwD3D9GetPixelPacker(gfx::FMT_A8L8)(white), 0x80FFu);
    RwUInt32 pixel = 0;
    // A bare depth of 16 names no layout of channels, so there is nothing to pack and the call
    // fails.
    EXPECT_FALSE(RwD3D9RGBToPixel(&pixel, const_cast<RwRGBA *>(&white), rwRASTERFORMAT16));
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);  // a common code reads back under id 0, whoever posts it
}

TEST_F(PixelTest, PixelValuesToColours)
{
    OpenProfile(gfx::ProfileKind::Full);
    struct Case {
        RwUInt32 value;
        RwInt32 format;
        RwRGBA colour;
    };
    // Four-bit channels are shifted up without filling the low bits, so 15 becomes 240. Alpha is
    // the exception at its top value: 15 reads as 255, while 14 reads as 0xE0. A palettised format
    // reads the value as a palette entry, with red in the lowest byte, unlike the plain 8888 and
    // 888 rows where blue is lowest.
    const Case cases[] = {
        {0xEFFF, rwRASTERFORMAT4444, {240, 240, 240, 0xE0}},
        {0xFFFF, rwRASTERFORMAT4444, {240, 240, 240, 255}},
        {0xFFFF, rwRASTERFORMAT565, {248, 252, 248, 255}},  // low bits are not replicated
        {0x8000, rwRASTERFORMAT1555, {0, 0, 0, 255}},
        {0x7C00, rwRASTERFORMAT555, {248, 0, 0, 255}},
        {0x40302010, rwRASTERFORMAT8888, {0x30, 0x20, 0x10, 0x40}},
        {0x40302010, rwRASTERFORMAT888, {0x30, 0x20, 0x10, 255}},
        {77, rwRASTERFORMATLUM8, {77, 77, 77, 255}},
        {0x44332211, rwRASTERFORMATPAL8 | rwRASTERFORMAT888, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const Case &c : cases) {
        RwRGBA colour = {};
        RwRGBASetFromPixel(&colour, c.value, c.format);
        EXPECT_EQ(Show(colour), Show(c.colour)) << std::hex << c.value << " " << c.format;
    }
    // The low nibble 3 gives luminance 3 * 16 = 48, and the high nibble 15 gives full alpha.
    EXPECT_EQ(Show(RwD3D9GetPixelUnpacker(gfx::FMT_A4L4)(0xF3)), "48,48,48,255");
    // Some formats have no unpacker, so the result must be checked before it is called.
    EXPECT_EQ(RwD3D9GetPixelUnpacker(gfx::FMT_R8G8B8), nullptr);
}

TEST_F(PixelTest, ContentFormatFollowsAlphaAndDisplayDepth)
{
    OpenProfile(gfx::ProfileKind::Full);
    std::vector<RwRGBA> pixels(4, RwRGBA{9, 9, 9, 255});
    RwImage *const opaque = Image32(2, 2, pixels);
    // Image32 has copied the colours, so changing the vector now leaves the opaque image as it
    // was.
    pixels[3].alpha = 10;
    RwImage *const binary = Image32(2, 2, pixels);
    // The alphas are now 255, 100 and 10. Two values can be kept with one bit of alpha, even
    // though the lower one is 10 and not 0; a third value calls for 4444 on a 16-bit display.
    pixels[2].alpha = 100;
    RwImage *const translucent = Image32(2, 2, pixels);
    EXPECT_EQ(RwD3D9ImageFindFormat(opaque), rwRASTERFORMAT888);
    EXPECT_EQ(RwD3D9ImageFindFormat(binary), rwRASTERFORMAT8888);
    EXPECT_EQ(RwD3D9ImageFindFormat(translucent), rwRASTERFORMAT8888);
    const RwUInt32 savedDepth = rwD3D9Device.currentMode.depth;
    // The display depth is changed in the shared device structure. The checks that follow are
    // EXPECTs, which do not leave the test early, so the line that restores it is reached.
    rwD3D9Device.currentMode.depth = 16;
    EXPECT_EQ(RwD3D9ImageFindFormat(opaque), rwRASTERFORMAT565);
    EXPECT_EQ(RwD3D9ImageFindFormat(binary), rwRASTERFORMAT1555);
    EXPECT_EQ(RwD3D9ImageFindFormat(translucent), rwRASTERFORMAT4444);
    rwD3D9Device.currentMode.depth = savedDepth;
}

TEST_F(PixelTest, PalettisedContentCountsOnlyUsedEntries)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwImage *const image = RwImageCreate(2, 1, 8);
    RwImageAllocatePixels(image);
    images.push_back(image);
    for (RwInt32 i = 0; i < 256; ++i) {
        image->palette[i] = {0, 0, 0, 255};
    }
    // One entry is translucent, but at first no pixel uses it, so the image still counts as
    // opaque. Pointing a single pixel at entry 200 is enough to change the answer.
    image->palette[200].alpha = 3;
    image->cpPixels[0] = 1;
    image->cpPixels[1] = 2;
    EXPECT_EQ(RwD3D9ImageFindFormat(image), rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    image->cpPixels[1] = 200;
    EXPECT_EQ(RwD3D9ImageFindFormat(image), rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);
}

TEST_F(PixelTest, ImagesRoundTripThroughEachRasterFormat)
{
    OpenProfile(gfx::ProfileKind::Full);
    // Alphas are only 0 or 255, so even a single bit of alpha carries them through unchanged.
    const std::vector<RwRGBA> pixels = {{255, 0, 0, 255},     {0, 255, 0, 0},    {0, 0, 255, 255},
                                        {248, 252, 248, 255}, {16, 32, 64, 255}, {128, 128, 128, 0}};
    struct Case {
        RwInt32 format;
        RwUInt8 keep;  // channel bits kept
        bool alpha;
    };
    const Case cases[] = {{rwRASTERFORMAT8888, 0xFF, true}, {rwRASTERFORMAT888, 0xFF, false},
                          {rwRASTERFORMAT565, 0xF8, false}, {rwRASTERFORMAT1555, 0xF8, true},
                          {rwRASTERFORMAT4444, 0xF0, true}, {rwRASTERFORMAT555, 0xF8, false}};
    RwImage *const source = Image32(3, 2, pixels);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        RwRaster *const raster = RwRasterCreate(3, 2, 0, rwRASTERTYPETEXTURE | c.format);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(RwRasterSetFromImage(raster, source), nullptr);
        // Filled with ones, so a pixel that the conversion failed to write would show.
        RwImage *const back = Image32(3, 2, std::vector<RwRGBA>(6, RwRGBA{1, 1, 1, 1}));
        ASSERT_NE(RwImageSetFromRaster(back, raster), nullptr);
        for (RwInt32 i = 0; i < 6; ++i) {
            const RwRGBA got = At(back, i % 3, i / 3);
            // The mask gives what is left of a channel: 128 & 0xF0 = 128, while 252 would become
            // 240. Green is not compared, because 565 keeps six bits of it and one mask for all
            // channels would not fit.
            EXPECT_EQ(got.red, pixels[i].red & c.keep) << i;
            EXPECT_EQ(got.blue, pixels[i].blue & c.keep) << i;
            // A format without alpha reads back as opaque, whatever the source held.
            EXPECT_EQ(got.alpha, c.alpha ? pixels[i].alpha : 255) << i;
        }
        RwRasterDestroy(raster);
    }
}

TEST_F(PixelTest, ImageOfAnotherSizeIsResampledIntoTheLevel)
{
    OpenProfile(gfx::ProfileKind::Full);
    // With a single source pixel, any way of resampling has to give that same colour, so the check
    // does not depend on the filter.
    RwImage *const source = Image32(1, 1, {{10, 20, 30, 255}});
    RwRaster *const raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    ASSERT_NE(RwRasterSetFromImage(raster, source), nullptr);
    RwImage *const back = Image32(4, 4, std::vector<RwRGBA>(16));
    ASSERT_NE(RwImageSetFromRaster(back, raster), nullptr);
    // The far corner shows that the whole level was filled and not just its first pixel.
    EXPECT_EQ(Show(At(back, 3, 3)), "10,20,30,255");
    RwRasterDestroy(raster);
}

TEST_F(PixelTest, OpaqueImageTurnsPalettised8888RasterInto888)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // palettised textures
    gfx::AdapterConfig config = ConfigFor(setup);
    // Adds the capability that lets palettes carry alpha, which the PAL8 and 8888 raster below
    // relies on. It has to be in the configuration before the driver opens.
    config.profile.caps.textureCaps |= gfx::PTEXTURECAPS_ALPHAPALETTE;
    Open(setup, &config);
    RwRaster *const raster = RwRasterCreate(4, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(RwD3D9RasterGetAlpha(raster));
    std::vector<RwRGBA> pixels;
    for (RwInt32 i = 0; i < 8; ++i) {
        pixels.push_back({static_cast<RwUInt8>(i * 30), 7, 0, 255});
    }
    RwImage *const source = Image32(4, 2, pixels);
    // Setting the image changes the raster's own format, because opaque content needs no alpha in
    // the palette. Code that read the format or the alpha flag earlier has to read it again.
    ASSERT_NE(RwRasterSetFromImage(raster, source), nullptr);
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    EXPECT_FALSE(RwD3D9RasterGetAlpha(raster));
    RwImage *const back = Image32(4, 2, std::vector<RwRGBA>(8));
    ASSERT_NE(RwImageSetFromRaster(back, raster), nullptr);
    for (RwInt32 i = 0; i < 8; ++i) {
        // Reducing the colours to a palette may shift them a little, hence the tolerance of 4.
        EXPECT_NEAR(At(back, i % 4, i / 4).red, pixels[i].red, 4) << i;
    }
    // An 8-bit image copies the indices and the palette.
    RwImage *const indexed = RwImageCreate(4, 2, 8);
    RwImageAllocatePixels(indexed);
    images.push_back(indexed);
    ASSERT_NE(RwImageSetFromRaster(indexed, raster), nullptr);
    // Row 1, column 3 is pixel 7, whose red is 7 * 30 = 210. The pixel holds an index, so the
    // colour is looked up in the copied palette.
    EXPECT_NEAR(indexed->palette[indexed->cpPixels[indexed->stride + 3]].red, pixels[7].red, 4);
    RwRasterDestroy(raster);
}

TEST_F(PixelTest, UnconvertibleCombinationsAreRefused)
{
    OpenProfile(gfx::ProfileKind::Full);
    // A 565 raster has no palette, which is what rules out the 8-bit image below; the 4-bit image
    // is refused by its depth.
    RwRaster *const raster = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    RwImage *const four = RwImageCreate(2, 2, 4);
    RwImageAllocatePixels(four);
    images.push_back(four);
    EXPECT_EQ(RwImageSetFromRaster(four, raster), nullptr);
    EXPECT_STREQ(RwD3D9GetLastErrorMessage(), "Conversion from rasters to 4bit images is not supported");
    EXPECT_ENGINE_ERROR(1, rwERRORDRIVER);  // the driver's own id
    RwImage *const eight = RwImageCreate(2, 2, 8);
    RwImageAllocatePixels(eight);
    images.push_back(eight);
    EXPECT_EQ(RwImageSetFromRaster(eight, raster), nullptr);
    EXPECT_STREQ(RwD3D9GetLastErrorMessage(), "Conversion from non palettised rasters to 8bit images is not supported");
    EXPECT_ENGINE_ERROR(1, rwERRORDRIVER);
    EXPECT_EQ(raster->cpPixels, nullptr);  // the conversion's lock was undone
    RwRasterDestroy(raster);
}

// An image without the pixels (or, palettised, the palette) its depth calls for cannot be
// converted either way; nor can an image of a depth images do not come in.
TEST_F(PixelTest, ImagesWithoutPixelsOrPaletteAreRefusedBothWays)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // palettised textures
    Open(setup);
    RwRaster *const palettised = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    RwRaster *const plain = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    ASSERT_NE(palettised, nullptr);
    ASSERT_NE(plain, nullptr);
    // Two rows of 8 bytes, matching the stride set by hand below.
    RwUInt8 pixels[16] = {};
    struct Case {
        const char *what;
        RwInt32 depth;
        RwUInt8 *pixels;
        RwInt32 toImageError;  // 0: the image is not read from a raster at this depth
    };
    const Case cases[] = {
        {"32-bit image without pixels", 32, nullptr, rwERRORNULLPOINTER},
        {"8-bit image without pixels", 8, nullptr, rwERRORNULLPOINTER},
        {"8-bit image without palette", 8, pixels, rwERRORNULLPOINTER},
        {"4-bit image without palette", 4, pixels, 0},
        {"16-bit image", 16, pixels, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RwImage *const image = RwImageCreate(2, 2, c.depth);
        ASSERT_NE(image, nullptr);
        images.push_back(image);
        // No pixels are allocated for these images, so the test supplies a stride itself; 8 bytes
        // hold two 32-bit pixels.
        image->stride = 8;
        RwImageSetPixels(image, c.pixels);
        // Both kinds of raster are tried, since the refusal must not depend on whether the raster
        // has a palette.
        for (RwRaster *const raster : {palettised, plain}) {
            EXPECT_EQ(RwRasterSetFromImage(raster, image), nullptr);
            EXPECT_ENGINE_ERROR(0, rwERRORPIXELDEPTH);
            EXPECT_EQ(raster->cpPixels, nullptr);  // not left locked
        }
        if (c.toImageError) {
            // Only the palettised raster is read from: with the plain one an 8-bit image would be
            // refused for another reason, as the previous test shows.
            EXPECT_EQ(RwImageSetFromRaster(image, palettised), nullptr);
            EXPECT_ENGINE_ERROR(0, c.toImageError);
        }
        // The array is a local of the test, while the image lives until TearDown. Detaching it
        // keeps the image from holding a pointer to memory that is gone.
        RwImageSetPixels(image, nullptr);
    }
    RwRasterDestroy(palettised);
    RwRasterDestroy(plain);
}

TEST_F(PixelTest, RasterFormatForAnImageIsFittedAndSubstituted)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // powers of two, no A8R8G8B8 at 16 bits
    Open(setup);
    RwImage *const image = Image32(300, 200, std::vector<RwRGBA>(300 * 200, RwRGBA{1, 2, 3, 100}));
    RwInt32 width, height, depth, format;
    ASSERT_NE(
        RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP, &width, &height, &depth, &format),
        nullptr);
    // Sizes are brought down to the nearest power of two: 300 becomes 256 and 200 becomes 128.
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 128);
    EXPECT_EQ(format & rwRASTERTYPEMASK, rwRASTERTYPETEXTURE);
    EXPECT_TRUE(format & rwRASTERFORMATMIPMAP);
    EXPECT_NE(format & rwRASTERFORMATPIXELFORMATMASK, 0);
    EXPECT_GT(depth, 0);
    // A raster type of 3 is refused with null, though the image is the same one that was accepted
    // above.
    EXPECT_EQ(RwImageFindRasterFormat(image, 3, &width, &height, &depth, &format), nullptr);
}

// A palettised image on a device with palettised textures gives a raster of its index depth,
// not the depth of the palette's colours.
TEST_F(PixelTest, RasterFormatForAPalettisedImageHasItsIndexDepth)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // the profile with 8-bit palettised textures
    Open(setup);
    // Not put into the fixture's list, so the test destroys it itself at the end; doing both would
    // destroy it twice.
    RwImage *const image = RwImageCreate(16, 16, 8);
    ASSERT_NE(RwImageAllocatePixels(image), nullptr);
    for (int i = 0; i < 256; ++i) {
        RwImageGetPalette(image)[i] = RwRGBA{static_cast<RwUInt8>(i), 0, 0, 255};
    }
    // Each of the 16 rows is filled over its full stride, so all pixels hold index 7, whose colour
    // is opaque.
    std::memset(RwImageGetPixels(image), 7, static_cast<size_t>(RwImageGetStride(image)) * 16);
    RwInt32 width, height, depth, format;
    ASSERT_NE(RwImageFindRasterFormat(image, rwRASTERTYPETEXTURE, &width, &height, &depth, &format), nullptr);
    EXPECT_TRUE(format & rwRASTERFORMATPAL8);
    // The depth is that of an index, 8 bits, although the palette's colours take 32.
    EXPECT_EQ(depth, 8);
    RwImageDestroy(image);
}

}  // namespace
