// The intro clip through the game's real start-up: the content build made it where the game's
// path rules look for "Video/intro.bik", and the game script plays it when the demo level is
// entered, before the level's own script starts.
#include "host/video/video_player.h"
#include "render/video/fmv_behavior.h"
#include "tests/app/mix_analysis.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;


TEST(VideoRun, TheIntroClipPlaysBeforeTheDemoLevelsScript)
{
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const std::string clip = data + "/Resources/Video/Win32/intro.bik";
    ASSERT_TRUE(std::filesystem::is_regular_file(clip));
    // A frame goes into the top left of the player's picture, which is stretched over the screen:
    // the clip is as large as that picture, so it fills the screen rather than a corner of it.
    const auto player = video::Player::Open(clip, {0});
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetWidth(), uint32_t(kFmvRasterWidth));
    EXPECT_EQ(player->GetHeight(), uint32_t(kFmvRasterHeight));
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --frames-in-level 10 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    const size_t entered = r.output.find("GameScript: entered the level DEMO");
    const size_t over = r.output.find("GameScript: the intro clip is over");
    const size_t level = r.output.find("DEMO: ");
    ASSERT_NE(entered, std::string::npos) << r.output;
    ASSERT_NE(over, std::string::npos) << r.output;
    ASSERT_NE(level, std::string::npos) << r.output;
    EXPECT_LT(entered, over);
    EXPECT_LT(over, level);
    // Only the first level entered plays it.
    EXPECT_EQ(r.output.find("GameScript: the intro clip is over", over + 1), std::string::npos);
}

// The intro clip's sound reaches the mix of a headless run (the one --sound-out writes): the
// common track's 220 Hz and the English track's 330 Hz for about the clip's second, without the
// German track's 440 Hz.
TEST(VideoRun, TheIntroClipsSoundTracksOfTheLanguageAreMixed)
{
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    ScratchDir dir;
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    const auto r = RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" +
                              (dir / "config").string() + " timeout 400 " +
                              testing_support::BinaryPath("brontavax").string() + " --data " + data +
                              " --headless --frames 100000 --frames-in-level 15 --sound-out " +
                              (dir / "mix.wav").string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const snd::PcmData pcm = app_test::ReadMix(dir / "mix.wav");
    ASSERT_EQ(pcm.channels, 2);
    // 50 ms windows: which carry both tones of the clip, and which of those no 440 Hz (the
    // greeting spoken after the clip may overlap its last window).
    const size_t window = size_t(pcm.rate) / 20;
    int both = 0, english = 0;
    using app_test::ToneAmplitude;
    for (size_t at = 0; at + window <= pcm.Frames(); at += window) {
        if (ToneAmplitude(pcm, at, window, 220) > 0.05 && ToneAmplitude(pcm, at, window, 330) > 0.05) {
            ++both;
            english += ToneAmplitude(pcm, at, window, 440) < 0.01 ? 1 : 0;
        }
    }
    // A tone of 0.125 from each track; the first and last windows of the second may be cut.
    EXPECT_GE(both, 15) << r.output;
    EXPECT_LE(both, 22);
    EXPECT_GE(english, both - 1);
}

}  // namespace
