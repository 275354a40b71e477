// A second front end to the sound system, beside DUVAudio: a singleton with its own system (48
// channels), banks of sounds from memory, play requests served by the update, streamed or
// sub-sound requests that advance through a state machine, and channels with volume
// categories. A bank sound made of a chained Ogg Vorbis file holds one sub-sound per link. The
// game does not construct it; it is kept working and tested.
//
// Every operation claims the facade for the calling thread first. The claim is a real lock,
// so two threads never run inside the facade at once.
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace snd {
class Channel;
class Sound;
class System;
}  // namespace snd

class CAudioFacade : public CSingleton<CAudioFacade, 20>, public IObject {
public:
    static constexpr int kChannels = 48;
    static constexpr int kCategories = 6;
    static constexpr uint32_t kUpdateIntervalMs = 15;
    static constexpr uint32_t kStreamMode = 0x2010028;  // 2-D, hardware, non-blocking, no tags
    // A sound the system will not let go yet is asked again each millisecond, this many times.
    static constexpr int kReleaseRetries = 1000;

    // A started channel with its volume category; the volume sent is the requested volume
    // times the category's, and only when it changed by 0.01 or more.
    class Channel {
    public:
        void Stop();
        bool IsPaused();
        // False once the sound system says the channel is gone (taken or invalid).
        bool IsValid();
        void SetMinDistance(float minimum);
        void SetMaxDistance(float maximum);
        void SetPosition(float x, float y, float z);
        void SetVelocity(float x, float y, float z);
        float GetAudibility();
        void SetFrequency(float hertz);
        void SetCategory(int category) { m_category = category; }
        int GetCategory() const { return m_category; }
        void SetVolume(float volume);
        float GetSentVolume() const { return m_sentVolume; }

    private:
        friend class CAudioFacade;
        snd::Channel *m_channel = nullptr;
        int m_category = 0;
        float m_volume = 1.0f;
        float m_sentVolume = -2.0f;  // nothing sent yet
        CAudioFacade *m_owner = nullptr;
    };

    enum RequestKind { KindStream = 1, KindSubSound = 2 };
    enum RequestState {
        StateWaiting = 0,
        StateOpen = 1,
        StateOpening = 2,
        StateStart = 3,
        StatePlaying = 4,
        StateFinished = 5,
        StateDone = 6
    };

    ~CAudioFacade() override;

    bool IsEnabled() const { return m_enabled; }
    // The volume of channels of the category: 1 for category 0, the first to third category
    // volume for 1 to 3, -1 (silence) for any other.
    float GetCategoryVolume(int category);
    void SetCategoryVolume(int index, float volume);

    // Banks: sounds from memory under (bank name, id). False when disabled or undecodable. A
    // sound added under a taken id replaces the one there, and the sub-sound requests of that
    // one end.
    bool AddBankSound(const std::string &bank, uint32_t id, const void *data, uint32_t size, bool loop);
    bool HasBankSound(const std::string &bank, uint32_t id);
    // Queues a bank sound to be started by the next update.
    void QueueBankSound(const std::string &bank, uint32_t id, int category, float volume);
    void ReleaseBank(const std::string &bank);

    // Requests by name, advanced by the update: a file to stream, or a sub-sound of a bank
    // sound (which waits until that bank sound exists; an empty bank name drops it).
    void RequestStream(const std::string &name, const std::string &path, int category, float volume, bool paused);
    void RequestSubSound(const std::string &name, const std::string &bank, uint32_t id, int subSound, int category,
                         float volume, bool paused);
    // The request's state, or -1 when there is no request of the name (done ones are dropped).
    int GetRequestState(const std::string &name);
    Channel *GetRequestChannel(const std::string &name);
    void StopRequest(const std::string &name);
    int GetPlayingQueueCount();

    // At most once per 15 ms of the millisecond clock: the sound system's update, the queue,
    // one step of every request. Linked on the running and paused ticks and on the two events
    // of a level's loading progress, so that requests go on while a level loads.
    void Update();
    void OnTick() { Update(); }
    void OnLoadStarted() { Update(); }
    void OnLoadProgress(float) { Update(); }

    void Set3DSettings(float doppler, float distance, float rolloff);
    void SetListener(float px, float py, float pz, float fx, float fy, float fz, float ux, float uy, float uz);

    snd::System *GetSystem() const { return m_system; }

private:
    friend class CSingleton<CAudioFacade, 20>;
    CAudioFacade();

    struct CAudioFacadeSound {
        snd::Sound *sound = nullptr;
        Channel channel;
    };
    struct CAudioFacadeQueueEntry {
        std::string bank;
        uint32_t id;
        int category;
        float volume;
    };
    struct Request {
        RequestKind kind = KindStream;
        RequestState state = StateWaiting;
        std::string path;    // streams
        std::string parent;  // sub-sounds: the bank
        uint32_t id = 0;
        int subSound = 0;
        bool paused = false;
        snd::Sound *sound = nullptr;  // the stream, or the sub-sound (owned by its bank sound)
        Channel channel;
    };

    void StepRequest(Request &request);
    void ReleaseRequest(Request &request);
    // Ends the sub-sound requests of a bank's sounds (of every id when id is null): their
    // sounds go with the bank sound.
    void EndSubSoundRequests(const std::string &bank, const uint32_t *id);
    // Releases the sound, asking again while the system refuses, at most kReleaseRetries times;
    // a sound still refused is left to the system's close.
    void ReleaseSound(snd::Sound *sound);
    void Link();
    void Unlink();
    CAudioFacadeSound *FindBankSound(const std::string &bank, uint32_t id);

    std::recursive_mutex m_lock;  // the claim of every operation
    snd::System *m_system = nullptr;
    bool m_enabled = false;
    bool m_linked = false;
    float m_categoryVolumes[kCategories] = {1, 1, 1, 1, 1, 1};
    std::map<std::string, std::map<uint32_t, CAudioFacadeSound>> m_banks;
    std::list<CAudioFacadeQueueEntry> m_queue;
    std::list<Channel> m_queuedChannels;  // channels the queue started
    std::map<std::string, Request> m_requests;
    uint32_t m_lastUpdate = 0;
    bool m_updatedOnce = false;
};
