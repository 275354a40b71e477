// The animation toolkit: the scheme registry, playback with wrapping and callbacks, going back,
// interpolator checks, delta animations and the animation chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "tests/engine/world/anim_fixture.h"
#include "tests/support/scratch_drive.h"

namespace {

using anim_test::AnimTest;
using anim_test::At;
using anim_test::MakeStandard;
using anim_test::Pose;
using world_test::Bytes;

class AnimToolkitTest : public AnimTest {};

TEST_F(AnimToolkitTest, TheRegistryHoldsSixteenSchemesAndRefusesASeventeenthAndADuplicate)
{
    // Five are registered by the plug-ins (hierarchy types 1 and 2, the two UV schemes).
    RtAnimInterpolatorInfo info = *RtAnimGetInterpolatorInfo(rpHANIMSTDKEYFRAMETYPEID);
    RwInt32 registered = 4;
    for (RwInt32 id = 100; registered < rtANIMMAXSCHEMES; ++id, ++registered) {
        info.typeID = id;
        ASSERT_TRUE(RtAnimRegisterInterpolationScheme(&info));
    }
    info.typeID = 999;
    EXPECT_FALSE(RtAnimRegisterInterpolationScheme(&info));
    EXPECT_ENGINE_ERROR(rwID_ANIMPLUGIN, rtANIMERRORREGISTRYFULL);
    info.typeID = rpHANIMSTDKEYFRAMETYPEID;
    EXPECT_FALSE(RtAnimRegisterInterpolationScheme(&info));
    EXPECT_ENGINE_ERROR(rwID_ANIMPLUGIN, rtANIMERRORTYPEREGISTERED);
}

TEST_F(AnimToolkitTest, AnUnknownTypeIsRefused)
{
    EXPECT_EQ(RtAnimGetInterpolatorInfo(77), nullptr);
    EXPECT_ENGINE_ERROR(rwID_ANIMPLUGIN, rtANIMERRORUNKNOWNTYPE);
    EXPECT_EQ(RtAnimAnimationCreate(77, 4, 0, 1.0f), nullptr);
}

// One node whose translation x equals the time, over a duration of 1.
class PlaybackTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        animation = MakeStandard({{At(0, 0), At(1, 1)}}, 1.0f);
        interpolator = RtAnimInterpolatorCreate(1, rpHANIMSTDKEYFRAMESIZE);
        ASSERT_TRUE(RtAnimInterpolatorSetCurrentAnim(interpolator, animation));
        RtAnimInterpolatorSetAnimLoopCallBack(interpolator, CountLoop, &loops);
    }
    void TearDown() override
    {
        RtAnimInterpolatorDestroy(interpolator);
        RtAnimAnimationDestroy(animation);
        AnimTest::TearDown();
    }
    static RtAnimInterpolator *CountLoop(RtAnimInterpolator *interpolator, void *data)
    {
        ++*static_cast<int *>(data);
        return interpolator;
    }
    static RtAnimInterpolator *CountCall(RtAnimInterpolator *interpolator, void *data)
    {
        ++*static_cast<int *>(data);
        return interpolator;
    }
    float X() { return Pose(interpolator, 0)->t.x; }

    RtAnimAnimation *animation = nullptr;
    RtAnimInterpolator *interpolator = nullptr;
    int loops = 0;
};

TEST_F(PlaybackTest, AdvancingPastTheEndWrapsOnceAndCallsTheLoopCallbackOnce)
{
    struct Case {
        float start;
        float step;
        float end;
    };
    for (const Case &c : {Case{0.9f, 0.3f, 0.2f}, Case{0.0f, 2.5f, 0.5f}}) {
        SCOPED_TRACE(c.step);
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
        RtAnimInterpolatorAddAnimTime(interpolator, c.start);
        loops = 0;
        RtAnimInterpolatorAddAnimTime(interpolator, c.step);
        EXPECT_NEAR(RtAnimInterpolatorGetCurrentTime(interpolator), c.end, 1e-6);
        EXPECT_NEAR(X(), c.end, 1e-6);
        EXPECT_EQ(loops, 1);
    }
}

TEST_F(PlaybackTest, AZeroOrNegativeStepChangesNothingAndCallsNothing)
{
    int calls = 0;
    RtAnimInterpolatorSetAnimCallBack(interpolator, CountCall, 0.0f, &calls);
    RtAnimInterpolatorAddAnimTime(interpolator, 0.25f);
    calls = 0;
    for (const float step : {0.0f, -0.5f}) {
        RtAnimInterpolatorAddAnimTime(interpolator, step);
        EXPECT_FLOAT_EQ(RtAnimInterpolatorGetCurrentTime(interpolator), 0.25f);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loops, 0);
}

TEST_F(PlaybackTest, TheCallbackRunsWhenTheTimeCrossesItsTimeFromBelow)
{
    struct Case {
        float from;
        float to;
        int calls;
    };
    // Callback at 0.5 in an animation of 1 second. A step that wraps past the end passes the
    // callback time on a later lap even when it ends below it (0.9 to 2.4 ends at 0.4).
    for (const Case &c : {Case{0.4f, 0.6f, 1}, Case{0.5f, 0.6f, 0}, Case{0.1f, 0.5f, 1}, Case{0.6f, 0.7f, 0},
                          Case{0.9f, 2.4f, 1}, Case{0.9f, 1.6f, 1}, Case{0.9f, 1.2f, 0}, Case{0.6f, 3.3f, 1}}) {
        SCOPED_TRACE(c.from);
        int calls = 0;
        RtAnimInterpolatorSetAnimCallBack(interpolator, nullptr, -1.0f, nullptr);
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
        RtAnimInterpolatorAddAnimTime(interpolator, c.from);
        RtAnimInterpolatorSetAnimCallBack(interpolator, CountCall, 0.5f, &calls);
        RtAnimInterpolatorAddAnimTime(interpolator, c.to - c.from);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(PlaybackTest, ACallbackThatAnswersNullIsCleared)
{
    RtAnimInterpolatorSetAnimCallBack(
        interpolator, [](RtAnimInterpolator *, void *) -> RtAnimInterpolator * { return nullptr; }, 0.5f, nullptr);
    RtAnimInterpolatorAddAnimTime(interpolator, 0.6f);
    EXPECT_EQ(interpolator->pAnimCallBack, nullptr);
}

TEST_F(PlaybackTest, GoingBackBelowZeroWrapsFromTheEnd)
{
    RtAnimInterpolatorAddAnimTime(interpolator, 0.2f);
    RtAnimInterpolatorSubAnimTime(interpolator, 0.5f);
    EXPECT_NEAR(RtAnimInterpolatorGetCurrentTime(interpolator), 0.7f, 1e-6);
    EXPECT_NEAR(X(), 0.7f, 1e-6);
    EXPECT_EQ(loops, 1);
}

// Going back below zero replays from the start to the wrapped time, but the replay calls no
// callback: the callback runs only for a time the step back passed (from 0.2 down to 0) or for
// the wrapped end lying below it; the loop callback runs once.
TEST_F(PlaybackTest, GoingBackBelowZeroCallsOnlyForTimesTheStepPassed)
{
    struct Case {
        float callBackTime;
        int calls;
    };
    // From 0.2 back by 0.5 to 0.7: 0.1 is passed on the way down, 0.8 lies above the end, 0.5
    // is never passed.
    for (const Case &c : {Case{0.5f, 0}, Case{0.1f, 1}, Case{0.8f, 1}}) {
        SCOPED_TRACE(c.callBackTime);
        int calls = 0;
        RtAnimInterpolatorSetAnimCallBack(interpolator, nullptr, -1.0f, nullptr);
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
        RtAnimInterpolatorAddAnimTime(interpolator, 0.2f);
        RtAnimInterpolatorSetAnimCallBack(interpolator, CountCall, c.callBackTime, &calls);
        loops = 0;
        RtAnimInterpolatorSubAnimTime(interpolator, 0.5f);
        EXPECT_NEAR(RtAnimInterpolatorGetCurrentTime(interpolator), 0.7f, 1e-6);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(loops, 1);
    }
}

TEST_F(PlaybackTest, AHugeStepStillEndsInsideTheAnimation)
{
    RtAnimInterpolatorAddAnimTime(interpolator, 1.0e30f);
    const float time = RtAnimInterpolatorGetCurrentTime(interpolator);
    EXPECT_GE(time, 0.0f);
    EXPECT_LE(time, 1.0f);
}

// Two nodes with keyframes at 0, 0.25, 0.5, 0.75 and 1; node 1 moves twice as far.
class TwoNodeTest : public AnimTest {
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        animation = MakeStandard({{At(0, 0), At(0.25f, 1), At(0.5f, 2), At(0.75f, 3), At(1, 4)},
                                  {At(0, 0), At(0.25f, 2), At(0.5f, 4), At(0.75f, 6), At(1, 8)}},
                                 1.0f);
    }
    void TearDown() override
    {
        RtAnimAnimationDestroy(animation);
        AnimTest::TearDown();
    }
    RtAnimAnimation *animation = nullptr;
};

TEST_F(TwoNodeTest, TheNodeCountIsTheLeadingKeyframesBeforeTheFirstLinkToTheFirstKeyframe)
{
    EXPECT_EQ(RtAnimAnimationGetNumNodes(animation), 2);
}

TEST_F(TwoNodeTest, SettingTheTimeBackStepsEachNodeBackAndTheNextAdvanceMatchesAFreshPlayback)
{
    RtAnimInterpolator *const played = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolatorSetCurrentAnim(played, animation);
    RtAnimInterpolatorSetCurrentTime(played, 0.8f);
    RtAnimInterpolatorSetCurrentTime(played, 0.3f);
    for (RwInt32 node = 0; node < 2; ++node) {
        EXPECT_FLOAT_EQ(Pose(played, node)->keyFrame1->time, 0.25f);
        EXPECT_FLOAT_EQ(Pose(played, node)->keyFrame2->time, 0.5f);
    }
    EXPECT_NEAR(Pose(played, 0)->t.x, 1.2f, 1e-5);
    EXPECT_NEAR(Pose(played, 1)->t.x, 2.4f, 1e-5);
    EXPECT_EQ(played->pNextFrame, nullptr);

    RtAnimInterpolator *const fresh = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolatorSetCurrentAnim(fresh, animation);
    RtAnimInterpolatorAddAnimTime(fresh, 0.6f);
    RtAnimInterpolatorAddAnimTime(played, 0.3f);
    for (RwInt32 node = 0; node < 2; ++node) {
        EXPECT_EQ(Pose(played, node)->keyFrame1, Pose(fresh, node)->keyFrame1);
        EXPECT_EQ(Pose(played, node)->keyFrame2, Pose(fresh, node)->keyFrame2);
        EXPECT_NEAR(Pose(played, node)->t.x, Pose(fresh, node)->t.x, 1e-5);
    }
    RtAnimInterpolatorDestroy(played);
    RtAnimInterpolatorDestroy(fresh);
}

TEST_F(TwoNodeTest, AnAnimationWithTooFewKeyframesForTheInterpolatorIsRefused)
{
    RtAnimInterpolator *const big = RtAnimInterpolatorCreate(6, rpHANIMSTDKEYFRAMESIZE);
    EXPECT_FALSE(RtAnimInterpolatorSetCurrentAnim(big, animation));
    EXPECT_ENGINE_ERROR(rwID_ANIMPLUGIN, rtANIMERRORBADANIMATION);
    RtAnimInterpolator *const small = RtAnimInterpolatorCreate(2, 16);
    EXPECT_FALSE(RtAnimInterpolatorSetCurrentAnim(small, animation));
    RtAnimInterpolatorDestroy(big);
    RtAnimInterpolatorDestroy(small);
}

// A node count below zero or a keyframe size that cannot hold the interpolated keyframe's
// header would size the interpolator's block wrongly (a negative product wraps): refused.
TEST_F(AnimToolkitTest, AnInterpolatorOfNegativeNodesOrKeyframesSmallerThanTheirHeaderIsNotMade)
{
    const RwInt32 header = static_cast<RwInt32>(sizeof(RtAnimInterpFrameHeader));
    const struct {
        RwInt32 nodes, size;
    } refused[] = {{-1, rpHANIMSTDKEYFRAMESIZE}, {-100000, 8}, {2, header - 1}, {2, 0}, {2, -8}};
    for (const auto &c : refused) {
        RtAnimInterpolator *const interpolator = RtAnimInterpolatorCreate(c.nodes, c.size);
        EXPECT_EQ(interpolator, nullptr) << c.nodes << " " << c.size;
        EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
        if (interpolator) {
            RtAnimInterpolatorDestroy(interpolator);
        }
    }
    for (const RwInt32 nodes : {0, 3}) {
        RtAnimInterpolator *const interpolator = RtAnimInterpolatorCreate(nodes, header);
        ASSERT_NE(interpolator, nullptr) << nodes;
        EXPECT_EQ(interpolator->numNodes, nodes);
        EXPECT_NO_ENGINE_ERROR();
        RtAnimInterpolatorDestroy(interpolator);
    }
}

TEST_F(TwoNodeTest, BlendingTwoInterpolatorsMixesTheirPoses)
{
    RtAnimInterpolator *const a = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolator *const b = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolator *const out = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    for (RtAnimInterpolator *i : {a, b, out}) {
        RtAnimInterpolatorSetCurrentAnim(i, animation);
    }
    RtAnimInterpolatorAddAnimTime(b, 0.5f);
    EXPECT_TRUE(RtAnimInterpolatorBlend(out, a, b, 0.25f));
    EXPECT_NEAR(Pose(out, 0)->t.x, 0.5f, 1e-6);
    EXPECT_NEAR(Pose(out, 1)->t.x, 1.0f, 1e-6);
    EXPECT_TRUE(RtAnimInterpolatorAddTogether(out, b, b));
    EXPECT_NEAR(Pose(out, 1)->t.x, 8.0f, 1e-6);
    for (RtAnimInterpolator *i : {a, b, out}) {
        RtAnimInterpolatorDestroy(i);
    }
}

// Copying, blending and adding read only nodes the inputs hold: a copy stops at the smaller
// interpolator, a blend or add into more nodes than an input has (or without the callback) is
// refused and leaves out as it was, and the sub-interpolator functions keep to their ranges.
TEST_F(TwoNodeTest, CopyBlendAndAddReadOnlyTheNodesTheInputsHold)
{
    RtAnimInterpolator *const two = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolator *const three = RtAnimInterpolatorCreate(3, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolator *const bare = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    ASSERT_TRUE(RtAnimInterpolatorSetCurrentAnim(two, animation));
    RtAnimInterpolatorAddAnimTime(two, 0.5f);
    ASSERT_TRUE(RtAnimInterpolatorSetKeyFrameCallBacks(three, rpHANIMSTDKEYFRAMETYPEID));
    three->currentInterpKeyFrameSize = two->currentInterpKeyFrameSize;
    for (RwInt32 node = 0; node < 3; ++node) {
        Pose(three, node)->t.x = 100.0f + static_cast<float>(node);
    }
    EXPECT_TRUE(RtAnimInterpolatorCopy(three, two));
    EXPECT_FLOAT_EQ(Pose(three, 0)->t.x, 2.0f);
    EXPECT_FLOAT_EQ(Pose(three, 1)->t.x, 4.0f);
    EXPECT_FLOAT_EQ(Pose(three, 2)->t.x, 102.0f);  // two has no third node

    Pose(three, 0)->t.x = 50.0f;
    EXPECT_FALSE(RtAnimInterpolatorBlend(three, two, two, 0.5f));
    EXPECT_FALSE(RtAnimInterpolatorAddTogether(three, two, two));
    EXPECT_FALSE(RtAnimInterpolatorBlend(bare, two, two, 0.5f));  // no blend callback
    EXPECT_FALSE(RtAnimInterpolatorAddTogether(bare, two, two));
    EXPECT_FLOAT_EQ(Pose(three, 0)->t.x, 50.0f);

    EXPECT_EQ(RtAnimInterpolatorCreateSubInterpolator(two, 1, 2, -1), nullptr);
    EXPECT_EQ(RtAnimInterpolatorCreateSubInterpolator(two, -1, 1, -1), nullptr);
    EXPECT_EQ(RtAnimInterpolatorCreateSubInterpolator(two, 3, 0, -1), nullptr);
    engine_test::TakeError();
    // A sub-interpolator of three's last two nodes against a main interpolator of two nodes:
    // only the parent node both hold (node 1) is blended or added.
    RtAnimInterpolator *const sub = RtAnimInterpolatorCreateSubInterpolator(three, 1, 2, -1);
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(RtAnimInterpolatorSetKeyFrameCallBacks(sub, rpHANIMSTDKEYFRAMETYPEID));
    Pose(sub, 0)->t.x = 10.0f;
    Pose(sub, 1)->t.x = 20.0f;
    Pose(sub, 0)->q = Pose(sub, 1)->q = Pose(two, 0)->q;
    EXPECT_TRUE(RtAnimInterpolatorBlendSubInterpolator(sub, two, two, 0.5f));
    EXPECT_FLOAT_EQ(Pose(sub, 0)->t.x, 4.0f);   // parent node 1: two's node 1
    EXPECT_FLOAT_EQ(Pose(sub, 1)->t.x, 20.0f);  // parent node 2: two has none
    // The main interpolator of the add holds two nodes; the room after them holds a marker.
    RtAnimInterpolator *const main = RtAnimInterpolatorCreate(3, rpHANIMSTDKEYFRAMESIZE);
    ASSERT_TRUE(RtAnimInterpolatorCopy(main, two));
    Pose(main, 2)->q = Pose(two, 0)->q;
    Pose(main, 2)->t.x = 1000.0f;
    main->numNodes = 2;
    EXPECT_TRUE(RtAnimInterpolatorAddSubInterpolator(sub, main, sub));
    EXPECT_FLOAT_EQ(Pose(sub, 0)->t.x, 8.0f);   // main's node 1 followed by sub's node 0
    EXPECT_FLOAT_EQ(Pose(sub, 1)->t.x, 20.0f);  // stopped at main's end
    for (RtAnimInterpolator *i : {two, three, bare, sub, main}) {
        RtAnimInterpolatorDestroy(i);
    }
}

TEST_F(TwoNodeTest, ADeltaAnimationIsRelativeToThePoseAtItsTime)
{
    ASSERT_TRUE(RtAnimAnimationMakeDelta(animation, 2, 0.5f));
    RtAnimInterpolator *const played = RtAnimInterpolatorCreate(2, rpHANIMSTDKEYFRAMESIZE);
    RtAnimInterpolatorSetCurrentAnim(played, animation);
    RtAnimInterpolatorAddAnimTime(played, 0.5f);
    EXPECT_NEAR(Pose(played, 0)->t.x, 0.0f, 1e-6);
    EXPECT_NEAR(Pose(played, 1)->t.x, 0.0f, 1e-6);
    RtAnimInterpolatorDestroy(played);
}

TEST_F(TwoNodeTest, ADeltaOfAChainThatNeverReachesTheDurationStopsAtTheArrayEnd)
{
    // The last keyframe of node 1 ends before the duration; the chain search must stop there.
    static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, animation->numFrames - 1))->time = 0.9f;
    EXPECT_TRUE(RtAnimAnimationMakeDelta(animation, 2, 0.0f));
}

// The animation chunk: header fields, then the scheme's keyframes.
Bytes StandardChunk(uint32_t version, uint32_t type)
{
    Bytes body;
    body.u32(version).u32(type).u32(2).u32(0x55).f32(1.0f);
    body.f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).i32(-1);
    body.f32(1).f32(0).f32(0).f32(0).f32(1).f32(5).f32(0).f32(0).i32(0);
    return world_test::Chunk(rwID_ANIMANIMATION, body);
}

TEST_F(AnimToolkitTest, AnAnimationChunkWritesItsHeaderAndKeyframesAndReadsBack)
{
    const Bytes expected = StandardChunk(0x100, 1);
    RtAnimAnimation *const animation = world_test::ReadBody(expected.v, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->numFrames, 2);
    EXPECT_EQ(animation->flags, 0x55);
    EXPECT_EQ(RtAnimAnimationStreamGetSize(animation), static_cast<RwInt32>(expected.size() - 12));
    const auto written =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_TRUE(RtAnimAnimationStreamWrite(animation, s)); });
    EXPECT_EQ(written, expected.v);
    RtAnimAnimationDestroy(animation);
}

// A wrong version is refused without an error; an unknown scheme is named.
TEST_F(AnimToolkitTest, AWrongVersionOrAnUnknownSchemeIsRefused)
{
    EXPECT_EQ(world_test::ReadBody(StandardChunk(0x101, 1).v, RtAnimAnimationStreamRead), nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(world_test::ReadBody(StandardChunk(0x100, 9).v, RtAnimAnimationStreamRead), nullptr);
    EXPECT_ENGINE_ERROR(rwID_ANIMPLUGIN, rtANIMERRORUNKNOWNTYPE);
}

// A scheme that cannot read all its keyframes fails the animation; a scheme that cannot write
// them fails the write.
TEST_F(AnimToolkitTest, AKeyframeReadOrWriteThatFailsFailsTheAnimation)
{
    Bytes body;
    body.u32(0x100).u32(1).u32(2).u32(0).f32(1.0f);
    body.f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).i32(-1);
    body.f32(1).f32(0).f32(0).f32(0);  // the second keyframe cut short
    EXPECT_EQ(world_test::ReadBody(world_test::Chunk(rwID_ANIMANIMATION, body).v, RtAnimAnimationStreamRead), nullptr);
    engine_test::TakeError();

    RtAnimAnimation *const animation = world_test::ReadBody(StandardChunk(0x100, 1).v, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    // A stream that takes the chunk header and the animation's fields, then no more.
    struct Sink {
        RwUInt32 room;
    } sink = {12 + 20 + 10};
    RwStreamCustom custom = {[](void *) -> RwBool { return 1; }, nullptr,
                             [](void *data, const void *, RwUInt32 length) -> RwBool {
                                 auto *const s = static_cast<Sink *>(data);
                                 if (length > s->room) {
                                     return 0;
                                 }
                                 s->room -= length;
                                 return 1;
                             },
                             nullptr, &sink};
    RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMWRITE, &custom);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(RtAnimAnimationStreamWrite(animation, stream));
    RwStreamClose(stream, nullptr);
    engine_test::TakeError();
    RtAnimAnimationDestroy(animation);
}

TEST_F(AnimToolkitTest, AKeyframeCountTheChunkCannotHoldIsRefusedBeforeAllocating)
{
    Bytes body;
    body.u32(0x100).u32(1).u32(0x7FFFFFFF).u32(0).f32(1.0f);
    EXPECT_EQ(world_test::ReadBody(world_test::Chunk(rwID_ANIMANIMATION, body).v, RtAnimAnimationStreamRead), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORREADSHORT);
}

// An animation file read by name that gives no animation is named once on the standard error with
// the reason: no animation chunk, an animation cut short, or one its reader refuses.
TEST_F(AnimToolkitTest, AnAnimationFileThatGivesNoAnimationIsNamedWithTheReason)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    const auto text = [](const Bytes &bytes) { return std::string(bytes.v.begin(), bytes.v.end()); };
    const std::string whole = text(StandardChunk(0x100, 1));
    const struct {
        const char *file;
        std::string bytes;
        std::string reason;  // empty: the animation is read
    } cases[] = {
        {"walk.anm", whole, ""},
        {"frame.anm", text(world_test::Chunk(rwID_FRAMELIST, Bytes().u32(0))), "holds no animation (chunk 27)"},
        {"cut.anm", whole.substr(0, 40), "cut short: its animation holds 92 bytes, 28 of them there"},
        {"scheme.anm", text(StandardChunk(0x100, 9)), "its animation cannot be read"},
    };
    for (const auto &c : cases) {
        RtAnimAnimation *const animation = drive.ReadOrExpectNamed(
            c.file, c.bytes, c.reason, [&] { return RtAnimAnimationRead((std::string("T:\\") + c.file).c_str()); });
        if (animation) {
            EXPECT_EQ(animation->numFrames, 2);
            RtAnimAnimationDestroy(animation);
        }
        engine_test::TakeError();
    }
}

TEST_F(AnimToolkitTest, AStoredLinkThatIsNotAnEarlierWholeKeyframeBecomesNoLink)
{
    // Offsets: not a multiple of 36, pointing at itself, past the array, negative.
    for (const int32_t offset : {35, 72, 36 * 9, -36}) {
        SCOPED_TRACE(offset);
        Bytes body;
        body.u32(0x100).u32(1).u32(3).u32(0).f32(1.0f);
        for (int i = 0; i < 3; ++i) {
            body.f32(0.5f * i).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).i32(i == 2 ? offset : -1);
        }
        RtAnimAnimation *const animation =
            world_test::ReadBody(world_test::Chunk(rwID_ANIMANIMATION, body).v, RtAnimAnimationStreamRead);
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 2))->prevFrame, nullptr);
        RtAnimAnimationDestroy(animation);
    }
}

}  // namespace
