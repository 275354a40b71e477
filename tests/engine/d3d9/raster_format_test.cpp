/*
 * Checks which sizes and pixel formats the Direct3D 9 driver settles on for a raster, and how it
 * rebuilds an existing raster with mip levels. The device is opened with a chosen profile and
 * display format, sometimes with texture formats struck from the profile, and the driver's choices
 * are compared with tables of expected results. The conversion tests fill a raster from a picture,
 * convert it in place and read it back, allowing for the rounding of the pixel formats involved.
 * Others make the conversion fail and check that the raster is unchanged, or follow a render
 * target through a device reset. Tests that open the device repeatedly must tear it down and clear
 * the fixture's flags between cases.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_video_memory.h"
#include "engine/d3d9/pixel.h"

using namespace d3d9_test;

namespace {

class RasterFormatTest : public DriverTest {
protected:
    // Opens the driver on a 1024 x 768 desktop of the given format. The formats listed last are
    // taken out of the profile's texture formats before the device is opened, so the driver meets
    // an adapter without them. Other lists in the profile, such as the one for render targets, are
    // not touched here.
    void OpenWith(gfx::ProfileKind profile, RwUInt32 desktopFormat, std::vector<RwUInt32> withoutTextures = {})
    {
        DriverSetup setup;
        setup.profile = profile;
        setup.desktop = {1024, 768, 60, desktopFormat};
        gfx::AdapterConfig config = ConfigFor(setup);
        auto &formats = config.profile.textureFormats;
        for (const RwUInt32 f : withoutTextures) {
            // std::remove only moves the kept entries to the front; erase cuts off the rest. A
            // format that the profile did not have in the first place changes nothing.
            formats.erase(std::remove(formats.begin(), formats.end(), f), formats.end());
        }
        Open(setup, &config);
    }
};

TEST_F(RasterFormatTest, SizeFittingFollowsTheTextureCaps)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    // A reference into the global device record: the loop edits the caps that the driver reads,
    // and the copy below puts them back before the fixture closes the device.
    gfx::Caps &caps = rwD3D9Device.caps;
    const gfx::Caps saved = caps;
    // Fitting rounds down. 300 x 200 becomes 256 x 128, and a square-only device then takes the
    // smaller side for both, 128 x 128. With 5000 x 3000 the width is first limited to 4096,
    // already a power of two, and the height drops to 2048.
    struct Case {
        RwUInt32 textureCaps;
        RwInt32 flags;
        RwInt32 width, height, fittedWidth, fittedHeight;
    } cases[] = {
        {gfx::PTEXTURECAPS_POW2, rwRASTERTYPETEXTURE, 300, 200, 256, 128},
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_SQUAREONLY, rwRASTERTYPETEXTURE, 300, 200, 128, 128},
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_NONPOW2CONDITIONAL, rwRASTERTYPETEXTURE, 300, 200, 300, 200},
        // Mip levels need powers of two even where other textures need not be.
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_NONPOW2CONDITIONAL, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP, 300,
         200, 256, 128},
        {0, rwRASTERTYPETEXTURE, 5000, 3, 4096, 3},  // clamped to the maximum first
        {gfx::PTEXTURECAPS_POW2, rwRASTERTYPETEXTURE, 5000, 3000, 4096, 2048},
    };
    for (const Case &c : cases) {
        caps.textureCaps = c.textureCaps;
        RwInt32 w = c.width;
        RwInt32 h = c.height;
        // Width and height are passed by address and changed in place, so each case works on
        // copies and the table keeps the original sizes for the failure message.
        RwD3D9RasterAdjustSize(&w, &h, c.flags);
        EXPECT_EQ(w, c.fittedWidth) << c.textureCaps << " " << c.width;
        EXPECT_EQ(h, c.fittedHeight) << c.textureCaps << " " << c.height;
    }
    caps = saved;
}

// A texture keeps the size of its picture when the device fits its raster to powers of two;
// camera rasters and sub-rasters are their own size.
TEST_F(RasterFormatTest, ATextureKeepsItsPicturesSizeWhereTheDeviceFitsItsRaster)
{
    OpenWith(gfx::ProfileKind::Minimal, gfx::FMT_X8R8G8B8);
    RwRaster *const texture = RwRasterCreate(24, 48, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(texture, nullptr);
    // This profile needs powers of two, so 24 x 48 is rounded down to 16 x 32, while the image
    // size still reports what was asked for.
    EXPECT_EQ(RwRasterGetWidth(texture), 16);
    EXPECT_EQ(RwRasterGetHeight(texture), 32);
    EXPECT_EQ(RwRasterGetImageWidth(texture), 24);
    EXPECT_EQ(RwRasterGetImageHeight(texture), 48);
    // Created with no size and no storage; both come from the rectangle given to
    // RwRasterSubRaster. The image size must follow that rectangle and not the 24 x 48 of the
    // parent.
    RwRaster *const sub = RwRasterCreate(0, 0, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    RwRect rect = {2, 2, 8, 4};
    ASSERT_NE(RwRasterSubRaster(sub, texture, &rect), nullptr);
    EXPECT_EQ(RwRasterGetImageWidth(sub), 8);
    EXPECT_EQ(RwRasterGetImageHeight(sub), 4);
    RwRasterDestroy(sub);
    RwRasterDestroy(texture);
    RwRaster *const camera = RwRasterCreate(100, 60, 0, rwRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    // Compared with the raster's own size and not with 100 x 60, since the rule under test is that
    // the two sizes agree.
    EXPECT_EQ(RwRasterGetImageWidth(camera), RwRasterGetWidth(camera));
    EXPECT_EQ(RwRasterGetImageHeight(camera), RwRasterGetHeight(camera));
    RwRasterDestroy(camera);
}

TEST_F(RasterFormatTest, DefaultTextureFormatFollowsTheDisplayDepth)
{
    // With no format in the request the driver chooses. On a 32-bit display that is 8888; on a
    // 16-bit one it is 4444, or 1555 when the device has no 4444 textures.
    struct Case {
        RwUInt32 desktop;
        std::vector<RwUInt32> missing;
        RwInt32 format;
        RwInt32 depth;
    } cases[] = {
        {gfx::FMT_X8R8G8B8, {}, rwRASTERFORMAT8888, 32},
        {gfx::FMT_R5G6B5, {}, rwRASTERFORMAT4444, 16},
        {gfx::FMT_R5G6B5, {gfx::FMT_A4R4G4B4}, rwRASTERFORMAT1555, 16},
    };
    for (const Case &c : cases) {
        OpenWith(gfx::ProfileKind::Minimal, c.desktop, c.missing);
        RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, c.format);
        EXPECT_EQ(raster->depth, c.depth);
        RwRasterDestroy(raster);
        // Closes the device between cases. The flags are cleared by hand because the fixture
        // object lives on: the next OpenWith has to start afresh, and the TearDown that the
        // framework runs after the test must not close the same device twice.
        TearDown();
        started = opened = initialised = false;
    }
}

TEST_F(RasterFormatTest, DepthAndCameraFormatsMustMatchTheDevice)
{
    OpenWith(gfx::ProfileKind::Minimal, gfx::FMT_R5G6B5);  // a 16-bit depth buffer
    ASSERT_EQ(rwD3D9Device.zBufferDepth, 16);
    // The device's depth buffer has 16 bits, so a 32-bit depth raster is refused, whereas the
    // 16-bit request below is accepted and stored as D16.
    EXPECT_EQ(RwRasterCreate(32, 32, 0, rwRASTERTYPEZBUFFER | rwRASTERFORMAT32), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRaster *const depth = RwRasterCreate(32, 32, 0, rwRASTERTYPEZBUFFER | rwRASTERFORMAT16);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(RwD3D9RasterExtGet(depth)->d3dFormat, static_cast<RwUInt32>(gfx::FMT_D16));
    RwRasterDestroy(depth);
    // A camera raster has to match the display format: 8888 fails on this 565 desktop, and 565
    // itself succeeds.
    EXPECT_EQ(RwRasterCreate(32, 32, 0, rwRASTERTYPECAMERA | rwRASTERFORMAT8888), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRaster *const camera = RwRasterCreate(32, 32, 0, rwRASTERTYPECAMERA | rwRASTERFORMAT565);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->depth, 16);
    RwRasterDestroy(camera);
    // The Minimal profile does have 8-bit palettised textures, but a 4-bit palette is turned down
    // with a format error.
    EXPECT_EQ(RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATPAL4), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    EXPECT_EQ(RwRasterCreate(8, 8, 0, 3), nullptr);  // no such type
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
}

TEST_F(RasterFormatTest, FindFormatSubstitutesWhatTheDeviceLacks)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8, {gfx::FMT_L8, gfx::FMT_A4R4G4B4});
    // The substitutes keep what they can of the request: 4444 becomes 1555, which still has alpha,
    // and the mipmap flag is carried over. For camera textures the depth buffer decides, so 565 is
    // raised to 888 beside a 32-bit one.
    struct Case {
        RwInt32 type;
        RwInt32 requested;
        RwInt32 found;
    } cases[] = {
        {rwRASTERTYPETEXTURE, rwRASTERFORMATLUM8, rwRASTERFORMAT888},
        {rwRASTERTYPENORMAL, rwRASTERFORMAT4444 | rwRASTERFORMATMIPMAP, rwRASTERFORMAT1555 | rwRASTERFORMATMIPMAP},
        {rwRASTERTYPETEXTURE, 0, rwRASTERFORMAT8888},
        {rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8 | rwRASTERFORMAT888, rwRASTERFORMAT888},  // no P8 here
        {rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT565, rwRASTERFORMAT888},                 // a 32-bit depth buffer
        {rwRASTERTYPECAMERATEXTURE, rwRASTERFORMATLUM8, rwRASTERFORMATLUM8},               // neither 16 nor 32 bits
        {rwRASTERTYPEZBUFFER, 0, rwRASTERFORMAT32},
        {rwRASTERTYPECAMERA, 0, rwRASTERFORMAT8888},
    };
    for (const Case &c : cases) {
        // The type is passed twice, once by itself and once merged into the flags as
        // RwRasterCreate would receive it. The result is compared as a whole and must not contain
        // the type bits.
        EXPECT_EQ(RwD3D9RasterFindFormat(c.type, c.type | c.requested), c.found) << c.type << " " << c.requested;
    }
    EXPECT_NO_ENGINE_ERROR();
    // A refused request comes back unchanged with an error posted, so the return value alone does
    // not reveal the failure; a caller has to check the error.
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPEZBUFFER, rwRASTERFORMAT16), rwRASTERFORMAT16);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    EXPECT_EQ(RwD3D9RasterFindFormat(6, rwRASTERFORMAT565), rwRASTERFORMAT565);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);

    // Overwrites the device's depth directly to reach the 16-bit branch without reopening. With
    // alpha in the request (8888) the 16-bit choice is 4444, without it (the 24-bit format) it is
    // 565.
    rwD3D9Device.zBufferDepth = 16;  // as on a 16-bit display; render targets keep A4R4G4B4
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT8888), rwRASTERFORMAT4444);
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT24), rwRASTERFORMAT565);
    // Puts back the depth the device was opened with, so that closing it sees the real
    // configuration.
    rwD3D9Device.zBufferDepth = 32;
}

TEST_F(RasterFormatTest, RasterFromADirectFormatTakesItsTableEntry)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    RwRaster *const dxt = RwD3D9RasterCreateFromFormat(16, 16, gfx::FMT_DXT1, rwRASTERTYPETEXTURE);
    ASSERT_NE(dxt, nullptr);
    // DXT1 has no raster format of its own, so the raster reports 565 and no alpha; the compressed
    // flag is what tells it apart from a real 565 raster.
    EXPECT_TRUE(RwD3D9RasterIsCompressed(dxt));
    EXPECT_FALSE(RwD3D9RasterGetAlpha(dxt));
    EXPECT_EQ(RwRasterGetFormat(dxt) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT565);
    // The call has created the texture, so the raster must not be marked as one that has no
    // storage.
    EXPECT_EQ(dxt->cFlags & rwRASTERDONTALLOCATE, 0);
    RwRasterDestroy(dxt);
    RwRaster *const plain = RwD3D9RasterCreateFromFormat(16, 16, gfx::FMT_A4R4G4B4, rwRASTERTYPETEXTURE);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(RwD3D9RasterGetAlpha(plain));
    EXPECT_EQ(RwRasterGetFormat(plain) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT4444);
    EXPECT_EQ(plain->depth, 16);
    RwRasterDestroy(plain);
    EXPECT_EQ(RwD3D9RasterCreateFromFormat(16, 16, gfx::FMT_P8, rwRASTERTYPETEXTURE), nullptr);  // not on this profile
}

}  // namespace

namespace {

// A 16 x 8 picture in 2 x 2 blocks of one colour, so that each pixel of the next mip level is
// one block's colour; with alpha, the blocks' alpha varies too.
RwImage *BlockImage(bool alpha)
{
    RwImage *const image = RwImageCreate(16, 8, 32);
    RwImageAllocatePixels(image);
    for (RwInt32 y = 0; y < 8; ++y) {
        auto *const row = reinterpret_cast<RwRGBA *>(image->cpPixels + y * image->stride);
        for (RwInt32 x = 0; x < 16; ++x) {
            // Integer division gives both pixels of a pair the same block. Pixel (5, 3) is in
            // block (2, 1) and gets red 80, green 70, blue 160 and, with alpha, 95. With bx up to
            // 7 and by up to 3 the channels stay within 15 to 255 or less, so the casts lose
            // nothing.
            const RwInt32 bx = x / 2;
            const RwInt32 by = y / 2;
            row[x] = {static_cast<RwUInt8>(bx * 32 + 16), static_cast<RwUInt8>(by * 60 + 10),
                      static_cast<RwUInt8>(200 - bx * 20), static_cast<RwUInt8>(alpha ? by * 80 + 15 : 255)};
        }
    }
    return image;
}

// Copies the raster into a new 32-bit image, which the caller must destroy. For a cube raster the
// face selected at the time is the one read, which the cube test relies on.
RwImage *ReadBack(RwRaster *raster)
{
    RwImage *const image = RwImageCreate(raster->width, raster->height, 32);
    RwImageAllocatePixels(image);
    EXPECT_NE(RwImageSetFromRaster(image, raster), nullptr);
    return image;
}

RwRGBA PixelAt(const RwImage *image, RwInt32 x, RwInt32 y)
{
    return reinterpret_cast<const RwRGBA *>(image->cpPixels + y * image->stride)[x];
}

// Alpha is part of the comparison, so a conversion that dropped it would be caught even if the
// visible colour were right.
bool SameColour(const RwRGBA &a, const RwRGBA &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Raw pixel values of one level of a texture raster, as the device stores them.
std::vector<RwUInt32> LevelValues(RwRaster *raster, RwUInt8 level)
{
    // Returns the texels row by row and then the width as one extra last element, so a level of w
    // x h gives w * h + 1 values. A failed lock gives an empty vector, which the size checks of
    // the caller turn into a test failure.
    std::vector<RwUInt32> values;
    const RwUInt8 *const pixels = RwRasterLock(raster, level, rwRASTERLOCKREAD);
    if (!pixels) {
        return values;
    }
    // While a level is locked, the raster's width, height and stride describe that level, so the
    // loops fit level 1 without any shifting. The width must therefore also be stored before the
    // unlock.
    const RwInt32 bytes = raster->depth / 8;
    for (RwInt32 y = 0; y < raster->height; ++y) {
        for (RwInt32 x = 0; x < raster->width; ++x) {
            RwUInt32 v = 0;
            // Copies just the bytes of one texel into the low end of a zeroed value, so 16-bit and
            // 32-bit formats can share this code.
            std::memcpy(&v, pixels + y * raster->stride + x * bytes, static_cast<size_t>(bytes));
            values.push_back(v);
        }
    }
    values.push_back(static_cast<RwUInt32>(raster->width));
    RwRasterUnlock(raster);
    return values;
}

}  // namespace

TEST_F(RasterFormatTest, ConversionToMipLevelsKeepsThePicture)
{
    // The cases walk down the driver's order of preference. With alpha on a deep display it is
    // 8888, then 4444, then 1555; on a shallow one it starts at 4444. Opaque pictures take 888, or
    // 565 if the display is shallow or 888 is missing.
    struct Case {
        const char *name;
        gfx::ProfileKind profile;
        RwUInt32 desktop;
        std::vector<RwUInt32> missing;
        RwInt32 source;  // type and format of the raster converted
        bool alpha;
        RwInt32 converted;
    } cases[] = {
        {"palettised, opaque",
         gfx::ProfileKind::Minimal,
         gfx::FMT_X8R8G8B8,
         {},
         rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888,
         false,
         rwRASTERFORMAT888},
        {"alpha, deep display",
         gfx::ProfileKind::Full,
         gfx::FMT_X8R8G8B8,
         {},
         rwRASTERTYPETEXTURE | rwRASTERFORMAT4444,
         true,
         rwRASTERFORMAT8888},
        {"alpha, no 8888",
         gfx::ProfileKind::Full,
         gfx::FMT_X8R8G8B8,
         {gfx::FMT_A8R8G8B8},
         rwRASTERTYPETEXTURE | rwRASTERFORMAT1555,
         true,
         rwRASTERFORMAT4444},
        {"alpha, neither 8888 nor 4444",
         gfx::ProfileKind::Full,
         gfx::FMT_X8R8G8B8,
         {gfx::FMT_A8R8G8B8, gfx::FMT_A4R4G4B4},
         rwRASTERTYPENORMAL | rwRASTERFORMAT1555,
         true,
         rwRASTERFORMAT1555},
        {"opaque, shallow display",
         gfx::ProfileKind::Minimal,
         gfx::FMT_R5G6B5,
         {},
         rwRASTERTYPETEXTURE | rwRASTERFORMAT888,
         false,
         rwRASTERFORMAT565},
        {"alpha, shallow display",
         gfx::ProfileKind::Minimal,
         gfx::FMT_R5G6B5,
         {},
         rwRASTERTYPETEXTURE | rwRASTERFORMAT8888,
         true,
         rwRASTERFORMAT4444},
        {"opaque, no 888",
         gfx::ProfileKind::Full,
         gfx::FMT_X8R8G8B8,
         {gfx::FMT_X8R8G8B8},
         rwRASTERTYPETEXTURE | rwRASTERFORMAT565,
         false,
         rwRASTERFORMAT565},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenWith(c.profile, c.desktop, c.missing);
        RwRaster *const raster = RwRasterCreate(16, 8, 0, c.source);
        ASSERT_NE(raster, nullptr);
        RwImage *const picture = BlockImage(c.alpha);
        ASSERT_NE(RwRasterSetFromImage(raster, picture), nullptr);
        // Read from the raster and not taken from the picture, because storing the picture in 1555
        // or a palette may already have changed it. The conversion answers only for what the
        // raster held.
        RwImage *const before = ReadBack(raster);
        // Puts the raster on stage 0 first, so the conversion replaces a texture that the driver
        // remembers as bound.
        ASSERT_TRUE(RwD3D9SetTextureRaster(raster, 0));

        ASSERT_TRUE(RwD3D9RasterConvertToMipmapped(raster));
        EXPECT_NO_ENGINE_ERROR();
        const RwInt32 format = RwRasterGetFormat(raster);
        EXPECT_EQ(format & rwRASTERFORMATPIXELFORMATMASK, c.converted);
        EXPECT_EQ(format & (rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP),
                  rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
        EXPECT_EQ(format & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4), 0);
        // The conversion may change the format but not the type, so a normal-map raster stays one.
        EXPECT_EQ(RwRasterGetType(raster), c.source & rwRASTERTYPEMASK);
        const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
        EXPECT_EQ(ext->d3dFormat, rwD3D9EngineFormatInfo(c.converted)->d3dFormat);
        EXPECT_EQ(ext->alpha != 0, c.alpha);
        EXPECT_EQ(ext->palette, nullptr);
        EXPECT_EQ(raster->width, 16);
        EXPECT_EQ(raster->height, 8);
        EXPECT_EQ(rwD3D9VideoMemoryRasterListContains(raster), false);  // managed now

        // Every pixel as the new format stores the one read before.
        const RwD3D9PixelPacker pack = RwD3D9GetPixelPacker(ext->d3dFormat);
        const RwD3D9PixelUnpacker unpack = RwD3D9GetPixelUnpacker(ext->d3dFormat);
        ASSERT_NE(pack, nullptr);
        ASSERT_NE(unpack, nullptr);
        RwImage *const after = ReadBack(raster);
        for (RwInt32 y = 0; y < 8; ++y) {
            for (RwInt32 x = 0; x < 16; ++x) {
                // Packing and unpacking the earlier pixel gives the rounding that the new format
                // imposes, so the comparison can be exact even when 8888 shrinks to 4444.
                ASSERT_TRUE(SameColour(PixelAt(after, x, y), unpack(pack(PixelAt(before, x, y))))) << x << "," << y;
            }
        }
        // Mip levels: built by the device, or by the driver from level 0 at once.
        if (ext->automipmap & 0x0F) {
            EXPECT_EQ(rwD3D9ExtTexture(ext)->Usage() & gfx::USAGE_AUTOGENMIPMAP, gfx::USAGE_AUTOGENMIPMAP);
        } else {
            // 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make five levels.
            EXPECT_EQ(RwRasterGetNumLevels(raster), 5);
            const std::vector<RwUInt32> top = LevelValues(raster, 0);
            const std::vector<RwUInt32> next = LevelValues(raster, 1);
            ASSERT_EQ(top.size(), 16u * 8u + 1u);
            ASSERT_EQ(next.size(), 8u * 4u + 1u);
            EXPECT_EQ(next.back(), 8u);
            for (RwUInt32 y = 0; y < 4; ++y) {
                for (RwUInt32 x = 0; x < 8; ++x) {
                    // Each texel is compared with the top left one of its 2 x 2 block. For x = 3,
                    // y = 1 that is next[11] against top[38], texel (6, 2). The block has a single
                    // colour, so averaging it must give exactly that value.
                    ASSERT_EQ(next[y * 8 + x], top[y * 2 * 16 + x * 2]) << x << "," << y;
                }
            }
        }
        // The stage that showed the old texture binds the new one when asked again.
        Log().Clear();
        // The raster is the same pointer as before, so a driver that compared only rasters would
        // skip the call and leave the stage without the new texture. Exactly one SetTexture with
        // the new texture shows that the remembered binding was dropped.
        ASSERT_TRUE(RwD3D9SetTextureRaster(raster, 0));
        EXPECT_EQ(Log().Count("SetTexture", {0, reinterpret_cast<uintptr_t>(ext->texture)}), 1u) << Log().Dump();
        // Takes the raster off the stage before it is destroyed.
        RwD3D9SetTextureRaster(nullptr, 0);

        for (RwImage *image : {picture, before, after}) {
            RwImageDestroy(image);
        }
        RwRasterDestroy(raster);
        TearDown();
        started = opened = initialised = false;
    }
}

TEST_F(RasterFormatTest, ConversionToMipLevelsKeepsEveryCubeFace)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    RwRaster *const cube = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT565 | rwRASTERDONTALLOCATE);
    ASSERT_NE(cube, nullptr);
    // Supplies the cube texture that the raster was created without.
    ASSERT_TRUE(RwD3D9CubeRasterCreateTexture(cube, gfx::FMT_R5G6B5, 1));
    RwImage *const face = RwImageCreate(8, 8, 32);
    RwImageAllocatePixels(face);
    auto colourOf = [](RwInt32 f) {
        // Gives each face its own colour: face 0 has red 0 and green 255, face 5 has red 200 and
        // green 55. A face that was skipped or copied from another would stand out.
        return RwRGBA{static_cast<RwUInt8>(f * 40), static_cast<RwUInt8>(255 - f * 40), 128, 255};
    };
    for (RwInt32 f = 0; f < 6; ++f) {
        for (RwInt32 i = 0; i < 64; ++i) {
            reinterpret_cast<RwRGBA *>(face->cpPixels + (i / 8) * face->stride)[i % 8] = colourOf(f);
        }
        RwD3D9RasterSetCubeFace(cube, f);
        ASSERT_NE(RwRasterSetFromImage(cube, face), nullptr);
    }
    // Leaves one face selected in the middle of the range, so a conversion that handled just the
    // selected face, or began at it, would lose others.
    RwD3D9RasterSetCubeFace(cube, 2);

    ASSERT_TRUE(RwD3D9RasterConvertToMipmapped(cube));
    const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(cube);
    EXPECT_TRUE(RwD3D9RasterIsCubeRaster(cube));
    EXPECT_EQ(ext->texture->GetType(), static_cast<RwUInt32>(gfx::RTYPE_CUBETEXTURE));
    EXPECT_EQ(RwRasterGetFormat(cube) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT888);
    EXPECT_GT(rwD3D9ExtTexture(ext)->StoredLevels(), 1u);
    const RwD3D9PixelUnpacker unpack565 = RwD3D9GetPixelUnpacker(gfx::FMT_R5G6B5);
    const RwD3D9PixelPacker pack565 = RwD3D9GetPixelPacker(gfx::FMT_R5G6B5);
    for (RwInt32 f = 0; f < 6; ++f) {
        RwD3D9RasterSetCubeFace(cube, f);
        RwImage *const back = ReadBack(cube);
        // The source held 565, so the expected colour goes through 565 once; widening it to 888
        // adds no further loss. The face has a single colour, so one texel away from the corner is
        // enough.
        EXPECT_TRUE(SameColour(PixelAt(back, 5, 6), unpack565(pack565(colourOf(f))))) << f;
        RwImageDestroy(back);
    }
    RwImageDestroy(face);
    RwRasterDestroy(cube);
}

TEST_F(RasterFormatTest, ConversionToMipLevelsLeavesWhatItCannotConvert)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    RwRaster *const raster = RwRasterCreate(16, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // Remembered so that the end of the test can show that none of the refused calls replaced the
    // texture.
    gfx::Resource *const texture = RwD3D9RasterExtGet(raster)->texture;

    // Only whole rasters: a sub-raster shares its parent's texture.
    RwRaster *const sub = RwRasterCreate(0, 0, 0, rwRASTERTYPETEXTURE | rwRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    RwRect rect = {0, 0, 8, 8};
    ASSERT_NE(RwRasterSubRaster(sub, raster, &rect), nullptr);
    // Replacing the shared texture through the sub-raster would pull it away from the parent.
    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(sub));
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRasterDestroy(sub);

    // Nor while it is locked.
    ASSERT_NE(RwRasterLock(raster, 0, rwRASTERLOCKREAD), nullptr);
    // The caller still holds a pointer into the old texture's memory, so the conversion must
    // refuse and post a lock error instead of replacing it.
    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(raster));
    EXPECT_ENGINE_ERROR(0, rwERRORLOCK);
    RwRasterUnlock(raster);

    // Depth and camera rasters are not textures.
    RwRaster *const depth = RwRasterCreate(16, 16, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(depth, nullptr);
    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(depth));
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRasterDestroy(depth);

    // Compressed pixels cannot be read into an image.
    RwRaster *const dxt = RwD3D9RasterCreateFromFormat(16, 16, gfx::FMT_DXT1, rwRASTERTYPETEXTURE);
    ASSERT_NE(dxt, nullptr);
    gfx::Resource *const dxtTexture = RwD3D9RasterExtGet(dxt)->texture;
    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(dxt));
    // Which error is posted is left open here; it is taken so that it does not linger into the
    // later checks. What matters is that the texture and the compressed flag are as before.
    TakeError();
    EXPECT_EQ(RwD3D9RasterExtGet(dxt)->texture, dxtTexture);
    EXPECT_TRUE(RwD3D9RasterIsCompressed(dxt));
    RwRasterDestroy(dxt);

    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(nullptr));
    TakeError();
    // The raster has been refused once through its sub-raster and once while locked, and must
    // still have its first texture and plain 8888 without mip flags.
    EXPECT_EQ(RwD3D9RasterExtGet(raster)->texture, texture);
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT8888);
    RwRasterDestroy(raster);
}

TEST_F(RasterFormatTest, FailedConversionToMipLevelsKeepsTheRasterWhole)
{
    // A 16-bit display without 4444 or 1555 textures: the 1555 chosen for alpha cannot be made.
    OpenWith(gfx::ProfileKind::Minimal, gfx::FMT_R5G6B5, {gfx::FMT_A4R4G4B4, gfx::FMT_A1R5G5B5});
    RwRaster *const raster = RwRasterCreate(16, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    RwImage *const picture = BlockImage(true);
    // The source format 8888 is still available on this device, so the picture can be stored; it
    // is only the target of the conversion that is missing.
    ASSERT_NE(RwRasterSetFromImage(raster, picture), nullptr);
    gfx::Resource *const texture = RwD3D9RasterExtGet(raster)->texture;
    Log().Clear();
    EXPECT_FALSE(RwD3D9RasterConvertToMipmapped(raster));
    TakeError();
    // The log was cleared just before the call, so a count of zero means that the failure was
    // found before any new texture was created.
    EXPECT_EQ(Log().Count("CreateTexture"), 0u);
    EXPECT_EQ(RwD3D9RasterExtGet(raster)->texture, texture);
    EXPECT_EQ(RwRasterGetFormat(raster), rwRASTERFORMAT8888);
    EXPECT_EQ(raster->depth, 32);
    RwImage *const back = ReadBack(raster);
    // Pixel (9, 5) lies in block (4, 2), with red 144 and alpha 175. 8888 stores it exactly, so it
    // can be compared with the picture without any rounding.
    EXPECT_TRUE(SameColour(PixelAt(back, 9, 5), PixelAt(picture, 9, 5)));
    RwImageDestroy(back);
    RwImageDestroy(picture);
    RwRasterDestroy(raster);
}

TEST_F(RasterFormatTest, ConvertedCameraTextureStaysOnTheResetList)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    RwRaster *const target = RwRasterCreate(16, 16, 0, rwRASTERTYPECAMERATEXTURE);
    ASSERT_NE(target, nullptr);
    // The count already includes the target. It must be the same after the conversion: one less
    // would mean that the raster was dropped from the list, one more that it was entered twice.
    const RwInt32 listed = rwD3D9VideoMemoryRasterListCount();
    ASSERT_TRUE(rwD3D9VideoMemoryRasterListContains(target));

    ASSERT_TRUE(RwD3D9RasterConvertToMipmapped(target));
    EXPECT_EQ(RwRasterGetType(target), rwRASTERTYPECAMERATEXTURE);
    EXPECT_EQ(RwRasterGetFormat(target) & rwRASTERFORMATMIPMAP, rwRASTERFORMATMIPMAP);
    const RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(target);
    // The new texture must still be usable as a render target, or the camera texture could no
    // longer be drawn into.
    EXPECT_EQ(rwD3D9ExtTexture(ext)->Usage() & gfx::USAGE_RENDERTARGET, gfx::USAGE_RENDERTARGET);
    EXPECT_TRUE(rwD3D9VideoMemoryRasterListContains(target));
    EXPECT_EQ(rwD3D9VideoMemoryRasterListCount(), listed);

    // Rebuilt after a reset like any other render target.
    RwD3D9DeviceReleaseVideoMemory();
    EXPECT_EQ(ext->texture, nullptr);
    ASSERT_TRUE(gfx::Succeeded(Device()->Reset(&rwD3D9Device.present)));
    EXPECT_TRUE(RwD3D9DeviceRestoreVideoMemory());
    // The extension record stays with the raster throughout; just its texture pointer goes to null
    // and comes back, which is why ext can be used across the reset.
    EXPECT_NE(ext->texture, nullptr);
    RwRasterDestroy(target);
    // Destroying the raster takes its single entry off the list, so a later reset does not try to
    // rebuild a raster that is gone.
    EXPECT_EQ(rwD3D9VideoMemoryRasterListCount(), listed - 1);
}
