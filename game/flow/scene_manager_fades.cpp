// A level asked for while a level runs waits for the level's fader to fade out.
#include "game/flow/scene_manager.h"

#include "audio/audio_system.h"
#include "ui/screen/level_fader.h"
#include "game/flow/level_names.h"
#include "game/flow/script_call.h"

void CSceneManager::LoadLevel(std::string name)
{
    if (name.empty() || name.size() > kMaxLevelName) {
        ScriptReportError("LoadLevel", "refused level name '" + name + "' (1 to 127 characters)");
        return;
    }
    if (CAudioSystem *const audio = CAudioSystem::GetExisting()) {
        audio->SetEnabled(false);
        audio->StopAllSounds();
    }
    if (m_lastLevelName.empty()) {
        m_pendingLevelName = name;
        return;
    }
    if (m_fadePending)
        return;
    m_stagedLevelName = name;
    ILevelFader *const fader = FindLevelFader();
    if (!fader) {
        m_pendingLevelName = m_stagedLevelName;
        m_stagedLevelName.clear();
        return;
    }
    m_fadePending = true;
    m_fader = fader;
    fader->FadeOut();
    fader->FadeOutDoneEvent().AddDelegate(this, &CSceneManager::OnFadeOutDone, 0);
}

void CSceneManager::OnFadeOutDone(const char *)
{
    StopWaitingForFader();
    m_pendingLevelName = m_stagedLevelName;
    m_stagedLevelName.clear();
}

void CSceneManager::StopWaitingForFader()
{
    if (m_fader)
        m_fader->FadeOutDoneEvent().RemoveDelegate(this, &CSceneManager::OnFadeOutDone);
    m_fader = nullptr;
    m_fadePending = false;
}

void CSceneManager::OnFaderDestroyed(ILevelFader *fader)
{
    // A fader that goes before its fade-out ended would leave the change waiting for ever
    // (and every later request ignored): the change goes on without the fade.
    if (!m_fadePending || fader != m_fader)
        return;
    StopWaitingForFader();
    m_pendingLevelName = m_stagedLevelName;
    m_stagedLevelName.clear();
}
