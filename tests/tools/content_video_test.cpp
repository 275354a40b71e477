// content-build's clips: a .video description becomes NAME.bik, which the game's video player
// opens with its size, frame count, pictures and sound tracks; mistakes are refused with their
// file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/video/video_player.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

testing_support::CommandResult Build(const ScratchDir &dir, const std::string &description)
{
    std::filesystem::create_directories(dir / "src");
    std::ofstream(dir / "src" / "clip.video", std::ios::binary) << description;
    return RunCommand(BinaryPath("content-build").string() + " --source " + (dir / "src").string() + " --out " +
                      (dir / "out").string() + " 2>&1");
}

TEST(ContentVideo, AClipHasItsSizeFramesPicturesAndTracks)
{
    ScratchDir dir;
    const auto r = Build(dir, "size 64 32\nrate 10\nframes 4\ncolours 000000 FF8000\ntone 200\ntone 300\ntone 400\n");
    ASSERT_EQ(r.status, 0) << r.output;
    auto player = video::Player::Open((dir / "out" / "clip.bik").string(), {0, 1, 2});
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetWidth(), 64u);
    EXPECT_EQ(player->GetHeight(), 32u);
    EXPECT_EQ(player->GetFrameCount(), 4u);
    EXPECT_NEAR(player->GetFrameRate(), 10.0, 0.01);
    EXPECT_EQ(player->GetTracks(), (std::vector<uint32_t>{0, 1, 2}));
    std::vector<uint32_t> pixels(64 * 32);
    // Frame k is filled with the second colour over its left k quarters.
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        player->DecodeFrame();
        ASSERT_EQ(player->CopyToBuffer(pixels.data(), 64 * 4, 32, 0, 0), 0);
        const uint32_t left = pixels[16 * 64 + 2] & 0xFFFFFFu;
        EXPECT_NEAR(int((left >> 16) & 0xFF), 255, 6) << frame;
        EXPECT_NEAR(int((left >> 8) & 0xFF), 128, 6) << frame;
        const uint32_t right = pixels[16 * 64 + 61] & 0xFFFFFFu;
        EXPECT_EQ(right == left, frame == 4) << frame << " " << std::hex << right;
        player->NextFrame();
    }
    EXPECT_FALSE(player->GetSound(2).empty());
}

// A title stands white in the middle of every frame, over the fill on both of its sides.
TEST(ContentVideo, ATitleStandsWhiteInTheMiddleOfEveryFrame)
{
    ScratchDir dir;
    const auto r = Build(dir, "size 320 224\nrate 10\nframes 2\ncolours 1E3C78 E0A040\ntitle BRONTAVAX\n");
    ASSERT_EQ(r.status, 0) << r.output;
    auto player = video::Player::Open((dir / "out" / "clip.bik").string(), {0});
    ASSERT_NE(player, nullptr);
    std::vector<uint32_t> pixels(320 * 224);
    for (uint32_t frame = 1; frame <= 2; ++frame) {
        player->DecodeFrame();
        ASSERT_EQ(player->CopyToBuffer(pixels.data(), 320 * 4, 224, 0, 0), 0);
        const auto white = [&pixels](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
            int n = 0;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    n += (pixels[y * 320 + x] & 0xF0F0F0u) == 0xF0F0F0u;
            return n;
        };
        // The title's band (a sixth of the height, centred) on the left and the right half.
        EXPECT_GT(white(40, 160, 95, 130), 200) << frame;
        EXPECT_GT(white(160, 280, 95, 130), 200) << frame;
        // Above and below it, only the fill.
        EXPECT_EQ(white(0, 320, 0, 80), 0) << frame;
        EXPECT_EQ(white(0, 320, 145, 224), 0) << frame;
        player->NextFrame();
    }
}

TEST(ContentVideo, MistakesNameTheirFileAndLine)
{
    const struct {
        const char *text;
        const char *line;
    } cases[] = {
        {"size 15 32\n", ":1:"},
        {"rate 10\nframes 0\n", ":2:"},
        {"tone 200\ncolours 12 000000\n", ":2:"},
        {"rate 10\n\nspeed 4\n", ":3:"},
        {"tone 1\n", ":1:"},
        {"rate 10\ntitle Brontavax: the end\n", ":2:"},
        {"title 'x'\n", ":1:"},
        {"title\n", ":1:"},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        const auto r = Build(dir, c.text);
        EXPECT_NE(r.status, 0) << c.text;
        EXPECT_NE(r.output.find(std::string("clip.video") + c.line), std::string::npos) << c.text << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "out" / "clip.bik")) << c.text;
    }
}

}  // namespace
