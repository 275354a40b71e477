// The demo level's lap as a player rides it, through the real start-up and scripted input files:
// the lap's gates count only in their turn, and only the gate to ride through next stands on the
// field; the lap's clock starts when the briefing ends, not while it stands; and the requester
// Escape opens stands the lap's clock still, its texts on its own black background.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testing_support::ScratchDir;

// The lap of the unattended run: Up carries the board straight through the first gate and over
// the jump pad into the second by the east wall, Right turns it there north along the wall, and
// Up takes it through the third; every line `shift` frames later.
std::string Lap(int shift)
{
    struct Line {
        int tick;
        const char *command;
    };
    const Line lines[] = {{250, "key UP down"}, {330, "key UP up"}, {400, "key RIGHT down"}, {427, "key RIGHT up"},
                          {430, "key UP down"}, {520, "key UP up"}, {1100, "quit"}};
    std::ostringstream text;
    for (const Line &line : lines)
        text << line.tick + shift << " " << line.command << "\n";
    return text.str();
}

// Plays the input (written into dir as NAME.txt) on the demo data and answers the run's output.
std::string Play(const ScratchDir &dir, const std::string &name, const std::string &input,
                 const std::string &options = "")
{
    const auto file = dir / (name + ".txt");
    std::ofstream(file) << input;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 100000 --input " + file.string() + " " + options, 400);
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << name << ": " << r.output;
    return r.output;
}

// The lap's time the stopwatch stopped at; -1 when the lap was not finished.
float LapTime(const std::string &out)
{
    const size_t at = out.find("DEMO: the lap watch stops at ");
    float seconds = -1.0f;
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "DEMO: the lap watch stops at %f s", &seconds) != 1)
        return -1.0f;
    return seconds;
}

size_t Count(const std::string &out, const std::string &line)
{
    size_t n = 0;
    for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
        ++n;
    return n;
}

// A ride that takes the board out of the lap's order: through the first gate, on past the
// second to the place of the third, back south through the second, round, through the second
// once more and north through the third.
TEST(DemoLapRun, TheGatesCountOnlyInTheirTurnAndOnlyTheNextGateStands)
{
    ScratchDir dir;
    const std::string out = Play(dir, "astray",
                                 "250 key RIGHT down\n258 key RIGHT up\n260 key UP down\n420 key UP up\n"
                                 "520 key LEFT down\n555 key LEFT up\n560 key UP down\n640 key UP up\n"
                                 "720 key LEFT down\n778 key LEFT up\n795 key UP down\n900 key UP up\n1300 quit\n");
    app_test::ExpectLinesInOrder(
        out,
        {"DEMO: the yellow gates standing: gate 1 (LapGate2)\n", "DEMO: the board passes gate 1 of 3 (Checkpoint2)",
         "DEMO: the yellow gates standing: gate 2 (LapGate3)\n",
         "DEMO: the board rides through the place of gate 3 (Checkpoint1) out of turn: gate 2 is next",
         "DEMO: the board rides into Checkpoint1", "DEMO: the board passes gate 2 of 3 (Checkpoint3)",
         "DEMO: the yellow gates standing: gate 3 (LapGate1)\n",
         "DEMO: the board rides through gate 2 again (Checkpoint3): it counted once",
         "DEMO: the board passes gate 3 of 3 (Checkpoint1)", "DEMO: the yellow gates standing: none\n",
         "DEMO: the goal is complete: lap 1 of 1, won with "});
    // Each gate counted once; the third's place ridden out of turn did not end the lap.
    for (const char *gate : {"passes gate 1 of 3", "passes gate 2 of 3", "passes gate 3 of 3"})
        EXPECT_EQ(Count(out, gate), 1u) << gate << "\n" << out;
    EXPECT_LT(out.find("DEMO: the board passes gate 3 of 3"), out.find("DEMO: the goal is complete")) << out;
    // Never more than the one gate stands: no gate passed stays up beside the next.
    for (size_t at = out.find("DEMO: the yellow gates standing: "); at != std::string::npos;
         at = out.find("DEMO: the yellow gates standing: ", at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_EQ(line.find(", "), std::string::npos) << line;
    }
}

// The turn at the east wall need not be measured: the board that the jump left by the wall (it
// clangs against it, which turns it some twenty-five degrees to the north, and drifts back from it),
// is turned by Right held for anything from about a fifth of a second (short of north, it slides
// along the wall) to three fifths of one (some thirty degrees past north), and Up takes it
// through the last gate either way (a gate five units across, half a unit clear of the wall and
// twelve units on, took only holds of 0.30 to 0.56 s: a few hundredths decided gate or miss).
// The turn waits for the clang to be over: Right held while the board strikes the wall turns it
// more or less than the hold alone would, as the tick of the strike falls.
TEST(DemoLapRun, TheLastGateTakesTheTurnAtTheWallOverAWideRangeOfHolds)
{
    const int holds[] = {11, 15, 20, 25, 29};  // ticks of 20 ms
    for (const int ticks : holds) {
        SCOPED_TRACE("Right held " + std::to_string(ticks * 20) + " ms");
        ScratchDir dir;
        const std::string out =
            Play(dir, "turn",
                 "250 key UP down\n330 key UP up\n430 key RIGHT down\n" + std::to_string(430 + ticks) +
                     " key RIGHT up\n470 key UP down\n560 key UP up\n930 quit\n",
                 "--level DEMO");
        app_test::ExpectLinesInOrder(out, {"DEMO: the board passes gate 2 of 3 (Checkpoint3)",
                                           "DEMO: the board passes gate 3 of 3 (Checkpoint1)", "level DEMO: won, "});
    }
}

// The briefing stands until the player's first key, or three seconds; the lap's clock starts as
// it goes. Ridden alike from tick 250, the lap whose briefing E ended at once counts the three
// seconds more that the other's briefing stood.
TEST(DemoLapRun, TheLapsClockStartsWhenTheBriefingEnds)
{
    ScratchDir dir;
    const std::string ended = Play(dir, "ended", app_test::kEndBriefing + Lap(0));
    const std::string timed = Play(dir, "timed", Lap(0));
    for (const std::string *out : {&ended, &timed})
        app_test::ExpectLinesInOrder(*out, {"DEMO: the briefing shows", "DEMO: the briefing ends",
                                            "DEMO: the goal starts: ", "DEMO: the lap's clock starts at 0.00 s",
                                            "DEMO: the goal is complete: lap 1 of 1, won with "});
    ASSERT_GT(LapTime(timed), 0.0f) << timed;
    EXPECT_LT(LapTime(timed), 15.0f) << timed;
    EXPECT_NEAR(LapTime(ended) - LapTime(timed), 3.0f, 0.1f) << ended;
}

// Escape opens the requesters just after the briefing; Return answers each in turn, the last
// about 150 frames later. The game's ticks stand meanwhile: the same ride after them takes the
// same time as without the requesters. The requesters' frames are cleared to their black
// background: above their texts (the top tenth of the frame) nothing of the level shows.
TEST(DemoLapRun, TheRequestersStandTheLapsClockStillOnTheirBlackBackground)
{
    ScratchDir dir;
    const auto level = dir / "level.png";
    const auto asking = dir / "asking.png";
    const std::string endBriefing = "2 key E down\n3 key E up\n";
    const std::string plain = Play(dir, "plain", endBriefing + Lap(0));
    // The requesters take the frames from their opening (the tick after Escape) to the last answer.
    const int lastAnswer = 100 + 3 * (app_test::kRequesterSeries - 1);
    const std::string asked = Play(dir, "asked",
                                   endBriefing + "18 shot " + level.string() + "\n20 key ESCAPE down\n21 key ESCAPE up\n60 shot " +
                                       asking.string() + "\n" + app_test::AnswerEveryRequester(100) +
                                       Lap(lastAnswer - 21));
    app_test::ExpectLinesInOrder(asked, {"DEMO: the lap's clock starts at 0.00 s",
                                         "DEMO: Escape shows the game's requesters, the lap's clock at ",
                                         "DEMO: the requesters have gone, the lap's clock at ",
                                         "DEMO: the goal is complete: lap 1 of 1, won with "});
    ASSERT_GT(LapTime(plain), 0.0f) << plain;
    EXPECT_NEAR(LapTime(asked), LapTime(plain), 0.021f) << asked;

    // Above the requester's texts (the top tenth of the frame) the level showed before it, and the
    // requester's background stands there now.
    gfx::Image before, during;
    ASSERT_TRUE(gfx::ReadPng(level.string(), &before)) << asked;
    ASSERT_TRUE(gfx::ReadPng(asking.string(), &during)) << asked;
    ASSERT_EQ(before.width, during.width);
    ASSERT_EQ(before.height, during.height);
    const uint32_t band = before.height / 10;
    int shown = 0, lit = 0;
    for (uint32_t y = 0; y < band; ++y)
        for (uint32_t x = 0; x < before.width; ++x) {
            shown += (before.At(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
            lit += (during.At(x, y) & 0xFFFFFFu) != 0 ? 1 : 0;
        }
    EXPECT_GT(shown, int(before.width * band) / 2) << "the level does not show before the requester";
    EXPECT_EQ(lit, 0) << "the level shows behind the requester";
}

}  // namespace
