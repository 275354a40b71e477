// Arbitrary bytes as a video file: a clip that opens is stepped through (at most 64 frames) with
// its pictures copied into memory of the video raster's size and into a smaller one, as the game
// plays it, and its sound tracks are read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/video/video_player.h"
#include "render/video/fmv_behavior.h"

namespace {

// The player reads files by name: the input goes into a private file first.
std::string WriteInput(const uint8_t *data, size_t size)
{
    char path[] = "/tmp/fuzz_video_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    close(fd);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = WriteInput(data, size);
    if (path.empty())
        return 0;
    uint64_t now = 0;
    auto player = video::Player::Open(path, FmvSoundTracks(1), nullptr, [&now] { return now; });
    if (player) {
        if (player->GetFrameCount() == 0 || player->GetWidth() == 0 || player->GetHeight() == 0)
            __builtin_trap();
        std::vector<uint32_t> raster(size_t(kFmvRasterWidth) * kFmvRasterHeight);
        std::vector<uint32_t> small(17 * 9);
        for (int step = 0; step < 64; ++step) {
            player->DecodeFrame();
            player->CopyToBuffer(raster.data(), kFmvRasterWidth * 4, kFmvRasterHeight, 0, 0);
            player->CopyToBuffer(small.data(), 17 * 4, 9, 3, 2);
            if (player->GetCurrentFrame() == player->GetFrameCount() || player->HasReadError())
                break;
            now += 1000;
            player->Wait();
            player->NextFrame();
        }
        for (uint32_t track : player->GetTracks()) {
            player->SetVolume(track, 0);
            if (player->GetSound(track).size() % 2)
                __builtin_trap();
        }
    }
    std::remove(path.c_str());
    return 0;
}
