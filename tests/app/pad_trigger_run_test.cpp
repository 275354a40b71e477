// Where a weapon gate hands out its weapon: the board must ride into the arch as the level places
// it (where it stands, how it is turned and scaled), not into a box round its model's bounding
// sphere. The demo level is built again with its machine-gun gate placed otherwise, and a short
// straight push from the start (east along z = -16, past where the gate stands) is played through
// the real executable; the level's script says when the board takes the gun.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

using testing_support::ScratchDir;

// A placement of the gate and whether the push from the start rides into it.
struct GatePlacement {
    const char *what;
    const char *lines;  // the entity's placement lines
    bool takesTheGun;
};

void PrintTo(const GatePlacement &placement, std::ostream *out) { *out << placement.what; }

// The demo level's source with the gate GunGate's position line replaced by `lines`.
std::string DemoLevelWithGate(const std::string &lines)
{
    std::ifstream in(testing_support::SourcePath("content/demo/demo.level"));
    std::ostringstream out;
    bool inGate = false, placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("entity ", 0) == 0)
            inGate = line.find(" GunGate") != std::string::npos;
        if (inGate && line.find("position 9 0 -16") != std::string::npos) {
            out << lines << "\n";
            placed = true;
            continue;
        }
        out << line << "\n";
    }
    EXPECT_TRUE(placed) << "the gate's position line in demo.level";
    return out.str();
}

std::string PlacementName(const ::testing::TestParamInfo<GatePlacement> &info)
{
    static const char *const kNames[] = {"AsItStands", "BesideTheRun", "Widened", "TurnedBeside"};
    return info.index < 4 ? kNames[info.index] : "Placement" + std::to_string(info.index);
}

class PadTriggerPlacement : public ::testing::TestWithParam<GatePlacement> {};

TEST_P(PadTriggerPlacement, TheBoardTakesTheGunOnlyThroughTheArchAsPlaced)
{
    const GatePlacement placement = GetParam();
    ScratchDir dir;
    // The built demo data, with the demo level built again from its sources, the gate moved.
    std::filesystem::copy(std::string(BRONTAVAX_BINARY_DIR) + "/data", dir / "data",
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(dir / "content");
    for (const auto &entry : std::filesystem::directory_iterator(testing_support::SourcePath("content/demo"))) {
        const std::string ext = entry.path().extension().string();
        // What the level does not take from this build (the clip, the music, the speech and the
        // other levels) is already in the copied data.
        if (ext == ".video" || ext == ".music" || ext == ".speech" || (ext == ".level" && entry.path().stem() != "demo"))
            continue;
        std::filesystem::copy_file(entry.path(), dir / "content" / entry.path().filename());
    }
    std::ofstream(dir / "content/demo.level") << DemoLevelWithGate(placement.lines);
    const auto built = testing_support::RunCommand(testing_support::BinaryPath("content-build").string() +
                                                   " --source " + (dir / "content").string() + " --out " +
                                                   (dir / "data/demo").string() + " --data " +
                                                   (dir / "data").string() + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;

    std::ofstream(dir / "push.input") << "250 key UP down\n290 key UP up\n600 quit\n";
    const auto r = app_test::RunGameHeadless(dir, (dir / "data").string(),
                                             "--frames 30000 --level DEMO --input " +
                                                 (dir / "push.input").string(),
                                             400, "XDG_DATA_HOME=" + (dir / "share").string());
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    // The push takes the board east past the gate's line.
    ASSERT_NE(r.output.find("DEMO: the player rides the board"), std::string::npos) << r.output;
    const bool took = r.output.find("DEMO: the board carries weapon 0 with 100 rounds") != std::string::npos;
    EXPECT_EQ(took, placement.takesTheGun) << placement.what << "\n" << r.output.substr(0, 20000);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PadTriggerPlacement,
    ::testing::Values(
        GatePlacement{"where it stands, the run through its middle", "  position 9 0 -16", true},
        // Its post three units off the run: inside the box round its bounding sphere, but the
        // board passes beside the arch.
        GatePlacement{"moved three units north, the run beside its post", "  position 9 0 -13", false},
        // Four times as wide: the run passes through the opening six units off its middle,
        // beyond the box round the unscaled model's sphere.
        GatePlacement{"widened fourfold, the run through the side of its opening", "  position 9 0 -10\n  scale 1 1 4",
                      true},
        // Turned across the run and a unit and a half to its north: the arch stands along the
        // run, beside it.
        GatePlacement{"turned along the run and beside it", "  position 9 0 -14.2\n  turn y 90", false}),
    PlacementName);

}  // namespace
