// The demo level's actor through the game's real start-up: the class factory makes it from the
// level stream dressed in the hero's costume, and its script walks it along its path.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(ActorRun, TheDemoActorWalksItsPathUnderItsScript)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 200");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Walker: walks from (-1.5, 0, -2)"), std::string::npos) << r.output;
    // 150 ticks of 0.02 units along x: the actor's own position has followed its body there.
    EXPECT_NE(r.output.find("Walker: turns at x 1.5"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

}  // namespace
