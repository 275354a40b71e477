// The disk-error handler: a requester kept ready for the whole run of the game (not in design
// mode) so that a disk error can be put to the player without making one at that moment. The
// save manager tells the player through it of a save it cannot use (in the requester, before the
// game starts) and of a save it could not write (in a notice over the game, which goes on), the
// scene manager of a level whose stream could not be read (in the requester, before the game ends).
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "ui/text/wide_text.h"

#include <cstdint>
#include <memory>

class CRequester;
struct RwCamera;

class CDiskErrorHandler : public CSingleton<CDiskErrorHandler, 20>, public IObject {
public:
    ~CDiskErrorHandler() override;

    // The engine start makes the handler unless the run is in design mode (the workspace
    // reports its own errors); the engine stop deletes it with DestroyInstance.
    static void StartUp();

    CRequester &GetRequester() { return *m_requester; }

    // How long a message stays up.
    static constexpr int32_t kMessageMs = 3000;
    // The message type of a message that is its reason alone.
    static constexpr int32_t kNoMessage = -1;
    // Shows the requester's message of the type (CRequester::Show), followed by the localised text
    // of the reason when one is given, for kMessageMs, the game paused meanwhile, and writes what
    // the player was told on the debug stream; false when it could not be shown (no handler, or
    // its requester is up already).
    static bool TellPlayer(int32_t messageType, int32_t reasonTextId = -1);

    // The same message as a notice over the game's frames, for kMessageMs of the frames the game
    // shows, while the game goes on: nothing is paused or muted and the controls stay the
    // game's, so the play is what it would have been without it. A notice up already gives way
    // to the new one. False when there is no handler.
    static bool NoticePlayer(int32_t messageType, int32_t reasonTextId = -1);
    // The notice on screen; empty when none is up.
    const WideText &GetNotice() const { return m_notice; }
    // Frames the notice up (or the last one) has been drawn on.
    uint32_t GetNoticeFrames() const { return m_noticeFrames; }

private:
    friend class CSingleton<CDiskErrorHandler, 20>;
    CDiskErrorHandler();

    // The message of the type with the reason after it; written on the debug stream as told.
    static WideText Told(int32_t messageType, int32_t reasonTextId);
    // Draws the notice over each game frame until its time is up.
    void OnCameraRender(RwCamera *camera);
    void DrawNotice(RwCamera *camera) const;
    void EndNotice();

    std::unique_ptr<CRequester> m_requester;
    WideText m_notice;
    // The time the notice has been on screen: the time between the frames it was drawn on, a
    // long gap (a level's loading, a requester's own frames) counting as kLongestFrameMs.
    static constexpr uint32_t kLongestFrameMs = 100;
    uint32_t m_noticeMs = 0;
    uint32_t m_lastFrameMs = 0;
    uint32_t m_noticeFrames = 0;
    bool m_drawing = false;
};
