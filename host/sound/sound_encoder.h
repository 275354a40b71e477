// Writing sound files: 16-bit PCM WAV images and Ogg Vorbis files, for the content tool (wave
// dictionaries, speech files) and for tests that need sounds of known content. A chained Ogg
// file is the byte-wise concatenation of complete Ogg Vorbis files (each a link).
#pragma once

#include <cstdint>
#include <vector>

namespace snd {

// A RIFF/WAVE image of interleaved signed 16-bit samples (frames × channels).
std::vector<uint8_t> EncodeWave(const std::vector<int16_t> &samples, int channels, int rate);

// A complete Ogg Vorbis file of the samples (variable bit rate at the given quality, -0.1 to
// 1.0). `serial` names the logical stream; links of one chained file need different serials.
// Empty when the encoder refuses the layout.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t> &samples, int channels, int rate, float quality = 0.4f,
                                     int serial = 1);

// A sine tone of `frames` frames at `hertz`, amplitude 0 to 1, the same in every channel.
std::vector<int16_t> MakeTone(double hertz, int frames, int channels, int rate, double amplitude = 0.5);

}  // namespace snd
