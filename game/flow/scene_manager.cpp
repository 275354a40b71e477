#include "game/flow/scene_manager.h"

#include "audio/speak_manager.h"
#include "framework/binder/script_binder.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/scene_services.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/level_names.h"
#include "game/flow/save_game_data.h"
#include "game/flow/scene.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/gameplay_services.h"
#include "render/camera.h"
#include "render/occlusion_system.h"
#include "ui/screen/level_fader.h"

namespace {

CRealtimeProfilerItem g_postUpdateSection("CSceneManager::PostUpdate");

// The framework's start and stop register and unregister the design-mode chunks; the pointers
// are the framework's services, installed before main, so that every program with a scene manager has them.
[[maybe_unused]] const bool g_workspaceFunctionsInstalled = [] {
    FrameworkServices &services = GetFrameworkServices();
    services.registerWorkspaceHandlers = CSceneManager::RegisterWorkspaceHandlers;
    services.unregisterWorkspaceHandlers = CSceneManager::UnregisterWorkspaceHandlers;
    return true;
}();

// Scripted objects suspend while the occlusion system finds their sphere hidden from the game
// camera. Before the first frame was drawn nothing is hidden yet.
bool GameCameraSeesSphere(const RwSphere &sphere)
{
    CCamera *const camera = CCamera::GetExisting();
    const COcclusionSystem *const occlusion = COcclusionSystem::GetExisting();
    RwMatrix *const matrix = camera && occlusion && occlusion->GetCamera() ? camera->GetMatrix() : nullptr;
    return !matrix || OcclusionIsSphereVisible(*matrix, sphere.center, sphere.radius);
}

}  // namespace

bool CSceneManager::IsDesignMode()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config && config->IsDesignMode();
}

CSceneManager::CSceneManager()
{
    // The game-wide managers: the script state comes first, so that the others can publish
    // their script objects into it; the languages come before the texts and the speech; the
    // level goal and the level rules keep their values from level to level.
    CreateGameManagers();
    // What else the libraries above the game flow keep for the whole game.
    CreateSceneServices();
    // The scripts' file writes are counted against the quota of this run from here on.
    ResetScriptTextWritten();
    // Objects out of the game camera's sight (or behind the level's occluders) are suspended.
    GetGameplayServices().sphereVisible = GameCameraSeesSphere;
    PausedPostTickEvent.AddDelegate(this, &CSceneManager::PostUpdate, 0);
    RunningPostTickEvent.AddDelegate(this, &CSceneManager::PostUpdate, 0);
    FaderDestroyedEvent.AddDelegate(this, &CSceneManager::OnFaderDestroyed, 0);
}

CSceneManager::~CSceneManager()
{
    PausedPostTickEvent.RemoveDelegate(this, &CSceneManager::PostUpdate);
    RunningPostTickEvent.RemoveDelegate(this, &CSceneManager::PostUpdate);
    // A level still in its loading time is never entered: the hold would call a manager gone.
    if (m_levelLoading) {
        m_levelLoading = false;
        CLogicManager::HoldUntil(nullptr);
    }
    StopWaitingForFader();
    if (CScene::GetExisting()) {
        m_levelExitEvent.Raise(kSender);
        UnloadLevel();
    }
    if (m_scriptStarted) {
        if (CGamePlayManager *const manager = CGamePlayManager::GetExisting())
            manager->ExitAllStates();
        CScriptBinder::GetInstance()->RemoveGlobal("Global");
        CScriptBinder::GetInstance()->RemoveGlobal("SceneManager");
        m_scriptStarted = false;
    }
    EntityRegistry::DeleteAll();
    ResourceRegistry::UnloadAll();
    GetGameplayServices().sphereVisible = nullptr;
    FaderDestroyedEvent.RemoveDelegate(this, &CSceneManager::OnFaderDestroyed);
    // The script state goes last of the managers: handlers still connected to the two events
    // die with it; the events only free their delegates afterwards, and nothing raises them in
    // between. The services' own go after the managers.
    DestroyGameManagers();
    DestroySceneServices();
}

bool CSceneManager::Start()
{
    LevelStreamRead global = ReadLevelStream(kGlobalStreamName);
    // The scripts save the game's progress through the save data that GLOBAL's entity publishes
    // to them: one that takes the save data but does not publish it as the scripts know it leaves
    // a game that would run and never save.
    if (global == LevelStreamRead::Read && CSaveGameData::IsTakenButUnreachable()) {
        GetDebugStream() << "level stream: the file " << LevelStreamFile(kGlobalStreamName)
                         << " gives the scripts no save data (its entity of the save data does not publish it as '"
                         << CSaveGameData::kScriptName << "'): the level " << kGlobalStreamName << " is not loaded"
                         << std::endl;
        global = LevelStreamRead::Unreadable;
    }
    if (global == LevelStreamRead::Unreadable) {
        // The player is told before the game ends, as of a level that cannot be read.
        CDiskErrorHandler::TellPlayer(kMessageDiscUnreadable, kTextGameUnreadable);
        return false;
    }
    StartScript();
    // A level named on the command line comes first, whatever the script asked for.
    if (const std::string requested = GetRequestedLevel(); !requested.empty())
        m_pendingLevelName = requested;
    if (!m_pendingLevelName.empty()) {
        const std::string name = m_pendingLevelName;
        m_pendingLevelName.clear();
        EnterLevel(name.c_str());
    } else {
        EnterLevel(kDefaultFirstLevel, false);
    }
    return global == LevelStreamRead::Read;
}

std::string CSceneManager::GetRequestedLevel()
{
    return m_requestedLevel.size() <= kMaxLevelName ? m_requestedLevel : std::string();
}

const char *CSceneManager::GetLevelName()
{
    const CScene *const scene = CScene::GetExisting();
    return scene ? scene->GetName() : nullptr;
}

void CSceneManager::QuitGame() { RequestClose(); }

void CSceneManager::PostUpdate()
{
    const ProfileSection section(g_postUpdateSection);
    if (!m_pendingLevelName.empty()) {
        // Taken before the switch: a level that the new level's handlers ask for while it is
        // entered is the next one, not lost.
        const std::string name = m_pendingLevelName;
        m_pendingLevelName.clear();
        SwitchLevel(name.c_str());
    }
}
