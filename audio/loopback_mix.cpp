/*
 * Turns elapsed time into a count of stereo frames, pulls that many from the loopback system and
 * folds them into running statistics and, when a file is named, into a 16-bit buffer that Finish
 * encodes. OnTick and RenderMicroseconds count in different units, each with its own carried
 * remainder, and both end in Render. The system is looked up on each use and not stored. Attach
 * takes effect only once the sound system runs, and SetFile has to precede the frames that are to
 * be kept.
 */
#include "audio/loopback_mix.h"

#include "audio/duv_audio.h"
#include "framework/shell/logic_manager.h"
#include "host/os/whole_file.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

snd::System *LoopbackSystem()
{
    const DUVAudio *const audio = DUVAudio::GetExisting();
    snd::System *const system = audio && audio->IsEnabled() ? audio->GetSystem() : nullptr;
    return system && system->GetOutput() == snd::Output::Loopback ? system : nullptr;
}

int16_t ToSample(float value)
{
    // Sounds that add up can pass full scale, and without the clamp the scaled value would not fit
    // 16 bits.
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    return int16_t(std::lround(clamped * 32767.0f));
}

}  // namespace

CLoopbackMix::~CLoopbackMix() { Detach(); }

void CLoopbackMix::Attach()
{
    if (m_attached || !LoopbackSystem())
        return;
    // Equal priorities run in the order they were linked: the owner's tick, which updates the
    // sound system, comes first.
    RunningTickEvent.AddDelegate(this, &CLoopbackMix::OnTick, 0, "CLoopbackMix::OnTick");
    PausedTickEvent.AddDelegate(this, &CLoopbackMix::OnTick, 0, "CLoopbackMix::OnTick");
    // A loading page's held ticks take their time too, so that the mix keeps the clock's pace.
    HeldTickEvent.AddDelegate(this, &CLoopbackMix::OnTick, 0, "CLoopbackMix::OnTick");
    m_attached = true;
}

void CLoopbackMix::Detach()
{
    if (!m_attached)
        return;
    RunningTickEvent.RemoveDelegate(this, &CLoopbackMix::OnTick);
    PausedTickEvent.RemoveDelegate(this, &CLoopbackMix::OnTick);
    HeldTickEvent.RemoveDelegate(this, &CLoopbackMix::OnTick);
    m_attached = false;
}

void CLoopbackMix::OnTick()
{
    snd::System *const system = LoopbackSystem();
    if (!system)
        return;
    if (m_rate != system->GetSampleRate()) {
        m_rate = system->GetSampleRate();
        m_remainder = 0;
    }
    // At 11025 Hz a tick is 220.5 frames: the remainder goes to 25, then 50, so ticks render 220
    // and 221 frames in turn.
    m_remainder += m_rate % kTicksPerSecond;
    const int frames = m_rate / kTicksPerSecond + m_remainder / kTicksPerSecond;
    m_remainder %= kTicksPerSecond;
    Render(frames);
}

void CLoopbackMix::RenderMicroseconds(uint64_t microseconds)
{
    snd::System *const system = LoopbackSystem();
    if (!system || !m_attached)
        return;
    if (m_rate != system->GetSampleRate()) {
        m_rate = system->GetSampleRate();
        m_remainder = 0;
        m_microRemainder = 0;
    }
    // A clip is minutes at most; a longer stretch is not one a caller means.
    constexpr uint64_t kMostMicroseconds = uint64_t(kMaxFileSeconds) * 1000000u;
    // At 44100 Hz, calls of 10 microseconds add 441000 each: two render nothing, and the third
    // reaches 1323000, renders one frame and carries 323000.
    const uint64_t total = uint64_t(m_rate) * std::min(microseconds, kMostMicroseconds) + m_microRemainder;
    m_microRemainder = total % 1000000u;
    Render(int(total / 1000000u));
}

void CLoopbackMix::Render(int frames)
{
    snd::System *const system = LoopbackSystem();
    if (!system || frames <= 0)
        return;
    m_scratch.resize(size_t(frames) * 2);
    if (system->RenderLoopback(m_scratch.data(), frames) != snd::OK)
        return;
    // A block is kept whole or not at all, and the statistics go on either way. The buffer holds
    // two samples per frame, hence the halving.
    const bool keep = !m_file.empty() && m_samples.size() / 2 + size_t(frames) <= size_t(m_rate) * kMaxFileSeconds;
    for (const float value : m_scratch) {
        m_peak = std::max(m_peak, std::fabs(value));
        m_sumOfSquares += double(value) * double(value);
        if (keep)
            m_samples.push_back(ToSample(value));
    }
    m_frames += uint64_t(frames);
}

bool CLoopbackMix::Finish(std::string *error)
{
    Detach();
    if (m_file.empty())
        return true;
    // The rate is still 0 when nothing was rendered; the file then has no samples but its header
    // needs a rate.
    const std::vector<uint8_t> wave = snd::EncodeWave(m_samples, 2, m_rate > 0 ? m_rate : 44100);
    // What a run that died while it wrote the file left beside it goes first.
    std::vector<std::filesystem::path> removed;
    OsRemoveUnfinishedFiles(m_file, &removed);
    for (const std::filesystem::path &file : removed)
        std::fprintf(stderr, "brontavax: removed %s, a sound file an earlier run did not finish\n", file.c_str());
    return OsReplaceFile(m_file, wave.data(), wave.size(), error);
}
