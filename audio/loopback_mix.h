// The mix of a run without a sound device. The sound system then renders through its loopback
// output, which plays nothing by itself: this class pulls 20 ms of the mix after every running or
// paused logic tick and every tick a load holds still (the loading page's time), so that sounds
// take their time as they would on a device, and keeps the samples for a WAV file when the run
// names one. A run with a sound device does not use it.
#pragma once

#include "framework/shared/singleton.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CLoopbackMix : public CSingleton<CLoopbackMix, 20> {
public:
    static constexpr int kTicksPerSecond = 50;
    // A file holds at most this much of a run; what comes later is rendered and dropped.
    static constexpr int kMaxFileSeconds = 600;

    ~CLoopbackMix() override;

    // The samples go to this file (16-bit stereo WAV at the output's rate) when Finish runs.
    void SetFile(const std::filesystem::path &path) { m_file = path; }
    // Links the rendering on the tick events, after the sound-system owner's tick (which
    // updates the sound system). Nothing when the owner runs no loopback output.
    void Attach();
    void Detach();
    // Writes the file, when one was named, beside it and renames it over it; false with the
    // reason when it cannot be written.
    bool Finish(std::string *error);

    void OnTick();
    // Renders the mix of the given time at once: for stretches where no logic tick runs but
    // sound goes on (a clip played inside one script call).
    void RenderMicroseconds(uint64_t microseconds);

    // What was rendered: frames (per channel), the largest sample and the sum of squares.
    uint64_t GetFrames() const { return m_frames; }
    float GetPeak() const { return m_peak; }
    double GetSumOfSquares() const { return m_sumOfSquares; }
    int GetSampleRate() const { return m_rate; }

private:
    friend class CSingleton<CLoopbackMix, 20>;
    CLoopbackMix() = default;
    void Render(int frames);

    std::filesystem::path m_file;
    bool m_attached = false;
    int m_rate = 0;
    int m_remainder = 0;  // rate % 50 carried from tick to tick, so no frame is lost
    uint64_t m_microRemainder = 0;  // likewise for RenderMicroseconds, in millionths of a frame
    uint64_t m_frames = 0;
    float m_peak = 0.0f;
    double m_sumOfSquares = 0.0;
    std::vector<float> m_scratch;
    std::vector<int16_t> m_samples;  // interleaved left, right
};
