// Maestros: posting message lists (targets, retargeting, a full queue), processing them,
// buttons under the pointer, the time step through frames, and the maestro chunk.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "tests/engine/toolkit2d/object_fixture.h"

using namespace toolkit_test;
using engine_test::WrittenBytes;

namespace {

std::vector<Rt2dMessage> &Handled()
{
    static std::vector<Rt2dMessage> handled;
    return handled;
}

Rt2dMessage *Recording(Rt2dMaestro *maestro, Rt2dMessage *message)
{
    Handled().push_back(*message);
    return Rt2dMaestroDefaultMessageHandler(maestro, message);
}

// A maestro over a scene whose child 0 is a button (a scene of: a scene holding a unit-square
// pick region, an up object and an over object) and whose child 1 is an empty scene. Entry 0
// plays the scene (two keyframes, one second apart), entry 1 child 0 and entry 2 child 1.
class MaestroTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        Handled().clear();
        maestro = Rt2dMaestroCreate();
        ASSERT_NE(maestro, nullptr);
        Rt2dObject *const scene = Rt2dSceneCreate();
        Rt2dObject *const button = Rt2dSceneAddNewScene(scene);
        Rt2dSceneAddNewScene(scene);
        Rt2dObject *const regions = Rt2dSceneAddNewScene(button);
        Rt2dPathRect(Rt2dPickRegionGetPath(Rt2dSceneAddNewPickRegion(regions)), 0, 0, 1, 1);
        Rt2dSceneAddNewScene(button);  // up
        Rt2dSceneAddNewScene(button);  // over
        Rt2dSceneUnlock(regions);
        Rt2dSceneUnlock(button);
        Rt2dSceneUnlock(scene);
        Rt2dMaestroSetScene(maestro, scene);

        stopList = Rt2dMaestroAddMessageList(maestro, std::vector<Rt2dMessage>{{rt2dMESSAGETYPESTOP, -1, 0, 0}}.data(), 1);
        RwInt32 slots[rt2dBUTTONSLOTS];
        std::fill(std::begin(slots), std::end(slots), -1);
        slots[0] = stopList;
        ASSERT_EQ(Rt2dButtonAdd(maestro, 'A', 0, rt2dBUTTONACTIVE | rt2dBUTTONHASUP | rt2dBUTTONHASOVER | 16, slots), 0);

        Rt2dFrameTable *const frames = Rt2dFrameTableCreate();
        const RwInt32 button0 = 0;
        Rt2dFrameTableAddFrame(frames, -1, 0, &button0, 1, -1);
        Rt2dFrameTableAddFrame(frames, -1, 0, nullptr, 0, stopList);
        Rt2dAnim *const anim = Rt2dAnimCreate();
        Rt2dAnimAddKeyFrameList(anim, Rt2dKeyFrameListCreate(nullptr), 0.0f);
        Rt2dAnimAddKeyFrameList(anim, Rt2dKeyFrameListCreate(nullptr), 1.0f);
        ASSERT_NE(Rt2dMaestroAddAnimation(maestro, -1, -1, anim, frames), nullptr);
        ASSERT_NE(Rt2dMaestroAddAnimation(maestro, 0, 0, anim, nullptr), nullptr);
        ASSERT_NE(Rt2dMaestroAddAnimation(maestro, 0, 1, anim, nullptr), nullptr);
        Rt2dAnimDestroy(anim, nullptr);
        Rt2dFrameTableDestroy(frames);
        for (RwInt32 i = 0; i < 3; ++i) {
            Rt2dAnimReset(Rt2dMaestroGetAnimation(maestro, i), Rt2dMaestroGetPropList(maestro, i));
            Rt2dAnimStep(Rt2dMaestroGetAnimation(maestro, i), Rt2dMaestroGetPropList(maestro, i), 1);
        }
        Rt2dMaestroSetMessageHandler(maestro, Recording);
    }
    void TearDown() override
    {
        Rt2dMaestroDestroy(maestro);
        Rt2dMessageSetQueueSize(64);
        ObjectTest::TearDown();
    }
    RwInt32 List(const std::vector<Rt2dMessage> &messages)
    {
        return Rt2dMaestroAddMessageList(maestro, messages.data(), static_cast<RwInt32>(messages.size()));
    }
    bool Stopped(RwInt32 entry) const { return (rt2dMaestroEntry(maestro, entry)->flags & rt2dENTRYSTOPPED) != 0; }
    Rt2dObject *ButtonChild(RwInt32 i) const
    {
        return Rt2dSceneGetChildByIndex(Rt2dSceneGetChildByIndex(Rt2dMaestroGetScene(maestro), 0), i);
    }

    Rt2dMaestro *maestro = nullptr;
    RwInt32 stopList = -1;
};

TEST_F(MaestroTest, AListQueuesItsMessagesUpToTheEndMarker)
{
    const RwInt32 list = List({{1, -1, 0, 0}, {2, -1, 0, 0}, {3, -1, 0, 0}, {0, -1, 0, 0}, {1, -1, 0, 0}});
    ASSERT_NE(Rt2dMaestroPostMessageList(maestro, list), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 3);
    EXPECT_EQ(Rt2dMaestroPostMessageList(maestro, 99), nullptr);
    EXPECT_EQ(Rt2dMaestroPostMessageList(maestro, -1), nullptr);
}

TEST_F(MaestroTest, AListLargerThanTheQueueIsRefusedWhole)
{
    std::vector<Rt2dMessage> many(65, Rt2dMessage{rt2dMESSAGETYPEPLAY, -1, 0, 0});
    EXPECT_EQ(Rt2dMaestroPostMessageList(maestro, List(many)), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 0);
    many.pop_back();
    EXPECT_NE(Rt2dMaestroPostMessageList(maestro, List(many)), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 64);

    // The size is read when a maestro is made.
    Rt2dMessageSetQueueSize(100);
    Rt2dMaestro *const larger = Rt2dMaestroCreate();
    many.push_back(many.back());
    const RwInt32 list = Rt2dMaestroAddMessageList(larger, many.data(), 65);
    EXPECT_NE(Rt2dMaestroPostMessageList(larger, list), nullptr);
    Rt2dMaestroDestroy(larger);
}

TEST_F(MaestroTest, UntargetedPlayStartsTheEntryBeingHandled)
{
    rt2dMaestroEntry(maestro, 2)->flags |= rt2dENTRYSTOPPED;
    maestro->currentEntry = 2;
    ASSERT_NE(Rt2dMaestroPostMessageList(maestro, List({{rt2dMESSAGETYPEPLAY, -1, 0, 0}})), nullptr);
    maestro->currentEntry = -1;
    ASSERT_NE(Rt2dMaestroProcessMessages(maestro), nullptr);
    EXPECT_FALSE(Stopped(2));
    ASSERT_EQ(Handled().size(), 1u);
    EXPECT_EQ(Handled()[0].target, 2);
}

TEST_F(MaestroTest, RetargetingSetsTheTargetOfTheMessagesAfterIt)
{
    const RwInt32 label = Rt2dStringLabelAdd(maestro, 1, "child", 1);
    struct Case {
        const char *what;
        Rt2dMessage retarget;
        RwInt32 expected;
    } cases[] = {
        {"absolute", {12, -1, -1, 1}, 1},
        {"relative", {12, -1, 0, -1}, 1},
        {"from the parent", {12, -1, 1, 2}, 2},
        {"by label", {12, 0, -1, label}, 1},
        {"up past the root", {12, -1, 5, 0}, -1},
    };
    for (const Case &c : cases) {
        maestro->currentEntry = 2;
        const RwInt32 list = List({c.retarget, {rt2dMESSAGETYPESTOP, -1, 0, 0}, {rt2dMESSAGETYPEPLAY, label, 0, 0}});
        ASSERT_NE(Rt2dMaestroPostMessageList(maestro, list), nullptr) << c.what;
        maestro->currentEntry = -1;
        ASSERT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 2) << c.what;  // the retarget is not queued
        EXPECT_EQ(maestro->queue->buffer[0].target, c.expected) << c.what;
        EXPECT_EQ(maestro->queue->buffer[1].target, 1) << c.what;  // a label target stays its own
        maestro->queue->read = maestro->queue->count = 0;
    }
}

TEST_F(MaestroTest, PointerMovingOntoAButtonShowsItsOverObjectAndPostsItsFirstSlot)
{
    Rt2dSceneUpdateLTM(Rt2dMaestroGetScene(maestro));
    EXPECT_TRUE(Rt2dObjectIsVisible(ButtonChild(1)));
    // The camera is 640 x 480 with a 4:3 view: pixel (240, 240) is (0.5, 0.5) in 2-D units.
    ASSERT_NE(Rt2dMaestroPostMessages(maestro, std::vector<Rt2dMessage>{{rt2dMESSAGETYPEPOINTERMOVE, -1, 240, 240}}.data(), 1),
              nullptr);
    ASSERT_NE(Rt2dMaestroProcessMessages(maestro), nullptr);
    EXPECT_NEAR(maestro->pointer.x, 0.5f, 1e-5f);
    EXPECT_NEAR(maestro->pointer.y, 0.5f, 1e-5f);
    EXPECT_FALSE(Rt2dObjectIsVisible(ButtonChild(1)));  // up
    EXPECT_TRUE(Rt2dObjectIsVisible(ButtonChild(2)));   // over
    EXPECT_NE(Rt2dButtonGetByIndex(maestro, 0)->state & rt2dBUTTONOVER, 0u);
    ASSERT_EQ(Handled().size(), 2u);
    EXPECT_EQ(Handled()[1].type, rt2dMESSAGETYPESTOP);
    EXPECT_EQ(Handled()[1].target, 0);  // the button's entry
    EXPECT_TRUE(Stopped(0));

    // Staying over the button posts nothing more.
    Handled().clear();
    rt2dMaestroUpdateButtonsOver(maestro);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 0);
}

// The pointer button's state is down for any value but 0: a 7 or a -3 presses it as a 1 would,
// and the release after it is an ordinary one.
TEST_F(MaestroTest, APointerButtonStateOtherThanNoughtPressesAsDown)
{
    Rt2dSceneUpdateLTM(Rt2dMaestroGetScene(maestro));
    auto send = [&](RwInt32 type, RwInt32 data1, RwInt32 data2) {
        const Rt2dMessage message = {type, -1, data1, data2};
        ASSERT_NE(Rt2dMaestroPostMessages(maestro, &message, 1), nullptr);
        ASSERT_NE(Rt2dMaestroProcessMessages(maestro), nullptr);
    };
    const Rt2dButton *const button = Rt2dButtonGetByIndex(maestro, 0);
    for (const bool over : {false, true}) {
        // Pixel (240, 240) is inside the button's unit square, (600, 10) is not.
        send(rt2dMESSAGETYPEPOINTERMOVE, over ? 240 : 600, over ? 240 : 10);
        ASSERT_EQ((button->state & rt2dBUTTONOVER) != 0, over);
        for (const RwInt32 down : {7, -3}) {
            send(rt2dMESSAGETYPEPOINTERBUTTON, down, 0);
            EXPECT_EQ(maestro->pointerState, 1) << over << down;
            EXPECT_NE(button->state & rt2dBUTTONPRESSED, 0u) << over << down;
            // Pressed away from the button its up object shows; pressed on it, neither up nor over.
            EXPECT_EQ(Rt2dObjectIsVisible(ButtonChild(1)), !over) << over << down;
            EXPECT_FALSE(Rt2dObjectIsVisible(ButtonChild(2))) << over << down;

            send(rt2dMESSAGETYPEPOINTERBUTTON, 0, 0);
            EXPECT_EQ(maestro->pointerState, 0) << over << down;
            EXPECT_EQ(button->state & rt2dBUTTONPRESSED, 0u) << over << down;
            EXPECT_EQ(Rt2dObjectIsVisible(ButtonChild(1)), !over) << over << down;
            EXPECT_EQ(Rt2dObjectIsVisible(ButtonChild(2)), over) << over << down;
        }
    }
}

TEST_F(MaestroTest, PressingAKeyPostsTheSlotOfItsButton)
{
    ASSERT_NE(Rt2dMaestroPostMessages(maestro, std::vector<Rt2dMessage>{{rt2dMESSAGETYPEKEY, 0, 'A', 16}}.data(), 1),
              nullptr);
    ASSERT_NE(Rt2dMaestroProcessMessages(maestro), nullptr);
    EXPECT_TRUE(Stopped(0));
    ASSERT_NE(Rt2dMaestroPostMessages(maestro, std::vector<Rt2dMessage>{{rt2dMESSAGETYPEKEY, 0, -1, 16}}.data(), 1),
              nullptr);
    EXPECT_EQ(Rt2dMaestroProcessMessages(maestro), nullptr);  // a negative key fails
}

TEST_F(MaestroTest, UnknownMessagesStopTheProcessingAndAListPostingItselfEnds)
{
    ASSERT_NE(Rt2dMaestroPostMessages(maestro, std::vector<Rt2dMessage>{{15, 0, 0, 0}, {2, 0, 0, 0}}.data(), 2), nullptr);
    EXPECT_EQ(Rt2dMaestroProcessMessages(maestro), nullptr);
    EXPECT_FALSE(Stopped(0));
    maestro->queue->read = maestro->queue->count = 0;

    // List 1 posts list 1.
    const RwInt32 forever = List({{rt2dMESSAGETYPEPOSTLIST, -1, 1, 0}});
    ASSERT_EQ(forever, 1);
    std::vector<Rt2dMessage> loop = {{rt2dMESSAGETYPEPOSTLIST, -1, forever, 0}};
    ASSERT_NE(Rt2dMaestroPostMessages(maestro, loop.data(), 1), nullptr);
    Handled().clear();
    EXPECT_NE(Rt2dMaestroProcessMessages(maestro), nullptr);
    EXPECT_EQ(Handled().size(), 64u);  // until the queue had no room left
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 0);
}

TEST_F(MaestroTest, TimeStepEntersTheNextFrameAndPostsItsMessages)
{
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(Rt2dMaestroGetAnimation(maestro, 0)), 0);
    Rt2dMaestroAddDeltaTime(maestro, 0.5f);
    EXPECT_FLOAT_EQ(Rt2dAnimGetCurrentTime(Rt2dMaestroGetAnimation(maestro, 0)), 0.5f);
    EXPECT_FALSE(Stopped(0));
    Rt2dMaestroAddDeltaTime(maestro, 0.5f);
    // Frame 1's list stops entry 0 at the boundary.
    EXPECT_TRUE(Stopped(0));
    ASSERT_FALSE(Handled().empty());
    EXPECT_EQ(Handled().back().type, rt2dMESSAGETYPESTOP);
    // A step far too large for the frames ends.
    rt2dMaestroEntry(maestro, 0)->flags &= ~rt2dENTRYSTOPPED;
    Rt2dMaestroAddDeltaTime(maestro, 1e30f);
}

// A maestro whose only entry plays its scene: keyframes at the given times move the scene's
// one child to the given x. Frame 1 posts a list of one message of type 7 (which does nothing).
Rt2dMaestro *MovingMaestro(const std::vector<RwReal> &times, const std::vector<RwReal> &xs)
{
    Rt2dMaestro *const maestro = Rt2dMaestroCreate();
    Rt2dObject *const scene = Rt2dSceneCreate();
    Rt2dSceneAddNewScene(scene);
    Rt2dSceneUnlock(scene);
    Rt2dMaestroSetScene(maestro, scene);
    const RwInt32 list = Rt2dMaestroAddMessageList(maestro, std::vector<Rt2dMessage>{{7, -1, 0, 0}}.data(), 1);
    Rt2dAnimProps *const props = Rt2dPropListCreate(scene);
    Rt2dAnim *const anim = Rt2dAnimCreate();
    Rt2dFrameTable *const frames = Rt2dFrameTableCreate();
    for (size_t i = 0; i < times.size(); ++i) {
        Rt2dKeyFrameList *const keyframe = Rt2dKeyFrameListCreate(props);
        Rt2dAnimObjectUpdate update = *Rt2dPropListGetProp(props, 0);
        update.hasMatrix = 1;
        RwMatrixSetIdentity(&update.matrix);
        update.matrix.pos.x = xs[i];
        Rt2dKeyFrameListSetUpdate(keyframe, &update);
        Rt2dKeyFrameListUnlock(keyframe, props);
        Rt2dAnimAddKeyFrameList(anim, keyframe, times[i]);
        Rt2dFrameTableAddFrame(frames, -1, 0, nullptr, 0, i == 1 ? list : -1);
    }
    Rt2dMaestroAddAnimation(maestro, -1, -1, anim, frames);
    Rt2dAnimDestroy(anim, nullptr);
    Rt2dFrameTableDestroy(frames);
    Rt2dPropListDestroy(props);
    // As reading leaves it: at its first keyframe.
    Rt2dAnimReset(Rt2dMaestroGetAnimation(maestro, 0), Rt2dMaestroGetPropList(maestro, 0));
    Rt2dAnimStep(Rt2dMaestroGetAnimation(maestro, 0), Rt2dMaestroGetPropList(maestro, 0), 1);
    Rt2dPropListApply(Rt2dMaestroGetPropList(maestro, 0));
    Rt2dMaestroSetMessageHandler(maestro, Recording);
    return maestro;
}

// A step moves the objects of the entries that play: to the keyframes passed, and between two
// keyframes blended toward the next.
TEST_F(MaestroTest, ATimeStepMovesTheObjectsOfItsEntries)
{
    Rt2dMaestro *const moving = MovingMaestro({0.0f, 1.0f, 2.0f}, {0.0f, 10.0f, 30.0f});
    Rt2dObject *const child = Rt2dSceneGetChildByIndex(Rt2dMaestroGetScene(moving), 0);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(child)->pos.x, 0.0f);
    Rt2dMaestroAddDeltaTime(moving, 0.5f);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(child)->pos.x, 5.0f);
    Rt2dMaestroAddDeltaTime(moving, 0.5f);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(child)->pos.x, 10.0f);
    Rt2dMaestroAddDeltaTime(moving, 0.25f);
    EXPECT_FLOAT_EQ(Rt2dObjectGetMatrix(child)->pos.x, 15.0f);
    Rt2dMaestroDestroy(moving);
}

// A step that crosses many frame boundaries plays every one of them, as the same time in steps
// of one frame does.
TEST_F(MaestroTest, AStepAcrossManyFramesPlaysEveryFrameItCrosses)
{
    const RwReal frame = 1.0f / 64.0f;
    auto typeSevens = [] {
        return std::count_if(Handled().begin(), Handled().end(), [](const Rt2dMessage &m) { return m.type == 7; });
    };
    Rt2dMaestro *const once = MovingMaestro({0.0f, frame}, {0.0f, 1.0f});
    Rt2dMaestroAddDeltaTime(once, 400 * frame);
    const auto inOneStep = typeSevens();
    Rt2dMaestroDestroy(once);
    Handled().clear();
    Rt2dMaestro *const framewise = MovingMaestro({0.0f, frame}, {0.0f, 1.0f});
    for (int i = 0; i < 400; ++i) {
        Rt2dMaestroAddDeltaTime(framewise, frame);
    }
    const auto inFrames = typeSevens();
    Rt2dMaestroDestroy(framewise);
    EXPECT_GE(inFrames, 400);
    EXPECT_EQ(inOneStep, inFrames);
}

// Messages naming a label, list or entry the maestro does not have do nothing.
TEST_F(MaestroTest, MessagesNamingWhatTheMaestroLacksDoNothing)
{
    rt2dMaestroEntry(maestro, 1)->flags |= rt2dENTRYSTOPPED;
    const RwInt32 zero = Rt2dStringLabelAdd(maestro, 1, "zero", 0);
    const RwInt32 farLabel = Rt2dStringLabelAdd(maestro, 1, "far", 99);
    // Entry 0 stands at keyframe 1 of its two, so that a step either way would show.
    Rt2dAnimGotoKeyFrame(Rt2dMaestroGetAnimation(maestro, 0), Rt2dMaestroGetPropList(maestro, 0), 1);
    struct Case {
        const char *what;
        std::vector<Rt2dMessage> messages;
    } cases[] = {
        {"play by a missing label", {{rt2dMESSAGETYPEPLAY, 57, 0, 0}}},
        {"stop by a label of a missing entry", {{rt2dMESSAGETYPESTOP, farLabel, 0, 0}}},
        {"next frame of a missing entry", {{12, -1, -1, 99}, {rt2dMESSAGETYPENEXTFRAME, -1, 0, 0}}},
        {"go to a missing keyframe", {{rt2dMESSAGETYPEGOTOFRAME, zero, 99, 0}}},
        {"go to a negative keyframe", {{rt2dMESSAGETYPEGOTOFRAME, zero, -3, 0}}},
        {"go to a missing frame label", {{rt2dMESSAGETYPEGOTOLABEL, zero, 57, 0}}},
        {"post a missing list", {{rt2dMESSAGETYPEPOSTLIST, zero, 99, 0}}},
        {"retarget past the entries", {{12, -1, 0, 0x7FFFFFFF}, {12, -1, 0, 5}, {rt2dMESSAGETYPEPLAY, -1, 0, 0}}},
        {"retarget by a missing label", {{12, zero, -1, 57}, {rt2dMESSAGETYPEPLAY, -1, 0, 0}}},
        {"retarget up a missing chain", {{12, -1, -1, 99}, {12, -1, 3, 1}, {rt2dMESSAGETYPEPLAY, -1, 0, 0}}},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt32> flags;
        std::vector<RwInt32> frames;
        for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
            flags.push_back(rt2dMaestroEntry(maestro, i)->flags);
            frames.push_back(Rt2dAnimGetPrevFrameIndex(Rt2dMaestroGetAnimation(maestro, i)));
        }
        maestro->currentEntry = 0;
        const RwInt32 list = List(c.messages);
        ASSERT_NE(Rt2dMaestroPostMessageList(maestro, list), nullptr) << c.what;
        maestro->currentEntry = -1;
        EXPECT_NE(Rt2dMaestroProcessMessages(maestro), nullptr) << c.what;
        EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 0) << c.what;
        for (RwInt32 i = 0; i < Rt2dMaestroGetAnimationCount(maestro); ++i) {
            EXPECT_EQ(rt2dMaestroEntry(maestro, i)->flags, flags[static_cast<size_t>(i)]) << c.what << ", entry " << i;
            EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(Rt2dMaestroGetAnimation(maestro, i)), frames[static_cast<size_t>(i)])
                << c.what << ", entry " << i;
        }
    }
}

TEST_F(MaestroTest, MaestroChunkRoundTrips)
{
    Rt2dStringLabelAdd(maestro, rt2dLABELTYPEFRAME, "start", 0);
    Rt2dStringLabelAdd(maestro, 1, nullptr, 7);
    const Rt2dBBox box = {1, 2, 3, 4};
    Rt2dMaestroSetBBox(maestro, &box);
    maestro->storedWord = 42;
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dMaestroStreamWrite(maestro, s), nullptr); });
    EXPECT_EQ(bytes.size(), Rt2dMaestroStreamGetSize(maestro));
    Rt2dMaestro *const read = ReadChunk(bytes, rt2dID_MAESTRO, [](RwStream *s) { return Rt2dMaestroStreamRead(nullptr, s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->storedWord, 42);
    EXPECT_FLOAT_EQ(Rt2dMaestroGetBBox(read)->h, 4.0f);
    EXPECT_EQ(Rt2dStringLabelFind(read, rt2dLABELTYPEFRAME, "start"), 0);
    EXPECT_EQ(Rt2dStringLabelFind(read, 1, "start"), -1);
    EXPECT_EQ(Rt2dStringLabelGetByIndex(read, 1)->value, 7);
    EXPECT_EQ(Rt2dMaestroGetAnimationCount(read), 3);
    ASSERT_NE(Rt2dButtonGetByIndex(read, 0), nullptr);
    EXPECT_EQ(Rt2dButtonGetByIndex(read, 0)->slots[0], stopList);
    EXPECT_EQ(Rt2dButtonGetByIndex(read, 0)->slots[1], -1);
    // Everything but the scene starts hidden, and every animation stands at its first keyframe.
    EXPECT_TRUE(Rt2dObjectIsVisible(Rt2dMaestroGetAnimationObject(read, 0)));
    EXPECT_FALSE(Rt2dObjectIsVisible(Rt2dMaestroGetAnimationObject(read, 1)));
    EXPECT_FALSE(Rt2dObjectIsVisible(Rt2dMaestroGetAnimationObject(read, 2)));
    EXPECT_EQ(Rt2dAnimGetPrevFrameIndex(Rt2dMaestroGetAnimation(read, 1)), 0);
    ASSERT_NE(Rt2dMaestroPostMessageList(read, stopList), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(read), 1);

    // Locking moves the scene's children and rebuilds the prop lists; unlocking brings them back.
    ASSERT_NE(Rt2dMaestroLock(read), nullptr);
    EXPECT_TRUE(Rt2dSceneIsLocked(Rt2dMaestroGetScene(read)));
    EXPECT_EQ(Rt2dMaestroGetPropList(read, 0)->scene, Rt2dMaestroGetScene(read));
    ASSERT_NE(Rt2dMaestroUnlock(read), nullptr);
    EXPECT_EQ(*static_cast<Rt2dObject **>(Rt2dMaestroGetPropList(read, 0)->objects->entries),
              Rt2dSceneGetChildByIndex(Rt2dMaestroGetScene(read), 0));
    Rt2dMaestroDestroy(read);
}

TEST_F(MaestroTest, BadCountsAndBindingsInTheChunkAreRefused)
{
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dMaestroStreamWrite(maestro, s); });
    auto readBack = [](const std::vector<RwUInt8> &b) {
        return ReadChunk(b, rt2dID_MAESTRO, [](RwStream *s) { return Rt2dMaestroStreamRead(nullptr, s); });
    };
    // Labels come right after the stored word and the box.
    std::vector<RwUInt8> labels = bytes;
    rwRecordPutUInt32(labels.data() + 12 + 20, 0x40000000u);
    EXPECT_EQ(readBack(labels), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "labels do not fit"), nullptr) << Rt2dGetLastError();

    // The last entry's child index sits before its animation chunk: name a child that is not there.
    const Rt2dAnimationEntry *const last = rt2dMaestroEntry(maestro, 2);
    std::vector<RwUInt8> binding = bytes;
    const size_t child = bytes.size() - Rt2dAnimStreamGetSize(&last->anim) - 4;
    ASSERT_EQ(rwRecordGetUInt32(binding.data() + child), 1u);
    rwRecordPutUInt32(binding.data() + child, 9);
    EXPECT_EQ(readBack(binding), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "bound to no object"), nullptr) << Rt2dGetLastError();
    rwRecordPutUInt32(binding.data() + child - 4, 2);  // its own index as parent
    EXPECT_EQ(readBack(binding), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "is bound to parent 2"), nullptr) << Rt2dGetLastError();
}

// A chunk may give its buttons more slots than the 32 a button holds: the first 32 are kept and
// the rest read past.
TEST_F(MaestroTest, ButtonsOfMoreThan32SlotsKeepTheFirst32)
{
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dMaestroStreamWrite(maestro, s); });
    // The buttons' part: count 1, 4, 32 slots, then key 'A'.
    size_t at = 0;
    for (size_t i = 12; i + 16 <= bytes.size(); i += 4) {
        if (rwRecordGetUInt32(bytes.data() + i) == 1 && rwRecordGetUInt32(bytes.data() + i + 4) == 4 &&
            rwRecordGetUInt32(bytes.data() + i + 8) == rt2dBUTTONSLOTS && rwRecordGetUInt32(bytes.data() + i + 12) == 'A') {
            at = i;
            break;
        }
    }
    ASSERT_NE(at, 0u);
    rwRecordPutUInt32(bytes.data() + at + 8, 40);
    // Eight more slots after the 32 (behind key, object and flags), each naming list 0.
    const size_t end = at + 12 + 12 + 4 * rt2dBUTTONSLOTS;
    std::vector<RwUInt8> extra(4 * 8, 0);
    bytes.insert(bytes.begin() + static_cast<long>(end), extra.begin(), extra.end());
    rwRecordPutUInt32(bytes.data() + 4, static_cast<RwUInt32>(bytes.size() - 12));
    Rt2dMaestro *const read = ReadChunk(bytes, rt2dID_MAESTRO, [](RwStream *s) { return Rt2dMaestroStreamRead(nullptr, s); });
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    const Rt2dButton *const button = Rt2dButtonGetByIndex(read, 0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->keyCode, 'A');
    EXPECT_EQ(button->slots[0], stopList);
    for (RwInt32 s = 1; s < rt2dBUTTONSLOTS; ++s) {
        EXPECT_EQ(button->slots[s], -1) << s;
    }
    EXPECT_EQ(Rt2dButtonGetByIndex(read, 1), nullptr);
    // What follows the slots is read where it lies.
    EXPECT_EQ(Rt2dMaestroGetAnimationCount(read), 3);
    ASSERT_NE(Rt2dMaestroPostMessageList(read, stopList), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(read), 1);
    Rt2dMaestroDestroy(read);
}

}  // namespace
