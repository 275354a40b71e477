#include "app/startup/level_result.h"

#include "framework/diagnostics/system_debug_info.h"
#include "framework/shell/application.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/scene_manager.h"

#include <cstdio>
#include <strings.h>
#include <utility>

void CLevelResultWatch::Start(CGameplayFlow *goal, CSceneManager *scenes, std::string levelToEndOn,
                              bool playEnding)
{
    Stop();
    m_goal = goal;
    m_scenes = scenes;
    m_levelToEndOn = std::move(levelToEndOn);
    m_playEnding = playEnding;
    if (m_goal)
        m_goal->m_levelCompletedEvent.AddDelegate(this, &CLevelResultWatch::OnLevelCompleted, 0);
    if (m_scenes) {
        m_scenes->m_levelNotLoadedEvent.AddDelegate(this, &CLevelResultWatch::OnLevelNotLoaded, 0);
        m_scenes->m_levelUnreadableEvent.AddDelegate(this, &CLevelResultWatch::OnLevelUnreadable, 0);
        m_scenes->m_levelStoppedEvent.AddDelegate(this, &CLevelResultWatch::OnLevelStopped, 0);
    }
}

void CLevelResultWatch::Stop()
{
    if (CGameplayFlow *const goal = Goal())
        goal->m_levelCompletedEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelCompleted);
    m_goal = nullptr;
    StopWatchingExit();
    if (CSceneManager *const scenes = Scenes()) {
        scenes->m_levelNotLoadedEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelNotLoaded);
        scenes->m_levelUnreadableEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelUnreadable);
        scenes->m_levelStoppedEvent.RemoveDelegate(this, &CLevelResultWatch::OnLevelStopped);
    }
    m_scenes = nullptr;
}

CSceneManager *CLevelResultWatch::Scenes() const
{
    return m_scenes && m_scenes == CSceneManager::GetExisting() ? m_scenes : nullptr;
}

CGameplayFlow *CLevelResultWatch::Goal() const
{
    return m_goal && m_goal == CGameplayFlow::GetExisting() ? m_goal : nullptr;
}

void CLevelResultWatch::End(int status, bool afterEnding)
{
    if (m_ended)
        return;
    m_ended = true;
    m_status = status;
    // A player in a window sees the level's ending first, as in the whole game.
    CSceneManager *const scenes = Scenes();
    if (!afterEnding || !scenes) {
        RequestClose();
        return;
    }
    scenes->m_levelExitEvent.AddDelegate(this, &CLevelResultWatch::OnLevelExit, 0, "CLevelResultWatch");
    m_watchingExit = true;
}

void CLevelResultWatch::StopWatchingExit()
{
    if (!m_watchingExit)
        return;
    m_watchingExit = false;
    if (CSceneManager *const scenes = Scenes())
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
    if (m_levelToEndOn.empty() || strcasecmp(level.c_str(), m_levelToEndOn.c_str()) != 0)
        return;
    End(goal->IsSuccess() ? 0 : kLevelLostStatus, m_playEnding);
}

void CLevelResultWatch::OnLevelNotLoaded(const char *level)
{
    if (m_levelToEndOn.empty() || !level || strcasecmp(level, m_levelToEndOn.c_str()) != 0)
        return;
    EndNotLoaded(level);
}

void CLevelResultWatch::OnLevelUnreadable(const char *level)
{
    // The game cannot go on without the level, whichever it is: the player has been told.
    EndNotLoaded(level ? level : "?");
}

void CLevelResultWatch::OnLevelStopped(const char *level)
{
    // As a level that cannot be read: the game cannot go on in it, whichever it is, and the
    // player has been told.
    if (m_ended)
        return;
    std::fprintf(stderr, "brontavax: the level %s cannot go on: a script was stopped in it\n", level ? level : "?");
    End(kLevelNotLoadedStatus, false);
}

void CLevelResultWatch::EndNotLoaded(const char *level)
{
    if (m_ended)
        return;
    std::fprintf(stderr, "brontavax: the level %s could not be loaded\n", level);
    End(kLevelNotLoadedStatus, false);
}
