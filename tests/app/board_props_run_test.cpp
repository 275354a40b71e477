// The hover board among the demo level's props, through the real start-up and a scripted input
// file: a short push and the right arrow held swing the board round the crate, through the
// trigger box (whose Enter the box raises for the board itself), past the door (which opens for
// the board) and into the kill zone, which crushes it; the player dies of that cause once and
// the board comes back at the respawn point. The HUD's speed gauge follows the board's speed.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct GaugeSample {
    float speed;
    int gauge;
};

std::vector<GaugeSample> GaugeSamples(const std::string &output)
{
    std::vector<GaugeSample> samples;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        float x, y, z;
        GaugeSample s;
        if (std::sscanf(line.c_str(), "DEMO: board at (%f, %f, %f), speed %f, gauge %d%%", &x, &y, &z, &s.speed,
                        &s.gauge) == 5)
            samples.push_back(s);
    }
    return samples;
}

TEST(BoardPropsRun, TheBoardEntersTheTriggerBoxOpensTheDoorAndDiesInTheKillZone)
{
    ScratchDir dir;
    const auto input = dir / "round.txt";
    // The board turns on the spot towards the crate (short of the lap's first gate), rides
    // through the trigger box past the walker pacing across its way, and a turn to the right
    // takes it on into the kill zone.
    std::ofstream(input) << "250 key RETURN down\n251 key RETURN up\n260 key RIGHT down\n285 key RIGHT up\n300 key UP down\n"
                            "372 key RIGHT down\n388 key RIGHT up\n420 key UP up\n1000 quit\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --input " + input.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const std::string &out = r.output;

    // The box's own Enter, with the board inside it (the walker's crossings leave it outside).
    const size_t gate = out.find("DEMO: the player's board is inside the trigger box DemoGate");
    ASSERT_NE(gate, std::string::npos) << out;
    const size_t entered = out.rfind("DEMO: the trigger box DemoGate was entered", gate);
    ASSERT_NE(entered, std::string::npos) << out;

    // Then the kill zone: crushed (cause 3), once, and the board back at the start's point.
    const size_t died = out.find("DEMO: the player died");
    ASSERT_NE(died, std::string::npos) << out;
    EXPECT_LT(gate, died) << out;
    EXPECT_EQ(out.compare(died, 30, "DEMO: the player died, cause 3"), 0) << out.substr(died, 40);
    const size_t respawn = out.find("DEMO: the board respawns at (0.0, 2.0, -16.0)", died);
    EXPECT_NE(respawn, std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: the player died", died + 1), std::string::npos) << out;

    // The door opened for the board while it came round (the walker alone opens it too, but
    // not before tick 250, when the board starts).
    EXPECT_NE(out.find("DEMO: the door DemoDoor starts to open", out.find("DEMO: board at")), std::string::npos)
        << out;

    // The gauge shows the speed in percent of the board's top speed without boosts (16 units a
    // second, as the level sets it), and moves with it; it is full from that speed on.
    const std::vector<GaugeSample> samples = GaugeSamples(out);
    ASSERT_GE(samples.size(), 10u) << out;
    int lowest = 100, highest = 0;
    for (const GaugeSample &s : samples) {
        EXPECT_NEAR(float(s.gauge), std::min(100.0f, s.speed * 100.0f / 16.0f), 1.0f) << s.speed << "\n" << out;
        lowest = std::min(lowest, s.gauge);
        highest = std::max(highest, s.gauge);
    }
    EXPECT_GT(highest, lowest) << out;
}

}  // namespace
