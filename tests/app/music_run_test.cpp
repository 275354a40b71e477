// The levels' music, their spoken lines and the loading sound, heard as a player would: a headless
// run of the robot level, its sound written by --sound-out. The loading page's time comes first
// with its blips (1320 Hz, twice a second), which stop as the level is entered; a second later
// the calm layer of the music (a chord of 880 and 1100 Hz) plays under the board and the robots,
// until a robot comes within reach and the action layer (1480 and 1980 Hz) takes its place; the
// warning as the robots come is spoken (a 380 to 420 Hz line) under its subtitle. Each level of
// the game's order plays its calm layer a few seconds in.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// Half a second of sound: the loading sound's period.
constexpr size_t kHalfSecond = 22050;

// The amplitude of a tone in each half second of the mix.
std::vector<double> ToneByHalfSecond(const snd::PcmData &pcm, double hertz)
{
    std::vector<double> levels;
    for (size_t first = 0; first + kHalfSecond <= pcm.Frames(); first += kHalfSecond)
        levels.push_back(app_test::ToneAmplitude(pcm, first, kHalfSecond, hertz));
    return levels;
}

// The half seconds in which the tone is above the threshold.
std::vector<size_t> Above(const std::vector<double> &levels, double threshold)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > threshold)
            at.push_back(i);
    return at;
}

// The green of the subtitles' text (35, 215, 0 and its darker copy) in the band near the bottom
// where a subtitle stands.
int SubtitleInk(const gfx::Image &image)
{
    int count = 0;
    for (uint32_t y = image.height - 110; y < image.height - 30; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            count += g > 110 && r < 60 && b < 50 ? 1 : 0;
        }
    }
    return count;
}

// The robot level, its board set off east without firing for twenty seconds, its sound kept and a
// frame every five ticks from the 150th to the 300th: one run for all the tests here.
class MusicRun : public ::testing::Test {
protected:
    static constexpr int kFirstShot = 150, kLastShot = 300, kShotStep = 5;

    static void SetUpTestSuite()
    {
        dir = new ScratchDir;
        std::string input;
        for (int tick = kFirstShot; tick <= kLastShot; tick += kShotStep) {
            input += std::to_string(tick) + " shot " + Frame(tick).string() + "\n";
            if (tick == 250)
                input += "250 key UP down\n";
            if (tick == 255)
                input += "255 key UP up\n";
        }
        input += "1000 quit\n";
        std::ofstream(*dir / "robots.txt") << input;
        result = new testing_support::CommandResult(
            app_test::RunGameHeadless(*dir, app_test::DemoData(),
                                      "--frames 100000 --level ROBOTS --input " + (*dir / "robots.txt").string() +
                                          " --sound-out " + (*dir / "mix.wav").string()));
        pcm = new snd::PcmData(app_test::ReadMix(*dir / "mix.wav"));
    }
    static void TearDownTestSuite()
    {
        delete pcm;
        delete result;
        delete dir;
    }
    static std::filesystem::path Frame(int tick) { return *dir / ("frame" + std::to_string(tick) + ".png"); }
    void SetUp() override
    {
        ASSERT_EQ(result->status, 0) << result->output;
        ASSERT_EQ(pcm->channels, 2);
    }

    static ScratchDir *dir;
    static testing_support::CommandResult *result;
    static snd::PcmData *pcm;
};

ScratchDir *MusicRun::dir = nullptr;
testing_support::CommandResult *MusicRun::result = nullptr;
snd::PcmData *MusicRun::pcm = nullptr;

TEST_F(MusicRun, TheLoadingSoundPlaysThroughTheLoadingPageAndStopsAsTheLevelIsEntered)
{
    const std::vector<size_t> blips = Above(ToneByHalfSecond(*pcm, 1320.0), 0.01);
    ASSERT_FALSE(blips.empty()) << "no loading sound";
    // The page shows for four seconds: eight half seconds of blips in a row, from the start.
    EXPECT_LE(blips.front(), 1u);
    EXPECT_GE(blips.back() - blips.front() + 1, 7u);
    EXPECT_LE(blips.back() - blips.front() + 1, 9u);
    EXPECT_EQ(blips.back() - blips.front() + 1, blips.size()) << "one stretch, and none later in the level";
    EXPECT_GT(pcm->Frames(), 20 * 2 * kHalfSecond) << "the level's twenty seconds follow";
}

TEST_F(MusicRun, TheCalmLayerPlaysUnderTheLevelAndTheActionLayerComesWithTheRobots)
{
    EXPECT_NE(result->output.find("ROBOTS: a robot engages, the action music comes in"), std::string::npos)
        << result->output;
    const std::vector<double> calm = ToneByHalfSecond(*pcm, 880.0), action = ToneByHalfSecond(*pcm, 1480.0);
    const std::vector<size_t> loading = Above(ToneByHalfSecond(*pcm, 1320.0), 0.01);
    ASSERT_FALSE(loading.empty());
    // The calm layer from a second or two after the level is entered, alone.
    size_t calmFrom = loading.back() + 1;
    while (calmFrom < calm.size() && calm[calmFrom] < 0.003)
        ++calmFrom;
    ASSERT_LT(calmFrom + 2, calm.size()) << "no calm layer";
    EXPECT_LE(calmFrom, loading.back() + 6) << "the calm layer starts a second or so into the level";
    EXPECT_GT(calm[calmFrom + 2], 0.003);
    EXPECT_LT(action[calmFrom + 1], 0.001);
    EXPECT_LT(action[calmFrom + 2], 0.001);
    // Then the action layer in its place, to the end of the run (its twenty seconds are not over).
    size_t actionFrom = calmFrom;
    while (actionFrom < action.size() && action[actionFrom] < 0.003)
        ++actionFrom;
    ASSERT_LT(actionFrom + 4, action.size()) << "no action layer";
    EXPECT_GE(actionFrom, calmFrom + 4) << "the calm layer plays for a while first";
    for (size_t i = actionFrom + 2; i < action.size(); ++i) {
        EXPECT_LT(calm[i], 0.001) << "the action layer replaces the calm one, half second " << i;
        EXPECT_GT(action[i], 0.003) << "half second " << i;
    }
}

// The warning is a spoken line of 0.9 s (380 to 420 Hz); its subtitle stands near the bottom as
// long as the line plays.
TEST_F(MusicRun, TheWarningAsTheRobotsComeIsSpokenUnderItsSubtitle)
{
    const size_t tenth = size_t(pcm->rate) / 10;
    int spoken = 0;
    for (size_t first = 0; first + tenth <= pcm->Frames(); first += tenth)
        spoken += app_test::ToneAmplitude(*pcm, first, tenth, 400.0) > 0.05 ? 1 : 0;
    EXPECT_GE(spoken, 7);
    EXPECT_LE(spoken, 11);
    int shown = 0;
    for (int tick = kFirstShot; tick <= kLastShot; tick += kShotStep) {
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(Frame(tick).string(), &image)) << tick;
        shown += SubtitleInk(image) > 200 ? 1 : 0;
    }
    // 0.9 s: some 45 ticks of the frames kept every five.
    EXPECT_GE(shown * kShotStep, 35);
    EXPECT_LE(shown * kShotStep, 60);
}

}  // namespace

namespace {

// Every level of the game's order plays its music: a few seconds into each (its briefing ended at
// once), the calm layer's chord sounds under the level.
class LevelMusicRun : public ::testing::TestWithParam<const char *> {};

TEST_P(LevelMusicRun, TheCalmLayerSoundsAFewSecondsIntoTheLevel)
{
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "300 quit\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(),
                                  std::string("--frames 100000 --level ") + GetParam() + " --input " +
                                      (dir / "input.txt").string() + " --sound-out " + (dir / "mix.wav").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    const size_t entered = app_test::LevelStartFrame(pcm) / kHalfSecond;
    ASSERT_GT(entered, 6u) << "the loading page comes first";
    const std::vector<double> calm = ToneByHalfSecond(pcm, 880.0);
    ASSERT_GT(calm.size(), entered + 8);
    // From two seconds into the level (the layer starts a second in, once its stream is open).
    for (size_t i = entered + 4; i < entered + 8; ++i)
        EXPECT_GT(calm[i], 0.002) << GetParam() << ", half second " << i;
    EXPECT_LT(calm[entered - 2], 0.0005) << "no music on the loading page";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMusicRun, testing::Values("DEMO", "ROBOTS", "CHASE", "BOSS"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace

namespace {

// The demo level's first lap gate is a trigger box that brings the action layer in: played by its
// unattended input, the action chord sounds once the board has ridden into that gate, and not
// before.
TEST(DemoMusicRun, RidingIntoTheLapsFirstGateBringsTheActionLayerIn)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 100000 --level DEMO --input " +
                                                 testing_support::SourcePath("content/runs/DEMO.input").string() +
                                                 " --sound-out " + (dir / "mix.wav").string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("DEMO: the board rides into Checkpoint2"), std::string::npos) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    const size_t entered = app_test::LevelStartFrame(pcm) / kHalfSecond;
    const std::vector<size_t> action = Above(ToneByHalfSecond(pcm, 1480.0), 0.002);
    const std::vector<size_t> calm = Above(ToneByHalfSecond(pcm, 880.0), 0.002);
    ASSERT_FALSE(calm.empty());
    ASSERT_GE(action.size(), 2u) << "no action layer";
    EXPECT_GT(action.front(), calm.front() + 2) << "the calm layer comes first";
    EXPECT_GT(action.front(), entered + 4);
}

}  // namespace
