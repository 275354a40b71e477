// Objects in worlds: ties to the sectors they overlap, the walks over them, the camera's
// visible sectors and their order, and world rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/world/world_objects.h"
#include "render_fixture.h"
#include "tests/support/engine_fixture.h"

namespace world_test {
namespace {

class WorldRenderTest : public RenderTest {
protected:
    // A world split at x = 0 (left up to `left`, right from `right`) and, within each half, at
    // z = 0: four empty sectors.
    RpWorld *FourSectorWorld(RwReal left = 0, RwReal right = 0)
    {
        RwBBox box = {{50, 50, 50}, {-50, -50, -50}};
        RpWorld *const world = RpWorldCreate(&box);
        for (RpWorldSector *&leaf : leaves) {
            leaf = rpWorldSectorCreate(world, 0, 0);
        }
        auto *const a = rpPlaneSectorCreate(8, 0, 0, reinterpret_cast<RpSector *>(leaves[0]),
                                            reinterpret_cast<RpSector *>(leaves[1]));
        auto *const b = rpPlaneSectorCreate(8, 0, 0, reinterpret_cast<RpSector *>(leaves[2]),
                                            reinterpret_cast<RpSector *>(leaves[3]));
        auto *const root =
            rpPlaneSectorCreate(0, left, right, reinterpret_cast<RpSector *>(a), reinterpret_cast<RpSector *>(b));
        EXPECT_NE(rpWorldSetTree(world, reinterpret_cast<RpSector *>(root)), nullptr);
        return world;
    }

    // A small prelit square of half-size `size` facing the camera.
    RpClump *Square(RwV3d at, RwReal size = 0.5f)
    {
        const RwRGBA white = {255, 255, 255, 255};
        const std::vector<BuildVertex> v = {{{-size, -size, 0}, {0, 0, -1}, white, {0, 0}},
                                            {{-size, size, 0}, {0, 0, -1}, white, {0, 0}},
                                            {{size, size, 0}, {0, 0, -1}, white, {0, 0}},
                                            {{size, -size, 0}, {0, 0, -1}, white, {0, 0}}};
        RpMaterial *const m = RpMaterialCreate();
        RpGeometry *const g = MakeGeometry(v, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {m}, rpGEOMETRYPRELIT);
        RpMaterialDestroy(m);
        RpClump *const clump = MakeClump(g, at);
        RpGeometryDestroy(g);
        return clump;
    }

    static std::vector<RpWorldSector *> TiedSectors(RpAtomic *atomic)
    {
        std::vector<RpWorldSector *> sectors;
        RpAtomicForAllWorldSectors(
            atomic,
            [](RpWorldSector *s, void *data) {
                static_cast<std::vector<RpWorldSector *> *>(data)->push_back(s);
                return s;
            },
            &sectors);
        return sectors;
    }

    RpWorldSector *leaves[4] = {};
};

int renders = 0;
RpAtomic *CountingRender(RpAtomic *atomic)
{
    ++renders;
    return RpAtomicDefaultRenderCallBack(atomic);
}

TEST_F(WorldRenderTest, AnAtomicAcrossSectorsIsTiedToEachAndRenderedOnce)
{
    RpWorld *const world = FourSectorWorld();
    RpClump *const clump = Square({0, 0, 0}, 0.5f);  // its sphere straddles both planes
    RpAtomic *const atomic = FirstAtomic(clump);
    atomic->renderCallBack = CountingRender;
    RpWorldAddClump(world, clump);
    RpWorldAddCamera(world, camera);
    PlaceCamera({0, 0, -10});
    renders = 0;
    Begin();
    EXPECT_EQ(TiedSectors(atomic).size(), 4u);
    EXPECT_EQ(RwCameraGetNumVisibleSectors(camera), 4);
    RpWorldRender(world);
    const gfx::Image image = End();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(image.At(width / 2, height / 2), 0xFFFFFFFFu);
    // Moved into one quarter, it is tied to that sector alone.
    const RwV3d quarter = {10, 0, 10};
    RwFrameTranslate(RpClumpGetFrame(clump), &quarter, rwCOMBINEPOSTCONCAT);
    Begin();
    EXPECT_EQ(TiedSectors(atomic), (std::vector<RpWorldSector *>{leaves[3]}));
    End();
    RpWorldRemoveCamera(world, camera);
    RpWorldRemoveClump(world, clump);
    EXPECT_TRUE(TiedSectors(atomic).empty());
    RpClumpDestroy(clump);
    RpWorldDestroy(world);
}

RpAtomic *CountAtomic(RpAtomic *atomic, void *data)
{
    auto *const seen = static_cast<std::vector<RpAtomic *> *>(data);
    seen->push_back(atomic);
    return atomic;
}

RpClump *CountClump(RpClump *clump, void *data)
{
    ++*static_cast<int *>(data);
    return clump;
}

// The frustum walks call back once for each atomic (or clump) whose sphere reaches into the
// view, however many visible sectors it is tied to, and a null result stops them.
TEST_F(WorldRenderTest, FrustumWalksVisitEachObjectInViewOnce)
{
    RpWorld *const world = FourSectorWorld();
    RpClump *const across = Square({0, 0, 0}, 0.5f);    // tied to all four sectors
    RpClump *const aside = Square({3, 0, 5}, 0.2f);     // in view, in one sector
    RpClump *const behind = Square({0, 0, -30}, 0.2f);  // behind the camera
    RpClump *const all[3] = {across, aside, behind};
    for (int i = 0; i < 3; ++i) {
        RpClumpSetCallBack(all[i], CountClump);
        RpWorldAddClump(world, all[i]);
    }
    RpWorldAddCamera(world, camera);
    PlaceCamera({0, 0, -10});
    Begin();
    std::vector<RpAtomic *> seen;
    RwCameraForAllAtomicsInFrustum(camera, CountAtomic, &seen);
    std::sort(seen.begin(), seen.end());
    std::vector<RpAtomic *> expected = {FirstAtomic(across), FirstAtomic(aside)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    int calls = 0;
    RwCameraForAllClumpsInFrustum(camera, &calls);
    EXPECT_EQ(calls, 2);

    RwInt32 stopped = 0;
    RwCameraForAllAtomicsInFrustum(
        camera,
        [](RpAtomic *, void *data) -> RpAtomic * {
            ++*static_cast<RwInt32 *>(data);
            return nullptr;
        },
        &stopped);
    EXPECT_EQ(stopped, 1);
    End();
    RpWorldRemoveCamera(world, camera);
    for (RpClump *clump : all) {
        RpWorldRemoveClump(world, clump);
        RpClumpDestroy(clump);
    }
    RpWorldDestroy(world);
}

// The walks and RpWorldRender keep apart what they have visited: whatever the walks' counter
// has come to, a visible atomic is drawn once each camera update and visited by every walk.
TEST_F(WorldRenderTest, FrustumWalksAndWorldRenderingDoNotShareVisits)
{
    RpWorld *const world = FourSectorWorld();
    RpClump *const clump = Square({0, 0, 0}, 0.5f);
    RpAtomic *const atomic = FirstAtomic(clump);
    atomic->renderCallBack = CountingRender;
    RpWorldAddClump(world, clump);
    RpWorldAddCamera(world, camera);
    PlaceCamera({0, 0, -10});
    Begin();
    End();
    auto visit = [](RpAtomic *a, void *data) {
        ++*static_cast<int *>(data);
        return a;
    };
    // Walk between frames until the walks' counter meets the coming frame's number (at most
    // once round the 16-bit range).
    const auto nextFrame = static_cast<RwUInt16>(RWSRCGLOBAL(renderFrame) + 1);
    int visits = 0;
    for (int i = 0; i < 0x10000 && atomic->renderFrame != nextFrame; ++i) {
        RwCameraForAllAtomicsInFrustum(camera, visit, &visits);
    }
    renders = 0;
    Begin();
    RpWorldRender(world);
    EXPECT_EQ(renders, 1);
    // Within the frame, after rendering, every walk still visits the atomic.
    visits = 0;
    for (int i = 0; i < 0x10000; ++i) {
        RwCameraForAllAtomicsInFrustum(camera, visit, &visits);
    }
    EXPECT_EQ(visits, 0x10000);
    RpWorldRender(world);
    EXPECT_EQ(renders, 1);  // still once per camera update
    End();
    RpWorldRemoveCamera(world, camera);
    RpWorldRemoveClump(world, clump);
    RpClumpDestroy(clump);
    RpWorldDestroy(world);
}

TEST_F(WorldRenderTest, RenderOrderPutsTheFarSideFirstBackToFront)
{
    RpWorld *const world = FourSectorWorld();
    RpWorldAddCamera(world, camera);
    // In the near-left quarter (x < 0, z < 0), looking along +z over every sector.
    PlaceCamera({-5, 0, -40});
    struct Case {
        RwInt32 order;
        std::vector<int> expected;
    } cases[] = {
        {rpWORLDRENDERBACK2FRONT, {3, 2, 1, 0}},
        {rpWORLDRENDERFRONT2BACK, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        RpWorldSetRenderOrder(world, c.order);
        RwFrameUpdateObjects(cameraFrame);
        Begin();
        std::vector<int> order;
        for (RwInt32 i = 0; i < RwCameraGetNumVisibleSectors(camera); ++i) {
            const RpWorldSector *const s = RwCameraGetVisibleSector(camera, i);
            order.push_back(static_cast<int>(std::find(std::begin(leaves), std::end(leaves), s) - std::begin(leaves)));
        }
        End();
        EXPECT_EQ(order, c.expected) << c.order;
    }
    RpWorldRemoveCamera(world, camera);
    EXPECT_EQ(RwCameraGetNumVisibleSectors(camera), 0);
    RwInt32 calls = 0;
    RwCameraForAllSectorsInFrustum(
        camera,
        [](RpWorldSector *s, void *data) {
            ++*static_cast<RwInt32 *>(data);
            return s;
        },
        &calls);
    EXPECT_EQ(calls, 0);
    RpWorldDestroy(world);
}

TEST_F(WorldRenderTest, SectorsOutsideTheFrustumAreNotVisible)
{
    RpWorld *const world = FourSectorWorld();
    RpWorldAddCamera(world, camera);
    // Far out on +x looking along +z: the two x < 0 sectors are behind the left plane.
    PlaceCamera({45, 0, -45});
    Begin();
    std::vector<RpWorldSector *> visible;
    RwCameraForAllSectorsInFrustum(
        camera,
        [](RpWorldSector *s, void *data) {
            static_cast<std::vector<RpWorldSector *> *>(data)->push_back(s);
            return s;
        },
        &visible);
    End();
    EXPECT_EQ(std::count(visible.begin(), visible.end(), leaves[0]), 0);
    EXPECT_EQ(std::count(visible.begin(), visible.end(), leaves[2]), 1);
    RpWorldRemoveCamera(world, camera);
    RpWorldDestroy(world);
}

TEST_F(WorldRenderTest, AWalkSurvivesItsCallbackRemovingTheAtomic)
{
    RpWorld *const world = FourSectorWorld();
    std::vector<RpClump *> clumps;
    for (int i = 0; i < 3; ++i) {
        clumps.push_back(Square({10.0f + static_cast<RwReal>(i), 0, 10}, 0.1f));
        RpWorldAddClump(world, clumps.back());
    }
    RwFrameSyncDirty();
    struct Walk {
        RpWorld *world;
        int seen;
    } walk = {world, 0};
    RpWorldSectorForAllAtomics(
        leaves[3],
        [](RpAtomic *atomic, void *data) {
            auto *const w = static_cast<Walk *>(data);
            ++w->seen;
            RpWorldRemoveAtomic(w->world, atomic);
            return atomic;
        },
        &walk);
    EXPECT_EQ(walk.seen, 3);
    EXPECT_TRUE(rwLinkListEmpty(&leaves[3]->collAtomicsInWorldSector));
    for (RpClump *clump : clumps) {
        RpWorldRemoveClump(world, clump);
        RpClumpDestroy(clump);
    }
    RpWorldDestroy(world);
}

TEST_F(WorldRenderTest, RemovingTheCurrentClumpMovesTheWorldsLink)
{
    RpWorld *const world = FourSectorWorld();
    RpClump *const first = Square({1, 0, 1});
    RpClump *const second = Square({2, 0, 2});
    RpWorldAddClump(world, first);
    RpWorldAddClump(world, second);  // at the head
    EXPECT_EQ(RpWorldGetNumClumps(world), 2);
    world->currentClumpLink = &second->inWorldLink;
    EXPECT_NE(RpWorldRemoveClump(world, second), nullptr);
    EXPECT_EQ(world->currentClumpLink, &first->inWorldLink);
    EXPECT_EQ(RpWorldRemoveClump(world, second), nullptr);  // in no world any more
    EXPECT_ENGINE_ERROR(2, 4);
    // Destroying a clump still in a world takes it out first.
    RpClumpDestroy(first);
    EXPECT_EQ(RpWorldGetNumClumps(world), 0);
    EXPECT_TRUE(rwLinkListEmpty(&world->clumpList));
    RpClumpDestroy(second);
    RpWorldDestroy(world);
}

TEST_F(WorldRenderTest, LocalLightsAreTiedToTheSectorsTheyReach)
{
    RpWorld *const world = FourSectorWorld();
    RpLight *const light = RpLightCreate(rpLIGHTPOINT);
    RwFrame *const frame = RwFrameCreate();
    RpLightSetFrame(light, frame);
    const RwV3d position = {10, 0, 10};
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    RpLightSetRadius(light, 2.0f);
    RpWorldAddLight(world, light);
    RwFrameSyncDirty();
    auto count = [](RpLight *l) {
        RwInt32 n = 0;
        RpLightForAllWorldSectors(
            l,
            [](RpWorldSector *s, void *data) {
                ++*static_cast<RwInt32 *>(data);
                return s;
            },
            &n);
        return n;
    };
    EXPECT_EQ(count(light), 1);
    RpLightSetRadius(light, 20.0f);  // now it reaches across both planes
    RwFrameSyncDirty();
    EXPECT_EQ(count(light), 4);
    RpWorldRemoveLight(world, light);
    EXPECT_EQ(count(light), 0);
    RpLightDestroy(light);
    RwFrameDestroy(frame);
    RpWorldDestroy(world);
}

}  // namespace
}  // namespace world_test
