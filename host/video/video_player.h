// The video player stand-in: opens a clip, decodes its pictures one frame at a time with the
// frame numbering the game's video code expects (frames count from 1; the frame whose number
// equals the frame count is the last), paces them by the clip's frame rate, copies the current
// picture into 32-bit pixel memory, and decodes the sound tracks asked for at open (sound track
// k is the clip's k-th audio stream) with a volume each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace video {

class Player {
public:
    // Milliseconds of a monotonic clock; tests give their own.
    using Clock = std::function<uint64_t()>;

    // Null when the file cannot be read as a clip with a picture stream; error says why.
    // Requested tracks that the clip does not have are left out.
    static std::unique_ptr<Player> Open(const std::string &path, const std::vector<uint32_t> &tracks,
                                        std::string *error = nullptr, Clock clock = nullptr);
    ~Player();
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    uint32_t GetFrameCount() const;
    // 1 after open; NextFrame adds one.
    uint32_t GetCurrentFrame() const;
    double GetFrameRate() const;

    // Decodes the picture of the current frame (the previous picture stays when the stream
    // ends early, and the read error is set).
    void DecodeFrame();
    void NextFrame();
    // True while the next frame is not yet due.
    bool Wait();
    // Copies the current picture into memory of 32-bit pixels (blue, green, red, alpha bytes),
    // pitch bytes a row and height rows, its top-left corner at (x, y); what does not fit is cut.
    // 0 when copied, -1 when there is no picture yet or the destination is unusable.
    int CopyToBuffer(void *destination, uint32_t pitch, uint32_t height, uint32_t x, uint32_t y) const;
    bool HasReadError() const;

    // The tracks that were opened, in the order asked for.
    const std::vector<uint32_t> &GetTracks() const;
    // 0 (silent) to 32768 (full) and beyond; tracks not open are ignored (-1 read back).
    void SetVolume(uint32_t track, int32_t volume);
    int32_t GetVolume(uint32_t track) const;
    // The track's sound decoded and not yet taken: interleaved 16-bit stereo at GetSoundRate(),
    // the track's volume applied.
    const std::vector<int16_t> &GetSound(uint32_t track) const;
    // Moves that sound to the end of `out` (the player keeps none of it); the samples moved.
    size_t TakeSound(uint32_t track, std::vector<int16_t> &out);
    uint32_t GetSoundRate() const;

private:
    struct State;
    explicit Player(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace video
