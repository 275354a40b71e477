// Light volumes: the "LVO" grid read field by field and checked against its bytes, bilinear
// samples, white off the grid and on its last column, the brightened colour with the material's
// alpha kept, a second grid replacing the first and plain drawing once it is gone.
#include "tests/render/render_fixture_ext.h"

#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/material.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/clump_helpers.h"
#include "render/effects/light_volume.h"
#include "render/occlusion_system.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Grid(float originX, float originZ, float cell, int32_t columns, int32_t rows,
                          const std::vector<uint8_t> &red, const std::vector<uint8_t> &green,
                          const std::vector<uint8_t> &blue)
{
    std::vector<uint8_t> out;
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    };
    auto real = [&](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    real(originX);
    real(originZ);
    real(cell);
    word(0xDEADBEEFu);
    word(uint32_t(columns));
    word(uint32_t(rows));
    for (const auto *plane : {&red, &green, &blue})
        out.insert(out.end(), plane->begin(), plane->end());
    return out;
}

RwsGuid VolumeGuid(uint32_t n) { return RwsGuid{{n, 0x1C0F0000u, 0x00000707u, n}}; }

class LightVolumeTest : public render_test::WbRenderTest {
protected:
    void TearDown() override
    {
        ResourceRegistry::UnloadAll();
        CLightVolume::DestroyInstance();
        COcclusionSystem::DestroyInstance();
        WbRenderTest::TearDown();
    }
    void *Load(const std::vector<uint8_t> &bytes, uint32_t n)
    {
        RwMemory memory = {const_cast<uint8_t *>(bytes.data()), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        void *const resource = ResourceRegistry::LoadEmbedded("light", VolumeGuid(n), "LVO", stream, RwUInt32(bytes.size()));
        RwStreamClose(stream, nullptr);
        return resource;
    }
};

TEST_F(LightVolumeTest, SamplesBetweenTheFourSurroundingCells)
{
    // 3 x 2 cells of 2 units from (10, 20); red rises along x, green along z, blue fixed.
    ASSERT_NE(Load(Grid(10, 20, 2, 3, 2, {0, 100, 200, 0, 100, 200}, {0, 0, 0, 80, 80, 80}, {7, 7, 7, 7, 7, 7}), 1),
              nullptr);
    const CLightVolume *const volume = CLightVolume::GetExisting();
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetColumns(), 3);
    EXPECT_EQ(volume->GetRows(), 2);
    struct Case {
        float x, z;
        uint8_t red, green, blue;
    } cases[] = {
        {10, 20, 0, 0, 7},      // the first sample
        {11, 20, 50, 0, 7},     // half way along x
        {11, 21, 50, 40, 7},    // and along z
        {13.5f, 20.5f, 175, 20, 7},
        {14, 20, 255, 255, 255},  // the last column: white
        {11, 22, 255, 255, 255},  // the last row
        {9.9f, 20, 255, 255, 255},
        {11, 19.9f, 255, 255, 255},
        {1e30f, 20, 255, 255, 255},
    };
    for (const Case &c : cases) {
        const CLightVolume::Rgb rgb = volume->Sample(c.x, c.z);
        EXPECT_EQ(rgb.red, c.red) << c.x << "," << c.z;
        EXPECT_EQ(rgb.green, c.green) << c.x << "," << c.z;
        EXPECT_EQ(rgb.blue, c.blue) << c.x << "," << c.z;
    }
}

TEST_F(LightVolumeTest, GridSizesMustMatchTheBytes)
{
    std::vector<uint8_t> short_ = Grid(0, 0, 1, 4, 4, std::vector<uint8_t>(16), std::vector<uint8_t>(16),
                                       std::vector<uint8_t>(15));
    EXPECT_EQ(Load(short_, 1), nullptr);
    EXPECT_EQ(CLightVolume::GetExisting(), nullptr);
    EXPECT_EQ(Load(Grid(0, 0, 1, -1, 4, {}, {}, {}), 2), nullptr);
    EXPECT_EQ(Load(Grid(0, 0, 1, 0x10000, 0x10000, {}, {}, {}), 3), nullptr);
    EXPECT_EQ(Load(std::vector<uint8_t>(23), 4), nullptr);
    // Planes that end before the data does: bytes no count accounts for.
    std::vector<uint8_t> over = Grid(0, 0, 1, 2, 2, std::vector<uint8_t>(4), std::vector<uint8_t>(4),
                                     std::vector<uint8_t>(4));
    over.push_back(0);
    EXPECT_EQ(Load(over, 5), nullptr);
    EXPECT_EQ(Load(Grid(0, 0, 1, 1, 4, std::vector<uint8_t>(4), std::vector<uint8_t>(4), std::vector<uint8_t>(5)), 6),
              nullptr);
    EXPECT_EQ(CLightVolume::GetExisting(), nullptr);
}

TEST_F(LightVolumeTest, ASecondGridReplacesTheFirstAndUnloadingRemovesIt)
{
    void *const first = Load(Grid(0, 0, 1, 2, 2, {10, 10, 10, 10}, {0, 0, 0, 0}, {0, 0, 0, 0}), 1);
    ASSERT_NE(first, nullptr);
    void *const second = Load(Grid(0, 0, 1, 3, 3, std::vector<uint8_t>(9, 30), std::vector<uint8_t>(9),
                                   std::vector<uint8_t>(9)),
                              2);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(CLightVolume::GetExisting(), nullptr);
    EXPECT_EQ(CLightVolume::GetExisting()->GetColumns(), 3);
    EXPECT_EQ(CLightVolume::GetExisting()->Sample(0.5f, 0.5f).red, 30);
    // The first record no longer owns the grid: unloading it leaves the second alone.
    EXPECT_NE(ResourceRegistry::Unload(first), nullptr);
    ASSERT_NE(CLightVolume::GetExisting(), nullptr);
    EXPECT_EQ(CLightVolume::GetExisting()->Sample(0.5f, 0.5f).red, 30);
    EXPECT_NE(ResourceRegistry::Unload(second), nullptr);
    EXPECT_EQ(CLightVolume::GetExisting(), nullptr);
}

TEST_F(LightVolumeTest, ModelsTakeTheBrightenedGridColourAndKeepTheirAlpha)
{
    COcclusionSystem::Create();
    ASSERT_NE(Load(Grid(-10, -10, 20, 2, 2, std::vector<uint8_t>(4), std::vector<uint8_t>(4), std::vector<uint8_t>(4)), 1),
              nullptr);
    RpAtomic *const atomic = Square(transparent, {0, 0, 0});
    RpMaterial *const material = RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0);
    material->color = {1, 2, 3, 77};
    SetClumpLightVolumeRendering(RpAtomicGetClump(atomic), true);
    EXPECT_EQ(atomic->renderCallBack, &LightVolumeRenderAtomic);
    EXPECT_TRUE(RpAtomicGetGeometry(atomic)->flags & rpGEOMETRYMODULATEMATERIALCOLOR);
    PlaceCamera({0, 0, -10});
    render->DoRender(camera);
    EXPECT_EQ(material->color.red, 128);
    EXPECT_EQ(material->color.green, 128);
    EXPECT_EQ(material->color.blue, 128);
    EXPECT_EQ(material->color.alpha, 77);
    // Once the grid is gone the callback draws plainly and leaves the colour alone.
    ResourceRegistry::UnloadAll();
    material->color = {1, 2, 3, 77};
    render->DoRender(camera);
    EXPECT_EQ(material->color.red, 1);
    SetClumpLightVolumeRendering(RpAtomicGetClump(atomic), false);
    EXPECT_EQ(atomic->renderCallBack, &RpAtomicDefaultRenderCallBack);
}

// Game objects hand their clumps over through ApplyLightVolumeToClump: the switch happens only
// while a grid is loaded, and a replaced grid keeps it going.
TEST_F(LightVolumeTest, GameObjectsClumpsAreSwitchedOnlyWhileAGridIsLoaded)
{
    COcclusionSystem::Create();
    RpAtomic *const atomic = Square(transparent, {0, 0, 0});
    RpClump *const clump = RpAtomicGetClump(atomic);
    const RpAtomicCallBackRender before = atomic->renderCallBack;
    EXPECT_FALSE(LightVolumeManagerExists());
    ApplyLightVolumeToClump(clump, true);
    EXPECT_EQ(atomic->renderCallBack, before);

    void *const first = Load(Grid(0, 0, 1, 2, 2, std::vector<uint8_t>(4), std::vector<uint8_t>(4), std::vector<uint8_t>(4)), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(LightVolumeManagerExists());
    ApplyLightVolumeToClump(clump, true);
    EXPECT_EQ(atomic->renderCallBack, &LightVolumeRenderAtomic);
    ApplyLightVolumeToClump(clump, false);
    EXPECT_EQ(atomic->renderCallBack, &RpAtomicDefaultRenderCallBack);

    // A grid that replaces the first keeps the hand-over; unloading the replaced one leaves it.
    void *const second = Load(Grid(0, 0, 1, 2, 2, std::vector<uint8_t>(4), std::vector<uint8_t>(4), std::vector<uint8_t>(4)), 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(ResourceRegistry::Unload(first), nullptr);
    EXPECT_TRUE(LightVolumeManagerExists());
    EXPECT_NE(ResourceRegistry::Unload(second), nullptr);
    EXPECT_FALSE(LightVolumeManagerExists());
    // A grid whose sizes do not match its bytes installs nothing.
    EXPECT_EQ(Load(Grid(0, 0, 1, 5, 5, {1}, {1}, {1}), 3), nullptr);
    EXPECT_FALSE(LightVolumeManagerExists());
}

}  // namespace
