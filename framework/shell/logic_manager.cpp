/*
 * Runs one logic tick at a time: a pre-tick, tick and post-tick message, each followed by the
 * matching event, with the clocks moved between the pre-tick and the tick. Mode, pause depth, hold
 * and enable switch are shared file state, so handlers called during a tick can change what the
 * rest of it does. Messages go out only once RegisterMessages has given them ids, while the events
 * need no registration.
 */
#include "framework/shell/logic_manager.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/runtime/game_clocks.h"

CEvent<CVoid> RunningPreTickEvent;
CEvent<CVoid> RunningTickEvent;
CEvent<CVoid> RunningPostTickEvent;
CEvent<CVoid> PausedPreTickEvent;
CEvent<CVoid> PausedTickEvent;
CEvent<CVoid> PausedPostTickEvent;
CEvent<CVoid> HeldTickEvent;

MessageId iMsgSetRunningMode;
MessageId iMsgSetPausedMode;
MessageId iMsgSetFrozenMode;
MessageId iMsgRunningPreTick;
MessageId iMsgRunningTick;
MessageId iMsgRunningPostTick;
MessageId iMsgPausedPreTick;
MessageId iMsgPausedTick;
MessageId iMsgPausedPostTick;

namespace {

int g_mode = CLogicManager::Paused;
// Below 0 means paused, 0 or more running; from -1 the first Resume reaches 0 and starts the
// running mode.
int g_depth = -1;
bool g_logicEnabled = true;
// The logic's hold (HoldUntil): the condition that releases it, and how many holds began. A piece
// of the logic's state, not a service: nothing is asked of a layer above.
struct LogicHold {
    std::function<bool()> released;
    uint32_t count = 0;
};
LogicHold g_hold;

// Reused by every tick: a tick allocates nothing.
EventMessage g_preTick;
EventMessage g_tick;
EventMessage g_postTick;

void Send(EventMessage &message)
{
    // A message nobody registered or linked reaches nobody.
    if (message.id)
        SendMsg(message);
}

// Reads the mode at the moment of the call, whereas Poll fixes the message ids before the
// pre-tick. If a running pre-tick handler pauses from depth 0, the running tick message still goes
// out but the paused tick event is raised.
void RaiseByMode(CEvent<CVoid> &paused, CEvent<CVoid> &running)
{
    if (g_mode == CLogicManager::Frozen)
        return;
    if (g_mode == CLogicManager::Paused)
        paused.Raise();
    else
        running.Raise();
}

}  // namespace

void CLogicManager::Poll()
{
    if (!g_logicEnabled)
        return;
    if (g_hold.released) {
        // Moved out before the call, so that a condition which calls HoldUntil does not destroy
        // itself while it runs. It goes back only if it returned false and set no successor.
        std::function<bool()> hold = std::move(g_hold.released);
        g_hold.released = nullptr;
        const bool released = hold();
        if (!released && !g_hold.released)
            g_hold.released = std::move(hold);
        if (g_hold.released) {
            HeldTickEvent.Raise();
            return;
        }
    }

    // The tick record "holds" the running tick when the tick started in running mode; a
    // freeze during the pre-tick still advances the game clock of that tick.
    bool runningTick = false;
    // Null ids make Send skip all three messages; the system clock below still advances.
    if (g_mode == Frozen) {
        g_preTick.id = g_tick.id = g_postTick.id = nullptr;
    } else {
        runningTick = g_mode == Running;
        const bool paused = g_mode == Paused;
        g_preTick.id = (paused ? iMsgPausedPreTick : iMsgRunningPreTick).record;
        g_tick.id = (paused ? iMsgPausedTick : iMsgRunningTick).record;
        g_postTick.id = (paused ? iMsgPausedPostTick : iMsgRunningPostTick).record;
        g_preTick.result = 0;
        Send(g_preTick);
        RaiseByMode(PausedPreTickEvent, RunningPreTickEvent);
    }

    // Read before the game clock advances, so handlers receive the value from before this tick's
    // step.
    g_tick.data = GetGameClockTicks();
    g_tick.result = 0;
    CGameClocks::AdvanceSystemClock();
    if (runningTick)
        CGameClocks::AdvanceGameClock();

    {
        static CRealtimeProfilerItem item("CLogicManager::Poll RunningTick");
        const ProfileSection section(item);
        Send(g_tick);
        RaiseByMode(PausedTickEvent, RunningTickEvent);
    }
    {
        static CRealtimeProfilerItem item("CLogicManager::Poll RunningPostTick");
        const ProfileSection section(item);
        g_postTick.result = 0;
        Send(g_postTick);
        RaiseByMode(PausedPostTickEvent, RunningPostTickEvent);
    }

    // Reached only by ticks that ran: a disabled or held tick returns earlier and leaves this work
    // for a later one.
    DeleteHandlersLinkedTo(iMsgDeleteEntity);
}

int CLogicManager::GetMode() { return g_mode; }
bool CLogicManager::IsRunning() { return g_mode == Running; }
int CLogicManager::GetPauseDepth() { return g_depth; }

int CLogicManager::Pause()
{
    // Sent before the mode changes, so handlers still see Running. From depth 1, Pause only drops
    // to 0: no message, still running.
    if (g_depth == 0 && g_mode != Frozen)
        SendMsgIfLinked(iMsgSetPausedMode);
    --g_depth;
    if (g_mode != Frozen)
        g_mode = g_depth < 0 ? Paused : Running;
    return g_mode;
}

int CLogicManager::Resume()
{
    // Leaving frozen mode keeps the depth: a Pause made while frozen at depth 0 leaves -1, so this
    // Resume ends in Paused.
    if (g_mode != Frozen) {
        if (g_depth == -1)
            SendMsgIfLinked(iMsgSetRunningMode);
        ++g_depth;
    } else if (g_depth == 0) {
        SendMsgIfLinked(iMsgSetRunningMode);
    }
    g_mode = g_depth < 0 ? Paused : Running;
    return g_mode;
}

void CLogicManager::SetFrozenMode()
{
    SendMsgIfLinked(iMsgSetFrozenMode);
    g_mode = Frozen;
}

void CLogicManager::HoldUntil(std::function<bool()> released)
{
    // An empty function ends the hold uncounted. Poll puts an unfinished condition back directly,
    // so a hold spanning many ticks counts once.
    if (released)
        ++g_hold.count;
    g_hold.released = std::move(released);
}
bool CLogicManager::IsHeld() { return bool(g_hold.released); }
uint32_t CLogicManager::GetHoldCount() { return g_hold.count; }

void CLogicManager::SetLogicEnabled(bool enabled) { g_logicEnabled = enabled; }
bool CLogicManager::IsLogicEnabled() { return g_logicEnabled; }

void CLogicManager::RegisterMessages()
{
    RegisterMsg(iMsgSetRunningMode, "iMsgSetRunningMode", nullptr);
    RegisterMsg(iMsgSetPausedMode, "iMsgSetPausedMode", nullptr);
    RegisterMsg(iMsgSetFrozenMode, "iMsgSetFrozenMode", nullptr);
    RegisterMsg(iMsgRunningPreTick, "iMsgRunningPreTick", nullptr);
    RegisterMsg(iMsgRunningTick, "iMsgRunningTick", "RwUInt32");
    RegisterMsg(iMsgRunningPostTick, "iMsgRunningPostTick", nullptr);
    RegisterMsg(iMsgPausedPreTick, "iMsgPausedPreTick", nullptr);
    RegisterMsg(iMsgPausedTick, "iMsgPausedTick", "RwUInt32");
    RegisterMsg(iMsgPausedPostTick, "iMsgPausedPostTick", nullptr);
}

void CLogicManager::UnRegisterMessages()
{
    UnRegisterMsg(iMsgSetRunningMode);
    UnRegisterMsg(iMsgSetPausedMode);
    UnRegisterMsg(iMsgSetFrozenMode);
    UnRegisterMsg(iMsgRunningPreTick);
    UnRegisterMsg(iMsgRunningTick);
    UnRegisterMsg(iMsgRunningPostTick);
    UnRegisterMsg(iMsgPausedPreTick);
    UnRegisterMsg(iMsgPausedTick);
    UnRegisterMsg(iMsgPausedPostTick);
}

void CLogicManager::Reset()
{
    g_mode = Paused;
    g_depth = -1;
    g_logicEnabled = true;
    // The hold count is kept, so the next hold still gets a new number.
    g_hold.released = nullptr;
}
