/*
 * Plays loaded waves, one music stream, one speech line at a time from a small set of open files,
 * and voices fed with samples, all through one sound system. Music and speech requests leave a
 * stream or a flag behind, and OnTick, linked to the running and paused ticks, carries them on as
 * the streams report ready. A speech line therefore passes through several ticks: stop the old
 * line, open the file, fetch its sub-sound, start it. m_enabled guards the public calls: it is
 * false without audio, after a failed Init and after Shutdown.
 */
#include "audio/duv_audio.h"

#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"
#include "host/sound/sound_system.h"

#include <cstring>
#include <set>

namespace {

// A music gain of 0.8 reaches its group as 0.4. SetMuted divides by the same factor when it reads
// the volume back.
constexpr float kMusicScale = 0.5f;

// Each successful Init takes the next number and channels are assigned with it, so a handle from a
// system closed since can be told from a current one.
uint32_t g_nextGeneration = 1;

// Copies at most capacity characters and always terminates.
template <size_t N>
void CopyText(char (&field)[N], const char *text)
{
    const size_t n = text ? strnlen(text, N - 1) : 0;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

snd::Vector ToVector(const RwV3d &v) { return snd::Vector{v.x, v.y, v.z}; }

snd::OpenState OpenStateOf(snd::Sound *sound)
{
    // A null sound or a failed query reads as an error, so a READY answer also means that the
    // sound is not null.
    snd::OpenState state = snd::OPENSTATE_ERROR;
    if (!sound || sound->getOpenState(&state) != snd::OK)
        return snd::OPENSTATE_ERROR;
    return state;
}

}  // namespace

struct DUVAudio::PcmVoice {
    uint32_t id = 0;
    snd::Sound *sound = nullptr;
    CAudioChannel channel;
    // Set once no more samples will come. Until then a silent channel does not count as finished.
    bool ended = false;
};

DUVAudio::DUVAudio() { Init(); }

DUVAudio::~DUVAudio()
{
    Shutdown();
    m_musicChannel.Stop();
    m_speechChannel.Stop();
}

void DUVAudio::Init()
{
    m_enabled = CRuntimeConfiguration::GetInstance()->IsAnyAudioEnabled();
    if (!m_enabled)
        return;
    if (snd::System_Create(&m_system) != snd::OK ||
        m_system->init(kChannels, snd::INIT_3D_RIGHTHANDED, nullptr) != snd::OK) {
        // The system may have been created even though its init failed, so it is released here.
        // The object then lives on disabled, and its calls return early.
        if (m_system)
            m_system->release();
        m_system = nullptr;
        m_enabled = false;
        return;
    }
    m_generation = g_nextGeneration++;
    RunningTickEvent.AddDelegate(this, &DUVAudio::OnTick, 0, "UnknownName");
    PausedTickEvent.AddDelegate(this, &DUVAudio::OnTick, 0, "UnknownName");
    // While a load holds the game still, sounds go on playing: the system keeps its streams fed.
    HeldTickEvent.AddDelegate(this, &DUVAudio::UpdateSystem, 0, "DUVAudio::UpdateSystem");
    m_tickLinked = true;
    for (SpeechSlot &slot : m_slots)
        slot = SpeechSlot{};
    m_system->createChannelGroup("SOUND", &m_groupSound);
    m_system->createChannelGroup("SPEAK", &m_groupSpeak);
    m_system->createChannelGroup("MUSIC", &m_groupMusic);
    m_pendingSubSound = -1;
    m_restartRequest = false;
}

// Sounds, voices and groups are released while the system that made them still exists, and the
// ticks are unlinked before it goes, so that no tick reaches a released system. A second call,
// such as the destructor's after an explicit one, returns at once because m_enabled is false by
// then.
void DUVAudio::Shutdown()
{
    if (!m_enabled)
        return;
    for (SpeechSlot &slot : m_slots) {
        if (slot.used && slot.stream)
            slot.stream->release();
        slot = SpeechSlot{};
    }
    m_speechStream = nullptr;
    // The sub-sound came from a slot's stream, released above, so the pointer is dropped without a
    // release of its own.
    m_speechSubSound = nullptr;
    m_waitingForStream = m_waitingForSubSound = false;
    ReleasePcmVoices(false);
    if (m_tickLinked) {
        HeldTickEvent.RemoveDelegate(this, &DUVAudio::UpdateSystem);
        PausedTickEvent.RemoveDelegate(this, &DUVAudio::OnTick);
        RunningTickEvent.RemoveDelegate(this, &DUVAudio::OnTick);
        m_tickLinked = false;
    }
    ReleaseWaves();
    m_pendingSubSound = -1;
    m_restartRequest = true;
    m_musicChannel.Stop();
    if (m_musicSound)
        m_musicSound->release();
    m_musicSound = nullptr;
    m_musicOpening = false;
    for (snd::ChannelGroup **group : {&m_groupSound, &m_groupSpeak, &m_groupMusic}) {
        if (*group)
            (*group)->release();
        *group = nullptr;
    }
    m_system->close();
    m_system->release();
    m_system = nullptr;
    m_streamsHeld = false;
    m_enabled = false;
}

int DUVAudio::AddWave(const char *name, const void *data, uint32_t size, bool loop)
{
    if (!m_enabled || !name)
        return -1;
    // A level loaded again brings its waves again: a name already in the table keeps its entry
    // (lookups find the first entry of a name anyway), so reloads never fill the table.
    char kept[kWaveNameLength + 1];
    // The table holds cut names, so the search needs the cut form as well. Two names that differ
    // only beyond the limit share one entry.
    CopyText(kept, name);
    if (const int existing = FindSoundIndex(kept); existing >= 0)
        return existing;
    if (m_waveCount >= kWaveCapacity)
        return -1;
    const int index = m_waveCount++;
    Wave &wave = m_waves[index];
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, size};
    wave.sound = nullptr;
    // If the sound cannot be created, the entry stays with a null sound and its index is returned
    // all the same, which is why ReleaseWaves tests for null.
    m_system->createSound(static_cast<const char *>(data), kMemorySoundMode, &info, &wave.sound);
    if (wave.sound)
        wave.sound->setMode(loop ? snd::MODE_LOOP_NORMAL : snd::MODE_LOOP_OFF);
    CopyText(wave.name, name);
    return index;
}

int DUVAudio::FindSoundIndex(const char *name) const
{
    if (!m_enabled || !name)
        return -1;
    // Names are compared whole and with case. A caller whose name may exceed the table's limit has
    // to cut it first, as AddWave does.
    for (int i = 0; i < m_waveCount; ++i)
        if (std::strcmp(m_waves[i].name, name) == 0)
            return i;
    return -1;
}

int DUVAudio::CountNewWaveNames(const std::vector<std::string> &names) const
{
    // The set counts a repeated name once: "a", "a", "b" with "b" already in the table gives 1.
    // While audio is disabled no name is found, so every distinct one counts.
    std::set<std::string> fresh;
    for (const std::string &name : names) {
        char kept[kWaveNameLength + 1];
        CopyText(kept, name.c_str());
        if (FindSoundIndex(kept) < 0)
            fresh.insert(kept);
    }
    return int(fresh.size());
}

void DUVAudio::StartChannel(snd::Sound *sound, CAudioChannel &channel, snd::ChannelGroup *group)
{
    snd::Channel *started = nullptr;
    m_system->playSound(snd::CHANNEL_FREE, sound, false, &started);
    // The same serial goes into the handle and into the channel's user data. If play 41's channel
    // is reused for play 42, the user data reads 42 while the old handle still holds 41, which
    // tells them apart. A failed play uses up a serial too and leaves the handle with a null
    // channel.
    const int32_t serial = int32_t(m_playSerial);
    channel.Assign(started, serial, m_generation);
    if (started) {
        started->setUserData(reinterpret_cast<void *>(intptr_t(serial)));
        started->setChannelGroup(group);
    }
    ++m_playSerial;
}

void DUVAudio::PlaySoundByIndex(int index, CAudioChannel &channel)
{
    // A bad index returns with the caller's handle untouched, so it still refers to whatever it
    // played before.
    if (!m_enabled || index < 0 || index >= m_waveCount)
        return;
    snd::Channel *started = nullptr;
    m_system->playSound(snd::CHANNEL_FREE, m_waves[index].sound, false, &started);
    if (started)
        started->setChannelGroup(m_groupSound);
    const int32_t serial = int32_t(m_playSerial);
    channel.Assign(started, serial, m_generation);
    if (started)
        started->setUserData(reinterpret_cast<void *>(intptr_t(serial)));
    ++m_playSerial;
}

void DUVAudio::ReleaseWaves()
{
    for (int i = 0; i < m_waveCount; ++i) {
        if (m_waves[i].sound)
            m_waves[i].sound->release();
        m_waves[i] = Wave{};
    }
    // Indices handed out by AddWave are void from here on; the next wave gets 0 again.
    m_waveCount = 0;
}

void DUVAudio::OpenMusicStream(const char *path)
{
    if (!m_enabled || !path)
        return;
    // The old music is stopped and released first, since m_musicSound holds a single stream.
    // Playback waits for OnTick to see the new one ready; a stream that fails to open never gets
    // there, so nothing starts.
    StopMusic();
    snd::CreateSoundExInfo *const noInfo = nullptr;
    m_system->createStream(path, kStreamMode, noInfo, &m_musicSound);
    m_musicOpening = true;
}

void DUVAudio::StopMusic()
{
    if (!m_enabled)
        return;
    // The channel is stopped before the sound it plays from is released.
    m_musicChannel.Stop();
    if (m_musicSound)
        m_musicSound->release();
    m_musicSound = nullptr;
    m_musicOpening = false;
}

void DUVAudio::QueueSpeech(const char *file, const char *, int subSoundIndex)
{
    if (!m_enabled)
        return;
    m_pendingSubSound = subSoundIndex;
    m_restartRequest = true;
    CopyText(m_pendingFile, file);
}

void DUVAudio::StopSpeech()
{
    // The stop itself happens in OnTick, once no file or sub-sound is being opened.
    m_pendingSubSound = -1;
    m_restartRequest = true;
}

void DUVAudio::StopSpeechAndMusic()
{
    if (!m_enabled)
        return;
    StopMusic();
    m_pendingSubSound = -1;
    m_restartRequest = true;
    // The update passes the music's stop on at once; speech still waits for the next tick.
    m_system->update();
}

bool DUVAudio::IsSpeechBusy()
{
    // The pending index and both waiting flags cover the ticks between a request and its sound, so
    // a caller polling this does not take a line that is still loading for one that has ended.
    return m_enabled &&
           (m_pendingSubSound >= 0 || m_waitingForStream || m_waitingForSubSound || m_speechChannel.IsPlaying());
}

void DUVAudio::SetSoundGroupVolume(float gain)
{
    if (!m_enabled)
        return;
    // While muted a new gain is kept for the unmute, so the periodic gain push from the audio
    // system does not make the group audible again.
    if (m_muted)
        m_savedSound = gain;
    else
        m_groupSound->setVolume(gain);
}

void DUVAudio::SetSpeakGroupVolume(float gain)
{
    if (!m_enabled)
        return;
    if (m_muted)
        m_savedSpeak = gain;
    else
        m_groupSpeak->setVolume(gain);
}

void DUVAudio::SetMusicGroupVolume(float gain)
{
    if (!m_enabled)
        return;
    if (m_muted)
        m_savedMusic = gain;
    else
        m_groupMusic->setVolume(gain * kMusicScale);
}

void DUVAudio::SetMuted(bool muted)
{
    if (!m_enabled)
        return;
    // A repeated mute is ignored, as it would read back the zeros and lose the saved gains.
    if (muted && !m_muted) {
        m_groupSound->getVolume(&m_savedSound);
        m_groupSpeak->getVolume(&m_savedSpeak);
        float music = 0.0f;
        m_groupMusic->getVolume(&music);
        // The scale is taken out because SetMusicGroupVolume puts it in again: group volume 0.4 is
        // saved as 0.8 and comes back as 0.4. Without the division each mute would halve the
        // music.
        m_savedMusic = music / kMusicScale;
        SetSoundGroupVolume(0.0f);
        SetSpeakGroupVolume(0.0f);
        SetMusicGroupVolume(0.0f);
        // Set after the zeros have gone out: with the flag already up, the setters would store 0
        // as the saved gains and leave the groups loud.
        m_muted = true;
        m_system->update();
    } else if (!muted && m_muted) {
        // Cleared before the setters run, or they would save the gains again instead of applying
        // them.
        m_muted = false;
        SetSoundGroupVolume(m_savedSound);
        SetMusicGroupVolume(m_savedMusic);
        SetSpeakGroupVolume(m_savedSpeak);
    }
}

void DUVAudio::PauseStreams(bool paused)
{
    if (!m_enabled)
        return;
    // During a hold just the wish is noted, and the release of the hold applies it. The last wish
    // wins.
    if (m_streamsHeld) {
        m_musicPauseWanted = m_speechPauseWanted = paused;
        return;
    }
    m_musicChannel.SetPaused(paused);
    m_speechChannel.SetPaused(paused);
}

void DUVAudio::HoldStreams(bool held)
{
    if (!m_enabled || held == m_streamsHeld)
        return;
    m_streamsHeld = held;
    if (held) {
        // The pause states are read before both channels are paused. With music paused by the game
        // and speech running, the release leaves music paused and lets speech go on.
        m_musicPauseWanted = m_musicChannel.IsPaused();
        m_speechPauseWanted = m_speechChannel.IsPaused();
        m_musicChannel.SetPaused(true);
        m_speechChannel.SetPaused(true);
    } else {
        m_musicChannel.SetPaused(m_musicPauseWanted);
        m_speechChannel.SetPaused(m_speechPauseWanted);
    }
}

void DUVAudio::SetListener(const RwV3d *position, const RwV3d *, const RwV3d *forward, const RwV3d *up)
{
    if (!m_enabled || !position || !forward || !up)
        return;
    // The vectors are stored here and reach the sound system on the next OnTick. A null among the
    // three leaves the previous listener whole.
    m_listenerPosition = *position;
    m_listenerForward = *forward;
    m_listenerUp = *up;
}

void DUVAudio::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (m_enabled && m_system)
        m_system->set3DSettings(dopplerScale, distanceFactor, rolloffScale);
}

void DUVAudio::UpdateSystem()
{
    // On held ticks this runs in place of OnTick, so playing streams are fed while queued speech,
    // opening music and finished voices wait.
    if (m_enabled && m_system)
        m_system->update();
}

const char *DUVAudio::GetSpeechSlotName(int slot) const
{
    return slot >= 0 && slot < kSpeechSlots ? m_slots[slot].name : "";
}

int DUVAudio::GetOpenSpeechFileCount() const
{
    int count = 0;
    for (const SpeechSlot &slot : m_slots)
        count += slot.used ? 1 : 0;
    return count;
}

int DUVAudio::FindOrOpenSpeechSlot(const char *file)
{
    // A file that is already open is used again, which saves opening it for each line.
    for (int i = 0; i < kSpeechSlots; ++i) {
        if (m_slots[i].used && std::strcmp(m_slots[i].name, file) == 0)
            return i;
    }
    // The highest-numbered free slot; with all five in use, the one whose file was used
    // least recently gives way (its stream is released, which stops what plays from it).
    int chosen = -1;
    for (int i = 0; i < kSpeechSlots; ++i)
        if (!m_slots[i].used)
            chosen = i;
    if (chosen < 0) {
        chosen = 0;
        // With last uses 7, 3, 9, 5 and 8, slot 1 gives way.
        for (int i = 1; i < kSpeechSlots; ++i)
            if (m_slots[i].lastUse < m_slots[chosen].lastUse)
                chosen = i;
        if (m_slots[chosen].stream)
            m_slots[chosen].stream->release();
        m_slots[chosen] = SpeechSlot{};
    }
    SpeechSlot &slot = m_slots[chosen];
    CopyText(slot.name, file);
    slot.used = true;
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, 0};
    slot.stream = nullptr;
    m_system->createStream(file, kStreamMode, &info, &slot.stream);
    return chosen;
}

void DUVAudio::GiveUpSpeechLine()
{
    // The file or its line cannot be opened: the line is dropped so that later requests run.
    for (SpeechSlot &slot : m_slots) {
        // The slot is freed only if the file itself failed. When just the line is missing, the
        // file stays open for other lines.
        if (slot.used && slot.stream == m_speechStream && OpenStateOf(slot.stream) == snd::OPENSTATE_ERROR) {
            slot.stream->release();
            slot = SpeechSlot{};
        }
    }
    m_speechStream = nullptr;
    m_speechSubSound = nullptr;
    // With both flags down OnTick can take up the next request; left set, they would block it.
    m_waitingForStream = m_waitingForSubSound = false;
    m_openingSubSound = -1;
}

void DUVAudio::OnTick()
{
    // The countdown restarts at 1 and drops to 0 in the same tick, so the listener is handed over
    // every tick.
    if (m_listenerCountdown == 0) {
        const snd::Vector position = ToVector(m_listenerPosition);
        const snd::Vector forward = ToVector(m_listenerForward);
        const snd::Vector up = ToVector(m_listenerUp);
        if (m_system)
            m_system->set3DListenerAttributes(0, &position, nullptr, &forward, &up);
        m_listenerCountdown = 1;
    }
    --m_listenerCountdown;
    if (!m_enabled)
        return;
    m_system->update();
    ReleasePcmVoices(true);

    // A new request waits until the line being opened has started or been given up. The restart
    // comes first and uses a tick of its own, leaving the pending line for the next. The earliest
    // course is therefore: tick one stops the old line, tick two opens the file and fetches the
    // sub-sound, tick three starts it.
    if (!m_waitingForStream && !m_waitingForSubSound) {
        if (m_restartRequest) {
            m_speechChannel.Stop();
            UpdateSystem();
            m_waitingForStream = m_waitingForSubSound = false;
            m_openingSubSound = -1;
            m_restartRequest = false;
        } else if (m_pendingSubSound >= 0) {
            const int slot = FindOrOpenSpeechSlot(m_pendingFile);
            m_slots[slot].lastUse = ++m_speechUses;
            m_speechStream = m_slots[slot].stream;
            m_waitingForStream = true;
            // Moving the index out of the pending place frees that place for a request that
            // arrives while this file opens.
            m_openingSubSound = m_pendingSubSound;
            m_pendingSubSound = -1;
        }
    }

    // Music is handled ahead of the speech steps because those return early while a file is
    // loading and would hold the music back.
    if (m_musicOpening && OpenStateOf(m_musicSound) == snd::OPENSTATE_READY) {
        m_musicOpening = false;
        m_musicSound->setMode(snd::MODE_LOOP_NORMAL);
        StartChannel(m_musicSound, m_musicChannel, m_groupMusic);
    }

    if (m_waitingForStream) {
        const snd::OpenState state = OpenStateOf(m_speechStream);
        if (state == snd::OPENSTATE_ERROR) {
            GiveUpSpeechLine();
            return;
        }
        if (state != snd::OPENSTATE_READY)
            return;
        m_speechSubSound = nullptr;
        if (m_speechStream->getSubSound(m_openingSubSound, &m_speechSubSound) != snd::OK || !m_speechSubSound) {
            GiveUpSpeechLine();  // no such line in the file
            return;
        }
        // The sub-sound has an open state of its own, so it is checked from the next tick on
        // before it is played.
        m_waitingForStream = false;
        m_waitingForSubSound = true;
    } else if (m_waitingForSubSound) {
        const snd::OpenState state = OpenStateOf(m_speechSubSound);
        if (state == snd::OPENSTATE_ERROR) {
            GiveUpSpeechLine();
            return;
        }
        if (state != snd::OPENSTATE_READY)
            return;
        StartChannel(m_speechSubSound, m_speechChannel, m_groupSpeak);
        m_waitingForSubSound = false;
    }
}

uint32_t DUVAudio::OpenPcmVoice(int channels, int rate)
{
    if (!m_enabled)
        return 0;
    snd::CreateSoundExInfo info;
    info.cbsize = snd::kCreateSoundExInfoSize;
    info.numchannels = channels;
    info.defaultfrequency = rate;
    auto voice = std::make_unique<PcmVoice>();
    // The stream has no file behind it: its samples come through WritePcmVoice.
    if (m_system->createStream(nullptr, snd::MODE_OPENUSER | snd::MODE_2D | snd::MODE_SOFTWARE, &info,
                               &voice->sound) != snd::OK ||
        !voice->sound)
        return 0;
    // The voice's own volume comes with its samples: it plays beside the groups, not in one.
    snd::ChannelGroup *master = nullptr;
    m_system->getMasterChannelGroup(&master);
    StartChannel(voice->sound, voice->channel, master);
    // PcmVoice has no destructor that releases its sound, so a voice given up here has to release
    // it by hand.
    if (!voice->channel.GetChannel()) {
        voice->sound->release();
        return 0;
    }
    // Id 0 is the failure answer, so the counter steps over it when it wraps round.
    voice->id = m_nextPcmVoice++;
    if (m_nextPcmVoice == 0)
        m_nextPcmVoice = 1;
    m_pcmVoices.push_back(std::move(voice));
    // The id is read from the stored voice because the move has emptied the local pointer.
    return m_pcmVoices.back()->id;
}

DUVAudio::PcmVoice *DUVAudio::FindPcmVoice(uint32_t voice)
{
    for (const std::unique_ptr<PcmVoice> &v : m_pcmVoices)
        if (v->id == voice && voice != 0)
            return v.get();
    return nullptr;
}

bool DUVAudio::WritePcmVoice(uint32_t voice, const int16_t *samples, size_t frames)
{
    PcmVoice *const v = FindPcmVoice(voice);
    // The count is narrowed to unsigned below, where 4294967296 frames would turn into 0; such a
    // count is refused instead.
    if (!v || v->ended || frames > 0xFFFFFFFFu)
        return false;
    return frames == 0 || v->sound->writeData(samples, unsigned(frames)) == snd::OK;
}

void DUVAudio::EndPcmVoice(uint32_t voice)
{
    if (PcmVoice *const v = FindPcmVoice(voice)) {
        v->sound->endData();
        // The voice is not released here. The mark lets the sweep in OnTick free it once its
        // channel no longer plays.
        v->ended = true;
    }
}

bool DUVAudio::IsPcmVoicePlaying(uint32_t voice)
{
    PcmVoice *const v = FindPcmVoice(voice);
    return v && v->channel.IsPlaying();
}

void DUVAudio::StopPcmVoice(uint32_t voice)
{
    for (auto it = m_pcmVoices.begin(); it != m_pcmVoices.end(); ++it) {
        if ((*it)->id == voice && voice != 0) {
            (*it)->channel.Stop();
            (*it)->sound->release();
            // Erasing invalidates the iterator, so the loop is left at once.
            m_pcmVoices.erase(it);
            return;
        }
    }
}

// With onlyFinished set, as on each tick, a voice goes when it has been ended and its channel is
// no longer playing; one merely short of samples stays, since more may come. Shutdown passes false
// and clears them all.
void DUVAudio::ReleasePcmVoices(bool onlyFinished)
{
    for (auto it = m_pcmVoices.begin(); it != m_pcmVoices.end();) {
        PcmVoice &v = **it;
        // A voice whose channel went to another sound has nothing left to play either.
        if (onlyFinished && !(v.ended && !v.channel.IsPlaying())) {
            ++it;
            continue;
        }
        v.channel.Stop();
        v.sound->release();
        it = m_pcmVoices.erase(it);
    }
}
