/*
 * Controls one playing sound through a channel that the sound system may meanwhile have given to
 * another sound. Nearly every call first goes through IsLive, which asks IsOurs whether the
 * channel still carries this sound's serial and then whether it is playing; if not, the call does
 * nothing. The checks are not const because finding the channel lost also clears the pointer.
 */
#include "audio/audio_channel.h"

#include "audio/duv_audio.h"
#include "host/sound/sound_system.h"

#include <cmath>

namespace {

// Shared by volume and frequency, so it is 0.005 of a volume but only 0.005 Hz.
constexpr float kChangeThreshold = 0.005f;
constexpr float kBaseFrequency = 22050.0f;

snd::Vector ToVector(const RwV3d &v) { return snd::Vector{v.x, v.y, v.z}; }

}  // namespace

bool CAudioChannel::IsOurs()
{
    if (!m_channel)
        return false;
    const DUVAudio *const audio = DUVAudio::GetExisting();
    void *data = nullptr;
    // The order matters: the channel is asked for its user data only once the sound system is
    // known to be the one it came from. That data is a serial number kept in a pointer, not an
    // address.
    if (!audio || audio->GetSystemGeneration() != m_system || m_channel->getUserData(&data) != snd::OK ||
        reinterpret_cast<intptr_t>(data) != intptr_t(m_serial)) {
        m_channel = nullptr;  // the channel now plays someone else's sound (or is gone)
        return false;
    }
    return true;
}

bool CAudioChannel::IsLive()
{
    if (!IsOurs())
        return false;
    bool playing = false;
    m_channel->isPlaying(&playing);
    return playing;
}

bool CAudioChannel::IsPlaying() { return IsLive(); }

void CAudioChannel::Stop()
{
    // A sound that has already ended returns here with its serial kept.
    if (!IsLive())
        return;
    m_channel->stop();
    m_channel = nullptr;
    m_serial = -1;
}

void CAudioChannel::Set3DPosition(const RwV3d *position)
{
    if (!position || !IsLive())
        return;
    const snd::Vector p = ToVector(*position);
    m_channel->set3DAttributes(&p, nullptr);
}

void CAudioChannel::Get3DPosition(RwV3d *position)
{
    if (!position || !IsLive())
        return;
    // The caller's vector is written only for a live channel; otherwise it keeps its old value.
    snd::Vector p{};
    m_channel->get3DAttributes(&p, nullptr);
    *position = RwV3d{p.x, p.y, p.z};
}

void CAudioChannel::SetVelocity(const RwV3d *velocity)
{
    if (!velocity || !IsLive())
        return;
    const snd::Vector v = ToVector(*velocity);
    m_channel->set3DAttributes(nullptr, &v);
}

void CAudioChannel::SetVolume(float volume)
{
    if (!IsLive())
        return;
    float current = 0.0f;
    m_channel->getVolume(&current);
    // Compared with the channel's own volume, so small steps add up: at 0.500 a request for 0.503
    // is skipped, one for 0.506 is set.
    if (std::fabs(volume - current) > kChangeThreshold)
        m_channel->setVolume(volume);
}

void CAudioChannel::SetFrequencyScale(float scale)
{
    if (!IsLive())
        return;
    float current = 0.0f;
    m_channel->getFrequency(&current);
    // The scale works from the fixed base, not the current frequency, so repeated calls do not
    // compound: 0.5 gives 11025 Hz each time.
    const float target = scale * kBaseFrequency;
    if (std::fabs(target - current) > kChangeThreshold)
        m_channel->setFrequency(target);
}

void CAudioChannel::SetHeadRelative()
{
    if (!IsLive())
        return;
    m_channel->setMode(snd::MODE_3D_HEADRELATIVE);
    // The old world position would now count as an offset from the listener, so position and
    // velocity are zeroed.
    const snd::Vector zero{0, 0, 0};
    m_channel->set3DAttributes(&zero, nullptr);
    m_channel->set3DAttributes(nullptr, &zero);
}

void CAudioChannel::SetWorldRelative()
{
    if (IsLive())
        m_channel->setMode(snd::MODE_3D_WORLDRELATIVE);
}

void CAudioChannel::Set3DMinMaxDistance(float minimum, float maximum)
{
    if (IsLive())
        m_channel->set3DMinMaxDistance(minimum, maximum);
}

void CAudioChannel::SetPaused(bool paused)
{
    // Resuming passes the same check, so it relies on a paused channel still reporting that it
    // plays.
    if (IsLive())
        m_channel->setPaused(paused);
}

bool CAudioChannel::IsPaused()
{
    bool paused = false;
    if (IsLive())
        m_channel->getPaused(&paused);
    // False also covers a sound that has ended or lost its channel.
    return paused;
}
