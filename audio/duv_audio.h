// The single owner of the sound system. It creates the system and its three channel groups
// "SOUND", "SPEAK" and "MUSIC", keeps the table of in-memory waves that wave dictionaries load,
// plays such a wave on a free channel of "SOUND", streams one music file at a time on "MUSIC"
// (looped), plays spoken lines as sub-sounds of streamed speech files on "SPEAK", pushes the
// 3-D listener, applies the group volumes and the mute, and runs the sound system's update on
// every running and paused logic tick. Everything above reaches the sound system through this
// class and through play handles (CAudioChannel).
//
// When the configuration enables no audio, or the sound system does not start, every
// operation does nothing and returns its "nothing" value (false, -1).
#pragma once

#include "audio/audio_channel.h"
#include "engine/core/vector.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace snd {
class ChannelGroup;
class Sound;
class System;
}  // namespace snd

class DUVAudio : public CSingleton<DUVAudio, 20>, public IObject {
public:
    static constexpr int kChannels = 32;
    static constexpr int kWaveCapacity = 128;
    static constexpr int kWaveNameLength = 15;  // characters kept of a wave's name
    static constexpr int kSpeechSlots = 5;
    static constexpr int kSpeechNameLength = 127;
    static constexpr int kPendingFileLength = 255;
    static constexpr int kListenerDelayTicks = 10;
    static constexpr uint32_t kMemorySoundMode = 0x850;  // from memory, software, 3-D
    static constexpr uint32_t kStreamMode = 0x02010048;  // 2-D, software, non-blocking, no tags

    ~DUVAudio() override;

    void Init();
    void Shutdown();
    bool IsEnabled() const { return m_enabled; }

    // Wave table. A longer name is kept to its first 15 characters; a wave whose (kept) name
    // is in the table already is not added again, and AddWave answers that entry's index.
    // AddWave refuses (-1) a new name past the table's 128 entries.
    int AddWave(const char *name, const void *data, uint32_t size, bool loop);
    int FindSoundIndex(const char *name) const;
    // The number of these names (kept to 15 characters, each counted once) the table lacks.
    int CountNewWaveNames(const std::vector<std::string> &names) const;
    void PlaySoundByIndex(int index, CAudioChannel &channel);
    void ReleaseWaves();
    int GetWaveCount() const { return m_waveCount; }

    // Music: one stream, opened without blocking and started looped by the tick once ready.
    void OpenMusicStream(const char *path);
    void StopMusic();

    // Speech: the tick stops the old line, opens (or reuses) the file and starts the line.
    void QueueSpeech(const char *file, const char *name, int subSoundIndex);
    void StopSpeech();
    void StopSpeechAndMusic();
    bool IsSpeechBusy();
    bool IsMusicBusy() const { return false; }  // music streams never report playing

    void SetSoundGroupVolume(float gain);
    void SetSpeakGroupVolume(float gain);
    void SetMusicGroupVolume(float gain);  // the MUSIC group plays at half the gain
    void SetMuted(bool muted);
    bool IsMuted() const { return m_muted; }
    // Pauses or resumes the music and the speech; while a hold lasts it only notes what is asked.
    void PauseStreams(bool paused);
    // The window's deactivation holds the music and the speech paused; its end gives each the
    // pause the game last asked for: the one the hold found, or the one asked for meanwhile.
    void HoldStreams(bool held);

    // Sound the game decodes itself (a clip's tracks): a 2-D stream on the master group, outside
    // the three groups' gains, that plays the 16-bit samples written to it in order. 0 when
    // sound is off or the stream cannot be made.
    uint32_t OpenPcmVoice(int channels, int rate);
    // Interleaved frames; false for an unknown voice or more than the voice holds unplayed.
    bool WritePcmVoice(uint32_t voice, const int16_t *samples, size_t frames);
    // No more samples come: the voice plays what it holds, then the tick frees it.
    void EndPcmVoice(uint32_t voice);
    // Silences and frees the voice at once.
    void StopPcmVoice(uint32_t voice);
    // Voices open or still playing out.
    int GetPcmVoiceCount() const { return int(m_pcmVoices.size()); }
    bool IsPcmVoicePlaying(uint32_t voice);

    // The tick hands the listener to the sound system; velocity is not used.
    void SetListener(const RwV3d *position, const RwV3d *velocity, const RwV3d *forward, const RwV3d *up);
    void Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    void UpdateSystem();

    // One running or paused logic tick.
    void OnTick();

    // For tests and the audio system's parts.
    snd::System *GetSystem() const { return m_system; }
    snd::ChannelGroup *GetSoundGroup() const { return m_groupSound; }
    snd::ChannelGroup *GetSpeakGroup() const { return m_groupSpeak; }
    snd::ChannelGroup *GetMusicGroup() const { return m_groupMusic; }
    CAudioChannel &GetMusicChannel() { return m_musicChannel; }
    CAudioChannel &GetSpeechChannel() { return m_speechChannel; }
    // Changes with every sound system this class starts; play handles compare it.
    uint32_t GetSystemGeneration() const { return m_generation; }
    const char *GetSpeechSlotName(int slot) const;
    int GetOpenSpeechFileCount() const;

private:
    friend class CSingleton<DUVAudio, 20>;
    DUVAudio();

    void StartChannel(snd::Sound *sound, CAudioChannel &channel, snd::ChannelGroup *group);
    int FindOrOpenSpeechSlot(const char *file);
    void GiveUpSpeechLine();
    struct PcmVoice;
    PcmVoice *FindPcmVoice(uint32_t voice);
    void ReleasePcmVoices(bool onlyFinished);

    struct SpeechSlot {
        char name[kSpeechNameLength + 1];
        snd::Sound *stream;
        bool used;
        uint64_t lastUse;
    };
    struct Wave {
        snd::Sound *sound;
        char name[kWaveNameLength + 1];
    };

    char m_pendingFile[kPendingFileLength + 1] = {};
    bool m_restartRequest = false;
    int32_t m_pendingSubSound = -1;
    snd::System *m_system = nullptr;
    snd::Sound *m_musicSound = nullptr;
    CAudioChannel m_musicChannel;
    bool m_musicOpening = false;
    SpeechSlot m_slots[kSpeechSlots] = {};
    snd::Sound *m_speechStream = nullptr;
    snd::Sound *m_speechSubSound = nullptr;
    CAudioChannel m_speechChannel;
    bool m_waitingForStream = false;
    bool m_waitingForSubSound = false;
    int32_t m_openingSubSound = -1;
    Wave m_waves[kWaveCapacity] = {};
    int32_t m_waveCount = 0;
    uint32_t m_playSerial = 0;
    snd::ChannelGroup *m_groupSound = nullptr;
    snd::ChannelGroup *m_groupSpeak = nullptr;
    snd::ChannelGroup *m_groupMusic = nullptr;
    float m_savedSound = 0.0f;
    float m_savedSpeak = 0.0f;
    float m_savedMusic = 0.0f;
    bool m_muted = false;
    bool m_streamsHeld = false;
    bool m_musicPauseWanted = false;
    bool m_speechPauseWanted = false;
    bool m_enabled = false;
    bool m_tickLinked = false;
    RwV3d m_listenerPosition{0, 0, 0};
    RwV3d m_listenerForward{0, 0, 1};
    RwV3d m_listenerUp{0, 1, 0};
    int32_t m_listenerCountdown = kListenerDelayTicks;
    uint64_t m_speechUses = 0;
    uint32_t m_generation = 0;
    std::vector<std::unique_ptr<PcmVoice>> m_pcmVoices;
    uint32_t m_nextPcmVoice = 1;
};
