// 2-D animations: stepping and setting the time through keyframes, the end callback, moving
// backward, interpolation, prop lists, keyframe lists in both forms, and both chunks.
#include <cstring>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "tests/engine/toolkit2d/object_fixture.h"

using namespace toolkit_test;
using engine_test::WrittenBytes;

namespace {

// A scene of two pick regions, its prop list and an animation whose keyframes move prop 0.
class AnimTest : public ObjectTest {
protected:
    // The children are added before the prop list is made, because the list holds one entry per
    // child: prop i stands for child i.
    void SetUp() override
    {
        ObjectTest::SetUp();
        scene = Rt2dSceneCreate();
        Rt2dSceneAddNewPickRegion(scene);
        Rt2dSceneAddNewPickRegion(scene);
        Rt2dSceneUnlock(scene);
        props = Rt2dPropListCreate(scene);
        anim = Rt2dAnimCreate();
        ASSERT_NE(props, nullptr);
        ASSERT_NE(anim, nullptr);
    }
    void TearDown() override
    {
        // The callback is set without naming an animation, so it is shared by them all and would
        // outlive this test.
        Rt2dAnimSetOnEndReachedCallBack(nullptr);
        // Destroying the animation takes the prop list, and the prop list's entries point at the
        // scene's children, so the three go in this order.
        Rt2dAnimDestroy(anim, props);
        Rt2dPropListDestroy(props);
        Rt2dSceneDestroy(scene);
        ObjectTest::TearDown();
    }
    // A keyframe at `time` that moves prop `prop` to x (and sets its depth when given).
    Rt2dKeyFrameList *KeyFrame(RwReal time, RwInt32 prop, RwReal x, RwInt32 depth = -1, RwReal atZ = 1.0f)
    {
        Rt2dKeyFrameList *const list = Rt2dKeyFrameListCreate(props);
        // The copy brings the prop's object pointer along, and that pointer decides which entry of
        // the list the update lands in.
        Rt2dAnimObjectUpdate update = *Rt2dPropListGetProp(props, prop);
        update.hasMatrix = 1;
        RwMatrixSetIdentity(&update.matrix);
        update.matrix.pos.x = x;
        update.matrix.at.z = atZ;
        // A negative depth leaves the attributes section out. Visibility and depth share that
        // section, so a keyframe that sets one must give a value for the other too.
        if (depth >= 0) {
            update.hasAttributes = 1;
            update.visible = 1;
            update.depth = depth;
        }
        Rt2dKeyFrameListSetUpdate(list, &update);
        // Unlocking packs the list, so keyframes made here are in the packed form until a test
        // locks them again.
        Rt2dKeyFrameListUnlock(list, props);
        // From here the animation owns the list: no test destroys a list that it has added.
        Rt2dAnimAddKeyFrameList(anim, list, time);
        return list;
    }
    Rt2dObject *Child(RwInt32 i) const { return Rt2dSceneGetChildByIndex(scene, i); }
    // The position waiting in the prop list. It reaches the scene's object only through
    // Rt2dPropListApply or interpolation, so it can differ from the object's own matrix.
    RwReal PendingX(RwInt32 prop) const { return Rt2dPropListGetProp(props, prop)->matrix.pos.x; }

    Rt2dObject *scene = nullptr;
    Rt2dAnimProps *props = nullptr;
    Rt2dAnim *anim = nullptr;
};

// What the end callback saw. It is kept in a global because the callback receives no user data.
struct EndCall {
    int calls = 0;
    RwReal overshoot = 0.0f;
};
EndCall endCall;
Rt2dAnim *OnEnd(Rt2dAnim *anim, Rt2dAnimProps *, RwReal overshoot)
{
    ++endCall.calls;
    endCall.overshoot = overshoot;
    return anim;
}

TEST_F(AnimTest, SetTimePastTheEndStopsAtTheLastKeyFrameAndReportsTheOvershoot)
{
    KeyFrame(0.0f, 0, 0.0f);
    KeyFrame(1.0f, 0, 10.0f);
    KeyFrame(2.0f, 0, 20.0f);
    Rt2dAnimSetSpeed(anim, 2.0f);
    // Goes back to the start after the keyframes are in place, so the time set below runs forward
    // through all three.
    Rt2dAnimReset(anim, props);
    endCall = {};
    EXPECT_EQ(Rt2dAnimSetOnEndReachedCallBack(OnEnd), nullptr);
    // The time given here is not scaled by the speed: it lies 5 - 2 = 3 past the last keyframe,
    // and the callback gets 3 / 2 = 1.5, the part of a step that was left over before scaling.
    Rt2dAnimSetTime(anim, props, 5.0f);
    EXPECT_FLOAT_EQ(Rt2dAnimGetCurrentTime(anim), 2.0f);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 2);
    EXPECT_EQ(Rt2dAnimGetNextFrameIndex(anim), 3);  // the count at the end
    // With no next keyframe left, the next time stays at that of the last one.
    EXPECT_FLOAT_EQ(Rt2dAnimGetNextFrameTime(anim), 2.0f);
    EXPECT_FLOAT_EQ(PendingX(0), 20.0f);
    EXPECT_EQ(endCall.calls, 1);
    EXPECT_FLOAT_EQ(endCall.overshoot, 1.5f);  // 3 past the end at speed 2
    EXPECT_EQ(Rt2dAnimGetOnEndReachedCallBack(), OnEnd);

    // The speed scales added time.
    Rt2dAnimReset(anim, props);
    Rt2dAnimAddDeltaTime(anim, props, 0.5f);
    // 0.5 at speed 2 gives 1.0, exactly the second keyframe's time. A keyframe whose time is
    // reached counts as passed, so the previous index is 1.
    EXPECT_FLOAT_EQ(Rt2dAnimGetCurrentTime(anim), 1.0f);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 1);
}

TEST_F(AnimTest, MovingBackwardAppliesTheKeyFramesInReverseDownToTheTarget)
{
    // Each keyframe's depth is its index plus 5, so the depth tells which keyframe a prop holds,
    // independently of its position.
    KeyFrame(0.0f, 0, 0.0f, 5);
    KeyFrame(1.0f, 0, 10.0f, 6);
    KeyFrame(2.0f, 0, 20.0f, 7);
    KeyFrame(3.0f, 0, 30.0f, 8);
    Rt2dAnimReset(anim, props);
    Rt2dAnimSetTime(anim, props, 3.0f);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 3);
    Rt2dAnimSetTime(anim, props, 1.5f);
    EXPECT_FLOAT_EQ(Rt2dAnimGetCurrentTime(anim), 1.5f);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 1);
    EXPECT_EQ(Rt2dAnimGetNextFrameIndex(anim), 2);
    // Keyframes 2 and then 1 were applied: the prop holds keyframe 1.
    EXPECT_FLOAT_EQ(PendingX(0), 10.0f);
    EXPECT_EQ(Rt2dPropListGetProp(props, 0)->depth, 6);
    // A negative step applies the keyframe before the current one, here keyframe 0, instead of
    // undoing an update.
    Rt2dAnimStep(anim, props, -1);
    EXPECT_FLOAT_EQ(PendingX(0), 0.0f);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 0);
    // Keyframes are reached from either side: first forward from 0 to 3, then back to 1.
    Rt2dAnimGotoKeyFrame(anim, props, 3);
    EXPECT_FLOAT_EQ(PendingX(0), 30.0f);
    Rt2dAnimGotoKeyFrame(anim, props, 1);
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(anim), 1);
    EXPECT_FLOAT_EQ(PendingX(0), 10.0f);
    // Four keyframes make 3 the last valid index; the count itself is refused with null.
    EXPECT_EQ(Rt2dAnimGotoKeyFrame(anim, props, 4), nullptr);
}

TEST_F(AnimTest, InterpolationHalfwayPutsTheObjectHalfwayAndLeavesItsAtRow)
{
    KeyFrame(0.0f, 0, 0.0f, -1, 1.0f);
    KeyFrame(2.0f, 0, 10.0f, -1, 3.0f);
    Rt2dAnimReset(anim, props);
    Rt2dAnimStep(anim, props, 1);
    Rt2dAnimSetTime(anim, props, 1.0f);
    // Time 1.0 is half of the span from 0 to 2, so x becomes 0 + 0.5 * (10 - 0) = 5. The result
    // goes straight to the scene's object, which is why no Rt2dPropListApply follows.
    Rt2dAnimInterpolate(anim, props);
    const RwMatrix *const m = Rt2dObjectGetMatrix(Child(0));
    EXPECT_FLOAT_EQ(m->pos.x, 5.0f);
    EXPECT_FLOAT_EQ(m->at.z, 1.0f);  // keyframe 0's, not blended toward 3
    EXPECT_NE(Child(0)->flags & rt2dOBJECTMATRIXCHANGED, 0u);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(1))->pos.x, 0.0f);  // the other prop has no keyframes

    // Without interpolation a time between keyframes moves nothing: the object stays where it was.
    Rt2dAnimSetInterpolate(anim, 0);
    Rt2dAnimSetTime(anim, props, 1.5f);
    Rt2dAnimInterpolate(anim, props);
    // Blending would have put x at 7.5 for time 1.5; the 5 left from before shows that the object
    // was not touched.
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(0))->pos.x, 5.0f);
}

TEST_F(AnimTest, DepthOnlyKeyFrameChangesTheDepthAndMarksTheSceneForResorting)
{
    Rt2dKeyFrameList *const list = Rt2dKeyFrameListCreate(props);
    // Only the attributes section is switched on, so the prop's matrix must come through
    // unchanged.
    Rt2dAnimObjectUpdate update = *Rt2dPropListGetProp(props, 1);
    update.hasAttributes = 1;
    update.visible = 1;
    update.depth = 3;
    Rt2dKeyFrameListSetUpdate(list, &update);
    Rt2dAnimAddKeyFrameList(anim, list, 0.0f);
    // Cleared so that the 1 checked below can only come from applying the depth.
    scene->data.scene.resort = 0;
    // The reset itself applies the keyframe at time 0 to the prop list; no step is needed before
    // the props are applied.
    Rt2dAnimReset(anim, props);
    Rt2dPropListApply(props);
    EXPECT_EQ(Rt2dObjectGetDepth(Child(1)), 3);
    EXPECT_EQ(scene->data.scene.resort, 1);
    // The keyframe names child 1 alone, so child 0 keeps the depth it already had.
    EXPECT_EQ(Rt2dObjectGetDepth(Child(0)), 666);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(1))->right.x, 1.0f);  // no matrix section
}

TEST_F(AnimTest, KeyFrameListsPackAndUnpackTheSameUpdates)
{
    Rt2dKeyFrameList *const list = KeyFrame(0.0f, 1, 4.0f, 9);
    EXPECT_FALSE(list->unpacked);
    // Locking unpacks the list into one update for each prop, also for those the keyframe leaves
    // alone; these are told apart by having no section switched on.
    ASSERT_NE(Rt2dKeyFrameListLock(list, props), nullptr);
    ASSERT_TRUE(list->unpacked);
    const auto *const updates = static_cast<const Rt2dAnimObjectUpdate *>(list->updates->entries);
    ASSERT_EQ(list->updates->count, 2);
    EXPECT_EQ(updates[1].object, Child(1));
    EXPECT_TRUE(updates[1].hasMatrix && updates[1].hasAttributes);
    EXPECT_FALSE(updates[0].hasMatrix);
    EXPECT_FLOAT_EQ(updates[1].matrix.pos.x, 4.0f);
    // Applied while still unpacked, so this covers the form that KeyFrame's own lists do not have.
    Rt2dKeyFrameListApply(list, props);
    EXPECT_FLOAT_EQ(PendingX(1), 4.0f);
    EXPECT_EQ(Rt2dPropListGetProp(props, 1)->depth, 9);
}

TEST_F(AnimTest, AnimationChunkRoundTripsItsKeyFrames)
{
    KeyFrame(0.0f, 0, 1.0f, 4);
    Rt2dKeyFrameList *const second = KeyFrame(0.5f, 1, 2.0f);
    // Starts from zero, so every section not named below is off. Without a prop to copy from, the
    // object has to be set by hand.
    Rt2dAnimObjectUpdate colour = {};
    colour.object = Child(0);
    colour.hasColourOffset = 1;
    colour.colourOffset = {0.5f, 0.0f, 1.0f, 0.0f};
    colour.hasColourMultiplier = 1;
    colour.colourMultiplier = {0.25f, 1.0f, 1.0f, 1.0f};
    // KeyFrame left the list packed, and it has to be unpacked before another update can be set.
    // It is then written without being packed again.
    Rt2dKeyFrameListLock(second, props);
    Rt2dKeyFrameListSetUpdate(second, &colour);
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dAnimStreamWrite(anim, s), nullptr); });
    // The size reported includes the chunk's 12-byte header, since the written bytes do.
    EXPECT_EQ(bytes.size(), Rt2dAnimStreamGetSize(anim));
    Rt2dAnim *const read = ReadChunk(bytes, rt2dID_ANIM, Rt2dAnimStreamRead);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(Rt2dAnimGetKeyFrameCount(read), 2);
    EXPECT_FLOAT_EQ(Rt2dAnimGetFinalKeyFrameTime(read), 0.5f);
    Rt2dAnimReset(read, props);
    Rt2dAnimStep(read, props, 2);
    // One apply after both keyframes: prop 0 has to combine the matrix and depth of the first with
    // the colours of the second.
    Rt2dPropListApply(props);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(0))->pos.x, 1.0f);
    EXPECT_EQ(Rt2dObjectGetDepth(Child(0)), 4);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(1))->pos.x, 2.0f);
    // The object holds offsets in 0..255 units, so 0.5 becomes 0.5 * 255 = 127.5, while the
    // multiplier below is not scaled.
    EXPECT_FLOAT_EQ(Child(0)->colourOffset.red, 127.5f);
    EXPECT_FLOAT_EQ(Child(0)->colourMultiplier.red, 0.25f);
    Rt2dAnimDestroy(read, props);

    Rt2dAnim *const copy = Rt2dAnimDuplicate(anim);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Rt2dAnimGetKeyFrameCount(copy), 2);
    Rt2dAnimDestroy(copy, props);
}

// A copy is what the animation's chunk reads back as: its keyframes, with the speed and the
// interpolation of a new animation (the chunk holds neither).
TEST_F(AnimTest, ACopyHasTheKeyFramesAndTheSpeedAndInterpolationOfANewAnimation)
{
    KeyFrame(0.0f, 0, 1.0f);
    KeyFrame(2.0f, 0, 5.0f);
    // Both settings are moved away from those of a new animation, so a copy that carried them over
    // would fail below.
    Rt2dAnimSetSpeed(anim, 3.0f);
    Rt2dAnimSetInterpolate(anim, 0);
    Rt2dAnim *const copy = Rt2dAnimDuplicate(anim);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Rt2dAnimGetKeyFrameCount(copy), 2);
    EXPECT_FLOAT_EQ(Rt2dAnimGetFinalKeyFrameTime(copy), 2.0f);
    EXPECT_FLOAT_EQ(copy->speed, 1.0f);
    EXPECT_TRUE(Rt2dAnimIsInterpolated(copy));
    Rt2dAnimDestroy(copy, props);
}

TEST_F(AnimTest, AKeyFrameListOfAnotherVersionIsReadAsOne)
{
    KeyFrame(0.0f, 0, 6.0f);
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dAnimStreamWrite(anim, s); });
    // count, time, then the list's chunk header and its version word.
    const size_t version = 12 + 4 + 4 + 12;
    // Confirms that byte 32 (12 + 4 + 4 + 12) really is the version word before it is overwritten.
    ASSERT_EQ(rwRecordGetUInt32(bytes.data() + version), 1u);
    rwRecordPutUInt32(bytes.data() + version, 3);
    Rt2dAnim *const read = ReadChunk(bytes, rt2dID_ANIM, Rt2dAnimStreamRead);
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    Rt2dAnimReset(read, props);
    // The other version number does not change how the rest is read: the keyframe still moves the
    // prop to 6.
    Rt2dPropListApply(props);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Child(0))->pos.x, 6.0f);
    Rt2dAnimDestroy(read, props);
}

TEST_F(AnimTest, KeyFrameListChunkReadsAndWritesItsValuesUnchanged)
{
    // A colour offset of 0.47 in the stream's 0..255 units, which a trip through 0..1 changes.
    RwUInt8 offset[4];
    rwRecordPutReal(offset, 0.47f);
    // Nine words, 36 bytes in all, with only the red offset not zero. The values are compared as
    // bytes below, so even a change in the last bit of 0.47 would show.
    const std::vector<RwUInt8> body = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,  // version, time 0, one entry
                                       2, 0, 0, 0, 0, 0, 0, 0,              // the offset section, prop 0
                                       offset[0], offset[1], offset[2], offset[3], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<RwUInt8> chunk(12);
    rwRecordPutUInt32(chunk.data(), rt2dID_KEYFRAMELIST);
    rwRecordPutUInt32(chunk.data() + 4, static_cast<RwUInt32>(body.size()));
    rwRecordPutUInt32(chunk.data() + 8, 0x1C020037);
    chunk.insert(chunk.end(), body.begin(), body.end());
    Rt2dKeyFrameList *const list = ReadChunk(chunk, rt2dID_KEYFRAMELIST, Rt2dKeyFrameListStreamRead);
    ASSERT_NE(list, nullptr);
    const std::vector<RwUInt8> written =
        WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dKeyFrameListStreamWrite(list, s), nullptr); });
    // The first 12 bytes are the chunk header; only the body has to match what was read.
    EXPECT_EQ(std::vector<RwUInt8>(written.begin() + 12, written.end()), body);
    // This list was never added to an animation, so the test has to destroy it.
    Rt2dKeyFrameListDestroy(list);
}

TEST_F(AnimTest, CountsBeyondTheBytesLeftAreRefused)
{
    KeyFrame(0.0f, 0, 1.0f);
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dAnimStreamWrite(anim, s); });
    std::vector<RwUInt8> keyframes = bytes;
    // Byte 12, right after the chunk header, holds the keyframe count. The new value promises far
    // more keyframes than the bytes that follow could hold.
    rwRecordPutUInt32(keyframes.data() + 12, 0x20000000u);
    EXPECT_EQ(ReadChunk(keyframes, rt2dID_ANIM, Rt2dAnimStreamRead), nullptr);
    // Looking for the message shows that the count check refused the chunk, not some later failure
    // to read.
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "keyframes do not fit"), nullptr) << Rt2dGetLastError();
    std::vector<RwUInt8> entries = bytes;
    // count, time, list header, version, time: then the entry count.
    rwRecordPutUInt32(entries.data() + 12 + 4 + 4 + 12 + 8, 0x10000000u);
    // This time the keyframe count is good and the entry count, at byte 40, is too large, so the
    // refusal has to come from the list inside the animation.
    EXPECT_EQ(ReadChunk(entries, rt2dID_ANIM, Rt2dAnimStreamRead), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "entries do not fit"), nullptr) << Rt2dGetLastError();
}

TEST_F(AnimTest, PackedEntriesNamingNoPropAreSkipped)
{
    KeyFrame(0.0f, 1, 7.0f);
    // The same animation applied to a prop list of one child: prop 1 does not exist there.
    Rt2dObject *const small = Rt2dSceneCreate();
    Rt2dSceneAddNewPickRegion(small);
    Rt2dSceneUnlock(small);
    Rt2dAnimProps *const fewer = Rt2dPropListCreate(small);
    // Packed entries name their prop by index, so an animation can run on a prop list other than
    // the one it was built with.
    Rt2dAnimReset(anim, fewer);
    Rt2dPropListApply(fewer);
    // The entry for prop 1 must be dropped, not redirected to the one prop there is.
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(Rt2dSceneGetChildByIndex(small, 0))->pos.x, 0.0f);
    Rt2dPropListDestroy(fewer);
    Rt2dSceneDestroy(small);
}

}  // namespace
