// The player's antics: the talk animation's states around a spoken line, a line cut off by
// another, the jump, the speed boost and the level's end with their priorities, the head-look
// blend, and actors that go while the player or the board holds them.
#include "hookline_fixture.h"

#include "game/actors/actor.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/actor_classes.h"

#include <cmath>
#include <limits>

namespace {

using player_test::HooklineTest;

class AnticTest : public HooklineTest {
protected:
    bool Playing(int32_t id) { return figure.IsDeltaAnimPlaying(id); }
};

// Follows one animated line from start to end. The fakes stand in for the voice and the figure, so
// the test decides when a clip has finished and when the line is over, and each tick only reacts
// to that.
TEST_F(AnticTest, TheTalkAnimationTurnsTheHeadBackWhileTheLinePlaysAndToTheFrontAfterIt)
{
    CPlayer *const player = MakePlayer({});
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->SayWithAnimation("Line", 2));
    // All three animations are added at once, in this order; the talking one does not wait for the
    // head to have turned.
    EXPECT_EQ(figure.calls,
              (std::vector<std::string>{"add " + std::to_string(ANIM_BOARD_TURNHEADBACK),
                                        "add " + std::to_string(ANIM_BOARD_LOOKUPDOWN),
                                        "add " + std::to_string(ANIM_BOARD_TALKING)}));
    EXPECT_EQ(voice.line, "Line");
    EXPECT_EQ(voice.playing, 2);
    EXPECT_EQ(player->GetAnticState(), antic::STATE_TalkStart);
    EXPECT_EQ(player->GetAnticPriority(), 2);
    EXPECT_FLOAT_EQ(player->GetLookValue(), 0.5f);
    // The look value is used directly as the time of the look-up-down animation, and a talk starts
    // it in the middle.
    EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_LOOKUPDOWN], 0.5f);

    // One tick of the talk: change is applied to the fakes first, then UpdateAntics runs, and
    // state and priority are what must hold afterwards.
    struct Step {
        const char *what;
        void (*change)(player_test::FakeVoice &, player_test::FakeFigure &);
        int32_t state;
        int32_t priority;
    };
    // The rows build on each other and cannot be reordered: a clip marked finished stays so for
    // the later rows, and the line must still be playing until the row that ends it.
    const Step steps[] = {
        {"the tick it started on", [](auto &, auto &) {}, antic::STATE_TalkStart, 2},
        {"the head still turning", [](auto &, auto &) {}, antic::STATE_TalkStart, 2},
        {"the head turned", [](auto &, auto &f) { f.finished.insert(ANIM_BOARD_TURNHEADBACK); },
         antic::STATE_Talking, 2},
        {"talking", [](auto &, auto &) {}, antic::STATE_Talking, 2},
        {"the line ended", [](auto &v, auto &) { v.End(); }, antic::STATE_TalkEnd, 2},
        {"the head turning to the front", [](auto &, auto &) {}, antic::STATE_TalkEnd, 2},
        {"the head at the front", [](auto &, auto &f) { f.finished.insert(ANIM_BOARD_TURNHEADFRONT); },
         antic::STATE_None, 0},
    };
    for (const Step &s : steps) {
        s.change(voice, figure);
        player->UpdateAntics();
        EXPECT_EQ(player->GetAnticState(), s.state) << s.what;
        EXPECT_EQ(player->GetAnticPriority(), s.priority) << s.what;
        // The row is picked out by its text, so this string and the one in the table have to stay
        // the same. While the line plays, the turned head is held at the end of its clip, time 1.
        if (std::string(s.what) == "talking") {
            EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_TURNHEADBACK], 1.0f) << s.what;
            EXPECT_TRUE(figure.deltas.count(ANIM_BOARD_TALKING)) << s.what;
        }
        // Both rows in this state are checked. The talking clip is gone and the turn to the front
        // has taken over, with the turn back rewound to 0, while the look animation stays until
        // the talk is over.
        if (s.state == antic::STATE_TalkEnd) {
            EXPECT_FALSE(figure.deltas.count(ANIM_BOARD_TALKING)) << s.what;
            EXPECT_TRUE(figure.deltas.count(ANIM_BOARD_TURNHEADFRONT)) << s.what;
            EXPECT_TRUE(figure.deltas.count(ANIM_BOARD_LOOKUPDOWN)) << s.what;
            EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_TURNHEADBACK], 0.0f) << s.what;
        }
    }
    EXPECT_TRUE(figure.deltas.empty());
    EXPECT_FALSE(player->IsAnimatingOrSpeaking());
}

TEST_F(AnticTest, ALineCutOffByAnotherResetsTheTalkButLetsTheNewLinePlay)
{
    CPlayer *const player = MakePlayer({});
    ASSERT_NE(player, nullptr);
    // The cut can come while the head is still turning or once the talk is under way; both states
    // have to give up in the same way.
    for (const bool turned : {false, true}) {
        figure.finished.clear();
        ASSERT_TRUE(player->SayWithAnimation("Mine", 1));
        // Uses up the tick the talk started on, which does not look at finished clips. Only the
        // next one can move on to Talking.
        player->UpdateAntics();
        if (turned) {
            figure.finished.insert(ANIM_BOARD_TURNHEADBACK);
            player->UpdateAntics();
            ASSERT_EQ(player->GetAnticState(), antic::STATE_Talking);
        }
        // Another speaker takes the voice: the fake's line and priority are changed directly,
        // without the player being told. The player has to notice on its next tick that the line
        // is no longer its own.
        voice.playing = 5;
        voice.line = "Other";
        // Taken before the tick, so that the comparison below shows whether the reset stopped the
        // voice.
        const int stops = voice.stops;
        player->UpdateAntics();
        EXPECT_EQ(player->GetAnticState(), antic::STATE_None) << turned;
        EXPECT_EQ(player->GetAnticPriority(), 0) << turned;
        EXPECT_EQ(figure.calls.back(), "clear") << turned;
        EXPECT_EQ(voice.stops, stops) << "the other line plays on";
        EXPECT_EQ(voice.line, "Other");
        // Frees the voice, so the next pass does not meet a line of priority 5 with its own of
        // priority 1.
        voice.End();
    }
}

TEST_F(AnticTest, AJumpWaitsForAnAnimatedLineButNotForOneSpokenAlone)
{
    CPlayer *const player = MakePlayer({});
    ASSERT_NE(player, nullptr);
    player->SayWithAnimation("Talk", 1);
    player->StartJumpAntic();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_TalkStart);
    // Ends the animated talk, so the second half starts with no antic and only a plain line.
    player->StopAntics(true, true);

    // Spoken through the voice directly, with no talk animation, so the player's antic state stays
    // None and the jump may begin.
    voice.PlaySpeakWithPriority("Voice", 1);
    const int stops = voice.stops;
    player->StartJumpAntic();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_Jump);
    EXPECT_EQ(player->GetAnticPriority(), 1);
    EXPECT_EQ(figure.current, 11);
    EXPECT_EQ(voice.line, "Voice");
    EXPECT_EQ(voice.stops, stops);
    // The caller supplies the time of the jump clip; it does not run on by itself in the player's
    // tick.
    player->SetJumpAnticTime(0.25f);
    EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_JUMP], 0.25f);
    player->UpdateAntics();  // the board ends the jump, not the tick
    EXPECT_EQ(player->GetAnticState(), antic::STATE_Jump);
    // Ending the jump sets its clip to the end, time 1, and then lets go of the figure, which is
    // the last call recorded.
    player->EndJumpAntic();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_None);
    EXPECT_EQ(player->GetAnticPriority(), 0);
    EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_JUMP], 1.0f);
    EXPECT_EQ(figure.calls.back(), "release");
    // Once over, its time is left alone.
    player->SetJumpAnticTime(0.5f);
    EXPECT_FLOAT_EQ(figure.times[ANIM_BOARD_JUMP], 1.0f);
}

TEST_F(AnticTest, TheBoostLastsAsLongAsItsAnimationAndTheLevelEndTakesOverLowerAntics)
{
    CPlayer *const player = MakePlayer({{31, "EndLine"}});  // row of event 22
    ASSERT_NE(player, nullptr);
    player->StartBoostAntic();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_SpeedBoost);
    EXPECT_TRUE(figure.deltas.count(ANIM_BOARD_SPEEDUP));
    // Marked finished before the first tick on purpose: that tick must not end the boost, since
    // the mark may be left over from an earlier run of the same clip.
    figure.finished.insert(ANIM_BOARD_SPEEDUP);
    player->UpdateAntics();  // not on the tick it started
    EXPECT_EQ(player->GetAnticState(), antic::STATE_SpeedBoost);
    figure.finished.clear();
    player->UpdateAntics();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_SpeedBoost);

    // Priority 4 outranks the boost, so the boost is reset first and its clip removed before the
    // level-end clip is held.
    player->DoLevelEndAntics(true);
    EXPECT_EQ(player->GetAnticState(), antic::STATE_LevelWon);
    EXPECT_EQ(player->GetAnticPriority(), 4);
    EXPECT_TRUE(figure.deltas.empty()) << "the boost was reset";
    EXPECT_EQ(figure.calls.back(), "hold 14");
    player->UpdateAntics();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_LevelWon);
    // The fake's current clip at -1 stands for none. The level-end antic lasts until the figure
    // has let its clip go, not for a number of ticks.
    figure.current = -1;  // the clip has been let go
    player->UpdateAntics();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_None);

    // A level-end line holds priority 4 while its talk animation runs.
    player->PlayHooklineFromLevelEnd(22);
    // An antic must outrank the running one to replace it. The talk already has 4, the level end
    // brings 4 as well, so the state stays TalkStart until StopAntics clears it.
    ASSERT_EQ(player->GetAnticPriority(), 4);
    player->DoLevelEndAntics(false);
    EXPECT_EQ(player->GetAnticState(), antic::STATE_TalkStart);
    player->StopAntics(true, true);
    player->DoLevelEndAntics(false);
    EXPECT_EQ(player->GetAnticState(), antic::STATE_LevelLost);
    EXPECT_EQ(figure.calls.back(), "hold 13");
    // A dead player starts no antic.
    player->StopAntics(false, true);
    // With a death cause set, all four ways to start an antic are refused. Only SayWithAnimation
    // reports it, by returning false; the others show in the state, which stays None.
    player->SetDeathCause(1);
    player->StartBoostAntic();
    player->StartJumpAntic();
    player->DoLevelEndAntics(true);
    EXPECT_FALSE(player->SayWithAnimation("Line", 1));
    EXPECT_EQ(player->GetAnticState(), antic::STATE_None);
}

TEST(AnticLook, TheBlendMovesATenthOfItsWayPerTickAndNeverOvershoots)
{
    struct Case {
        float start, target;
        int ticks;  // to reach the target
    };
    for (const Case c : {Case{0.5f, 0.2f, 10}, Case{0.5f, 0.8f, 10}, Case{0.2f, 0.8f, 10}, Case{0.5f, 0.5f, 0}}) {
        float value = c.start;
        int reached = -1;
        // Runs two ticks past the expected ten, so that a blend which went on after its target
        // would show.
        for (int tick = 1; tick <= 12; ++tick) {
            value = antic::StepLook(value, c.start, c.target);
            if (c.target < c.start) {
                EXPECT_GE(value, c.target) << c.start << " to " << c.target;
            } else {
                EXPECT_LE(value, c.target) << c.start << " to " << c.target;
            }
            // Compared exactly: the last step has to land on the target itself, not close to it.
            if (reached < 0 && value == c.target)
                reached = tick;
        }
        EXPECT_EQ(value, c.target);
        // One tick more than the nominal ten is allowed, as rounding can leave the tenth step just
        // short. The case that starts on its target has no way to go and only has to stay there.
        if (c.ticks > 0) {
            EXPECT_LE(reached, c.ticks + 1) << c.start << " to " << c.target;
        }
    }
    // A target that moves while the blend runs is not passed either.
    EXPECT_FLOAT_EQ(antic::StepLook(0.79f, 0.2f, 0.8f), 0.8f);
    // A tenth of the way from 0.8 to 0.2 is 0.06, which would take 0.21 down to 0.15; the step
    // stops at 0.2. The line above is the same going up, where 0.85 becomes 0.8.
    EXPECT_FLOAT_EQ(antic::StepLook(0.21f, 0.8f, 0.2f), 0.2f);
}

TEST(AnticLook, TheTargetIsTheAngleBetweenTheBackAndTheEyeWithinItsLimits)
{
    RwMatrix figure;
    RwMatrixSetIdentity(&figure);  // facing +z: the back looks along -z
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    struct Case {
        RwV3d eye;
        float target;
    };
    // The angle in radians is the target itself, held between 0.2 and 0.8: the third eye stands
    // 0.6 off the backward direction and gives 0.6. Where no direction can be formed the result is
    // the middle, 0.5.
    const Case cases[] = {
        {{0, 0, -10}, 0.2f},                  // right behind: 0, at least 0.2
        {{0, 0, 10}, 0.8f},                   // in front: pi, at most 0.8
        {{std::sin(0.6f), 0, -std::cos(0.6f)}, 0.6f},
        {{0, 0, 0}, 0.5f},                    // on the board itself: no direction
        {{0, kNaN, -10}, 0.5f},               // an eye of no number: no direction either
        {{0, 0, -kInf}, 0.2f},                // infinitely far, behind or in front: no angle
        {{0, 0, kInf}, 0.2f},                 // to measure, taken as straight behind
        {{kInf, 0, 0}, 0.2f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(antic::LookTarget(figure, RwV3d{0, 0, 0}, c.eye), c.target, 1e-5f) << c.eye.x << " " << c.eye.z;
    // A figure whose facing vector is zero has no back to measure from, so it gets the same 0.5 as
    // an eye on the board.
    RwMatrix facingless = figure;
    facingless.at = {0, 0, 0};
    EXPECT_FLOAT_EQ(antic::LookTarget(facingless, RwV3d{0, 0, 0}, RwV3d{0, 0, -10}), 0.5f);
}

class AnticActorTest : public AnticTest {
protected:
    void SetUp() override
    {
        AnticTest::SetUp();
        LinkGameActorClasses();
    }
};

// The lookup goes by name, so both objects are put in the name index. The player is there too as
// something that exists under its name but is no actor.
TEST_F(AnticActorTest, SetActorKeepsOnlyAnActorOfThatName)
{
    CPlayer *const player = MakePlayer({});
    CActor *const actor = Make<CActor>("CActor", "PlayerActor", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(actor, nullptr);
    actor->AddToNameIndex();
    player->AddToNameIndex();
    player->RegisterScriptInstance();
    EXPECT_EQ(Run("Player:SetActor('PlayerActor')"), "");
    EXPECT_EQ(player->GetActor(), actor);
    // In turn, a name that belongs to something other than an actor, a name nobody has, and an
    // empty one.
    for (const char *other : {"Player", "Nobody", ""}) {
        // A valid actor is set first each time, so the null afterwards shows that the failed
        // lookup let it go, not that none was ever held.
        player->ScriptSetActor("PlayerActor");
        player->ScriptSetActor(other);
        EXPECT_EQ(player->GetActor(), nullptr) << other;
    }
}

// Builds a chain in which the player drives the board and the board drives the rider, then deletes
// the objects at its far end while others still point to them.
TEST_F(AnticActorTest, AnActorThatGoesLeavesNeitherThePlayerNorTheBoardHoldingIt)
{
    CPlayer *const player = MakePlayer({});
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 3, 0});
    CActor *const rider = Make<CActor>("CActor", "PlayerActor", {0, 0, 0});
    CActor *const walker = Make<CActor>("CActor", "Walker", {3, 0, 0});
    ASSERT_NE(player, nullptr);
    ASSERT_NE(board, nullptr);
    ASSERT_NE(rider, nullptr);
    ASSERT_NE(walker, nullptr);
    player->TakeControlOfVehicle(board);
    board->TakeControlOfVehicle(rider);
    // The board answers IsPlayer for its collisions, yet the actor rides it rather than walks.
    EXPECT_EQ(rider->GetAppearance()->GetPlayMode(), CActorAppearance::MODE_OnBoard);
    EXPECT_FALSE(rider->IsBodyInWorld());
    EXPECT_TRUE(rider->IsRiding());
    EXPECT_FALSE(rider->IsPlayerActor());
    // The rider is now held twice, as the player's actor and as the board's rider, and its
    // deletion has to clear both.
    player->SetActor(rider);
    player->SayWithAnimation("Line", 1);
    player->StartJumpAntic();  // refused: the line is animated
    Delete(rider);
    EXPECT_EQ(player->GetActor(), nullptr);
    EXPECT_EQ(board->GetRider(), nullptr);
    // The talk goes on without a figure and ends with its line.
    player->Update();
    voice.End();
    // With no figure to wait for, three ticks are enough for the talk to pass through its
    // remaining states to None.
    for (int i = 0; i < 3; ++i)
        player->Update();
    EXPECT_EQ(player->GetAnticState(), antic::STATE_None);

    // A vehicle the player drives that goes is let go as well.
    player->TakeControlOfVehicle(walker);
    ASSERT_EQ(player->GetVehicle(), walker);
    // An actor can be driven as a vehicle as well, so the player holds the walker through its
    // vehicle pointer this time. The update after it has to run with no vehicle at all.
    Delete(walker);
    EXPECT_EQ(player->GetVehicle(), nullptr);
    player->Update();
}

}  // namespace
