// The logic manager: what a 20 ms logic tick does in running, paused and frozen mode, with the
// tick messages and events that the game hangs its per-tick work on.
#pragma once

#include "framework/entities/messages.h"
#include "framework/shared/event.h"

#include <cstdint>
#include <functional>

class CLogicManager {
public:
    enum Mode { Running = 0, Paused = 1, Frozen = 2 };

    // One logic tick.
    static void Poll();

    static int GetMode();
    static bool IsRunning();
    static int Pause();   // returns the new mode
    static int Resume();  // returns the new mode; also how frozen mode is left
    static void SetFrozenMode();
    static void SetLogicEnabled(bool enabled);
    static bool IsLogicEnabled();
    static int GetPauseDepth();
    // A load that keeps the game still for a while (a level's minimum loading time): until the
    // function returns true, each tick only asks it and moves neither clock; the tick on which
    // it returns true runs as usual. The function may hold again, which replaces it.
    static void HoldUntil(std::function<bool()> released);
    static bool IsHeld();
    // Counts the holds begun (HoldUntil with a function), so that a frame can tell one hold from
    // the next.
    static uint32_t GetHoldCount();

    static void RegisterMessages();
    static void UnRegisterMessages();

    // Back to the state before the framework start: paused with depth -1, logic enabled, no hold.
    static void Reset();
};

extern CEvent<CVoid> RunningPreTickEvent;
extern CEvent<CVoid> RunningTickEvent;
extern CEvent<CVoid> RunningPostTickEvent;
extern CEvent<CVoid> PausedPreTickEvent;
extern CEvent<CVoid> PausedTickEvent;
extern CEvent<CVoid> PausedPostTickEvent;
// Raised on each tick that a hold keeps still, for what goes on in real time meanwhile (the
// sound of a loading page).
extern CEvent<CVoid> HeldTickEvent;

extern MessageId iMsgSetRunningMode;
extern MessageId iMsgSetPausedMode;
extern MessageId iMsgSetFrozenMode;
extern MessageId iMsgRunningPreTick;
extern MessageId iMsgRunningTick;
extern MessageId iMsgRunningPostTick;
extern MessageId iMsgPausedPreTick;
extern MessageId iMsgPausedTick;
extern MessageId iMsgPausedPostTick;
