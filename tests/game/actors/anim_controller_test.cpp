// The animation controller: clip lookups by name, play-once clips holding their end pose, clip
// times, layering of active clips, and bone lookups; animated clumps' id table over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "game/actors/anim_controller.h"
#include "game/actors/animated_clump.h"
#include "actors_fixture.h"

namespace {

using AnimControllerTest = actors_test::ActorsTest;
using AnimatedClumpTest = actors_test::AnimatedClumpFixture;

// Drives the controller and the animated clump through their public calls and checks progress,
// active lists and poses. A controller needs its hierarchy first, then clips, which are indexed in
// the order they are added; playing one and calling Update moves time and writes the pose.
// Progress is a fraction of the clip's length. The clump tests work one level up, where
// MapAnimation ties an animation id to a clip found by name. Poses are pure translations along x,
// so layered clips can be checked by adding numbers.
TEST_F(AnimControllerTest, APlayOnceClipHoldsItsEndPoseAndStaysTheFirstActiveEntry)
{
    CAnimController controller;
    ASSERT_TRUE(controller.AttachToHierarchy(Hierarchy()));
    ASSERT_TRUE(controller.AddClipAnimation(Ramp(10.0f, 1.0f), "once.anm"));
    controller.SetClipEndType(0, CAnimController::END_HoldLast);
    controller.PlayClip(0, 0.0f);
    EXPECT_TRUE(controller.IsCurrentClip(0));
    // Two steps of 0.6 come to 1.2, past the 1 s length, so the clip stops at progress 1 instead
    // of wrapping.
    for (int i = 0; i < 2; ++i)
        controller.Update(0.6f);
    EXPECT_FLOAT_EQ(controller.GetClipProgress(0), 1.0f);
    EXPECT_TRUE(controller.IsClipActive(0));  // the step that reached the end still moved it
    // This step finds the clip already at its end and cannot move it, which is what takes it off
    // the active list.
    controller.Update(0.6f);
    EXPECT_FALSE(controller.IsClipActive(0));
    EXPECT_FALSE(controller.IsCurrentClip(0));
    // The index outlives the activity: GetCurrentClip goes on naming clip 0 and the end pose
    // stays, while IsCurrentClip is false. Code that asks whether a clip is still playing needs
    // the latter.
    EXPECT_EQ(controller.GetCurrentClip(), 0);
    EXPECT_FLOAT_EQ(X(controller.GetHierarchy()), 10.0f);
}

TEST_F(AnimControllerTest, ALoopingClipWrapsAtItsDuration)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Ramp(10.0f, 1.0f), "loop.anm");
    controller.PlayClip(0, 0.0f);
    controller.Update(0.75f);
    // 0.75 + 0.5 = 1.25, which wraps to 0.25; on a ramp to 10 that is x = 2.5. The checks allow a
    // small error because the wrap is float arithmetic.
    controller.Update(0.5f);
    EXPECT_NEAR(controller.GetClipProgress(0), 0.25f, 1e-5);
    EXPECT_NEAR(X(controller.GetHierarchy()), 2.5f, 1e-4);
    EXPECT_TRUE(controller.IsCurrentClip(0));
}

TEST_F(AnimControllerTest, StartTimesAreClampedToTheClip)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Ramp(1.0f, 2.0f), "a.anm");
    const struct {
        float start, progress;
    } cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto &c : cases) {
        controller.PlayClip(0, c.start);
        EXPECT_FLOAT_EQ(controller.GetClipProgress(0), c.progress) << c.start;
    }
}

// An animation whose length reads zero stands at its start, whatever time it is given: its
// progress is 0, never a number of no value.
TEST_F(AnimControllerTest, AClipOfNoLengthIsAlwaysAtProgressZero)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    RtAnimAnimation *const pose = Hold(3.0f);
    // Zeroed after the keys are made, so they still lie at 0 and 1 and only the length is wrong. A
    // plain time / duration would give 0 / 0, and EXPECT_EQ catches that because NaN equals
    // nothing.
    pose->duration = 0.0f;
    ASSERT_TRUE(controller.AddClipAnimation(pose, "pose.anm"));
    controller.PlayClip(0, 0.5f);
    EXPECT_EQ(controller.GetClipProgress(0), 0.0f);
    controller.Update(0.02f);
    EXPECT_EQ(controller.GetClipProgress(0), 0.0f);
    // Starting, updating and setting the time directly must each cope with the zero length, hence
    // a check after each.
    controller.SetClipTime(0, 1.0f);
    EXPECT_EQ(controller.GetClipProgress(0), 0.0f);
}

TEST_F(AnimControllerTest, ThreeActiveClipsLayerTheLaterOnesOnTheBase)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Hold(1.0f), "a.anm");
    controller.AddClipAnimation(Hold(2.0f), "b.anm");
    controller.AddClipAnimation(Hold(4.0f), "c.anm");
    controller.PlayClip(0, 0.0f);
    controller.AddActiveClip(1);
    controller.AddActiveClip(2);
    controller.AddActiveClip(2);  // listed once
    EXPECT_EQ(controller.GetActiveClips(), (std::vector<int32_t>{0, 1, 2}));
    controller.Update(0.1f);
    // Translations add up: 1 + 2 + 4 = 7.
    EXPECT_FLOAT_EQ(X(controller.GetHierarchy()), 7.0f);
    controller.RemoveActiveClip(1);
    EXPECT_FALSE(controller.IsClipActive(1));
    controller.Update(0.1f);
    // Without b it is 1 + 4 = 5. The pose is built afresh on each update; nothing of the earlier 7
    // is carried over.
    EXPECT_FLOAT_EQ(X(controller.GetHierarchy()), 5.0f);
    controller.RemoveActiveClip(1);  // not listed: nothing
    EXPECT_EQ(controller.GetActiveClips(), (std::vector<int32_t>{0, 2}));
}

TEST_F(AnimControllerTest, FindClipMatchesAnyPartOfALowerCasedNameEndingInAnm)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    // Indexes follow this order: rerun 0, Walk 1, Idle 2, Jump 3, Run 4. A name without the ending
    // is accepted as a clip, but FindClip does not find it.
    for (const char *name : {"rerun.anm", "Walk.anm", "Idle", "Jump.ANM", "Run.anm"})
        ASSERT_TRUE(controller.AddClipAnimation(Hold(0.0f), name));
    const struct {
        const char *wanted;
        bool found;
        int32_t clip;
    } cases[] = {{"walk", true, 1}, {"WALK", true, 1}, {"Run", true, 0}, {"idle", false, -1},
                 {"jump", true, 3}, {"swim", false, -1}, {nullptr, true, 0}};
    for (const auto &c : cases) {
        // Reset for each case, so an index found earlier cannot pass for a result.
        int32_t clip = -1;
        EXPECT_EQ(controller.FindClip(c.wanted, clip), c.found) << (c.wanted ? c.wanted : "null");
        EXPECT_EQ(clip, c.clip) << (c.wanted ? c.wanted : "null");
    }
    // MapClip finds the clip by the same kind of partial name, sets its end type and rate, and
    // returns its index, or -1 when there is none.
    EXPECT_EQ(controller.MapClip("walk", 1, 0.5f), 1);
    EXPECT_EQ(controller.GetClipEndType(1), 1);
    EXPECT_FLOAT_EQ(controller.GetClipRate(1), 0.5f);
    EXPECT_EQ(controller.MapClip("swim", 1, 0.5f), -1);
}

TEST_F(AnimControllerTest, GetClipNameCutsOnlyALowerCaseAnmEnding)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Hold(0.0f), "Run.anm");
    controller.AddClipAnimation(Hold(0.0f), "Run.ANM");
    std::string name = "before";
    EXPECT_TRUE(controller.GetClipName(0, name));
    EXPECT_EQ(name, "Run");
    // False does not mean the name is untouched: for "Run.ANM" the full name is still written.
    // Only an index out of range leaves the string as it was. FindClip differs here, as it ignores
    // the case of the ending.
    EXPECT_FALSE(controller.GetClipName(1, name));
    EXPECT_EQ(name, "Run.ANM");
    name = "before";
    EXPECT_FALSE(controller.GetClipName(2, name));
    EXPECT_FALSE(controller.GetClipName(-1, name));
    EXPECT_EQ(name, "before");
}

TEST_F(AnimControllerTest, ARateZeroPlayOnceClipStaysPutAndIsClearedEveryUpdate)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Ramp(10.0f), "cycle.anm");
    controller.MapClip("cycle", CAnimController::END_HoldLast, 0.0f);
    controller.PlayClip(0, 0.0f);
    // Placed by hand at the middle, where the ramp to 10 gives x = 5. At rate 0 the update moves
    // it by nothing, so it counts as finished and leaves the active list, yet its pose is still
    // applied.
    controller.SetClipTime(0, 0.5f);
    controller.Update(0.1f);
    EXPECT_FLOAT_EQ(controller.GetClipProgress(0), 0.5f);
    EXPECT_NEAR(X(controller.GetHierarchy()), 5.0f, 1e-4);
    // An owner that drives such a clip by hand therefore cannot rely on it staying active from one
    // update to the next.
    EXPECT_FALSE(controller.IsClipActive(0));
    EXPECT_EQ(controller.GetCurrentClip(), 0);
}

TEST_F(AnimControllerTest, NothingPlaysWithoutClipsOrActiveClipsAndBadIndexesAreIgnored)
{
    CAnimController controller;
    EXPECT_EQ(controller.Update(0.1f), 0);
    // Clips are refused until a hierarchy is attached, so AttachToHierarchy has to come first.
    EXPECT_FALSE(controller.AddClipAnimation(Hold(0.0f), "a.anm"));  // no hierarchy yet
    controller.AttachToHierarchy(Hierarchy());
    ASSERT_TRUE(controller.AddClipAnimation(Hold(0.0f), "a.anm"));
    // A clip that is loaded but not active gives Update nothing to do, and it returns 0.
    EXPECT_EQ(controller.Update(0.1f), 0);
    // With one clip loaded, 1 is the first index past the end. Setters ignore such an index and
    // getters answer 0 or false.
    for (const int32_t bad : {-1, 1, 100}) {
        controller.PlayClip(bad, 0.0f);
        controller.SetClipTime(bad, 0.5f);
        controller.SetClipRate(bad, 2.0f);
        controller.AddActiveClip(bad);
        EXPECT_EQ(controller.GetClipProgress(bad), 0.0f);
        EXPECT_EQ(controller.GetClipRate(bad), 0.0f);
        EXPECT_FALSE(controller.IsClipActive(bad));
        EXPECT_FALSE(controller.MakeDeltaClip(bad, 0.0f));
    }
    // Still -1: PlayClip with a bad index does not record it, unlike
    // CAnimatedClump::PlayAnimation.
    EXPECT_EQ(controller.GetCurrentClip(), -1);
}

TEST_F(AnimControllerTest, AnAnimationForAnotherNodeCountOrAnUnknownResourceAddsNoClip)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy(2));
    // The animation must have as many nodes as the hierarchy, here two.
    EXPECT_FALSE(controller.AddClipAnimation(Hold(0.0f, 1.0f, 1), "one.anm"));
    EXPECT_TRUE(controller.AddClipAnimation(Hold(0.0f, 1.0f, 2), "two.anm"));
    controller.AddClip(RwsGuid{});
    // Only "two.anm" counts; the failed calls leave no empty entry behind that would shift later
    // indexes.
    EXPECT_EQ(controller.GetNumClips(), 1);
}

TEST_F(AnimControllerTest, ADeltaClipAddsOnlyItsChangeFromThePoseItWasMadeAt)
{
    CAnimController controller;
    controller.AttachToHierarchy(Hierarchy());
    controller.AddClipAnimation(Hold(3.0f), "base.anm");
    controller.AddClipAnimation(Ramp(4.0f), "wave.anm");
    // Takes the pose at progress 0 as the reference, so from now on the clip yields its difference
    // from x = 0.
    ASSERT_TRUE(controller.MakeDeltaClip(1, 0.0f));
    controller.PlayClip(0, 0.0f);
    controller.AddActiveClip(1);
    controller.SetClipTime(1, 0.5f);
    // A step of 0 applies the pose without moving time. The base gives 3 and the wave at half of
    // its ramp to 4 adds 2, so x = 5.
    controller.Update(0.0f);
    EXPECT_NEAR(X(controller.GetHierarchy()), 5.0f, 1e-4);
}

TEST_F(AnimatedClumpTest, MappingId10OnAnEmptyTableMakesElevenEntriesTenOfThemUnmapped)
{
    CAnimatedClump clump(MakeClump());
    AddClips(clump);
    // A clip name that is not found leaves the table as it was, even though id 3 lies beyond its
    // end.
    EXPECT_FALSE(clump.MapAnimation("swim", 3, 0, 1.0f));
    EXPECT_EQ(clump.GetTableSize(), 0u);
    EXPECT_TRUE(clump.MapAnimation("wave", 10, 1, 0.5f));
    // The table is indexed by id, so id 10 needs 11 entries; the new ones below it hold -1.
    ASSERT_EQ(clump.GetTableSize(), 11u);
    for (int32_t id = 0; id < 10; ++id)
        EXPECT_EQ(clump.ClipOf(id), -1) << id;
    EXPECT_EQ(clump.ClipOf(10), 1);
    EXPECT_TRUE(clump.HasAnimation(10));
    // Id 3 is inside the table but unmapped, and -1 is outside it; both count as having no
    // animation.
    EXPECT_FALSE(clump.HasAnimation(3));
    EXPECT_FALSE(clump.HasAnimation(-1));
    EXPECT_EQ(clump.GetAnimController()->GetClipEndType(1), 1);
    // HasClip asks about clip names, not ids: "walk" was never mapped here and is still found.
    EXPECT_TRUE(clump.HasClip("walk"));
    EXPECT_FALSE(clump.HasClip("swim"));
}

TEST_F(AnimatedClumpTest, PlayingAnIdBeyondTheTableFailsButBecomesTheCurrentAnimation)
{
    CAnimatedClump clump(MakeClump());
    AddClips(clump);
    clump.MapAnimation("walk", 0, 0, 1.0f);
    EXPECT_FALSE(clump.PlayAnimation(5, 0.0f));
    // The id is stored even when playing fails, so GetCurrentAnimation alone does not prove that
    // anything is playing.
    EXPECT_EQ(clump.GetCurrentAnimation(), 5);
    EXPECT_FALSE(clump.PlayAnimation(-2, 0.0f));
    EXPECT_EQ(clump.GetCurrentAnimation(), -2);
    EXPECT_TRUE(clump.PlayAnimation(0, 0.5f));
    EXPECT_FLOAT_EQ(clump.GetCurrentAnimProgress(), 0.5f);
    EXPECT_TRUE(clump.IsCurrentAnimation(0));
}

TEST_F(AnimatedClumpTest, AdvancingTheCurrentAnimationWrapsItsProgress)
{
    CAnimatedClump clump(MakeClump());
    AddClips(clump);
    clump.MapAnimation("walk", 0, 0, 0.0f);
    clump.PlayAnimation(0, 0.9f);
    // 0.9 + 0.3 = 1.2, which wraps to 0.2.
    clump.AdvanceCurrentAnim(0.3f);
    EXPECT_NEAR(clump.GetCurrentAnimProgress(), 0.2f, 1e-5);
    clump.Update();
    EXPECT_NEAR(clump.GetCurrentAnimProgress(), 0.2f, 1e-5);  // rate 0: only the owner moves it
}

TEST_F(AnimatedClumpTest, ADeltaAnimationIsActiveButNotTheCurrentOne)
{
    CAnimatedClump clump(MakeClump());
    AddClips(clump);
    clump.MapAnimation("walk", 0, 0, 1.0f);
    clump.MapAnimation("wave", 1, 0, 1.0f);
    clump.PlayAnimation(0, 0.0f);
    // Layers the wave over the walk without replacing it, so id 0 remains the current animation
    // throughout.
    clump.StartDeltaAnim(1);
    EXPECT_TRUE(clump.IsDeltaAnim(1));
    EXPECT_FALSE(clump.IsCurrentAnimation(1));
    EXPECT_TRUE(clump.IsCurrentAnimation(0));
    clump.StopDeltaAnim(1);
    EXPECT_FALSE(clump.IsDeltaAnim(1));
    // Stopping the delta takes out its own clip and leaves the walk playing.
    EXPECT_EQ(clump.GetAnimController()->GetActiveClips(), (std::vector<int32_t>{0}));
}

TEST_F(AnimatedClumpTest, UpdatesMoveTheBoneFramesAndBoneMatricesFollowThem)
{
    CAnimatedClump clump(MakeClump());
    AddClips(clump);
    clump.MapAnimation("walk", 0, 0, 1.0f);
    clump.PlayAnimation(0, 0.0f);
    // The walk must reach half of its 1 s, so this relies on Update stepping 0.02 s: 25 steps make
    // 0.5 s.
    for (int i = 0; i < 25; ++i)
        EXPECT_NE(clump.Update(), 0);
    RwMatrix *const child = clump.GetBoneMatrix(2);
    ASSERT_NE(child, nullptr);
    // The root node moved by 5 and the child by 5 more under it.
    EXPECT_NEAR(RwMatrixGetPos(child)->x, 10.0f, 1e-3);
    // -1 stands for the clump's own root frame; 7 is an id that no node carries, so the answer is
    // null.
    EXPECT_EQ(clump.GetBoneMatrix(-1), RwFrameGetWorldMatrix(RpClumpGetFrame(clump.GetClump())));
    EXPECT_EQ(clump.GetBoneMatrix(7), nullptr);
}

TEST_F(AnimatedClumpTest, AddingToTheWorldTwiceAddsOnceAndRemovingFromNoWorldDoesNothing)
{
    RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    {
        CAnimatedClump clump(MakeClump());
        clump.RemoveFromWorld();
        EXPECT_FALSE(clump.IsInWorld());
        // The world is set before SetInWorld, which needs to know where to add the clump.
        clump.SetWorld(world);
        clump.SetInWorld(true);
        clump.SetInWorld(true);
        EXPECT_TRUE(clump.IsInWorld());
        EXPECT_EQ(RpWorldGetNumClumps(world), 1);
        clump.SetInWorld(false);
        EXPECT_FALSE(clump.IsInWorld());
        // Puts the clump back so that it is still in the world when the block ends.
        clump.AddToWorld();
    }
    // Destroyed while in the world: the world no longer lists it.
    EXPECT_EQ(RpWorldGetNumClumps(world), 0);
    RpWorldDestroy(world);
}

TEST_F(AnimatedClumpTest, AClumpWithoutAHierarchyOrNoClumpAtAllIsHarmless)
{
    // With no clump the queries answer false, 0 or null. SetInWorld and SetMatrix have no result
    // to check here; they pass by returning.
    CAnimatedClump none(nullptr);
    EXPECT_FALSE(none.PlayAnimation(0, 0.0f));
    EXPECT_EQ(none.Update(), 0);
    EXPECT_FALSE(none.IsInWorld());
    none.SetInWorld(true);
    EXPECT_EQ(none.GetBoneMatrix(-1), nullptr);
    none.SetMatrix(nullptr);
}

}  // namespace
