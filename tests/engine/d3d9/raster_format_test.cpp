#include "tests/engine/d3d9/d3d9_fixture.h"

#include <algorithm>

#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"

using namespace d3d9_test;

namespace {

class RasterFormatTest : public DriverTest {
protected:
    void OpenWith(gfx::ProfileKind profile, RwUInt32 desktopFormat, std::vector<RwUInt32> withoutTextures = {})
    {
        DriverSetup setup;
        setup.profile = profile;
        setup.desktop = {1024, 768, 60, desktopFormat};
        gfx::AdapterConfig config = ConfigFor(setup);
        auto &formats = config.profile.textureFormats;
        for (const RwUInt32 f : withoutTextures) {
            formats.erase(std::remove(formats.begin(), formats.end(), f), formats.end());
        }
        Open(setup, &config);
    }
};

TEST_F(RasterFormatTest, SizeFittingFollowsTheTextureCaps)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    gfx::Caps &caps = rwD3D9Device.caps;
    const gfx::Caps saved = caps;
    struct Case {
        RwUInt32 textureCaps;
        RwInt32 flags;
        RwInt32 width, height, fittedWidth, fittedHeight;
    } cases[] = {
        {gfx::PTEXTURECAPS_POW2, rwRASTERTYPETEXTURE, 300, 200, 256, 128},
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_SQUAREONLY, rwRASTERTYPETEXTURE, 300, 200, 128, 128},
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_NONPOW2CONDITIONAL, rwRASTERTYPETEXTURE, 300, 200, 300, 200},
        // Mip levels need powers of two even where other textures need not be.
        {gfx::PTEXTURECAPS_POW2 | gfx::PTEXTURECAPS_NONPOW2CONDITIONAL, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP,
         300, 200, 256, 128},
        {0, rwRASTERTYPETEXTURE, 5000, 3, 4096, 3},  // clamped to the maximum first
        {gfx::PTEXTURECAPS_POW2, rwRASTERTYPETEXTURE, 5000, 3000, 4096, 2048},
    };
    for (const Case &c : cases) {
        caps.textureCaps = c.textureCaps;
        RwInt32 w = c.width;
        RwInt32 h = c.height;
        RwD3D9RasterAdjustSize(&w, &h, c.flags);
        EXPECT_EQ(w, c.fittedWidth) << c.textureCaps << " " << c.width;
        EXPECT_EQ(h, c.fittedHeight) << c.textureCaps << " " << c.height;
    }
    caps = saved;
}

TEST_F(RasterFormatTest, DefaultTextureFormatFollowsTheDisplayDepth)
{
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
        TearDown();
        started = opened = initialised = false;
    }
}

TEST_F(RasterFormatTest, DepthAndCameraFormatsMustMatchTheDevice)
{
    OpenWith(gfx::ProfileKind::Minimal, gfx::FMT_R5G6B5);  // a 16-bit depth buffer
    ASSERT_EQ(rwD3D9Device.zBufferDepth, 16);
    EXPECT_EQ(RwRasterCreate(32, 32, 0, rwRASTERTYPEZBUFFER | rwRASTERFORMAT32), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRaster *const depth = RwRasterCreate(32, 32, 0, rwRASTERTYPEZBUFFER | rwRASTERFORMAT16);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(RwD3D9RasterExtGet(depth)->d3dFormat, static_cast<RwUInt32>(gfx::FMT_D16));
    RwRasterDestroy(depth);
    EXPECT_EQ(RwRasterCreate(32, 32, 0, rwRASTERTYPECAMERA | rwRASTERFORMAT8888), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    RwRaster *const camera = RwRasterCreate(32, 32, 0, rwRASTERTYPECAMERA | rwRASTERFORMAT565);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->depth, 16);
    RwRasterDestroy(camera);
    EXPECT_EQ(RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATPAL4), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    EXPECT_EQ(RwRasterCreate(8, 8, 0, 3), nullptr);  // no such type
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
}

TEST_F(RasterFormatTest, FindFormatSubstitutesWhatTheDeviceLacks)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8, {gfx::FMT_L8, gfx::FMT_A4R4G4B4});
    struct Case {
        RwInt32 type;
        RwInt32 requested;
        RwInt32 found;
    } cases[] = {
        {rwRASTERTYPETEXTURE, rwRASTERFORMATLUM8, rwRASTERFORMAT888},
        {rwRASTERTYPENORMAL, rwRASTERFORMAT4444 | rwRASTERFORMATMIPMAP, rwRASTERFORMAT1555 | rwRASTERFORMATMIPMAP},
        {rwRASTERTYPETEXTURE, 0, rwRASTERFORMAT8888},
        {rwRASTERTYPETEXTURE, rwRASTERFORMATPAL8 | rwRASTERFORMAT888, rwRASTERFORMAT888},  // no P8 here
        {rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT565, rwRASTERFORMAT888},  // a 32-bit depth buffer
        {rwRASTERTYPECAMERATEXTURE, rwRASTERFORMATLUM8, rwRASTERFORMATLUM8},  // neither 16 nor 32 bits
        {rwRASTERTYPEZBUFFER, 0, rwRASTERFORMAT32},
        {rwRASTERTYPECAMERA, 0, rwRASTERFORMAT8888},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RwD3D9RasterFindFormat(c.type, c.type | c.requested), c.found) << c.type << " " << c.requested;
    }
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPEZBUFFER, rwRASTERFORMAT16), rwRASTERFORMAT16);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);
    EXPECT_EQ(RwD3D9RasterFindFormat(6, rwRASTERFORMAT565), rwRASTERFORMAT565);
    EXPECT_ENGINE_ERROR(0, rwERRORRASTERFORMAT);

    rwD3D9Device.zBufferDepth = 16;  // as on a 16-bit display; render targets keep A4R4G4B4
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT8888), rwRASTERFORMAT4444);
    EXPECT_EQ(RwD3D9RasterFindFormat(rwRASTERTYPECAMERATEXTURE, rwRASTERFORMAT24), rwRASTERFORMAT565);
    rwD3D9Device.zBufferDepth = 32;
}

TEST_F(RasterFormatTest, RasterFromADirectFormatTakesItsTableEntry)
{
    OpenWith(gfx::ProfileKind::Full, gfx::FMT_X8R8G8B8);
    RwRaster *const dxt = RwD3D9RasterCreateFromFormat(16, 16, gfx::FMT_DXT1, rwRASTERTYPETEXTURE);
    ASSERT_NE(dxt, nullptr);
    EXPECT_TRUE(RwD3D9RasterIsCompressed(dxt));
    EXPECT_FALSE(RwD3D9RasterGetAlpha(dxt));
    EXPECT_EQ(RwRasterGetFormat(dxt) & rwRASTERFORMATPIXELFORMATMASK, rwRASTERFORMAT565);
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
