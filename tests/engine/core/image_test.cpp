// Images: pixel blocks and strides, copies between layouts, masks, gamma, resampling, the
// image chunk, the image path and the format registry.
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

namespace {

using engine_test::EngineTest;
using engine_test::WrittenBytes;

// Fixture for the image tests. Each image put in the images list is destroyed once, after the test
// body, so a test must not destroy a listed image itself and must list what the engine hands it.
class Images : public EngineTest {
protected:
    void TearDown() override
    {
        // The images go before the base fixture is torn down, while the engine state they were
        // created under still stands.
        for (RwImage *image : images) {
            RwImageDestroy(image);
        }
        EngineTest::TearDown();
    }

    // A new image with pixels, destroyed after the test.
    RwImage *Make(RwInt32 width, RwInt32 height, RwInt32 depth)
    {
        RwImage *const image = RwImageCreate(width, height, depth);
        // These checks are EXPECT and not ASSERT because a fatal assertion can only be used in a
        // function returning void. A failed creation is therefore recorded and the test runs on.
        EXPECT_NE(image, nullptr);
        EXPECT_NE(RwImageAllocatePixels(image), nullptr);
        images.push_back(image);
        return image;
    }

    // Steps to the row in bytes, since stride counts bytes, and only then indexes whole four-byte
    // pixels. It is meant for 32-bit images with pixels allocated; at lower depths a pixel is one
    // palette index and the cast would read several of them at once.
    static RwRGBA &Pixel(RwImage *image, RwInt32 x, RwInt32 y)
    {
        return reinterpret_cast<RwRGBA *>(image->cpPixels + y * image->stride)[x];
    }

    // Writes through a memory stream and gives the bytes.
    static std::vector<RwUInt8> WriteChunk(const RwImage *image)
    {
        return WrittenBytes([&](RwStream *out) { EXPECT_NE(RwImageStreamWrite(image, out), nullptr); });
    }

    // Reads an image chunk (header included) from bytes.
    static RwImage *ReadChunk(std::vector<RwUInt8> bytes)
    {
        // The vector is taken by value, so the stream works on a private, writable copy that lives
        // until after the close. Callers can patch their bytes and use them again.
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwImage *image = nullptr;
        RwUInt32 length = 0;
        // The image stays null both when no image chunk is found and when the reader refuses it,
        // so callers see one kind of failure. A non-null result belongs to the caller.
        if (RwStreamFindChunk(in, rwID_IMAGE, &length, nullptr)) {
            image = RwImageStreamRead(in);
        }
        RwStreamClose(in, nullptr);
        return image;
    }

    // Overwrites four bytes in place with memcpy, as the offset need not be aligned for an
    // RwInt32. The offset counts from the outer chunk header, and offset + 4 must lie within the
    // vector.
    static void PutInt32(std::vector<RwUInt8> &bytes, size_t offset, RwInt32 value)
    {
        std::memcpy(bytes.data() + offset, &value, 4);
    }

    std::vector<RwImage *> images;
};

// Every pixel takes at least one byte, even at depth 4: five 4-bit pixels need 5 bytes, rounded up
// to 8, and not 3 rounded up to 4. At depth 32, three pixels need 12 bytes, which is already a
// multiple of four.
TEST_F(Images, AllocatedStrideIsWholeBytesPerPixelRoundedToFourBytes)
{
    struct Case {
        RwInt32 width, depth, stride;
    };
    const Case cases[] = {{5, 4, 8}, {5, 8, 8}, {4, 8, 4}, {3, 32, 12}, {1, 4, 4}, {17, 8, 20}};
    for (const Case &c : cases) {
        RwImage *const image = Make(c.width, 3, c.depth);
        EXPECT_EQ(image->stride, c.stride) << c.width << "x" << c.depth;
        EXPECT_TRUE(image->flags & rwIMAGEALLOCATED);
        if (c.depth <= 8) {
            // The palette follows the rows in the same block.
            EXPECT_EQ(reinterpret_cast<RwUInt8 *>(image->palette), image->cpPixels + 3 * c.stride);
        } else {
            EXPECT_EQ(image->palette, nullptr);
        }
    }
}

TEST_F(Images, CreateRefusesNegativeSizes)
{
    EXPECT_EQ(RwImageCreate(-1, 4, 32), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
}

// Only the pixel block goes; the image itself stays valid and is still destroyed in TearDown. That
// later destroy relies on the cleared pointer and flag to know there is no block left to free.
TEST_F(Images, FreePixelsClearsBlockAndOwnership)
{
    RwImage *const image = Make(4, 4, 8);
    RwImageFreePixels(image);
    EXPECT_EQ(image->cpPixels, nullptr);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_FALSE(image->flags & rwIMAGEALLOCATED);
}

TEST_F(Images, ResizeKeepsPaletteAndOverlap)
{
    RwImage *const image = Make(3, 3, 8);
    // Numbers the pixels 1 to 9 row by row, going through the stride because each 3-pixel row
    // occupies 4 bytes.
    for (RwInt32 i = 0; i < 9; ++i) {
        image->cpPixels[(i / 3) * image->stride + i % 3] = static_cast<RwUInt8>(i + 1);
    }
    image->palette[7] = {1, 2, 3, 4};
    // Wider but shorter, so both directions are covered: the third row (7, 8, 9) is dropped and
    // the stride goes from 4 to 8. The pixel with value 6 has to move from byte 4 + 2 to byte 8 +
    // 2, so a plain block copy would misplace it.
    ASSERT_NE(RwImageResize(image, 6, 2), nullptr);
    EXPECT_EQ(image->width, 6);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->palette[7].blue, 3);
    EXPECT_EQ(image->cpPixels[0], 1);
    EXPECT_EQ(image->cpPixels[2], 3);
    EXPECT_EQ(image->cpPixels[image->stride + 2], 6);
}

// Going from 4 to 8 bits copies indices only, going to 32 bits looks each index up in the source
// palette, and going from 32 bits down to a palette is refused.
TEST_F(Images, CopyBetweenLayouts)
{
    RwImage *const pal4 = Make(2, 2, 4);
    for (RwInt32 i = 0; i < 16; ++i) {
        pal4->palette[i] = {static_cast<RwUInt8>(i * 10), 0, 0, 255};
    }
    pal4->cpPixels[0] = 1;
    pal4->cpPixels[1] = 15;
    pal4->cpPixels[pal4->stride] = 3;
    pal4->cpPixels[pal4->stride + 1] = 0;
    // Set by hand, without correcting anything, to show that a copy carries the flag over to the
    // target.
    pal4->flags |= rwIMAGEGAMMACORRECTED;

    RwImage *const pal8 = Make(2, 2, 8);
    pal8->palette[1] = {7, 8, 9, 10};
    ASSERT_EQ(RwImageCopy(pal8, pal4), pal8);
    EXPECT_EQ(pal8->cpPixels[1], 15);
    EXPECT_EQ(pal8->palette[1].red, 7);  // not copied: left as it was
    EXPECT_TRUE(pal8->flags & rwIMAGEGAMMACORRECTED);

    RwImage *const full = Make(2, 2, 32);
    ASSERT_EQ(RwImageCopy(full, pal4), full);
    // Index 15 gives red 15 * 10 = 150, and index 3 in the second row gives 30.
    EXPECT_EQ(Pixel(full, 1, 0).red, 150);
    EXPECT_EQ(Pixel(full, 0, 1).red, 30);

    RwImage *const back = Make(2, 2, 8);
    EXPECT_EQ(RwImageCopy(back, full), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORIMAGEDEPTHUNHANDLED);
}

// With equal depths the palette does travel, unlike in the 4 to 8 bit copy. The marked pixel is
// the last of the second row, so it is found only if both rows are copied by stride.
TEST_F(Images, CopyOfEqualDepthsCopiesPaletteAndRows)
{
    RwImage *const a = Make(3, 2, 8);
    RwImage *const b = Make(3, 2, 8);
    for (RwInt32 i = 0; i < 256; ++i) {
        a->palette[i] = {static_cast<RwUInt8>(i), 1, 2, 3};
    }
    a->cpPixels[a->stride + 2] = 99;
    ASSERT_EQ(RwImageCopy(b, a), b);
    EXPECT_EQ(b->cpPixels[b->stride + 2], 99);
    EXPECT_EQ(b->palette[200].red, 200);
    EXPECT_FALSE(b->flags & rwIMAGEGAMMACORRECTED);
}

// Only red, green and blue compete: the second pixel starts with alpha 255, yet its mask value is
// 90. The old alpha is overwritten and does not count.
TEST_F(Images, MakeMaskTakesLargestComponent)
{
    RwImage *const image = Make(2, 1, 32);
    Pixel(image, 0, 0) = {10, 200, 30, 0};
    Pixel(image, 1, 0) = {90, 20, 60, 255};
    RwImageMakeMask(image);
    EXPECT_EQ(Pixel(image, 0, 0).alpha, 200);
    EXPECT_EQ(Pixel(image, 1, 0).alpha, 90);
}

// Both pixels use palette entry 4 but must end with different alphas, which a shared palette entry
// cannot hold. That is why the image is turned into 32-bit colour in place, under the same
// pointer.
TEST_F(Images, ApplyMaskTurnsPalettisedImageToColour)
{
    RwImage *const image = Make(2, 1, 8);
    image->palette[4] = {1, 2, 3, 255};
    image->cpPixels[0] = 4;
    image->cpPixels[1] = 4;
    RwImage *const mask = Make(2, 1, 8);
    // The mask's indices are looked up too: the alpha comes from the palette entry (17 and 200)
    // and not from the index values 0 and 1.
    mask->palette[0] = {0, 0, 0, 17};
    mask->palette[1] = {0, 0, 0, 200};
    mask->cpPixels[0] = 0;
    mask->cpPixels[1] = 1;
    ASSERT_EQ(RwImageApplyMask(image, mask), image);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(Pixel(image, 0, 0).blue, 3);
    EXPECT_EQ(Pixel(image, 0, 0).alpha, 17);
    EXPECT_EQ(Pixel(image, 1, 0).alpha, 200);

    // Three pixels wide against two: the sizes must match, and nothing is cropped or stretched to
    // fit.
    RwImage *const other = Make(3, 1, 32);
    EXPECT_EQ(RwImageApplyMask(image, other), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORIMAGESIZE);
}

TEST_F(Images, GammaOneIsIdentity)
{
    RwImageSetGamma(1.0f);
    const RwUInt8 *const table = rwImageGetGammaTable();
    const RwUInt8 *const inverse = rwImageGetInverseGammaTable();
    for (RwInt32 v = 0; v < 256; ++v) {
        EXPECT_EQ(table[v], v);
        EXPECT_EQ(inverse[v], v);
    }
    EXPECT_EQ(RwImageGetGamma(), 1.0f);
}

// The forward table raises to 1/gamma and the inverse table to gamma, on values scaled to 0..1 and
// rounded to nearest. For 64 at gamma 2, a is about 0.251, so the tables hold 128 and 16.
TEST_F(Images, GammaTablesFollowPowerLaw)
{
    RwImageSetGamma(2.0f);
    const RwUInt8 *const table = rwImageGetGammaTable();
    const RwUInt8 *const inverse = rwImageGetInverseGammaTable();
    for (RwInt32 v : {1, 64, 128, 200, 255}) {
        const double a = v / 255.0;
        EXPECT_EQ(table[v], static_cast<int>(255 * std::sqrt(a) + 0.5)) << v;
        EXPECT_EQ(inverse[v], static_cast<int>(255 * a * a + 0.5)) << v;
    }
    EXPECT_EQ(table[0], 0);
}

// The corrected flag records that a correction took place but does not stop another one. Red 64
// becomes 128 and then 181, so callers have to check the flag themselves to avoid correcting
// twice.
TEST_F(Images, GammaCorrectionTwiceCorrectsTwiceAndSparesAlpha)
{
    RwImageSetGamma(2.0f);
    RwImage *const image = Make(1, 1, 32);
    Pixel(image, 0, 0) = {64, 0, 255, 77};
    RwImageGammaCorrect(image);
    const RwUInt8 once = Pixel(image, 0, 0).red;
    EXPECT_EQ(once, rwImageGetGammaTable()[64]);
    RwImageGammaCorrect(image);
    EXPECT_EQ(Pixel(image, 0, 0).red, rwImageGetGammaTable()[once]);
    EXPECT_EQ(Pixel(image, 0, 0).alpha, 77);
    EXPECT_TRUE(image->flags & rwIMAGEGAMMACORRECTED);

    // Created without Make so that it has no pixels and no palette, which is the case being
    // refused. It has to be listed by hand to be destroyed.
    RwImage *const palettised = RwImageCreate(1, 1, 8);
    images.push_back(palettised);
    EXPECT_EQ(RwImageGammaCorrect(palettised), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

// At equal sizes the result must match byte for byte, with no rounding loss from the filter. The
// pixels differ in red, green and alpha, so a swapped row, column or component shows up.
TEST_F(Images, ResampleToOwnSizeCopies)
{
    RwImage *const source = Make(3, 2, 32);
    for (RwInt32 i = 0; i < 6; ++i) {
        Pixel(source, i % 3, i / 3) = {static_cast<RwUInt8>(i * 40), static_cast<RwUInt8>(255 - i), 7,
                                       static_cast<RwUInt8>(i)};
    }
    RwImage *const copy = Make(3, 2, 32);
    ASSERT_EQ(RwImageResample(copy, source), copy);
    for (RwInt32 i = 0; i < 6; ++i) {
        const RwRGBA &a = Pixel(source, i % 3, i / 3);
        const RwRGBA &b = Pixel(copy, i % 3, i / 3);
        EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << i;
    }
}

TEST_F(Images, HalvingAveragesEachBlock)
{
    RwImage *const source = Make(4, 2, 32);
    // The left 2x2 block holds 0, 100, 40 and 60 with mean 50, the right one 200, 200, 0 and 100
    // with mean 125.
    const RwUInt8 reds[2][4] = {{0, 100, 200, 200}, {40, 60, 0, 100}};
    for (RwInt32 y = 0; y < 2; ++y) {
        for (RwInt32 x = 0; x < 4; ++x) {
            Pixel(source, x, y) = {reds[y][x], 0, 0, 255};
        }
    }
    source->flags |= rwIMAGEGAMMACORRECTED;
    // Creates the target as well as filling it, so the new image is the caller's to destroy and is
    // listed after the null check.
    RwImage *const half = RwImageCreateResample(source, 2, 1);
    ASSERT_NE(half, nullptr);
    images.push_back(half);
    // The last pixel of each span weighs 65535/65536: nearly the plain mean.
    EXPECT_NEAR(Pixel(half, 0, 0).red, 50, 1);
    EXPECT_NEAR(Pixel(half, 1, 0).red, 125, 1);
    EXPECT_EQ(Pixel(half, 0, 0).alpha, 255);
    EXPECT_TRUE(half->flags & rwIMAGEGAMMACORRECTED);
}

// A palettised source is resampled as colours, so the result is 32-bit. The corner pixels are
// checked because they lie nearest a single source pixel and keep its exact colour: entry 0 on the
// left, entry 1 on the right.
TEST_F(Images, ResampleStretchesAndTakesPalettisedSources)
{
    RwImage *const source = Make(2, 1, 8);
    source->palette[0] = {10, 20, 30, 40};
    source->palette[1] = {250, 240, 230, 220};
    source->cpPixels[0] = 0;
    source->cpPixels[1] = 1;
    RwImage *const wide = RwImageCreateResample(source, 8, 3);
    ASSERT_NE(wide, nullptr);
    images.push_back(wide);
    EXPECT_EQ(wide->depth, 32);
    EXPECT_EQ(Pixel(wide, 0, 2).green, 20);
    EXPECT_EQ(Pixel(wide, 7, 0).alpha, 220);
}

TEST_F(Images, ChunkOfFourBitImage)
{
    RwImage *const image = Make(5, 2, 4);
    for (RwInt32 i = 0; i < 16; ++i) {
        image->palette[i] = {static_cast<RwUInt8>(i), static_cast<RwUInt8>(i * 2), 0, 255};
    }
    image->cpPixels[4] = 9;
    image->cpPixels[image->stride] = 15;
    // The 28 bytes are a nested 12-byte chunk header and four 4-byte fields. Two rows of stride 8
    // and 16 palette entries of 4 bytes follow, 108 bytes in all; the outer header adds 12 more
    // and is not part of the reported size.
    EXPECT_EQ(RwImageStreamGetSize(image), 28u + 8 * 2 + 16 * 4);
    const std::vector<RwUInt8> bytes = WriteChunk(image);
    ASSERT_EQ(bytes.size(), 12u + RwImageStreamGetSize(image));
    RwInt32 stride;
    // The stride is the last of the four fields, after width at 24, height at 28 and depth at 32;
    // the pixel rows start at 40.
    std::memcpy(&stride, bytes.data() + 36, 4);
    EXPECT_EQ(stride, 8);

    RwImage *const back = ReadChunk(bytes);
    ASSERT_NE(back, nullptr);
    images.push_back(back);
    EXPECT_EQ(back->width, 5);
    EXPECT_EQ(back->depth, 4);
    EXPECT_EQ(back->cpPixels[4], 9);
    EXPECT_EQ(back->cpPixels[back->stride], 15);
    EXPECT_EQ(back->palette[15].green, 30);
}

TEST_F(Images, ChunkRowsOfOtherStrideAreCutOrSkipped)
{
    RwImage *const image = Make(2, 2, 32);
    Pixel(image, 1, 0) = {1, 2, 3, 4};
    Pixel(image, 1, 1) = {5, 6, 7, 8};
    std::vector<RwUInt8> bytes = WriteChunk(image);
    // Store the rows 12 bytes apart instead of 8: each row gets 4 bytes of padding.
    std::vector<RwUInt8> padded(bytes.begin(), bytes.begin() + 40);
    for (RwInt32 y = 0; y < 2; ++y) {
        // Copies the 8 real bytes of row y, then adds filler with a value no pixel here has, so
        // padding mistaken for pixels would be noticed.
        padded.insert(padded.end(), bytes.begin() + 40 + 8 * y, bytes.begin() + 48 + 8 * y);
        padded.insert(padded.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    }
    // The outer length must cover the added padding: 64 bytes in all, less the 12-byte header,
    // gives 52. The stored stride is then changed to match the new row distance.
    PutInt32(padded, 4, static_cast<RwInt32>(padded.size() - 12));
    PutInt32(padded, 36, 12);
    RwImage *const back = ReadChunk(padded);
    ASSERT_NE(back, nullptr);
    images.push_back(back);
    // The reader allocates its own rows at the usual stride and takes only the pixels from each
    // stored row, so the file's stride does not survive.
    EXPECT_EQ(back->stride, 8);
    EXPECT_EQ(Pixel(back, 1, 1).blue, 7);
}

TEST_F(Images, ChunkWithBadFieldsIsRefused)
{
    RwImage *const image = Make(2, 2, 8);
    const std::vector<RwUInt8> good = WriteChunk(image);
    struct Case {
        size_t offset;
        RwInt32 value;
    };
    const Case cases[] = {
        {32, 16},          // depth 16
        {32, 0},           // depth 0
        {24, -2},          // negative width
        {28, 0},           // no rows
        {36, -4},          // negative stride
        {36, 1},           // stride shorter than a row of pixels
        {28, 0x7FFFFFF},   // rows far beyond the stream
        {24, 0x40000000},  // width whose stride overflows
    };
    // Each case spoils one field in a new copy of a valid chunk, so the refusal can only come from
    // that field. An engine error must be left as well, whatever its code.
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = good;
        PutInt32(bytes, c.offset, c.value);
        EXPECT_EQ(ReadChunk(bytes), nullptr) << c.offset << " " << c.value;
        EXPECT_FALSE(engine_test::IsNoError(engine_test::TakeError()));
    }
    // Removes the end of the palette and lowers the outer length to match. The chunk is then
    // consistent with the stream, and only the fields inside it ask for more data than there is.
    std::vector<RwUInt8> truncated(good.begin(), good.end() - 5);
    PutInt32(truncated, 4, static_cast<RwInt32>(truncated.size() - 12));
    EXPECT_EQ(ReadChunk(truncated), nullptr);
}

TEST_F(Images, ChunkWithOldVersionIsRefused)
{
    std::vector<RwUInt8> bytes = WriteChunk(Make(1, 1, 32));
    // Offset 20 is the third word of the nested header, its version stamp. The outer header keeps
    // its valid stamp, so the check must be made on the inner one.
    PutInt32(bytes, 20, static_cast<RwInt32>(RwChunkLibraryStamp(0x34000, 1)));
    EXPECT_EQ(ReadChunk(bytes), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
}

TEST_F(Images, PathBufferGrowsAndKeepsString)
{
    EXPECT_STREQ(RwImageGetPath(), "");
    // 600 characters and a terminator need 601 bytes, which is the least the buffer may report
    // afterwards.
    const std::string longPath(600, 'p');
    ASSERT_NE(RwImageSetPath(longPath.c_str()), nullptr);
    EXPECT_EQ(RwImageGetPath(), longPath);
    RwChar *buffer = nullptr;
    RwInt32 size = 0;
    RwImageGetPathBuffer(&buffer, &size);
    EXPECT_GE(size, 601);
}

// Formats whose callbacks read a file written by the test and log every name tried.
class ImageFiles : public Images {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without the drive. The
    // name log is static and outlives each fixture object, so it must be emptied for every test.
    void SetUp() override
    {
        Images::SetUp();
        ASSERT_TRUE(scratch.Mount());
        readNames.clear();
    }
    void TearDown() override
    {
        scratch.Unmount();
        Images::TearDown();
    }

    // Creates missing parent folders and a one-byte file. The content does not matter, since the
    // reader below never opens the file; only its existence steers the search.
    void Touch(const std::string &relative)
    {
        std::filesystem::create_directories((scratch / relative).parent_path());
        std::ofstream(scratch / relative) << "x";
    }

    // Static because formats are registered as plain function pointers, which is also why the log
    // it writes to is static. It returns the same 1x1 pixel for any name, and the image passes to
    // the caller.
    static RwImage *ReadAny(const RwChar *name)
    {
        readNames.push_back(name);
        RwImage *const image = RwImageCreate(1, 1, 32);
        RwImageAllocatePixels(image);
        *reinterpret_cast<RwRGBA *>(image->cpPixels) = {200, 100, 50, 255};
        return image;
    }
    // Shares the log with the reader; the prefix tells the two apart. Returning the image signals
    // success.
    static RwImage *WriteAny(RwImage *image, const RwChar *name)
    {
        readNames.push_back(std::string("write ") + name);
        return image;
    }

    inline static std::vector<std::string> readNames;
    engine_test::ScratchDrive scratch;
};

TEST_F(ImageFiles, ReadWalksPathToFirstExistingFile)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    Touch("b/stone.png");
    // Prefixes are separated by semicolons and put in front of the name as they stand, so each
    // needs its own trailing backslash. The reader must be called once only, with the name that
    // exists under the second prefix.
    RwImageSetPath("T:\\a\\;T:\\b\\");
    RwImage *const image = RwImageRead("stone.png");
    ASSERT_NE(image, nullptr);
    images.push_back(image);
    ASSERT_EQ(readNames.size(), 1u);
    EXPECT_EQ(readNames[0], "T:\\b\\stone.png");
}

// In the first name the dot belongs to the folder, so the file has no extension. Finding nothing
// is an ordinary outcome that gives null without an engine error, unlike a null name.
TEST_F(ImageFiles, NamesWithoutUsableExtensionReadNothing)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    Touch("old.maps/stone");
    Touch("x.Png");
    RwImageSetPath("T:\\");
    EXPECT_EQ(RwImageRead("old.maps/stone"), nullptr);
    EXPECT_EQ(RwImageRead("x.Png"), nullptr);  // mixed case matches neither form
    EXPECT_EQ(RwImageRead("missing.png"), nullptr);
    EXPECT_TRUE(readNames.empty());
    EXPECT_NO_ENGINE_ERROR();
}

TEST_F(ImageFiles, ReadWithoutANameIsRefused)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    RwImageSetPath("T:\\");
    EXPECT_EQ(RwImageRead(nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_TRUE(readNames.empty());
}

TEST_F(ImageFiles, UpperCaseExtensionMatchesAndAbsoluteNamesSkipThePath)
{
    // The case used at registration does not matter: a format given as PnG serves the
    // all-upper-case PNG. The path names a folder that was never made, so only the name itself can
    // lead to the file.
    ASSERT_TRUE(RwImageRegisterImageFormat("PnG", ReadAny, nullptr));
    Touch("c/UP.PNG");
    RwImageSetPath("T:\\nowhere\\");
    RwImage *const image = RwImageRead("T:\\c\\UP.PNG");
    ASSERT_NE(image, nullptr);
    images.push_back(image);
    EXPECT_EQ(readNames.back(), "T:\\c\\UP.PNG");
}

// Only a drive letter or a leading backslash makes a name absolute: a name beginning with '/'
// is looked for along the image path like a relative one, and not alone.
TEST_F(ImageFiles, OnlyDriveLettersAndLeadingBackslashesSkipThePath)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    // Where a file exists both under the prefix and at the root, the logged name shows which was
    // taken. Where it exists in only one place, the search must not fall back to the other. Each
    // case has its own file name because files from earlier cases stay on the drive.
    const struct {
        const char *name;
        std::vector<std::string> files;
        const char *read;  // the name the format's reader is given; null: nothing is read
    } cases[] = {
        {"/x.png", {"a/x.png", "x.png"}, "T:\\a\\/x.png"},
        {"/y.png", {"y.png"}, nullptr},
        {"\\z.png", {"a/z.png", "z.png"}, "\\z.png"},
        {"\\w.png", {"a/w.png"}, nullptr},
        {"T:\\c\\v.png", {"a/T:/c/v.png", "c/v.png"}, "T:\\c\\v.png"},
        {"u.png", {"a/u.png", "u.png"}, "T:\\a\\u.png"},
        {"t.png", {"t.png"}, nullptr},
    };
    RwImageSetPath("T:\\a\\");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &file : c.files) {
            Touch(file);
        }
        readNames.clear();
        RwImage *const image = RwImageRead(c.name);
        if (!c.read) {
            EXPECT_EQ(image, nullptr);
            EXPECT_TRUE(readNames.empty());
            continue;
        }
        ASSERT_NE(image, nullptr);
        images.push_back(image);
        ASSERT_EQ(readNames.size(), 1u);
        EXPECT_EQ(readNames[0], c.read);
    }
}

TEST_F(ImageFiles, ExtensionSearchTriesPrefixesThenFormatsThenCases)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    ASSERT_TRUE(RwImageRegisterImageFormat("dds", ReadAny, nullptr));
    RwImageSetPath("T:\\a\\;T:\\b\\");
    // Each prefix holds a file of a different format, so the result shows whether prefixes or
    // formats form the outer loop. The extension comes back with its leading dot.
    Touch("a/wall.PNG");
    Touch("b/wall.dds");
    // The prefix a comes first, though b holds the newer format's file.
    EXPECT_STREQ(RwImageFindFileExtension("wall"), ".png");
    // Under a, dds is tried before png (newest format first), lower case before upper
    // (file names match without regard to case here, so the lower-case form is found).
    Touch("a/wall.DDS");
    EXPECT_STREQ(RwImageFindFileExtension("wall"), ".dds");
    EXPECT_EQ(RwImageFindFileExtension("floor"), nullptr);
}

TEST_F(ImageFiles, ReRegisteringKeepsOneRecordAndFillsCallbacks)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("tga", ReadAny, nullptr));
    // A null callback leaves the one already registered in place. The name matches in any case, so
    // after both calls the format can write through WriteAny and still read through ReadAny, as
    // the read at the end shows.
    ASSERT_TRUE(RwImageRegisterImageFormat("TGA", nullptr, WriteAny));
    RwImage *const image = Make(1, 1, 32);
    EXPECT_EQ(RwImageWrite(image, "T:\\out.tga"), image);
    EXPECT_EQ(readNames.back(), "write T:\\out.tga");
    EXPECT_EQ(RwImageWrite(image, "T:\\out.bmp"), nullptr);
    Touch("in.TGA");
    RwImageSetPath("T:\\");
    RwImage *const read = RwImageRead("in.TGA");
    ASSERT_NE(read, nullptr);
    images.push_back(read);
}

TEST_F(ImageFiles, MaskedReadAppliesMaskOrGivesNothing)
{
    ASSERT_TRUE(RwImageRegisterImageFormat("png", ReadAny, nullptr));
    Touch("pic.png");
    Touch("mask.png");
    RwImageSetPath("T:\\");
    // Mask and picture both come from ReadAny as (200, 100, 50, 255). The mask's largest
    // component, 200, becomes the alpha of the picture.
    RwImage *const masked = RwImageReadMasked("pic.png", "mask.png");
    ASSERT_NE(masked, nullptr);
    images.push_back(masked);
    EXPECT_EQ(Pixel(masked, 0, 0).alpha, 200);  // the mask's largest component
    // An empty mask name means no mask, and the picture keeps its alpha. A mask that is named but
    // cannot be found fails the whole read instead of giving an unmasked picture.
    RwImage *const plain = RwImageReadMasked("pic.png", "");
    ASSERT_NE(plain, nullptr);
    images.push_back(plain);
    EXPECT_EQ(Pixel(plain, 0, 0).alpha, 255);
    EXPECT_EQ(RwImageReadMasked("pic.png", "nomask.png"), nullptr);
}

}  // namespace
