// The robot level through the real start-up and a scripted input file: the two walking robots
// come at the board along the rail path of its run, the board takes the machine gun at the gate
// just east of its start and shoots them as they come; each robot explodes and the level's goal
// counts it. The robots' engines hum on the mixer while they walk.
#include "mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

struct Report {
    float x, z, distance;
};

// The places the script reported for the robot, in order, up to the end of the text.
std::vector<Report> ReportsOf(const std::string &out, const std::string &name, size_t end)
{
    std::vector<Report> reports;
    std::istringstream lines(out.substr(0, end));
    const std::string prefix = "ROBOTS: " + name + " at (";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        Report r;
        if (std::sscanf(line.c_str() + prefix.size(), "%f, %f), %f from the board", &r.x, &r.z, &r.distance) == 3)
            reports.push_back(r);
    }
    return reports;
}

// How strong the tone is, at its strongest, in the 20 ms windows of frames [from, to).
double Strongest(const snd::PcmData &pcm, size_t from, size_t to, double hertz)
{
    const size_t window = size_t(pcm.rate) / 50;
    double strongest = 0;
    for (size_t start = from; start + window <= std::min(to, pcm.Frames()); start += window)
        strongest = std::max(strongest, app_test::ToneAmplitude(pcm, start, window, hertz));
    return strongest;
}

TEST(RobotsRun, TheRobotsComeAlongTheRailsAndTheShotOnesExplodeAndCount)
{
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto input = dir / "robots.txt";
    const auto mix = dir / "robots.wav";
    std::ofstream(input) << "250 key UP down\n254 key UP up\n260 key LCONTROL down\n800 key LCONTROL up\n"
                            "1100 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --level ROBOTS --frames 100000 --input " + input.string() +
                              " --sound-out " + mix.string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
    ASSERT_NE(out.find("ROBOTS: 0 robots destroyed, 2 left"), std::string::npos) << out;

    // The first robot walks west along the rails of the board's run (z = -16) towards the board
    // until the gun's bullets meet it.
    const size_t first = out.find("ROBOTS: Scorpid1 explodes");
    ASSERT_NE(first, std::string::npos) << out;
    const std::vector<Report> walk = ReportsOf(out, "Scorpid1", first);
    ASSERT_GE(walk.size(), 5u) << out;
    for (const Report &report : walk)
        EXPECT_NEAR(report.z, -16.0f, 0.3f) << out;
    EXPECT_GT(walk.front().distance, 25.0f) << out;
    EXPECT_LT(walk.back().distance, walk.front().distance - 8.0f) << out;
    for (size_t i = 1; i < walk.size(); ++i)
        EXPECT_LE(walk[i].x, walk[i - 1].x + 0.05f) << out;

    // It was shot: its health went before it exploded, and the goal counted it.
    const size_t hit = out.find("ROBOTS: Scorpid1 is hit");
    ASSERT_NE(hit, std::string::npos) << out;
    EXPECT_LT(hit, first);
    const size_t counted = out.find("ROBOTS: 1 robots destroyed, 1 left", first);
    EXPECT_NE(counted, std::string::npos) << out;
    // Its follower comes on along the run and is shot as well.
    const size_t second = out.find("ROBOTS: Scorpid2 explodes", first);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find("ROBOTS: 2 robots destroyed, 0 left", second), std::string::npos) << out;
    // Neither robot touched the board: the player never died.
    EXPECT_EQ(out.find("ROBOTS: the player died"), std::string::npos) << out;

    // The robots' engines (the level's 150 Hz loop) hum while they walk, before the board moves
    // (the board's own engine is silent at rest).
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const size_t second1 = size_t(pcm.rate);
    EXPECT_GT(Strongest(pcm, second1, 4 * second1, 150.0), 0.02);
}

}  // namespace
