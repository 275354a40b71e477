// The video player over clips that ffmpeg makes for each test: frame numbering and counting,
// the pictures copied into pixel memory (and cut at its edges), pacing by the frame rate, the
// sound tracks asked for with their volumes, and files that are no clips.
#include "host/video/video_player.h"
#include "tests/support/named_pipe.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

class VideoPlayerTest : public ::testing::Test {
protected:
    // A clip of `frames` 64x48 pictures at 10 frames a second, each a flat colour whose red
    // grows by 40 a frame, and `tracks` sound tracks of sine tones (440 Hz times the track).
    std::string Clip(int frames, int tracks)
    {
        const std::string path = (dir / ("clip" + std::to_string(frames) + "_" + std::to_string(tracks) + ".mkv")).string();
        std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"color=c=black:s=64x48:r=10:d=" +
                              std::to_string(frames / 10.0) + ",geq=r='min(255\\,40*N)':g='128':b='32'\"";
        for (int t = 0; t < tracks; ++t)
            command += " -f lavfi -i \"sine=frequency=" + std::to_string(440 * (t + 1)) + ":sample_rate=22050:duration=" +
                       std::to_string(frames / 10.0) + "\"";
        command += " -map 0:v";
        for (int t = 0; t < tracks; ++t)
            command += " -map " + std::to_string(t + 1) + ":a";
        command += " -c:v ffv1 -c:a pcm_s16le " + path + " 2>&1";
        const auto r = RunCommand(command);
        EXPECT_EQ(r.status, 0) << r.output;
        return path;
    }
    uint32_t Pixel(const std::vector<uint32_t> &memory, uint32_t columns, uint32_t x, uint32_t y)
    {
        return memory[size_t(y) * columns + x];
    }

    ScratchDir dir;
};

TEST_F(VideoPlayerTest, FramesCountFromOneAndThePictureFollows)
{
    const std::string path = Clip(5, 0);
    std::string error;
    auto player = video::Player::Open(path, {}, &error);
    ASSERT_NE(player, nullptr) << error;
    EXPECT_EQ(player->GetWidth(), 64u);
    EXPECT_EQ(player->GetHeight(), 48u);
    EXPECT_EQ(player->GetFrameCount(), 5u);
    EXPECT_EQ(player->GetCurrentFrame(), 1u);
    EXPECT_NEAR(player->GetFrameRate(), 10.0, 0.01);
    std::vector<uint32_t> memory(80 * 50, 0);
    EXPECT_EQ(player->CopyToBuffer(memory.data(), 80 * 4, 50, 0, 0), -1);  // nothing decoded yet
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        ASSERT_EQ(player->GetCurrentFrame(), frame);
        player->DecodeFrame();
        EXPECT_FALSE(player->HasReadError()) << frame;
        ASSERT_EQ(player->CopyToBuffer(memory.data(), 80 * 4, 50, 0, 0), 0);
        const uint32_t p = Pixel(memory, 80, 10, 10);
        EXPECT_NEAR(int((p >> 16) & 0xFF), int(40 * (frame - 1)), 3) << frame;
        EXPECT_NEAR(int((p >> 8) & 0xFF), 128, 3) << frame;
        EXPECT_EQ(Pixel(memory, 80, 70, 10), 0u);  // beyond the picture
        player->NextFrame();
    }
    EXPECT_EQ(player->GetCurrentFrame(), 5u);  // stays on the last
}

TEST_F(VideoPlayerTest, CopiesAreCutAtTheDestinationsEdges)
{
    auto player = video::Player::Open(Clip(2, 0), {});
    ASSERT_NE(player, nullptr);
    player->DecodeFrame();
    std::vector<uint32_t> memory(40 * 30 + 8, 0xDEADBEEFu);
    ASSERT_EQ(player->CopyToBuffer(memory.data(), 40 * 4, 30, 20, 10), 0);
    EXPECT_EQ(Pixel(memory, 40, 19, 10), 0xDEADBEEFu);
    EXPECT_NE(Pixel(memory, 40, 20, 10), 0xDEADBEEFu);
    EXPECT_NE(Pixel(memory, 40, 39, 29), 0xDEADBEEFu);
    EXPECT_EQ(memory[40 * 30], 0xDEADBEEFu);  // nothing past the last row
    EXPECT_EQ(player->CopyToBuffer(memory.data(), 40 * 4, 30, 50, 0), 0);
    EXPECT_EQ(player->CopyToBuffer(nullptr, 40 * 4, 30, 0, 0), -1);
}

TEST_F(VideoPlayerTest, FramesAreDueAtTheFrameRate)
{
    uint64_t now = 1000;
    auto player = video::Player::Open(Clip(3, 0), {}, nullptr, [&now] { return now; });
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->Wait());  // the first frame is due at once
    player->NextFrame();
    EXPECT_TRUE(player->Wait());
    now += 99;
    EXPECT_TRUE(player->Wait());
    now += 1;
    EXPECT_FALSE(player->Wait());
}

TEST_F(VideoPlayerTest, RequestedSoundTracksAreDecodedWithTheirVolumes)
{
    // Tracks 0 and 3 of four, as language 2 asks for.
    auto player = video::Player::Open(Clip(10, 4), {0, 3, 7});
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetTracks(), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(player->GetVolume(0), 32768);
    EXPECT_EQ(player->GetVolume(1), -1);
    player->SetVolume(3, 0);
    for (uint32_t i = 0; i < 10; ++i) {
        player->DecodeFrame();
        player->NextFrame();
    }
    const std::vector<int16_t> &loud = player->GetSound(0);
    const std::vector<int16_t> &muted = player->GetSound(3);
    ASSERT_GT(loud.size(), 2000u);
    ASSERT_GT(muted.size(), 2000u);
    int16_t loudest = 0, mutedLoudest = 0;
    for (int16_t s : loud)
        loudest = std::max<int16_t>(loudest, s);
    for (int16_t s : muted)
        mutedLoudest = std::max<int16_t>(mutedLoudest, s);
    EXPECT_GT(loudest, 1000);
    EXPECT_EQ(mutedLoudest, 0);
    EXPECT_TRUE(player->GetSound(1).empty());
}

TEST_F(VideoPlayerTest, TakingATracksSoundLeavesTheRestAndKeepsOnlyWhatComesLater)
{
    auto player = video::Player::Open(Clip(10, 2), {0, 1});
    ASSERT_NE(player, nullptr);
    player->DecodeFrame();
    player->NextFrame();
    std::vector<int16_t> taken(3, 7);  // what the caller held before stays in front
    const size_t first = player->GetSound(0).size();
    EXPECT_EQ(player->TakeSound(0, taken), first);
    EXPECT_EQ(taken.size(), first + 3);
    EXPECT_EQ(taken[0], 7);
    EXPECT_TRUE(player->GetSound(0).empty());
    for (uint32_t i = 1; i < 10; ++i) {
        player->DecodeFrame();
        player->NextFrame();
    }
    // The whole second of both tracks arrives once, whichever way it was taken.
    const size_t rest = player->GetSound(0).size();
    EXPECT_EQ(player->TakeSound(0, taken), rest);
    std::vector<int16_t> other;
    player->TakeSound(1, other);
    EXPECT_EQ(taken.size() - 3, other.size());
    EXPECT_NEAR(double(other.size()) / 2, double(player->GetSoundRate()), player->GetSoundRate() * 0.15);
    EXPECT_EQ(player->TakeSound(5, taken), 0u);  // a track not open gives nothing
}

TEST_F(VideoPlayerTest, FilesThatAreNoClipsAreRefused)
{
    std::string error;
    EXPECT_EQ(video::Player::Open((dir / "missing.mkv").string(), {}, &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    std::ofstream((dir / "text.mkv").string()) << "not a clip at all";
    EXPECT_EQ(video::Player::Open((dir / "text.mkv").string(), {}, &error), nullptr);
}

// A clip that is there but no regular file is refused at once, with the reason: a FIFO (whose
// writer an open would reach, and so be read) and a folder.
TEST_F(VideoPlayerTest, AClipThatIsNoRegularFileIsRefusedAtOnce)
{
    const testing_support::NamedPipe pipe(dir / "pipe.bik", testing_support::NamedPipe::Partner::Writer);
    ASSERT_TRUE(pipe.Made());
    std::filesystem::create_directory(dir / "folder.bik");
    for (const char *name : {"pipe.bik", "folder.bik"}) {
        std::string error;
        EXPECT_EQ(video::Player::Open((dir / name).string(), {}, &error), nullptr) << name;
        EXPECT_EQ(error, "cannot open " + (dir / name).string() + ": not a regular file") << name;
    }
    // A clip is still read from its file, to its last frame.
    auto player = video::Player::Open(Clip(3, 1), {0});
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetFrameCount(), 3u);
}

}  // namespace
