// The hover board in the demo level, through the real start-up: the level's script puts the
// player on the board, the arrow keys drive it from a scripted input file, the jump pad in its
// path flies it on to the low wall along the field's east edge; turned south instead it falls off
// the field's edge, the player dies of the fall once and the board comes back at the respawn
// point round its start, followed by the board camera.
#include "host/gfx/image.h"
#include "host/sound/sound_decoder.h"
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::ScratchDir;

// Up thrusts from tick 250 to the end; Left, then Right, swing the board aside on the way east
// to the jump pad.
const std::string kSwervingRide = "250 key UP down\n262 key LEFT down\n272 key LEFT up\n280 key RIGHT down\n"
                                  "290 key RIGHT up\n760 quit\n";
// Up thrusts from tick 250 to the end, and Left held for its first 28 ticks turns the board a
// quarter round, south, between the speed and the shield pad and off the field's south edge.
const std::string kFallingRide = "250 key UP down\n250 key LEFT down\n278 key LEFT up\n760 quit\n";

// Plays the ride (written to dir/NAME.txt) on the demo headless; the options after the usual
// ones say where the last frame or the mix goes.
testing_support::CommandResult Ride(const ScratchDir &dir, const std::string &name, const std::string &script,
                                    const std::string &options)
{
    const auto input = dir / (name + ".txt");
    std::ofstream(input) << script;
    return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                     "--frames 100000 --input " + input.string() + " " + options, 400);
}

struct BoardSample {
    float x, y, z, speed;
};

std::vector<BoardSample> Samples(const std::string &output)
{
    std::vector<BoardSample> samples;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        BoardSample s;
        if (std::sscanf(line.c_str(), "DEMO: board at (%f, %f, %f), speed %f", &s.x, &s.y, &s.z, &s.speed) == 4)
            samples.push_back(s);
    }
    return samples;
}

// The strength of one frequency in each 20 ms (one tick) of the mix, both sides averaged: about
// half the amplitude of a sine of that frequency.
std::vector<double> ToneLevels(const snd::PcmData &pcm, double hertz)
{
    const size_t window = size_t(pcm.rate) / 50;
    const double k = 2.0 * std::cos(2.0 * M_PI * hertz / pcm.rate);
    std::vector<double> levels;
    for (size_t start = 0; start + window <= pcm.Frames(); start += window) {
        double s1 = 0, s2 = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double x = (double(pcm.samples[i * 2]) + pcm.samples[i * 2 + 1]) / 2.0 / 32768.0;
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        levels.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) / double(window));
    }
    return levels;
}

// The first window from `from` on where the level passes the threshold; the size when none does.
size_t FirstAbove(const std::vector<double> &levels, size_t from, double threshold)
{
    for (size_t i = from; i < levels.size(); ++i)
        if (levels[i] > threshold)
            return i;
    return levels.size();
}

snd::PcmData ReadMix(const std::filesystem::path &mix)
{
    std::ifstream in(mix, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    snd::PcmData pcm;
    EXPECT_EQ(snd::DecodeMemorySound(bytes.data(), bytes.size(), pcm), snd::OK);
    return pcm;
}

TEST(BoardRun, TheBoardSpeedsUpTurnsFallsOffTheEdgeAndRespawns)
{
    ScratchDir dir;
    const auto shot = dir / "ride.png";
    const auto mix = dir / "ride.wav";
    const auto r = Ride(dir, "ride", kFallingRide, "--screenshot " + shot.string() + " --sound-out " + mix.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the player rides the board"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the camera follows the board"), std::string::npos) << r.output;

    const std::vector<BoardSample> samples = Samples(r.output);
    ASSERT_GE(samples.size(), 10u) << r.output;
    // Under thrust the speed rises sample by sample.
    for (size_t i = 1; i < 6; ++i)
        EXPECT_GT(samples[i].speed, samples[i - 1].speed) << i << "\n" << r.output;
    // It floats on its springs over the field's static collision, about a unit above it.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(samples[i].y, 1.0f, 0.3f) << i << "\n" << r.output;
    // Steering moved it off its straight line along z = -16, south to the edge (z = -32).
    bool turned = false;
    for (size_t i = 0; i < 8; ++i)
        turned = turned || std::abs(samples[i].z + 16.0f) > 0.2f;
    EXPECT_TRUE(turned) << r.output;
    EXPECT_LT(samples[11].z, -28.0f) << r.output;

    // Off the edge: one death by falling, then the board is back at the respawn point.
    const size_t died = r.output.find("DEMO: the player died, cause 1");
    ASSERT_NE(died, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("DEMO: the player died", died + 1), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the board respawns at (0.0, 2.0, -16.0)", died), std::string::npos) << r.output;

    // The last frame shows the board from behind: its orange deck in the lower middle.
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    size_t orange = 0;
    for (uint32_t y = image.height / 2; y < image.height; ++y)
        for (uint32_t x = image.width / 4; x < image.width * 3 / 4; ++x) {
            const uint32_t p = image.At(x, y);
            const int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
            orange += red > 120 && red > green + 50 && red > blue + 80 ? 1 : 0;
        }
    EXPECT_GT(orange, 200u) << r.output;

    // Heard: the board floats on its springs and never touches the ground, so its crash (the
    // demo's clang, a pluck at 1250 Hz) stays silent all the ride: not as the level starts, not
    // when it comes back at the respawn point and drops.
    const snd::PcmData pcm = ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const std::vector<double> clang = ToneLevels(pcm, 1250.0);
    // The mix opens with the loading page, silent; the level is heard from its end on.
    const size_t entered = app_test::LevelStartFrame(pcm) / (size_t(pcm.rate) / 50);
    ASSERT_GT(entered, 150u) << "the loading page's four seconds";
    ASSERT_GT(clang.size(), entered + 500u);
    EXPECT_EQ(FirstAbove(clang, entered, 0.005), clang.size()) << "the board clanged without hitting anything";
}

// A new player's first push, straight ahead from the start for any time (0.4 s to the Up arrow
// held to the end): the board runs east through the first lap gate and the gun gate, a push of
// 0.8 s or more on over the jump pad, which throws it, and the low wall along the field's east
// edge stops it; no push takes it off the field, and no death is reported.
struct Push {
    int milliseconds;  // 0: held to the end of the run
    bool jumps;        // it reaches the jump pad
};
// The pad throws the board once it rides into the pad's arch (a unit deep, 14 units east of
// the start): a push of 0.8 s leaves it some two units short.
const Push kPushes[] = {{400, false}, {800, false}, {1000, true}, {1500, true}, {3000, true}, {0, true}};

TEST(BoardRun, AStraightPushFromTheStartOfAnyLengthStaysOnTheField)
{
    for (const Push &push : kPushes) {
        SCOPED_TRACE(push.milliseconds ? std::to_string(push.milliseconds) + " ms" : std::string("held"));
        ScratchDir dir;
        std::string script = app_test::kEndBriefing + "5000ms key UP down\n";
        if (push.milliseconds)
            script += std::to_string(5000 + push.milliseconds) + "ms key UP up\n";
        script += "14000ms quit\n";
        const auto r = Ride(dir, "push", script, "--level DEMO --trace-board");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("DEMO: the camera follows the board"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("DEMO: the player died"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("DEMO: the board respawns"), std::string::npos) << r.output;

        // Where the board went, frame by frame: over the field all the way, never below it.
        float east = -100.0f, highest = -100.0f, lowest = 100.0f;
        size_t frames = 0;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            int frame = 0;
            float x, y, z;
            if (std::sscanf(line.c_str(), "brontavax: frame %d: the player's vehicle at (%f, %f, %f)", &frame, &x, &y,
                            &z) != 4)
                continue;
            ++frames;
            // Straight along z = -16 until the wall turns it aside; on the field (64 units
            // square round the origin) all the time.
            if (east < 28.0f && x < 28.0f) {
                EXPECT_LT(std::abs(z + 16.0f), 0.5f) << "frame " << frame << ": off its straight line";
            }
            east = std::max(east, x);
            highest = std::max(highest, y);
            lowest = std::min(lowest, y);
            EXPECT_LT(std::abs(z), 32.0f) << "frame " << frame;
            EXPECT_GT(x, -32.0f) << "frame " << frame;
        }
        ASSERT_GT(frames, 300u) << r.output;
        EXPECT_GT(lowest, 0.5f) << "the board fell";
        // Short of the wall (x 31 to 32) by about half its length at most.
        EXPECT_LT(east, 31.0f);
        if (push.jumps) {
            // Thrown by the pad (it floats a unit over the ground, and flies several higher), and
            // the wall reached.
            EXPECT_GT(highest, 3.0f);
            EXPECT_GT(east, 28.0f);
        } else {
            EXPECT_LT(highest, 1.5f);
            EXPECT_LT(east, 12.0f) << "short of the pad";
        }
    }
}

// The ride east heard: the jump pad chimes (the demo's 990 Hz chime) as it launches the board.
// The board floats on its springs and never touches the ground, so its crash (the demo's clang,
// a pluck at 1250 Hz) stays silent until it meets the wall along the field's east edge, at the
// end of its flight: not as the level starts, not on the way to the pad, not as it flies.
TEST(BoardRun, TheJumpPadChimesAndTheFloatingBoardClangsOnlyAtTheEastWallOnTheMixer)
{
    ScratchDir dir;
    const auto mix = dir / "ride.wav";
    const auto r = Ride(dir, "ride", kSwervingRide, "--sound-out " + mix.string());
    ASSERT_EQ(r.status, 0) << r.output;
    // The wall stops it: no fall off the field.
    EXPECT_EQ(r.output.find("DEMO: the player died"), std::string::npos) << r.output;
    const snd::PcmData pcm = ReadMix(mix);
    ASSERT_EQ(pcm.channels, 2);
    const std::vector<double> chime = ToneLevels(pcm, 990.0), clang = ToneLevels(pcm, 1250.0),
                              speech = ToneLevels(pcm, 440.0);
    ASSERT_GE(chime.size(), 700u);
    // The mix opens with the loading page, silent; the level is heard from its end on.
    const size_t entered = app_test::LevelStartFrame(pcm) / (size_t(pcm.rate) / 50);
    ASSERT_GT(entered, 150u) << "the loading page's four seconds";
    // Past the greeting (its 440 Hz line is over).
    const size_t quiet = FirstAbove(speech, entered, 0.02);
    ASSERT_LT(quiet, entered + 100);
    size_t spoken = quiet;
    while (spoken < speech.size() && speech[spoken] > 0.005)
        ++spoken;
    const size_t chimed = FirstAbove(chime, spoken, 0.005);
    ASSERT_LT(chimed, chime.size()) << "no jump pad chime";
    // A chime, not a clang.
    EXPECT_LT(clang[chimed + 2], chime[chimed + 2] * 0.2);
    // The clang: the wall, once the board has flown the pad's twelve units to its target and the
    // five on to the wall (at some 16 units a second, over half a second).
    const size_t clanged = FirstAbove(clang, entered, 0.005);
    ASSERT_LT(clanged, clang.size()) << "no clang at the wall";
    EXPECT_GT(clanged, chimed + 40u);
    EXPECT_LT(clanged, chimed + 150u);
}

// The board run into a wall: a push with the right arrow held for a while swings it round into
// the stone block east of the door, where it stops dead; its contact with the static world begins
// there, and the crash clangs then, not before (the level's start, with the board resting on its
// springs, is quiet).
TEST(BoardRun, TheBoardClangsWhenItRunsIntoAWallOnTheMixer)
{
    ScratchDir dir;
    const auto mix = dir / "wall.wav";
    const auto r = Ride(dir, "wall", "250 key UP down\n270 key RIGHT down\n290 key RIGHT up\n360 key UP up\n700 quit\n",
                        "--sound-out " + mix.string());
    ASSERT_EQ(r.status, 0) << r.output;

    // The stop against the block's south face (z = -4): the speed falls to under half at once.
    const std::vector<BoardSample> samples = Samples(r.output);
    size_t hit = 0;
    for (size_t i = 1; i < samples.size() && !hit; ++i)
        if (samples[i - 1].speed > 2.5f && samples[i].speed < samples[i - 1].speed * 0.5f)
            hit = i;
    ASSERT_NE(hit, 0u) << r.output;
    EXPECT_GT(samples[hit].x, 8.0f) << r.output;
    EXPECT_LT(samples[hit].x, 11.0f) << r.output;
    // Its centre short of the face by no more than the board's length (2.4), however it meets it.
    EXPECT_LT(samples[hit].z, -4.0f) << r.output;
    EXPECT_GT(samples[hit].z, -6.4f) << r.output;

    const snd::PcmData pcm = ReadMix(mix);
    const std::vector<double> chime = ToneLevels(pcm, 990.0), clang = ToneLevels(pcm, 1250.0);
    // The level is heard from the loading page's end on; a tick of the level is a window of the
    // mix from there.
    const size_t entered = app_test::LevelStartFrame(pcm) / (size_t(pcm.rate) / 50);
    ASSERT_GT(entered, 150u) << "the loading page's four seconds";
    // Nothing before the push (tick 250); a clang once the board has gone some way (at up to 10
    // units a second it needs about two seconds from the start to the block).
    const size_t clanged = FirstAbove(clang, entered, 0.005);
    ASSERT_LT(clanged, clang.size()) << "no clang at the wall\n" << r.output;
    EXPECT_GT(clanged, entered + 250u + 60u);
    // A clang, not a chime.
    EXPECT_LT(chime[clanged + 2], clang[clanged + 2] * 0.2);
}

// The strength of one frequency over `windows` ticks of the mix from window `first` on.
double ToneOver(const snd::PcmData &pcm, size_t first, size_t windows, double hertz)
{
    const size_t window = size_t(pcm.rate) / 50;
    double re = 0, im = 0;
    const size_t frames = window * windows;
    for (size_t i = 0; i < frames && first * window + i < pcm.Frames(); ++i) {
        const size_t at = first * window + i;
        const double x = (double(pcm.samples[at * 2]) + pcm.samples[at * 2 + 1]) / 2.0 / 32768.0;
        const double phase = 2.0 * M_PI * hertz * double(i) / pcm.rate;
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(frames);
}

// The strongest frequency (in 5 Hz steps) between the two over 100 ms of the mix, and how strong.
std::pair<double, double> Loudest(const snd::PcmData &pcm, size_t first, double from, double to)
{
    std::pair<double, double> best = {0.0, 0.0};
    for (double hertz = from; hertz <= to; hertz += 5.0)
        best = std::max(best, std::make_pair(ToneOver(pcm, first, 5, hertz), hertz));
    return {best.second, best.first};
}

// The swerving ride heard for the board's engine, one run for the tests of its hum: where the
// level is entered, the rider's greeting (a 440 Hz line) and the jump pad's launch (its 990 Hz
// chime, after the greeting), each a tick of the mix from its start. The board stands from the
// level's start to the push (its tick 250), and some two seconds of thrust bring it into the jump
// pad's arch; `still` starts the half second that ends a second before the push (the mix's
// estimate of the level's start is good to half a second), after the greeting.
class BoardEngineRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new ScratchDir;
        result = new testing_support::CommandResult(
            Ride(*dir, "ride", kSwervingRide, "--sound-out " + (*dir / "ride.wav").string()));
        pcm = new snd::PcmData(ReadMix(*dir / "ride.wav"));
        if (pcm->channels != 2)
            return;
        const std::vector<double> chime = ToneLevels(*pcm, 990.0), speech = ToneLevels(*pcm, 440.0);
        entered = app_test::LevelStartFrame(*pcm) / kTick;
        greeted = FirstAbove(speech, entered, 0.02);
        spoken = greeted;
        while (spoken < speech.size() && speech[spoken] > 0.005)
            ++spoken;
        launched = FirstAbove(chime, spoken, 0.005);
        still = entered + kPushTick - 75;
    }
    static void TearDownTestSuite()
    {
        delete pcm;
        delete result;
        delete dir;
    }
    void SetUp() override
    {
        ASSERT_EQ(result->status, 0) << result->output;
        ASSERT_EQ(pcm->channels, 2);
        ASSERT_LT(launched, pcm->Frames() / kTick) << "no jump pad chime";
        ASSERT_GT(launched, entered + kPushTick);
        ASSERT_GT(still, spoken) << "the greeting is over before the board's standing is heard";
    }

    static constexpr size_t kTick = 882;      // 20 ms of the mix
    static constexpr size_t kPushTick = 250;  // the swerving ride's Up, a tick of the level
    static ScratchDir *dir;
    static testing_support::CommandResult *result;
    static snd::PcmData *pcm;
    static size_t entered, greeted, spoken, launched, still;
};

ScratchDir *BoardEngineRun::dir = nullptr;
testing_support::CommandResult *BoardEngineRun::result = nullptr;
snd::PcmData *BoardEngineRun::pcm = nullptr;
size_t BoardEngineRun::entered = 0, BoardEngineRun::greeted = 0, BoardEngineRun::spoken = 0,
       BoardEngineRun::launched = 0, BoardEngineRun::still = 0;

// The demo's hum (a 100 Hz wave, pitched 3 r for the share r of the top speed at the third speed
// level, 24 units a second) is silent while the board stands, runs at about 12.5 times the speed
// in hertz while it rides up to the jump pad (some 8 to 12 units a second: 100 to 150 Hz), and
// higher in the flight after the pad, which the pad launches at the board's top speed (16 units a
// second: 200 Hz, and more as the flight falls).
TEST_F(BoardEngineRun, TheEngineHumRisesWithTheBoardsSpeedOnTheMixer)
{
    // A second before the push the board still stands: nothing in the hum's range.
    const auto standing = Loudest(*pcm, still, 40.0, 320.0);
    // Under thrust on the way to the pad.
    const auto riding = Loudest(*pcm, launched - 15, 40.0, 320.0);
    EXPECT_GE(riding.first, 95.0);
    EXPECT_LE(riding.first, 155.0);
    EXPECT_GT(riding.second, standing.second * 3.0);
    // In the flight.
    const auto flying = Loudest(*pcm, launched + 5, 40.0, 320.0);
    EXPECT_GE(flying.first, riding.first + 40.0);
    EXPECT_LE(flying.first, 300.0);
    EXPECT_GT(flying.second, standing.second * 3.0);
}

// The engine heard with the rest of the level: silent while the board stands, and as the board
// rides up to the jump pad the hum's band (40 to 330 Hz) stands 20 dB and more above that, no
// more than 10 dB under the music playing then (its layers' chords, 860 to 2000 Hz) and no more
// than 25 dB under the rider's greeting (its loudest tenth of a second).
TEST_F(BoardEngineRun, TheEngineIsHeardUnderTheMusicWhileTheBoardThrustsAndNotWhileItStands)
{
    double speech = -200;
    for (size_t at = greeted; at + 5 <= spoken; at += 5)
        speech = std::max(speech, app_test::Decibels(app_test::BandLevel(*pcm, at * kTick, 5 * kTick, 420.0, 460.0)));
    // Half a second a second before the push, while the board stands, and the half second before
    // the launch, under thrust.
    const size_t half = 25 * kTick;
    const double standing = app_test::Decibels(app_test::BandLevel(*pcm, still * kTick, half, 40.0, 330.0));
    const double riding = app_test::Decibels(app_test::BandLevel(*pcm, (launched - 25) * kTick, half, 40.0, 330.0));
    const double music = app_test::Decibels(app_test::BandLevel(*pcm, (launched - 25) * kTick, half, 860.0, 2000.0));
    EXPECT_GE(riding - standing, 20.0) << "riding " << riding << " dB, standing " << standing << " dB";
    EXPECT_GE(riding, music - 10.0) << "riding " << riding << " dB, the music " << music << " dB";
    EXPECT_GE(riding, speech - 25.0) << "riding " << riding << " dB, the greeting " << speech << " dB";
}

}  // namespace
