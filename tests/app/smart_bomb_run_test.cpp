// The robot level's smart bombs through the real start-up and a scripted input file: the board
// turns round on the spot, rides west through the smart-bomb pad behind its start, which arms
// twelve bombs, and turns back east, short of the machine-gun gate; the one bomb it throws meets
// the robots coming along the rails and explodes, and its blast destroys both, which wins the
// level.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(SmartBombRun, ThePadArmsSmartBombsAndOneBlastDestroysBothRobots)
{
    ScratchDir dir;
    const auto input = dir / "bombs.txt";
    std::ofstream(input)
        << "250 key LEFT down\n306 key LEFT up\n308 key UP down\n348 key UP up\n"    // west through the pad
           "386 key RIGHT down\n442 key RIGHT up\n450 key UP down\n472 key UP up\n"  // back east
           "930 key LCONTROL down\n932 key LCONTROL up\n";                           // one bomb as the robots come
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 2600 --level ROBOTS --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    app_test::ExpectLinesInOrder(out, {
                                          "ROBOTS: the board carries weapon 2 with 12 rounds",
                                          "ROBOTS: the board fires, 11 rounds left",
                                          "ROBOTS: Scorpid1 is hit, 0 health left",
                                          "ROBOTS: Scorpid1 explodes",
                                          "ROBOTS: Scorpid2 is hit, 0 health left",
                                          "ROBOTS: Scorpid2 explodes",
                                          "level ROBOTS: won",
                                      });
    // One bomb did it: the second is never thrown, and the machine gun, whose gate lies ahead of
    // the start, was never armed, neither at the start nor on the way back.
    EXPECT_EQ(out.find("ROBOTS: the board fires, 10 rounds left"), std::string::npos) << out;
    EXPECT_EQ(out.find("ROBOTS: the board carries weapon 0"), std::string::npos) << out;
}

// Only the machine gun lies on the run the briefing sends the board along: a push east of any
// length, the short ones of a person starting off among them, takes the board through the gun's
// gate and on, and the board keeps the gun and its read-out.
TEST(SmartBombRun, APushEastOfAnyLengthKeepsTheMachineGun)
{
    for (const int ticks : {20, 25, 30, 50}) {
        SCOPED_TRACE(std::to_string(ticks * 20) + " ms of thrust");
        ScratchDir dir;
        const auto input = dir / "push.txt";
        std::ofstream(input) << "250 key UP down\n" << 250 + ticks << " key UP up\n";
        const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                                 "--frames 1000 --level ROBOTS --trace-board --trace-texts --input " +
                                                     input.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string &out = r.output;
        EXPECT_NE(out.find("the screen shows \"Machine gun 250\""), std::string::npos) << out;
        EXPECT_EQ(out.find("ROBOTS: the board carries weapon 2"), std::string::npos) << out;
        // The board rode into the gate, four units ahead of its start.
        float farthest = 0.0f;
        for (size_t at = out.find("the player's vehicle at ("); at != std::string::npos;
             at = out.find("the player's vehicle at (", at + 1)) {
            float x = 0, y = 0, z = 0;
            if (std::sscanf(out.c_str() + at, "the player's vehicle at (%f, %f, %f)", &x, &y, &z) == 3)
                farthest = std::max(farthest, x);
        }
        EXPECT_GT(farthest, 3.5f);
    }
}

// The robot level's gun gate and the boss level's missile gate stand clear of the board's start:
// the standing board takes no weapon and shows no read-out however long it waits; the weapon and
// its read-out come as it rides through.
struct StandingBoardCase {
    const char *level;
    const char *armed;    // the level script's line as the board takes the weapon
    const char *readout;  // the read-out's text from then on
};

TEST(SmartBombRun, TheStandingBoardIsUnarmedUntilItRidesThroughTheWeaponGate)
{
    const StandingBoardCase cases[] = {
        {"ROBOTS", "ROBOTS: the board carries weapon 0 with 250 rounds", "Machine gun 250"},
        {"BOSS", "BOSS: the board carries weapon 1 with 60 rounds", "Missiles 60"},
    };
    for (const StandingBoardCase &c : cases) {
        SCOPED_TRACE(c.level);
        ScratchDir dir;
        const std::string level = c.level;
        const auto stand = dir / "stand.txt";
        std::ofstream(stand) << "250 key RETURN down\n252 key RETURN up\n";
        const auto standing = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--frames 1000 --level " + level + " --trace-texts --input " + stand.string());
        ASSERT_EQ(standing.status, 0) << standing.output;
        EXPECT_NE(standing.output.find(level + ": the briefing ends"), std::string::npos) << standing.output;
        EXPECT_EQ(standing.output.find(level + ": the board carries weapon"), std::string::npos) << standing.output;
        EXPECT_EQ(standing.output.find("the screen shows \"" + std::string(c.readout) + "\""), std::string::npos)
            << standing.output;

        const auto push = dir / "push.txt";
        std::ofstream(push) << "250 key UP down\n254 key UP up\n";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--frames 1000 --level " + level + " --trace-texts --input " + push.string());
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t armed = r.output.find(c.armed);
        ASSERT_NE(armed, std::string::npos) << r.output;
        EXPECT_GT(r.output.find("the screen shows \"" + std::string(c.readout) + "\""), armed) << r.output;
    }
}

}  // namespace
