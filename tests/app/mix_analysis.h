// Reading what a headless run heard: the WAV file --sound-out writes, and how strong one
// frequency is in a stretch of it.
#pragma once

#include "host/sound/sound_decoder.h"
#include "tests/support/tone_amplitude.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace app_test {

// The file's samples; channels 0 when it is no sound file.
inline snd::PcmData ReadMix(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    snd::PcmData pcm;
    if (snd::DecodeMemorySound(bytes.data(), bytes.size(), pcm) != snd::OK)
        pcm = snd::PcmData{};
    return pcm;
}

// The amplitude (0 to 1) of one frequency over `frames` frames of the first channel from
// `first` on.
inline double ToneAmplitude(const snd::PcmData &pcm, size_t first, size_t frames, double hertz)
{
    return testing_support::ToneAmplitude(
        [&](size_t i) { return pcm.samples[(first + i) * size_t(pcm.channels)] / 32768.0; }, frames, pcm.rate, hertz);
}

// The root-mean-square level (0 to 1) of the first channel over `frames` frames from `first` on,
// counting only the frequencies from `low` to `high` hertz: the Fourier sums at the stretch's own
// spacing (rate / frames) across the band, each sine's power a half of its amplitude squared.
inline double BandLevel(const snd::PcmData &pcm, size_t first, size_t frames, double low, double high)
{
    const double spacing = double(pcm.rate) / double(frames);
    double power = 0;
    for (double hertz = std::ceil(low / spacing) * spacing; hertz <= high; hertz += spacing) {
        const double amplitude = ToneAmplitude(pcm, first, frames, hertz);
        power += amplitude * amplitude / 2;
    }
    return std::sqrt(power);
}

// A level in decibels under full scale (a sine of amplitude 1 has a level of -3 dB).
inline double Decibels(double level) { return 20 * std::log10(std::max(level, 1e-9)); }

// A headless run's first level is entered once its loading page has stood its 4 s: the game's
// clock moves a tick a frame and the level's stream is read in none of its time, so the page is
// the mix's first 200 ticks, and a silent one (the loading sound plays only while the stream is
// read). The frame the level is entered at; 0 when the mix is shorter or anything sounds on the
// page.
inline size_t LevelStartFrame(const snd::PcmData &pcm)
{
    const size_t start = size_t(pcm.rate) * 4;
    if (pcm.channels <= 0 || pcm.Frames() < start)
        return 0;
    const auto page = pcm.samples.begin() + std::ptrdiff_t(start * size_t(pcm.channels));
    return std::all_of(pcm.samples.begin(), page, [](auto sample) { return sample == 0; }) ? start : 0;
}

}  // namespace app_test
