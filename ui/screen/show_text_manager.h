// Queued on-screen messages: short localised texts in a framed box in the middle of the screen
// (information) or near its bottom (subtitles). Scripts show one at once or queue several to
// follow one another; a queued message whose id also names a speech entry is spoken and stays
// while the speech plays, any other stays 3 seconds of the system clock. The text-confirm
// action skips the message on show. One instance lives with each scene (the global
// "ShowTextManager"); it queues its box and lines on every logic tick, running or paused.
#pragma once

#include <cstdint>
#include <deque>

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

class CAudioObject;

class CShowTextManager : public CSingleton<CShowTextManager, 20>, public IObject {
public:
    static const char *GetScriptTypeName() { return "CShowTextManager*"; }
    static const char *GetGlobalName() { return "ShowTextManager"; }
    static void BindScript();

    enum Mode : int32_t { kTimed = 0, kOneTick = 1, kSpoken = 2, kNone = 3 };
    enum Position : int32_t { SHOWTEXTPOS_INFO = 0, SHOWTEXTPOS_SUBTITLE = 1 };
    static constexpr uint32_t kShowMs = 3000;
    // Speech started for a queued message pre-empts whatever speaks.
    static constexpr int32_t kSpeechPriority = 5;

    ~CShowTextManager() override;

    // Shows the message at once in place of the current one; never spoken. Id -1: none.
    void ShowText(int32_t textId, int32_t position);
    // The same for one tick only.
    void ShowTextNoWait(int32_t textId, int32_t position);
    void EnqueueMessage(int32_t textId, int32_t position);
    // False while a message is showing, else whether nothing waits.
    bool IsQueueEmpty() const;
    bool IsShowing() const;

    // The tick: the skip, the next queued message, and the drawing of the current one.
    void Update();

    Mode GetMode() const { return m_mode; }
    int32_t GetCurrentTextId() const { return m_currentTextId; }
    int32_t GetPosition() const { return m_position; }
    size_t GetQueueLength() const { return m_queue.size(); }

private:
    friend class CSingleton<CShowTextManager, 20>;
    CShowTextManager();

    struct Message {
        int32_t textId;
        int32_t position;
    };
    void EndMessage();
    void ShowNextQueued();
    void Draw() const;

    Mode m_mode = kNone;
    int32_t m_currentTextId = -1;
    uint32_t m_startMs = 0;
    uint32_t m_durationMs = 0;
    int32_t m_position = SHOWTEXTPOS_INFO;
    bool m_oneTickRequest = false;
    std::deque<Message> m_queue;
    CAudioObject *m_skipSound = nullptr;
    uint32_t m_skipOwner = 0;
    bool m_ownsSpecialCharacters = false;
};

// Whether speech may be played: the runtime configuration allows it and a speech manager exists
// that has an entry of that name.
bool CanSpeak(const char *name);
// Plays the skip sound ("MenuSelect") for the owner at half volume; no sound, nothing.
void PlaySkipSound(CAudioObject *sound, uint32_t owner);
