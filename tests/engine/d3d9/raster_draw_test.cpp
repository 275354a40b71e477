// Rasters drawn into the raster context and rectangles cleared, through the standard functions.
#include "tests/engine/d3d9/draw_fixture.h"

#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_draw.h"
#include "engine/d3d9/d3d9_render_state.h"

using namespace d3d9_test;

namespace {

// Pattern hands back an unlocked raster that the calling test owns and destroys. PatternColour is
// the one formula behind both the texels written and the pixels expected, so a change to it moves
// both sides of the comparison together.
class RasterDrawTest : public DrawTest {
protected:
    // A 16 x 8 texture whose texel (x, y) has red 16 x, green 32 y and blue 200.
    RwRaster *Pattern()
    {
        RwRaster *const texture = RwRasterCreate(16, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
        EXPECT_NE(texture, nullptr);
        RwUInt8 *const pixels = RwRasterLock(texture, 0, rwRASTERLOCKWRITE);
        EXPECT_NE(pixels, nullptr);
        for (int y = 0; y < 8; ++y) {
            // The stride counts bytes and may exceed 16 * 4, so the row address is worked out on
            // the byte pointer and cast to 32-bit texels afterwards.
            auto *const row = reinterpret_cast<RwUInt32 *>(pixels + y * texture->stride);
            for (int x = 0; x < 16; ++x) {
                row[x] = PatternColour(x, y);
            }
        }
        RwRasterUnlock(texture);
        return texture;
    }
    static RwUInt32 PatternColour(int x, int y)
    {
        // The largest channel values are 16 * 15 = 240 and 32 * 7 = 224, so neither spills into
        // its neighbour. Texel (3, 2) gives 0xFF3040C8. Alpha is full so that the value can be
        // compared directly with a frame pixel.
        return 0xFF000000u | (RwUInt32(16 * x) << 16) | (RwUInt32(32 * y) << 8) | 200u;
    }
};

// A slot that the driver had not filled would still hold the do-nothing function, so each
// installed entry is compared with the same slot of a table known to hold nothing else.
TEST_F(RasterDrawTest, TheStandardFunctionsAreTheDriversNow)
{
    OpenCamera();
    const RwStandardFunctions &table = RWSRCGLOBAL(stdFunc);
    for (const RwStandardFunctionId id : {rwSTANDARDRASTERCLEARRECT, rwSTANDARDRASTERCLEAR, rwSTANDARDRASTERRENDER,
                                          rwSTANDARDRASTERRENDERSCALED, rwSTANDARDRASTERRENDERFAST}) {
        RwStandardFunctions defaults = {};
        RwD3D9DeviceGetStandards(&defaults, rwSTANDARDNUMOFSTANDARD - 1);  // a short table: all do-nothing
        EXPECT_NE(table.fn[id], defaults.fn[id]) << id;
    }
}

TEST_F(RasterDrawTest, ARasterLandsAtItsPositionTexelForPixel)
{
    OpenCamera();
    RwRaster *const texture = Pattern();
    Begin({0, 0, 0, 255});
    // The raster context is the destination of the draw, and the position given to RwRasterRender
    // counts from its corner. It is popped again before End so that the next user of the context
    // stack finds it as it was.
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    ASSERT_NE(RwRasterRender(texture, 30, 20), nullptr);
    RwRasterPopContext();
    const gfx::Image frame = End();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            // An exact match for all 128 texels rules out filtering and a half-pixel shift, since
            // neighbouring texels differ by 16 in red or 32 in green and a blend would show.
            ASSERT_EQ(frame.At(30 + x, 20 + y), PatternColour(x, y)) << x << "," << y;
        }
    }
    // The raster covers x 30 to 45 and y 20 to 27. These three pixels are the first ones to the
    // left, to the right and below, and must keep the black of the background.
    EXPECT_EQ(frame.At(29, 20), 0xFF000000u);
    EXPECT_EQ(frame.At(46, 20), 0xFF000000u);
    EXPECT_EQ(frame.At(30, 28), 0xFF000000u);
    RwRasterDestroy(texture);
}

TEST_F(RasterDrawTest, AScaledRasterFillsItsRectangle)
{
    OpenCamera();
    // Four solid 8 x 8 blocks: inside each, linear filtering leaves the block's colour.
    RwRaster *const texture = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    // Indexed as [row][column]: red and green on top, blue and yellow below. Texel (9, 3) falls in
    // blocks[0][1], green.
    const RwUInt32 blocks[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFF00u}};
    RwUInt8 *const pixels = RwRasterLock(texture, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            reinterpret_cast<RwUInt32 *>(pixels + y * texture->stride)[x] = blocks[y / 8][x / 8];
        }
    }
    RwRasterUnlock(texture);
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    // 16 texels spread over 64 pixels across and over 32 down, so the scale is 4 one way and 2 the
    // other. Unequal factors would show up a mix-up of width and height.
    RwRect rect = {100, 50, 64, 32};
    // A known filter value is set before the draw so that the check at the end can tell whether it
    // came back. The log is cleared after this call, so nothing recorded for it can count as the
    // draw's own sampler change.
    RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void *>(uintptr_t(1)));
    Log().Clear();
    ASSERT_NE(RwRasterRenderScaled(texture, &rect), nullptr);
    RwRasterPopContext();
    const gfx::Image frame = End();
    // Each block covers 32 x 16 pixels; 4 pixels next to a block edge may mix.
    for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 2; ++bx) {
            for (int y = 4; y < 12; ++y) {
                for (int x = 4; x < 28; ++x) {
                    // Block (1, 0) starts at pixel (132, 50), and the part compared runs over x
                    // 136 to 159 and y 54 to 61, clear of the edges where two colours meet.
                    ASSERT_EQ(frame.At(100 + bx * 32 + x, 50 + by * 16 + y), blocks[by][bx]) << bx << by << x << y;
                }
            }
        }
    }
    // The rectangle ends at x 163 and y 81, so these points lie one pixel outside it on the left,
    // right and bottom.
    EXPECT_EQ(frame.At(99, 60), 0xFF000000u);
    EXPECT_EQ(frame.At(164, 60), 0xFF000000u);
    EXPECT_EQ(frame.At(120, 82), 0xFF000000u);
    // A scaled draw filters linearly, then the filter is put back.
    EXPECT_GE(Log().Count("SetSamplerState", {0, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR}), 1u);
    RwUInt32 filter = 0;
    RwRenderStateGet(rwRENDERSTATETEXTUREFILTER, &filter);
    EXPECT_EQ(filter, 1u);
    RwRasterDestroy(texture);
}

// A draw the driver refuses gives null, with the driver's error posted, from all three forms.
TEST_F(RasterDrawTest, ARefusedDrawIsReportedAsAFailure)
{
    OpenCamera();
    // The raster's type is what makes the driver refuse it as a source, so it needs no storage of
    // its own.
    RwRaster *const depth = RwRasterCreate(16, 8, 0, rwRASTERTYPEZBUFFER | rwRASTERDONTALLOCATE);
    ASSERT_NE(depth, nullptr);
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    RwError error = {};
    RwErrorGet(&error);  // nothing pending before the draws
    RwRect rect = {0, 0, 32, 16};
    // The entries of a braced list are evaluated from left to right, so all three draws run here,
    // while the context is still pushed. Their results are kept and judged after the frame has
    // been closed.
    const std::vector<std::pair<const char *, RwRaster *>> results = {
        {"render", RwRasterRender(depth, 0, 0)},
        {"fast", RwRasterRenderFast(depth, 0, 0)},
        {"scaled", RwRasterRenderScaled(depth, &rect)},
    };
    RwRasterPopContext();
    End();
    for (const auto &[form, result] : results) {
        EXPECT_EQ(result, nullptr) << form;
    }
    RwErrorGet(&error);
    EXPECT_EQ(error.pluginID, rwCOREPLUGINID);
    EXPECT_EQ(error.errorCode, rwERRORDRIVER);
    RwRasterDestroy(depth);
}

TEST_F(RasterDrawTest, RenderStatesComeBackAfterADraw)
{
    OpenCamera();
    RwRaster *const texture = Pattern();
    Begin({0, 0, 0, 255});
    // Reads a state through the public getter, so the comparisons below see what a caller of the
    // engine would see.
    auto state = [](RwRenderState which) {
        RwUInt32 value = 0;
        RwRenderStateGet(which, &value);
        return value;
    };
    RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void *>(uintptr_t(2)));
    RwRenderStateSet(rwRENDERSTATETEXTUREADDRESSU, reinterpret_cast<void *>(uintptr_t(1)));
    // The values are read back instead of repeating the numbers just set, so the test compares the
    // state before the draw with the state after it, whatever form the getter reports.
    const RwUInt32 filter = state(rwRENDERSTATETEXTUREFILTER);
    const RwUInt32 address = state(rwRENDERSTATETEXTUREADDRESSU);
    const RwUInt32 vertexAlpha = state(rwRENDERSTATEVERTEXALPHAENABLE);
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    ASSERT_NE(RwRasterRenderFast(texture, 0, 0), nullptr);
    RwRasterPopContext();
    EXPECT_EQ(state(rwRENDERSTATETEXTUREFILTER), filter);
    EXPECT_EQ(state(rwRENDERSTATETEXTUREADDRESSU), address);
    EXPECT_EQ(state(rwRENDERSTATEVERTEXALPHAENABLE), vertexAlpha);
    // Starts as the texture, so a getter that left the variable untouched would fail the null
    // check. Null also means that the draw has not left its source bound when the texture is
    // destroyed below.
    RwRaster *bound = texture;
    RwRenderStateGet(rwRENDERSTATETEXTURERASTER, &bound);
    EXPECT_EQ(bound, nullptr);
    End();
    RwRasterDestroy(texture);
}

TEST_F(RasterDrawTest, DrawingADepthRasterIsRefused)
{
    OpenCamera();
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    RwRect rect = {0, 0, 0, 0};
    // Calls the driver's own function with the fixture's depth raster, which lets the test check
    // the return value and the driver's message directly.
    EXPECT_FALSE(RwD3D9RasterRenderGeneric(depth, &rect, 0, 1));
    EXPECT_ENGINE_ERROR(1, rwERRORDRIVER);
    EXPECT_STREQ(RwD3D9GetLastErrorMessage(), "SRC, DST Raster render combination not supported");
    // A null source fails as well, but without posting an error, so a caller has to look at the
    // result and not just at the error state.
    EXPECT_FALSE(RwD3D9RasterRenderGeneric(nullptr, &rect, 0, 1));
    EXPECT_NO_ENGINE_ERROR();
    RwRasterPopContext();
}

TEST_F(RasterDrawTest, ClearingARectangleOfTheCameraRaster)
{
    OpenCamera();
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwRasterPushContext(raster), nullptr);
    RwRect rect = {40, 30, 20, 10};
    // The colour is given in the same layout as a frame pixel, alpha in the top byte. The cast is
    // there because the parameter is signed.
    ASSERT_TRUE(RwRasterClearRect(&rect, static_cast<RwInt32>(0xFF2040C0u)));
    RwRasterPopContext();
    const gfx::Image frame = End();
    for (int y = 25; y < 45; ++y) {
        for (int x = 35; x < 65; ++x) {
            // The rectangle covers x 40 to 59 and y 30 to 39. The window scanned is five pixels
            // wider on each side, so a clear that is too large is caught as well as one that is
            // too small.
            const bool inside = x >= 40 && x < 60 && y >= 30 && y < 40;
            ASSERT_EQ(frame.At(x, y), inside ? 0xFF2040C0u : 0xFF000000u) << x << "," << y;
        }
    }
}

TEST_F(RasterDrawTest, ClearingASubRasterStaysInsideIt)
{
    OpenCamera();
    // Gets no pixels of its own; RwRasterSubRaster makes it a 50 x 40 window onto the camera
    // raster at (200, 100).
    RwRaster *const sub = RwRasterCreate(50, 40, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRect area = {200, 100, 50, 40};
    ASSERT_NE(RwRasterSubRaster(sub, raster, &area), nullptr);
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwRasterPushContext(sub), nullptr);
    RwRect rect = {-10, -10, 1000, 1000};  // clipped to the context
    ASSERT_TRUE(RwRasterClearRect(&rect, static_cast<RwInt32>(0xFFFFFFFFu)));
    // Grey goes over the white of the first clear. Grey in the corners shows that this one reaches
    // the whole context, and black just outside shows that neither clear went past it.
    ASSERT_TRUE(RwRasterClear(static_cast<RwInt32>(0xFF808080u)));
    RwRasterPopContext();
    const gfx::Image frame = End();
    // The window's corners are (200, 100) and (249, 139); the three black points lie one pixel to
    // the left, to the right and below.
    EXPECT_EQ(frame.At(200, 100), 0xFF808080u);
    EXPECT_EQ(frame.At(249, 139), 0xFF808080u);
    EXPECT_EQ(frame.At(199, 100), 0xFF000000u);
    EXPECT_EQ(frame.At(250, 139), 0xFF000000u);
    EXPECT_EQ(frame.At(249, 140), 0xFF000000u);
    RwRasterDestroy(sub);
}

TEST_F(RasterDrawTest, ClearingAManagedSixteenBitTextureWritesTheLowHalf)
{
    OpenCamera();
    RwRaster *const texture = RwRasterCreate(8, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    ASSERT_NE(texture, nullptr);
    // The texture itself is the context here, so the result is read back through a lock and not
    // from a frame.
    ASSERT_NE(RwRasterPushContext(texture), nullptr);
    RwRect rect = {2, 1, 3, 2};
    ASSERT_TRUE(RwRasterClearRect(&rect, 0x1234ABCD));
    RwRasterPopContext();
    const RwUInt8 *const pixels = RwRasterLock(texture, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Texels are two bytes wide, so the byte offset of the row is added before the cast.
            const RwUInt16 value = reinterpret_cast<const RwUInt16 *>(pixels + y * texture->stride)[x];
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            if (inside) {
                EXPECT_EQ(value, 0xABCD) << x << "," << y;
            } else {
                // The texture was never filled, so its other texels are only required to differ
                // from the clear value, not to hold a particular one.
                EXPECT_NE(value, 0xABCD) << x << "," << y;
            }
        }
    }
    RwRasterUnlock(texture);
    RwRasterDestroy(texture);
}

TEST_F(RasterDrawTest, ClearingAPalettisedTextureWritesTheNearestEntry)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // the profile with 8-bit palettised textures
    OpenCamera(setup);
    RwRaster *const texture = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(texture, nullptr);
    RwRGBA *const palette = reinterpret_cast<RwRGBA *>(RwRasterLockPalette(texture, rwRASTERLOCKWRITE));
    ASSERT_NE(palette, nullptr);
    // All other entries are opaque black, so entries 3 and 7 are the only ones that resemble the
    // colours cleared below.
    for (int i = 0; i < 256; ++i) {
        palette[i] = {0, 0, 0, 255};
    }
    palette[3] = {200, 10, 10, 255};
    palette[7] = {10, 200, 10, 255};
    RwRasterUnlockPalette(texture);
    ASSERT_NE(RwRasterPushContext(texture), nullptr);
    // Packs red into the lowest byte, the reverse of the frame pixels in the other tests: {200,
    // 10, 10, 255} becomes 0xFF0A0AC8.
    auto value = [](RwRGBA c) {
        return static_cast<RwInt32>(RwUInt32(c.red) | (RwUInt32(c.green) << 8) | (RwUInt32(c.blue) << 16) |
                                    (RwUInt32(c.alpha) << 24));
    };
    RwRect top = {0, 0, 4, 2};
    RwRect bottom = {0, 2, 4, 2};
    ASSERT_TRUE(RwRasterClearRect(&top, value({200, 10, 10, 255})));     // in the palette
    // The colour is off entry 7 by 20, 10 and 10, off entry 3 by 170, 180 and 10, and off black by
    // 30, 190 and 20.
    ASSERT_TRUE(RwRasterClearRect(&bottom, value({30, 190, 20, 255})));  // nearest: entry 7
    RwRasterPopContext();
    const RwUInt8 *const pixels = RwRasterLock(texture, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    // One byte per texel holds the palette index. The first and last texel of each half are
    // checked, so the boundary between rows 1 and 2 is covered too.
    EXPECT_EQ(pixels[0], 3);
    EXPECT_EQ(pixels[1 * texture->stride + 3], 3);
    EXPECT_EQ(pixels[2 * texture->stride + 0], 7);
    EXPECT_EQ(pixels[3 * texture->stride + 3], 7);
    RwRasterUnlock(texture);
    RwRasterDestroy(texture);
}

// What has no pixels to clear, or no context or rectangle to clear or draw into, fails: an
// 8-bit raster without a palette (a luminance texture) and a texture raster without its
// Direct3D texture post the raster-format error; a raster destroyed while it is the context
// stops being it.
TEST_F(RasterDrawTest, ClearsAndDrawsWithoutPixelsContextOrRectangleFail)
{
    OpenCamera();
    RwRect rect = {0, 0, 2, 2};
    RwRaster *const luminance = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATLUM8);
    ASSERT_NE(luminance, nullptr);
    ASSERT_EQ(luminance->depth, 8);
    RwUInt8 *pixels = RwRasterLock(luminance, 0, rwRASTERLOCKWRITE);
    ASSERT_NE(pixels, nullptr);
    // A marker that differs from the bytes of the clear value, so a clear that failed but still
    // wrote would be noticed.
    pixels[0] = 0x5A;
    RwRasterUnlock(luminance);
    // Drops any error left by the set-up, so the one taken after the clear belongs to the clear.
    TakeError();
    ASSERT_NE(RwRasterPushContext(luminance), nullptr);
    EXPECT_FALSE(RwD3D9RasterClearGeneric(&rect, 0x7F7F7F7F));
    RwRasterPopContext();
    EXPECT_TRUE(engine_test::ErrorIs(TakeError(), 0, rwERRORRASTERFORMAT));
    pixels = RwRasterLock(luminance, 0, rwRASTERLOCKREAD);
    EXPECT_EQ(pixels[0], 0x5A);
    RwRasterUnlock(luminance);

    RwRaster *const empty = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERDONTALLOCATE);
    ASSERT_NE(empty, nullptr);
    // Sets the context directly in the driver, so there is no push to undo when the raster is
    // destroyed below.
    ASSERT_TRUE(RwD3D9SetRasterContext(empty, nullptr, 0));
    EXPECT_FALSE(RwD3D9RasterClearGeneric(&rect, 0));
    EXPECT_TRUE(engine_test::ErrorIs(TakeError(), 0, rwERRORRASTERFORMAT));
    // A context is still set here, so the missing rectangle alone makes these two calls fail.
    EXPECT_FALSE(RwD3D9RasterClearGeneric(nullptr, 0));
    EXPECT_FALSE(RwD3D9RasterRenderGeneric(luminance, nullptr, 0, 1));
    // Destroyed on purpose while it is the context. The driver must forget it, or the calls below
    // would work on a freed raster.
    RwRasterDestroy(empty);
    EXPECT_EQ(RwD3D9GetRasterContext(), nullptr);
    EXPECT_FALSE(RwD3D9RasterClearGeneric(&rect, 0));
    EXPECT_FALSE(RwD3D9RasterClear(nullptr, nullptr, 0));
    EXPECT_FALSE(RwD3D9RasterRenderGeneric(luminance, &rect, 0, 1));
    RwRasterDestroy(luminance);
}

}  // namespace
