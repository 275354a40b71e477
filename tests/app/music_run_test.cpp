// The levels' music, their spoken lines and the loading sound, heard as a player would: a headless
// run of the robot level, its sound written by --sound-out. The loading page's time comes first,
// silent: the loading sound (1320 Hz blips, twice a second) plays only while the level's stream is
// read, which takes none of a headless run's time; a second into the level
// the calm layer of the music (a chord of 880 and 1100 Hz) plays under the board and the robots,
// until a robot comes within reach and the action layer (1480 and 1980 Hz) takes its place; the
// warning as the robots come is spoken (a 380 to 420 Hz line) under its subtitle. Each level of
// the game's order plays its calm layer a few seconds in, also from a music file with bytes after
// its stream.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// Half a second of sound (the loading sound's period).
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
    // The first half second after the loading page in which the calm layer's chord (its levels
    // by half second) sounds; their count when it never does.
    static size_t CalmFrom(const std::vector<double> &calm)
    {
        size_t from = app_test::LevelStartFrame(*pcm) / kHalfSecond;
        while (from < calm.size() && calm[from] < 0.003)
            ++from;
        return from;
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

// The loading sound stops once the level's stream is read, which a headless run does in none of
// its time: the loading page's four seconds are silent, no blip sounds in them nor in the level,
// and the level is heard from its start.
TEST_F(MusicRun, TheLoadingPageIsSilentOnceTheStreamIsRead)
{
    const std::vector<size_t> blips = Above(ToneByHalfSecond(*pcm, 1320.0), 0.01);
    EXPECT_TRUE(blips.empty()) << blips.size() << " half seconds of the loading sound, from " << blips.front();
    const size_t entered = app_test::LevelStartFrame(*pcm);
    ASSERT_EQ(entered, 8 * kHalfSecond) << "a sound on the loading page";
    EXPECT_GT(app_test::BandLevel(*pcm, entered, kHalfSecond, 100.0, 2000.0), 0.01) << "the level is heard at once";
    EXPECT_GT(pcm->Frames(), 20 * 2 * kHalfSecond) << "the level's twenty seconds follow";
}

TEST_F(MusicRun, TheCalmLayerPlaysUnderTheLevelAndTheActionLayerComesWithTheRobots)
{
    EXPECT_NE(result->output.find("ROBOTS: a robot engages, the action music comes in"), std::string::npos)
        << result->output;
    const std::vector<double> calm = ToneByHalfSecond(*pcm, 880.0), action = ToneByHalfSecond(*pcm, 1480.0);
    const size_t entered = app_test::LevelStartFrame(*pcm) / kHalfSecond;
    ASSERT_GT(entered, 0u) << "the loading page comes first";
    // The calm layer from a second or two after the level is entered, alone.
    const size_t calmFrom = CalmFrom(calm);
    ASSERT_LT(calmFrom + 2, calm.size()) << "no calm layer";
    EXPECT_LE(calmFrom, entered + 5) << "the calm layer starts a second or so into the level";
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

// The music is heard under the level's sounds: the calm chord some 10 to 22 dB under the spoken
// warning (its loudest tenth of a second) and no louder than the robots' engines humming about
// the field (150 Hz) at the same time, nor more than 12 dB under them.
TEST_F(MusicRun, TheMusicIsHeardUnderTheSpeechAndTheRobotsHum)
{
    const size_t calmFrom = CalmFrom(ToneByHalfSecond(*pcm, 880.0));
    ASSERT_LT(calmFrom + 4, pcm->Frames() / kHalfSecond) << "no calm layer";
    // Two seconds of the calm layer alone, from a second after it started (before the robots
    // come within reach).
    double musicPower = 0, humPower = 0;
    for (size_t half = calmFrom + 2; half < calmFrom + 4; ++half) {
        musicPower += std::pow(app_test::BandLevel(*pcm, half * kHalfSecond, kHalfSecond, 860.0, 1120.0), 2);
        humPower += std::pow(app_test::BandLevel(*pcm, half * kHalfSecond, kHalfSecond, 130.0, 170.0), 2);
    }
    const double music = app_test::Decibels(std::sqrt(musicPower / 2)),
                 hum = app_test::Decibels(std::sqrt(humPower / 2));
    const size_t tenth = size_t(pcm->rate) / 10;
    double speech = -200;
    for (size_t first = 0; first + tenth <= pcm->Frames(); first += tenth)
        speech = std::max(speech, app_test::Decibels(app_test::BandLevel(*pcm, first, tenth, 360.0, 440.0)));
    EXPECT_GE(speech - music, 10.0) << "music " << music << " dB, speech " << speech << " dB";
    EXPECT_LE(speech - music, 22.0) << "music " << music << " dB, speech " << speech << " dB";
    EXPECT_LE(music, hum) << "music " << music << " dB, the robots' hum " << hum << " dB";
    EXPECT_GE(music, hum - 12.0) << "music " << music << " dB, the robots' hum " << hum << " dB";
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
// once), the chord of its first layer sounds under the level: the calm layer, but for the boss
// level, whose fight opens with the level and brings the action layer in from the start.
struct LevelMusic {
    const char *level;
    double first, other;  // the pitches of the layer heard first and of the other layer
};

class LevelMusicRun : public ::testing::TestWithParam<LevelMusic> {};

TEST_P(LevelMusicRun, ItsFirstLayerSoundsAFewSecondsIntoTheLevel)
{
    const LevelMusic &level = GetParam();
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "300 quit\n";
    const auto r =
        app_test::RunGameHeadless(dir, app_test::DemoData(),
                                  std::string("--frames 100000 --level ") + level.level + " --input " +
                                      (dir / "input.txt").string() + " --sound-out " + (dir / "mix.wav").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    const size_t entered = app_test::LevelStartFrame(pcm) / kHalfSecond;
    ASSERT_GT(entered, 6u) << "the loading page comes first";
    const std::vector<double> first = ToneByHalfSecond(pcm, level.first), other = ToneByHalfSecond(pcm, level.other);
    ASSERT_GT(first.size(), entered + 8);
    // From two seconds into the level (the layer starts a second in, once its stream is open).
    for (size_t i = entered + 4; i < entered + 8; ++i) {
        EXPECT_GT(first[i], 0.002) << level.level << ", half second " << i;
        EXPECT_LT(other[i], first[i] * 0.1) << level.level << ", half second " << i;
    }
    EXPECT_LT(first[entered - 2], 0.0005) << "no music on the loading page";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelMusicRun,
                         testing::Values(LevelMusic{"DEMO", 880.0, 1480.0}, LevelMusic{"ROBOTS", 880.0, 1480.0},
                                         LevelMusic{"CHASE", 880.0, 1480.0}, LevelMusic{"BOSS", 1480.0, 880.0}),
                         [](const testing::TestParamInfo<LevelMusic> &info) { return std::string(info.param.level); });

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

namespace {

// The frame in which the run printed a line: that of the next line --trace-board writes (it
// writes each frame's after the frame's script output).
size_t FrameOf(const std::string &output, const std::string &line)
{
    const size_t at = output.find(line);
    if (at == std::string::npos)
        return 0;
    const char kTrace[] = "brontavax: frame ";
    const size_t trace = output.find(kTrace, at);
    return trace == std::string::npos ? 0 : std::stoul(output.substr(trace + sizeof kTrace - 1));
}

// A moment of the level's action that brings the action layer in: the line the level's script
// prints as it comes, and whether the calm layer plays just before (the last action layer run
// out) or not.
struct ActionMoment {
    const char *line;
    bool calmBefore;
};

// The action layer's chord (1480 Hz) in place of the calm one (880 Hz) from a second and a half to
// three and a half seconds after each moment, and the calm one alone in the two seconds before
// those that follow a calm stretch. A frame is 20 ms of the mix, the loading page's included.
void ExpectActionLayerAt(const std::string &output, const snd::PcmData &pcm, const std::vector<ActionMoment> &moments)
{
    const std::vector<double> calm = ToneByHalfSecond(pcm, 880.0), action = ToneByHalfSecond(pcm, 1480.0);
    constexpr size_t kFramesPerHalfSecond = 25;
    for (const ActionMoment &moment : moments) {
        const size_t frame = FrameOf(output, moment.line);
        ASSERT_GT(frame, 0u) << moment.line << "\n" << output;
        const size_t half = frame / kFramesPerHalfSecond;
        ASSERT_LT(half + 7, action.size()) << moment.line;
        for (size_t i = half + 3; i < half + 7; ++i) {
            EXPECT_GT(action[i], 0.003) << moment.line << " at frame " << frame << ", half second " << i;
            EXPECT_LT(calm[i], action[i] * 0.1) << moment.line << " at frame " << frame << ", half second " << i;
        }
        if (!moment.calmBefore)
            continue;
        for (size_t i = half - 4; i < half; ++i) {
            EXPECT_GT(calm[i], 0.003) << "before " << moment.line << " at frame " << frame << ", half second " << i;
            EXPECT_LT(action[i], calm[i] * 0.1)
                << "before " << moment.line << " at frame " << frame << ", half second " << i;
        }
    }
}

testing_support::CommandResult PlayHeard(const ScratchDir &dir, const std::string &level, const std::string &input)
{
    std::ofstream(dir / "input.txt") << input;
    return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                     "--frames 100000 --trace-board --level " + level + " --input " +
                                         (dir / "input.txt").string() + " --sound-out " + (dir / "mix.wav").string());
}

// The chase: a push east without the shield takes the board near the drum, which starts chasing
// it (and kills it); the chase brings the action layer in.
TEST(ActionMusicRun, TheDrumsChaseBringsTheActionLayerIn)
{
    ScratchDir dir;
    const auto r = PlayHeard(dir, "CHASE", "250 key UP down\n300 key UP up\n700 quit\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    ExpectActionLayerAt(r.output, pcm, {{"CHASE: Chaser chases the board", true}});
}

// The unattended fight's input (content/runs/BOSS.input) with its phases spread apart, so that
// the action layer of one has run out (after 20 s) before the next that follows a calm stretch:
// the board waits 26 s before it takes the missiles, the shield and the ram of the second phase
// come 26 s later still, and the last phase's shots 4 s after those.
std::string SpreadFight(const std::string &input)
{
    std::istringstream lines(input);
    std::string spread, line;
    while (std::getline(lines, line)) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            const size_t end = line.find(' ');
            const int tick = std::stoi(line.substr(0, end));
            const int later = tick >= 1000 ? 2800 : tick >= 600 ? 2600 : 1300;
            line = std::to_string(tick + later) + line.substr(end);
        }
        spread += line + "\n";
    }
    return spread;
}

// Each phase of the boss fight brings the action layer in: the first as the fight opens with the
// level (before the level's music has started), the boss's first death after a calm stretch, the
// second phase while the action layer still plays, and the last after another calm stretch.
TEST(ActionMusicRun, EachPhaseOfTheBossFightBringsTheActionLayerIn)
{
    std::ifstream file(testing_support::SourcePath("content/runs/BOSS.input"));
    std::ostringstream input;
    input << file.rdbuf();
    ASSERT_FALSE(input.str().empty());
    ScratchDir dir;
    const auto r = PlayHeard(dir, "BOSS", SpreadFight(input.str()));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("level BOSS: won"), std::string::npos) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    ExpectActionLayerAt(r.output, pcm,
                        {{"BOSS: boss phase 1\n", false},
                         {"BOSS: the boss's first death\n", true},
                         {"BOSS: boss phase 2\n", false},
                         {"BOSS: boss phase 3\n", true}});
}

}  // namespace

namespace {

// The last page of an Ogg file's bytes: the one whose header's lacing adds up to the bytes after it.
std::string LastOggPage(const std::string &bytes)
{
    for (size_t at = bytes.size() < 27 ? 0 : bytes.size() - 27; at > 0; --at) {
        if (bytes.compare(at, 4, "OggS") != 0)
            continue;
        const size_t segments = uint8_t(bytes[at + 26]);
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
            length += uint8_t(bytes[at + 27 + i]);
        if (at + length == bytes.size())
            return bytes.substr(at);
    }
    return "";
}

// A music file and a speech file whose streams are whole, each with bytes after its end that are
// no part of it (bytes of no page, the mark that begins a page, a copy of its last page): the demo
// level's calm layer plays a few seconds in and its greeting (a 440 Hz line) is spoken as it
// starts, and each file is named once for its extra bytes (a use, not a refusal).
TEST(SoundFilesRun, MusicAndSpeechWithBytesAfterTheirStreamsPlayAndAreNamedOnce)
{
    namespace fs = std::filesystem;
    const struct {
        const char *what;
        std::string (*tail)(const std::string &bytes);
    } cases[] = {
        {"64 bytes of no page", [](const std::string &) { return std::string(64, 'x'); }},
        {"the mark that begins a page", [](const std::string &) { return std::string("OggS"); }},
        {"a copy of its last page", [](const std::string &bytes) { return LastOggPage(bytes); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path data = dir / "data";
        fs::copy(app_test::DemoData(), data, fs::copy_options::recursive);
        const std::vector<fs::path> files = {fs::weakly_canonical(data) / "Resources/Sound/Win32/CalmBed.ogg",
                                             fs::weakly_canonical(data) / "Resources/Sound/Win32/Speaks/Demo.ogg"};
        std::vector<size_t> extra;
        for (const fs::path &file : files) {
            ASSERT_TRUE(fs::is_regular_file(file)) << file;
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string tail = c.tail(bytes);
            ASSERT_FALSE(tail.empty()) << file;
            extra.push_back(tail.size());
            std::ofstream(file, std::ios::binary | std::ios::app) << tail;
        }
        std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "300 quit\n";
        const auto r =
            app_test::RunGameHeadless(dir, data.string(),
                                      "--frames 100000 --level DEMO --input " + (dir / "input.txt").string() +
                                          " --sound-out " + (dir / "mix.wav").string());
        ASSERT_EQ(r.status, 0) << r.output;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(testing_support::CountOccurrences(r.output, files[i].string()), 1) << r.output;
            EXPECT_EQ(testing_support::CountOccurrences(
                          r.output, "brontavax: using the file " + files[i].string() + ": " + std::to_string(extra[i]) +
                                        " bytes that are no part of its stream follow its end\n"),
                      1)
                << r.output;
        }
        EXPECT_EQ(r.output.find("cannot use the file"), std::string::npos) << r.output;
        const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
        ASSERT_EQ(pcm.channels, 2);
        const size_t entered = app_test::LevelStartFrame(pcm);
        // The greeting within the level's first two seconds, a tenth of a second at a time.
        const size_t tenth = size_t(pcm.rate) / 10;
        double greeting = 0;
        for (size_t first = entered; first + tenth <= std::min(pcm.Frames(), entered + 20 * tenth); first += tenth)
            greeting = std::max(greeting, app_test::ToneAmplitude(pcm, first, tenth, 440.0));
        EXPECT_GT(greeting, 0.02) << "the greeting is not heard";
        // The calm layer from two seconds into the level.
        const std::vector<double> calm = ToneByHalfSecond(pcm, 880.0);
        const size_t half = entered / kHalfSecond;
        ASSERT_GT(calm.size(), half + 8);
        for (size_t i = half + 4; i < half + 8; ++i)
            EXPECT_GT(calm[i], 0.002) << "half second " << i;
    }
}

}  // namespace
