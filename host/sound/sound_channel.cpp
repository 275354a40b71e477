// Sounds, channel groups and channels of the sound system (sound_system.h).
#include "host/sound/sound_decoder.h"
#include "host/sound/sound_lock.h"
#include "host/sound/sound_system.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace snd {

namespace {

// Frames decoded into one stream buffer; four of them are queued per streaming channel.
constexpr size_t kStreamFrames = 4096;
// A user stream's buffer waits for this many frames before it is queued (unless the data has
// ended), so that a writer handing over small pieces does not queue slivers that run dry.
constexpr size_t kUserStreamMinFrames = 256;

// The lock is taken in the initialiser list, before the constructor body runs, so the context is
// switched only by the thread that holds the lock. The mutex is recursive, which lets a method
// that holds a Guard call a helper that makes its own, as getDefaults does with HandOutEither.
class Guard {
public:
    explicit Guard(System *system) : m_lock(SoundMutex()) { system->MakeCurrent(); }

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// Copies as much of the text as fits and always ends it with a zero byte. A length of 4 turns
// "step1" into "ste"; a length of 1 gives an empty string. A null buffer or a length of zero or
// less leaves everything untouched.
void CopyName(const std::string &text, char *name, int length)
{
    if (!name || length <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(length - 1));
    std::memcpy(name, text.data(), n);
    name[n] = '\0';
}

// Hands a value out under the sound lock (it is read once the lock is held); nowhere to put it
// is an error.
template <class T>
Result HandOut(System *system, T *out, const T &value)
{
    // The value comes in by reference, so a field passed here is read only after this lock is
    // taken. An expression computed by the caller is evaluated earlier and needs a lock of the
    // caller's own.
    Guard guard(system);
    if (!out)
        return ERR_INVALID_PARAM;
    *out = value;
    return OK;
}

// A value handed out as HandOut does, then told (to the log) while the lock is still held.
template <class T, class Tell>
Result HandOutAndTell(System *system, T *out, const T &value, Tell tell)
{
    Guard guard(system);
    // With nowhere to put the value the call returns before tell runs, so such a call leaves no
    // entry in the log.
    if (!out)
        return ERR_INVALID_PARAM;
    *out = value;
    tell();
    return OK;
}

// A volume as the channels play it: 0 to 1, silence for what is not a number.
float PlayableVolume(float volume) { return std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f; }

// Two values, each handed out where there is a place for it.
template <class T>
Result HandOutEither(System *system, T *first, const T &firstValue, T *second, const T &secondValue)
{
    Guard guard(system);
    if (first)
        *first = firstValue;
    if (second)
        *second = secondValue;
    return OK;
}

// The 3-D roll-off range: a nearest distance above zero and a finite farthest one beyond it.
bool ValidMinMax(float minimum, float maximum)
{
    // Comparisons with NaN are false, so a NaN in either place is refused. An infinite minimum
    // fails too, because the maximum would have to be infinite as well. Equal distances pass.
    return minimum > 0.0f && maximum >= minimum && std::isfinite(maximum);
}

}  // namespace

// ---- Sound ----

Sound::Sound(System *system, std::string name, Mode mode, bool stream)
    : m_system(system), m_name(std::move(name)), m_mode(mode), m_stream(stream)
{}

Sound::~Sound()
{
    // A sound owns its sub-sounds through plain pointers, so they are deleted here and nowhere
    // else may do it. Each one then deletes its own OpenAL buffer the same way.
    for (Sound *const sub : m_subSounds)
        delete sub;
    if (m_buffer) {
        // The buffer name belongs to this system's context, which must be current for the delete.
        // OpenAL refuses to delete a buffer that is still attached to a source, so channels have
        // to let go of it first.
        m_system->MakeCurrent();
        alDeleteBuffers(1, &m_buffer);
    }
}

std::string Sound::Target() const { return "sound " + m_name; }

Result Sound::release()
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    Result result = OK;
    // Refuses the first releases of a sound as often as the options ask, then lets one through.
    // With refusedReleases at 2, the first two calls return ERR_NOTREADY and the third releases.
    // Sub-sounds are never refused.
    if (!m_parent && m_releasesRefused < m_system->m_options.refusedReleases) {
        ++m_releasesRefused;
        result = ERR_NOTREADY;
    }
    // Logged before ReleaseSound, because Target reads this sound's name and the sound must not be
    // touched after it has been handed over for release.
    m_system->Log("Sound::release", Target(), {}, "", result);
    // A sub-sound lives and goes with the sound it belongs to.
    if (result == OK && !m_parent)
        m_system->ReleaseSound(this);
    return result;
}

Result Sound::getOpenState(OpenState *state, unsigned *percentBuffered, bool *starving)
{
    Guard guard(m_system);
    // A sub-sound has no loading state of its own to report and answers with its parent's. The
    // state is read once, so the result, the percentage and the log entry agree.
    const OpenState now = OpenState(m_parent ? m_parent->m_openState.load() : m_openState.load());
    if (state)
        *state = now;
    if (percentBuffered)
        *percentBuffered = now == OPENSTATE_READY ? 100u : 0u;
    if (starving)
        *starving = false;
    m_system->Log("Sound::getOpenState", Target(), {double(now)}, "", OK);
    return OK;
}

Result Sound::getNumSubSounds(int *count)
{
    Guard guard(m_system);
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    // The count is already zero at this point, so a caller that ignores the error sees no
    // sub-sounds. A sound still loading may be asked again later; any other state that is not
    // ready gives ERR_FORMAT.
    if (m_openState != OPENSTATE_READY)
        return m_openState == OPENSTATE_LOADING ? ERR_NOTREADY : ERR_FORMAT;
    *count = int(m_subSounds.size());
    return OK;
}

Result Sound::getSubSound(int index, Sound **sub)
{
    Guard guard(m_system);
    Result result = OK;
    // A null pointer returns at once and is not logged; the failures below are logged with their
    // result.
    if (!sub)
        return ERR_INVALID_PARAM;
    *sub = nullptr;
    if (m_openState == OPENSTATE_LOADING)
        result = ERR_NOTREADY;
    else if (m_openState == OPENSTATE_ERROR)
        result = ERR_FORMAT;
    else if (index < 0 || size_t(index) >= m_subSounds.size())
        result = ERR_INVALID_PARAM;
    else
        *sub = m_subSounds[size_t(index)];
    m_system->Log("Sound::getSubSound", Target(), {double(index)}, "", result);
    return result;
}

Result Sound::writeData(const int16_t *samples, unsigned frames)
{
    Guard guard(m_system);
    Result result = OK;
    // Samples are interleaved, so 100 stereo frames are 200 values. The products are formed in
    // size_t, and a negative rate counts as zero.
    const size_t count = size_t(frames) * size_t(std::max(m_channels, 1));
    const size_t most = size_t(kMaxUserStreamSeconds) * size_t(std::max(m_rate, 0)) * size_t(std::max(m_channels, 1));
    // A write is taken whole or not at all: if it would push the waiting samples past the limit,
    // none of it is stored and the caller can offer it again once channels have drained some. Null
    // samples are accepted only with zero frames.
    if (!m_user || m_dataEnded || (!samples && frames))
        result = ERR_INVALID_PARAM;
    else if (m_waiting.size() + count > most)
        result = ERR_MEMORY;
    else
        m_waiting.insert(m_waiting.end(), samples, samples + count);
    m_system->Log("Sound::writeData", Target(), {double(frames)}, "", result);
    return result;
}

Result Sound::endData()
{
    Guard guard(m_system);
    const Result result = m_user ? OK : ERR_INVALID_PARAM;
    // From here on writeData refuses more samples, and QueueUserData may queue a last piece
    // shorter than its usual minimum. Calling this again changes nothing.
    if (m_user)
        m_dataEnded = true;
    m_system->Log("Sound::endData", Target(), {}, "", result);
    return result;
}

// Counts only what has not yet been moved into OpenAL buffers. Frames already queued on a source
// are no longer included, though they may not have been heard yet.
Result Sound::getWaitingFrames(unsigned *frames)
{
    Guard guard(m_system);
    if (!frames || !m_user)
        return ERR_INVALID_PARAM;
    *frames = unsigned(m_waiting.size() / size_t(std::max(m_channels, 1)));
    return OK;
}

Result Sound::setMode(Mode mode)
{
    Guard guard(m_system);
    constexpr Mode kChangeable = MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_3D_HEADRELATIVE | MODE_3D_WORLDRELATIVE;
    // The four changeable flags are replaced as one set, while the rest, such as MODE_2D and
    // MODE_3D, stay as they were. A flag from the set that is missing in the argument is therefore
    // cleared.
    Mode next = m_mode & ~kChangeable;
    next |= mode & kChangeable;
    m_mode = next;
    m_system->Log("Sound::setMode", Target(), {double(mode)}, "", OK);
    return OK;
}

Result Sound::getMode(Mode *mode) { return HandOut(m_system, mode, m_mode); }

Result Sound::getLength(unsigned *milliseconds)
{
    Guard guard(m_system);
    if (!milliseconds)
        return ERR_INVALID_PARAM;
    *milliseconds = m_rate > 0 ? unsigned(uint64_t(m_frames) * 1000u / uint64_t(m_rate)) : 0u;
    return OK;
}

Result Sound::getDefaults(float *frequency, float *volume)
{
    // This lock is needed besides the one in HandOutEither, because float(m_rate) is evaluated
    // before that function is entered.
    Guard guard(m_system);
    return HandOutEither(m_system, frequency, float(m_rate), volume, 1.0f);
}

Result Sound::set3DMinMaxDistance(float minimum, float maximum)
{
    Guard guard(m_system);
    if (!ValidMinMax(minimum, maximum))
        return ERR_INVALID_PARAM;
    m_minDistance = minimum;
    m_maxDistance = maximum;
    return OK;
}

Result Sound::get3DMinMaxDistance(float *minimum, float *maximum)
{
    return HandOutEither(m_system, minimum, m_minDistance, maximum, m_maxDistance);
}

Result Sound::getName(char *name, int length)
{
    Guard guard(m_system);
    CopyName(m_name, name, length);
    return OK;
}

// ---- ChannelGroup ----

float ChannelGroup::EffectiveVolume() const { return m_master ? m_volume : m_volume * m_system->m_master->m_volume; }

// A group counts as paused if either it or the master is. The two flags are kept apart, so
// resuming the master leaves a group that was paused on its own still paused.
bool ChannelGroup::EffectivePaused() const { return m_paused || (!m_master && m_system->m_master->m_paused); }

// The master group reaches every channel, another group those it holds.
template <class Step>
void ChannelGroup::ForEachChannel(Step step)
{
    // Membership is not stored in the group: each channel points to its group, and the list is
    // found by scanning all channels of the system.
    for (const std::unique_ptr<Channel> &channel : m_system->m_channels)
        if (m_master || channel->m_group == this)
            step(*channel);
}

Result ChannelGroup::setVolume(float volume)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // The limited value is stored, while the log below records the number the caller passed. A
    // volume of 3 is logged as 3 but kept and played as 1.
    m_volume = PlayableVolume(volume);
    // Gain lives on each OpenAL source, so a new group volume is heard only once every channel it
    // reaches has recomputed its own. For the master that includes the channels of other groups.
    ForEachChannel([](Channel &channel) { channel.ApplyGain(); });
    m_system->Log("ChannelGroup::setVolume", "group " + m_name, {volume}, "", OK);
    return OK;
}

Result ChannelGroup::getVolume(float *volume)
{
    return HandOutAndTell(m_system, volume, m_volume,
                          [this] { m_system->Log("ChannelGroup::getVolume", "group " + m_name, {m_volume}, "", OK); });
}

Result ChannelGroup::setPaused(bool paused)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    m_paused = paused;
    // Each channel decides for itself: one that is paused on its own stays paused when the group
    // resumes.
    ForEachChannel([](Channel &channel) { channel.ApplyPaused(); });
    m_system->Log("ChannelGroup::setPaused", "group " + m_name, {paused ? 1.0 : 0.0}, "", OK);
    return OK;
}

Result ChannelGroup::getPaused(bool *paused) { return HandOut(m_system, paused, m_paused); }

Result ChannelGroup::stop()
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // Frees the channels but leaves the group's paused flag and volume, which apply to whatever is
    // played in it next.
    ForEachChannel([](Channel &channel) { channel.Free(); });
    m_system->Log("ChannelGroup::stop", "group " + m_name, {}, "", OK);
    return OK;
}

Result ChannelGroup::release()
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // The master stays, since other groups multiply by its volume and released groups hand their
    // channels to it.
    if (m_master) {
        m_system->Log("ChannelGroup::release", "group " + m_name, {}, "", ERR_INVALID_PARAM);
        return ERR_INVALID_PARAM;
    }
    m_system->Log("ChannelGroup::release", "group " + m_name, {}, "", OK);
    // The erase below destroys this object, so the system pointer is copied first and the log
    // entry, which needs m_name, is already written.
    System *const system = m_system;
    for (const std::unique_ptr<Channel> &channel : system->m_channels) {
        if (channel->m_group == this) {
            // Channels must move to the master before the group goes, or they would keep a
            // dangling pointer. Gain and pause are then recomputed, so a channel held only by this
            // group's pause starts again unless the master is paused too.
            channel->m_group = system->m_master.get();
            channel->ApplyGain();
            channel->ApplyPaused();
        }
    }
    auto &groups = system->m_groups;
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [this](const std::unique_ptr<ChannelGroup> &group) { return group.get() == this; }),
                 groups.end());
    return OK;  // this group is gone
}

Result ChannelGroup::getName(char *name, int length)
{
    Guard guard(m_system);
    CopyName(m_name, name, length);
    return OK;
}

Result ChannelGroup::getNumChannels(int *count)
{
    Guard guard(m_system);
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    // Counts busy channels whose group is exactly this one. For the master that leaves out
    // channels sitting in other groups, unlike ForEachChannel.
    for (const std::unique_ptr<Channel> &channel : m_system->m_channels)
        *count += channel->m_group == this && channel->IsBusy() ? 1 : 0;
    return OK;
}

// ---- Channel ----

std::string Channel::Target() const { return "channel " + std::to_string(m_index); }

// MODE_2D wins if a sound carries both flags, and a channel without a sound is not 3-D.
bool Channel::Is3D() const { return m_sound && (m_sound->m_mode & MODE_3D) != 0 && (m_sound->m_mode & MODE_2D) == 0; }

// The channel's own loop flags override the sound's, and the sound is asked only when the channel
// has neither. If both are set, looping wins.
bool Channel::Loops() const
{
    if (m_mode & MODE_LOOP_NORMAL)
        return true;
    if (m_mode & MODE_LOOP_OFF)
        return false;
    return m_sound && (m_sound->m_mode & MODE_LOOP_NORMAL) != 0;
}

bool Channel::IsBusy()
{
    if (!m_sound)
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED)
        return true;
    // A source that holds a sound but was never started is busy only while a pause, its own or its
    // group's, is what holds it back.
    if (state == AL_INITIAL)
        return m_paused || (m_group && m_group->EffectivePaused());
    if (m_sound->m_stream && !m_streamEnded)
        return true;  // an underrun: the next refill starts it again
    // The decoder has nothing more to give, but the channel stays busy as long as queued buffers
    // remain unplayed.
    if (m_sound->m_stream) {
        ALint queued = 0, processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        return queued > processed;
    }
    return false;
}

void Channel::Free()
{
    if (m_source) {
        // Rewinding leaves the source in its initial state: a stopped source would stay
        // stopped when the next sound starts on it.
        alSourceStop(m_source);
        // The order matters: OpenAL does not let the buffer of a playing source be changed, so the
        // source is stopped first. Setting the buffer to 0 then drops the whole queue, which frees
        // the stream buffers to be filled again.
        alSourceRewind(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
    }
    // Only what belongs to the sound is reset. Volume, group and the paused flag stay on the
    // channel.
    m_sound = nullptr;
    m_streamEnded = false;
    m_idleBuffers.clear();
}

void Channel::ApplyGain()
{
    const float group = m_group ? m_group->EffectiveVolume() : 1.0f;
    // The group's factor already contains the master's volume. A channel at 0.5 in a group at 0.5
    // under a master at 1 plays at 0.25.
    alSourcef(m_source, AL_GAIN, std::clamp(m_volume, 0.0f, 1.0f) * group);
}

void Channel::ApplyPaused()
{
    if (!m_sound)
        return;
    const bool paused = m_paused || (m_group && m_group->EffectivePaused());
    // The source's real state decides what to do. A stopped source is left alone, so lifting a
    // pause does not replay a sound that has finished, and a paused channel whose source is still
    // initial simply stays unstarted.
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING)
        alSourcePause(m_source);
    else if (!paused && (state == AL_PAUSED || state == AL_INITIAL))
        alSourcePlay(m_source);
}

void Channel::Apply3D()
{
    if (Is3D()) {
        const bool headRelative = (m_mode & MODE_3D_HEADRELATIVE) != 0;
        // The channel keeps the vectors as the caller gave them; only the copies sent to OpenAL go
        // through Handed, so get3DAttributes returns the original numbers.
        const Vector p = m_system->Handed(m_position);
        const Vector v = m_system->Handed(m_velocity);
        alSourcei(m_source, AL_SOURCE_RELATIVE, headRelative ? AL_TRUE : AL_FALSE);
        alSource3f(m_source, AL_POSITION, p.x, p.y, p.z);
        alSource3f(m_source, AL_VELOCITY, v.x, v.y, v.z);
        alSourcef(m_source, AL_REFERENCE_DISTANCE, m_minDistance);
        alSourcef(m_source, AL_MAX_DISTANCE, m_maxDistance);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, m_system->m_rolloffScale);
    } else {
        // A 2-D sound sits on the listener whatever the 3-D settings say.
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(m_source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        // Without roll-off, distance cannot change the gain of a 2-D sound. It has to be set each
        // time, because the source may have played a 3-D sound before.
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

void Channel::ApplyPitch()
{
    const int base = m_sound ? m_sound->m_rate : 0;
    if (base <= 0)
        return;
    // OpenAL takes a ratio, not a rate: 44100 asked of a 22050 Hz sound is a pitch of 2. The clamp
    // keeps the pitch above zero, so a frequency of zero or less plays at 1/1024 of normal speed.
    const float pitch = std::isfinite(m_frequency) ? m_frequency / float(base) : 1.0f;
    alSourcef(m_source, AL_PITCH, std::clamp(pitch, 1.0f / 1024.0f, 16.0f));
}

// Moves waiting samples from the sound into idle buffers and queues them, up to 4096 frames each.
// 10000 waiting frames fill three buffers with 4096, 4096 and 1808. Returns whether anything was
// queued; starting the source is left to the caller.
bool Channel::QueueUserData()
{
    Sound *const sound = m_sound;
    const size_t channels = size_t(m_streamChannels);
    bool queued = false;
    std::vector<int16_t> pcm;
    while (!m_idleBuffers.empty()) {
        const size_t waiting = sound->m_waiting.size() / channels;
        // 200 waiting frames stay where they are until more arrive or endData is called, after
        // which even a single frame is queued.
        if (waiting == 0 || (waiting < kUserStreamMinFrames && !sound->m_dataEnded))
            break;
        const size_t frames = std::min(waiting, kStreamFrames);
        pcm.assign(sound->m_waiting.begin(), sound->m_waiting.begin() + std::ptrdiff_t(frames * channels));
        // Samples leave the sound as soon as they are buffered, which makes room for writeData
        // under its limit.
        sound->m_waiting.erase(sound->m_waiting.begin(), sound->m_waiting.begin() + std::ptrdiff_t(frames * channels));
        const unsigned buffer = m_idleBuffers.back();
        m_idleBuffers.pop_back();
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                     ALsizei(pcm.size() * sizeof(int16_t)), m_streamRate);
        alSourceQueueBuffers(m_source, 1, &buffer);
        queued = true;
    }
    // Everything written has gone to the source: once it has played, the channel is free.
    if (sound->m_dataEnded && sound->m_waiting.empty())
        m_streamEnded = true;
    return queued;
}

void Channel::StartStream()
{
    if (m_sound->m_user) {
        alSourcei(m_source, AL_BUFFER, 0);
        // Looping must be off for a queue: a looping source replays its queue and never reports
        // buffers as processed, so nothing could be refilled.
        alSourcei(m_source, AL_LOOPING, AL_FALSE);
        m_streamEnded = false;
        m_streamChannels = m_sound->m_channels;
        m_streamRate = m_sound->m_rate;
        // All of the channel's stream buffers start out idle. Clearing AL_BUFFER above detached
        // them, which alBufferData requires.
        m_idleBuffers.assign(std::begin(m_streamBuffers), std::end(m_streamBuffers));
        QueueUserData();
        return;
    }
    Sound *const root = m_sound->StreamRoot();
    // The decoder belongs to the root sound, and a sub-sound plays its own link of that file; -1
    // stands for a sound that has no parent.
    const int link = m_sound->m_parent ? m_sound->m_subIndex : -1;
    OggStreamFile *const file = root->m_file.get();
    alSourcei(m_source, AL_BUFFER, 0);
    alSourcei(m_source, AL_LOOPING, AL_FALSE);
    // A missing file or a failed rewind marks the stream as ended, so the loop below queues
    // nothing.
    m_streamEnded = !file || !file->Rewind(link);
    // OpenAL places only mono sources in space, so a 3-D stream is read as one channel. Others are
    // read as one or two, the formats QueueStreamPiece can hand over.
    m_streamChannels = Is3D() ? 1 : std::max(1, std::min(m_sound->m_channels, 2));
    m_streamRate = m_sound->m_rate > 0 ? m_sound->m_rate : 22050;
    std::vector<int16_t> pcm;
    for (unsigned buffer : m_streamBuffers)
        if (m_streamEnded || !QueueStreamPiece(buffer, file, link, pcm))
            break;
}

// Decodes one piece into a buffer that must not be queued at the moment, and queues it. Returns
// false and marks the stream as ended when there was nothing to read.
bool Channel::QueueStreamPiece(unsigned buffer, OggStreamFile *file, int link, std::vector<int16_t> &pcm)
{
    pcm.resize(kStreamFrames * size_t(m_streamChannels));
    size_t frames = file->Read(pcm.data(), kStreamFrames, m_streamChannels);
    // A looping stream is topped up from its start within the same buffer, so there is no gap at
    // the seam. With 1000 frames left, the rest of the buffer asks for 3096 from the beginning.
    if (frames < kStreamFrames && Loops() && file->Rewind(link))
        frames += file->Read(pcm.data() + frames * size_t(m_streamChannels), kStreamFrames - frames, m_streamChannels);
    // A short last piece is still queued; the end is noticed only when a later read yields no
    // frames at all.
    if (frames == 0) {
        m_streamEnded = true;
        return false;
    }
    alBufferData(buffer, m_streamChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.data(),
                 ALsizei(frames * size_t(m_streamChannels) * sizeof(int16_t)), m_streamRate);
    alSourceQueueBuffers(m_source, 1, &buffer);
    return true;
}

// Has to run repeatedly while a stream plays: it takes back the buffers that have been played,
// fills them with new samples and restarts a source that ran dry. Sounds that are not streams need
// none of this.
void Channel::Refill()
{
    if (!m_sound || !m_sound->m_stream)
        return;
    if (m_sound->m_user) {
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        // A buffer must leave the queue before it can be filled again. User stream buffers wait in
        // the idle list, because there may be no samples for them yet.
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            m_idleBuffers.push_back(buffer);
        }
        QueueUserData();
        ALint state = AL_STOPPED, queued = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        const bool paused = m_paused || (m_group && m_group->EffectivePaused());
        // Checked after refilling, since playing an empty queue would stop again at once. A pause
        // on the channel or its group keeps the source from being started here.
        if ((state == AL_STOPPED || state == AL_INITIAL) && queued > 0 && !paused)
            alSourcePlay(m_source);  // ran dry while waiting for samples, or started empty
        return;
    }
    Sound *const root = m_sound->StreamRoot();
    OggStreamFile *const file = root->m_file.get();
    const int link = m_sound->m_parent ? m_sound->m_subIndex : -1;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    std::vector<int16_t> pcm;
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        // Once the stream has ended, played buffers are only taken off, so the queue drains and
        // IsBusy then reports the channel as free.
        if (!m_streamEnded && file)
            QueueStreamPiece(buffer, file, link, pcm);
    }
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
    const bool paused = m_paused || (m_group && m_group->EffectivePaused());
    if (state == AL_STOPPED && queued > 0 && !paused)
        alSourcePlay(m_source);  // the queue ran dry before the refill: go on
}

Result Channel::stop()
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    m_system->Log("Channel::stop", Target(), {}, "", OK);
    Free();
    return OK;
}

// A paused channel counts as playing. The call is logged even when there is no place for the
// answer and it returns an error.
Result Channel::isPlaying(bool *playing)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    const bool busy = IsBusy();
    if (playing)
        *playing = busy;
    m_system->Log("Channel::isPlaying", Target(), {busy ? 1.0 : 0.0}, "", OK);
    return playing ? OK : ERR_INVALID_PARAM;
}

Result Channel::setPaused(bool paused)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // The flag is kept even without a sound, when ApplyPaused does nothing.
    m_paused = paused;
    ApplyPaused();
    m_system->Log("Channel::setPaused", Target(), {paused ? 1.0 : 0.0}, "", OK);
    return OK;
}

Result Channel::getPaused(bool *paused) { return HandOut(m_system, paused, m_paused); }

Result Channel::setVolume(float volume)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    m_volume = PlayableVolume(volume);
    ApplyGain();
    m_system->Log("Channel::setVolume", Target(), {volume}, "", OK);
    return OK;
}

Result Channel::getVolume(float *volume)
{
    return HandOutAndTell(m_system, volume, m_volume,
                          [this] { m_system->Log("Channel::getVolume", Target(), {m_volume}, "", OK); });
}

Result Channel::setFrequency(float hertz)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    Result result = OK;
    // A frequency that is not finite leaves the old one in force but is still logged with its
    // error. Zero and negative values are accepted and limited in ApplyPitch.
    if (!std::isfinite(hertz))
        result = ERR_INVALID_PARAM;
    if (result == OK) {
        m_frequency = hertz;
        ApplyPitch();
    }
    m_system->Log("Channel::setFrequency", Target(), {hertz}, "", result);
    return result;
}

Result Channel::getFrequency(float *hertz)
{
    return HandOutAndTell(m_system, hertz, m_frequency,
                          [this] { m_system->Log("Channel::getFrequency", Target(), {m_frequency}, "", OK); });
}

// Either pointer may be null, which leaves that vector as it was. Both are checked before anything
// is stored, so a bad velocity does not let the position through.
Result Channel::set3DAttributes(const Vector *position, const Vector *velocity)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    const bool finite =
        (!position || (std::isfinite(position->x) && std::isfinite(position->y) && std::isfinite(position->z))) &&
        (!velocity || (std::isfinite(velocity->x) && std::isfinite(velocity->y) && std::isfinite(velocity->z)));
    Result result = finite ? OK : ERR_INVALID_PARAM;
    // Only a channel that holds a 2-D sound is refused; one without a sound stores the vectors.
    if (result == OK && m_sound && !Is3D())
        result = ERR_NEEDS3D;
    if (result == OK) {
        if (position)
            m_position = *position;
        if (velocity)
            m_velocity = *velocity;
        Apply3D();
    }
    std::vector<double> values;
    if (position)
        values.insert(values.end(), {position->x, position->y, position->z});
    if (velocity)
        values.insert(values.end(), {velocity->x, velocity->y, velocity->z});
    // Tells a reader of the log what the numbers are, since three values alone could be either
    // vector.
    const char *const which = position && velocity ? "position velocity"
                              : position           ? "position"
                              : velocity           ? "velocity"
                                                   : "";
    m_system->Log("Channel::set3DAttributes", Target(), std::move(values), which, result);
    return result;
}

Result Channel::get3DAttributes(Vector *position, Vector *velocity)
{
    Guard guard(m_system);
    if (position)
        *position = m_position;
    if (velocity)
        *velocity = m_velocity;
    m_system->Log("Channel::get3DAttributes", Target(), {}, "", OK);
    return OK;
}

Result Channel::set3DMinMaxDistance(float minimum, float maximum)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    const Result result = ValidMinMax(minimum, maximum) ? OK : ERR_INVALID_PARAM;
    if (result == OK) {
        m_minDistance = minimum;
        m_maxDistance = maximum;
        Apply3D();
    }
    m_system->Log("Channel::set3DMinMaxDistance", Target(), {minimum, maximum}, "", result);
    return result;
}

Result Channel::get3DMinMaxDistance(float *minimum, float *maximum)
{
    return HandOutEither(m_system, minimum, m_minDistance, maximum, m_maxDistance);
}

Result Channel::setMode(Mode mode)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // The loop pair and the 3-D pair are handled separately, and a pair not mentioned in the
    // argument keeps its setting.
    if (mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL)) {
        m_mode &= ~(MODE_LOOP_OFF | MODE_LOOP_NORMAL);
        m_mode |= mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL);
        // Streams must not loop at the source, because their queue would repeat. They follow the
        // flag when QueueStreamPiece reaches the end of the file.
        if (m_sound && !m_sound->m_stream)
            alSourcei(m_source, AL_LOOPING, Loops() ? AL_TRUE : AL_FALSE);
    }
    if (mode & (MODE_3D_HEADRELATIVE | MODE_3D_WORLDRELATIVE)) {
        m_mode &= ~(MODE_3D_HEADRELATIVE | MODE_3D_WORLDRELATIVE);
        // Head-relative wins when both flags are given, so the channel holds one of the two and
        // never both.
        m_mode |= (mode & MODE_3D_HEADRELATIVE) ? MODE_3D_HEADRELATIVE : MODE_3D_WORLDRELATIVE;
        Apply3D();
    }
    m_system->Log("Channel::setMode", Target(), {double(mode)}, "", OK);
    return OK;
}

Result Channel::getMode(Mode *mode)
{
    Guard guard(m_system);
    if (!mode)
        return ERR_INVALID_PARAM;
    *mode = m_mode | (m_sound ? m_sound->m_mode & (MODE_2D | MODE_3D) : 0);
    return OK;
}

Result Channel::setChannelGroup(ChannelGroup *group)
{
    Guard guard(m_system);
    m_system->MakeCurrent();
    // Null means the master group. The new group may differ in volume and pause, so both are
    // applied again at once.
    m_group = group ? group : m_system->m_master.get();
    ApplyGain();
    ApplyPaused();
    m_system->Log("Channel::setChannelGroup", Target(), {}, m_group ? m_group->m_name : "", OK);
    return OK;
}

Result Channel::getChannelGroup(ChannelGroup **group) { return HandOut(m_system, group, m_group); }

Result Channel::setUserData(void *data)
{
    Guard guard(m_system);
    m_userData = data;
    // The log holds numbers as doubles, so the pointer is recorded by its address, exact up to 2
    // to the power 53.
    m_system->Log("Channel::setUserData", Target(), {double(reinterpret_cast<uintptr_t>(data))}, "", OK);
    return OK;
}

Result Channel::getUserData(void **data) { return HandOut(m_system, data, m_userData); }

Result Channel::getAudibility(float *audibility)
{
    Guard guard(m_system);
    if (!audibility)
        return ERR_INVALID_PARAM;
    // Estimates loudness from the stored settings, not from the samples: channel volume times
    // group volume, and zero when the channel is not busy.
    float level = IsBusy() ? std::clamp(m_volume, 0.0f, 1.0f) * (m_group ? m_group->EffectiveVolume() : 1.0f) : 0.0f;
    if (level > 0.0f && Is3D()) {
        Vector from = m_position;
        // A head-relative position is already measured from the listener. Otherwise the listener's
        // position is subtracted: a sound at (4, 4, 0) heard from (1, 0, 0) is (3, 4, 0) away, a
        // distance of 5.
        if ((m_mode & MODE_3D_HEADRELATIVE) == 0) {
            from.x -= m_system->m_listener[0].x;
            from.y -= m_system->m_listener[0].y;
            from.z -= m_system->m_listener[0].z;
        }
        const float distance = std::sqrt(from.x * from.x + from.y * from.y + from.z * from.z);
        level *= m_system->Roll(distance, m_minDistance, m_maxDistance);
    }
    *audibility = level;
    return OK;
}

Result Channel::getIndex(int *index)
{
    if (!index)
        return ERR_INVALID_PARAM;
    *index = m_index;
    return OK;
}

Result Channel::getCurrentSound(Sound **sound) { return HandOut(m_system, sound, m_sound); }

}  // namespace snd
