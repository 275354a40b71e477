// A tap of an arrow key turns the standing board far enough to steer by, through the real start-up:
// the demo level's board at its start, once the briefing has gone, is tapped Left or Right for a
// tenth, a fifth or three tenths of a second, and --trace-board tells which way it faces frame
// by frame.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Trace {
    int frame;
    float x, y, z, heading, speed;
};

std::vector<Trace> Traces(const std::string &output)
{
    std::vector<Trace> traces;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        Trace t;
        if (std::sscanf(line.c_str(), "brontavax: frame %d: the player's vehicle at (%f, %f, %f), heading %f, speed %f",
                        &t.frame, &t.x, &t.y, &t.z, &t.heading, &t.speed) == 6)
            traces.push_back(t);
    }
    return traces;
}

struct Tap {
    const char *key;
    int milliseconds;
    float turn;  // degrees towards +z: the rider faces +x, so Right turns towards +z
};

// The board's yaw gain (208) against its angular damping turns the standing board about 16.3
// degrees for each tenth of a second the key is held; half that at the gain of 104 it had, which
// turned it by too little to aim with a tap. Tolerance: two degrees either way.
const Tap kTaps[] = {
    {"LEFT", 100, -16.3f}, {"LEFT", 200, -32.6f}, {"LEFT", 300, -48.9f},
    {"RIGHT", 100, 16.3f}, {"RIGHT", 200, 32.6f}, {"RIGHT", 300, 48.9f},
};
constexpr float kTolerance = 2.0f;
// What a player can steer by: a tap of a tenth of a second already turns the board this far.
constexpr float kLeastTurn = 12.0f;

TEST(BoardTapRun, ATapOfLeftOrRightTurnsTheStandingBoardFarEnoughToSteerBy)
{
    float lastTurn[2] = {0.0f, 0.0f};
    for (const Tap &tap : kTaps) {
        SCOPED_TRACE(std::string(tap.key) + " for " + std::to_string(tap.milliseconds) + " ms");
        ScratchDir dir;
        // The briefing ends at once; the tap comes six seconds into the run, the board standing
        // still at its start, and the run goes on two seconds after it.
        const auto input = dir / "tap.txt";
        std::ofstream(input) << app_test::kEndBriefing << "6000ms key " << tap.key << " down\n"
                             << 6000 + tap.milliseconds << "ms key " << tap.key << " up\n"
                             << "8000ms quit\n";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--level DEMO --frames 100000 --trace-board --input " + input.string());
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("DEMO: the briefing ends"), std::string::npos) << r.output;

        const std::vector<Trace> traces = Traces(r.output);
        ASSERT_GE(traces.size(), 100u) << r.output;
        // At first the board stands at its start facing +x.
        const Trace &first = traces.front(), &last = traces.back();
        EXPECT_NEAR(first.heading, 0.0f, 0.5f) << r.output;
        EXPECT_NEAR(first.x, 0.0f, 0.1f);
        EXPECT_NEAR(first.z, -16.0f, 0.1f);
        // The tap turns it on the spot: it has not moved off, and its turn has died away.
        EXPECT_NEAR(last.x, 0.0f, 0.1f);
        EXPECT_NEAR(last.z, -16.0f, 0.1f);
        EXPECT_LT(last.speed, 0.1f);
        EXPECT_NEAR(traces[traces.size() - 10].heading, last.heading, 0.05f) << "still turning";

        const float turn = last.heading - first.heading;
        EXPECT_NEAR(turn, tap.turn, kTolerance);
        // The way the key says, far enough to steer by, and further the longer the key is held.
        const bool right = tap.turn > 0.0f;
        EXPECT_GE(right ? turn : -turn, kLeastTurn);
        EXPECT_GT(std::abs(turn), std::abs(lastTurn[right]) + 10.0f);
        lastTurn[right] = turn;
    }
}

}  // namespace
