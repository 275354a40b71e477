// The palette quantiser: the colour tree, exact palettes for few colours, box cutting for
// many, shared palettes of several images, matching and 4-bit packing.
#include <cstdlib>
#include <set>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/palette_quantise.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_test::EngineTest;

// Gives each test an engine, an initialised quantiser and a list of images to clean up. The tests
// follow one order of calls: add one or more images, resolve the palette, then match images
// against it.
class PaletteQuantise : public EngineTest {
protected:
    void SetUp() override
    {
        // The base fixture goes up first here and down last in TearDown, so the quantiser and the
        // images exist only while the engine does.
        EngineTest::SetUp();
        ASSERT_TRUE(RwPaletteQuantizeInit(&quantizer));
    }
    void TearDown() override
    {
        RwPaletteQuantizeTerm(&quantizer);
        for (RwImage *image : images) {
            RwImageDestroy(image);
        }
        EngineTest::TearDown();
    }

    // Builds a 32-bit image from pixels listed row by row. The pixel count must be a multiple of
    // the width: six pixels at width 3 make two rows, but a seventh would be written past the last
    // row. The fixture owns the result, so tests never destroy it.
    RwImage *Colours(const std::vector<RwRGBA> &pixels, RwInt32 width)
    {
        const RwInt32 height = static_cast<RwInt32>(pixels.size()) / width;
        RwImage *const image = RwImageCreate(width, height, 32);
        RwImageAllocatePixels(image);
        for (size_t i = 0; i < pixels.size(); ++i) {
            // The stride counts bytes, so the row offset is added before the cast to pixels. At
            // width 3, pixel 4 goes to row 1, column 1.
            reinterpret_cast<RwRGBA *>(image->cpPixels + (i / width) * image->stride)[i % width] = pixels[i];
        }
        images.push_back(image);
        return image;
    }

    // Returns one index byte per pixel position. The buffer keeps that size when packing is on, so
    // a packed result fills only the front of each row. The palette must have been resolved first.
    std::vector<RwUInt8> Match(const RwImage *image, RwInt32 depth = 8, bool packed = false)
    {
        const RwInt32 stride = image->width;
        std::vector<RwUInt8> indices(size_t(stride) * image->height, 0);
        RwPaletteQuantizeMatchImage(indices.data(), stride, depth, packed, &quantizer, image);
        return indices;
    }

    static bool Same(const RwRGBA &a, const RwRGBA &b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
    }

    RwPaletteQuantizer quantizer = {};
    // Starts as all zeros, so the check on unused entries in the first test holds whether
    // resolving clears them or leaves them untouched.
    RwRGBA palette[256] = {};
    std::vector<RwImage *> images;
};

TEST_F(PaletteQuantise, FewColoursGetTheirCellMeansInTreeOrder)
{
    // Colours on cell corners (multiples of 4 at depth 6) come back exactly.
    const RwRGBA red = {252, 0, 0, 255};
    const RwRGBA green = {0, 128, 0, 255};
    const RwRGBA blue = {0, 0, 64, 255};
    RwImage *const image = Colours({red, green, blue, green, green, red}, 3);
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 3);
    // Tree order: the child index puts red's bit highest, so blue < green < red.
    EXPECT_TRUE(Same(palette[0], blue));
    EXPECT_TRUE(Same(palette[1], green));
    EXPECT_TRUE(Same(palette[2], red));
    for (RwInt32 i = 3; i < 16; ++i) {
        EXPECT_TRUE(Same(palette[i], RwRGBA{0, 0, 0, 0})) << i;
    }
    // The indices follow the tree order above, not the order of the pixels: red comes first in the
    // image but has index 2.
    const std::vector<RwUInt8> indices = Match(image);
    EXPECT_EQ(indices, (std::vector<RwUInt8>{2, 1, 0, 1, 1, 2}));
}

// These channels are not all multiples of 4, so they do not lie on cell corners; the test
// therefore allows each mean to be off by one.
TEST_F(PaletteQuantise, SingleColourResolvesToOneEntry)
{
    RwImage *const image = Colours(std::vector<RwRGBA>(16, RwRGBA{10, 20, 30, 40}), 4);
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 256, &quantizer), 1);
    EXPECT_NEAR(palette[0].red, 10, 1);
    EXPECT_NEAR(palette[0].green, 20, 1);
    EXPECT_NEAR(palette[0].blue, 30, 1);
    EXPECT_NEAR(palette[0].alpha, 40, 1);
}

// The two pixels differ only in alpha. If alpha did not take part in the tree, they would fall
// into one cell and resolve to a single entry.
TEST_F(PaletteQuantise, AlphaIsAFourthAxis)
{
    RwImage *const image = Colours({{100, 100, 100, 0}, {100, 100, 100, 255}}, 2);
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 2);
    const std::vector<RwUInt8> indices = Match(image);
    EXPECT_NE(indices[0], indices[1]);
    EXPECT_EQ(palette[indices[0]].alpha, 0);
    EXPECT_EQ(palette[indices[1]].alpha, 255);
}

TEST_F(PaletteQuantise, ManyColoursAreCutIntoBoxesNearTheirPixels)
{
    std::vector<RwRGBA> ramp;
    for (RwInt32 i = 0; i < 256; ++i) {
        const RwUInt8 v = static_cast<RwUInt8>(i);
        ramp.push_back({v, v, v, 255});
    }
    RwImage *const image = Colours(ramp, 16);
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 16);
    const std::vector<RwUInt8> indices = Match(image);
    std::set<RwUInt8> used(indices.begin(), indices.end());
    // Every one of the sixteen entries is matched by at least one pixel, so no box was spent on an
    // empty part of the ramp.
    EXPECT_EQ(used.size(), 16u);
    // Sixteen boxes over a 256-step ramp: no pixel lands far from its entry.
    for (RwInt32 i = 0; i < 256; ++i) {
        EXPECT_LE(std::abs(palette[indices[i]].green - i), 16) << i;
        EXPECT_EQ(palette[indices[i]].alpha, 255) << i;
    }
}

// Both images are added before the one resolve, so the four distinct colours compete for the same
// palette and each image is then matched against it.
TEST_F(PaletteQuantise, TwoImagesShareOnePalette)
{
    RwImage *const warm = Colours({{255, 0, 0, 255}, {255, 128, 0, 255}}, 2);
    RwImage *const cold = Colours({{0, 0, 255, 255}, {0, 128, 255, 255}}, 2);
    RwPaletteQuantizeAddImage(&quantizer, warm, 1.0f);
    RwPaletteQuantizeAddImage(&quantizer, cold, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 4);
    const std::vector<RwUInt8> a = Match(warm);
    const std::vector<RwUInt8> b = Match(cold);
    EXPECT_EQ(std::set<RwUInt8>({a[0], a[1], b[0], b[1]}).size(), 4u);
    EXPECT_NEAR(palette[a[1]].green, 128, 4);
    EXPECT_NEAR(palette[b[0]].blue, 255, 4);
}

TEST_F(PaletteQuantise, PalettisedSourcesAddThroughTheirPalette)
{
    RwImage *const image = RwImageCreate(3, 1, 8);
    RwImageAllocatePixels(image);
    images.push_back(image);
    for (RwInt32 i = 0; i < 256; ++i) {
        image->palette[i] = {0, 0, 0, 255};
    }
    // Only entries 7 and 0 are used by the pixels. The value 248 is a multiple of 4, so it comes
    // back exactly.
    image->palette[7] = {248, 248, 0, 255};
    image->cpPixels[0] = 7;
    image->cpPixels[1] = 0;
    image->cpPixels[2] = 7;
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 2);
    const std::vector<RwUInt8> indices = Match(image);
    EXPECT_EQ(palette[indices[0]].red, 248);
    EXPECT_EQ(indices[0], indices[2]);
}

TEST_F(PaletteQuantise, FourBitPackingPutsEvenColumnLow)
{
    RwImage *const image = Colours({{0, 0, 0, 255}, {0, 0, 252, 255}, {0, 252, 0, 255}}, 3);
    RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
    ASSERT_EQ(RwPaletteQuantizeResolvePalette(palette, 16, &quantizer), 3);
    const std::vector<RwUInt8> unpacked = Match(image, 4, false);
    const std::vector<RwUInt8> packed = Match(image, 4, true);
    EXPECT_EQ(packed[0], unpacked[0] | (unpacked[1] << 4));
    // The row has three pixels, so the second byte holds only pixel 2 in its low half; the mask
    // leaves the unpaired high half unchecked.
    EXPECT_EQ(packed[1] & 0x0F, unpacked[2]);
}

// The tree was built from one dark grey, so it holds no cell for this red. Matching must still
// give a valid index, and that index is 0.
TEST_F(PaletteQuantise, ColourNeverAddedMatchesEntryZero)
{
    RwPaletteQuantizeAddImage(&quantizer, Colours({{10, 10, 10, 255}}, 1), 1.0f);
    RwPaletteQuantizeResolvePalette(palette, 16, &quantizer);
    RwImage *const stranger = Colours({{200, 0, 0, 255}}, 1);
    EXPECT_EQ(Match(stranger)[0], 0);
}

TEST(PaletteQuantiseDepth, IsClampedToTheChannelBits)
{
    // The depth belongs to no single quantiser, as neither call takes one. It is saved and put
    // back because other tests rely on the default of 6.
    const RwInt32 saved = RwPaletteQuantizeGetDepth();
    EXPECT_EQ(saved, 6);
    RwPaletteQuantizeSetDepth(12);
    EXPECT_EQ(RwPaletteQuantizeGetDepth(), 8);
    RwPaletteQuantizeSetDepth(0);
    EXPECT_EQ(RwPaletteQuantizeGetDepth(), 1);
    RwPaletteQuantizeSetDepth(saved);
}

}  // namespace
