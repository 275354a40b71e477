/*
 * Plays sounds through OpenAL on a fixed set of channels, each with its own source: memory sounds
 * are decoded whole into buffers, files are streamed. Work on OpenAL is done under one
 * process-wide lock with the system's own context made current. Outside loopback output a thread
 * opens queued files and refills streams, and with no device it also renders into a scratch buffer
 * so that time passes. In loopback output update() and RenderLoopback do that work when called.
 * init has to come before sounds are made, and close undoes it all.
 */
#include "host/sound/sound_system.h"

#include "host/os/path.h"
#include "host/sound/sound_decoder.h"
#include "host/sound/sound_lock.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace snd {

namespace {

// Guarded by SoundMutex. A System copies these when it is constructed, so a later change reaches
// only systems made after it.
CreateOptions g_createOptions;

// Looked up at run time because it belongs to an OpenAL extension; the result is null where the
// library lacks it, so it has to be checked before use.
LPALCLOOPBACKOPENDEVICESOFT LoopbackOpen()
{
    return reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
}

LPALCRENDERSAMPLESSOFT LoopbackRender()
{
    return reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
}

}  // namespace

// Made on first use, so it is ready whatever the order of static initialization. It is recursive
// because locked methods call one another, as init calls set3DSettings.
std::recursive_mutex &SoundMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void SetCreateOptions(const CreateOptions &options)
{
    std::lock_guard<std::recursive_mutex> lock(SoundMutex());
    g_createOptions = options;
}

CreateOptions GetCreateOptions()
{
    std::lock_guard<std::recursive_mutex> lock(SoundMutex());
    return g_createOptions;
}

// Holds the process-wide lock and makes the system's context the current one: several systems
// (the game's and a second front end) may live side by side.
class System::Lock {
public:
    // The member takes the mutex before the body runs, so the context is switched under the lock.
    // The current context is shared by the whole process, which is why the lock has to be held for
    // as long as OpenAL is used.
    explicit Lock(System *system) : m_lock(SoundMutex()) { system->MakeCurrent(); }

private:
    std::lock_guard<std::recursive_mutex> m_lock;
};

// Does nothing while no output is open, so a Lock can be taken before init and after close.
void System::MakeCurrent()
{
    if (m_context && alcGetCurrentContext() != static_cast<ALCcontext *>(m_context))
        alcMakeContextCurrent(static_cast<ALCcontext *>(m_context));
}

// Opens no output yet; that is left to init. The caller ends the system with release(), not with
// delete.
Result System_Create(System **system)
{
    if (!system)
        return ERR_INVALID_PARAM;
    *system = new System();
    return OK;
}

System::System() : m_options(GetCreateOptions())
{
    m_requestedOutput = m_options.output;
    m_log.SetEnabled(m_options.callLog);
}

// Closes nothing itself: release() calls close() first. That order matters, since destroying a
// std::thread that is still joinable ends the program.
System::~System() = default;

void System::Log(const char *name, std::string target, std::vector<double> values, std::string text, Result result)
{
    m_log.Add(name, std::move(target), std::move(values), std::move(text), result);
}

namespace {

// The sound libraries say on the standard error why a device would not open (ALSA's and OpenAL's
// own lines, several per try); the game says it once in its own words. Held while the default
// device is tried.
class QuietStandardError {
public:
    QuietStandardError()
    {
        // Text already buffered has to reach the real standard error before the descriptor is
        // turned away. The change holds for the whole process, so other threads are silenced
        // meanwhile too.
        std::fflush(stderr);
        const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink < 0)
            return;
        // The old target is copied before it is replaced; if the copy fails, standard error stays
        // as it is, because it could not be put back. The close-on-exec flag keeps the copy out of
        // child programs.
        m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_saved >= 0)
            dup2(sink, STDERR_FILENO);
        // Descriptor 2 now refers to /dev/null by itself, so the first descriptor is no longer
        // needed.
        close(sink);
    }
    ~QuietStandardError()
    {
        if (m_saved < 0)
            return;
        // Whatever was buffered during the quiet time is flushed into /dev/null first; otherwise
        // it would appear after the restore.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved = -1;
};

}  // namespace

// Tries the default device when the request is Auto, and falls back to the loopback renderer if
// that gives no device or no context. m_output records what was obtained, so an Auto request that
// fell back reads NoSound afterwards.
Result System::OpenOutput()
{
    const int rate = std::clamp(m_options.sampleRate, 8000, 192000);
    // The channels must exist already, as their count sizes the request. 32 channels ask for 33
    // mono and 33 stereo sources, since a channel may play either kind.
    const int sources = int(m_channels.size()) + 1;
    if (m_requestedOutput == Output::Auto) {
        ALCdevice *device = nullptr;
        {
            // The inner block ends the silence as soon as the device has been tried.
            const QuietStandardError quiet;
            device = alcOpenDevice(nullptr);
        }
        if (device) {
            const ALCint attributes[] = {ALC_MONO_SOURCES, sources, ALC_STEREO_SOURCES, sources, 0};
            if (ALCcontext *const context = alcCreateContext(device, attributes)) {
                m_device = device;
                m_context = context;
                m_output = Output::Auto;
                ALCint frequency = 0;
                alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
                // The device runs at a rate of its own; the configured one only stands in when
                // none is reported.
                m_sampleRate = frequency > 0 ? frequency : rate;
                return OK;
            }
            alcCloseDevice(device);
        }
    }
    // The loopback renderer serves the tests and, with nothing rendered to a device, the
    // silent output; it needs no sound hardware at all.
    const LPALCLOOPBACKOPENDEVICESOFT open = LoopbackOpen();
    if (!open)
        return ERR_OUTPUT_INIT;
    ALCdevice *const device = open(nullptr);
    if (!device)
        return ERR_OUTPUT_INIT;
    // A loopback device has no format of its own and must be told one. Stereo floats match the two
    // values per frame that RenderLoopback and ThreadMain make room for.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 rate,
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 sources,
                                 ALC_STEREO_SOURCES,
                                 sources,
                                 0};
    ALCcontext *const context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return ERR_OUTPUT_INIT;
    }
    m_device = device;
    m_context = context;
    m_output = m_requestedOutput == Output::Loopback ? Output::Loopback : Output::NoSound;
    m_sampleRate = rate;
    return OK;
}

// The context must stop being current before it is destroyed, and be destroyed before its device
// closes. Both handles are cleared, so a second call, or one after a half-finished open, does no
// harm.
void System::CloseOutput()
{
    if (m_context) {
        if (alcGetCurrentContext() == static_cast<ALCcontext *>(m_context))
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext *>(m_context));
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(static_cast<ALCdevice *>(m_device));
        m_device = nullptr;
    }
}

// Builds the channels, opens the output, gives each channel its source and stream buffers, then
// starts the thread. A failure on the way is undone, so init can be tried again; calling it on a
// running system returns ERR_INITIALIZED and leaves that system alone.
Result System::init(int maxChannels, uint32_t flags, void *)
{
    Lock lock(this);
    Result result = OK;
    if (m_initialized)
        result = ERR_INITIALIZED;
    else if (maxChannels <= 0 || maxChannels > kMaxChannels)
        result = ERR_INVALID_PARAM;
    if (result == OK) {
        m_rightHanded = (flags & INIT_3D_RIGHTHANDED) != 0;
        // Made before the output is opened, because OpenOutput counts them.
        for (int i = 0; i < maxChannels; ++i)
            m_channels.push_back(std::unique_ptr<Channel>(new Channel(this, i)));
        result = OpenOutput();
    }
    if (result == OK) {
        // The Lock above found no context to switch to; the new one has to be made current before
        // the first OpenAL call.
        MakeCurrent();
        // OpenAL keeps an error until it is read, so an old one is cleared here lest the checks
        // below blame it on a new source.
        alGetError();
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        for (const std::unique_ptr<Channel> &channel : m_channels) {
            ALuint source = 0;
            alGenSources(1, &source);
            if (alGetError() != AL_NO_ERROR) {
                result = ERR_OUTPUT_INIT;
                break;
            }
            channel->m_source = source;
            alGenBuffers(Channel::kStreamBuffers, channel->m_streamBuffers);
            if (alGetError() != AL_NO_ERROR) {
                result = ERR_OUTPUT_INIT;
                break;
            }
        }
    }
    if (result == OK) {
        m_master.reset(new ChannelGroup(this, "master", true));
        // Has to be set before the two calls below, which refuse an uninitialized system. They
        // take the lock again, which the recursive mutex allows.
        m_initialized = true;
        set3DSettings(1.0f, 1.0f, 1.0f);
        set3DListenerAttributes(0, &m_listener[0], &m_listener[1], &m_listener[2], &m_listener[3]);
        // Drops the entries those setup calls left, so the log starts with init itself.
        m_log.Clear();
        // In loopback output time moves only when the caller renders or updates, so no thread may
        // run beside it.
        if (m_output != Output::Loopback) {
            m_stopThread = false;
            m_thread = std::thread(&System::ThreadMain, this);
        }
    } else if (result != ERR_INITIALIZED) {
        // The loop above may have stopped part way, or never run; the checks pass over channels
        // that got no source or buffers.
        for (const std::unique_ptr<Channel> &channel : m_channels) {
            if (channel->m_source)
                alDeleteSources(1, &channel->m_source);
            if (channel->m_streamBuffers[0])
                alDeleteBuffers(Channel::kStreamBuffers, channel->m_streamBuffers);
        }
        m_channels.clear();
        CloseOutput();
    }
    Log("System::init", "", {double(maxChannels), double(flags)}, "", result);
    return result;
}

Result System::close()
{
    // Joined before the Lock below is taken: the thread needs the mutex to see the flag and leave
    // its loop, so joining with the mutex held would never end.
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::recursive_mutex> lock(SoundMutex());
            m_stopThread = true;
        }
        // Cuts short the thread's wait of up to 10 milliseconds.
        m_wake.notify_all();
        m_thread.join();
    }
    Lock lock(this);
    if (!m_initialized)
        return ERR_UNINITIALIZED;
    Log("System::close", "", {}, "", OK);
    // Channels let go of their sounds before the sounds are deleted, and everything that lives in
    // the context goes before CloseOutput.
    for (const std::unique_ptr<Channel> &channel : m_channels)
        channel->Free();
    // Opens that never reached the thread are dropped with their sounds.
    m_openQueue.clear();
    m_pendingLoopbackOpens.clear();
    // ReleaseSound takes the sound out of m_sounds, which is what ends this loop. With the thread
    // joined no sound is in its hands, so each one is deleted at once.
    while (!m_sounds.empty())
        ReleaseSound(m_sounds.back());
    for (const std::unique_ptr<Channel> &channel : m_channels) {
        // A source goes before its buffers, since OpenAL will not delete a buffer still attached
        // to a source.
        alDeleteSources(1, &channel->m_source);
        alDeleteBuffers(Channel::kStreamBuffers, channel->m_streamBuffers);
    }
    m_channels.clear();
    m_groups.clear();
    m_master.reset();
    CloseOutput();
    m_initialized = false;
    return OK;
}

// Deletes the object itself: neither the pointer nor any channel, group or sound got from it may
// be used afterwards.
Result System::release()
{
    if (m_initialized)
        close();
    delete this;
    return OK;
}

Result System::update()
{
    Lock lock(this);
    if (!m_initialized) {
        Log("System::update", "", {}, "", ERR_UNINITIALIZED);
        return ERR_UNINITIALIZED;
    }
    if (m_output == Output::Loopback) {
        std::vector<Sound *> due;
        for (auto it = m_pendingLoopbackOpens.begin(); it != m_pendingLoopbackOpens.end();) {
            // The latency counts updates: a sound created with 2 stays LOADING through the first
            // update and is opened in the second.
            if (--(*it)->m_latency <= 0) {
                due.push_back(*it);
                it = m_pendingLoopbackOpens.erase(it);
            } else {
                ++it;
            }
        }
        for (Sound *const sound : due)
            FinishOpen(sound, OpenStreamFile(sound));
    }
    RefillStreams();
    // Channels that still hold a sound but are no longer busy let it go here. ThreadMain's loop
    // has no such pass, so update() has to be called regularly.
    for (const std::unique_ptr<Channel> &channel : m_channels)
        if (channel->m_sound && !channel->IsBusy())
            channel->Free();
    Log("System::update", "", {}, "", OK);
    return OK;
}

Result System::createSound(const char *nameOrData, Mode mode, CreateSoundExInfo *exinfo, Sound **sound)
{
    return CreateSoundCommon(nameOrData, "System::createSound", mode, exinfo, sound, (mode & MODE_CREATESTREAM) != 0);
}

Result System::createStream(const char *nameOrData, Mode mode, CreateSoundExInfo *exinfo, Sound **sound)
{
    return CreateSoundCommon(nameOrData, "System::createStream", mode | MODE_CREATESTREAM, exinfo, sound, true);
}

// Sorts a request into one of four ways: a memory sound, a user stream, a plain file (refused) or
// a file stream. Each outcome is logged, and the caller's pointer is null after a failure if one
// was given.
Result System::CreateSoundCommon(const char *name, const char *what, Mode mode, CreateSoundExInfo *exinfo, Sound **out,
                                 bool stream)
{
    Lock lock(this);
    const bool memory = (mode & MODE_OPENMEMORY) != 0;
    const bool user = stream && (mode & MODE_OPENUSER) != 0;
    // For a memory sound the name points at raw bytes with no end mark, so it must not be read as
    // a string.
    const std::string label = memory ? "(memory)" : (name ? name : user ? "(user)" : "");
    Result result = OK;
    if (!out)
        result = ERR_INVALID_PARAM;
    else
        *out = nullptr;
    if (result == OK && !m_initialized)
        result = ERR_UNINITIALIZED;
    // A user stream needs no name. The size field shows whether the caller's structure has the
    // layout expected here.
    if (result == OK && ((!name && !user) || (exinfo && exinfo->cbsize != kCreateSoundExInfoSize)))
        result = ERR_INVALID_PARAM;
    if (result == OK && memory && (stream || !exinfo))
        result = ERR_INVALID_PARAM;  // memory streams are not offered
    if (result == OK && memory) {
        result = CreateMemorySound(name, mode, *exinfo, out);
    } else if (result == OK && user) {
        // Without the extra info both values are 0 and the request is refused, as a user stream
        // has no file to take them from.
        const int channels = exinfo ? exinfo->numchannels : 0;
        const int rate = exinfo ? exinfo->defaultfrequency : 0;
        if (channels < 1 || channels > 2 || rate < kMinUserStreamRate || rate > kMaxUserStreamRate) {
            result = ERR_INVALID_PARAM;
        } else {
            // The non-blocking flag is dropped because there is nothing to open.
            Sound *const sound = new Sound(this, label, mode & ~MODE_NONBLOCKING, true);
            sound->m_user = true;
            // Only a mono source can be placed in 3-D.
            sound->m_channels = (mode & MODE_2D) == 0 && (mode & MODE_3D) ? 1 : channels;
            sound->m_rate = rate;
            // A stereo stream asked for in 3-D wants 1 channel but brings 2, and is refused rather
            // than folded. It is not in m_sounds yet, so a plain delete is enough.
            if (sound->m_channels != channels) {
                delete sound;
                result = ERR_INVALID_PARAM;
            } else {
                m_sounds.push_back(sound);
                *out = sound;
            }
        }
    } else if (result == OK && !stream) {
        result = ERR_FORMAT;  // files are streamed; only memory sounds are decoded whole
    } else if (result == OK) {
        Sound *const sound = new Sound(this, label, mode, true);
        // Resolved now and kept in the sound, because the open may come after the caller's string
        // is gone.
        sound->m_realPath = OsResolvePath(name);
        m_sounds.push_back(sound);
        *out = sound;
        if ((mode & MODE_NONBLOCKING) == 0) {
            // Read with the lock held, so other sound calls wait until a blocking open is done.
            const Result opened = OpenStreamFile(sound);
            FinishOpen(sound, opened);
            if (opened != OK) {
                ReleaseSound(sound);
                *out = nullptr;
                result = opened;
            }
        } else {
            // A non-blocking call returns OK even if the open fails, be it later or at once under
            // loopback with no latency. The failure shows only in the sound's open state.
            sound->m_openState = OPENSTATE_LOADING;
            if (m_output == Output::Loopback) {
                sound->m_latency = m_options.openLatencyUpdates;
                if (sound->m_latency <= 0)
                    FinishOpen(sound, OpenStreamFile(sound));
                else
                    m_pendingLoopbackOpens.push_back(sound);
            } else {
                // The thread sees the sound only once this call has let go of the lock, by which
                // time it is fully set up.
                m_openQueue.push_back(sound);
                m_wake.notify_all();
            }
        }
    }
    Log(what, "", {double(mode), exinfo ? double(exinfo->length) : 0.0}, label, result);
    return result;
}

namespace {

// The layout the mixer plays: one channel for a sound placed in 3-D (only a mono buffer can be
// placed), at most two otherwise.
void FitChannels(PcmData &pcm, Mode mode)
{
    // Anything not marked 2-D is made mono, even without the 3-D flag: a stereo frame of 100 and
    // 300 becomes 200. In 2-D, six channels keep their first two.
    const int wanted = (mode & MODE_2D) == 0 ? 1 : std::min(pcm.channels, 2);
    if (pcm.channels == wanted)
        return;
    // Frames() divides by the channel count, so pcm.channels may change only after the conversion.
    std::vector<int16_t> fitted(pcm.Frames() * size_t(wanted));
    ConvertChannels(pcm.samples.data(), pcm.channels, pcm.Frames(), fitted.data(), wanted);
    pcm.samples = std::move(fitted);
    pcm.channels = wanted;
}

// The links one after another in the first link's channels, played at the first link's rate
// as a streamed chain is.
PcmData JoinLinks(const std::vector<PcmData> &links)
{
    // Needs at least one link, which a successful DecodeMemoryOggLinks ensures by refusing files
    // with no frames. Nothing is resampled: after a first link at 44100 Hz, one at 22050 Hz plays
    // twice as fast here, while its own sub-sound keeps its rate.
    PcmData whole;
    whole.channels = links.front().channels;
    whole.rate = links.front().rate;
    for (const PcmData &link : links) {
        const size_t at = whole.samples.size();
        // The space must exist before the conversion writes to it, and growing may move the
        // samples, so their address is taken afterwards.
        whole.samples.resize(at + link.Frames() * size_t(whole.channels));
        ConvertChannels(link.samples.data(), link.channels, link.Frames(), whole.samples.data() + at, whole.channels);
    }
    return whole;
}

}  // namespace

// Tries the bytes as an Ogg Vorbis chain first, which yields a joined sound with one sub-sound per
// link; other formats yield a single sound with none. Only ERR_FORMAT leads to the second try, as
// running out of memory says nothing about the format. The samples are copied into OpenAL buffers,
// so the caller's bytes are not needed after the return.
Result System::CreateMemorySound(const char *data, Mode mode, const CreateSoundExInfo &exinfo, Sound **out)
{
    std::vector<PcmData> links;
    PcmData whole;
    Result result = OK;
    try {
        result = DecodeMemoryOggLinks(data, exinfo.length, links);
        if (result == OK) {
            // Fitted before joining, so that the first link already has the channel count the
            // whole sound is to have.
            for (PcmData &link : links)
                FitChannels(link, mode);
            whole = JoinLinks(links);
        } else if (result == ERR_FORMAT) {
            // Not an Ogg Vorbis file that decodes link by link: one sound, as far as it reads.
            result = DecodeMemorySound(data, exinfo.length, whole);
            if (result == OK)
                FitChannels(whole, mode);
        }
    } catch (const std::bad_alloc &) {
        result = ERR_MEMORY;
    }
    if (result != OK)
        return result;
    // Clears older errors, so the one check after all buffers are filled speaks for these alone.
    alGetError();
    const auto make = [&](std::string name, const PcmData &pcm) {
        Sound *const sound = new Sound(this, std::move(name), mode, false);
        sound->m_channels = pcm.channels;
        sound->m_rate = pcm.rate;
        sound->m_frames = pcm.Frames();
        alGenBuffers(1, &sound->m_buffer);
        // FitChannels has left one or two channels, so these two formats are enough. The longest
        // sound, 28800000 stereo frames, is 115200000 bytes and fits ALsizei.
        alBufferData(sound->m_buffer, pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.samples.data(),
                     ALsizei(pcm.samples.size() * sizeof(int16_t)), pcm.rate);
        return sound;
    };
    Sound *const sound = make("(memory)", whole);
    // Each sub-sound has a buffer of its own beside the joined one, so a chain is held twice.
    // Sub-sounds belong to their parent and are not entered in m_sounds.
    for (size_t link = 0; link < links.size(); ++link) {
        Sound *const sub = make("(memory)#" + std::to_string(link), links[link]);
        sub->m_parent = sound;
        sub->m_subIndex = int(link);
        sound->m_subSounds.push_back(sub);
    }
    if (alGetError() != AL_NO_ERROR) {
        delete sound;  // and its sub-sounds
        return ERR_MEMORY;
    }
    m_sounds.push_back(sound);
    *out = sound;
    return OK;
}

// Makes no OpenAL call and changes only the sound's file, which lets the thread run it without the
// lock. The file is handed over only once it is open; after a failure the sound has none.
Result System::OpenStreamFile(Sound *sound)
{
    std::unique_ptr<OggStreamFile> file = std::make_unique<OggStreamFile>();
    // A file of the game's data that cannot be opened has been named by the open.
    const Result result = file->Open(sound->m_realPath);
    if (result != OK)
        return result;
    sound->m_file = std::move(file);
    return OK;
}

// Turns the result of an open into a playable or failed sound, for blocking, loopback and threaded
// opens alike. It has to run under the lock, as it changes what playSound looks at.
void System::FinishOpen(Sound *sound, Result result)
{
    if (result != OK || !sound->m_file) {
        sound->m_file.reset();
        sound->m_openState = OPENSTATE_ERROR;
        return;
    }
    const int links = sound->m_file->GetLinkCount();
    // The whole stream takes its layout and rate from the first link, with at most two channels.
    sound->m_channels = std::min(sound->m_file->GetLinkChannels(0), 2);
    sound->m_rate = sound->m_file->GetLinkRate(0);
    // The frame count is -1 when it is not known; converted to size_t unchecked, that would become
    // an enormous length.
    sound->m_frames = size_t(std::max<int64_t>(sound->m_file->GetTotalFrames(), 0));
    for (int link = 0; link < links; ++link) {
        // The sub-sounds get no file of their own; playSound looks for it at the stream's root.
        Sound *const sub = new Sound(this, sound->m_name + "#" + std::to_string(link), sound->m_mode, true);
        sub->m_parent = sound;
        sub->m_subIndex = link;
        sub->m_channels = std::min(sound->m_file->GetLinkChannels(link), 2);
        sub->m_rate = sound->m_file->GetLinkRate(link);
        sub->m_frames = size_t(std::max<int64_t>(sound->m_file->GetLinkFrames(link), 0));
        sound->m_subSounds.push_back(sub);
    }
    // Set last, when channels, rate and sub-sounds are all in place.
    sound->m_openState = OPENSTATE_READY;
}

// Goes by the stream's root, so it also stops channels playing a sub-sound of the same file.
void System::StopChannelsOf(Sound *root)
{
    for (const std::unique_ptr<Channel> &channel : m_channels)
        if (channel->m_sound && channel->m_sound->StreamRoot() == root)
            channel->Free();
}

// Stops the sound, takes it off every list that could still lead to it, then deletes it or leaves
// that to the thread. The pointer is dead to the caller in both cases.
void System::ReleaseSound(Sound *sound)
{
    StopChannelsOf(sound);
    // The pass above compares stream roots, this one the sound itself; a channel is freed if
    // either matches.
    for (const std::unique_ptr<Channel> &channel : m_channels)
        if (channel->m_sound == sound)
            channel->Free();
    m_sounds.erase(std::remove(m_sounds.begin(), m_sounds.end(), sound), m_sounds.end());
    m_pendingLoopbackOpens.erase(std::remove(m_pendingLoopbackOpens.begin(), m_pendingLoopbackOpens.end(), sound),
                                 m_pendingLoopbackOpens.end());
    m_openQueue.erase(std::remove(m_openQueue.begin(), m_openQueue.end(), sound), m_openQueue.end());
    if (sound->m_inWorker) {
        // The thread has the file in hand; it deletes the sound when it is done.
        sound->m_releaseRequested = true;
        return;
    }
    delete sound;
}

Result System::createChannelGroup(const char *name, ChannelGroup **group)
{
    Lock lock(this);
    Result result = OK;
    if (!group || !name)
        result = ERR_INVALID_PARAM;
    else if (!m_initialized)
        result = ERR_UNINITIALIZED;
    if (result == OK) {
        // Held by pointer, so the address given to the caller stays good when more groups are
        // added. The system owns the group, and close() ends it.
        m_groups.push_back(std::unique_ptr<ChannelGroup>(new ChannelGroup(this, name, false)));
        *group = m_groups.back().get();
    } else if (group) {
        *group = nullptr;
    }
    Log("System::createChannelGroup", "", {}, name ? name : "", result);
    return result;
}

// Outside the time between init and close there is no master group: the caller gets null and
// ERR_UNINITIALIZED.
Result System::getMasterChannelGroup(ChannelGroup **group)
{
    Lock lock(this);
    if (!group)
        return ERR_INVALID_PARAM;
    *group = m_master.get();
    return m_master ? OK : ERR_UNINITIALIZED;
}

// Chooses a channel, clears it of its last sound, sets it to the new sound's defaults and starts
// it. On failure the caller's channel pointer is set to null.
Result System::playSound(int channelIndex, Sound *sound, bool paused, Channel **channel)
{
    Lock lock(this);
    Result result = OK;
    Channel *chosen = nullptr;
    // A sound still loading gives ERR_NOTREADY, so the caller can try again; one whose open failed
    // gives ERR_FORMAT. A file stream also needs its root's open file and, when played whole, at
    // least one link.
    if (!m_initialized)
        result = ERR_UNINITIALIZED;
    else if (!sound || channelIndex < CHANNEL_FREE || channelIndex >= int(m_channels.size()))
        result = ERR_INVALID_PARAM;
    else if (sound->m_openState != OPENSTATE_READY ||
             (sound->m_stream && !sound->m_user && !sound->StreamRoot()->m_file))
        result = sound->m_openState == OPENSTATE_LOADING ? ERR_NOTREADY : ERR_FORMAT;
    else if (sound->m_stream && !sound->m_user && !sound->m_parent && sound->m_subSounds.empty())
        result = ERR_FORMAT;
    if (result == OK) {
        if (channelIndex != CHANNEL_FREE) {
            // A channel named by index is taken even if it is busy, and what it plays is cut off.
            chosen = m_channels[size_t(channelIndex)].get();
        } else {
            for (const std::unique_ptr<Channel> &candidate : m_channels) {
                if (!candidate->IsBusy()) {
                    chosen = candidate.get();
                    break;
                }
            }
            if (!chosen) {
                // Every channel busy: the one playing longest gives way.
                chosen = m_channels.front().get();
                // Start orders only grow, so the smallest is the oldest: of 7, 5 and 9 the channel
                // with 5 is taken.
                for (const std::unique_ptr<Channel> &candidate : m_channels)
                    if (candidate->m_startOrder < chosen->m_startOrder)
                        chosen = candidate.get();
            }
        }
        // A stream has one reading position: it plays on one channel at a time.
        if (sound->m_stream)
            StopChannelsOf(sound->StreamRoot());
        // The choice was made before the stream's old channel was stopped, so a stream played
        // again may move to another channel.
        chosen->Free();
        // Group, user data, volume, place and the rest are all set anew, so nothing of the
        // channel's last sound carries over.
        chosen->m_sound = sound;
        chosen->m_group = m_master.get();
        chosen->m_userData = nullptr;
        chosen->m_paused = paused;
        chosen->m_volume = 1.0f;
        chosen->m_frequency = float(sound->m_rate);
        chosen->m_position = Vector{0, 0, 0};
        chosen->m_velocity = Vector{0, 0, 0};
        chosen->m_minDistance = sound->m_minDistance;
        chosen->m_maxDistance = sound->m_maxDistance;
        // Only the looping and head-relative or world-relative bits pass to the channel; the rest
        // concern how the sound was opened.
        chosen->m_mode =
            sound->m_mode & (MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_3D_HEADRELATIVE | MODE_3D_WORLDRELATIVE);
        chosen->m_startOrder = ++m_playOrder;
        alSourcef(chosen->m_source, AL_SEC_OFFSET, 0.0f);
        chosen->Apply3D();
        chosen->ApplyGain();
        chosen->ApplyPitch();
        if (sound->m_stream) {
            chosen->StartStream();
        } else {
            alSourcei(chosen->m_source, AL_BUFFER, ALint(sound->m_buffer));
            alSourcei(chosen->m_source, AL_LOOPING, chosen->Loops() ? AL_TRUE : AL_FALSE);
        }
        // Comes last, once the source has its settings and its data.
        chosen->ApplyPaused();
    }
    if (channel)
        *channel = chosen;
    Log("System::playSound", chosen ? chosen->Target() : "", {double(channelIndex), paused ? 1.0 : 0.0},
        sound ? sound->m_name : "", result);
    return result;
}

// Gives the channel whether it plays or not. It belongs to the system and is gone after close().
Result System::getChannel(int index, Channel **channel)
{
    Lock lock(this);
    if (!channel || index < 0 || index >= int(m_channels.size()))
        return ERR_INVALID_PARAM;
    *channel = m_channels[size_t(index)].get();
    return OK;
}

Result System::getChannelsPlaying(int *count)
{
    Lock lock(this);
    if (!count)
        return ERR_INVALID_PARAM;
    *count = 0;
    for (const std::unique_ptr<Channel> &channel : m_channels)
        *count += channel->IsBusy() ? 1 : 0;
    return OK;
}

Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    Lock lock(this);
    Result result = OK;
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!m_initialized)
        result = ERR_UNINITIALIZED;
    else if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f) ||
             !std::isfinite(dopplerScale) || !std::isfinite(distanceFactor) || !std::isfinite(rolloffScale))
        result = ERR_INVALID_PARAM;
    if (result == OK) {
        m_dopplerScale = dopplerScale;
        m_distanceFactor = distanceFactor;
        m_rolloffScale = rolloffScale;
        alDopplerFactor(dopplerScale);
        // The factor is units per metre: with 3.28 for feet, sound travels about 1126 units a
        // second.
        alSpeedOfSound(343.3f * distanceFactor);
        // Channels already in use have to take up the new settings as well.
        for (const std::unique_ptr<Channel> &channel : m_channels)
            channel->Apply3D();
    }
    Log("System::set3DSettings", "", {dopplerScale, distanceFactor, rolloffScale}, "", result);
    return result;
}

Result System::get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale)
{
    Lock lock(this);
    if (dopplerScale)
        *dopplerScale = m_dopplerScale;
    if (distanceFactor)
        *distanceFactor = m_distanceFactor;
    if (rolloffScale)
        *rolloffScale = m_rolloffScale;
    return OK;
}

// (1, 2, 3) becomes (1, 2, -3) in a left-handed system. Positions, velocities and directions all
// have to pass through here, or they would disagree with one another.
Vector System::Handed(const Vector &v) const
{
    // OpenAL is right-handed; the default (left-handed) system turns z around.
    return m_rightHanded ? v : Vector{v.x, v.y, -v.z};
}

Result System::set3DListenerAttributes(int listener, const Vector *position, const Vector *velocity,
                                       const Vector *forward, const Vector *up)
{
    Lock lock(this);
    Result result = OK;
    if (!m_initialized)
        result = ERR_UNINITIALIZED;
    else if (listener != 0)
        result = ERR_INVALID_PARAM;
    // A null pointer leaves that part as it was; all four are then sent to OpenAL again from the
    // stored values.
    if (result == OK) {
        if (position)
            m_listener[0] = *position;
        if (velocity)
            m_listener[1] = *velocity;
        if (forward)
            m_listener[2] = *forward;
        if (up)
            m_listener[3] = *up;
        // Only these copies are turned. m_listener keeps the caller's own axes, so
        // get3DListenerAttributes returns what was set.
        const Vector p = Handed(m_listener[0]);
        const Vector v = Handed(m_listener[1]);
        const Vector f = Handed(m_listener[2]);
        const Vector u = Handed(m_listener[3]);
        alListener3f(AL_POSITION, p.x, p.y, p.z);
        alListener3f(AL_VELOCITY, v.x, v.y, v.z);
        // OpenAL takes the forward vector first, then up.
        const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    // The list varies with what was passed: the index alone, or up to 10 numbers. A velocity is
    // noted only by the word, not by its values.
    std::vector<double> values = {double(listener)};
    for (const Vector *vector : {position, forward, up})
        if (vector)
            values.insert(values.end(), {vector->x, vector->y, vector->z});
    Log("System::set3DListenerAttributes", "", std::move(values), velocity ? "velocity" : "", result);
    return result;
}

Result System::get3DListenerAttributes(int listener, Vector *position, Vector *velocity, Vector *forward, Vector *up)
{
    Lock lock(this);
    if (listener != 0)
        return ERR_INVALID_PARAM;
    if (position)
        *position = m_listener[0];
    if (velocity)
        *velocity = m_listener[1];
    if (forward)
        *forward = m_listener[2];
    if (up)
        *up = m_listener[3];
    return OK;
}

// Gain by inverse distance, from 1 at the minimum down to a floor at the maximum. With minimum 1,
// maximum 100 and rolloff 1, distance 4 gives 1 / (1 + 3) = 0.25, and anything past 100 stays at
// 0.01. A maximum below the minimum counts as the minimum, which keeps the clamp's range valid. A
// denominator of 0, as with minimum and distance both 0, gives full gain.
float System::Roll(float distance, float minimum, float maximum) const
{
    const float d = std::clamp(distance, minimum, std::max(minimum, maximum));
    const float denominator = minimum + m_rolloffScale * (d - minimum);
    return denominator > 0.0f ? std::min(1.0f, minimum / denominator) : 1.0f;
}

void System::RefillStreams()
{
    for (const std::unique_ptr<Channel> &channel : m_channels)
        if (channel->m_sound && channel->m_sound->m_stream)
            channel->Refill();
}

// Writes interleaved stereo floats, so the caller's buffer must hold two values per frame. Works
// only when loopback was requested, not for the silent fallback.
Result System::RenderLoopback(float *out, int frames)
{
    Lock lock(this);
    if (!m_initialized || m_output != Output::Loopback)
        return ERR_UNINITIALIZED;
    if (!out || frames < 0)
        return ERR_INVALID_PARAM;
    const LPALCRENDERSAMPLESSOFT render = LoopbackRender();
    if (!render)
        return ERR_OUTPUT_INIT;
    // Small pieces with refills between keep streams fed as if the system's thread ran.
    constexpr int kPiece = 512;
    // 1200 frames are rendered as 512, 512 and 176, each after a refill.
    for (int done = 0; done < frames;) {
        const int n = std::min(kPiece, frames - done);
        RefillStreams();
        render(static_cast<ALCdevice *>(m_device), out + size_t(done) * 2, n);
        done += n;
    }
    return OK;
}

// Polls until the thread has finished the queued opens. The caller must not hold SoundMutex, or
// the thread could never go on. Loopback opens are not waited for, since they advance with
// update().
void System::WaitForOpens()
{
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(SoundMutex());
            // An open in progress has already left the queue; without the count this would return
            // while its file is still being read.
            if (m_openQueue.empty() && m_opensInHand == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Holds the lock for its whole life except while a file is being opened and during the wait at the
// end of a pass. Queued opens come first, one per pass; streams are refilled once the queue is
// empty.
void System::ThreadMain()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point last = Clock::now();
    std::vector<float> scratch;
    std::unique_lock<std::recursive_mutex> lock(SoundMutex());
    while (!m_stopThread) {
        if (!m_openQueue.empty()) {
            Sound *const sound = m_openQueue.front();
            m_openQueue.pop_front();
            // Set before the lock is let go, so that ReleaseSound knows to leave the deletion to
            // this thread.
            sound->m_inWorker = true;
            ++m_opensInHand;
            lock.unlock();
            // The file is read without the lock: the sound is LOADING and nobody else
            // touches its file until the state says otherwise.
            const Result result = OpenStreamFile(sound);
            lock.lock();
            sound->m_inWorker = false;
            --m_opensInHand;
            // Another system may have made its context current while the lock was free.
            MakeCurrent();
            if (sound->m_releaseRequested)
                delete sound;
            else
                FinishOpen(sound, result);
            continue;
        }
        MakeCurrent();
        RefillStreams();
        if (m_output == Output::NoSound) {
            // Nothing listens, but sounds still take their time to play out.
            const Clock::time_point now = Clock::now();
            const double seconds = std::chrono::duration<double>(now - last).count();
            // At 48000 Hz, 10 milliseconds are 480 frames. The cap of a quarter second, 12000
            // frames, keeps a long stall from being rendered in one go.
            const int frames = int(std::min(seconds, 0.25) * m_sampleRate);
            // The clock mark moves only when something is rendered, so spans too short for one
            // frame add up instead of being lost.
            if (frames > 0) {
                last = now;
                scratch.resize(size_t(frames) * 2);
                if (const LPALCRENDERSAMPLESSOFT render = LoopbackRender())
                    render(static_cast<ALCdevice *>(m_device), scratch.data(), frames);
            }
        }
        // Lets go of the lock while waiting, which gives other callers their turn. A new open or
        // close() ends the wait early; otherwise the next refill is due after 10 milliseconds.
        m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
}

}  // namespace snd
