#include "app/startup/level_result.h"

#include "framework/diagnostics/system_debug_info.h"
#include "framework/shell/application.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene_manager.h"

#include <cstdio>
#include <strings.h>
#include <utility>

void CLevelResultWatch::Start(CGameplayFlow *goal, std::string levelToEndOn, bool playEnding)
{
    Stop();
    m_goal = goal;
    m_levelToEndOn = std::move(levelToEndOn);
    m_playEnding = playEnding;
    if (m_goal)
        m_goal->m_levelCompletedEvent.AddDelegate(this, &CLevelResultWatch::OnLevelCompleted, 0);
}

void CLevelResultWatch::Stop()
{
    if (m_goal)
        m_goal->m_levelCompletedEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelCompleted);
    m_goal = nullptr;
    StopWatchingExit();
}

void CLevelResultWatch::StopWatchingExit()
{
    if (!m_watchingExit)
        return;
    m_watchingExit = false;
    if (CSceneManager *const scenes = CSceneManager::GetExisting())
        scenes->m_levelExitEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelExit);
}

void CLevelResultWatch::OnLevelExit(const char *)
{
    // The game script leaves the level once its ending is over (for the next level, or the same
    // one again when it was lost): the run ends there instead.
    StopWatchingExit();
    RequestClose();
}

std::string CLevelResultWatch::Describe(const std::string &level, const CGameplayFlow &goal)
{
    char result[160];
    const double seconds = goal.GetElapsedSeconds();
    if (goal.IsSuccess())
        std::snprintf(result, sizeof result, "won, time %.1f s, score %d", seconds, int(goal.GetTotalScore()));
    else
        std::snprintf(result, sizeof result, "lost (%s), time %.1f s, score %d", goal.GetLostReason(), seconds,
                      int(goal.GetTotalScore()));
    return "level " + level + ": " + result;
}

void CLevelResultWatch::OnLevelCompleted(CGameplayFlow *goal)
{
    // The level's own name (its scene settings give it), else the name it was asked for by.
    CSceneManager *const scenes = CSceneManager::GetExisting();
    const char *const scene = scenes ? scenes->GetLevelName() : nullptr;
    std::string level = scene ? scene : "";
    if (level.empty())
        if (const CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
            level = info->GetRecentLevel(info->GetRingPosition());
    std::printf("%s\n", Describe(level.empty() ? "?" : level, *goal).c_str());
    std::fflush(stdout);
    // Only the first result of the level the run was started on ends it; a later one (the
    // script preparing the goal again) has nothing left to end.
    if (m_ended || m_levelToEndOn.empty() || strcasecmp(level.c_str(), m_levelToEndOn.c_str()) != 0)
        return;
    m_ended = true;
    m_status = goal->IsSuccess() ? 0 : kLevelLostStatus;
    // A player in a window sees the level's ending first, as in the whole game.
    CSceneManager *const exits = m_playEnding ? scenes : nullptr;
    if (!exits) {
        RequestClose();
        return;
    }
    exits->m_levelExitEvent.AddDelegate(this, &CLevelResultWatch::OnLevelExit, 0, "CLevelResultWatch");
    m_watchingExit = true;
}
