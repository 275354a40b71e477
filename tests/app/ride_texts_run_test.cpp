// What the HUD tells a player during the ride, through the real start-up and scripted input on
// the headless 640 x 480 screen: the time left of a goal with a time limit, the shield's seconds
// while it is up (both large, centred under the top edge), the speed gauge wherever the board
// faces, all along each level's unattended run and as the board turns round on the spot, and the
// crash said in the middle of the screen once a board has fallen off the field. Each look is a
// screenshot the run takes at a tick, searched for the text's ink where the HUD puts it.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
// info message's band in the upper middle, and the speed gauge's frame (30 by 96 pixels at 92 %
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

// Plays the input (lines "TICK ...", in the order of their ticks) on the level with a screenshot
// at each of the ticks given, dir/atTICK.png; with quitAfter the run quits a tick after its last
// line, otherwise it goes on until the level ends it.
testing_support::CommandResult PlayWithShots(const ScratchDir &dir, const char *level, const std::string &input,
                                             const std::vector<int> &ticks, bool quitAfter)
{
    // The shots go in among the input's lines in the order of their ticks.
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(input);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#')
            lines.push_back({std::stoi(line), line});
    }
    for (const int tick : ticks) {
        const std::string line =
            std::to_string(tick) + " shot " + (dir / ("at" + std::to_string(tick) + ".png")).string();
        if (std::find(lines.begin(), lines.end(), std::make_pair(tick, line)) == lines.end())
            lines.push_back({tick, line});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string script;
    for (const auto &line : lines)
        script += line.second + "\n";
    if (quitAfter)
        script += std::to_string(lines.back().first + 1) + " quit\n";
    return app_test::PlayInputWithScreenshot(dir, "ride", script, app_test::DemoData(), std::string("--level ") + level)
        .result;
}

bool ReadShot(const ScratchDir &dir, int tick, gfx::Image *shot)
{
    return gfx::ReadPng((dir / ("at" + std::to_string(tick) + ".png")).string(), shot);
}

TEST(RideTextsRun, TheHudShowsTheTimeLeftTheShieldsSecondsTheGaugeAndACrash)
{
    for (const Ride &ride : kRides) {
        SCOPED_TRACE(ride.level);
        ScratchDir dir;
        std::vector<int> ticks;
        for (const Look &look : ride.looks)
            ticks.push_back(look.tick);
        const testing_support::CommandResult run = PlayWithShots(dir, ride.level, ride.input, ticks, true);
        const std::string &out = run.output;
        ASSERT_EQ(run.status, 0) << out;
        EXPECT_EQ(out.find("script error"), std::string::npos) << out;
        for (const Look &look : ride.looks) {
            gfx::Image shot;
            ASSERT_TRUE(ReadShot(dir, look.tick, &shot)) << look.tick << "\n" << out;
            const int count =
                FindInk(shot, look.area.ink, look.area.x0, look.area.y0, look.area.x1, look.area.y1).count;
            if (look.atLeast == 0)
                EXPECT_EQ(count, 0) << "tick " << look.tick << ": " << look.what;
            else
                EXPECT_GE(count, look.atLeast) << "tick " << look.tick << ": " << look.what;
        }
    }
}

// The speed gauge stands on the right of the screen wherever the board goes and faces: its frame
// at every look, its bar (the fill colour, 0x3A8AD8, 24 pixels a row) up while the board rides
// fast and empty while it turns on the spot. Each level's unattended run is played whole with its
// looks and still wins; the demo's board also turns round on the spot under the Right arrow (a
// whole turn in some two seconds), facing north, west, south and east again in turn.
enum class Bar { Either, Up, Empty };

struct GaugeLook {
    int tick;
    const char *what;
    Bar bar;
};

struct GaugeRide {
    const char *level;
    const char *input;  // null: the level's unattended run (content/runs)
    std::vector<GaugeLook> looks;
};

int FillPixels(const gfx::Image &shot)
{
    constexpr uint32_t kFill = 0x3A8AD8;
    int count = 0;
    for (int y = kGaugeFrame.y0; y < kGaugeFrame.y1; ++y) {
        for (int x = kGaugeFrame.x0; x < kGaugeFrame.x1; ++x) {
            const uint32_t pixel = shot.At(uint32_t(x), uint32_t(y));
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int((pixel >> shift) & 0xFF) - int((kFill >> shift) & 0xFF)) <= 6;
            count += near ? 1 : 0;
        }
    }
    return count;
}

TEST(RideTextsRun, TheSpeedGaugeShowsAllAlongEachUnattendedRunAndAsTheBoardTurnsRound)
{
    const GaugeRide rides[] = {
        // East through the first gate, turning north at the east wall, north along it.
        {"DEMO",
         nullptr,
         {{300, "riding east", Bar::Up},
          {415, "turning north at the wall", Bar::Either},
          {445, "riding north", Bar::Up}}},
        // East through the gun gate, then standing and shooting.
        {"ROBOTS", nullptr, {{255, "setting off east", Bar::Either}, {300, "shooting", Bar::Either}}},
        // East through the shield pad, the drum knocked off, the rider talking.
        {"CHASE",
         nullptr,
         {{290, "riding east", Bar::Up}, {350, "shielded", Bar::Up}, {420, "the rider talks", Bar::Either}}},
        // Each of the fight's three phases.
        {"BOSS",
         nullptr,
         {{300, "the first phase", Bar::Either},
          {800, "riding at the chest", Bar::Up},
          {900, "the second phase's ram", Bar::Either},
          {1050, "the last phase", Bar::Either}}},
        {"DEMO",
         "250 key RIGHT down\n",
         {{280, "facing north", Bar::Empty},
          {300, "facing west", Bar::Empty},
          {320, "facing south-west", Bar::Empty},
          {340, "facing south", Bar::Empty},
          {360, "facing east again", Bar::Empty}}},
    };
    for (const GaugeRide &ride : rides) {
        SCOPED_TRACE(std::string(ride.level) + (ride.input ? " turning round" : " unattended"));
        ScratchDir dir;
        std::string input;
        if (ride.input) {
            input = ride.input;
        } else {
            std::ifstream file(testing_support::SourcePath(std::string("content/runs/") + ride.level + ".input"));
            ASSERT_TRUE(file.good());
            std::ostringstream text;
            text << file.rdbuf();
            input = text.str();
        }
        std::vector<int> ticks;
        for (const GaugeLook &look : ride.looks)
            ticks.push_back(look.tick);
        const testing_support::CommandResult run = PlayWithShots(dir, ride.level, input, ticks, ride.input != nullptr);
        const std::string &out = run.output;
        ASSERT_EQ(run.status, 0) << out;
        EXPECT_EQ(out.find("script error"), std::string::npos) << out;
        if (!ride.input)
            EXPECT_NE(out.find(std::string("level ") + ride.level + ": won"), std::string::npos) << out;
        for (const GaugeLook &look : ride.looks) {
            gfx::Image shot;
            ASSERT_TRUE(ReadShot(dir, look.tick, &shot)) << look.tick << "\n" << out;
            EXPECT_GE(FindInk(shot, Ink::White, kGaugeFrame.x0, kGaugeFrame.y0, kGaugeFrame.x1, kGaugeFrame.y1).count,
                      300)
                << "tick " << look.tick << ": " << look.what;
            // Ten rows of the bar at least, or none but a row's worth of stray pixels.
            if (look.bar == Bar::Up)
                EXPECT_GE(FillPixels(shot), 240) << "tick " << look.tick << ": " << look.what;
            else if (look.bar == Bar::Empty)
                EXPECT_LT(FillPixels(shot), 24) << "tick " << look.tick << ": " << look.what;
        }
    }
}

}  // namespace
