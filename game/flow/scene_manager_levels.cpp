// Level switching: leaving the current level and entering the next, with the loading time.
#include "game/flow/scene_manager.h"

#include "audio/speak_manager.h"
#include "framework/diagnostics/system_debug_info.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/level_names.h"
#include "game/flow/scene.h"
#include "game/flow/script_call.h"
#include "framework/runtime/debug_stream.h"
#include "game/objects/gameplay_services.h"
#include "ui/screen/level_fader.h"

namespace {

// The clock the minimum loading time is measured on: the gameplay services' (tests run their
// own), else the loop's.
uint32_t LoadingClock()
{
    const auto clock = GetGameplayServices().loadingClock;
    return clock ? clock() : GetMillisecondTime();
}

}  // namespace

void CSceneManager::SwitchLevel(const char *name)
{
    if (IsDesignMode())
        return;
    const CScene *const scene = CScene::GetExisting();
    m_lastLevelName = scene && scene->GetName() ? scene->GetName() : "";
    if (m_levelEntered) {
        m_levelExitEvent.Raise(kSender);
        UnloadLevel();
    }
    if (!CLogicManager::IsRunning())
        CLogicManager::Resume();
    if (scr_State *const L = CGamePlayManager::GetScriptState()) {
        for (int i = 0; i < 3; ++i)
            ScriptCollectGarbage(L);
    }
    m_collectAfterEntering = true;
    EnterLevel(name);
}

void CSceneManager::UnloadLevel()
{
    m_levelEntered = false;
    if (CSpeakManager *const speech = CSpeakManager::GetExisting())
        speech->StopAllSpeaks();
    if (CScene *const scene = CScene::GetExisting()) {
        scene->UnLoad();
        CScene::DestroyInstance();
    }
}

void CSceneManager::EnterLevel(const char *requested, bool asked)
{
    if (CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
        info->AddRecentLevel(requested);
    const std::string name = LevelToEnter(requested);
    // One scene at a time: a scene left over (a level entered twice without a switch) goes.
    if (CScene::GetExisting()) {
        CScene::GetExisting()->UnLoad();
        CScene::DestroyInstance();
    }
    CScene *const scene = CScene::Create();
    m_loadStartMs = LoadingClock();
    if (!scene->Load(name.c_str())) {
        const bool unreadable = scene->IsStreamUnreadable();
        if (unreadable || asked) {
            // Nothing of the level is there to play, and nothing may count it as entered: the
            // player is told, and the level is not entered. A level the game asked for whose
            // stream is not there at all is no more a level than one that could not be read.
            if (!unreadable)
                GetDebugStream() << "level stream: the file " << LevelStreamFile(name.c_str())
                                 << " is missing: the level " << name << " is not loaded" << std::endl;
            scene->Hide();
            CDiskErrorHandler::TellPlayer(kMessageDiscUnreadable, unreadable ? kTextLevelUnreadable : kTextLevelMissing);
            m_levelUnreadableEvent.Raise(name.c_str());
            return;
        }
        // The first level nobody asked for: entered as an empty scene.
        m_levelNotLoadedEvent.Raise(name.c_str());
    }
    if (!TakesMinimumLoadingTime(name) || LoadingClock() - m_loadStartMs >= kMinimumLoadingMs) {
        FinishEnteringLevel();
        return;
    }
    // The rest of the loading time passes in frames that draw the loading page and answer the
    // window; the game stands still meanwhile.
    m_levelLoading = true;
    CLogicManager::HoldUntil([this] {
        if (LoadingClock() - m_loadStartMs < kMinimumLoadingMs)
            return false;
        FinishEnteringLevel();
        return true;
    });
}

void CSceneManager::FinishEnteringLevel()
{
    m_levelLoading = false;
    m_levelStopped = false;
    if (ILevelFader *const fader = FindLevelFader())
        fader->SetFadedOut();
    m_levelEntering = true;
    m_levelEnterEvent.Raise(kSender);
    m_levelEntering = false;
    // The handlers may have deleted it: looked up again.
    if (ILevelFader *const fader = FindLevelFader()) {
        fader->SetFadedOut();
        fader->FadeIn();
    }
    m_levelEntered = true;
    if (m_collectAfterEntering) {
        m_collectAfterEntering = false;
        if (scr_State *const L = CGamePlayManager::GetScriptState())
            ScriptCollectGarbage(L);
    }
}

void CSceneManager::OnScriptStopped(const std::string &message)
{
    if (!(m_levelEntered || m_levelEntering) || m_levelStopped || IsDesignMode())
        return;
    m_levelStopped = true;
    const CScene *const scene = CScene::GetExisting();
    const std::string name = scene && scene->GetName() ? scene->GetName() : m_lastLevelName;
    GetDebugStream() << "level: a script was stopped in the level " << name << " (" << message
                     << "): the level cannot go on" << std::endl;
    CDiskErrorHandler::TellPlayer(CDiskErrorHandler::kNoMessage, kTextLevelScriptStopped);
    m_levelStoppedEvent.Raise(name.c_str());
}
