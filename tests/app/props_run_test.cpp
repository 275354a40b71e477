// The demo level's props through the game's real start-up: the class factory makes the door,
// the trigger box, the destructible crate and the kill zone from the level stream; the door
// opens while the walker (standing in for the player) comes near and closes after it has gone,
// and the level's script prints the trigger box's Enter event.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

// The board turned on the spot from facing east to facing north, up the field, so that the camera
// behind it looks at the walker, the door and the trigger box (what the camera does not see
// waits, suspended). Answers the input file, written into dir.
std::string TurnNorth(const ScratchDir &dir)
{
    const auto input = dir / "turn.txt";
    std::ofstream(input) << "2 key RIGHT down\n28 key RIGHT up\n";
    return input.string();
}

TEST(PropsRun, TheDemoPropsStandAndTheDoorAndTheTriggerBoxAnswerTheWalker)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                              " XDG_CONFIG_HOME=" + (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --frames-in-level 400 --input " + TurnNorth(dir) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DEMO: the props stand: the door closed, the crate with 3 health, the kill zone and the "
                            "trigger box"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("DEMO: the trigger box DemoGate was entered"), std::string::npos) << r.output;
    // The walker reaches the door's reach on its way out, and leaves it on its way back.
    const size_t opens = r.output.find("DEMO: the door DemoDoor starts to open");
    const size_t open = r.output.find("DEMO: the door DemoDoor is open");
    const size_t closed = r.output.find("DEMO: the door DemoDoor is closed");
    ASSERT_NE(opens, std::string::npos) << r.output;
    ASSERT_NE(open, std::string::npos) << r.output;
    ASSERT_NE(closed, std::string::npos) << r.output;
    EXPECT_LT(opens, open);
    EXPECT_LT(open, closed);
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

}  // namespace
