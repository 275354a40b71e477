// Queued on-screen messages: short localised texts in a framed box in the middle of the screen
// (information) or near its bottom (subtitles). Scripts show one at once or queue several to
// follow one another; a queued message whose id also names a speech entry is spoken and stays
// while the speech plays, any other stays 3 seconds of the system clock. The text-confirm
// action skips the message on show. One instance lives with each scene (the global
// "ShowTextManager"); it queues its box and lines on every logic tick, running or paused.
#pragma once

#include "audio/audio_system.h"
#include <cstdint>
#include <deque>

#include "engine/core/types.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

class CAudioObject;
class WideText;
struct Rt2dBBox;
struct Rt2dBrush;
struct RwCamera;
struct RwV2d;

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
    // Ends the message on show and drops those waiting: the screens that follow the play (the
    // level's statistics and high scores) stand alone. As with ShowText (-1), the speech is left
    // to end by itself.
    void EndAllMessages();
    // False while a message is showing, else whether nothing waits.
    bool IsQueueEmpty() const;
    bool IsShowing() const;

    // The tick: the skip, the next queued message, and the drawing of the current one.
    void Update();

    // Drawing through the 2-D toolkit into a camera that is being updated (the game's own
    // messages above go through the text renderer instead). Texts are laid out at a height of
    // 24 units; the box is in pixels with y up from the bottom edge.
    enum Alignment : int32_t { kCentred = 0, kLeft = 1, kRight = 2 };
    static constexpr float kNormalisedHeight = 24.0f;
    // The text of the id, after the prefix code when that is not 0.
    void ShowText2d(int32_t textId, RwCamera *target, const Rt2dBBox &box, RwRGBA colour, int32_t alignment,
                    uint16_t prefix);
    // Wraps the text to the box's width, centres the lines in its height and aligns each.
    void DrawText2d(const WideText &text, RwCamera *target, const Rt2dBBox &box, RwRGBA colour, int32_t alignment);
    // One line from the pen (the left end of its baseline), which moves on past it.
    void DrawLine2d(const WideText &line, RwV2d *pen, RwRGBA colour);
    // The width of the text drawn at the height of 24; the second measures the codes from
    // first on, count of them.
    static float GetNormalisedWidth(const WideText &text);
    static float GetNormalisedWidth(const WideText &text, size_t first, size_t count);
    RwCamera *GetCamera2d() const { return m_camera; }
    Rt2dBrush *GetBrush() const { return m_brush; }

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
    // The parallel camera of the 2-D drawing: a clone of the main camera, built again whenever
    // the main camera's rasters are.
    void BuildCamera();
    void DestroyCamera();
    void OnCameraRastersResized();

    Rt2dBrush *m_brush = nullptr;
    RwCamera *m_camera = nullptr;

    Mode m_mode = kNone;
    int32_t m_currentTextId = -1;
    uint32_t m_startMs = 0;
    uint32_t m_durationMs = 0;
    int32_t m_position = SHOWTEXTPOS_INFO;
    bool m_oneTickRequest = false;
    std::deque<Message> m_queue;
    CHeldAudioObject m_skipSound{"MenuSelect"};
    uint32_t m_skipOwner = 0;
    bool m_ownsSpecialCharacters = false;
};

// Whether speech may be played: the runtime configuration allows it and a speech manager exists
// that has an entry of that name.
bool CanSpeak(const char *name);
// Plays the skip sound ("MenuSelect") for the owner at half volume; no sound, nothing.
void PlaySkipSound(const CHeldAudioObject &sound, uint32_t owner);
