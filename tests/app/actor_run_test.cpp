// The demo level's actor through the game's real start-up: the class factory makes it from the
// level stream dressed in the hero's costume, and its script walks it along its path.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

TEST(ActorRun, TheDemoActorWalksItsPathUnderItsScript)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 60 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --frames-in-level 200 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Walker: walks from (-1.5, 0, -2)"), std::string::npos) << r.output;
    // 150 ticks of 0.02 units along x: the actor's own position has followed its body there.
    EXPECT_NE(r.output.find("Walker: turns at x 1.5"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

}  // namespace
