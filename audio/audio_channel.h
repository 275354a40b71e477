// A play handle: the sound system's channel and the play serial it was tagged with when the
// sound started. The pool reuses channels for new sounds, so a handle is only ours while the
// channel's user data still holds our serial; a stale handle forgets its channel and never
// touches the sound that plays there now.
//
// A handle is a value: copies share the channel, and each copy's destruction stops it.
#pragma once

#include "engine/core/vector.h"

#include <cstdint>

namespace snd {
class Channel;
}

class CAudioChannel {
public:
    CAudioChannel() = default;
    // Destroying a handle stops its live channel.
    ~CAudioChannel() { StopIfOurs(); }
    CAudioChannel(const CAudioChannel &) = default;
    CAudioChannel &operator=(const CAudioChannel &) = default;

    // True while the channel is ours and plays (paused counts as playing).
    bool IsPlaying();
    void Stop();
    void StopIfOurs() { Stop(); }
    void Set3DPosition(const RwV3d *position);
    void Get3DPosition(RwV3d *position);
    void SetVelocity(const RwV3d *velocity);
    // Sent only when it differs from the channel's by more than 0.005.
    void SetVolume(float volume);
    // scale × 22050 Hz, sent only when it differs by more than 0.005.
    void SetFrequencyScale(float scale);
    // The sound sits on the listener.
    void SetHeadRelative();
    void SetWorldRelative();
    void Set3DMinMaxDistance(float minimum, float maximum);
    void SetPaused(bool paused);
    // True while the channel is ours, plays and stands paused.
    bool IsPaused();

    // Filled by the sound-system owner when it starts a sound into the handle.
    void Assign(snd::Channel *channel, int32_t serial, uint32_t system)
    {
        m_channel = channel;
        m_serial = serial;
        m_system = system;
    }
    snd::Channel *GetChannel() const { return m_channel; }
    int32_t GetSerial() const { return m_serial; }

private:
    // Ours: the channel's user data still holds our serial (else the channel is forgotten).
    bool IsOurs();
    bool IsLive();

    snd::Channel *m_channel = nullptr;
    int32_t m_serial = -1;
    // The generation of the sound system the channel belongs to: a handle that outlives its
    // system (an entity deleted after the owner shut down) must not touch the freed channel.
    uint32_t m_system = 0;
};
