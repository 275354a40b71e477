// The sound system: our own stand-in in the shape the game calls. A system owns a fixed pool of
// channels (reused for each new sound and told apart by the user data the caller tags them
// with), channel groups whose volume multiplies into their channels', sounds decoded from
// memory, streams opened from files (non-blocking opens with an open state) and user streams that play the samples the caller writes into them, 3-D attributes with head- and world-relative modes, frequency and
// volume. The mix goes through OpenAL Soft: to the sound device, to a loopback renderer that
// tests read samples from, or nowhere (no device: the game runs silent, it never fails).
//
// A chained Ogg Vorbis file holds several sounds, one per link: streamed or decoded from memory,
// each link is a sub-sound of the file's sound, which itself plays the links one after another.
//
// Every call takes one process-wide lock, since the system's own thread opens streams and
// refills their buffers. Handles (Sound, Channel, ChannelGroup) belong to their system: a
// channel pointer stays valid until the system is released, a sound until its release.
#pragma once

#include "host/sound/call_log.h"
#include "host/sound/sound_types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snd {

class System;
class OggStreamFile;

// The options the next System_Create uses (tests and tools pick the loopback output).
void SetCreateOptions(const CreateOptions &options);
CreateOptions GetCreateOptions();

Result System_Create(System **system);

class Sound {
public:
    // A sub-sound goes with the sound it belongs to: its own release does nothing.
    Result release();
    // The state of a non-blocking open; percent and starving may be null.
    Result getOpenState(OpenState *state, unsigned *percentBuffered = nullptr, bool *starving = nullptr);
    Result getNumSubSounds(int *count);
    // The sub-sound stays owned by this sound. ERR_NOTREADY while the sound opens,
    // ERR_INVALID_PARAM for an index out of range (sub then null).
    Result getSubSound(int index, Sound **sub);
    Result setMode(Mode mode);
    Result getMode(Mode *mode);
    Result getLength(unsigned *milliseconds);
    Result getDefaults(float *frequency, float *volume = nullptr);
    Result set3DMinMaxDistance(float minimum, float maximum);
    Result get3DMinMaxDistance(float *minimum, float *maximum);
    Result getName(char *name, int length);

    // User streams (MODE_OPENUSER): samples are appended, interleaved by the stream's channel
    // count, and played in order; a channel that runs out waits for more. ERR_INVALID_PARAM
    // for another kind of sound or a partial frame, ERR_MEMORY when the stream would hold more
    // than kMaxUserStreamSeconds unplayed (nothing is taken then).
    Result writeData(const int16_t *samples, unsigned frames);
    // No more samples come: the channel plays what the stream holds, then ends.
    Result endData();
    // Frames written and not yet handed to the mix.
    Result getWaitingFrames(unsigned *frames);

    // For tests: the decoded layout of a memory sound (0 for streams).
    int GetChannelCount() const { return m_channels; }
    size_t GetFrameCount() const { return m_frames; }

private:
    friend class System;
    friend class Channel;
    Sound(System *system, std::string name, Mode mode, bool stream);
    ~Sound();

    bool IsStreamKind() const { return m_stream; }
    // The sound a sub-sound belongs to; any other sound itself.
    Sound *StreamRoot() { return m_parent ? m_parent : this; }
    std::string Target() const;

    System *m_system;
    std::string m_name;  // the path given, or "(memory)"
    Mode m_mode;
    bool m_stream;
    std::atomic<int> m_openState{OPENSTATE_READY};
    int m_latency = 0;  // loopback: updates until a pending open runs
    bool m_releaseRequested = false;
    int m_releasesRefused = 0;
    bool m_inWorker = false;
    float m_minDistance = 1.0f;
    float m_maxDistance = 10000.0f;
    // Memory sounds: the decoded samples in one OpenAL buffer (a sub-sound's, its link's).
    unsigned m_buffer = 0;
    int m_channels = 0;
    int m_rate = 0;
    size_t m_frames = 0;
    // Streams: the open file (on the root).
    std::string m_realPath;
    std::unique_ptr<OggStreamFile> m_file;
    // Chained Ogg files, streamed or from memory: one sub-sound per link.
    std::vector<Sound *> m_subSounds;
    Sound *m_parent = nullptr;
    int m_subIndex = -1;  // the link a sub-sound plays
    // User streams: the samples written and not yet queued, and whether more come.
    bool m_user = false;
    std::deque<int16_t> m_waiting;
    bool m_dataEnded = false;
};

class ChannelGroup {
public:
    Result setVolume(float volume);
    Result getVolume(float *volume);
    Result setPaused(bool paused);
    Result getPaused(bool *paused);
    Result stop();
    // The master group cannot be released; channels of a released group go to the master.
    Result release();
    Result getName(char *name, int length);
    Result getNumChannels(int *count);

private:
    friend class System;
    friend class Channel;
    ChannelGroup(System *system, std::string name, bool master)
        : m_system(system), m_name(std::move(name)), m_master(master)
    {}

    float EffectiveVolume() const;
    bool EffectivePaused() const;
    template <class Step>
    void ForEachChannel(Step step);

    System *m_system;
    std::string m_name;
    bool m_master;
    float m_volume = 1.0f;
    bool m_paused = false;
};

class Channel {
public:
    Result stop();
    // True while a sound plays or is paused on the channel.
    Result isPlaying(bool *playing);
    Result setPaused(bool paused);
    Result getPaused(bool *paused);
    Result setVolume(float volume);  // 0 to 1
    Result getVolume(float *volume);
    Result setFrequency(float hertz);
    Result getFrequency(float *hertz);
    // Either pointer may be null to leave that vector as it is.
    Result set3DAttributes(const Vector *position, const Vector *velocity);
    Result get3DAttributes(Vector *position, Vector *velocity);
    Result set3DMinMaxDistance(float minimum, float maximum);
    Result get3DMinMaxDistance(float *minimum, float *maximum);
    // Loop modes and MODE_3D_HEADRELATIVE / MODE_3D_WORLDRELATIVE.
    Result setMode(Mode mode);
    Result getMode(Mode *mode);
    Result setChannelGroup(ChannelGroup *group);
    Result getChannelGroup(ChannelGroup **group);
    Result setUserData(void *data);
    Result getUserData(void **data);
    // Volume after the groups and the 3-D distance roll-off.
    Result getAudibility(float *audibility);
    Result getIndex(int *index);
    Result getCurrentSound(Sound **sound);

private:
    friend class System;
    friend class Sound;
    friend class ChannelGroup;
    Channel(System *system, int index) : m_system(system), m_index(index) {}

    std::string Target() const;
    bool IsBusy();  // a sound is on the channel and has not ended
    void Free();    // stops the source and forgets the sound
    void ApplyGain();
    void ApplyPaused();
    void Apply3D();
    void ApplyPitch();
    bool Is3D() const;
    bool Loops() const;
    // Streams: decode into the processed buffers and queue them again; restarts the source
    // after an underrun.
    void Refill();
    void StartStream();
    // Decodes the stream's next piece into the buffer and queues it; false, the stream ended,
    // when nothing is left.
    bool QueueStreamPiece(unsigned buffer, OggStreamFile *file, int link, std::vector<int16_t> &pcm);
    // User streams: the idle buffers take what the stream holds; true when one was queued.
    bool QueueUserData();

    System *m_system;
    int m_index;
    unsigned m_source = 0;
    Sound *m_sound = nullptr;
    ChannelGroup *m_group = nullptr;
    void *m_userData = nullptr;
    bool m_paused = false;
    float m_volume = 1.0f;
    float m_frequency = 0.0f;
    Vector m_position{0, 0, 0};
    Vector m_velocity{0, 0, 0};
    float m_minDistance = 1.0f;
    float m_maxDistance = 10000.0f;
    Mode m_mode = 0;
    uint64_t m_startOrder = 0;
    // Streams.
    static constexpr int kStreamBuffers = 4;
    unsigned m_streamBuffers[kStreamBuffers] = {};
    int m_streamChannels = 0;
    int m_streamRate = 0;
    bool m_streamEnded = false;
    std::vector<unsigned> m_idleBuffers;  // user streams: buffers waiting for samples
};

class System {
public:
    Result init(int maxChannels, uint32_t flags, void *extraDriverData);
    Result close();
    Result release();
    // Once per game tick: finishes due opens (loopback), refills streams, frees ended channels.
    Result update();

    // From memory (MODE_OPENMEMORY, exinfo->length bytes at nameOrData) or from a file path in
    // the game's form (backslashes, any case; host/os resolves it).
    Result createSound(const char *nameOrData, Mode mode, CreateSoundExInfo *exinfo, Sound **sound);
    Result createStream(const char *nameOrData, Mode mode, CreateSoundExInfo *exinfo, Sound **sound);
    Result createChannelGroup(const char *name, ChannelGroup **group);
    Result getMasterChannelGroup(ChannelGroup **group);
    // CHANNEL_FREE, or the index of the channel to reuse. The channel is null on failure.
    Result playSound(int channelIndex, Sound *sound, bool paused, Channel **channel);
    Result getChannel(int index, Channel **channel);
    Result getChannelsPlaying(int *count);

    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale);
    Result set3DListenerAttributes(int listener, const Vector *position, const Vector *velocity, const Vector *forward,
                                   const Vector *up);
    Result get3DListenerAttributes(int listener, Vector *position, Vector *velocity, Vector *forward, Vector *up);

    // This implementation's own: the output init chose, the loopback renderer and the record.
    Output GetOutput() const { return m_output; }
    int GetSampleRate() const { return m_sampleRate; }
    bool IsInitialized() const { return m_initialized; }
    // Loopback only: mixes `frames` stereo frames of 32-bit floats into out (left, right).
    Result RenderLoopback(float *out, int frames);
    SoundCallLog &GetCallLog() { return m_log; }
    // Blocks until the system's thread has no open in hand or waiting.
    void WaitForOpens();
    // Makes this system's OpenAL context current; callers hold the sound lock.
    void MakeCurrent();

private:
    friend Result System_Create(System **system);
    friend class Sound;
    friend class Channel;
    friend class ChannelGroup;
    System();
    ~System();

    class Lock;
    void Log(const char *name, std::string target, std::vector<double> values, std::string text, Result result);
    Result OpenOutput();
    void CloseOutput();
    Result CreateSoundCommon(const char *name, const char *what, Mode mode, CreateSoundExInfo *exinfo, Sound **out,
                             bool stream);
    // A sound decoded from memory: a chained Ogg Vorbis file with a sub-sound per link, any
    // other sound file whole.
    Result CreateMemorySound(const char *data, Mode mode, const CreateSoundExInfo &exinfo, Sound **out);
    // Opens a stream's file and makes its sub-sounds; runs on the system's thread for
    // non-blocking opens and must not hold the lock.
    static Result OpenStreamFile(Sound *sound);
    void FinishOpen(Sound *sound, Result result);
    void ReleaseSound(Sound *sound);
    void StopChannelsOf(Sound *root);
    void RefillStreams();
    void ThreadMain();
    float Roll(float distance, float minimum, float maximum) const;
    Vector Handed(const Vector &v) const;

    SoundCallLog m_log;
    Output m_requestedOutput = Output::Auto;
    Output m_output = Output::NoSound;
    CreateOptions m_options;
    int m_sampleRate = 44100;
    bool m_initialized = false;
    bool m_rightHanded = false;
    void *m_device = nullptr;   // ALCdevice
    void *m_context = nullptr;  // ALCcontext
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::unique_ptr<ChannelGroup> m_master;
    std::vector<std::unique_ptr<ChannelGroup>> m_groups;
    std::vector<Sound *> m_sounds;  // every sound not yet released (sub-sounds excluded)
    uint64_t m_playOrder = 0;
    float m_dopplerScale = 1.0f;
    float m_distanceFactor = 1.0f;
    float m_rolloffScale = 1.0f;
    Vector m_listener[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    std::vector<Sound *> m_pendingLoopbackOpens;
    // The system's thread (device and silent outputs): opens, stream refills and, without a
    // device, the pace of the silent mix.
    std::thread m_thread;
    std::condition_variable_any m_wake;
    std::deque<Sound *> m_openQueue;
    int m_opensInHand = 0;
    bool m_stopThread = false;
};

}  // namespace snd
