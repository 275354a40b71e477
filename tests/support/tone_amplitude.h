// How strong one frequency is in a stretch of sound: the amplitude (0 to 1 for a full-scale
// sine) of a single-bin Fourier sum over `frames` samples, each read by `sampleAt(i)` as a value
// from -1 to 1.
#pragma once

#include <cmath>
#include <cstddef>

namespace testing_support {

template <class SampleAt>
double ToneAmplitude(SampleAt sampleAt, size_t frames, double rate, double hertz)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 2 * M_PI * hertz * double(i) / rate;
        const double x = sampleAt(i);
        re += x * std::cos(phase);
        im -= x * std::sin(phase);
    }
    return frames ? 2 * std::sqrt(re * re + im * im) / double(frames) : 0.0;
}

}  // namespace testing_support
