// brontavax heard and seen as a player would, on the built demo content: a headless run mixes
// its sound in memory at the pace of the game and --sound-out writes the mix to a WAV file. The
// SOUNDS level hums by the start, where the camera stands, and its script opens the door; the
// demo level greets the player aloud and on screen in the current language (English unless
// the machine's language setting names another), after the intro clip that the game script
// plays on entering the first level.
#include "host/gfx/image.h"
#include "host/sound/sound_decoder.h"
#include "tests/app/game_data.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kSpeakingGame = testing_support::BinaryPath("brontavax").string();
const std::string kData = std::string(BRONTAVAX_BINARY_DIR) + "/data";

// 20 ms of sound: one logic tick.
constexpr size_t kWindowFrames = 882;

struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive
    bool Empty() const { return right < left; }
    int Width() const { return right - left + 1; }
};

class SoundAndTextRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config" / "brontavax");
    }
    // Headless frames of a level (the game's own choice when empty), with the sound and the
    // last frame kept.
    void Run(const std::string &level, int frames, const std::string &more = "")
    {
        const auto r = RunCommand(
            "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() + " " +
            kSpeakingGame + " --data " + kData + " --headless --frames " + std::to_string(frames) +
            (level.empty() ? std::string() : " --level " + level) + " --sound-out " + (dir / "mix.wav").string() +
            " --screenshot " + (dir / "shot.png").string() + more + " 2>&1");
        output = r.output;
        ASSERT_EQ(r.status, 0) << r.output;
        std::ifstream in(dir / "mix.wav", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(snd::DecodeMemorySound(bytes.data(), bytes.size(), pcm), snd::OK) << r.output;
        ASSERT_EQ(pcm.channels, 2);
        ASSERT_EQ(pcm.rate, 44100);
        ASSERT_TRUE(gfx::ReadPng((dir / "shot.png").string(), &shot));
    }
    // The machine-wide language setting.
    void ChooseLanguage(const char *name)
    {
        std::ofstream(dir / "config" / "brontavax" / "HKEY_LOCAL_MACHINE.reg")
            << "[Software\\QEL\\Autorun\\4729PCG]\n\"CurrentLanguage\"=\"" << name << "\"\n";
    }
    // The RMS of both channels over each tick's 20 ms.
    std::vector<double> WindowLevels() const
    {
        std::vector<double> levels;
        for (size_t start = 0; start + kWindowFrames <= pcm.Frames(); start += kWindowFrames) {
            double sum = 0;
            for (size_t i = start * 2; i < (start + kWindowFrames) * 2; ++i)
                sum += double(pcm.samples[i]) * pcm.samples[i];
            levels.push_back(std::sqrt(sum / (2.0 * kWindowFrames)) / 32768.0);
        }
        return levels;
    }
    // The runs of consecutive windows above the threshold, as (first window, count).
    static std::vector<std::pair<size_t, size_t>> Bursts(const std::vector<double> &levels, double threshold)
    {
        std::vector<std::pair<size_t, size_t>> bursts;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (levels[i] <= threshold)
                continue;
            if (bursts.empty() || bursts.back().first + bursts.back().second != i)
                bursts.emplace_back(i, 0);
            ++bursts.back().second;
        }
        return bursts;
    }
    // The pitch of the left channel over some windows, from its rising zero crossings.
    double Pitch(size_t firstWindow, size_t windows) const
    {
        const size_t begin = firstWindow * kWindowFrames, end = (firstWindow + windows) * kWindowFrames;
        int crossings = 0;
        for (size_t i = begin + 1; i < end; ++i)
            crossings += pcm.samples[(i - 1) * 2] < 0 && pcm.samples[i * 2] >= 0 ? 1 : 0;
        return crossings * double(pcm.rate) / double(end - begin);
    }
    // Where the white text lies over the sky: the sky (6C9CD0) lightened towards white. Nothing
    // else in the demo's upper left is as blue and as light.
    Box TextBox() const
    {
        Box box;
        // Above the mini-map (whose top the level places at 0.3 of the height) and left of the
        // score (right of 0.75 of the width): the HUD, shown from the start, has light frames.
        for (uint32_t y = 0; y < shot.height * 3 / 10; ++y) {
            for (uint32_t x = 0; x < shot.width * 3 / 4; ++x) {
                const uint32_t p = shot.At(x, y);
                if (((p >> 16) & 0xFF) >= 0x90 && (p & 0xFF) >= 0xD0) {
                    box.left = std::min(box.left, int(x));
                    box.right = std::max(box.right, int(x));
                    box.top = std::min(box.top, int(y));
                    box.bottom = std::max(box.bottom, int(y));
                }
            }
        }
        return box;
    }
    // The 220 Hz part of a window's left channel: the intro clip's common sound track.
    double CommonTrack(size_t window) const
    {
        return app_test::ToneAmplitude(pcm, window * kWindowFrames, kWindowFrames, 220.0);
    }
    // The mix opens with the first level's loading page (silent), then the intro clip
    // the game script plays on entering the level: the windows up to the last one of the level's
    // first seconds that carries the clip's common track.
    size_t ClipWindows() const
    {
        const size_t entered = app_test::LevelStartFrame(pcm) / kWindowFrames;
        size_t end = entered;
        for (size_t w = entered; w < entered + 150 && (w + 1) * kWindowFrames <= pcm.Frames(); ++w)
            end = CommonTrack(w) > 0.03 ? w + 1 : end;
        return end;
    }
    // The demo level's greeting after the intro clip: one spoken line of about 0.8 s (the loudest
    // that sounds there then, some 18 dB over the music's calm layer, whose swell reaches a level
    // of 0.045), and its text in the layout's cell: 16 pixels from the left, from
    // y 16 one 15-pixel line high (the font size of a 640-pixel screen).
    void ExpectGreeting(double pitch, Box &text)
    {
        const size_t entered = app_test::LevelStartFrame(pcm) / kWindowFrames;
        EXPECT_GE(entered, 190u) << "the loading page's four seconds come first";
        EXPECT_LE(entered, 210u);
        const size_t clip = ClipWindows();
        EXPECT_GE(clip, entered + 40) << "the intro clip's second comes first";
        EXPECT_LE(clip, entered + 60);
        std::vector<double> levels = WindowLevels();
        levels.erase(levels.begin(), levels.begin() + std::ptrdiff_t(std::min(clip, levels.size())));
        const auto bursts = Bursts(levels, 0.08);
        ASSERT_EQ(bursts.size(), 1u) << "one spoken line";
        EXPECT_NEAR(double(bursts[0].second), 40.0, 6.0) << "0.8 s of the line";
        EXPECT_NEAR(Pitch(clip + bursts[0].first + 5, bursts[0].second - 10), pitch, pitch * 0.03);
        const double peak = *std::max_element(levels.begin(), levels.end());
        EXPECT_GT(peak, 0.15) << "the line is clearly audible";
        text = TextBox();
        ASSERT_FALSE(text.Empty()) << "no text on screen";
        EXPECT_GE(text.left, 16);
        EXPECT_LE(text.left, 18);
        EXPECT_GE(text.top, 16);
        EXPECT_LE(text.top, 21);
        EXPECT_LE(text.bottom, 16 + 15);
        EXPECT_GT(text.Width(), 80);
    }

    // The sounds level's second with the audio off: the hum plays from a second into the level
    // until six seconds in, then a second at least is silent (the stopped hum may stay so);
    // after it the door sounds again.
    void ExpectTheAudioOffForASecond() const
    {
        const std::vector<double> levels = WindowLevels();
        ASSERT_GE(levels.size(), 600u) << output;
        // The loading page before the level is silent too: the silence is looked for from a
        // second into the level.
        const size_t entered = app_test::LevelStartFrame(pcm) / kWindowFrames;
        ASSERT_GT(entered, 0u) << "the loading page comes first";
        size_t longest = 0, run = 0, silenceEnd = 0;
        for (size_t i = entered + 50; i < levels.size(); ++i) {
            run = levels[i] < 0.001 ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                silenceEnd = i;
            }
        }
        EXPECT_GE(longest, 45u);
        const size_t silenceStart = silenceEnd + 1 - longest;
        EXPECT_GE(silenceStart, 290u) << "silent only once the audio is off";
        for (size_t i = entered + 50; i < silenceStart; ++i)
            EXPECT_GE(levels[i], 0.01) << "the hum stopped at window " << i;
        const std::vector<double> after(levels.begin() + std::ptrdiff_t(silenceEnd) + 1, levels.end());
        EXPECT_FALSE(Bursts(after, 0.05).empty()) << "the door once the audio is on again";
    }

    ScratchDir dir;
    std::string output;  // what the last run printed
    snd::PcmData pcm;
    gfx::Image shot;
};

// The hum, heard from the camera's place some 21 units away, plays from the start at the
// level's SOUND gain; the door sounds louder over it every three seconds.
TEST_F(SoundAndTextRun, TheSoundsLevelHumsWhereTheCameraStandsAndItsDoorOpens)
{
    // Played until the scripted input quits on the 250th tick: five seconds of game time, after
    // the loading page's four seconds (silent), which the mix holds as well.
    std::ofstream(dir / "input.txt") << "250 quit\n";
    Run("SOUNDS", 100000, " --input " + (dir / "input.txt").string());
    const std::vector<double> levels = WindowLevels();
    const size_t entered = app_test::LevelStartFrame(pcm) / kWindowFrames;
    ASSERT_GE(entered, 190u) << "the loading page's four seconds";
    ASSERT_LE(entered, 210u);
    // The page's four seconds are 200 windows.
    ASSERT_GE(levels.size(), 195u + 250u) << "20 ms of sound a tick";
    ASSERT_LE(levels.size(), 200u + 260u) << "the ticks of the last frame at most";
    // The level is entered at the page's end; after a second of it the hum plays throughout.
    const std::vector<double> level(levels.begin() + std::ptrdiff_t(entered) + 50, levels.end());
    const size_t silent = size_t(std::count_if(level.begin(), level.end(), [](double v) { return v < 0.01; }));
    EXPECT_EQ(silent, 0u);
    // Amplitude 0.5 (the recipe's -6 dB) x SOUND gain 0.9 x distance roll-off 20 / 20.88: a sine
    // of RMS 0.305, of which the stereo pan of a source straight ahead puts between half and
    // three quarters on each side.
    std::vector<double> sorted = level;
    std::sort(sorted.begin(), sorted.end());
    const double hum = sorted[sorted.size() / 2];
    const double unpanned = 0.5 * 0.9 * (20.0 / std::sqrt(6.0 * 6.0 + 20.0 * 20.0)) / std::sqrt(2.0);
    EXPECT_GT(hum, unpanned * 0.5);
    EXPECT_LT(hum, unpanned * 0.75);
    // The door: non-positional, full scale, in bursts above the hum.
    const auto doors = Bursts(level, hum * 1.5);
    EXPECT_GE(doors.size(), 1u);
    for (const auto &[first, count] : doors)
        EXPECT_LE(count, 20u) << "a door sound lasts a third of a second";
}

// The sounds level's script tries the game's global switches after six seconds: with the audio
// off for a second nothing is heard (the hum stopped with every other sound), and once it is on
// again the door is heard; the new game and the count of coroutines change nothing; the pause
// stops the game clock for a second of the system clock until a system coroutine ends it.
TEST_F(SoundAndTextRun, TheSoundsLevelSwitchesTheAudioOffAndPausesTheGame)
{
    std::ofstream(dir / "input.txt") << "650 quit\n";
    Run("SOUNDS", 100000, " --input " + (dir / "input.txt").string());
    EXPECT_EQ(output.find("script error"), std::string::npos) << output;
    app_test::ExpectLinesInOrder(output, {
                                             "SOUNDS: the audio is off",
                                             "SOUNDS: the audio is on",
                                             "SOUNDS: a new game, one coroutine running",
                                             "SOUNDS: the game is paused, running false",
                                             "SOUNDS: the game runs again, running true, its clock stood still true",
                                         });
    ExpectTheAudioOffForASecond();
}

// The focus goes and comes back every tenth of a second of the level's ticks, through the time
// the hum plays and through the second the script has the audio off: each activation gives back
// the state its deactivation found, so the hum plays on right after each while the audio is on,
// and the second stays silent to its end.
TEST_F(SoundAndTextRun, TheFocusGoingAndComingBackLeavesTheSoundsLevelsAudioAsTheScriptHasIt)
{
    std::string input;
    for (int tick = 300; tick < 640; tick += 5)
        input += std::to_string(tick) + " away 10ms\n";
    std::ofstream(dir / "input.txt") << input << "650 quit\n";
    Run("SOUNDS", 100000, " --input " + (dir / "input.txt").string());
    EXPECT_EQ(output.find("script error"), std::string::npos) << output;
    app_test::ExpectLinesInOrder(output, {"SOUNDS: the audio is off", "SOUNDS: the audio is on"});
    ExpectTheAudioOffForASecond();
}

TEST_F(SoundAndTextRun, TheDemoLevelGreetsInEnglishAloudAndOnScreen)
{
    Run("", 400);
    Box english;
    ExpectGreeting(440.0, english);
}

TEST_F(SoundAndTextRun, WithGermanChosenTheDemoLevelGreetsInGerman)
{
    Run("", 400);
    Box english;
    ExpectGreeting(440.0, english);
    ChooseLanguage("Deutsch");
    Run("", 400);
    Box german;
    ExpectGreeting(660.0, german);
    // "Willkommen bei Brontavax" is longer than "Welcome to Brontavax", from the same place.
    EXPECT_GT(german.Width(), english.Width() + 10);
    EXPECT_EQ(german.top, english.top);
}

// The sound file goes beside its path and is renamed over it at the end: a place that is no
// file is refused before the run, and a folder that is missing fails the run with a reason.
TEST_F(SoundAndTextRun, ASoundFileThatCannotBeWrittenFailsTheRunAndSaysWhy)
{
    const std::string env =
        "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() + " ";
    std::filesystem::create_directories(dir / "folder");
    auto r = RunCommand(env + kSpeakingGame + " --data " + kData + " --headless --frames 5 --sound-out " +
                        (dir / "folder").string() + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
    r = RunCommand(env + kSpeakingGame + " --data " + kData + " --headless --frames 5 --sound-out " +
                   (dir / "missing" / "mix.wav").string() + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("brontavax: cannot write the sound file"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
