// The robot level's smart bombs through the real start-up and a scripted input file: a push
// east of a second, as the board's thrust builds up, takes the board through the machine-gun
// gate and on through the smart-bomb pad beyond it, which arms twelve bombs; the first bomb
// thrown meets the robots coming along the rails and explodes, and its blast destroys both,
// which wins the level.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(SmartBombRun, ThePadArmsSmartBombsAndOneBlastDestroysBothRobots)
{
    ScratchDir dir;
    const auto input = dir / "bombs.txt";
    std::ofstream(input) << "250 key UP down\n310 key UP up\n335 key LCONTROL down\n800 key LCONTROL up\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 2000 --level ROBOTS --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    app_test::ExpectLinesInOrder(out, {
                                          "ROBOTS: the board carries weapon 0 with 100 rounds",
                                          "ROBOTS: the board carries weapon 2 with 12 rounds",
                                          "ROBOTS: the board fires, 11 rounds left",
                                          "ROBOTS: Scorpid1 is hit, 0 health left",
                                          "ROBOTS: Scorpid1 explodes",
                                          "ROBOTS: Scorpid2 is hit, 0 health left",
                                          "ROBOTS: Scorpid2 explodes",
                                          "level ROBOTS: won",
                                      });
    // One bomb did it: the second is never thrown, and the machine gun never fired.
    EXPECT_EQ(out.find("ROBOTS: the board fires, 10 rounds left"), std::string::npos) << out;
    EXPECT_EQ(out.find("ROBOTS: the board fires, 99 rounds left"), std::string::npos) << out;
}

}  // namespace
