// The engine object routines: a clump's atomics shown and hidden, its skins walked in atomic
// order, and a world's contents moved into another.
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/skin.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "framework/shell/engine_objects.h"
#include "tests/support/engine_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the first atomic the clump's walk reaches. The callback writes it through the data
// pointer, and a clump without atomics leaves the result null.
RpAtomic *FirstAtomic(RpClump *clump)
{
    RpAtomic *first = nullptr;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) -> RpAtomic * {
            *static_cast<RpAtomic **>(data) = atomic;
            // Null ends the walk here. Returning the atomic would let it run on and leave the last
            // one in first.
            return nullptr;
        },
        &first);
    return first;
}

class EngineObjectsTest : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override
    {
        // The world library goes first because skins extend its geometry and atomics.
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    // A clump of atomics on one frame; those marked skinned get a skin of one bone each.
    RpClump *Clump(const std::vector<bool> &skinned)
    {
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RpClumpSetFrame(clump, frame);
        for (const bool withSkin : skinned) {
            RpAtomic *const atomic = RpAtomicCreate();
            // Three vertices and one triangle; the skin below is made for the same three vertices.
            RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
            if (withSkin) {
                RwMatrix inverse;
                RwMatrixSetIdentity(&inverse);
                RpSkinGeometrySetSkin(geometry, RpSkinCreate(3, 1, nullptr, nullptr, &inverse));
            }
            RpAtomicSetGeometry(atomic, geometry, 0);
            // The atomic holds its own reference by now, so this only drops the creator's, and the
            // geometry goes with its atomic.
            RpGeometryDestroy(geometry);
            RpAtomicSetFrame(atomic, frame);
            RpClumpAddAtomic(clump, atomic);
        }
        return clump;
    }
    // Gives one entry per atomic in walk order, true where the render bit is set. The callback
    // returns its atomic so that the walk reaches them all.
    static std::vector<bool> RenderFlags(RpClump *clump)
    {
        std::vector<bool> flags;
        RpClumpForAllAtomics(
            clump,
            [](RpAtomic *atomic, void *data) -> RpAtomic * {
                static_cast<std::vector<bool> *>(data)->push_back((RpAtomicGetFlags(atomic) & rpATOMICRENDER) != 0);
                return atomic;
            },
            &flags);
        return flags;
    }
};

TEST_F(EngineObjectsTest, HidingAndShowingAClumpChangesOnlyTheRenderFlagOfEachAtomic)
{
    RpClump *const clump = Clump({false, false, false});
    const RwUInt32 before = RpAtomicGetFlags(FirstAtomic(clump));
    SetClumpVisible(clump, false);
    EXPECT_EQ(RenderFlags(clump), (std::vector<bool>{false, false, false}));
    // The whole flag word is compared, since RenderFlags sees just the render bit and would miss a
    // change to another one.
    EXPECT_EQ(RpAtomicGetFlags(FirstAtomic(clump)), before & ~RwUInt32(rpATOMICRENDER));
    SetClumpVisible(clump, true);
    EXPECT_EQ(RenderFlags(clump), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(RpAtomicGetFlags(FirstAtomic(clump)), before | rpATOMICRENDER);
    SetClumpVisible(nullptr, true);  // nothing to do
    RpClumpDestroy(clump);
}

TEST_F(EngineObjectsTest, TheSkinWalkVisitsSkinnedAtomicsInOrderAndStopsOnNull)
{
    // Three of the four atomics are skinned; the walk has to pass over the second one without
    // calling back.
    RpClump *const clump = Clump({true, false, true, true});
    struct Visit {
        std::vector<RpSkin *> skins;
        // Number of recorded skins at which the callback returns null. Ten lies above the three
        // there are, so the first walk runs to its end.
        size_t stopAfter;
    } visit = {{}, 10};
    const SkinCallBack record = [](RpSkin *skin, void *data) -> RpSkin * {
        auto *const v = static_cast<Visit *>(data);
        v->skins.push_back(skin);
        // With stopAfter at 2, the first visit has 1 < 2 and goes on, while the second has 2 < 2,
        // returns null and leaves the third skin unvisited.
        return v->skins.size() < v->stopAfter ? skin : nullptr;
    };
    ForAllSkinnedAtomics(clump, record, &visit);
    ASSERT_EQ(visit.skins.size(), 3u);
    EXPECT_NE(visit.skins[0], visit.skins[1]);
    visit = {{}, 2};
    ForAllSkinnedAtomics(clump, record, &visit);
    EXPECT_EQ(visit.skins.size(), 2u);
    RpClumpDestroy(clump);
}

TEST_F(EngineObjectsTest, MovingAWorldsContentsTakesItsClumpsLightsAndLoneAtomics)
{
    // RwBBox holds its upper corner first, then its lower one.
    RwBBox bounds = {{100, 100, 100}, {-100, -100, -100}};
    RpWorld *const source = RpWorldCreate(&bounds);
    RpWorld *const target = RpWorldCreate(&bounds);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    RpClump *const clump = Clump({false, false});
    RpWorldAddClump(source, clump);
    RpLight *const light = RpLightCreate(rpLIGHTAMBIENT);
    RpWorldAddLight(source, light);
    RpClump *const holder = Clump({false});
    RpAtomic *const lone = FirstAtomic(holder);
    // Taken out of its clump and added to the world directly, this atomic belongs to the world
    // alone, so moving clumps would not carry it along.
    RpClumpRemoveAtomic(holder, lone);
    RpWorldAddAtomic(source, lone);

    MoveWorldContents(source, source);  // the same world: nothing moves
    EXPECT_EQ(RpClumpGetWorld(clump), source);

    MoveWorldContents(source, target);
    EXPECT_EQ(RpClumpGetWorld(clump), target);
    // A clump's atomics have to follow it into the new world, not just the clump itself.
    EXPECT_EQ(RpAtomicGetWorld(FirstAtomic(clump)), target);
    EXPECT_EQ(RpLightGetWorld(light), target);
    EXPECT_EQ(RpAtomicGetWorld(lone), target);

    // Each object leaves its world before it is destroyed, and the worlds go last, when they are
    // empty. The lone atomic still sits on the frame of holder, so it goes before that clump.
    RpWorldRemoveAtomic(target, lone);
    RpAtomicDestroy(lone);
    RpWorldRemoveLight(target, light);
    RpLightDestroy(light);
    RpWorldRemoveClump(target, clump);
    RpClumpDestroy(clump);
    RpClumpDestroy(holder);
    RpWorldDestroy(source);
    RpWorldDestroy(target);
}

}  // namespace
