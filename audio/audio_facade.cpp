/*
 * Runs a sound system of its own, fed by named banks, a play queue and named requests. Callers
 * only record what they want; Update does the starting, serving the queue and moving each request
 * one step through StepRequest. Sounds are found by bank name and id at that moment, so a play can
 * be queued before its bank is filled. The maps, the lists and the system are shared state under
 * one recursive lock, which public operations take and private helpers expect to be held.
 * Sub-sounds belong to their bank sound, so requests using them must end before it is released.
 */
#include "audio/audio_facade.h"

#include "framework/levels/load_progress_stream.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"
#include "host/os/clock.h"
#include "host/sound/sound_system.h"

#include <cmath>

namespace {

constexpr float kVolumeStep = 0.01f;

}  // namespace

// ---- Channel ----

void CAudioFacade::Channel::Stop()
{
    if (m_channel)
        m_channel->stop();
    m_channel = nullptr;
}

bool CAudioFacade::Channel::IsPaused()
{
    bool paused = false;
    if (m_channel)
        m_channel->getPaused(&paused);
    return paused;
}

// Also false when the sound has simply ended or when no channel was ever obtained; Update and
// StepRequest rely on this to drop finished and failed plays alike.
bool CAudioFacade::Channel::IsValid()
{
    if (!m_channel)
        return false;
    bool playing = false;
    const snd::Result result = m_channel->isPlaying(&playing);
    return result != snd::ERR_CHANNEL_STOLEN && result != snd::ERR_INVALID_HANDLE && playing;
}

// The system sets both distances in one call, so the other one is read first and passed back. If
// that read fails, nothing is changed.
void CAudioFacade::Channel::SetMinDistance(float minimum)
{
    float current = 0.0f, maximum = 0.0f;
    if (m_channel && m_channel->get3DMinMaxDistance(&current, &maximum) == snd::OK)
        m_channel->set3DMinMaxDistance(minimum, maximum);
}

void CAudioFacade::Channel::SetMaxDistance(float maximum)
{
    float minimum = 0.0f, current = 0.0f;
    if (m_channel && m_channel->get3DMinMaxDistance(&minimum, &current) == snd::OK)
        m_channel->set3DMinMaxDistance(minimum, maximum);
}

void CAudioFacade::Channel::SetPosition(float x, float y, float z)
{
    const snd::Vector position{x, y, z};
    if (m_channel)
        m_channel->set3DAttributes(&position, nullptr);
}

void CAudioFacade::Channel::SetVelocity(float x, float y, float z)
{
    const snd::Vector velocity{x, y, z};
    if (m_channel)
        m_channel->set3DAttributes(nullptr, &velocity);
}

float CAudioFacade::Channel::GetAudibility()
{
    float audibility = 0.0f;
    if (m_channel)
        m_channel->getAudibility(&audibility);
    return audibility;
}

void CAudioFacade::Channel::SetFrequency(float hertz)
{
    if (m_channel)
        m_channel->setFrequency(hertz);
}

// Keeps the requested volume even without a channel, then sends volume times category volume. With
// a category at 0.8, going from 0.5 to 0.505 moves the product from 0.4 to 0.404 and is not sent.
void CAudioFacade::Channel::SetVolume(float volume)
{
    m_volume = volume;
    if (!m_channel || !m_owner)
        return;
    const float sent = volume * m_owner->GetCategoryVolume(m_category);
    // Compared with the last value sent, not the last one requested, so a slow fade still gets
    // through once its small steps add up to 0.01. The initial -2 lets a first value of 0, or of
    // -1 from an unknown category, pass.
    if (std::fabs(sent - m_sentVolume) < kVolumeStep)
        return;
    m_sentVolume = sent;
    m_channel->setVolume(sent);
}

// ---- CAudioFacade ----

CAudioFacade::CAudioFacade()
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    m_enabled = CRuntimeConfiguration::GetInstance()->IsAnyAudioEnabled();
    if (!m_enabled)
        return;
    // When creation or initialisation fails, the facade turns into a disabled one: no system,
    // m_enabled false, and operations that would need the system return early.
    if (snd::System_Create(&m_system) != snd::OK ||
        m_system->init(kChannels, snd::INIT_3D_RIGHTHANDED, nullptr) != snd::OK) {
        if (m_system)
            m_system->release();
        m_system = nullptr;
        m_enabled = false;
        return;
    }
    // Linked last, so no event can call Update before the system is ready.
    Link();
}

void CAudioFacade::Link()
{
    LoadStartedEvent.AddDelegate(this, &CAudioFacade::OnLoadStarted, 0, "CAudioFacade");
    LoadProgressEvent.AddDelegate(this, &CAudioFacade::OnLoadProgress, 0, "CAudioFacade");
    RunningTickEvent.AddDelegate(this, &CAudioFacade::OnTick, 0, "CAudioFacade");
    PausedTickEvent.AddDelegate(this, &CAudioFacade::OnTick, 0, "CAudioFacade");
    m_linked = true;
}

// Does nothing if Link never ran, as when audio is disabled.
void CAudioFacade::Unlink()
{
    if (!m_linked)
        return;
    LoadStartedEvent.RemoveDelegate(this, &CAudioFacade::OnLoadStarted);
    LoadProgressEvent.RemoveDelegate(this, &CAudioFacade::OnLoadProgress);
    RunningTickEvent.RemoveDelegate(this, &CAudioFacade::OnTick);
    PausedTickEvent.RemoveDelegate(this, &CAudioFacade::OnTick);
    m_linked = false;
}

// Tears down in order of dependence: events first, then requests, whose sub-sounds belong to bank
// sounds, then queued channels, then the banks, and the system last. Entries still in the queue
// hold names and numbers only and need no release.
CAudioFacade::~CAudioFacade()
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    Unlink();
    if (!m_system)
        return;
    for (auto &[name, request] : m_requests)
        ReleaseRequest(request);
    m_requests.clear();
    for (Channel &channel : m_queuedChannels)
        channel.Stop();
    m_queuedChannels.clear();
    for (auto &[name, bank] : m_banks) {
        for (auto &[id, sound] : bank) {
            sound.channel.Stop();
            ReleaseSound(sound.sound);
        }
    }
    m_banks.clear();
    m_system->close();
    m_system->release();
    m_system = nullptr;
}

// Channel::SetVolume calls this while Update already holds the lock, which is why the lock has to
// be recursive.
float CAudioFacade::GetCategoryVolume(int category)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (category == 0)
        return 1.0f;
    if (category >= 1 && category <= 3)
        return m_categoryVolumes[category - 1];
    return -1.0f;
}

// The index counts from 0 while categories count from 1, so index 0 sets category 1. Running
// channels are not touched; they take the new value at their next SetVolume.
void CAudioFacade::SetCategoryVolume(int index, float volume)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (index >= 0 && index < kCategories)
        m_categoryVolumes[index] = volume;
}

// Expects the lock to be held. It uses find rather than the index operator, so that asking for an
// unknown bank does not create an empty one. The pointer is good until that bank is released.
CAudioFacade::CAudioFacadeSound *CAudioFacade::FindBankSound(const std::string &bank, uint32_t id)
{
    const auto found = m_banks.find(bank);
    if (found == m_banks.end())
        return nullptr;
    const auto sound = found->second.find(id);
    return sound == found->second.end() ? nullptr : &sound->second;
}

bool CAudioFacade::AddBankSound(const std::string &bank, uint32_t id, const void *data, uint32_t size, bool loop)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (!m_enabled || !data)
        return false;
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, size};
    snd::Sound *sound = nullptr;
    // The new sound is created before the old one is touched, so a failure here leaves the sound
    // under this id as it was.
    if (m_system->createSound(static_cast<const char *>(data), 0x850, &info, &sound) != snd::OK || !sound)
        return false;
    sound->setMode(loop ? snd::MODE_LOOP_NORMAL : snd::MODE_LOOP_OFF);
    // Creates the bank and the entry when they are missing; a null sound marks a fresh entry with
    // nothing to replace.
    CAudioFacadeSound &entry = m_banks[bank][id];
    if (entry.sound) {
        // A sound of the same id is replaced, and its sub-sounds go with it.
        EndSubSoundRequests(bank, &id);
        entry.channel.Stop();
        ReleaseSound(entry.sound);
    }
    entry.sound = sound;
    return true;
}

// Marks the requests done instead of erasing them, which would break this loop over the map; the
// next Update that runs drops them. Requests still waiting for the sound are ended as well.
void CAudioFacade::EndSubSoundRequests(const std::string &bank, const uint32_t *id)
{
    for (auto &[name, request] : m_requests) {
        if (request.kind == KindSubSound && request.parent == bank && (!id || request.id == *id)) {
            ReleaseRequest(request);
            request.state = StateDone;
        }
    }
}

// Blocks the caller while the system refuses: up to 1000 sleeps of 1 ms, with a last attempt after
// the final one. Callers hold the lock meanwhile, so other threads wait too.
void CAudioFacade::ReleaseSound(snd::Sound *sound)
{
    if (!sound)
        return;
    for (int retry = 0; sound->release() != snd::OK && retry < kReleaseRetries; ++retry)
        OsSleep(1);
}

bool CAudioFacade::HasBankSound(const std::string &bank, uint32_t id)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    return FindBankSound(bank, id) != nullptr;
}

// Stores the name without checking it. If the sound is still missing when the queue is served, the
// entry is dropped, unlike a sub-sound request, which goes on waiting.
void CAudioFacade::QueueBankSound(const std::string &bank, uint32_t id, int category, float volume)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (m_enabled)
        m_queue.push_back(CAudioFacadeQueueEntry{bank, id, category, volume});
}

void CAudioFacade::ReleaseBank(const std::string &bank)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    const auto found = m_banks.find(bank);
    // For an unknown bank nothing happens, and sub-sound requests waiting for it stay.
    if (found == m_banks.end())
        return;
    // Requests of its sub-sounds go first: their sounds belong to the bank's sounds.
    EndSubSoundRequests(bank, nullptr);
    for (auto &[id, sound] : found->second) {
        sound.channel.Stop();
        ReleaseSound(sound.sound);
    }
    m_banks.erase(found);
}

void CAudioFacade::RequestStream(const std::string &name, const std::string &path, int category, float volume,
                                 bool paused)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (!m_enabled)
        return;
    Request &request = m_requests[name];
    // A request of the same name is replaced. Its channel and stream must be let go before the
    // reset below wipes the pointers to them; on a new entry both are null and this does nothing.
    ReleaseRequest(request);
    request = Request{};
    request.kind = KindStream;
    request.path = path;
    request.paused = paused;
    request.channel.m_category = category;
    // Written directly, because there is no channel to send to yet; StepRequest sends the volume
    // when the sound starts.
    request.channel.m_volume = volume;
}

void CAudioFacade::RequestSubSound(const std::string &name, const std::string &bank, uint32_t id, int subSound,
                                   int category, float volume, bool paused)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (!m_enabled)
        return;
    // Replaces a request of the same name as RequestStream does. Neither the bank nor the id is
    // checked here; StepRequest looks for them in StateWaiting.
    Request &request = m_requests[name];
    ReleaseRequest(request);
    request = Request{};
    request.kind = KindSubSound;
    request.parent = bank;
    request.id = id;
    request.subSound = subSound;
    request.paused = paused;
    request.channel.m_category = category;
    request.channel.m_volume = volume;
}

int CAudioFacade::GetRequestState(const std::string &name)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    const auto found = m_requests.find(name);
    return found == m_requests.end() ? -1 : int(found->second.state);
}

// The pointer leads into the map entry. Other requests coming and going do not move it, but it
// dies with its own request, when StopRequest or an Update drops that.
CAudioFacade::Channel *CAudioFacade::GetRequestChannel(const std::string &name)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    const auto found = m_requests.find(name);
    return found == m_requests.end() ? nullptr : &found->second.channel;
}

void CAudioFacade::StopRequest(const std::string &name)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    const auto found = m_requests.find(name);
    if (found == m_requests.end())
        return;
    ReleaseRequest(found->second);
    m_requests.erase(found);
}

// Entries still waiting in the queue are not counted, nor are channels that have ended but await
// removal.
int CAudioFacade::GetPlayingQueueCount()
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    int count = 0;
    for (Channel &channel : m_queuedChannels)
        count += channel.IsValid() ? 1 : 0;
    return count;
}

void CAudioFacade::ReleaseRequest(Request &request)
{
    request.channel.Stop();
    // A sub-sound is owned by its bank sound, so only its pointer is dropped. Clearing the pointer
    // lets this run again on the same request without a second release.
    if (request.kind == KindStream)
        ReleaseSound(request.sound);
    request.sound = nullptr;
}

// Makes at most one transition per call. A stream goes from waiting to open, opening, start and
// playing, so its sound starts in the fourth update at the earliest, at least 45 ms after the
// first at 15 ms apart.
void CAudioFacade::StepRequest(Request &request)
{
    switch (request.state) {
    case StateWaiting:
        if (request.kind == KindSubSound) {
            if (request.parent.empty())
                request.state = StateDone;
            else if (FindBankSound(request.parent, request.id))
                request.state = StateOpen;
        } else {
            request.state = StateOpen;
        }
        break;
    case StateOpen:
        if (request.kind == KindSubSound) {
            CAudioFacadeSound *const parent = FindBankSound(request.parent, request.id);
            // The bank may have been released since the last step, so the parent is looked up
            // again. A failure leaves a null sound, which the opening step turns into a finished
            // request.
            if (!parent || parent->sound->getSubSound(request.subSound, &request.sound) != snd::OK)
                request.sound = nullptr;
        } else {
            m_system->createStream(request.path.c_str(), kStreamMode, nullptr, &request.sound);
        }
        request.state = StateOpening;
        break;
    case StateOpening: {
        snd::OpenState state = snd::OPENSTATE_ERROR;
        // A sound that is neither failed nor ready stays in this state and is asked again in the
        // next update.
        if (!request.sound || request.sound->getOpenState(&state) != snd::OK || state == snd::OPENSTATE_ERROR) {
            ReleaseRequest(request);
            request.state = StateDone;
        } else if (state == snd::OPENSTATE_READY) {
            request.state = StateStart;
        }
        break;
    }
    case StateStart: {
        snd::Channel *channel = nullptr;
        // The result is not checked here: if no channel comes back, the pointer stays null,
        // IsValid fails in the next step and the request ends by the normal path.
        m_system->playSound(snd::CHANNEL_FREE, request.sound, request.paused, &channel);
        request.channel.m_channel = channel;
        // The owner must be set before SetVolume, which sends nothing without one.
        request.channel.m_owner = this;
        request.channel.m_sentVolume = -2.0f;
        request.channel.SetVolume(request.channel.m_volume);
        request.state = StatePlaying;
        break;
    }
    case StatePlaying:
        if (!request.channel.IsValid())
            request.state = StateFinished;
        break;
    case StateFinished:
        ReleaseRequest(request);
        request.state = StateDone;
        break;
    case StateDone:
        break;
    }
}

// Order matters: the system is updated first, ended channels are removed next, then the queue is
// started, and requests step last.
void CAudioFacade::Update()
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (!m_enabled)
        return;
    const uint32_t now = GetMillisecondTime();
    // Unsigned subtraction survives the clock's wrap: last 4294967290 and now 5 give 11, still
    // under 15. The flag lets the first call through even when the clock itself reads less than
    // 15.
    if (m_updatedOnce && now - m_lastUpdate < kUpdateIntervalMs)
        return;
    m_updatedOnce = true;
    m_lastUpdate = now;
    m_system->update();
    for (auto it = m_queuedChannels.begin(); it != m_queuedChannels.end();)
        it = it->IsValid() ? std::next(it) : m_queuedChannels.erase(it);
    for (const CAudioFacadeQueueEntry &entry : m_queue) {
        CAudioFacadeSound *const sound = FindBankSound(entry.bank, entry.id);
        if (!sound)
            continue;
        Channel channel;
        m_system->playSound(snd::CHANNEL_FREE, sound->sound, false, &channel.m_channel);
        channel.m_owner = this;
        channel.m_category = entry.category;
        // Needs the owner and category set above, as the volume sent depends on both.
        channel.SetVolume(entry.volume);
        m_queuedChannels.push_back(channel);
    }
    m_queue.clear();
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        StepRequest(it->second);
        // A request that reaches StateDone in this step is erased in the same pass, so callers
        // usually see -1 rather than 6. The erase returns the next entry, which keeps the loop
        // valid.
        it = it->second.state == StateDone ? m_requests.erase(it) : std::next(it);
    }
}

// The test also guards the pointer, since m_system is null whenever the facade is disabled.
void CAudioFacade::Set3DSettings(float doppler, float distance, float rolloff)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (m_enabled)
        m_system->set3DSettings(doppler, distance, rolloff);
}

void CAudioFacade::SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy, float uz)
{
    const std::lock_guard<std::recursive_mutex> claim(m_lock);
    if (!m_enabled)
        return;
    const snd::Vector position{px, py, pz}, forward{fx, fy, fz}, up{ux, uy, uz};
    // Sets listener 0 and passes no velocity for it.
    m_system->set3DListenerAttributes(0, &position, nullptr, &forward, &up);
}
