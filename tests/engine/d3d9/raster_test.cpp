/*
 * Runs the driver's raster calls on a test device and checks three places for the result: the
 * public raster fields, the driver's extension data and the device itself. Each test first opens
 * the driver with a profile, because palette textures and mip generation depend on it. Most then
 * take a raster through create, lock, unlock and destroy. Locks rewrite the raster's size fields
 * for the chosen level, and unlocking is what sends pixels or palette entries on. The record
 * rwD3D9Device is shared, so a test that edits it puts the old value back.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_video_memory.h"

using namespace d3d9_test;
using engine_test::ErrorIs;

namespace {

class D3D9RasterTest : public DriverTest {
protected:
    void OpenProfile(gfx::ProfileKind profile)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
    }
};

TEST_F(D3D9RasterTest, LockingALevelReportsTheLevelsSize)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwRaster *const raster = RwRasterCreate(64, 32, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    // The longer side decides the count: 64, 32, 16, 8, 4, 2, 1 makes seven levels.
    EXPECT_EQ(RwRasterGetNumLevels(raster), 7);
    // Level 2 halves both sides twice: 64 to 16 and 32 to 8. At four bytes a pixel its stride is
    // 16 * 4 = 64.
    RwUInt8 *const pixels = RwRasterLock(raster, 2, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(raster->width, 16);
    EXPECT_EQ(raster->height, 8);
    EXPECT_EQ(raster->stride, 64);
    // The mask covers the read and the write bit, so equality also proves that a read lock does
    // not set the write bit.
    EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, rwRASTERPIXELLOCKEDREAD);
    RwRasterUnlock(raster);
    // Code that walks the pixels relies on width and height during a lock, so unlocking has to
    // bring back the size of level 0.
    EXPECT_EQ(raster->width, 64);
    EXPECT_EQ(raster->height, 32);
    EXPECT_EQ(raster->cpPixels, nullptr);
    EXPECT_EQ(raster->privateFlags & rwRASTERPIXELLOCKED, 0);
    RwRasterDestroy(raster);
}

TEST_F(D3D9RasterTest, LockTwiceAndUnlockUnlockedAreErrors)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(RwRasterLock(raster, 0, rwRASTERLOCKWRITE), nullptr);
    // The refused lock does not count as a second one: a single unlock releases the raster, and
    // the next unlock finds nothing locked.
    EXPECT_EQ(RwRasterLock(raster, 0, rwRASTERLOCKWRITE), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORLOCK);
    RwRasterUnlock(raster);
    RwRasterUnlock(raster);
    EXPECT_ENGINE_ERROR(0, rwERRORUNLOCK);
    RwRasterDestroy(raster);
}

TEST_F(D3D9RasterTest, ZeroSizeRastersAllocateNothing)
{
    OpenProfile(gfx::ProfileKind::Full);
    for (const RwInt32 type : {rwRASTERTYPETEXTURE, rwRASTERTYPECAMERA, rwRASTERTYPECAMERATEXTURE}) {
        // One side of zero is enough; the height stays 16.
        RwRaster *const raster = RwRasterCreate(0, 16, 0, type);
        ASSERT_NE(raster, nullptr) << type;
        // The caller did not pass the flag. The driver sets it itself, which marks the raster as
        // having no device resource.
        EXPECT_EQ(raster->cFlags, rwRASTERDONTALLOCATE) << type;
        EXPECT_NE(raster->depth, 0) << type;
        EXPECT_EQ(RwD3D9RasterExtGet(raster)->texture, nullptr) << type;
        // A camera raster is listed even with nothing allocated, while the two texture types are
        // not.
        EXPECT_EQ(rwD3D9VideoMemoryRasterListContains(raster), type == rwRASTERTYPECAMERA) << type;
        RwRasterDestroy(raster);
    }
    RwRaster *const raster = RwRasterCreate(4, 0, 0, rwRASTERTYPEZBUFFER | rwRASTERDONTALLOCATE);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->depth, 32);  // the depth buffer's
    RwRasterDestroy(raster);
    rwD3D9Device.zBufferDepth = 0;  // no depth format: nothing sets the depth
    RwRaster *const plain = RwRasterCreate(0, 0, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(plain, nullptr);
    // Creation falls back to 16 bits, so the raster never reports a depth of 0.
    EXPECT_EQ(plain->depth, 16);
    RwRasterDestroy(plain);
    rwD3D9Device.zBufferDepth = 32;
}

TEST_F(D3D9RasterTest, CameraRasterLargerThanTheWindowIsRefused)
{
    OpenProfile(gfx::ProfileKind::Full);
    // One pixel wider than the 640 by 480 window.
    EXPECT_EQ(RwRasterCreate(641, 480, 0, rwRASTERTYPECAMERA), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORDRIVER);
    EXPECT_STREQ(RwD3D9GetLastErrorMessage(), "Camera raster is too big.");
    // The size limit applies to allocation, so the same size passes when nothing is to be
    // allocated.
    RwRaster *const unallocated = RwRasterCreate(641, 480, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    ASSERT_NE(unallocated, nullptr);
    RwRaster *const camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->depth, 32);
    EXPECT_EQ(RwRasterGetFormat(camera), rwRASTERFORMAT8888);  // the full profile's A8R8G8B8 back buffer
    EXPECT_EQ(camera->originalWidth, 640);
    EXPECT_TRUE(rwD3D9VideoMemoryRasterListContains(camera));
    RwRasterDestroy(camera);
    RwRasterDestroy(unallocated);
    // An empty list shows that destroying takes a raster out of it and leaves no stale pointer.
    EXPECT_EQ(rwD3D9VideoMemoryRasterListCount(), 0);
}

TEST_F(D3D9RasterTest, PalettisedTexturesNeedA32BitFormatAndRecycleTheirNumbers)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // the profile with P8 textures
    EXPECT_EQ(RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT565), nullptr);
    RwRaster *const first = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(first, nullptr);
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(first);
    EXPECT_EQ(ext->d3dFormat, static_cast<RwUInt32>(gfx::FMT_P8));
    ASSERT_NE(ext->palette, nullptr);
    // Depth counts the bits of a pixel's index, not those of a palette entry.
    EXPECT_EQ(first->depth, 8);
    EXPECT_TRUE(rwD3D9VideoMemoryRasterListContains(first));
    // Saved now because the extension data goes away with the raster.
    const RwUInt32 number = ext->palette->globalIndex;

    RwUInt8 *const palette = RwRasterLockPalette(first, rwRASTERLOCKWRITE);
    ASSERT_NE(palette, nullptr);
    // Entries take four bytes, so byte 4 is the first byte of entry 1.
    palette[4] = 200;  // entry 1, red
    // With the log empty, the upload counted below can only come from the unlock.
    Log().Clear();
    RwRasterUnlockPalette(first);
    EXPECT_EQ(Log().Count("SetPaletteEntries", {number}), 1u);
    ASSERT_NE(Device()->Palette(number), nullptr);
    EXPECT_EQ((*Device()->Palette(number))[1].red, 200);

    RwRasterDestroy(first);
    RwRaster *const second = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    ASSERT_NE(second, nullptr);
    // Destroying the first raster gave its palette number back, and the next palette takes it
    // although the raster has another size.
    EXPECT_EQ(RwD3D9RasterExtGet(second)->palette->globalIndex, number);
    RwRasterDestroy(second);
}

// Only a raster that has a palette locks one: the palette lock of a colour texture fails with the
// lock error and leaves the raster unlocked.
TEST_F(D3D9RasterTest, ThePaletteOfARasterWithoutOneDoesNotLock)
{
    // This profile does support palettes, so a missing one follows from the raster's format and
    // not from the device.
    OpenProfile(gfx::ProfileKind::Minimal);
    for (const RwInt32 format : {rwRASTERFORMAT888, rwRASTERFORMAT8888, rwRASTERFORMAT565}) {
        SCOPED_TRACE(format);
        RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | format);
        ASSERT_NE(raster, nullptr);
        ASSERT_EQ(RwD3D9RasterExtGet(raster)->palette, nullptr);
        EXPECT_EQ(RwRasterLockPalette(raster, rwRASTERLOCKWRITE), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORLOCK);
        EXPECT_EQ(raster->privateFlags & rwRASTERPALETTELOCKED, 0);
        RwRasterDestroy(raster);
    }
}

TEST_F(D3D9RasterTest, PalettisedCameraTextureIsRefused)
{
    OpenProfile(gfx::ProfileKind::Minimal);
    // The format check refuses 565 palettes first; an 888 palette reaches the type's rule.
    EXPECT_EQ(RwRasterCreate(16, 16, 0, rwRASTERTYPECAMERATEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888), nullptr);
    TakeError();
}

TEST_F(D3D9RasterTest, WritingLevelZeroRebuildsAutomaticMipLevels)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // no device mip generation
    // Sides of 4, 2 and 1 give levels 0 to 2.
    RwRaster *const raster = RwRasterCreate(
        4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(raster, nullptr);
    // Zero in the low four bits means the device does not generate the levels, so the driver has
    // to do it when level 0 is unlocked.
    EXPECT_EQ(RwD3D9RasterExtGet(raster)->automipmap & 0x0F, 0);
    // The loop bounds are those of the locked level, since the lock changed width and height. Rows
    // are stepped by stride, which may exceed width * 4.
    auto fill = [raster](RwUInt8 level, RwUInt32 value) {
        RwUInt8 *const pixels = RwRasterLock(raster, level, rwRASTERLOCKWRITE);
        ASSERT_NE(pixels, nullptr);
        for (RwInt32 y = 0; y < raster->height; ++y) {
            for (RwInt32 x = 0; x < raster->width; ++x) {
                std::memcpy(pixels + y * raster->stride + x * 4, &value, 4);
            }
        }
        RwRasterUnlock(raster);
    };
    auto read = [raster](RwUInt8 level) {
        RwUInt8 *const pixels = RwRasterLock(raster, level, rwRASTERLOCKREAD);
        RwUInt32 value = 0;
        std::memcpy(&value, pixels, 4);
        RwRasterUnlock(raster);
        return value;
    };
    // One colour over the whole level keeps the expected result free of the filter used: averaging
    // equal pixels gives the same pixel.
    fill(0, 0xFF204060u);
    EXPECT_EQ(read(1), 0xFF204060u);
    EXPECT_EQ(read(2), 0xFF204060u);
    fill(1, 0xFF000000u);  // a lower level written by hand stays as written
    EXPECT_EQ(read(1), 0xFF000000u);
    // Level 2 keeps the colour from level 0, so writing level 1 starts no rebuild below it.
    EXPECT_EQ(read(2), 0xFF204060u);
    RwRasterDestroy(raster);
}

TEST_F(D3D9RasterTest, DepthRasterOfTheClientSizeBorrowsTheDevicesSurface)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwRaster *const borrowed = RwRasterCreate(640, 480, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(borrowed, nullptr);
    // A depth raster of the window's size shares the device's surface instead of creating one.
    EXPECT_EQ(RwD3D9RasterExtGet(borrowed)->texture, rwD3D9Device.depthStencilSurface);
    RwRaster *const own = RwRasterCreate(128, 128, 0, rwRASTERTYPEZBUFFER);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(RwD3D9RasterExtGet(own)->texture, nullptr);
    // At 128 by 128 the device's surface does not fit the request, so this raster gets its own.
    EXPECT_NE(RwD3D9RasterExtGet(own)->texture, rwD3D9Device.depthStencilSurface);
    EXPECT_EQ(RwD3D9RasterExtGet(own)->d3dFormat, static_cast<RwUInt32>(gfx::FMT_D24S8));
    gfx::Surface *const deviceDepth = rwD3D9Device.depthStencilSurface;
    // The raster only borrowed the surface, so destroying it must leave the device's depth buffer
    // in place.
    RwRasterDestroy(borrowed);
    gfx::Surface *check = nullptr;
    ASSERT_EQ(Device()->GetDepthStencilSurface(&check), gfx::OK);  // still alive
    EXPECT_EQ(check, deviceDepth);
    // GetDepthStencilSurface added a reference, which is given back here.
    check->Release();
    RwRasterDestroy(own);
}

TEST_F(D3D9RasterTest, DestroyedRasterLeavesTheTextureStages)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwD3D9SetTextureRaster(raster, 0);
    // Two stages hold the raster, so clearing just the first one found would not be enough.
    RwD3D9SetTextureRaster(raster, 3);
    RwRasterDestroy(raster);
    EXPECT_EQ(RwD3D9GetTextureRaster(0), nullptr);
    EXPECT_EQ(RwD3D9GetTextureRaster(3), nullptr);
    gfx::BaseTexture *bound = nullptr;
    // Asks the device as well, because a driver record of null alone would not show that the
    // binding is gone.
    Device()->GetTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(D3D9RasterTest, CameraRasterLocksThroughASystemMemoryCopy)
{
    OpenProfile(gfx::ProfileKind::Full);
    RwRaster *const camera = RwRasterCreate(640, 480, 0, rwRASTERTYPECAMERA);
    ASSERT_EQ(Device()->Clear(0, nullptr, gfx::CLEAR_TARGET, 0xFF112233u, 1.0f, 0), gfx::OK);
    // The lock copies the back buffer into memory, so the clear colour can be read from it.
    RwUInt8 *const pixels = RwRasterLock(camera, 0, rwRASTERLOCKREADWRITE);
    ASSERT_NE(pixels, nullptr);
    RwUInt32 value = 0;
    std::memcpy(&value, pixels, 4);
    EXPECT_EQ(value, 0xFF112233u);
    const RwUInt32 written = 0xFF445566u;
    // Changes the first pixel only; the unlock then copies the whole image back.
    std::memcpy(pixels, &written, 4);
    RwRasterUnlock(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(0, 0), written);
    // The neighbour keeps the clear colour, which shows that the copy sent back held the old
    // contents around the written pixel.
    EXPECT_EQ(Device()->ReadBackBuffer().At(1, 0), 0xFF112233u);
    RwRasterDestroy(camera);
}

}  // namespace
