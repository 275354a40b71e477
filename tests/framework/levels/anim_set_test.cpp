// Animation sets: cross-fades between entries, play-once clamping, lookups by name, and the
// hierarchy helpers' checks of node lists and frame trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/anim_set.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/text_resource.h"
#include "tests/support/engine_fixture.h"

namespace {

// Drives an animation set over small hand-built animations and hierarchies, stepping it by fixed
// times and reading the pose or the clock back after each step. A test makes its data through the
// fixture's helpers, puts entries in a set, attaches a hierarchy, calls Play and then Update; the
// pose is read only after an Update. The fixture owns what its helpers make, while sets merely
// borrow it, so a set may end before its animations do. The later tests leave playback and check
// node lists, frame trees, loading by GUID and the bind pose taken from a skin. Two small structs
// there hold a matching two-bone skin and frame tree that clean up after themselves.
class AnimSetTest : public engine_test::EngineTest {
protected:
    // Plug-ins extend engine objects such as geometries, atomics and frames, so they have to
    // attach before any of those objects is created. The world plug-in comes ahead of the skin
    // plug-in, which adds its data to the world plug-in's geometries and atomics.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    // The base fixture is torn down last, because destroying animations and hierarchies still
    // needs the running engine and its memory functions.
    void TearDown() override
    {
        for (RtAnimAnimation *a : animations) {
            RtAnimAnimationDestroy(a);
        }
        for (RpHAnimHierarchy *h : hierarchies) {
            RpHAnimHierarchyDestroy(h);
        }
        engine_test::EngineTest::TearDown();
    }
    // One node held at translation x from time 0 to the duration.
    RtAnimAnimation *Hold(float x, float duration = 1.0f)
    {
        // Two keyframes are the least for one node: a start and an end. With the same translation
        // in both, every time in between gives x, so a value other than x in a test can only come
        // from blending.
        RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 2, 0, duration);
        for (RwInt32 i = 0; i < 2; ++i) {
            auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i));
            k->time = i ? duration : 0.0f;
            k->q = RtQuat{{0, 0, 0}, 1};
            k->t = RwV3d{x, 0, 0};
        }
        // The interpolator finds the key that a later one continues from through prevFrame. The
        // first key has no predecessor, so only the second is linked.
        static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, 1))->prevFrame =
            static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, 0));
        animations.push_back(a);
        return a;
    }
    // Makes one node per flag word, without node ids and with the hierarchy's own matrices. The
    // pointer is also kept in creation order, so a test can reach an earlier hierarchy by index.
    RpHAnimHierarchy *Hierarchy(const std::vector<RwUInt32> &flags)
    {
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(static_cast<RwInt32>(flags.size()), flags.data(), nullptr, 0,
                                                           rpHANIMSTDKEYFRAMESIZE);
        hierarchies.push_back(h);
        return h;
    }
    // Reads the translation of node 0 from the interpolated frame, not from a matrix, so no matrix
    // update is needed. The hierarchy needs at least one node, and the value means something only
    // once the set has been updated.
    static float X(RpHAnimHierarchy *h)
    {
        return static_cast<RpHAnimInterpFrame *>(rtANIMGETINTERPFRAME(h->currentAnim, 0))->t.x;
    }
    std::vector<RtAnimAnimation *> animations;
    std::vector<RpHAnimHierarchy *> hierarchies;
};

TEST_F(AnimSetTest, ACrossFadeOfHalfASecondInTenthsBlendsAFifthMoreEachStepThenPlaysTheNewOneAlone)
{
    RWS::CAnimSet set;
    set.AddAnimationEntry(Hold(0.0f), "idle");
    set.AddAnimationEntry(Hold(10.0f), "run");
    ASSERT_TRUE(set.AttachToHierarchy(Hierarchy({0})));
    // The first Play has nothing to fade from. One update lets "idle" produce a pose before the
    // switch to "run".
    set.Play(0);
    EXPECT_TRUE(set.Update(0.1f));
    // The duration is set before the switch that is to use it. Each step of 0.1 out of 0.5 adds
    // 0.2 to the new entry's weight, so x goes from 0 to 2, 4, 6 and 8.
    set.SetBlendDuration(0.5f);
    set.Play(1);
    EXPECT_TRUE(set.IsBlending());
    EXPECT_EQ(set.GetPreviousIndex(), 0);
    EXPECT_EQ(set.GetCurrentIndex(), 1);
    for (const float weight : {0.2f, 0.4f, 0.6f, 0.8f}) {
        set.Update(0.1f);
        EXPECT_NEAR(X(set.GetHierarchy()), 10.0f * weight, 1e-4) << weight;
        EXPECT_TRUE(set.IsBlending());
    }
    // The fifth step brings the elapsed blend to 0.5, the whole duration: the fade ends within
    // this update and x is exactly the new entry's 10.
    set.Update(0.1f);
    EXPECT_FALSE(set.IsBlending());
    EXPECT_FLOAT_EQ(X(set.GetHierarchy()), 10.0f);
}

TEST_F(AnimSetTest, WithNoBlendDurationASwitchEndsAtTheFirstUpdate)
{
    RWS::CAnimSet set;
    set.AddAnimationEntry(Hold(0.0f), "a");
    set.AddAnimationEntry(Hold(4.0f), "b");
    set.AttachToHierarchy(Hierarchy({0}));
    set.Play(0);
    // Switching before any update and without setting a duration is the shortest possible fade.
    // The first update already ends it, at x = 4 with no trace of the first entry's 0.
    set.Play(1);
    set.Update(0.1f);
    EXPECT_FALSE(set.IsBlending());
    EXPECT_FLOAT_EQ(X(set.GetHierarchy()), 4.0f);
}

TEST_F(AnimSetTest, APlayOnceAnimationStopsAtItsEndAndReportsItOnTheNextUpdate)
{
    RWS::CAnimSet set;
    set.AddAnimationEntry(Hold(1.0f, 1.0f), "once");
    set.SetLoopMode(0, RWS::CAnimSet::LOOP_Once);
    set.AttachToHierarchy(Hierarchy({0}));
    set.Play(0);
    // The clock goes 0.7, then 1.4 held at the duration of 1.0. The update that reaches the end
    // still returns true; only the next one, which starts at the end, returns false and leaves the
    // clock at 1.0.
    EXPECT_TRUE(set.Update(0.7f));
    EXPECT_TRUE(set.Update(0.7f));
    EXPECT_FLOAT_EQ(RtAnimInterpolatorGetCurrentTime(set.GetHierarchy()->currentAnim), 1.0f);
    EXPECT_FALSE(set.Update(0.7f));
    EXPECT_FLOAT_EQ(RtAnimInterpolatorGetCurrentTime(set.GetHierarchy()->currentAnim), 1.0f);
}

TEST_F(AnimSetTest, APlayOnceAnimationWithANegativeSpeedRunsBackToZero)
{
    RWS::CAnimSet set;
    set.AddAnimationEntry(Hold(1.0f, 1.0f), "back");
    set.SetLoopMode(0, RWS::CAnimSet::LOOP_Once);
    set.AttachToHierarchy(Hierarchy({0}));
    set.Play(0);
    set.Update(0.5f);
    // The speed changes while the entry plays and takes effect from the current time: 0.5 - 0.3 =
    // 0.2, then 0.2 - 0.3 is held at 0. As at the forward end, the update that arrives returns
    // true and the one after it returns false.
    set.SetSpeed(0, -1.0f);
    EXPECT_TRUE(set.Update(0.3f));
    EXPECT_NEAR(RtAnimInterpolatorGetCurrentTime(set.GetHierarchy()->currentAnim), 0.2f, 1e-6);
    EXPECT_TRUE(set.Update(0.3f));
    EXPECT_FLOAT_EQ(RtAnimInterpolatorGetCurrentTime(set.GetHierarchy()->currentAnim), 0.0f);
    EXPECT_FALSE(set.Update(0.3f));
}

// An index that names no entry is refused, whether nothing plays yet or a switch would start,
// and leaves the set as it was; the per-entry accessors neither read nor write past the entries.
TEST_F(AnimSetTest, AnIndexPastTheEntriesIsRefusedAndChangesNothing)
{
    // With two entries, 2 is the first index past the end. The negative and extreme values cover a
    // check that tests only the upper bound or that overflows. A fresh set for each index keeps
    // one refusal from hiding the effect of another.
    for (const int32_t index : {2, 3, 1000, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        RWS::CAnimSet set;
        set.AddAnimationEntry(Hold(1.0f), "a");
        set.AddAnimationEntry(Hold(4.0f), "b");
        ASSERT_TRUE(set.AttachToHierarchy(Hierarchy({0})));
        EXPECT_FALSE(set.Play(index));
        EXPECT_FALSE(set.IsPlaying());
        // The current index is 0 even before anything has played, so it cannot tell whether the
        // set is running; IsPlaying does that.
        EXPECT_EQ(set.GetCurrentIndex(), 0);

        ASSERT_TRUE(set.Play(1));
        EXPECT_TRUE(set.Update(0.1f));
        // Refused in the middle of playback, the call must not start a fade either. Entry 1 goes
        // on alone, which the x of 4 after the next update confirms.
        EXPECT_FALSE(set.Play(index));
        EXPECT_FALSE(set.IsBlending());
        EXPECT_EQ(set.GetCurrentIndex(), 1);
        EXPECT_TRUE(set.Update(0.1f));
        EXPECT_FLOAT_EQ(X(set.GetHierarchy()), 4.0f);

        // Writes through a bad index are dropped and reads give 0, 0 and null. The checks on entry
        // 1 afterwards show that its defaults, speed 1 and wrapping, were not overwritten.
        set.SetSpeed(index, 9.0f);
        set.SetLoopMode(index, RWS::CAnimSet::LOOP_Once);
        EXPECT_EQ(set.GetSpeed(index), 0.0f);
        EXPECT_EQ(set.GetLoopMode(index), 0);
        EXPECT_EQ(set.GetAnimation(index), nullptr);
        EXPECT_EQ(set.GetSpeed(1), 1.0f);
        EXPECT_EQ(set.GetLoopMode(1), RWS::CAnimSet::LOOP_Wrap);
    }
}

// Nothing to play: no hierarchy, no entry, or an entry without an animation (which is not added).
TEST_F(AnimSetTest, ASetWithoutAHierarchyOrEntriesPlaysNothing)
{
    RWS::CAnimSet unattached;
    // The entry is valid here, so the missing hierarchy alone makes Play fail.
    unattached.AddAnimationEntry(Hold(1.0f), "a");
    EXPECT_FALSE(unattached.Play(0));
    EXPECT_FALSE(unattached.IsPlaying());

    RWS::CAnimSet empty;
    empty.AddAnimationEntry(nullptr, "none");
    EXPECT_EQ(empty.GetNumAnimations(), 0);
    // Attaching succeeds on a set without entries, so the failure of Play that follows comes from
    // the empty list and not from the hierarchy.
    ASSERT_TRUE(empty.AttachToHierarchy(Hierarchy({0})));
    EXPECT_FALSE(empty.Play(0));
    // Made to play by hand, it has no entry to advance.
    empty.SetPlaying(true);
    EXPECT_FALSE(empty.Update(0.1f));
}

TEST_F(AnimSetTest, NothingPlayingReportsNotRunning)
{
    RWS::CAnimSet set;
    EXPECT_FALSE(set.Update(0.1f));
}

TEST_F(AnimSetTest, FindAnimationReturnsTheFirstEntryOfTheNameAndSkipsUnnamedOnes)
{
    RWS::CAnimSet set;
    // The unnamed entry still takes index 0, so the first "walk" is at 1 and the second at 2. The
    // search must step over the null name without comparing it.
    set.AddAnimationEntry(Hold(0), nullptr);
    set.AddAnimationEntry(Hold(0), "walk");
    set.AddAnimationEntry(Hold(0), "walk");
    int32_t index = -1;
    EXPECT_TRUE(set.FindAnimation("walk", index));
    EXPECT_EQ(index, 1);
    // Names are compared with regard to case.
    EXPECT_FALSE(set.FindAnimation("Walk", index));
}

TEST_F(AnimSetTest, AnAnimationFitsAHierarchyWithOneNodePerLeadingZeroTimeKeyframe)
{
    RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 4, 0, 1.0f);
    animations.push_back(a);
    // The three leading keys at time 0 stand for three nodes, and the key at 0.5 ends the count.
    // The animation therefore fits three nodes and not two. It is never played, so only the times
    // are filled in.
    const float times[4] = {0, 0, 0, 0.5f};
    for (RwInt32 i = 0; i < 4; ++i) {
        static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i))->time = times[i];
    }
    EXPECT_TRUE(AnimationFitsHierarchy(a, Hierarchy({0, 0, 0})));
    EXPECT_FALSE(AnimationFitsHierarchy(a, Hierarchy({0, 0})));
    RWS::CAnimSet set;
    // Index 0 is the hierarchy of three nodes made above and index 1 the one of two. A set without
    // entries has nothing that could fail to fit, so it passes.
    EXPECT_TRUE(set.AnimationsFitHierarchy(hierarchies[0]));
    set.AddAnimationEntry(a, "a");
    EXPECT_TRUE(set.AnimationsFitHierarchy(hierarchies[0]));
    EXPECT_FALSE(set.AnimationsFitHierarchy(hierarchies[1]));
}

TEST_F(AnimSetTest, ANodeListIsWellFormedWhenTheRootsSubtreeCoversEveryNode)
{
    struct Case {
        const char *shape;
        std::vector<RwUInt32> flags;
        bool wellFormed;
    };
    // Flag 1 (pop) marks a node without children and flag 2 (push) a node with a sibling after it.
    // In 0, 2, 1, 1 the root has a child, A has a child and a later sibling, A1 is a leaf that
    // ends A's children, and B is a leaf that ends the root's. In 0, 0 the last node still expects
    // a child; in 1, 1 the first leaf already completes the tree and leaves a node over.
    const Case cases[] = {
        {"single leaf", {1}, true},       {"R, A, A1, B", {0, 2, 1, 1}, true},
        {"R, C, D", {0, 3, 1}, true},     {"child expected past the end", {0, 0}, false},
        {"a second root", {1, 1}, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsHierarchyTreeWellFormed(Hierarchy(c.flags)), c.wellFormed) << c.shape;
    }
    RpHAnimHierarchy *const empty = RpHAnimHierarchyCreate(0, nullptr, nullptr, 0, rpHANIMSTDKEYFRAMESIZE);
    hierarchies.push_back(empty);
    // With no nodes there is no root, so an empty hierarchy counts as badly formed.
    EXPECT_FALSE(IsHierarchyTreeWellFormed(empty));
}

TEST_F(AnimSetTest, FramesAreFoundByNodeIdAmongChildrenOrDescendants)
{
    RwFrame *const root = RwFrameCreate();
    RwFrame *const a = RwFrameCreate();
    RwFrame *const a1 = RwFrameCreate();
    RwFrameAddChild(root, a);
    RwFrameAddChild(a, a1);
    RpHAnimFrameSetID(a, 1);
    RpHAnimFrameSetID(a1, 2);
    // The root shares id 2 with its grandchild. A search that tested its starting frame would
    // return the root, and one limited to children must find nothing for 2.
    RpHAnimFrameSetID(root, 2);
    EXPECT_EQ(FindChildFrameByNodeId(root, 1), a);
    EXPECT_EQ(FindChildFrameByNodeId(root, 2), nullptr);
    EXPECT_FALSE(HasChildFrameWithNodeId(root, 2));
    EXPECT_EQ(FindDescendantFrameByNodeId(root, 2), a1);  // the frame itself is not tested
    RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(1, nullptr, nullptr, 0, rpHANIMSTDKEYFRAMESIZE);
    // The hierarchy hangs on the grandchild, so the search from the root has to go deeper than the
    // direct children.
    RpHAnimFrameSetHierarchy(a1, h);
    EXPECT_EQ(FindHAnimHierarchyInFrameTree(root), h);
    RwFrameDestroyHierarchy(root);
}

// Animation resources join a set by GUID, under their resource names; GUIDs of other kinds of
// resource, or of none, add nothing.
TEST_F(AnimSetTest, AnimationsComeFromTheResourceRegistryByGuid)
{
    // Both handlers are declared ahead of the loads and live until the end of the test, so they
    // are still there when the registry unloads its resources.
    RWS::CEngineResource engineResources;
    RWS::CTextResource texts;
    // The bytes are taken by value because the memory stream reads straight from that buffer,
    // which has to last until the stream is closed.
    auto load = [](const char *name, uint32_t id, const char *type, std::vector<RwUInt8> bytes) {
        RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        void *const loaded =
            ResourceRegistry::Load(name, RwsGuid{{id, 0, 0, 0}}, type, nullptr, stream, RwUInt32(bytes.size()));
        RwStreamClose(stream, nullptr);
        return loaded;
    };
    RtAnimAnimation *const walk = Hold(2.0f);
    // Writing the animation out and loading it back gives a second object. The fixture still owns
    // the original, while the registry owns the loaded one and releases it in UnloadAll.
    void *const loaded =
        load("walk", 1, "rwID_HANIMANIMATION",
             engine_test::WrittenBytes([walk](RwStream *stream) { return RtAnimAnimationStreamWrite(walk, stream); }));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(load("notes", 2, "TEXT", {'n', 'o'}), nullptr);

    RWS::CAnimSet set;
    EXPECT_FALSE(set.AddAnimation(RwsGuid{{2, 0, 0, 0}}));  // a text
    EXPECT_FALSE(set.AddAnimation(RwsGuid{{9, 0, 0, 0}}));  // nothing
    RwMatrix identity;
    RwMatrixSetIdentity(&identity);
    // Of the three attach commands only GUID 1 names an animation; GUID 2 is the text. The
    // transform between them shows that other commands are passed over, and the repeat of GUID 1
    // under another section shows that only the system commands' section is read. That leaves one
    // entry, not two.
    const auto bytes = AttributePacketWriter("CActor")
                           .InstanceId(RwsGuid{{50, 0, 0, 0}})
                           .Section("CSystemCommands")
                           .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, RwsGuid{{2, 0, 0, 0}})
                           .CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, identity)
                           .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, RwsGuid{{1, 0, 0, 0}})
                           .Section("COther")
                           .CommandGuid(0, RwsGuid{{1, 0, 0, 0}})
                           .Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    set.AddAnimationsFromAttributes(packet);
    ASSERT_EQ(set.GetNumAnimations(), 1);
    // The set holds the registry's own pointer and not a copy, so the entry is usable only until
    // the resource is unloaded.
    EXPECT_EQ(set.GetAnimation(0), loaded);
    EXPECT_FLOAT_EQ(set.GetSpeed(0), 1.0f);
    EXPECT_EQ(set.GetLoopMode(0), RWS::CAnimSet::LOOP_Wrap);
    int32_t index = -1;
    EXPECT_TRUE(set.FindAnimation("walk", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
}

// Skin-to-bone matrices of bones standing at heights 1 and 3 (node 1 a child of node 0).
struct TwoBoneSkin {
    RwMatrix bind[2];
    RwMatrix inverse[2];
    RpSkin *skin;
    TwoBoneSkin()
    {
        for (int b = 0; b < 2; ++b) {
            RwMatrixSetIdentity(&bind[b]);
            bind[b].pos = RwV3d{0, b ? 3.0f : 1.0f, 0};
            // Preconcatenation turns the bone about its own origin and leaves its position at
            // height 3. Applied after the translation, the 30 degrees would swing the position
            // round the world origin as well.
            RwMatrixRotate(&bind[b], &kZ, b ? 30.0f : 0.0f, rwCOMBINEPRECONCAT);
            // A skin stores the inverse of each bind matrix, from model space to bone space. Code
            // that wants the bind pose has to invert it back, which is what the tests compare with
            // bind.
            RwMatrixInvert(&inverse[b], &bind[b]);
        }
        skin = RpSkinCreate(0, 2, nullptr, nullptr, inverse);
    }
    ~TwoBoneSkin() { RpSkinDestroy(skin); }
    static constexpr RwV3d kZ = {0, 0, 1};
};

// Compares only the x and y parts of the position and right vectors and the x of up, which suits
// bones moved in the xy plane and turned about z. A difference along z or in the at vector would
// go unnoticed.
void ExpectNear(const RwMatrix &a, const RwMatrix &b)
{
    EXPECT_NEAR(a.pos.x, b.pos.x, 1e-4f);
    EXPECT_NEAR(a.pos.y, b.pos.y, 1e-4f);
    EXPECT_NEAR(a.right.x, b.right.x, 1e-4f);
    EXPECT_NEAR(a.right.y, b.right.y, 1e-4f);
    EXPECT_NEAR(a.up.x, b.up.x, 1e-4f);
}

TEST_F(AnimSetTest, AHierarchyWithMatricesTakesTheBindPoseInLocalSpace)
{
    const TwoBoneSkin s;
    RpHAnimHierarchy *const h = Hierarchy({rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX});
    EXPECT_TRUE(SkinMatchesHierarchy(h, s.skin));
    InitHierarchyFromSkin(h, s.skin);
    // The call changes the hierarchy's flags as well as its matrices, which from then on are
    // relative to the model and not to the world.
    EXPECT_TRUE(RpHAnimHierarchyGetFlags(h) & rpHANIMHIERARCHYLOCALSPACEMATRICES);
    ExpectNear(h->pMatrixArray[0], s.bind[0]);
    // Node 1 must hold its whole pose at height 3, not its offset of 2 from node 0.
    ExpectNear(h->pMatrixArray[1], s.bind[1]);
    // A skin of more bones than the hierarchy has nodes writes only the nodes it has.
    RpSkin *const big = RpSkinCreate(0, 5, nullptr, nullptr, nullptr);
    EXPECT_FALSE(SkinMatchesHierarchy(h, big));
    EXPECT_FALSE(ValidateHierarchyForSkin(h, big));
    InitHierarchyFromSkin(h, big);
    RpSkinDestroy(big);
}

// A hierarchy of two nodes (ids 10 and 11) driving the frames bone0 and its child bone1 under
// the frame top.
struct TwoBoneFrames {
    RpHAnimHierarchy *h;
    RwFrame *top = RwFrameCreate();
    RwFrame *bone0 = RwFrameCreate();
    RwFrame *bone1 = RwFrameCreate();
    TwoBoneFrames()
    {
        const RwUInt32 flags[2] = {rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX};
        const RwInt32 ids[2] = {10, 11};
        // Without matrices of its own, this hierarchy keeps its pose in the frames. The ids given
        // here tie each node to the frame that carries the same id.
        h = RpHAnimHierarchyCreate(2, flags, ids, rpHANIMHIERARCHYNOMATRICES, rpHANIMSTDKEYFRAMESIZE);
        RwFrameAddChild(top, bone0);
        RwFrameAddChild(bone0, bone1);
        RpHAnimFrameSetID(bone0, 10);
        RpHAnimFrameSetID(bone1, 11);
        RpHAnimFrameSetHierarchy(top, h);
    }
    ~TwoBoneFrames()
    {
        // The hierarchy is taken off the frame before the frames are destroyed, so that neither
        // side is left pointing at the other, and is then destroyed on its own.
        RpHAnimFrameSetHierarchy(top, nullptr);
        RwFrameDestroyHierarchy(top);
        RpHAnimHierarchyDestroy(h);
    }
};

// A native skin (its data lives in the geometry's stored instance) keeps its bone count but no
// skin-to-bone matrices: preparing a hierarchy from it leaves the hierarchy's pose as it was.
TEST_F(AnimSetTest, ANativeSkinWithoutBindMatricesLeavesTheHierarchyUntouched)
{
    const std::vector<RwUInt8> bytes = engine_test::WrittenBytes([](RwStream *s) {
        const RwInt32 body[2] = {9, 2};  // platform, bone count
        // Each size counts what follows its own header. With 12-byte headers and a body of 8, the
        // struct holds 8, the skin chunk 12 + 8 = 20 and the extension 24 + 8 = 32. A wrong size
        // would make the reader stop early or run on.
        RwStreamWriteChunkHeader(s, rwID_EXTENSION, 2 * rwCHUNKHEADERSIZE + sizeof body, rwCHUNKVERSIONMAX, 0);
        RwStreamWriteChunkHeader(s, rwID_SKINPLUGIN, rwCHUNKHEADERSIZE + sizeof body, rwCHUNKVERSIONMAX, 0);
        RwStreamWriteChunkHeader(s, rwID_STRUCT, sizeof body, rwCHUNKVERSIONMAX, 0);
        RwStreamWriteInt32(s, body, sizeof body);
    });
    RpGeometry *const g = RpGeometryCreate(0, 0, 0);
    // The flag has to be set before the read, since the skin plug-in looks at it to choose between
    // the native layout and the ordinary one.
    g->flags |= rpGEOMETRYNATIVE;
    RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(RwPluginRegistryReadDataChunks(rpGeometryRegistry(), stream, g), nullptr);
    RwStreamClose(stream, nullptr);
    // The skin belongs to the geometry, so the geometry has to stay alive until both hierarchies
    // have been tried.
    const RpSkin *const skin = RpSkinGeometryGetSkin(g);
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(RpSkinGetNumBones(skin), 2u);
    ASSERT_EQ(RpSkinGetSkinToBoneMatrices(skin), nullptr);

    // A hierarchy keeping its own matrices: they stay as they were.
    RpHAnimHierarchy *const h = Hierarchy({rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX});
    // A height of 5 occurs nowhere in the skin data, so finding it again shows that the matrix was
    // not written. The flags are saved too, because a successful preparation would add the
    // local-space flag.
    RwMatrixSetIdentity(&h->pMatrixArray[1]);
    h->pMatrixArray[1].pos = RwV3d{0, 5, 0};
    const RwUInt32 flags = RpHAnimHierarchyGetFlags(h);
    InitHierarchyFromSkin(h, skin);
    EXPECT_EQ(RpHAnimHierarchyGetFlags(h), flags);
    EXPECT_EQ(h->pMatrixArray[1].pos.y, 5.0f);

    // A hierarchy driving frames: the frames stay where they stood.
    const TwoBoneFrames f;
    RwFrameGetMatrix(f.bone1)->pos = RwV3d{0, 7, 0};
    InitHierarchyFromSkin(f.h, skin);
    EXPECT_EQ(RwFrameGetMatrix(f.bone1)->pos.y, 7.0f);

    // The flag was set by hand for the read alone and no stored instance stands behind it, so it
    // is removed before the geometry is destroyed.
    g->flags &= ~rpGEOMETRYNATIVE;
    RpGeometryDestroy(g);
}

// A hierarchy that drives frames: after preparing, each bone's frame stands at its bind pose in
// the world, and the frame tree is checked against the node list.
TEST_F(AnimSetTest, AHierarchyOnFramesTakesTheBindPoseAndIsCheckedAgainstTheFrames)
{
    const TwoBoneSkin s;
    const TwoBoneFrames f;
    EXPECT_TRUE(ValidateHierarchyForSkin(f.h, s.skin));
    InitHierarchyFromSkin(f.h, s.skin);
    ExpectNear(*RwFrameGetWorldMatrix(f.bone0), s.bind[0]);
    // The world matrix combines the parents' matrices, so with bone0 at height 1 the child's own
    // matrix must hold an offset of 2 to stand at 3. Copying the bind pose straight into the frame
    // would put it at 4.
    ExpectNear(*RwFrameGetWorldMatrix(f.bone1), s.bind[1]);
    // The counts still agree at two bones and two nodes, so the refusal comes from the comparison
    // of frame ids alone.
    RpHAnimFrameSetID(f.bone1, 12);  // the child's id no longer matches its node
    EXPECT_FALSE(ValidateHierarchyForSkin(f.h, s.skin));
}

TEST_F(AnimSetTest, AttachingToAClumpGivesTheHierarchyToItsSkinnedAtomics)
{
    const TwoBoneSkin s;
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = RwFrameCreate();
    RpClumpSetFrame(clump, frame);
    RpAtomic *skinned = nullptr, *plain = nullptr;
    for (RpAtomic **slot : {&plain, &skinned}) {
        RpAtomic *const atomic = RpAtomicCreate();
        RpGeometry *const g = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
        if (slot == &skinned) {
            // The geometry takes over this skin and destroys it with itself. It is therefore a new
            // skin made from the same matrices and not s.skin, which its own struct destroys.
            RpSkinGeometrySetSkin(g, RpSkinCreate(3, 2, nullptr, nullptr, s.inverse));
        }
        RpAtomicSetGeometry(atomic, g, 0);
        // The atomic took its own reference when the geometry was set, so this only gives up the
        // one from creation and the geometry then lives as long as the atomic. The order matters:
        // done earlier, it would free the geometry.
        RpGeometryDestroy(g);
        RpAtomicSetFrame(atomic, frame);
        RpClumpAddAtomic(clump, atomic);
        *slot = atomic;
    }
    EXPECT_NE(GetClumpSkin(clump), nullptr);
    RpHAnimHierarchy *const h = Hierarchy({rpHANIMPUSHPARENTMATRIX, rpHANIMPOPPARENTMATRIX});
    // AttachToClump is given no hierarchy and has to find this one through the clump's frame.
    RpHAnimFrameSetHierarchy(frame, h);
    RWS::CAnimSet set;
    ASSERT_TRUE(set.AttachToClump(clump));
    EXPECT_EQ(RpSkinAtomicGetHAnimHierarchy(skinned), h);
    EXPECT_EQ(RpSkinAtomicGetHAnimHierarchy(plain), nullptr);
    ExpectNear(h->pMatrixArray[1], s.bind[1]);  // prepared from the skin
    // Destroying the clump also destroys its atomics and its frame. The hierarchy belongs to the
    // fixture, so it is unhooked first and left for TearDown.
    RpHAnimFrameSetHierarchy(frame, nullptr);
    RpClumpDestroy(clump);
}

}  // namespace
