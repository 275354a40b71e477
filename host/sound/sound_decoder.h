// Decoding: whole sound files held in memory (every format libsndfile reads: WAV, AIFF, FLAC,
// Ogg Vorbis...), Ogg Vorbis files held in memory decoded link by link, and Ogg Vorbis files
// streamed from disk. Each link of a chained Ogg Vorbis file is one sub-sound, from memory as
// from disk. Samples come out as interleaved signed 16-bit.
#pragma once

#include "host/sound/sound_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace snd {

struct PcmData {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // frames × channels

    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Longest memory sound decoded, in frames (ten minutes at 48 kHz): a header may claim any length.
constexpr size_t kMaxMemorySoundFrames = size_t(48000) * 600;
// Most channels of a decoded sound that the mixer takes; more are refused.
constexpr int kMaxSoundChannels = 8;

// OK, ERR_FORMAT (not a sound libsndfile reads, or no frames) or ERR_MEMORY.
Result DecodeMemorySound(const void *data, size_t size, PcmData &out);

// An Ogg Vorbis file in memory, one entry of `links` per link of the chain, each in its own
// channel count and rate (a link may be empty). OK, ERR_FORMAT (not an Ogg Vorbis file
// libvorbisfile opens, an unusable link, no frames at all, or more than kMaxMemorySoundFrames in
// all) or ERR_MEMORY.
Result DecodeMemoryOggLinks(const void *data, size_t size, std::vector<PcmData> &links);

// Folds or spreads interleaved frames to another channel count (mono to stereo copies, more
// to fewer averages the pairs or takes the mean).
void ConvertChannels(const int16_t *in, int inChannels, size_t frames, int16_t *out, int outChannels);

// An Ogg Vorbis file opened for streaming. Not thread-safe: one user at a time.
class OggStreamFile {
public:
    OggStreamFile();
    ~OggStreamFile();
    OggStreamFile(const OggStreamFile &) = delete;
    OggStreamFile &operator=(const OggStreamFile &) = delete;

    // ERR_FILE_NOTFOUND, ERR_FILE_BAD (no regular file: never waited for) or ERR_FORMAT on
    // failure.
    Result Open(const std::string &path);
    // The file's bytes in memory, which stay the caller's and must outlive the open file.
    // ERR_FORMAT on failure.
    Result OpenMemory(const void *data, size_t size);
    bool IsOpen() const { return m_open; }

    int GetLinkCount() const;
    int GetLinkChannels(int link) const;
    int GetLinkRate(int link) const;
    int64_t GetLinkFrames(int link) const;
    int64_t GetTotalFrames() const;

    // Sets the read range to one link, or to the whole file for link -1, and goes to its start.
    bool Rewind(int link);
    // Up to `frames` frames of the range, converted to `channels`; 0 at the range's end or on
    // an error that ends the range.
    size_t Read(int16_t *out, size_t frames, int channels);

private:
    struct File;
    void Close();
    // Checks the links of a file libvorbisfile opened and goes to its start.
    Result Accept();

    std::unique_ptr<File> m_file;
    bool m_open = false;
    int m_link = -1;
    int64_t m_remaining = 0;
};

}  // namespace snd
