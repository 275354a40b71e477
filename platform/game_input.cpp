#include "platform/game_input.h"

#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "host/input/sdl_input.h"
#include "platform/input_manager_win32.h"

namespace {

// Plays the script ahead of the poll, and prints what the devices gave after it.
class CGameInputRun {
public:
    CGameInputRun(const GameInputSetup &setup) : m_trace(setup.trace)
    {
        if (setup.script)
            m_player = std::make_unique<input::InputScriptPlayer>(*setup.script);
    }

    bool Start(bool headless)
    {
        if (m_player) {
            m_player->Start();
            RunningTickEvent.AddDelegate(this, &CGameInputRun::BeforePoll, -1, "UnknownName");
            PausedTickEvent.AddDelegate(this, &CGameInputRun::BeforePoll, -1, "UnknownName");
            ModalFrameEvent.AddDelegate(this, &CGameInputRun::OnModalFrame, 0, "UnknownName");
        } else if (!headless) {
            // A person at the window: SDL's changes wait for the ticks of their moments.
            input::InputSdlStart(true);
            input::InputSdlSetTimed(true);
        }
        if (m_trace) {
            RunningTickEvent.AddDelegate(this, &CGameInputRun::AfterPoll, 1, "UnknownName");
            PausedTickEvent.AddDelegate(this, &CGameInputRun::AfterPoll, 1, "UnknownName");
        }
        return true;
    }

    void Stop()
    {
        RunningTickEvent.RemoveDelegate(this, &CGameInputRun::BeforePoll);
        PausedTickEvent.RemoveDelegate(this, &CGameInputRun::BeforePoll);
        ModalFrameEvent.RemoveDelegate(this, &CGameInputRun::OnModalFrame);
        RunningTickEvent.RemoveDelegate(this, &CGameInputRun::AfterPoll);
        PausedTickEvent.RemoveDelegate(this, &CGameInputRun::AfterPoll);
        if (m_player)
            m_player->Stop();
        input::InputSdlStop();
    }

private:
    // A modal box's frame runs no logic tick. While the box waits for the player's answer its
    // frames count as the script's ticks, so that a scripted key can answer it (the lines after
    // it play that many ticks later than the system clock alone would say); a notice that stands
    // for its own time takes no input, and its frames leave the script where the game is, so
    // that the same lines play the same game whether a notice came or not. (Lines due by then
    // still play: a notice the game starts with stands at time 0, where "0 shot" catches it.)
    void OnModalFrame(bool awaitsInput)
    {
        if (awaitsInput)
            ++m_modalTicks;
        BeforePoll();
    }

    void BeforePoll()
    {
        m_player->AdvanceTo(GetSystemClockTicks() + m_modalTicks);
        for (const std::string &file : m_player->TakeDueShots())
            RequestFrameShot(file);
        for (const uint32_t milliseconds : m_player->TakeDueAways())
            RequestFocusAway(milliseconds);
        if (m_player->IsQuitDue() && !m_quitSent) {
            m_quitSent = true;
            RequestClose();
        }
    }

    void AfterPoll()
    {
        // The level's manager: between levels there is none.
        CInputManagerWin32 *const manager = CInputManagerWin32::GetExisting();
        if (!manager)
            return;
        const uint32_t tick = GetSystemClockTicks();
        // The trace listens as listener -2 and reads the axes as polled: it takes no focus and
        // consumes no press, so the scene (and whatever takes the focus from it) sees what it
        // would see without the trace.
        for (int32_t action = 0; action < CInputManagerBase::kActionCount; ++action) {
            const bool held = manager->IsButtonDown(kTraceListener, action);
            if (manager->IsKeyTrigged(kTraceListener, action))
                std::fprintf(m_trace, "tick %u: action %d pressed\n", tick, action);
            else if (m_held[action] && !held)
                std::fprintf(m_trace, "tick %u: action %d released\n", tick, action);
            m_held[action] = held;
        }
        for (int32_t axis = 0; axis < CInputManagerBase::kAxisCount; ++axis) {
            const float value = manager->GetAxisValue(axis);
            if (value != m_axes[axis])
                std::fprintf(m_trace, "tick %u: axis %d %.3f\n", tick, axis, double(value) + 0.0);
            m_axes[axis] = value;
        }
        std::fflush(m_trace);
    }

    std::unique_ptr<input::InputScriptPlayer> m_player;
    static constexpr int32_t kTraceListener = CInputManagerBase::kListenerB;

    std::FILE *m_trace;
    bool m_quitSent = false;
    uint32_t m_modalTicks = 0;
    bool m_held[CInputManagerBase::kActionCount] = {};
    float m_axes[CInputManagerBase::kAxisCount] = {};
};

std::unique_ptr<CGameInputRun> g_run;

}  // namespace

bool StartGameInput(const GameInputSetup &setup)
{
    StopGameInput();
    g_run = std::make_unique<CGameInputRun>(setup);
    if (g_run->Start(setup.headless))
        return true;
    StopGameInput();
    return false;
}

void StopGameInput()
{
    if (!g_run)
        return;
    g_run->Stop();
    g_run.reset();
}
