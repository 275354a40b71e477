// DXT decoding and DDS files: block decoding of each kind, files read straight into
// levels, the fallback for formats or sizes the device cannot take, the by-name search,
// and DDS files written by ImageMagick.
#include "tests/engine/d3d9/d3d9_fixture.h"
#include "tests/support/scratch_drive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/dds.h"
#include "engine/d3d9/dxt.h"
#include "host/os/path.h"
#include "tests/support/test_paths.h"

using namespace d3d9_test;

namespace {

// Packs one 8-byte DXT colour block: both 5:6:5 endpoints low byte first, then the same index byte
// for all four rows. That byte holds four 2-bit indices, so 0xAA (10 10 10 10) gives index 2 to
// all 16 pixels and 0xFF gives index 3.
std::vector<RwUInt8> Block(RwUInt16 c0, RwUInt16 c1, RwUInt8 rowIndices)
{
    return {static_cast<RwUInt8>(c0),
            static_cast<RwUInt8>(c0 >> 8),
            static_cast<RwUInt8>(c1),
            static_cast<RwUInt8>(c1 >> 8),
            rowIndices,
            rowIndices,
            rowIndices,
            rowIndices};
}

// The first endpoint is numerically above the second, which selects the four-colour palette. Index
// 2 is then (2 x c0 + c1) / 3: red 31 widens to 248 and 2 x 248 / 3 = 165, blue 248 / 3 = 82, both
// rounded down. The false result says that no pixel came out transparent.
TEST(DXTBlocks, FourColourBlockInterpolatesEndpoints)
{
    const std::vector<RwUInt8> block = Block(0xF800, 0x001F, 0xAA);  // every index 2
    RwUInt8 pixels[16 * 4];
    EXPECT_FALSE(RwD3D9DecompressDXT1(4, 4, pixels, block.data()));
    for (RwInt32 i = 0; i < 16; ++i) {
        EXPECT_EQ(pixels[i * 4], 165);
        EXPECT_EQ(pixels[i * 4 + 1], 0);
        EXPECT_EQ(pixels[i * 4 + 2], 82);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
}

// Swapping the endpoints so that the first is the smaller selects the three-colour palette, where
// index 3 is black with alpha 0 and index 2 is the plain mean of the endpoints.
TEST(DXTBlocks, ThreeColourBlockHasTransparentBlack)
{
    const std::vector<RwUInt8> block = Block(0x001F, 0xF800, 0xFF);  // every index 3
    RwUInt8 pixels[16 * 4];
    EXPECT_TRUE(RwD3D9DecompressDXT1(4, 4, pixels, block.data()));
    for (RwInt32 i = 0; i < 16 * 4; ++i) {
        EXPECT_EQ(pixels[i], 0);
    }
    const std::vector<RwUInt8> middle = Block(0x001F, 0xF800, 0x55 * 2);  // every index 2: the mean
    // The result reports transparent pixels that are really used, not the palette kind: this block
    // has the same endpoints as the one above but no index 3, so it gives false. The mean is (0 +
    // 248) / 2 = 124.
    EXPECT_FALSE(RwD3D9DecompressDXT1(4, 4, pixels, middle.data()));
    EXPECT_EQ(pixels[0], 124);
    EXPECT_EQ(pixels[2], 124);
}

TEST(DXTBlocks, IndicesRunLeftToRightFromTheLowBits)
{
    // Row 0 uses indices 0, 1, 2, 3 from left to right: 0b11100100.
    std::vector<RwUInt8> block = Block(0xFFFF, 0x0000, 0);
    // Byte 4 is the index byte of row 0, after the four endpoint bytes. White is index 0 and black
    // index 1, so from left to right the row reads 248, 0, 165 (two thirds white) and 82 (one
    // third white). A decoder that started from the high bits would give the reverse.
    block[4] = 0xE4;
    RwUInt8 pixels[16 * 4];
    RwD3D9DecompressDXT1(4, 4, pixels, block.data());
    EXPECT_EQ(pixels[0], 248);
    EXPECT_EQ(pixels[4], 0);
    EXPECT_EQ(pixels[8], 165);
    EXPECT_EQ(pixels[12], 82);
    EXPECT_EQ(pixels[16], 248);  // row 1 all index 0
}

// A DXT3 block is 8 bytes of alpha followed by an 8-byte colour block. Alpha takes four bits a
// pixel with the low nibble first, and a nibble n widens to n x 17, so 0xA gives 170.
TEST(DXTBlocks, ExplicitAlphaNibbles)
{
    std::vector<RwUInt8> block(8, 0);
    block[0] = 0xA0;  // pixel 1 of row 0: nibble 0xA; pixel 0: 0
    const std::vector<RwUInt8> colour = Block(0xFFFF, 0, 0);
    block.insert(block.end(), colour.begin(), colour.end());
    RwUInt8 pixels[16 * 4];
    RwD3D9DecompressDXT3(4, 4, pixels, block.data());
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ(pixels[7], 170);
    EXPECT_EQ(pixels[4], 248);  // colour kept
}

// The colour block here is the one that decodes to transparent black as DXT1. Inside DXT3 the
// order of the endpoints must not matter: index 3 stays (c0 + 2 x c1) / 3 and alpha comes from the
// alpha half alone.
TEST(DXTBlocks, ColourBlocksOfAlphaFormatsAlwaysHaveFourColours)
{
    std::vector<RwUInt8> block(8, 0xFF);                              // DXT3 alpha: opaque
    const std::vector<RwUInt8> colour = Block(0x001F, 0xF800, 0xFF);  // endpoint 0 below 1, index 3
    block.insert(block.end(), colour.begin(), colour.end());
    RwUInt8 pixels[16 * 4];
    RwD3D9DecompressDXT3(4, 4, pixels, block.data());
    EXPECT_EQ(pixels[0], 165);  // (0 + 2 x 248) / 3
    EXPECT_EQ(pixels[2], 82);
    EXPECT_EQ(pixels[3], 255);
}

TEST(DXTBlocks, InterpolatedAlpha)
{
    struct Case {
        RwUInt8 a0, a1, index, alpha;
    };
    // With a0 above a1 there are six steps between them: index 2 of 255, 0 is (6 x 255 + 0) / 7 =
    // 218. Otherwise there are four steps, and indices 6 and 7 are the constants 0 and 255: index
    // 2 of 0, 255 is (4 x 0 + 255) / 5 = 51. Index 1 is a1 itself in both modes.
    const Case cases[] = {{255, 0, 2, 218}, {0, 255, 6, 0}, {0, 255, 7, 255}, {0, 255, 2, 51}, {255, 0, 1, 0}};
    for (const Case &c : cases) {
        std::vector<RwUInt8> block = {c.a0, c.a1};
        // Every pixel gets the index: 16 three-bit groups.
        RwUInt64 bits = 0;
        // The groups cross byte borders, so they are gathered in one 64-bit number first. Pixel i
        // takes bits 3i to 3i + 2, which makes 48 bits for 16 pixels.
        for (RwInt32 i = 0; i < 16; ++i) {
            bits |= RwUInt64(c.index) << (3 * i);
        }
        // The 48 bits go out as six bytes, lowest first, which with the two alpha endpoints
        // completes the 8-byte alpha half.
        for (RwInt32 i = 0; i < 6; ++i) {
            block.push_back(static_cast<RwUInt8>(bits >> (8 * i)));
        }
        const std::vector<RwUInt8> colour = Block(0xFFFF, 0, 0);
        block.insert(block.end(), colour.begin(), colour.end());
        RwUInt8 pixels[16 * 4];
        RwD3D9DecompressDXT5(4, 4, pixels, block.data());
        EXPECT_EQ(pixels[3], c.alpha) << int(c.a0) << " " << int(c.a1) << " " << int(c.index);
        // The last pixel uses bits 45 to 47, the top of the sixth byte, so this also checks that
        // the index bits are followed through to their end.
        EXPECT_EQ(pixels[15 * 4 + 3], c.alpha);
    }
}

// A picture of 2 x 3 pixels still takes one whole 4 x 4 block. The decoder has to drop the block's
// pixels outside the picture, because the output buffer has room for exactly six pixels and the
// rows are two pixels apart, not four.
TEST(DXTBlocks, PartialEdgeBlocksDecodeTheirInsidePixels)
{
    const std::vector<RwUInt8> block = Block(0xF800, 0xF800, 0);
    RwUInt8 pixels[2 * 3 * 4];
    // The filler differs from the expected red of 248, so a pixel the decoder leaves unwritten
    // fails the check below.
    std::memset(pixels, 0x11, sizeof(pixels));
    RwD3D9DecompressDXT1(2, 3, pixels, block.data());
    for (RwInt32 i = 0; i < 6; ++i) {
        EXPECT_EQ(pixels[i * 4], 248) << i;
    }
    // 6 x 5 pixels round up to 2 x 2 blocks of 8 bytes, 32 in all.
    EXPECT_EQ(RwD3D9DXTSourceSize(6, 5, 8), 4u * 8);
}

// A DDS file built field by field.
struct DDSFile {
    // The defaults describe an uncompressed 4 x 4 picture with 32 bits a pixel and no mip levels.
    // These flags announce the caps, height, width and pixel format fields; a test that sets
    // mipCount also adds 0x20000 to say that the count is present.
    RwUInt32 flags = 0x1007;
    RwUInt32 width = 4, height = 4, pitch = 0, mipCount = 0;
    // 0x40 marks a picture described by the bit count and the masks. Tests of compressed files put
    // 0x4 here instead, and the format code in fourCC.
    RwUInt32 pixelFlags = 0x40, fourCC = 0, bitCount = 32;
    // With these masks the bytes of a pixel in the file run blue, green, red and then a fourth
    // byte. As the alpha mask is 0, that fourth byte doesn't count as alpha whatever it holds.
    RwUInt32 red = 0xFF0000, green = 0xFF00, blue = 0xFF, alpha = 0;
    RwUInt32 caps = 0x1000, caps2 = 0;
    std::vector<RwUInt8> data;

    // Lays the fields out as a file: 4 bytes of magic, a 124-byte header, then the data as it
    // stands. Nothing is checked or derived, so a test can make the header contradict the data.
    // Fields not put here, such as the depth, stay 0.
    std::vector<RwUInt8> Bytes() const
    {
        std::vector<RwUInt8> out(128, 0);
        // Copies the value in the machine's own byte order, which gives the little-endian fields
        // of a DDS file on a little-endian host.
        auto put = [&out](size_t offset, RwUInt32 v) { std::memcpy(out.data() + offset, &v, 4); };
        put(0, rwD3D9DDSMAGIC);
        put(4, 124);
        put(8, flags);
        put(12, height);
        put(16, width);
        put(20, pitch);
        put(28, mipCount);
        // The pixel format is a nested structure of 32 bytes that begins 72 bytes into the header.
        // The offsets from here on are written as 4 for the magic plus the offset inside the
        // header.
        put(4 + 72, 32);
        put(4 + 76, pixelFlags);
        put(4 + 80, fourCC);
        put(4 + 84, bitCount);
        put(4 + 88, red);
        put(4 + 92, green);
        put(4 + 96, blue);
        put(4 + 100, alpha);
        put(4 + 104, caps);
        put(4 + 108, caps2);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

class DDSTest : public DriverTest {
protected:
    // The other setup values keep their defaults: a window in memory, and the engine started by
    // the time this returns.
    void OpenProfile(gfx::ProfileKind profile)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
    }

    // Reads a raster from bytes in memory; null when the reader refuses them. The parameter is a
    // copy because the memory block takes a writable pointer, and the copy outlives the stream,
    // which is closed here whether or not the read worked. The caller destroys the raster.
    static RwRaster *ReadRaster(std::vector<RwUInt8> bytes)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwRaster *const raster = RwD3D9DDSRasterStreamRead(in);
        RwStreamClose(in, nullptr);
        return raster;
    }

    // Reads one pixel of a level by converting the whole level to a 32-bit image, so a test
    // needn't know the raster's own pixel format. On a cube raster it reads the face set last. x
    // and y must lie inside the level, as they are not checked.
    static RwRGBA PixelOf(RwRaster *raster, RwInt32 level, RwInt32 x, RwInt32 y)
    {
        RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        // The size is read while the level is locked, so the image takes the dimensions the raster
        // has during that lock.
        RwImage *const image = RwImageCreate(raster->width, raster->height, 32);
        RwImageAllocatePixels(image);
        RwImageSetFromRaster(image, raster);
        RwRasterUnlock(raster);
        // Rows are stride bytes apart, so the row is found in bytes before the cast to pixels. The
        // colour is copied out because the image is destroyed before the return.
        const RwRGBA c = reinterpret_cast<RwRGBA *>(image->cpPixels + y * image->stride)[x];
        RwImageDestroy(image);
        return c;
    }
};

TEST_F(DDSTest, UncompressedFileGoesStraightIntoTheLevelsAndSkipsExtraOnes)
{
    OpenProfile(gfx::ProfileKind::Full);
    DDSFile file;
    file.width = file.height = 128;
    file.flags |= 0x20000;
    file.mipCount = 9;  // one level more than a 128 x 128 chain has
    // The side halves down to 1 and then stays there: 128, 64, 32, 16, 8, 4, 2, 1 and once more 1
    // for the ninth level, which has no place in the raster.
    for (RwUInt32 side = 128, level = 0; level<9; ++level, side = side> 1 ? side / 2 : 1) {
        for (RwUInt32 i = 0; i < side * side; ++i) {
            // Blue carries the level number and green the low byte of the pixel's index, so a
            // pixel read back tells both the level and the position it came from.
            const RwUInt8 pixel[4] = {static_cast<RwUInt8>(level), static_cast<RwUInt8>(i), 0x80, 0xFF};
            file.data.insert(file.data.end(), pixel, pixel + 4);
        }
    }
    RwRaster *const raster = ReadRaster(file.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(RwRasterGetNumLevels(raster), 8);
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    // The fourth byte of each pixel is 0xFF, but the header has no alpha mask, so the raster must
    // not claim alpha.
    EXPECT_FALSE(RwD3D9RasterGetAlpha(raster));
    // Pixel 1 of level 3 must give blue 3 and green 1. A wrong offset for any of the levels before
    // it would show up here.
    const RwRGBA c = PixelOf(raster, 3, 1, 0);
    EXPECT_EQ(c.blue, 3);
    EXPECT_EQ(c.green, 1);
    EXPECT_EQ(c.red, 0x80);
    RwRasterDestroy(raster);
}

// A file that says it has a level count and gives 0 holds its top level all the same: that
// level is read. A count past any chain is taken as 32 levels (those past the raster's skipped).
TEST_F(DDSTest, ALevelCountOfZeroReadsTheTopLevelAndAHugeOneThirtyTwo)
{
    OpenProfile(gfx::ProfileKind::Full);
    for (const RwUInt32 count : {0u, 0xFFFFFFFFu}) {
        DDSFile file;
        file.flags |= 0x20000;
        file.mipCount = count;
        file.data.clear();
        // Holds data for 32 levels of a 4 x 4 picture: 16 + 4 + 30 x 1 = 50 pixels, or 200 bytes.
        // With that much, a reader that steps over 32 levels never meets the end of the file.
        for (RwUInt32 level = 0, side = 4; level<32; ++level, side = side> 1 ? side / 2 : 1) {
            for (RwUInt32 i = 0; i < side * side; ++i) {
                const RwUInt8 pixel[4] = {0x30, 0x60, 0x90, 0xFF};
                file.data.insert(file.data.end(), pixel, pixel + 4);
            }
        }
        RwRaster *const raster = ReadRaster(file.Bytes());
        ASSERT_NE(raster, nullptr) << count;
        const RwRGBA c = PixelOf(raster, 0, 2, 1);
        EXPECT_EQ(c.red, 0x90) << count;
        EXPECT_EQ(c.green, 0x60) << count;
        EXPECT_EQ(c.blue, 0x30) << count;
        RwRasterDestroy(raster);
    }
}

// Both files have the same header, so the difference in alpha and format can come from the blocks
// alone: one block with transparent pixels makes the raster 1555 with alpha, while opaque blocks
// make it 565 without.
TEST_F(DDSTest, CompressedFileKeepsItsBlocksAndReportsTransparency)
{
    OpenProfile(gfx::ProfileKind::Full);
    DDSFile file;
    file.width = 8;
    file.height = 4;
    file.pixelFlags = 0x4;
    file.fourCC = gfx::FMT_DXT1;
    const std::vector<RwUInt8> opaque = Block(0xF800, 0x001F, 0xAA);
    const std::vector<RwUInt8> holes = Block(0x001F, 0xF800, 0xFF);
    file.data = opaque;
    // 8 x 4 pixels are two blocks side by side. The transparent one comes second, so looking at
    // the first block is not enough to find it.
    file.data.insert(file.data.end(), holes.begin(), holes.end());
    RwRaster *const raster = ReadRaster(file.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(RwD3D9RasterIsCompressed(raster));
    EXPECT_TRUE(RwD3D9RasterGetAlpha(raster));
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT1555);
    RwUInt8 *const pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    // The locked level holds the blocks themselves, so its first 8 bytes must equal the file's
    // first block.
    EXPECT_EQ(std::vector<RwUInt8>(pixels, pixels + 8), opaque);
    RwRasterUnlock(raster);
    RwRasterDestroy(raster);

    file.data = opaque;
    file.data.insert(file.data.end(), opaque.begin(), opaque.end());
    RwRaster *const solid = ReadRaster(file.Bytes());
    ASSERT_NE(solid, nullptr);
    EXPECT_FALSE(RwD3D9RasterGetAlpha(solid));
    EXPECT_EQ(RwRasterGetFormat(solid) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT565);
    RwRasterDestroy(solid);
}

TEST_F(DDSTest, SizeTheDeviceCannotTakeFallsBackToAResampledRaster)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // powers of two only
    DDSFile file;
    file.width = file.height = 300;
    // One value fills the picture, so resampling from 300 to 256 has to leave each pixel as it was
    // and the check needs no tolerance.
    file.data.assign(300 * 300 * 4, 0x40);
    RwRaster *const raster = ReadRaster(file.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width, 256);
    EXPECT_EQ(raster->height, 256);
    EXPECT_EQ(PixelOf(raster, 0, 100, 100).red, 0x40);
    RwRasterDestroy(raster);
}

// Without DXT support the blocks are decoded into an ordinary raster, and the explicit alpha of
// DXT3 leads to format 4444. Its lower levels are generated, which the automatic mipmap flag
// shows.
TEST_F(DDSTest, CompressedFileWithoutDeviceSupportIsDecoded)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // no DXT formats
    DDSFile file;
    file.pixelFlags = 0x4;
    file.fourCC = gfx::FMT_DXT3;
    file.flags |= 0x20000;
    file.mipCount = 3;
    std::vector<RwUInt8> block(8, 0x77);  // alpha 7 x 17 = 119 everywhere
    const std::vector<RwUInt8> colour = Block(0xF800, 0x001F, 0);
    block.insert(block.end(), colour.begin(), colour.end());
    file.data = block;
    // Levels of 4 x 4, 2 x 2 and 1 x 1 pixels take one 16-byte block each, so the file needs
    // three.
    for (int extra = 0; extra < 2; ++extra) {
        file.data.insert(file.data.end(), block.begin(), block.end());
    }
    RwRaster *const raster = ReadRaster(file.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_FALSE(RwD3D9RasterIsCompressed(raster));
    EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT4444);
    EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATAUTOMIPMAP);
    const RwRGBA c = PixelOf(raster, 0, 2, 2);
    // Red 248 keeps its upper four bits, 15, which read back as 15 x 16 = 240. Alpha 119 becomes 7
    // in the same way and reads back as 112.
    EXPECT_EQ(c.red, 240);
    EXPECT_EQ(c.alpha, 112);                       // 119 in four bits
    EXPECT_EQ(PixelOf(raster, 2, 0, 0).red, 240);  // lower levels built from the top
    RwRasterDestroy(raster);
}

TEST_F(DDSTest, CubeMapFacesGoToTheirFaces)
{
    OpenProfile(gfx::ProfileKind::Full);
    DDSFile file;
    file.pixelFlags = 0x41;
    file.alpha = 0xFF000000;
    file.caps = 0x1008;
    // 0x200 marks a cube map and the six bits after it say that each of the faces is present.
    file.caps2 = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000;
    for (RwUInt8 face = 0; face < 6; ++face) {
        for (int i = 0; i < 16; ++i) {
            // The faces follow one another in the file, and each has its own red: 0, 40, 80, 120,
            // 160 and 200. A face stored in the wrong place therefore shows at once.
            const RwUInt8 pixel[4] = {0, 0, static_cast<RwUInt8>(face * 40), 0xFF};
            file.data.insert(file.data.end(), pixel, pixel + 4);
        }
    }
    RwRaster *const raster = ReadRaster(file.Bytes());
    ASSERT_NE(raster, nullptr);
    EXPECT_TRUE(RwD3D9RasterIsCubeRaster(raster));
    EXPECT_TRUE(RwD3D9RasterGetAlpha(raster));
    for (RwInt32 face = 0; face < 6; ++face) {
        // Locking works on the face chosen here, so it has to be set before each pixel is read.
        RwD3D9RasterSetCubeFace(raster, face);
        EXPECT_EQ(PixelOf(raster, 0, 3, 3).red, face * 40) << face;
    }
    RwD3D9RasterSetCubeFace(raster, 0);
    RwRasterDestroy(raster);
    file.width = 8;  // faces must be square
    // The data is resized to fit six faces of 8 x 4 pixels, so it is the shape that gets the file
    // refused and not a lack of bytes.
    file.data.resize(8 * 4 * 4 * 6);
    EXPECT_EQ(ReadRaster(file.Bytes()), nullptr);
}

// A file whose size the device cannot take is decoded from the bytes its pixels take, whatever
// size its header gives them: a linear size or a pitch below the rows, or a linear size far
// beyond what the file holds.
TEST_F(DDSTest, TheDecodedFileReadsTheBytesItsPixelsTakeWhateverItsHeaderSays)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // powers of two only
    // These are the header flags that say how to take the one size field: as the bytes of the
    // whole top level, or as the bytes of one row.
    constexpr RwUInt32 linearSize = 0x80000, pitchGiven = 0x8;
    const struct {
        const char *what;
        RwUInt32 sizeFlag, size;
    } cases[] = {
        {"a linear size of 4", linearSize, 4},
        {"the pitch of one pixel", pitchGiven, 4},
        {"a linear size of 2 GiB", linearSize, 0x80000000u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DDSFile file;
        file.flags |= c.sizeFlag;
        // The true values would be 24 bytes a row and 144 for the level. A reader that trusted 4
        // would mix up the rows or stop early, and one that trusted 2 GiB would run past the data.
        file.pitch = c.size;
        file.width = file.height = 6;
        for (int i = 0; i < 36; ++i) {
            const RwUInt8 pixel[4] = {0x40, 0x80, 0xC0, 0xFF};  // blue, green, red
            file.data.insert(file.data.end(), pixel, pixel + 4);
        }
        RwRaster *const raster = ReadRaster(file.Bytes());
        ASSERT_NE(raster, nullptr);
        // The loops follow the raster's own size, since a 6 x 6 picture is resampled to powers of
        // two. The source has a single colour, so each pixel must come out near it; the tolerance
        // of 8 leaves room for lost low bits.
        for (RwInt32 y = 0; y < raster->height; ++y) {
            for (RwInt32 x = 0; x < raster->width; ++x) {
                const RwRGBA p = PixelOf(raster, 0, x, y);
                EXPECT_NEAR(p.red, 0xC0, 8) << x << ", " << y;
                EXPECT_NEAR(p.green, 0x80, 8) << x << ", " << y;
                EXPECT_NEAR(p.blue, 0x40, 8) << x << ", " << y;
            }
        }
        RwRasterDestroy(raster);
    }
}

// A compressed level takes whole blocks: a smaller level whose rows or columns of pixels
// are not a multiple of four still fills a block with the ones left over.
TEST_F(DDSTest, CompressedLevelSizesCountPartBlocksWhole)
{
    OpenProfile(gfx::ProfileKind::Full);
    // The sizes are worked out by hand. Level 2 of 24 x 40 is 6 x 10 pixels, so 2 x 3 blocks;
    // level 1 of 20 x 12 is 10 x 6, so 3 x 2 blocks; level 3 of it is 2 x 1, which is still one
    // block. DXT1 blocks take 8 bytes, DXT3 and DXT5 blocks 16.
    const struct {
        RwUInt32 format;
        RwInt32 width, height, level;
        RwUInt32 bytes;
    } cases[] = {
        {gfx::FMT_DXT1, 4, 4, 0, 8},
        {gfx::FMT_DXT1, 4, 4, 1, 8},
        {gfx::FMT_DXT1, 24, 40, 2, 2 * 3 * 8},
        {gfx::FMT_DXT1, 20, 12, 1, 3 * 2 * 8},
        {gfx::FMT_DXT1, 20, 12, 3, 8},
        {gfx::FMT_DXT5, 20, 20, 2, 2 * 2 * 16},
        {gfx::FMT_DXT3, 28, 28, 2, 2 * 2 * 16},
        {gfx::FMT_DXT3, 28, 28, 0, 7 * 7 * 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << std::dec << " " << c.width << " x " << c.height
                                        << " level " << c.level);
        RwRaster *const raster = RwD3D9RasterCreateFromFormat(c.width, c.height, c.format, rwRASTERTYPETEXTURE);
        ASSERT_NE(raster, nullptr);
        // The expected byte counts hold for these exact dimensions, so a raster created in another
        // size ends the test here.
        ASSERT_EQ(raster->width, c.width);
        ASSERT_EQ(raster->height, c.height);
        EXPECT_EQ(RwD3D9RasterGetLevelSize(raster, c.level), c.bytes);
        RwRasterDestroy(raster);
    }
}

TEST_F(DDSTest, BrokenFilesGiveNothing)
{
    OpenProfile(gfx::ProfileKind::Full);
    DDSFile good;
    good.data.assign(4 * 4 * 4, 1);
    struct Case {
        const char *what;
        // A plain function pointer suffices because the lambdas capture nothing: each can change
        // just the file it is handed.
        void (*spoil)(DDSFile &);
    };
    const Case cases[] = {
        {"no flags", [](DDSFile &f) { f.flags = 0; }},
        {"unknown layout",
         [](DDSFile &f) {
             f.pixelFlags = 0x40;
             f.red = 0x123;
             f.bitCount = 24 + 8;
         }},
        {"zero width", [](DDSFile &f) { f.width = 0; }},
        {"huge size", [](DDSFile &f) { f.width = 1u << 30; }},
        {"short data", [](DDSFile &f) { f.data.resize(10); }},
        {"unknown FourCC",
         [](DDSFile &f) {
             f.pixelFlags = 0x4;
             f.fourCC = 0x31323334;
         }},
    };
    for (const Case &c : cases) {
        // Each case spoils a fresh copy, so a refusal has one cause and doesn't depend on the
        // cases before it.
        DDSFile file = good;
        c.spoil(file);
        EXPECT_EQ(ReadRaster(file.Bytes()), nullptr) << c.what;
    }
    std::vector<RwUInt8> bytes = good.Bytes();
    bytes[0] = 'X';
    EXPECT_EQ(ReadRaster(bytes), nullptr);
    // 60 bytes end inside the 128-byte header, so the reader must stop before it has all the
    // fields.
    bytes.resize(60);
    EXPECT_EQ(ReadRaster(bytes), nullptr);
}

// Files on a drive mapped to a scratch folder.
class DDSFiles : public DDSTest {
protected:
    // The engine is opened before the scratch folder is mounted as a drive, and TearDown undoes
    // the two in the reverse order.
    void OpenWithFiles(gfx::ProfileKind profile)
    {
        OpenProfile(profile);
        ASSERT_TRUE(scratch.Mount());
    }
    // Runs for a skipped test too, since googletest calls TearDown after a skip in SetUp; the
    // unmount then comes without a mount before it.
    void TearDown() override
    {
        scratch.Unmount();
        DDSTest::TearDown();
    }
    // Writes a file below the scratch folder, making its parent folders first and replacing a file
    // of the same name. The stream is a temporary that closes at the end of its statement, so the
    // bytes are on disk before the engine looks for them.
    void Put(const std::string &relative, const std::vector<RwUInt8> &bytes)
    {
        std::filesystem::create_directories((scratch / relative).parent_path());
        std::ofstream(scratch / relative, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    engine_test::ScratchDrive scratch;
};

TEST_F(DDSFiles, NamesAreLookedForAlongTheImagePath)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    DDSFile file;
    file.data.assign(64, 9);
    Put("b/rock.dds", file.Bytes());
    // The file is in the second folder of the path, so the search has to go on after the first one
    // fails. The name is given without an extension, and the reader adds it.
    RwImageSetPath("T:\\a\\;T:\\b\\");
    RwTexture *const texture = RwD3D9DDSTextureRead("rock");
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->name, "rock");
    EXPECT_EQ(RwTextureGetFilterMode(texture), rwTEXTUREFILTERLINEAR);
    RwTextureDestroy(texture);
    EXPECT_EQ(RwD3D9DDSTextureRead("nothing"), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORTEXTURENOTFOUND);
}

// A texture read from a file filters by its levels and wraps in both directions, as every new
// texture does.
TEST_F(DDSFiles, TexturesFromFilesFilterByTheirLevelsAndWrap)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    const struct {
        const char *name;
        RwUInt32 mipCount;
        RwTextureFilterMode filter;
    } cases[] = {
        {"T:\\flat", 0, rwTEXTUREFILTERLINEAR},
        {"T:\\levels", 3, rwTEXTUREFILTERLINEARMIPLINEAR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DDSFile file;
        if (c.mipCount) {
            file.flags |= 0x20000;
            file.mipCount = c.mipCount;
        }
        // Enough for levels of 16, 4 and 1 pixels at 4 bytes each. The case without a level count
        // needs the first 64 bytes and is read all the same with the rest left over.
        file.data.assign(64 + 16 + 4, 9);
        // Skips the three characters of the drive prefix, since Put takes a path relative to the
        // scratch folder that stands for that drive.
        Put(std::string(c.name + 3) + ".dds", file.Bytes());
        RwTexture *const texture = RwD3D9DDSTextureRead(c.name);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(RwTextureGetFilterMode(texture), c.filter);
        EXPECT_EQ(RwTextureGetAddressingU(texture), rwTEXTUREADDRESSWRAP);
        EXPECT_EQ(RwTextureGetAddressingV(texture), rwTEXTUREADDRESSWRAP);
        RwTextureDestroy(texture);
    }
}

TEST_F(DDSFiles, ReadWithoutANameIsRefused)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    RwImageSetPath("T:\\");
    EXPECT_EQ(RwD3D9DDSTextureRead(nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

TEST_F(DDSFiles, AbsoluteNamesIgnoreThePathAndNameTheTextureAfterTheLastBackslash)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    DDSFile file;
    file.flags |= 0x20000;
    file.mipCount = 3;
    file.data.assign(64 + 16 + 4, 9);
    Put("maps/wall.dds", file.Bytes());
    Put("a/T:/maps/wall.dds", file.Bytes());
    RwImageSetPath("T:\\a\\");
    RwTexture *const texture = RwD3D9DDSTextureRead("T:\\maps\\wall");
    ASSERT_NE(texture, nullptr);
    // The texture is named after the part behind the last backslash, without folders or extension.
    EXPECT_STREQ(texture->name, "wall");
    EXPECT_EQ(RwTextureGetFilterMode(texture), rwTEXTUREFILTERLINEARMIPLINEAR);
    RwTextureDestroy(texture);
}

// Only a drive letter or a leading backslash makes a name absolute: a name beginning with '/'
// is looked for along the image path like a relative one. Each file's edge tells where it was
// read from: 8 under the path's folder, 4 elsewhere.
TEST_F(DDSFiles, OnlyDriveLettersAndLeadingBackslashesSkipTheImagePath)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    // Writes a square picture whose edge identifies the file; the data grows with it, 64 bytes for
    // edge 4 and 256 for edge 8.
    const auto put = [this](const std::string &relative, RwUInt32 edge) {
        DDSFile file;
        file.width = file.height = edge;
        file.data.assign(size_t{edge} * edge * 4, 9);
        Put(relative, file.Bytes());
    };
    // The first file of each case lies where the path and the name joined together would lead, the
    // second where the name leads by itself. The last two cases have just the first file, so an
    // absolute name must fail there and not fall back to the path. The name "/rock" keeps its
    // slash as the texture's name, because names are cut at backslashes alone.
    const struct {
        const char *name;
        std::vector<std::pair<std::string, RwUInt32>> files;
        const char *textureName;  // null: nothing is found
        RwInt32 edge;
    } cases[] = {
        {"/rock", {{"a/rock.dds", 8}, {"rock.dds", 4}}, "/rock", 8},
        {"\\stone", {{"a/stone.dds", 8}, {"stone.dds", 4}}, "stone", 4},
        {"T:\\maps\\wall", {{"a/T:/maps/wall.dds", 8}, {"maps/wall.dds", 4}}, "wall", 4},
        {"pebble", {{"a/pebble.dds", 8}, {"pebble.dds", 4}}, "pebble", 8},
        {"\\sand", {{"a/sand.dds", 8}}, nullptr, 0},
        {"T:\\maps\\dust", {{"a/T:/maps/dust.dds", 8}}, nullptr, 0},
    };
    RwImageSetPath("T:\\a\\");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[relative, edge] : c.files) {
            put(relative, edge);
        }
        RwTexture *const texture = RwD3D9DDSTextureRead(c.name);
        if (!c.textureName) {
            EXPECT_EQ(texture, nullptr);
            EXPECT_ENGINE_ERROR(1, rwERRORTEXTURENOTFOUND);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_STREQ(texture->name, c.textureName);
        EXPECT_EQ(RwRasterGetWidth(RwTextureGetRaster(texture)), c.edge);
        RwTextureDestroy(texture);
    }
}

// A DDS file that opens and gives no texture is named once on the standard error with the reason,
// whether its name was given whole or found along the image path.
TEST_F(DDSFiles, AFileThatGivesNoTextureIsNamedWithTheReason)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    DDSFile file;
    file.data.assign(64, 9);
    // The table holds file contents as strings, which can be cut with substr and may contain zero
    // bytes.
    const auto text = [](const DDSFile &f) {
        const std::vector<RwUInt8> bytes = f.Bytes();
        return std::string(bytes.begin(), bytes.end());
    };
    // Changes a copy, so the file the other cases start from stays good.
    const auto with = [&file](auto change) {
        DDSFile changed = file;
        change(changed);
        return changed;
    };
    const std::string whole = text(file);
    // The cuts are measured from the 128-byte header: 60 bytes end inside it, and 128 + 30 end
    // inside the 64 bytes of pixels. The PNG signature is padded to 8 + 120 = 128 bytes, so that
    // file is long enough for a header and is told apart by its first bytes. The last case has a
    // name without a drive and is found through the image path.
    const struct {
        const char *name;
        const char *file;
        std::string bytes;
        std::string reason;  // empty: the texture is read
    } cases[] = {
        {"T:\\rock", "rock.dds", whole, ""},
        {"T:\\empty", "empty.dds", "", "empty"},
        {"T:\\png", "png.dds", "\x89PNG\r\n\x1a\n" + std::string(120, '\0'), "not a DDS picture"},
        {"T:\\header", "header.dds", whole.substr(0, 60), "cut short: it ends inside its header"},
        {"T:\\pixels", "pixels.dds", whole.substr(0, 128 + 30), "cut short: it ends inside its pixels"},
        {"T:\\flags", "flags.dds", text(with([](DDSFile &f) { f.flags = 0; })),
         "its header sets none of the caps, height, width and pixel format flags"},
        {"T:\\size", "size.dds", text(with([](DDSFile &f) { f.width = 0; })),
         "its picture of 0 x 4 pixels is none the game reads (1 to 16384 each way)"},
        {"T:\\format", "format.dds", text(with([](DDSFile &f) { f.red = 0x123; })),
         "its pixel format is none the game reads"},
        {"pebble", "a/pebble.dds", whole.substr(0, 128 + 30), "cut short: it ends inside its pixels"},
    };
    RwImageSetPath("T:\\a\\");
    for (const auto &c : cases) {
        RwTexture *const texture =
            scratch.ReadOrExpectNamed(c.file, c.bytes, c.reason, [&] { return RwD3D9DDSTextureRead(c.name); });
        if (texture) {
            RwTextureDestroy(texture);
        }
    }
}

// DDS files written by ImageMagick from a source picture written here.
class ImageMagickDDS : public DDSFiles {
protected:
    void SetUp() override
    {
        // The skip has to happen in SetUp, where it keeps the test body from running; in a helper
        // called by the body it would end just the helper.
        DDSFiles::SetUp();
        if (!std::filesystem::exists("/usr/bin/convert")) {
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        }
    }
};

TEST_F(ImageMagickDDS, CompressedFilesDecodeCloseToTheSource)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    // Blocks of flat colour and gentle ramps: within what the codecs keep.
    RwImage *const source = RwImageCreate(32, 16, 32);
    RwImageAllocatePixels(source);
    for (RwInt32 y = 0; y < 16; ++y) {
        for (RwInt32 x = 0; x < 32; ++x) {
            // Red is flat over 4 pixels and blue over 8, so both are constant within a block, and
            // green rises by 24 from a block's first row to its last. The left half is opaque; the
            // right half has alpha from 64 to 184 by row.
            reinterpret_cast<RwRGBA *>(source->cpPixels + y * source->stride)[x] = {
                static_cast<RwUInt8>((x / 4) * 32), static_cast<RwUInt8>(y * 8),
                static_cast<RwUInt8>(200 - (x / 8) * 40), static_cast<RwUInt8>(x < 16 ? 255 : 64 + y * 8)};
        }
    }
    // The engine writes through the drive name, and convert reads the same file below through the
    // scratch folder's host path.
    ASSERT_NE(RtPNGImageWrite(source, "T:\\source.png"), nullptr);
    struct Case {
        const char *compression;
        RwUInt32 fourCC;
        bool alpha;  // the codec keeps graded alpha
        int colourTolerance;
        int alphaTolerance;
    };
    // This ImageMagick writes no DXT3 (its dxt3 option gives DXT5); DXT3 is checked
    // against its decoder below.
    const Case cases[] = {{"dxt1", gfx::FMT_DXT1, false, 24, 0}, {"dxt5", gfx::FMT_DXT5, true, 24, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.compression);
        const std::string out = (scratch / (std::string(c.compression) + ".dds")).string();
        const std::string command = "/usr/bin/convert " + (scratch / "source.png").string() +
                                    " -define dds:compression=" + c.compression + " " + out;
        const testing_support::CommandResult result = testing_support::RunCommand(command);
        ASSERT_EQ(result.status, 0) << result.output;
        std::ifstream in(out, std::ios::binary);
        std::vector<RwUInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // There must be more than a header, which also makes the read of the format code at byte
        // 84 stay inside the buffer.
        ASSERT_GT(bytes.size(), 128u);
        RwUInt32 fourCC;
        std::memcpy(&fourCC, bytes.data() + 84, 4);
        // Makes sure that convert wrote the format asked for, as the decoder and the tolerances
        // below are chosen by it.
        ASSERT_EQ(fourCC, c.fourCC);
        // Decoded by the device path (the blocks kept) and by the software decoder.
        RwRaster *const raster = ReadRaster(bytes);
        ASSERT_NE(raster, nullptr);
        EXPECT_TRUE(RwD3D9RasterIsCompressed(raster));
        std::vector<RwUInt8> decoded(32 * 16 * 4);
        // The pointer is to the raster's own blocks and is used up before the unlock. Decoding
        // them here compares the very bytes the raster kept with the source picture.
        RwUInt8 *const blocks = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
        if (c.fourCC == gfx::FMT_DXT1) {
            RwD3D9DecompressDXT1(32, 16, decoded.data(), blocks);
        } else if (c.fourCC == gfx::FMT_DXT3) {
            RwD3D9DecompressDXT3(32, 16, decoded.data(), blocks);
        } else {
            RwD3D9DecompressDXT5(32, 16, decoded.data(), blocks);
        }
        RwRasterUnlock(raster);
        RwRasterDestroy(raster);
        int worstColour = 0;
        int worstAlpha = 0;
        for (RwInt32 y = 0; y < 16; ++y) {
            for (RwInt32 x = 0; x < 32; ++x) {
                const RwRGBA s = reinterpret_cast<RwRGBA *>(source->cpPixels + y * source->stride)[x];
                const RwUInt8 *const d = decoded.data() + (y * 32 + x) * 4;
                // DXT1 has no graded alpha, so its colours are compared just where the source is
                // opaque, the left 16 columns. With DXT5 each pixel counts.
                if (c.alpha || s.alpha == 255) {
                    worstColour = std::max(
                        {worstColour, std::abs(d[0] - s.red), std::abs(d[1] - s.green), std::abs(d[2] - s.blue)});
                }
                // For DXT1 the worst alpha difference stays 0, which is why its tolerance in the
                // table is 0.
                if (c.alpha) {
                    worstAlpha = std::max(worstAlpha, std::abs(d[3] - s.alpha));
                }
            }
        }
        EXPECT_LE(worstColour, c.colourTolerance);
        EXPECT_LE(worstAlpha, c.alphaTolerance);
    }
    RwImageDestroy(source);
}

// Feeds the same random blocks to the decoders here and to ImageMagick. Any bytes form a valid
// block, so this reaches endpoint orders and index mixes that the hand-made blocks above don't.
TEST_F(ImageMagickDDS, BlocksDecodeAsImageMagickDecodesThem)
{
    OpenWithFiles(gfx::ProfileKind::Full);
    struct Case {
        const char *name;
        RwUInt32 fourCC;
        RwInt32 blockBytes;
    };
    const Case cases[] = {{"b1.dds", gfx::FMT_DXT1, 8}, {"b3.dds", gfx::FMT_DXT3, 16}, {"b5.dds", gfx::FMT_DXT5, 16}};
    // A fixed seed gives the same blocks on each run with the same C library, so a failure can be
    // repeated.
    std::srand(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DDSFile file;
        file.width = 16;
        file.height = 8;
        file.pixelFlags = 0x4;
        file.fourCC = c.fourCC;
        // 16 x 8 pixels are 4 x 2 = 8 blocks.
        for (RwInt32 i = 0; i < 8 * c.blockBytes; ++i) {
            file.data.push_back(static_cast<RwUInt8>(std::rand()));
        }
        Put(c.name, file.Bytes());
        const std::string png = (scratch / (std::string(c.name) + ".png")).string();
        const testing_support::CommandResult result =
            testing_support::RunCommand("/usr/bin/convert " + (scratch / c.name).string() + " PNG32:" + png);
        ASSERT_EQ(result.status, 0) << result.output;
        RwImage *const theirs = RtPNGImageRead((std::string("T:\\") + c.name + ".png").c_str());
        ASSERT_NE(theirs, nullptr);
        std::vector<RwUInt8> ours(16 * 8 * 4);
        const bool dxt1 = c.fourCC == gfx::FMT_DXT1;
        if (dxt1) {
            // The blocks are passed without the header that the file on disk has in front of them.
            RwD3D9DecompressDXT1(16, 8, ours.data(), file.data.data());
        } else if (c.fourCC == gfx::FMT_DXT3) {
            RwD3D9DecompressDXT3(16, 8, ours.data(), file.data.data());
        } else {
            RwD3D9DecompressDXT5(16, 8, ours.data(), file.data.data());
        }
        int worstColour = 0;
        int worstAlpha = 0;
        for (RwInt32 i = 0; i < 16 * 8; ++i) {
            // The image's rows are found by its stride, while the decoded pixels are packed 16 to
            // a row, so the one index i is split into row and column here.
            const RwRGBA t = reinterpret_cast<RwRGBA *>(theirs->cpPixels + (i / 16) * theirs->stride)[i % 16];
            const RwUInt8 *const o = ours.data() + i * 4;
            worstAlpha = std::max(worstAlpha, std::abs(o[3] - t.alpha));
            if (t.alpha != 0) {  // a transparent pixel's colour is the decoder's own choice
                worstColour =
                    std::max({worstColour, std::abs(o[0] - t.red), std::abs(o[1] - t.green), std::abs(o[2] - t.blue)});
            }
        }
        // Endpoint bits are not replicated here, so colours may differ by up to 7.
        EXPECT_LE(worstColour, 8);
        // DXT1 alpha is either 0 or 255 and has to match exactly. Interpolated alpha may be
        // rounded differently: 1530 / 7 = 218.57 can be 218 or 219.
        EXPECT_LE(worstAlpha, dxt1 ? 0 : 1);
        RwImageDestroy(theirs);
    }
}

}  // namespace
