// Doors and machinery: the open/close state machine with its mirrored start times, its events
// raised once per motion, reopening on contact and closing again 500 ms later, autoRun, the
// posed state, and the moving hazard's looping "Attack" clip with its hull built once.
#include <limits>

#include "game/objects/game_object.h"
#include "props_fixture.h"

#include "game/actors/anim_controller.h"
#include "game/props/animated_environment.h"
#include "game/props/animated_moving_enemy.h"
#include "physics/animated_collision_hull.h"
#include "tests/support/level_sounds.h"

namespace props_test {
namespace {

// Records the door's events as words in the order they are raised, so that one comparison of the
// vector checks order and count together. The string each event passes is ignored.
struct DoorLog {
    void OpenStart(const char *) { entries.push_back("start"); }
    void OpenDone(const char *) { entries.push_back("open"); }
    void CloseDone(const char *) { entries.push_back("closed"); }
    std::vector<std::string> entries;
};

class AnimatedEnvironmentTest : public PropsTest {
protected:
    // Creates the door from an attribute packet, as a level stream would, with the duration in
    // seconds. No models are listed, so the door has no clip and its tests watch the state machine
    // alone.
    CAnimatedEnvironment *Door(float duration, bool autoRun = false, bool noReopen = false)
    {
        // The id named here must be the packet's id, since scripts reach the door by this name, as
        // in "Door:IsClosed()".
        Name(40, "Door");
        AttributePacketWriter writer = Packet("CAnimatedEnvironment", 40, Placed({3, 0, 4}));
        writer.Section("CAnimatedEnvironment")
            .CommandFloats(CAnimatedEnvironment::kCmdDuration, &duration, 1)
            .CommandUInt32(CAnimatedEnvironment::kCmdNoReopenOnContact, noReopen ? 1 : 0)
            .CommandUInt32(CAnimatedEnvironment::kCmdAutoRun, autoRun ? 1 : 0);
        // Activates the door as part of its creation, so the tests can tick it without calling
        // Activate themselves.
        writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        auto *const door = CreateAs<CAnimatedEnvironment>(writer);
        // Creation may fail and give null. The helper passes that on, and each test asserts on it
        // before using the door.
        if (door) {
            // The delegates are attached after CreateAs has returned, so an event raised while the
            // door is being created is not in the log.
            door->m_openStartEvent.AddDelegate(&log, &DoorLog::OpenStart, 0);
            door->m_openDoneEvent.AddDelegate(&log, &DoorLog::OpenDone, 0);
            door->m_closeDoneEvent.AddDelegate(&log, &DoorLog::CloseDone, 0);
        }
        return door;
    }
    // A member of the fixture and not a local of the helper, because the door's events keep its
    // address after Door() has returned.
    DoorLog log;
};

TEST_F(AnimatedEnvironmentTest, ANewDoorIsClosedAndRaisesNothingUntilItMoves)
{
    CAnimatedEnvironment *const door = Door(5.0f);
    ASSERT_NE(door, nullptr);
    ASSERT_TRUE(door->IsRunning());
    Tick(5);
    EXPECT_TRUE(door->IsClosed());
    EXPECT_TRUE(log.entries.empty());
    // With no animation in the packet there is no clip to pose, which the door reports as index
    // -1.
    EXPECT_EQ(door->GetClipIndex(), -1);
    EXPECT_EQ(door->GetCollisionLayer(), 3u);
    RwV3d p;
    door->GetPosition3d(p);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    // Asks the same question through the script binding, whose answer comes back as text.
    EXPECT_EQ(Eval("Door:IsClosed()"), "true");
}

// The moving sound is the audio object of the sound command's name that the level had when the
// command was read, played as a motion starts only while the level still has it: one the level
// makes later is no sound of the door, and one its stream deleted is not touched.
TEST_F(AnimatedEnvironmentTest, TheMovingSoundIsTheAudioObjectTheLevelHadWhenTheDoorWasMade)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave("DoorMove");
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        CAnimatedEnvironment *door = nullptr;
        // The id is taken before n is raised in the HeldPlays call below, so each case gets a door
        // id of its own (41, 42 and so on) and a sound id of its own (0x500, 0x501 and so on).
        const uint32_t doorId = 41 + n;
        // The two steps are handed to HeldPlays, which runs them around what the case does to the
        // sound. They share the door by reference: the first creates it and the second opens it.
        const auto make = [&] {
            Name(doorId, "Door");
            AttributePacketWriter writer = Packet("CAnimatedEnvironment", doorId, Placed({3, 0, 4}));
            const float duration = 5.0f;
            writer.Section("CAnimatedEnvironment")
                .CommandFloats(CAnimatedEnvironment::kCmdDuration, &duration, 1)
                .CommandString(CAnimatedEnvironment::kCmdMovingSound, "DoorMove");
            writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
            door = CreateAs<CAnimatedEnvironment>(writer);
            ASSERT_NE(door, nullptr);
        };
        const auto play = [&] {
            door->Open();
            // A case that expects one play expects the door to report its sound as playing right
            // after Open, and the other cases expect it silent.
            EXPECT_EQ(door->IsMovingSoundPlaying(), c.plays == 1);
        };
        EXPECT_EQ(sounds.HeldPlays(c, level, "DoorMove", Guid(0x500 + n++), make, play), c.plays);
        // Whatever the case did with the sound, the door must hold no pointer to it by the time
        // HeldPlays has returned.
        EXPECT_EQ(door->GetMovingSound(), nullptr);
    }
    sounds.Stop();
}

// Turning a motion round keeps the door where it stands by choosing a start time as if the new
// motion had already covered the distance. A tick is 20 ms, so the 260 ticks used for a full
// motion are 5200 ms, just past the 5000 ms duration.
TEST_F(AnimatedEnvironmentTest, AReversedMotionMirrorsItsStartTime)
{
    CAnimatedEnvironment *const door = Door(5.0f);
    ASSERT_NE(door, nullptr);
    door->Open();
    Tick(260);
    ASSERT_TRUE(door->IsOpen());
    door->Close();
    const uint32_t closing = Now();
    // From fully open there is nothing to mirror, so the closing starts at the present time.
    EXPECT_EQ(door->GetStartTime(), closing);
    Tick(75);  // 1500 ms into the closing
    door->Open();
    // After 1500 of 5000 ms of closing the door is still 70 % open. An opening would have needed
    // 3500 ms to get that far, so it is dated back by 5000 - 1500 = 3500 ms.
    EXPECT_EQ(door->GetStartTime(), Now() - 3500u);
    EXPECT_NEAR(door->GetOpeningProgress(Now()), 0.7f, 1e-6f);
    // Opening, and closed 1500 ms in: the same mirror the other way.
    Tick(80);
    // The opening had 1500 ms left, and 80 ticks give it 1600 ms.
    ASSERT_TRUE(door->IsOpen());
    door->Close();
    Tick(260);
    ASSERT_TRUE(door->IsClosed());
    door->Open();
    Tick(75);
    door->Close();
    // Here the door is 30 % open, so 70 % of the closing counts as done: again 5000 - 1500 = 3500
    // ms back.
    EXPECT_EQ(door->GetStartTime(), Now() - 3500u);
}

// Calling Open or Close for a motion already under way must not restart it, and an end state must
// not raise its event again on later ticks.
TEST_F(AnimatedEnvironmentTest, EachMotionRaisesItsEventsOnceAndRepeatedCallsChangeNothing)
{
    CAnimatedEnvironment *const door = Door(0.5f);
    ASSERT_NE(door, nullptr);
    door->Open();
    const uint32_t start = door->GetStartTime();
    Tick(2);
    door->Open();
    // 40 ms have passed since the first call, so a restarted motion would show a later start time.
    EXPECT_EQ(door->GetStartTime(), start);
    Tick(30);
    EXPECT_TRUE(door->IsOpen());
    door->Close();
    door->Close();
    // 30 ticks are 600 ms, which runs past the 500 ms motion and leaves some ticks in the end
    // state, where a repeated event would show up in the log.
    Tick(30);
    EXPECT_TRUE(door->IsClosed());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"start", "open", "closed"}));
}

// The 500 ms run from the contact, not from the moment the door is open again. Contacts while the
// door is opening or open must leave no reclosing pending.
TEST_F(AnimatedEnvironmentTest, AContactWhileClosingReopensAndClosesAgainAfterHalfASecond)
{
    CAnimatedEnvironment *const door = Door(2.0f);
    ASSERT_NE(door, nullptr);
    door->Open();
    Player player;
    door->OnCollision(&player);  // opening: ignored
    EXPECT_FALSE(door->IsReclosePending());
    // 2200 ms, past the end of the two-second opening.
    Tick(110);
    door->OnCollision(&player);  // open: ignored
    door->Close();
    // 200 of 2000 ms of closing, which leaves the door 90 % open when the contact comes.
    Tick(10);
    door->OnCollision(&player);
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Opening);
    EXPECT_TRUE(door->IsReclosePending());
    // Reopened from 90 % of the way, the door is open again 200 ms later and stays so.
    Tick(24);  // 480 ms
    EXPECT_TRUE(door->IsOpen());
    Tick(1);  // 500 ms after the contact
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Closing);
    EXPECT_FALSE(door->IsReclosePending());
    // 2400 ms for the full two-second closing. Nothing touches the door now, so it gets to its
    // end.
    Tick(120);
    EXPECT_TRUE(door->IsClosed());
}

TEST_F(AnimatedEnvironmentTest, WithoutReopeningOnContactTheDoorKeepsClosing)
{
    CAnimatedEnvironment *const door = Door(1.0f, false, true);
    ASSERT_NE(door, nullptr);
    // Posing the door at its open end saves running a whole opening first; Close then starts from
    // the posed state.
    door->SetAnimTime(1.0f);
    door->Close();
    Player player;
    door->OnCollision(&player);
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Closing);
}

// With autoRun the end of the opening leads straight into the next opening, so the door does not
// come to rest in the open state.
TEST_F(AnimatedEnvironmentTest, AutoRunOpensOnResumeAndRestartsAtTheEnd)
{
    CAnimatedEnvironment *const door = Door(0.2f, true);
    ASSERT_NE(door, nullptr);
    // The resume of the activation opened it; at the end it opens again, with no "OpenDone".
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Opening);
    // 240 ms, past the 200 ms end, so the log covers the first restart and would hold an "open" if
    // the end had raised one.
    Tick(12);
    EXPECT_EQ(log.entries, std::vector<std::string>{"start"});
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Opening);
    // Stopping and resuming must leave the door opening too, since each resume opens an autoRun
    // door.
    door->SetNotRunning();
    door->SetRunning();
    EXPECT_EQ(door->GetState(), CAnimatedEnvironment::STATE_Opening);
}

// A pose set by SetAnimTime is a state of its own, apart from the two end states, and Open must
// still lead out of it.
TEST_F(AnimatedEnvironmentTest, APosedDoorIsNeitherOpenNorClosedAndAShortDurationOpensAtOnce)
{
    CAnimatedEnvironment *const door = Door(0.0f);
    ASSERT_NE(door, nullptr);
    door->SetAnimTime(0.5f);
    Tick(3);
    EXPECT_FALSE(door->IsOpen());
    EXPECT_FALSE(door->IsClosed());
    // With a duration of 0 there is no span to divide by, so the progress reads as complete even
    // though the door is posed halfway.
    EXPECT_EQ(door->GetOpeningProgress(Now()), 1.0f);
    door->Open();
    Tick(1);
    EXPECT_TRUE(door->IsOpen());
    // One more tick in the open state shows that "open" is not raised a second time.
    Tick(1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"start", "open"}));
}

// A duration below zero or of no number moves at once, as a duration of zero does.
TEST_F(AnimatedEnvironmentTest, ANegativeOrUndefinedDurationMovesAtOnce)
{
    // NaN needs its own pass because comparisons with it are false: a plain test for a duration
    // below or equal to zero would let it through.
    for (const float duration : {-2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(duration);
        log.entries.clear();
        CAnimatedEnvironment *const door = Door(duration);
        ASSERT_NE(door, nullptr);
        door->Open();
        Tick(2);
        EXPECT_TRUE(door->IsOpen());
        door->Close();
        Tick(2);
        EXPECT_TRUE(door->IsClosed());
        EXPECT_EQ(log.entries, (std::vector<std::string>{"start", "open", "closed"}));
        // Each pass creates a door with the same id and name, so the old door and its name must go
        // before the next pass.
        door->DeleteEntity();
        level.ForgetNames();
    }
}

// A motion reversed after the one before had run past its end (while the door was not updated,
// out of view) mirrors its start time ahead of the clock: it starts from where the door stands, with no
// progress yet, and takes its whole duration.
TEST_F(AnimatedEnvironmentTest, AMotionWhoseStartLiesAheadOfTheClockStartsWithNoProgress)
{
    // Both directions share one table and one door. The first row leaves the door closed, which is
    // where the second row's preparation starts.
    CAnimatedEnvironment *const door = Door(1.0f);
    ASSERT_NE(door, nullptr);
    const struct {
        void (CAnimatedEnvironment::*first)();
        void (CAnimatedEnvironment::*reversed)();
        CAnimatedEnvironment::State moving;
        bool (CAnimatedEnvironment::*done)();
    } cases[] = {
        {&CAnimatedEnvironment::Open, &CAnimatedEnvironment::Close, CAnimatedEnvironment::STATE_Closing,
         &CAnimatedEnvironment::IsClosed},
        {&CAnimatedEnvironment::Close, &CAnimatedEnvironment::Open, CAnimatedEnvironment::STATE_Opening,
         &CAnimatedEnvironment::IsOpen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.moving);
        // A closing needs an open door, so this row first runs the one-second opening to its end,
        // with 60 ticks for 1200 ms.
        if (c.first == &CAnimatedEnvironment::Close) {
            door->Open();
            Tick(60);
            ASSERT_TRUE(door->IsOpen());
        }
        (door->*c.first)();
        // Without updates the state stays at opening or closing although the clock runs past the
        // end of the motion.
        door->Deactivate();
        Tick(100);  // two seconds of a one-second motion, not updated
        (door->*c.reversed)();
        // 2000 ms of a 1000 ms motion have gone by, so the mirror gives Now - (1000 - 2000), which
        // is 1000 ms in the future.
        EXPECT_GT(door->GetStartTime(), Now());
        door->Activate();
        // The first update comes while the start is still ahead. Taken as an unsigned difference,
        // the elapsed time would wrap to a huge value and end the motion on this tick.
        Tick(1);
        EXPECT_EQ(door->GetState(), c.moving);
        // 920 ms after the reversal, still short of the start time, so the door has not begun to
        // move.
        Tick(45);
        EXPECT_EQ(door->GetState(), c.moving);
        // 2120 ms after the reversal: 1000 ms of waiting and the full 1000 ms of motion are both
        // over.
        Tick(60);
        EXPECT_TRUE((door->*c.done)());
    }
}

// A skinned clump whose root frame carries a two-node hierarchy, and its clips.
class AnimatedClumpTest : public PropsTest {
protected:
    // The animations made by LoadRamp are freed before the base fixture takes down what it set up.
    void TearDown() override
    {
        for (RtAnimAnimation *a : animations)
            RtAnimAnimationDestroy(a);
        PropsTest::TearDown();
    }
    // The caller owns the returned clump and destroys it.
    static RpClump *MakeSkinnedClump()
    {
        RpClump *const clump = MakeBoxClump();
        RwFrame *const root = RpClumpGetFrame(clump);
        RwFrame *const child = RwFrameCreate();
        RwFrameAddChild(root, child);
        // The nodes are listed depth first: the root with no flag, then its only child with the
        // pop flag that ends the branch.
        const RwUInt32 flags[] = {0, rpHANIMPOPPARENTMATRIX};
        const RwInt32 ids[] = {1, 2};
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(2, flags, ids, 0, rpHANIMSTDKEYFRAMESIZE);
        // The frame ids must equal the hierarchy's node ids, because that is how RpHAnim matches
        // nodes to frames.
        RpHAnimFrameSetID(root, 1);
        RpHAnimFrameSetID(child, 2);
        RpHAnimFrameSetHierarchy(root, h);
        return clump;
    }
    // Puts the clump through its stream format, so the object under test gets it as a loaded level
    // resource. The id is the one packets list among their models.
    void LoadSkinnedClump(const char *name, uint32_t id)
    {
        RpClump *const clump = MakeSkinnedClump();
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        // The bytes hold all that the loader needs, so the source clump can go before they are
        // read back.
        RpClumpDestroy(clump);
        ASSERT_NE(LoadResource(name, id, "rwID_CLUMP", bytes), nullptr) << name;
    }
    // Both nodes moving from 0 to x over a second.
    void LoadRamp(const char *name, uint32_t id, float x)
    {
        // Four key frames make two for each of the two nodes, over a length of one second.
        // Progress as a fraction and time in seconds are therefore the same number for these
        // clips.
        RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 4, 0, 1.0f);
        // Key frames are ordered by time and then by node: 0 and 1 are both nodes at time 0, 2 and
        // 3 are both nodes at time 1.
        for (RwInt32 i = 0; i < 4; ++i) {
            auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i));
            k->time = i < 2 ? 0.0f : 1.0f;
            k->q = RtQuat{{0, 0, 0}, 1};
            k->t = RwV3d{i < 2 ? 0.0f : x, 0, 0};
            // Links each key frame to the previous one of the same node, two places back: 2 to 0
            // and 3 to 1. The first pair has none before it.
            k->prevFrame = i < 2 ? nullptr : static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i - 2));
        }
        // Stored before the load is asserted, so TearDown frees the animation even when that
        // assertion fails.
        animations.push_back(a);
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([a](RwStream *s) { RtAnimAnimationStreamWrite(a, s); });
        ASSERT_NE(LoadResource(name, id, "rwID_HANIMANIMATION", bytes), nullptr) << name;
    }
    std::vector<RtAnimAnimation *> animations;
};

// The hazard plays its clip by itself at rate 1 in a loop, unlike the door, whose clip stands at
// rate 0 and is placed by the motion.
TEST_F(AnimatedClumpTest, TheHazardLoopsItsAttackClipAndBuildsItsHullOnce)
{
    LoadSkinnedClump("saw_collanihull", 1);
    LoadBoxModel("saw_other", 2);
    LoadRamp("Idle.anm", 3, 1.0f);
    LoadRamp("Attack.anm", 4, 2.0f);
    Name(50, "Saw");
    AttributePacketWriter writer = Packet("CAnimatedMovingEnemy", 50, Placed({0, 0, 0}), {1, 2, 3, 4});
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const saw = CreateAs<CAnimatedMovingEnemy>(writer);
    ASSERT_NE(saw, nullptr);
    ASSERT_NE(saw->GetClump(), nullptr);
    EXPECT_EQ(saw->GetAnimController()->GetNumClips(), 2);
    // Clips are numbered in the order the packet lists the animations: "Idle" is 0 and "Attack" is
    // 1.
    EXPECT_EQ(saw->GetClipIndex(), 1);
    EXPECT_EQ(saw->GetAnimController()->GetClipEndType(1), CAnimController::END_Loop);
    EXPECT_EQ(saw->GetAnimController()->GetClipRate(1), 1.0f);
    ASSERT_NE(saw->GetHull(), nullptr);
    // Of the two clumps listed, the hull is built from the one that is also the hazard's visible
    // clump.
    EXPECT_EQ(saw->GetHullClump(), saw->GetClump());
    EXPECT_EQ(saw->GetCollisionLayer(), 12u);
    const CAnimatedCollisionHull *const hull = saw->GetHull();
    // A second packet for the same object, now without the other model. It must keep the existing
    // hull and not build a new one.
    saw->HandleAttributes(Open(Packet("CAnimatedMovingEnemy", 50, Placed({0, 0, 0}), {1, 3, 4})));
    EXPECT_EQ(saw->GetHull(), hull);
    // 1.5 s of a one-second loop: halfway again.
    Tick(75);
    // The tolerance of 0.03 leaves room for one 20 ms tick, which is 0.02 of this clip.
    EXPECT_NEAR(saw->GetAnimController()->GetClipProgress(1), 0.5f, 0.03f);
    // Open only records the request.
    saw->Open();
    // Six seconds of updates follow the request, and the hazard still reports neither end state.
    Tick(300);
    EXPECT_FALSE(saw->IsOpen());
    EXPECT_FALSE(saw->IsClosed());
}

TEST_F(AnimatedClumpTest, AHazardWithoutAnAttackClipKeepsItsFirstHull)
{
    // The mixed-case spelling must give a hull just as the lower-case name in the test above does.
    LoadSkinnedClump("Saw_CollAniHull", 1);
    LoadRamp("Idle.anm", 3, 1.0f);
    Name(50, "Saw");
    auto *const saw = CreateAs<CAnimatedMovingEnemy>(Packet("CAnimatedMovingEnemy", 50, Placed({0, 0, 0}), {1, 3}));
    ASSERT_NE(saw, nullptr);
    // An "Idle" clip alone is not taken as the hazard's clip.
    EXPECT_EQ(saw->GetClipIndex(), -1);
    const CAnimatedCollisionHull *const hull = saw->GetHull();
    ASSERT_NE(hull, nullptr);
    for (int i = 0; i < 3; ++i)
        saw->HandleAttributes(Open(Packet("CAnimatedMovingEnemy", 50, Placed({0, 0, 0}), {1, 3})));
    EXPECT_EQ(saw->GetHull(), hull);
    // Toggling the debug flag rebuilds it; the same value again does nothing.
    AttributePacketWriter show("CAnimatedMovingEnemy");
    // This packet is addressed to the existing object and carries the debug command alone, with no
    // model list.
    show.InstanceId(Guid(50));
    show.Section("CAnimatedMovingEnemy").CommandUInt32(CAnimatedMovingEnemy::kCmdShowHull, 1);
    saw->HandleAttributes(Open(show));
    ASSERT_NE(saw->GetHull(), nullptr);
    EXPECT_TRUE(saw->IsHullShown());
    EXPECT_TRUE(saw->GetHull()->IsShown());
    // The rebuilt hull is the new reference, since the pointer taken before the toggle belongs to
    // the hull that was replaced.
    const CAnimatedCollisionHull *const shown = saw->GetHull();
    saw->HandleAttributes(Open(show));
    EXPECT_EQ(saw->GetHull(), shown);
}

// A script time of no number (0/0) moves no clip (the interpolator takes no such time): the clip
// stays where it was, and the door or hazard is posed all the same.
TEST_F(AnimatedClumpTest, AScriptTimeOfNoNumberLeavesTheClipWhereItWas)
{
    LoadSkinnedClump("gate", 1);
    LoadSkinnedClump("saw_collanihull", 2);
    LoadRamp("Open.anm", 3, 4.0f);
    LoadRamp("Attack.anm", 4, 2.0f);
    // Door and hazard are both driven through their common base, each with the animation name it
    // picks as its clip.
    const struct {
        const char *className, *name;
        std::vector<uint32_t> models;
    } cases[] = {{"CAnimatedEnvironment", "Gate", {1, 3}}, {"CAnimatedMovingEnemy", "Saw", {2, 3, 4}}};
    uint32_t id = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        Name(id, c.name);
        AttributePacketWriter writer = Packet(c.className, id++, Placed({0, 0, 0}), c.models);
        writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        auto *const piece = CreateAs<CAnimatedPiece>(writer);
        ASSERT_NE(piece, nullptr);
        const int32_t clip = piece->GetClipIndex();
        ASSERT_GE(clip, 0);
        const std::string name = c.name;
        // "nil" means the call ran without a script error and returned nothing.
        ASSERT_EQ(Eval("(" + name + ":SetAnimTime(0.25))"), "nil");
        // Takes the door out of the posed state set by the first call, so that finding it posed
        // below is the work of the second call.
        piece->Open();
        ASSERT_EQ(Eval("(" + name + ":SetAnimTime(0/0))"), "nil");
        EXPECT_EQ(piece->GetState(), CAnimatedPiece::STATE_Posed);
        // No tick has run since the first script call, so the clip must still stand at 0.25.
        EXPECT_NEAR(piece->GetAnimController()->GetClipProgress(clip), 0.25f, 1e-4f);
    }
}

// A hull rebuilt while the door runs (its debug look turned on) collides at once, as the one
// it replaces did.
TEST_F(AnimatedClumpTest, AHullRebuiltWhileTheDoorRunsIsInThePhysicsWorldAtOnce)
{
    LoadSkinnedClump("gate", 1);
    LoadRamp("Open.anm", 3, 4.0f);
    Name(40, "Gate");
    AttributePacketWriter writer = Packet("CAnimatedEnvironment", 40, Placed({0, 0, 0}), {1, 3});
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const gate = CreateAs<CAnimatedEnvironment>(writer);
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(gate->IsRunning());
    // True when every body of the hull has been added to a physics world. The check for an empty
    // part list keeps a hull with no bodies from passing unnoticed.
    const auto inWorld = [](const CAnimatedCollisionHull *hull) {
        EXPECT_FALSE(hull->GetParts().empty());
        for (const CAnimatedCollisionHull::Part &part : hull->GetParts())
            if (!part.body->GetWorld())
                return false;
        return true;
    };
    const CAnimatedCollisionHull *const first = gate->GetHull();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inWorld(first));
    AttributePacketWriter show("CAnimatedEnvironment");
    show.InstanceId(Guid(40));
    show.Section("CAnimatedEnvironment").CommandUInt32(CAnimatedEnvironment::kCmdShowHull, 1);
    // No tick follows before the checks, so the rebuild itself must put the new bodies into the
    // world.
    gate->HandleAttributes(Open(show));
    ASSERT_NE(gate->GetHull(), nullptr);
    EXPECT_TRUE(gate->GetHull()->IsShown());
    EXPECT_TRUE(inWorld(gate->GetHull()));
}

TEST_F(AnimatedClumpTest, TheDoorPosesItsClipByTheMotion)
{
    LoadSkinnedClump("gate", 1);
    LoadRamp("Open.anm", 3, 4.0f);
    Name(40, "Gate");
    AttributePacketWriter writer = Packet("CAnimatedEnvironment", 40, Placed({0, 0, 0}), {1, 3});
    const float second = 1.0f;
    writer.Section("CAnimatedEnvironment").CommandFloats(CAnimatedEnvironment::kCmdDuration, &second, 1);
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const gate = CreateAs<CAnimatedEnvironment>(writer);
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->GetClipIndex(), 0);
    // At rate 0 the controller does not advance the clip on its own; the door sets its time from
    // the opening progress.
    EXPECT_EQ(gate->GetAnimController()->GetClipRate(0), 0.0f);
    ASSERT_NE(gate->GetHull(), nullptr);
    gate->Open();
    // 500 of 1000 ms, half of the opening and so half of the clip.
    Tick(25);
    EXPECT_NEAR(gate->GetAnimController()->GetClipProgress(0), 0.5f, 0.03f);
    // 1100 ms in all, past the end of the motion, where the clip must stand at its last frame.
    Tick(30);
    EXPECT_TRUE(gate->IsOpen());
    EXPECT_NEAR(gate->GetAnimController()->GetClipProgress(0), 1.0f, 1e-3f);
}

// Packets that arrive during a motion must neither pile up clips nor restart the motion.
TEST_F(AnimatedClumpTest, UpdatePacketsLeaveTheDoorOneClipStillPosedByTheMotion)
{
    LoadSkinnedClump("gate", 1);
    LoadRamp("Open.anm", 3, 4.0f);
    LoadRamp("Swing.anm", 4, 2.0f);
    Name(40, "Gate");
    AttributePacketWriter writer = Packet("CAnimatedEnvironment", 40, Placed({0, 0, 0}), {1, 3});
    const float second = 1.0f;
    writer.Section("CAnimatedEnvironment").CommandFloats(CAnimatedEnvironment::kCmdDuration, &second, 1);
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const gate = CreateAs<CAnimatedEnvironment>(writer);
    ASSERT_NE(gate, nullptr);
    gate->Open();
    Tick(25);
    // Adding the listed animation again on each update would leave four clips instead of one.
    for (int update = 0; update < 3; ++update)
        gate->HandleAttributes(Open(Packet("CAnimatedEnvironment", 40, Placed({0, 0, 0}), {1, 3})));
    ASSERT_EQ(gate->GetAnimController()->GetNumClips(), 1);
    EXPECT_EQ(gate->GetClipIndex(), 0);
    // 1100 ms since Open. Had an update restarted the motion, just 600 of its 1000 ms would have
    // passed and the door would not be open yet.
    Tick(30);
    EXPECT_TRUE(gate->IsOpen());
    EXPECT_NEAR(gate->GetAnimController()->GetClipProgress(0), 1.0f, 1e-3f);
    // Another animation takes the clip's place and is posed by the motion in turn.
    gate->HandleAttributes(Open(Packet("CAnimatedEnvironment", 40, Placed({0, 0, 0}), {1, 4})));
    ASSERT_EQ(gate->GetAnimController()->GetNumClips(), 1);
    EXPECT_EQ(gate->GetClipIndex(), 0);
    // The new clip must also be the controller's current one, or the motion would pose a clip that
    // is not the one shown.
    EXPECT_EQ(gate->GetAnimController()->GetCurrentClip(), 0);
    gate->Close();
    // 1200 ms for the one-second closing, which takes the replacement clip back to its first
    // frame.
    Tick(60);
    EXPECT_TRUE(gate->IsClosed());
    EXPECT_NEAR(gate->GetAnimController()->GetClipProgress(0), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace props_test
