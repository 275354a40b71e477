// Hook-line speech: rows read from the player's attributes and handed out in turn with a
// reshuffle after each pass, and the rules of the six kinds of request (priority, interval,
// chance, the player's death, voice-only ids).
#include "hookline_fixture.h"
#include "script/libraries.h"

namespace {

using player_test::HooklineTest;

// The "CPlayer" command that fills the row of an event, and of a death cause.
uint32_t EventCommand(uint32_t event)
{
    // Events 0 to 6 take commands 9 to 15, straight after the causes' 2 to 8. This test has to
    // come first, because the `event <= 9` one below would also catch them and give 10 to 16.
    if (event <= 6)
        return event + 9;
    // Event 10 is out of sequence: its command, 16, comes before those of events 7 to 9, which
    // take 17 to 19.
    if (event == 10)
        return 16;
    if (event <= 9)
        return event + 10;
    // From event 11 on the numbers run in step again, 11 giving 20 and the last event, 34, giving
    // 43.
    return event + 9;
}
uint32_t CauseCommand(uint32_t cause) { return cause + 2; }

// Draws up to count ids and stops at the first refusal, so an empty row yields a short list
// instead of looping on.
std::vector<std::string> Hand(CHooklineRow &row, int count)
{
    std::vector<std::string> ids;
    std::string id;
    // The count is tested before Next is called, so the row moves on by no more than count ids.
    // The checks of GetNextIndex after a pass depend on that.
    for (int i = 0; i < count && row.Next(id); ++i)
        ids.push_back(id);
    return ids;
}

TEST(HooklineRow, TwoIdsAlternateInTheirOrderAndAnEmptyRowGivesNothing)
{
    CHooklineRow row;
    std::string id;
    EXPECT_FALSE(row.Next(id));
    row.Append("A,B");
    // Six draws are three full passes. The order holds across each wrap without any seeding, so a
    // two-id row must not be reshuffled.
    EXPECT_EQ(Hand(row, 6), (std::vector<std::string>{"A", "B", "A", "B", "A", "B"}));
}

TEST(HooklineRow, PayloadsSkipEmptyPiecesAndKeepBlanks)
{
    struct Case {
        const char *payload;
        std::vector<std::string> ids;
    };
    // No case has more than two ids, so the expected order does not depend on the shuffle that
    // longer rows get when read.
    const Case cases[] = {
        {",A,,B,", {"A", "B"}},
        {" A,B", {" A", "B"}},
        {"A", {"A"}},
        {"", {}},
        {",,,", {}},
    };
    for (const Case &c : cases) {
        CHooklineRow row;
        row.Append(c.payload);
        EXPECT_EQ(row.GetIds(), c.ids) << c.payload;
    }
    // A second payload adds to the row.
    CHooklineRow row;
    row.Append("A");
    row.Append("B");
    EXPECT_EQ(row.GetIds(), (std::vector<std::string>{"A", "B"}));
}

TEST(HooklineRow, AThreeIdRowIsShuffledWhenReadAndAfterEveryPass)
{
    // Sets keep only distinct orders, so a size above one means that at least two different orders
    // turned up over the twenty seeds.
    std::set<std::vector<std::string>> loaded, passes;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Seeded before Append, because reading the payload already draws from the generator to
        // shuffle the row.
        ScriptRandomSeed(seed);
        CHooklineRow row;
        row.Append("A,B,C");
        loaded.insert(row.GetIds());
        for (int pass = 0; pass < 5; ++pass) {
            std::vector<std::string> ids = Hand(row, 3);
            // Three draws use up the three ids, so the position must have wrapped to the start
            // rather than stand at 3.
            EXPECT_EQ(row.GetNextIndex(), 0u);
            // Recorded before the sort below, which destroys the order this set is there to
            // compare.
            passes.insert(ids);
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C"})) << "every pass hands out each id once";
        }
    }
    EXPECT_GT(loaded.size(), 1u) << "the row read is shuffled";
    EXPECT_GT(passes.size(), 1u) << "passes come in new orders";
}

// The shuffle draws from the program's one generator (the scripts' too): for i = 0 .. n-1 it
// swaps ids i and draw mod n, so a seed deals its own order, the same every time.
TEST(HooklineRow, TheShuffleFollowsTheGeneratorsSeed)
{
    // Every call reseeds and builds a fresh row, so neither draws made elsewhere nor an earlier
    // deal can influence the result.
    const auto dealt = [](unsigned seed) {
        ScriptRandomSeed(seed);
        CHooklineRow row;
        row.Append("A,B,C,D,E");
        return row.GetIds();
    };
    // Seed 1 draws 41, 18467, 6334, 26500 and 19169: swaps 0-1, 1-2, 2-4, 3-0 and 4-4.
    EXPECT_EQ(dealt(1), (std::vector<std::string>{"D", "C", "E", "B", "A"}));
    EXPECT_EQ(dealt(1), dealt(1));
    EXPECT_EQ(dealt(77), dealt(77));
}

TEST(Hookline, CommandsFillTheirRows)
{
    // Rows 0 to 6 belong to the seven causes and rows 7 to 41 to the 35 events, so an event's row
    // is its number plus 7.
    for (uint32_t cause = 0; cause < 7; ++cause)
        EXPECT_EQ(hookline::RowOfCommand(CauseCommand(cause)), int(cause));
    for (uint32_t event = 0; event < 35; ++event)
        EXPECT_EQ(hookline::RowOfCommand(EventCommand(event)), int(event + 7)) << event;
    // 0 and 1 lie just below the first cause's command, 2, and 44 lies just past the last event's,
    // 43. A command that fills no row gives -1.
    for (uint32_t other : {0u, 1u, 44u, 1000u})
        EXPECT_EQ(hookline::RowOfCommand(other), -1) << other;
}

TEST_F(HooklineTest, AnEventLineOfTwoIdsAlternatesAndAnEmptyRowSpeaksNothing)
{
    // The rows next to the ends of the events' rows have lines: a number past the events or the
    // causes must not reach them.
    CPlayer *const player =
        MakePlayer({{EventCommand(4), "A,B"}, {EventCommand(0), "First"}, {CauseCommand(6), "LastCause"}});
    ASSERT_NE(player, nullptr);
    for (int i = 0; i < 4; ++i) {
        player->PlayHooklineFromEvent(4, false);
        // The line has to end before the next request, since an event line is not spoken over
        // another one of its own priority.
        voice.End();
    }
    EXPECT_EQ(Spoken(), (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(voice.asked[0].second, 1);
    // A row without ids, and events and causes past the rows, speak nothing.
    player->PlayHooklineFromEvent(5, true);
    player->PlayHooklineFromEvent(35, true);
    // Adding 7 to this number wraps round to 6, the row holding "LastCause", so the range has to
    // be checked on the event before the row is worked out.
    player->PlayHooklineFromEvent(uint32_t(-1), true);
    // Cause 7 used directly as a row would land on event 0's row and speak "First".
    player->PlayHooklineFromDeathCause(7, true);
    player->PlayHooklineFromMissionGroup(uint32_t(-1), true);
    player->PlayHooklineFromLevelEnd(uint32_t(-1));
    player->PlayHooklineFromDeathTrigger(uint32_t(-1), true);
    player->PlayHooklineFromLevelComplete(uint32_t(-1), true);
    // Still the four lines of the loop above, so none of the out-of-range requests reached the
    // voice.
    EXPECT_EQ(voice.asked.size(), 4u);
    // Most of these requests asked for the animation, so a refused line must not start the talk
    // either.
    EXPECT_EQ(player->GetAnticState(), 0);
}

TEST_F(HooklineTest, ChanceDecidesWhetherAnEventLineIsSpoken)
{
    struct Case {
        uint32_t chance;
        size_t spoken;
    };
    // The two ends of the range give a fixed count whatever the generator draws, so no seed is
    // needed here.
    for (const Case c : {Case{0, 0}, Case{100, 20}}) {
        CPlayer *const player = MakePlayer({{EventCommand(6), "A"}}, c.chance);
        ASSERT_NE(player, nullptr);
        voice.asked.clear();
        for (int i = 0; i < 20; ++i) {
            player->PlayHooklineFromEvent(6, false);
            voice.End();
        }
        EXPECT_EQ(voice.asked.size(), c.spoken) << c.chance;
    }
    // Between, each request draws once from the program's generator: line k is spoken when its
    // draw mod 100 is below the chance.
    CPlayer *const player = MakePlayer({{EventCommand(6), "A"}}, 50);
    ASSERT_NE(player, nullptr);
    // Seeded once the player exists, so draws made while it was being set up cannot shift the
    // sequence.
    ScriptRandomSeed(9);
    size_t expected = 0;
    for (int i = 0; i < 20; ++i)
        expected += ScriptRandom() % 100 < 50 ? 1 : 0;
    // With all or none of the draws below 50, a chance of 50 would look the same as 100 or 0, so
    // the seed must give a mixture.
    ASSERT_GT(expected, 0u);
    ASSERT_LT(expected, 20u);
    // The same seed rewinds the generator, so the requests meet the very draws counted above. An
    // extra draw per request would shift the sequence.
    ScriptRandomSeed(9);
    voice.asked.clear();
    for (int i = 0; i < 20; ++i) {
        player->PlayHooklineFromEvent(6, false);
        voice.End();
    }
    EXPECT_EQ(voice.asked.size(), expected);
}

TEST_F(HooklineTest, EventLinesKeepTheirIntervalFromTheLastRateLimitedLine)
{
    // While the clock is below the interval, every request passes the test.
    CPlayer *const early = MakePlayer({{EventCommand(6), "E"}}, 100, 0x7FFFFFFFu);
    ASSERT_NE(early, nullptr);
    // The case depends on the clock being below the interval, so this is checked rather than
    // assumed.
    ASSERT_LT(CGameClocks::GetGameClockMs(), 0x7FFFFFFFu);
    for (int i = 0; i < 2; ++i) {
        early->PlayHooklineFromEvent(6, false);
        voice.End();
    }
    EXPECT_EQ(voice.asked.size(), 2u);

    CPlayer *const player =
        MakePlayer({{EventCommand(6), "E"}, {CauseCommand(1), "D"}, {EventCommand(28), "M"}}, 100, 5000);
    ASSERT_NE(player, nullptr);
    // Takes the clock past the 5000 ms interval, so the exemption shown above no longer applies.
    AdvanceMs(10000);
    struct Step {
        const char *what;
        uint32_t advance;
        bool spoken;
    };
    // Each line ends before the next request.
    player->PlayHooklineFromEvent(6, false);  // at t: spoken, the interval starts
    voice.End();
    // The advances add up: 4980 + 20 is exactly 5000, so the limit itself passes. It also shows
    // that the refused request at 4980 did not restart the interval.
    const Step steps[] = {
        {"4.98 s after the last line", 4980, false},
        {"5 s after it", 20, true},
        {"right after that one", 0, false},
    };
    for (const Step &s : steps) {
        AdvanceMs(s.advance);
        const size_t before = voice.asked.size();
        player->PlayHooklineFromEvent(6, false);
        voice.End();
        EXPECT_EQ(voice.asked.size() > before, s.spoken) << s.what;
    }
    // A mission line restarts the interval, a death-cause line does not.
    AdvanceMs(6000);
    player->PlayHooklineFromMissionGroup(28, false);
    voice.End();
    AdvanceMs(1000);
    size_t before = voice.asked.size();
    player->PlayHooklineFromEvent(6, false);
    EXPECT_EQ(voice.asked.size(), before) << "within the interval of the mission line";
    // Now 6 s after the mission line, so its interval has run out before the death-cause line is
    // spoken.
    AdvanceMs(5000);
    player->PlayHooklineFromDeathCause(1, false);
    voice.End();
    before = voice.asked.size();
    // Asked at the same clock time as the death-cause line, so it would be refused if that line
    // had restarted the interval.
    player->PlayHooklineFromEvent(6, false);
    EXPECT_EQ(voice.asked.size(), before + 1) << "a death-cause line leaves the interval alone";
}

TEST_F(HooklineTest, AnEventRequestWhileALinePlaysAdvancesItsRowButAMissionRequestDoesNot)
{
    CPlayer *const player = MakePlayer({{EventCommand(4), "A,B"}, {EventCommand(27), "M1,M2"}});
    ASSERT_NE(player, nullptr);
    // Stands for a line already being spoken at priority 1, which an event line, also at 1, cannot
    // cut off.
    voice.playing = 1;
    voice.line = "other";
    player->PlayHooklineFromEvent(4, false);
    EXPECT_TRUE(voice.asked.empty());
    EXPECT_EQ(player->GetHooklines().rows[4 + 7].GetNextIndex(), 1u);
    voice.playing = 3;
    player->PlayHooklineFromMissionGroup(27, false);
    EXPECT_TRUE(voice.asked.empty());
    // The mission request is turned down before it takes an id, so M1 is still next. The event
    // request above had already used up A.
    EXPECT_EQ(player->GetHooklines().rows[27 + 7].GetNextIndex(), 0u);
    voice.End();
    player->PlayHooklineFromEvent(4, false);
    voice.End();
    player->PlayHooklineFromMissionGroup(27, false);
    EXPECT_EQ(Spoken(), (std::vector<std::string>{"B", "M1"}));
}

TEST_F(HooklineTest, AfterDeathOnlyDeathTriggerAndLevelCompleteLinesAreSpoken)
{
    CPlayer *const player = MakePlayer({{EventCommand(4), "E"},
                                        {CauseCommand(2), "D"},
                                        {EventCommand(27), "M"},
                                        {EventCommand(22), "L"},
                                        {EventCommand(18), "T"},
                                        {EventCommand(29), "C"}});
    ASSERT_NE(player, nullptr);
    player->SetDeathCause(2);
    struct Case {
        const char *kind;
        // Lambdas without captures convert to plain function pointers, which lets requests with
        // different parameters share one table.
        void (*request)(CPlayer *);
        const char *id;  // null: nothing spoken
        int32_t priority;
    };
    const Case cases[] = {
        {"event", [](CPlayer *p) { p->PlayHooklineFromEvent(4, false); }, nullptr, 0},
        {"death cause", [](CPlayer *p) { p->PlayHooklineFromDeathCause(2, false); }, nullptr, 0},
        {"mission", [](CPlayer *p) { p->PlayHooklineFromMissionGroup(27, false); }, nullptr, 0},
        {"level end", [](CPlayer *p) { p->PlayHooklineFromLevelEnd(22); }, nullptr, 0},
        {"death trigger", [](CPlayer *p) { p->PlayHooklineFromDeathTrigger(18, false); }, "T", 2},
        {"level complete", [](CPlayer *p) { p->PlayHooklineFromLevelComplete(29, false); }, "C", 2},
    };
    for (const Case &c : cases) {
        // The voice is shared by all cases, so it is cleared to leave only what this request asks
        // for, not anything said at the death.
        voice.asked.clear();
        c.request(player);
        voice.End();
        // Handled apart because building a std::string from a null pointer, as the comparison
        // below would, is undefined.
        if (!c.id) {
            EXPECT_TRUE(voice.asked.empty()) << c.kind;
            continue;
        }
        ASSERT_EQ(voice.asked.size(), 1u) << c.kind;
        EXPECT_EQ(voice.asked[0], std::make_pair(std::string(c.id), c.priority)) << c.kind;
    }
    // Animated after death: the dead figure does not talk, but the line is still heard.
    for (const auto &[request, id] :
         {std::pair<void (*)(CPlayer *), const char *>{[](CPlayer *p) { p->PlayHooklineFromDeathTrigger(18, true); }, "T"},
          {[](CPlayer *p) { p->PlayHooklineFromLevelComplete(29, true); }, "C"}}) {
        voice.End();
        voice.asked.clear();
        request(player);
        EXPECT_EQ(Spoken(), (std::vector<std::string>{id}));
        EXPECT_EQ(player->GetAnticState(), 0) << id;
        EXPECT_EQ(player->GetAnticPriority(), 0) << id;
    }
}

TEST_F(HooklineTest, AMissionSuccessLineCutsOffPriorityThreeButNotFour)
{
    CPlayer *const player = MakePlayer({{EventCommand(25), "S"}, {EventCommand(24), "H"}});
    ASSERT_NE(player, nullptr);
    struct Case {
        uint32_t event;
        int32_t playing;
        bool spoken;
    };
    // Each event is tried on both sides of its limit: 25 gets past 3 and stops at 4, 24 gets past
    // 2 and stops at 3.
    const Case cases[] = {
        {25, 3, true}, {25, 4, false}, {24, 2, true}, {24, 3, false},
    };
    for (const Case &c : cases) {
        voice.End();
        voice.asked.clear();
        voice.playing = c.playing;
        voice.line = "playing";
        // The stop count keeps running from case to case, so the check compares it with its value
        // just before the request.
        const int stops = voice.stops;
        player->PlayHooklineFromMissionGroup(c.event, false);
        EXPECT_EQ(!voice.asked.empty(), c.spoken) << c.event << " over " << c.playing;
        if (c.spoken) {
            EXPECT_EQ(voice.stops, stops + 1) << "the line playing is cut off first";
            EXPECT_EQ(voice.asked[0].second, hookline::MissionPriority(c.event));
        }
    }
}

TEST_F(HooklineTest, VoiceOnlyIdsAreSpokenWithoutTheTalkAnimation)
{
    struct Case {
        uint32_t event;
        const char *id;
        bool animated;
    };
    // The rule depends on event and id together. For event 14 a part of the id is enough, even
    // after a leading x. For event 3 the longer 4729_14_0045 is animated, and the id that is
    // voice-only there is animated for event 0.
    const Case cases[] = {
        {14, "4729_25_003", false}, {14, "x4729_25_", false}, {14, "4729_26_001", true},
        {3, "4729_14_004", false},  {3, "4729_14_0045", true}, {9, "4729_34_002", false},
        {19, "4729_37_001", false}, {0, "4729_14_004", true},
    };
    for (const Case &c : cases) {
        CPlayer *const player = MakePlayer({{EventCommand(c.event), c.id}});
        ASSERT_NE(player, nullptr);
        voice.End();
        player->PlayHooklineFromEvent(c.event, true);
        // The line is heard in every case; only the animation differs.
        ASSERT_EQ(voice.line, c.id) << c.event << " " << c.id;
        EXPECT_EQ(player->GetAnticState() == antic::STATE_TalkStart, c.animated) << c.event << " " << c.id;
        player->StopAntics(true, true);
    }
    for (const char *id : {"4729_06_004", "4729_06_005", "4729_06_006"}) {
        CPlayer *const player = MakePlayer({{CauseCommand(0), id}});
        ASSERT_NE(player, nullptr);
        voice.End();
        player->PlayHooklineFromDeathCause(0, true);
        EXPECT_EQ(voice.line, id);
        // The first two ids leave the antic priority at 0 because no talk starts, while the third
        // talks at priority 2.
        EXPECT_EQ(player->GetAnticPriority(), std::string(id) == "4729_06_006" ? 2 : 0) << id;
        player->StopAntics(true, true);
    }
}

TEST_F(HooklineTest, ALevelEndLineIsAlwaysAnimatedAtPriorityFour)
{
    CPlayer *const player = MakePlayer({{EventCommand(22), "Dance"}});
    ASSERT_NE(player, nullptr);
    player->PlayHooklineFromLevelEnd(22);
    EXPECT_EQ(voice.line, "Dance");
    EXPECT_EQ(voice.playing, 4);
    EXPECT_EQ(player->GetAnticState(), antic::STATE_TalkStart);
    EXPECT_EQ(player->GetAnticPriority(), 4);
    // A second while it plays is refused without touching the row.
    voice.asked.clear();
    // The line playing already has priority 4, and an equal one does not cut it off.
    player->PlayHooklineFromLevelEnd(22);
    EXPECT_TRUE(voice.asked.empty());
}

TEST_F(HooklineTest, ScriptsAskForLinesByTheClassConstants)
{
    CPlayer *const player = MakePlayer({{EventCommand(0), "Jump"}, {EventCommand(29), "Won"}});
    ASSERT_NE(player, nullptr);
    // Needed before the scripts below can reach this player under the name Player.
    player->RegisterScriptInstance();
    EXPECT_EQ(Eval("Player.HOOKLINE_EVENT_JORVIDLES"), "14");
    EXPECT_EQ(Eval("Player.HOOKLINE_EVENT_MISSION_POINTS_FAILED"), "34");
    EXPECT_EQ(Run("Player:PlayHooklineFromEvent(Player.HOOKLINE_EVENT_JUMPPAD, false)"), "");
    EXPECT_EQ(voice.line, "Jump");
    // The line was asked for without animation, so the voice alone must make this true.
    EXPECT_EQ(Eval("Player:IsAnimatingOrSpeaking()"), "true");
    // Has to end the voice as well as any animation, or the next check would still give true and
    // "Jump" would still be playing at the next request.
    EXPECT_EQ(Run("Player:CancelAntics(true, true)"), "");
    EXPECT_EQ(Eval("Player:IsAnimatingOrSpeaking()"), "false");
    EXPECT_EQ(Run("Player:PlayHooklineFromLevelComplete(Player.HOOKLINE_EVENT_MISSION_TIME_SUCCESS, true)"), "");
    EXPECT_EQ(voice.line, "Won");
    EXPECT_EQ(player->GetAnticState(), antic::STATE_TalkStart);
}

}  // namespace
