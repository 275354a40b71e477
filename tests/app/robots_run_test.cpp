// The robot level through the real start-up and a scripted input file: the two walking robots
// come at the board along the rail path of its run, the board takes the machine gun at the gate
// just east of its start and shoots them as they come; each robot explodes and the level's goal
// counts it. The robots' engines hum on the mixer while they walk.
#include "host/gfx/image.h"
#include "mix_analysis.h"
#include "tests/app/game_data.h"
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
    std::ofstream(input) << "250 key UP down\n260 key UP up\n264 key LCONTROL down\n800 key LCONTROL up\n"
                            "1100 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r =
        RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
                   " SDL_AUDIODRIVER=dummy timeout 400 " + testing_support::BinaryPath("brontavax").string() +
                   " --data " + data + " --headless --level ROBOTS --frames 100000 --input " + input.string() +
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
    // (the board's own engine is silent at rest), from the level's first seconds after its
    // loading page.
    const snd::PcmData pcm = app_test::ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const size_t second1 = size_t(pcm.rate), entered = app_test::LevelStartFrame(pcm);
    EXPECT_GT(entered, 3 * second1) << "the loading page's four seconds come first";
    EXPECT_GT(Strongest(pcm, entered + second1, entered + 4 * second1, 150.0), 0.02);
    // The rider speaks up as the first robot goes (its hook line of the robots half destroyed, a
    // 480 Hz stand-in), through the level's speech stream.
    EXPECT_GT(Strongest(pcm, entered, pcm.Frames(), 480.0), 0.1);
}

}  // namespace

namespace {

// Pixels of exactly the colour (a health bar's parts are drawn unlit, untextured and opaque).
int ExactPixels(const gfx::Image &image, uint32_t rgb)
{
    int count = 0;
    for (const uint32_t pixel : image.pixels)
        count += (pixel & 0xFFFFFFu) == rgb ? 1 : 0;
    return count;
}

// The robots' red dots (the enemy dot's face, FF2020) on the mini-map, on the left of the screen
// (0.02 and 0.3 of the screen, 0.24 by 0.32 of it): their pixels.
int RobotDots(const gfx::Image &image)
{
    const uint32_t left = uint32_t(0.02f * float(image.width)), top = uint32_t(0.3f * float(image.height));
    const uint32_t right = uint32_t(0.26f * float(image.width)), bottom = uint32_t(0.62f * float(image.height));
    int count = 0;
    for (uint32_t y = top; y < bottom && y < image.height; ++y) {
        for (uint32_t x = left; x < right && x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            count += r > 240 && g > 20 && g < 44 && b > 20 && b < 44 ? 1 : 0;
        }
    }
    return count;
}

// The robot level played as its unattended input plays it (the run ends with the level, some 300
// ticks in), with a frame kept every five ticks: the robots carry no health bar, so no frame shows
// one (green or yellow beside red), before the gun fires or after its hits; and once the briefing
// has gone the mini-map shows the robots' red dots while a robot lives.
TEST(RobotsRun, HitRobotsShowNoHealthBarAndTheMapShowsWhereTheyAre)
{
    ScratchDir dir;
    const auto frame = [&dir](int tick) { return dir / ("frame" + std::to_string(tick) + ".png"); };
    std::string input;
    for (int tick = 200; tick <= 400; tick += 5) {
        input += std::to_string(tick) + " shot " + frame(tick).string() + "\n";
        if (tick == 250)
            input += "250 key UP down\n";
        if (tick == 260)
            input += "260 key UP up\n";
        if (tick == 265)
            input += "265 key LCONTROL down\n";
    }
    input += "1000 quit\n";
    const auto r = app_test::PlayInputWithScreenshot(dir, "bars", input, app_test::DemoData(), "--level ROBOTS");
    ASSERT_EQ(r.result.status, 0) << r.result.output;
    EXPECT_NE(r.result.output.find("level ROBOTS: won"), std::string::npos) << r.result.output;
    app_test::ExpectLinesInOrder(r.result.output, {"ROBOTS: the briefing ends", "ROBOTS: the mini-map shows the robots"});
    int frames = 0, barFrames = 0, dotFrames = 0;
    for (int tick = 200; tick <= 400; tick += 5) {
        gfx::Image image;
        if (!gfx::ReadPng(frame(tick).string(), &image))
            continue;
        ++frames;
        const int red = ExactPixels(image, 0xFF0000);
        const int health = ExactPixels(image, 0x00FF00) + ExactPixels(image, 0xFFFF00);
        barFrames += red > 10 && red + health > 30 ? 1 : 0;
        dotFrames += RobotDots(image) > 20 ? 1 : 0;
    }
    EXPECT_GE(frames, 15) << r.result.output;
    EXPECT_NE(r.result.output.find("ROBOTS: Scorpid1 is hit"), std::string::npos) << r.result.output;
    EXPECT_EQ(barFrames, 0) << "a health bar over a robot";
    EXPECT_GE(dotFrames, frames - 2) << "the map shows the robots while one lives";
}

}  // namespace
