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

// The loading sound (GLOBAL's "Loading", 1320 Hz blips twice a second) plays through a level's
// loading page, whose held ticks the mix renders too: the first frame after the last half second
// that carries it, where the level entered sounds; 0 when the mix has no loading sound (a level
// entered without a loading page).
inline size_t LevelStartFrame(const snd::PcmData &pcm)
{
    const size_t half = size_t(pcm.rate) / 2;
    size_t start = 0;
    // The first page is over within the mix's first ten seconds.
    for (size_t first = 0; first + half <= pcm.Frames() && first < 20 * half; first += half)
        if (ToneAmplitude(pcm, first, half, 1320.0) > 0.01)
            start = first + half;
    return start;
}

}  // namespace app_test
