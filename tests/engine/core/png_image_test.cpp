// PNG images: files of every colour type and bit depth written here with libpng, files
// written by ImageMagick, the toolkit's own writer, and broken files.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

namespace {

using engine_test::EngineTest;

// A file written directly with libpng: samples are given per pixel as 16-bit values (cut
// to the file's bit depth), so one table describes every layout.
struct PngSpec {
    // The defaults describe a file without interlacing, palette or transparency, so most table
    // rows need to give just the colour type and bit depth.
    PngSpec(int colourType_, int bitDepth_, int interlace_ = PNG_INTERLACE_NONE, std::vector<png_color> palette_ = {},
            std::vector<png_byte> trans_ = {})
        : colourType(colourType_), bitDepth(bitDepth_), interlace(interlace_), palette(std::move(palette_)),
          trans(std::move(trans_))
    {}
    int colourType;
    int bitDepth;
    int interlace;
    std::vector<png_color> palette;
    // One alpha per palette entry, starting at entry 0. The list may be shorter than the palette,
    // and the entries past its end are opaque: {128} makes the first colour half transparent and
    // leaves the others at 255.
    std::vector<png_byte> trans;
};

// The samples hold one inner list per pixel, row by row from the top, with one value per channel.
// The path is a host path, not one on the engine's drive. A false result means the file could not
// be opened or libpng reported an error.
bool WritePng(const std::string &path, const PngSpec &spec, int width, int height,
              const std::vector<std::vector<unsigned>> &samples)
{
    FILE *const file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports an error by jumping back here, so the jump point
    // has to be set before the calls that write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, spec.bitDepth, spec.colourType, spec.interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and its transparency have to be set before png_write_info, which writes both
    // chunks ahead of the image data.
    if (!spec.palette.empty()) {
        png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
    }
    if (!spec.trans.empty()) {
        png_set_tRNS(png, info, spec.trans.data(), static_cast<int>(spec.trans.size()), nullptr);
    }
    png_write_info(png, info);
    // libpng gives the channel count for the colour type: 1 for grey and palette, 2 for grey with
    // alpha, 3 for RGB and 4 for RGBA.
    const int channels = png_get_channels(png, info);
    std::vector<std::vector<png_byte>> rows(height);
    std::vector<png_bytep> pointers(height);
    for (int y = 0; y < height; ++y) {
        std::vector<png_byte> &row = rows[y];
        // The row starts as zeros because the narrow depths below add their pixels to a shared
        // byte with OR.
        row.assign(png_get_rowbytes(png, info), 0);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = samples[size_t(y) * width + x][c];
                if (spec.bitDepth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[(x * channels + c) * 2] = static_cast<png_byte>(v >> 8);
                    row[(x * channels + c) * 2 + 1] = static_cast<png_byte>(v);
                } else if (spec.bitDepth == 8) {
                    row[x * channels + c] = static_cast<png_byte>(v);
                } else {
                    // Narrow pixels are packed from the high bits down. At depth 2 a byte holds
                    // four, so pixel 1 is shifted by 8 - 2 * 2 = 4 and a value of 1 becomes 0x10.
                    // The channel is left out of the sum because these depths exist only for grey
                    // and palette files, which have one.
                    const int perByte = 8 / spec.bitDepth;
                    const int shift = 8 - spec.bitDepth * (1 + x % perByte);
                    row[x / perByte] |= static_cast<png_byte>(v << shift);
                }
            }
        }
        pointers[y] = row.data();
    }
    // All rows are handed over at once, since an interlaced file needs several passes over the
    // picture and png_write_image makes them itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// Gives each test a scratch folder that the engine sees as drive T: and the host sees through the
// scratch path, so a file written on one side can be read on the other. Images put in the list are
// destroyed at teardown, and a test must not destroy those itself.
class PngImages : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(scratch.Mount());
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of setup: images go first, while the engine that made
        // them is still there, then the drive, then the engine.
        for (RwImage *image : images) {
            RwImageDestroy(image);
        }
        scratch.Unmount();
        EngineTest::TearDown();
    }

    // Takes a name relative to the scratch drive. The result belongs to the fixture, and a failed
    // read gives null and leaves nothing to destroy.
    RwImage *Read(const std::string &name)
    {
        RwImage *const image = RtPNGImageRead(("T:\\" + name).c_str());
        if (image) {
            images.push_back(image);
        }
        return image;
    }

    // The colours of an image of any depth, row by row.
    static std::vector<RwRGBA> Colours(const RwImage *image)
    {
        std::vector<RwRGBA> colours;
        for (RwInt32 y = 0; y < image->height; ++y) {
            // Rows are stepped by the stride and not by the width, as a row may take more bytes
            // than its pixels need.
            const RwUInt8 *const row = image->cpPixels + y * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x) {
                // Images of 4 and 8 bits both hold one palette index in each byte, so one lookup
                // serves the two.
                colours.push_back(image->depth == 32 ? reinterpret_cast<const RwRGBA *>(row)[x]
                                                     : image->palette[row[x]]);
            }
        }
        return colours;
    }

    // Text lets a failed check print the four channels as numbers, and spares the colour type an
    // equality operator.
    static std::string Show(const RwRGBA &c)
    {
        return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
               std::to_string(c.alpha);
    }

    static void ExpectColours(const RwImage *image, const std::vector<RwRGBA> &expected)
    {
        const std::vector<RwRGBA> colours = Colours(image);
        // A size mismatch ends this helper before the loop could read past the shorter list; the
        // calling test itself goes on.
        ASSERT_EQ(colours.size(), expected.size());
        for (size_t i = 0; i < colours.size(); ++i) {
            EXPECT_EQ(Show(colours[i]), Show(expected[i])) << "pixel " << i;
        }
    }

    // Owned by the fixture; each image may be in the list only once, because teardown destroys
    // every entry.
    std::vector<RwImage *> images;
    engine_test::ScratchDrive scratch;
};

TEST_F(PngImages, EveryColourTypeAndBitDepthMapsToItsLayout)
{
    // Depth and colours are what the engine's image should hold after reading, while the samples
    // are what goes into the file.
    struct Case {
        const char *name;
        PngSpec spec;
        std::vector<std::vector<unsigned>> samples;  // 2 x 2 pixels
        RwInt32 depth;
        std::vector<RwRGBA> colours;
    };
    const std::vector<png_color> fourColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Grey levels are stretched to the full range: 1 of 3 at two bits and 5 of 15 at four bits
    // both give 85. Samples of 16 bits keep their high byte without rounding, so 0x4DFF becomes 77
    // and not 78. Palettes of up to four bits give a 4-bit image and those of eight bits an 8-bit
    // one, with alpha kept in the palette. Plain grey gives an 8-bit image, and files with RGB or
    // an alpha channel give 32 bits.
    const std::vector<Case> cases = {
        {"grey1",
         {PNG_COLOR_TYPE_GRAY, 1},
         {{0}, {1}, {1}, {0}},
         8,
         {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}},
        {"grey2",
         {PNG_COLOR_TYPE_GRAY, 2},
         {{0}, {1}, {2}, {3}},
         8,
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        {"grey4",
         {PNG_COLOR_TYPE_GRAY, 4},
         {{0}, {5}, {10}, {15}},
         8,
         {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        {"grey8",
         {PNG_COLOR_TYPE_GRAY, 8},
         {{3}, {77}, {128}, {254}},
         8,
         {{3, 3, 3, 255}, {77, 77, 77, 255}, {128, 128, 128, 255}, {254, 254, 254, 255}}},
        {"grey16",
         {PNG_COLOR_TYPE_GRAY, 16},
         {{0x0300}, {0x4DFF}, {0x8000}, {0xFEFF}},
         8,
         {{3, 3, 3, 255}, {77, 77, 77, 255}, {128, 128, 128, 255}, {254, 254, 254, 255}}},
        {"rgb8",
         {PNG_COLOR_TYPE_RGB, 8},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {250, 251, 252}},
         32,
         {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {250, 251, 252, 255}}},
        {"rgb16",
         {PNG_COLOR_TYPE_RGB, 16},
         {{0x0100, 0x0200, 0x0300}, {0xFFFF, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0x80FF}},
         32,
         {{1, 2, 3, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 128, 255}}},
        {"pal1",
         {PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE, {{10, 20, 30}, {40, 50, 60}}, {}},
         {{0}, {1}, {1}, {1}},
         4,
         {{10, 20, 30, 255}, {40, 50, 60, 255}, {40, 50, 60, 255}, {40, 50, 60, 255}}},
        {"pal2",
         {PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, fourColours, {128}},
         {{0}, {1}, {2}, {3}},
         4,
         {{255, 0, 0, 128}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 8, 7, 255}}},
        {"pal4",
         {PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, fourColours, {0, 0}},
         {{3}, {2}, {1}, {0}},
         4,
         {{9, 8, 7, 255}, {0, 0, 255, 255}, {0, 255, 0, 0}, {255, 0, 0, 0}}},
        {"pal8",
         {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, fourColours, {1, 2, 3, 4}},
         {{3}, {3}, {0}, {2}},
         8,
         {{9, 8, 7, 4}, {9, 8, 7, 4}, {255, 0, 0, 1}, {0, 0, 255, 3}}},
        {"ga8",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
         {{10, 0}, {20, 100}, {30, 200}, {40, 255}},
         32,
         {{10, 10, 10, 0}, {20, 20, 20, 100}, {30, 30, 30, 200}, {40, 40, 40, 255}}},
        {"ga16",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 16},
         {{0x0A00, 0}, {0x1400, 0x6400}, {0x1E00, 0xC800}, {0x2800, 0xFFFF}},
         32,
         {{10, 10, 10, 0}, {20, 20, 20, 100}, {30, 30, 30, 200}, {40, 40, 40, 255}}},
        {"rgba8",
         {PNG_COLOR_TYPE_RGB_ALPHA, 8},
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
         32,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}},
        {"rgba16",
         {PNG_COLOR_TYPE_RGB_ALPHA, 16},
         {{0x0100, 0x0200, 0x0300, 0x0400}, {0xFFFF, 0, 0, 0xFFFF}, {0, 0xFFFF, 0, 0}, {0, 0, 0xFFFF, 0x8000}},
         32,
         {{1, 2, 3, 4}, {255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 128}}},
        {"interlaced",
         {PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7},
         {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}},
         32,
         {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) + ".png";
        ASSERT_TRUE(WritePng((scratch / file).string(), c.spec, 2, 2, c.samples));
        RwImage *const image = Read(file);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(image->depth, c.depth);
        ExpectColours(image, c.colours);
    }
}

TEST_F(PngImages, OnePixelPaletteKeepsGreyRampPastTheFilesColours)
{
    // The file has two colours, but a 4-bit image has sixteen palette entries. Those the file does
    // not fill, 2 to 15, are expected to be opaque greys equal to their index, so entry 5 is 5, 5,
    // 5, 255.
    ASSERT_TRUE(WritePng((scratch / "p.png").string(),
                         {PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE, {{10, 20, 30}, {40, 50, 60}}, {}}, 1, 1,
                         {{1}}));
    RwImage *const image = Read("p.png");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->depth, 4);
    EXPECT_EQ(image->palette[1].green, 50);
    for (RwInt32 i = 2; i < 16; ++i) {
        EXPECT_EQ(Show(image->palette[i]),
                  Show({static_cast<RwUInt8>(i), static_cast<RwUInt8>(i), static_cast<RwUInt8>(i), 255}));
    }
}

// The file names level 7 as transparent and its first pixel has that level, yet both pixels are
// expected to be opaque.
TEST_F(PngImages, GreyTransparencyDoesNotBecomeAlphaOrPaletteData)
{
    // A grey tRNS carries a grey level; write one through libpng's colour form.
    const std::string path = (scratch / "gt.png").string();
    FILE *const file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 grey = {};
    grey.gray = 7;
    // For grey files the transparent level goes in the colour argument, so the list of alphas is
    // null with a count of 0.
    png_set_tRNS(png, info, nullptr, 0, &grey);
    png_write_info(png, info);
    png_byte row[2] = {7, 9};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);

    RwImage *const image = Read("gt.png");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->depth, 8);
    ExpectColours(image, {{7, 7, 7, 255}, {9, 9, 9, 255}});
}

TEST_F(PngImages, WriterRoundTripsEachImageDepth)
{
    for (const RwInt32 depth : {4, 8, 32}) {
        SCOPED_TRACE(depth);
        // A width of 5 is odd, so at four bits the last byte of a packed row is only half used,
        // which the writer and reader have to agree on.
        RwImage *const image = RwImageCreate(5, 3, depth);
        ASSERT_NE(RwImageAllocatePixels(image), nullptr);
        images.push_back(image);
        for (RwInt32 y = 0; y < 3; ++y) {
            for (RwInt32 x = 0; x < 5; ++x) {
                RwUInt8 *const row = image->cpPixels + y * image->stride;
                if (depth == 32) {
                    reinterpret_cast<RwRGBA *>(row)[x] = {static_cast<RwUInt8>(x * 50), static_cast<RwUInt8>(y * 80), 7,
                                                          static_cast<RwUInt8>(255 - x)};
                } else {
                    // Indices run from 0 to 14, since the largest is 4 + 2 * 5, so they are valid
                    // in a palette of 16 as well as one of 256.
                    row[x] = static_cast<RwUInt8>((x + y * 5) % 16);
                }
            }
        }
        if (depth != 32) {
            // Each entry differs from the others, so a swapped index shows. Alpha is cut to a byte
            // and wraps at eight bits: entry 60 gets 300 - 256 = 44.
            for (RwInt32 i = 0; i < (1 << depth); ++i) {
                image->palette[i] = {static_cast<RwUInt8>(i), static_cast<RwUInt8>(255 - i), 3,
                                     static_cast<RwUInt8>(i * 5)};
            }
        }
        const std::string name = "round" + std::to_string(depth) + ".png";
        // The writer gives back the image it was given, which is how success is told from the null
        // of a failure.
        ASSERT_EQ(RtPNGImageWrite(image, ("T:\\" + name).c_str()), image);
        RwImage *const back = Read(name);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->depth, depth);
        ExpectColours(back, Colours(image));
    }
}

TEST_F(PngImages, WriterWithoutImageOrNameWritesNothing)
{
    EXPECT_EQ(RtPNGImageWrite(nullptr, "T:\\x.png"), nullptr);
    RwImage *const image = RwImageCreate(1, 1, 32);
    RwImageAllocatePixels(image);
    images.push_back(image);
    // A missing name gives the image back although nothing was written, so here a result that is
    // not null does not prove that a file exists.
    EXPECT_EQ(RtPNGImageWrite(image, nullptr), image);
    RwImage *const deep = RwImageCreate(1, 1, 16);
    RwImageAllocatePixels(deep);
    images.push_back(deep);
    EXPECT_EQ(RtPNGImageWrite(deep, "T:\\deep.png"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(scratch / "deep.png"));
}

// What libpng cannot write is refused before the file is opened: a file of that name keeps
// its contents, and nothing more than the null result reports it.
TEST_F(PngImages, WriterRefusesAnUnwritableImageAndKeepsTheFileThere)
{
    // With the stride of 8 set below, two rows take 16 bytes, enough for the 2 x 2 pictures at
    // every depth in the table, including 32 bits.
    RwUInt8 pixels[16] = {};
    RwRGBA palette[256] = {};
    struct Case {
        const char *what;
        RwInt32 width, height, depth;
        RwUInt8 *pixels;
        RwRGBA *palette;
    };
    // Each row has one thing that makes it unwritable and is otherwise complete, so a refusal can
    // be put down to that one cause.
    const Case cases[] = {
        {"16-bit image", 2, 2, 16, pixels, nullptr},
        {"no pixels", 2, 2, 32, nullptr, nullptr},
        {"8-bit image without palette", 2, 2, 8, pixels, nullptr},
        {"4-bit image without palette", 2, 2, 4, pixels, nullptr},
        {"no width", 0, 2, 8, pixels, palette},
        {"no height", 2, 0, 32, pixels, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The old contents are put back for each case, so one case that overwrote them cannot make
        // the next one fail.
        scratch.Put("kept.png", "the old picture");
        RwImage *const image = RwImageCreate(c.width, c.height, c.depth);
        ASSERT_NE(image, nullptr);
        images.push_back(image);
        // No pixels are allocated for these images, so the stride is set by hand to fit the shared
        // buffer.
        image->stride = 8;
        RwImageSetPixels(image, c.pixels);
        RwImageSetPalette(image, c.palette);
        EXPECT_EQ(RtPNGImageWrite(image, "T:\\kept.png"), nullptr);
        EXPECT_NO_ENGINE_ERROR();
        std::ifstream in(scratch.path() / "kept.png", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old picture");
        // The pixels and palette live on the test's stack. They are taken out of the image before
        // the fixture destroys it, so that it holds no pointer to them by then.
        RwImageSetPixels(image, nullptr);
        RwImageSetPalette(image, nullptr);
    }
}

// A file system that loses each file after its last chunk is written, so closing it fails.
RtFileSystemFileFunctions keptFunctions;
// Stands in for the drive's write function and passes each call to the real one. It closes the
// file behind the writer's back once the end chunk is complete, so every write succeeds and only
// the writer's own close can fail.
RwUInt32 WriteThenLoseAfterTheEnd(RtFileSystemFile *file, const void *buffer, RwUInt32 length)
{
    // The end chunk arrives in two writes, its length and type first and its CRC next, so this
    // flag carries the news from one call to the other. It is cleared when the file is closed,
    // ready for another file.
    static bool ending = false;
    const RwUInt32 written = keptFunctions.write(file, buffer, length);
    if (ending) {
        ending = false;
        RtFileSystemFileClose(file);
    } else {
        // The type follows the four bytes of the length. Shorter writes are ruled out first, so
        // the comparison stays inside the buffer.
        ending = length >= 8 && std::memcmp(static_cast<const char *>(buffer) + 4, "IEND", 4) == 0;
    }
    return written;
}

TEST_F(PngImages, WriterGivesNothingWhenTheFileDoesNotClose)
{
    RwImage *const image = RwImageCreate(2, 2, 32);
    ASSERT_NE(RwImageAllocatePixels(image), nullptr);
    images.push_back(image);
    RtFileSystem *const fs = RtFileSystemFind("T:\\lost.png");
    ASSERT_NE(fs, nullptr);
    // The real functions are saved before the swap, because the replacement calls the saved write
    // and would otherwise call itself.
    keptFunctions = fs->fn;
    fs->fn.write = WriteThenLoseAfterTheEnd;
    EXPECT_EQ(RtPNGImageWrite(image, "T:\\lost.png"), nullptr);
    // The drive's own functions go back before the next write, which has to close normally, and
    // before the drive is unmounted.
    fs->fn = keptFunctions;
    // Written whole otherwise: the same image to a file that closes is given back.
    EXPECT_EQ(RtPNGImageWrite(image, "T:\\kept.png"), image);
}

TEST_F(PngImages, BrokenFilesGiveNothing)
{
    ASSERT_TRUE(WritePng((scratch / "good.png").string(), {PNG_COLOR_TYPE_RGB, 8}, 4, 4,
                         std::vector<std::vector<unsigned>>(16, {1, 2, 3})));
    std::ifstream in(scratch / "good.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Cutting 30 bytes removes the whole 12-byte IEND chunk and the last 18 bytes of the image
    // data chunk before it.
    std::ofstream(scratch / "short.png", std::ios::binary) << bytes.substr(0, bytes.size() - 30);
    std::string corrupt = bytes;
    // The signature takes 8 bytes and the header chunk 25, so the image data chunk starts at 33
    // and its type at 37. Byte 40 is the last letter of IDAT, and the change turns it into 0x01,
    // which no chunk type may contain.
    corrupt[40] ^= 0x55;
    std::ofstream(scratch / "corrupt.png", std::ios::binary) << corrupt;
    std::ofstream(scratch / "text.png") << "not a picture at all";
    for (const char *name : {"short.png", "corrupt.png", "text.png", "missing.png"}) {
        EXPECT_EQ(Read(name), nullptr) << name;
    }
    // Clears what the failed reads may have left, so the check below sees the error of the null
    // name alone.
    engine_test::TakeError();
    EXPECT_EQ(RtPNGImageRead(nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

// PNG files put together chunk by chunk in memory.
void PutBig32(std::string &out, RwUInt32 v)
{
    // PNG numbers are stored with the highest byte first: 0x7FFFFFF0 is appended as 7F FF FF F0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

std::string Signature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

// A whole chunk: length, type, data and its CRC.
std::string Chunk(const char *type, const std::string &data)
{
    std::string chunk;
    PutBig32(chunk, static_cast<RwUInt32>(data.size()));
    // The CRC covers the type and the data but not the length, so the two are joined first. A
    // chunk without data still takes 12 bytes: four each for length, type and CRC.
    const std::string body = std::string(type, 4) + data;
    chunk += body;
    PutBig32(chunk, static_cast<RwUInt32>(
                        crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

std::string Header(RwUInt32 width, RwUInt32 height, int bitDepth, int colourType)
{
    std::string data;
    PutBig32(data, width);
    PutBig32(data, height);
    // The three zeros are the compression method, the filter method and no interlacing. They bring
    // the data to the 13 bytes a PNG header must have.
    data += {static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0, 0};
    return Chunk("IHDR", data);
}

// Image data for rows of the given byte count, each with filter type 0.
std::string ImageData(RwUInt32 rowBytes, RwUInt32 rows, char value)
{
    std::string raw;
    for (RwUInt32 y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.append(rowBytes, value);
    }
    // The size goes in as the room available and comes out as the bytes used, so the buffer starts
    // at the worst case and is cut afterwards. Without the cut, the chunk would carry trailing
    // zeros.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(size);
    return Chunk("IDAT", packed);
}

// Every allocation through the engine's memory functions is measured; those above the
// ceiling are refused, as on a machine with little memory.
class MemoryCeiling {
public:
    // Takes a copy of the engine's functions before replacing three of them, so the engine must be
    // running. Freeing is left as it was, since allowed blocks come from the original functions.
    explicit MemoryCeiling(size_t ceiling) : saved(*RwEngineGetMemoryFunctions())
    {
        limit = ceiling;
        largest = 0;
        // The replacements are plain functions and have no object to ask, so they reach the
        // originals through this static copy. The limit and the record are static for the same
        // reason, which means that one ceiling at a time can be in force.
        inner = saved;
        RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
        functions->rwmalloc = Malloc;
        functions->rwrealloc = Realloc;
        functions->rwcalloc = Calloc;
    }
    ~MemoryCeiling() { *RwEngineGetMemoryFunctions() = saved; }
    // A copy would put the functions back when it is destroyed, while the first ceiling should
    // still hold.
    MemoryCeiling(const MemoryCeiling &) = delete;
    MemoryCeiling &operator=(const MemoryCeiling &) = delete;
    static size_t Largest() { return largest; }

private:
    static bool Allowed(size_t size)
    {
        // The size is recorded before it is judged, so refused requests count too. A largest value
        // within the limit therefore proves that nothing bigger was even asked for.
        largest = size > largest ? size : largest;
        return size <= limit;
    }
    static void *Malloc(size_t size, RwUInt32 hint) { return Allowed(size) ? inner.rwmalloc(size, hint) : nullptr; }
    static void *Realloc(void *block, size_t size, RwUInt32 hint)
    {
        return Allowed(size) ? inner.rwrealloc(block, size, hint) : nullptr;
    }
    static void *Calloc(size_t count, size_t size, RwUInt32 hint)
    {
        // The product is what counts, as many small items can make one large block.
        return Allowed(count * size) ? inner.rwcalloc(count, size, hint) : nullptr;
    }

    RwMemoryFunctions saved;
    inline static RwMemoryFunctions inner = {};
    inline static size_t limit = 0;
    inline static size_t largest = 0;
};

RwImage *ReadFromMemory(const std::string &file)
{
    // The memory stream takes a writable pointer, so it is given a private copy of the file, which
    // lives until the stream is closed. The image returned is not in the fixture's list: the
    // caller has to destroy it or add it.
    std::string bytes = file;
    RwMemory memory = {reinterpret_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwImage *const image = RtPNGImageStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return image;
}

TEST_F(PngImages, SmallFilesAskingForHugeBlocksAreRefusedWithLittleMemory)
{
    // A text chunk that claims 2 GB, cut short: 44 bytes in all.
    std::string text = Signature() + Header(1, 1, 8, PNG_COLOR_TYPE_GRAY);
    PutBig32(text, 0x7FFFFFF0u);
    text += "tEXtabc";
    // The signature takes 8 bytes, the header chunk 25, the length 4 and the type with its three
    // letters 7, which makes 44.
    ASSERT_EQ(text.size(), 44u);
    // A zTXt chunk whose text inflates past any sensible size.
    const std::string zeros(4 << 20, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(zeros.data()),
             static_cast<uLong>(zeros.size()));
    packed.resize(packedSize);
    // The text chunk holds a 7-letter keyword, a zero that ends it and a zero for the compression
    // method. The explicit count of 9 keeps both zeros in the string. The picture behind it is one
    // grey pixel of value 9, so a reader that skips the text can still load it.
    const std::string bomb = Signature() + Header(1, 1, 8, PNG_COLOR_TYPE_GRAY) +
                             Chunk("zTXt", std::string("Comment\0\0", 9) + packed) + ImageData(1, 1, 9) +
                             Chunk("IEND", "");
    // A header asking for 16384 x 16384 colours with a few bytes of image data.
    const std::string wide =
        Signature() + Header(16384, 16384, 8, PNG_COLOR_TYPE_RGB_ALPHA) + ImageData(16, 1, 1) + Chunk("IEND", "");
    struct Case {
        const char *what;
        std::string file;
        bool reads;
    };
    // The wide file would need 16384 * 16384 * 4 bytes, which is 1 GB, while its data covers 16
    // bytes of one row. Only the compressed text belongs to a complete file, so it alone is
    // expected to load.
    const Case cases[] = {
        {"text chunk claiming 2 GB", text, false},
        {"compressed text of 4 MB", bomb, true},
        {"16384 x 16384 from a few bytes", wide, false},
    };
    constexpr size_t ceiling = 256 << 10;
    for (const Case &c : cases) {
        RwImage *image = nullptr;
        size_t largest = 0;
        {
            // The ceiling holds just for the read; the block ends it before the image is looked at
            // and destroyed with the engine's usual functions.
            const MemoryCeiling memory(ceiling);
            image = ReadFromMemory(c.file);
            largest = MemoryCeiling::Largest();
        }
        // This is stricter than a failed read: the reader must not even request a block above 256
        // KB, refused or not.
        EXPECT_LE(largest, ceiling) << c.what;
        EXPECT_EQ(image != nullptr, c.reads) << c.what;
        if (image) {
            EXPECT_EQ(image->width, 1) << c.what;
            EXPECT_EQ(image->cpPixels[0], 9) << c.what;
            RwImageDestroy(image);
        }
        // Drops the error a refused file may have raised, so that it does not carry over to the
        // next case.
        engine_test::TakeError();
    }
}

TEST_F(PngImages, TextAndOtherUnusedChunksAreSkipped)
{
    // The unused chunks stand before, between and after the ones that matter, so skipping one must
    // leave the reader at the start of the next. The explicit counts keep the zero bytes inside
    // the texts, where a plain literal would stop at the first.
    const std::string file =
        Signature() + Header(2, 1, 8, PNG_COLOR_TYPE_PALETTE) + Chunk("tEXt", std::string("Title\0a picture", 15)) +
        Chunk("gAMA", "\0\0\xb1\x8f") + Chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6)) +
        Chunk("tRNS", std::string("\x80", 1)) + Chunk("tIME", std::string(7, '\1')) + Chunk("prVt", "private data") +
        ImageData(2, 1, 1) + Chunk("iTXt", std::string("Author\0\0\0\0\0someone", 18)) + Chunk("IEND", "");
    RwImage *const image = ReadFromMemory(file);
    ASSERT_NE(image, nullptr);
    images.push_back(image);
    // Both pixels have index 1, the second palette colour. The single transparency byte belongs to
    // entry 0, which no pixel uses, so that entry is checked directly below.
    ExpectColours(image, {{0x40, 0x50, 0x60, 255}, {0x40, 0x50, 0x60, 255}});
    EXPECT_EQ(image->palette[0].alpha, 0x80);  // the palette's transparency is still read
}

TEST_F(PngImages, RegisteredAsImageFormat)
{
    // Once registered, the general image calls reach the PNG reader and writer through the file's
    // extension.
    ASSERT_TRUE(RwImageRegisterImageFormat("png", RtPNGImageRead, RtPNGImageWrite));
    RwImage *const image = RwImageCreate(2, 2, 32);
    RwImageAllocatePixels(image);
    images.push_back(image);
    // Fills both rows to the full stride, which gives every pixel 0x40 in all four channels, alpha
    // included.
    std::memset(image->cpPixels, 0x40, image->stride * 2);
    ASSERT_EQ(RwImageWrite(image, "T:\\via.png"), image);
    // The name read next has no drive, so the image path has to lead to T:.
    RwImageSetPath("T:\\");
    RwImage *const back = RwImageRead("via.png");
    ASSERT_NE(back, nullptr);
    images.push_back(back);
    ExpectColours(back, Colours(image));
}

// Files no one here wrote: ImageMagick converts a source picture into each form.
class ImageMagickPngs : public PngImages {
protected:
    void SetUp() override
    {
        PngImages::SetUp();
        // The real tool only: a stand-in earlier on the search path may only show files.
        if (!std::filesystem::exists("/usr/bin/convert")) {
            // Skipping in setup keeps the test body from running, while teardown still runs and
            // releases the drive and the engine.
            GTEST_SKIP() << "ImageMagick's convert is not installed";
        }
    }

    // Writes the source with our writer, converts it with the options into the named file
    // (the output may carry a format prefix such as PNG8:) and reads the result.
    RwImage *Convert(RwImage *source, const std::string &options, const std::string &prefix, const std::string &name)
    {
        // Checks that end a function cannot be used where a value is returned, so failures here
        // are noted and the work goes on. The caller checks the result for null.
        EXPECT_EQ(RtPNGImageWrite(source, "T:\\source.png"), source);
        // The tool is an ordinary host program and knows nothing of drive T:, so it gets the host
        // paths of the same files.
        const std::string command = "/usr/bin/convert " + (scratch / "source.png").string() + " " + options + " " +
                                    prefix + (scratch / name).string();
        const testing_support::CommandResult result = testing_support::RunCommand(command);
        EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
        return Read(name);
    }

    // Makes a 16 x 8 picture that is coloured or grey, with or without varying alpha, always at 32
    // bits. It belongs to the fixture.
    RwImage *Source(bool grey, bool alpha)
    {
        RwImage *const image = RwImageCreate(16, 8, 32);
        RwImageAllocatePixels(image);
        images.push_back(image);
        const RwRGBA colours[6] = {{255, 0, 0, 255},   {0, 128, 255, 255}, {16, 200, 16, 255},
                                   {250, 250, 0, 255}, {0, 0, 0, 255},     {255, 255, 255, 255}};
        for (RwInt32 y = 0; y < 8; ++y) {
            for (RwInt32 x = 0; x < 16; ++x) {
                // Stripes three pixels wide move along by one colour in each row. Only six colours
                // occur, so an 8-bit palette can hold them exactly.
                RwRGBA c = colours[(x / 3 + y) % 6];
                if (grey) {
                    // Every pixel gets its own level, from 0 up to 15 * 16 + 7 = 247, so a pixel
                    // out of place is noticed.
                    const RwUInt8 v = static_cast<RwUInt8>(x * 16 + y);
                    c = {v, v, v, 255};
                }
                if (alpha) {
                    // Alpha runs from 0 to 7 * 30 + 15 = 225, so partly transparent pixels occur
                    // in each row. The first pixel is fully transparent, and its colour still has
                    // to survive the conversion.
                    c.alpha = static_cast<RwUInt8>(y * 30 + x);
                }
                reinterpret_cast<RwRGBA *>(image->cpPixels + y * image->stride)[x] = c;
            }
        }
        return image;
    }
};

TEST_F(ImageMagickPngs, EachFormLoadsWithTheSourcePixels)
{
    struct Case {
        const char *name;
        bool grey, alpha;
        const char *options;
        const char *prefix;
        RwInt32 depth;
    };
    // The options and prefixes fix the form, as ImageMagick would otherwise choose one that suits
    // the picture. The 16-bit forms can match exactly because widening a byte to 16 bits repeats
    // it, 77 becoming 0x4D4D, and the reader keeps the high byte.
    const Case cases[] = {
        {"palette.png", false, false, "", "PNG8:", 8},
        {"grey.png", true, false, "-define png:color-type=0 -define png:bit-depth=8", "", 8},
        {"greyalpha.png", true, true, "-define png:color-type=4 -define png:bit-depth=8", "", 32},
        {"rgb.png", false, false, "", "PNG24:", 32},
        {"rgba.png", false, true, "", "PNG32:", 32},
        {"rgba16.png", false, true, "", "PNG64:", 32},
        {"grey16.png", true, false, "-depth 16 -define png:color-type=0 -define png:bit-depth=16", "", 8},
        {"interlaced.png", false, true, "-interlace PNG", "PNG32:", 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new source, and the conversion overwrites the same source file each
        // time, while the results have names of their own.
        RwImage *const source = Source(c.grey, c.alpha);
        RwImage *const read = Convert(source, c.options, c.prefix, c.name);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->depth, c.depth);
        ExpectColours(read, Colours(source));
    }
}

}  // namespace
