// What the HUD tells a player during the ride, through the real start-up and scripted input on
// the headless 640 x 480 screen: the time left of a goal with a time limit, the shield's seconds
// while it is up (both large, centred under the top edge), the speed gauge wherever the board
// faces, and the crash said in the middle of the screen once a board has fallen off the field.
// Each look is a screenshot the run takes at a tick, searched for the text's ink where the HUD
// puts it.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using app_test::FindInk;
using app_test::Ink;
using testing_support::ScratchDir;

struct Area {
    Ink ink;
    int x0, y0, x1, y1;
};
// The first text row at the top edge (twice the 15-pixel font), the second under it, the
// info message's band in the upper middle, and the speed gauge's frame (24 by 96 pixels at 92 %
// and 55 % of the screen).
constexpr Area kTimeRow = {Ink::Yellow, 160, 8, 480, 38};
constexpr Area kShieldRow = {Ink::Cyan, 160, 40, 480, 70};
constexpr Area kCrashBand = {Ink::Green, 140, 135, 500, 170};
constexpr Area kGaugeFrame = {Ink::White, 582, 255, 622, 362};

struct Look {
    int tick;
    const char *what;
    Area area;
    int atLeast;  // pixels of the ink; 0: none at all
};

struct Ride {
    const char *level;
    const char *input;  // without the shots
    std::vector<Look> looks;
};

const Ride kRides[] = {
    // The chase (two minutes to topple the drum): the time left from the briefing's end; Q and a
    // push through the shield pad raise the shield, whose seconds show under the time once the
    // board rides into the pad's arch (some 45 ticks after the push sets off); the board faces
    // east, away from the gauge entity's place, and the gauge shows.
    {"CHASE",
     "250 key Q down\n250 key UP down\n252 key Q up\n300 key UP up\n",
     {{240, "the time left", kTimeRow, 300},
      {240, "no shield yet", kShieldRow, 0},
      {240, "the gauge", kGaugeFrame, 300},
      {310, "the time left", kTimeRow, 300},
      {310, "the shield's seconds", kShieldRow, 100},
      {310, "the gauge", kGaugeFrame, 300}}},
    // The boss fight (two minutes a phase): the time left once the board moves.
    {"BOSS", "250 key UP down\n254 key UP up\n", {{280, "the time left", kTimeRow, 300}}},
    // The demo field: a push turned south with the left arrow coasts off the field's south edge;
    // while the board falls nothing is said, and once it is back at its start the crash is.
    {"DEMO",
     "250 key UP down\n250 key LEFT down\n278 key LEFT up\n340 key UP up\n",
     {{600, "nothing said while the board falls", kCrashBand, 0}, {720, "the crash", kCrashBand, 200}}},
};

TEST(RideTextsRun, TheHudShowsTheTimeLeftTheShieldsSecondsTheGaugeAndACrash)
{
    for (const Ride &ride : kRides) {
        SCOPED_TRACE(ride.level);
        ScratchDir dir;
        // The shots go in among the input's lines in the order of their ticks.
        std::vector<std::pair<int, std::string>> lines;
        std::string input = ride.input;
        for (size_t at = 0; at < input.size();) {
            const size_t end = input.find('\n', at);
            lines.push_back({std::stoi(input.substr(at)), input.substr(at, end - at)});
            at = end + 1;
        }
        for (const Look &look : ride.looks) {
            const auto shot = dir / ("at" + std::to_string(look.tick) + ".png");
            const std::string line = std::to_string(look.tick) + " shot " + shot.string();
            if (std::find(lines.begin(), lines.end(), std::make_pair(look.tick, line)) == lines.end())
                lines.push_back({look.tick, line});
        }
        std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        std::string script;
        for (const auto &line : lines)
            script += line.second + "\n";
        script += std::to_string(lines.back().first + 1) + " quit\n";
        const app_test::ScreenshotRun run = app_test::PlayInputWithScreenshot(dir, "ride", script, app_test::DemoData(),
                                                                              std::string("--level ") + ride.level);
        const std::string &out = run.result.output;
        ASSERT_EQ(run.result.status, 0) << out;
        EXPECT_EQ(out.find("script error"), std::string::npos) << out;
        for (const Look &look : ride.looks) {
            gfx::Image shot;
            ASSERT_TRUE(gfx::ReadPng((dir / ("at" + std::to_string(look.tick) + ".png")).string(), &shot))
                << look.tick << "\n"
                << out;
            const int count =
                FindInk(shot, look.area.ink, look.area.x0, look.area.y0, look.area.x1, look.area.y1).count;
            if (look.atLeast == 0)
                EXPECT_EQ(count, 0) << "tick " << look.tick << ": " << look.what;
            else
                EXPECT_GE(count, look.atLeast) << "tick " << look.tick << ": " << look.what;
        }
    }
}

}  // namespace
