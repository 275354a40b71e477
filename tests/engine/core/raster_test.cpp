/*
 * Checks the stack of raster contexts, clearing, windows into other rasters, and two calls that
 * work from the raster's own fields. The rasters are created through the fixture's fake device,
 * whose call counter shows whether a function reached the driver. Tests pop what they push and
 * destroy what they create, so the stack is back at its bottom entry when each one ends.
 */
#include "engine/core/raster.h"

#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

class RasterTest : public EngineTest {};

TEST_F(RasterTest, ContextStackPushesAndPopsInOrder)
{
    // With nothing pushed, the current context is a dummy raster without size or storage, not
    // null. Popping back down to it is checked at the end.
    RwRaster *const dummy = RwRasterGetCurrentContext();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->width, 0);
    EXPECT_EQ(dummy->height, 0);
    EXPECT_EQ(dummy->cFlags, rwRASTERDONTALLOCATE);

    RwRaster *const a = RwRasterCreate(8, 8, 32, rwRASTERTYPENORMAL);
    RwRaster *const b = RwRasterCreate(4, 4, 32, rwRASTERTYPENORMAL);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(RwRasterPushContext(a), a);
    EXPECT_EQ(RwRasterPushContext(b), b);
    EXPECT_EQ(RwRasterGetCurrentContext(), b);
    EXPECT_EQ(RwRasterPopContext(), b);
    EXPECT_EQ(RwRasterGetCurrentContext(), a);
    EXPECT_EQ(RwRasterPopContext(), a);
    EXPECT_EQ(RwRasterGetCurrentContext(), dummy);
    RwRasterDestroy(a);
    RwRasterDestroy(b);
}

TEST_F(RasterTest, ContextStackRefusesOverflowAndUnderflow)
{
    // The dummy at the bottom cannot be popped; the refused call leaves it current.
    EXPECT_EQ(RwRasterPopContext(), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RwRasterGetCurrentContext()->cFlags, rwRASTERDONTALLOCATE);

    RwRaster *const raster = RwRasterCreate(2, 2, 32, rwRASTERTYPENORMAL);
    // The dummy takes one slot, so one push fewer than the stack size fits. The same raster may be
    // pushed again and again, and each push needs its own pop.
    for (RwInt32 i = 0; i < rwRASTERCONTEXTSTACKSIZE - 1; ++i) {
        ASSERT_EQ(RwRasterPushContext(raster), raster) << i;
    }
    const RwInt32 calls = device.standardFunctionCalls;
    EXPECT_EQ(RwRasterPushContext(raster), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(device.standardFunctionCalls, calls);  // the driver was not asked
    for (RwInt32 i = 0; i < rwRASTERCONTEXTSTACKSIZE - 1; ++i) {
        ASSERT_EQ(RwRasterPopContext(), raster);
    }
    // Had the refused push left an entry behind, this pop would find it and succeed.
    EXPECT_EQ(RwRasterPopContext(), nullptr);
    RwRasterDestroy(raster);
}

TEST_F(RasterTest, ClearNeedsAPushedContext)
{
    // The dummy cannot be cleared, so the call fails until a raster is pushed.
    EXPECT_FALSE(RwRasterClear(0));
    EXPECT_ENGINE_ERROR(1, 21);
    RwRaster *const raster = RwRasterCreate(2, 2, 32, rwRASTERTYPENORMAL);
    RwRasterPushContext(raster);
    EXPECT_TRUE(RwRasterClear(0));
    RwRasterPopContext();
    RwRasterDestroy(raster);
}

TEST_F(RasterTest, SubRasterOffsetsAddUpAndPointAtTheTopRaster)
{
    RwRaster *const top = RwRasterCreate(64, 64, 32, rwRASTERTYPENORMAL);
    RwRaster *const middle = RwRasterCreate(0, 0, 0, rwRASTERTYPENORMAL | rwRASTERDONTALLOCATE);
    RwRaster *const inner = RwRasterCreate(0, 0, 0, rwRASTERTYPENORMAL | rwRASTERDONTALLOCATE);
    // The fake driver sets no flags of its own: mark the windows as the real driver would.
    middle->cFlags = rwRASTERDONTALLOCATE;
    inner->cFlags = rwRASTERDONTALLOCATE;
    RwRect first = {8, 4, 32, 32};
    RwRect second = {2, 3, 10, 10};
    ASSERT_EQ(RwRasterSubRaster(middle, top, &first), middle);
    ASSERT_EQ(RwRasterSubRaster(inner, middle, &second), inner);
    RwInt16 x = 0;
    RwInt16 y = 0;
    // Offsets are measured from the top raster: x = 8 + 2 = 10 and y = 4 + 3 = 7. The parent of
    // the inner window is likewise the top raster and not the middle one.
    RwRasterGetOffset(inner, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(inner->width, 10);
    EXPECT_EQ(inner->parent, top);
    EXPECT_EQ(middle->parent, top);

    // Only a raster without storage of its own can be a window into another.
    RwRaster *const owner = RwRasterCreate(4, 4, 32, rwRASTERTYPENORMAL);
    EXPECT_EQ(RwRasterSubRaster(owner, top, &first), nullptr);
    // A raster with its own storage is its own parent, and the refused call must leave it so.
    EXPECT_EQ(owner->parent, owner);
    for (RwRaster *r : {inner, middle, owner, top}) {
        RwRasterDestroy(r);
    }
}

TEST_F(RasterTest, LevelCountAndPaletteUnlockNeedNoDriverHelp)
{
    RwRaster *const raster = RwRasterCreate(16, 16, 32, rwRASTERTYPETEXTURE);
    raster->cFormat = rwRASTERFORMAT8888 >> 8;  // the fake driver sets no format
    // Read after creation, so only a driver call made by the level query could change the count.
    const RwInt32 calls = device.standardFunctionCalls;
    EXPECT_EQ(RwRasterGetNumLevels(raster), 1);
    EXPECT_EQ(device.standardFunctionCalls, calls);
    // Unlocking clears the two lock bits and must keep the unrelated gamma bit.
    raster->privateFlags = rwRASTERPALETTELOCKED | rwRASTERPALETTELOCKEDWRITE | rwRASTERGAMMACORRECTED;
    RwRasterUnlockPalette(raster);
    EXPECT_EQ(raster->privateFlags, rwRASTERGAMMACORRECTED);
    RwRasterDestroy(raster);
}

}  // namespace
