#include "game/flow/scene_manager.h"

#include "audio/audio_system.h"
#include "audio/speak_manager.h"
#include "framework/application.h"
#include "framework/entity_registry.h"
#include "framework/game_clocks.h"
#include "framework/logic_manager.h"
#include "framework/main_loop.h"
#include "framework/realtime_profiler.h"
#include "framework/resource_registry.h"
#include "framework/runtime_configuration.h"
#include "framework/stream_handler.h"
#include "framework/system_debug_info.h"
#include "game/flow/fade.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/game_play_state.h"
#include "game/flow/scene.h"
#include "game/flow/script_call.h"
#include "script/binder/script_binder.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

namespace {

CRealtimeProfilerItem g_postUpdateSection("CSceneManager::PostUpdate");

uint32_t LoopClock() { return GetMillisecondTime(); }

CSceneManager::ClockFunction g_clock = LoopClock;

// These levels are entered as soon as they are read.
bool IsQuickLevel(const std::string &name) { return name == "STARTUPL" || name == "VIDEOLEV" || name == "GLOBAL"; }

constexpr const char *kSender = "SceneManager";

int ScriptLevelEnter(scr_State *L)
{
    if (CSceneManager *const manager = CSceneManager::GetExisting())
        return ConnectScriptEventHandler(L, manager->m_levelEnterEvent);
    return 0;
}

int ScriptLevelExit(scr_State *L)
{
    if (CSceneManager *const manager = CSceneManager::GetExisting())
        return ConnectScriptEventHandler(L, manager->m_levelExitEvent);
    return 0;
}

const CScriptTypeRegistration g_registration(CSceneManager::GetScriptTypeName(), CSceneManager::BindScript);

bool IsDesignMode()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config && config->IsDesignMode();
}

// The framework's start and stop register and unregister the design-mode chunks; the pointers
// are installed before main, so that every program with a scene manager has them.
[[maybe_unused]] const bool g_workspaceFunctionsInstalled = [] {
    SetWorkspaceHandlerFunctions(CSceneManager::RegisterWorkspaceHandlers, CSceneManager::UnregisterWorkspaceHandlers);
    return true;
}();

}  // namespace

// The handlers of the design-mode chunks; none reads a payload.
struct SceneManagerWorkspaceChunks {
    // The level's entities and resources go before the scene: its worlds would otherwise die
    // under the clumps and lights the entities still keep in them.
    static void DeleteScene(CScene *scene)
    {
        scene->UnLoad();
        CScene::DestroyInstance();
    }
    static void CreateManager(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        if (!CSceneManager::GetExisting())
            CSceneManager::Create();
    }
    static void StartScript(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        // A second start would enter the root state again over the entered one.
        if (manager && !manager->m_scriptStarted)
            manager->StartScript();
    }
    static void Nothing(const RwChunkHeaderInfo &, LoadProgressStream &) {}
    static void DeleteManager(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (CScene *const scene = CScene::GetExisting()) {
            DeleteScene(scene);
            if (manager)
                manager->m_levelEntered = false;
        }
        CSceneManager::DestroyInstance();
    }
    static void NewEmptyScene(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager =
            CSceneManager::GetExisting() ? CSceneManager::GetExisting() : CSceneManager::Create();
        manager->m_levelEntered = true;
        if (CScene *const scene = CScene::GetExisting())
            DeleteScene(scene);
        CScene::Create();
    }
    static void RaiseLevelEnter(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (manager && manager->m_levelEntered && CScene::GetExisting())
            manager->m_levelEnterEvent.Raise(kSender);
    }
    static void RaiseLevelExit(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (manager && manager->m_levelEntered && CScene::GetExisting())
            manager->m_levelExitEvent.Raise(kSender);
    }
    static void UnloadLevel(const RwChunkHeaderInfo &, LoadProgressStream &)
    {
        CSceneManager *const manager = CSceneManager::GetExisting();
        if (manager && manager->m_levelEntered)
            manager->UnloadLevel();
    }
};

namespace {

struct WorkspaceChunk {
    uint32_t type;
    ChunkHandlerFunction handler;
};

const WorkspaceChunk kWorkspaceChunks[] = {
    {kChunkCreateSceneManager, SceneManagerWorkspaceChunks::CreateManager},
    {kChunkStartGameScript, SceneManagerWorkspaceChunks::StartScript},
    {kChunkSceneManagerNothing, SceneManagerWorkspaceChunks::Nothing},
    {kChunkDeleteSceneManager, SceneManagerWorkspaceChunks::DeleteManager},
    {kChunkNewEmptyScene, SceneManagerWorkspaceChunks::NewEmptyScene},
    {kChunkRaiseLevelEnter, SceneManagerWorkspaceChunks::RaiseLevelEnter},
    {kChunkRaiseLevelExit, SceneManagerWorkspaceChunks::RaiseLevelExit},
    {kChunkUnloadLevel, SceneManagerWorkspaceChunks::UnloadLevel},
};

}  // namespace

void CSceneManager::RegisterWorkspaceHandlers()
{
    CStreamHandler *const streams = CStreamHandler::GetExisting();
    if (!IsDesignMode() || !streams)
        return;
    for (const WorkspaceChunk &chunk : kWorkspaceChunks)
        streams->RegisterChunkHandler(chunk.type, chunk.handler);
}

void CSceneManager::UnregisterWorkspaceHandlers()
{
    CStreamHandler *const streams = CStreamHandler::GetExisting();
    if (!IsDesignMode() || !streams)
        return;
    for (const WorkspaceChunk &chunk : kWorkspaceChunks)
        streams->UnregisterChunkHandler(chunk.type);
}

void CSceneManager::SetLoadingClock(ClockFunction clock) { g_clock = clock ? clock : LoopClock; }

void CSceneManager::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CSceneManager>(type, &CSceneManager::GetLevelName, "GetLevelName");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::GetLastLevelName, "GetLastLevelName");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::LoadLevel, "LoadLevel");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::QuitGame, "QuitGame");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::ShowAllRequesters, "ShowAllRequesters");
    binder->AddFunction(type, ScriptLevelEnter, "LevelEnter");
    binder->AddFunction(type, ScriptLevelExit, "LevelExit");
}

CSceneManager::CSceneManager()
{
    // The game-wide managers: the script state comes first, so that the others can publish
    // their script objects into it.
    CGamePlayManager::Create();
    // The languages (whose speech the speech manager then speaks) and the queued texts.
    CLocalizationManager::Create();
    CTextRenderer::Create();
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
    FaderDestroyedEvent.RemoveDelegate(this, &CSceneManager::OnFaderDestroyed);
    CTextRenderer::DestroyInstance();
    CLocalizationManager::DestroyInstance();
    // Handlers still connected to the two events die with the script state; the events only
    // free their delegates afterwards, and nothing raises them in between.
    CGamePlayManager::DestroyInstance();
}

void CSceneManager::Start()
{
    LoadLevelStream("GLOBAL");
    StartScript();
    // A level named on the command line comes first, whatever the script asked for.
    if (!GetRequestedLevel().empty() && GetRequestedLevel().size() <= kMaxLevelName)
        m_pendingLevelName = GetRequestedLevel();
    if (!m_pendingLevelName.empty()) {
        const std::string name = m_pendingLevelName;
        m_pendingLevelName.clear();
        EnterLevel(name.c_str());
    } else {
        EnterLevel("TESTLEVE");
    }
}

void CSceneManager::StartScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // Named here so that the classes are bound wherever the scene manager is linked in.
    binder->RegisterType(CGlobalScriptFunctions::GetScriptTypeName(), CGlobalScriptFunctions::BindScript);
    binder->RegisterType(CScriptTime::GetScriptTypeName(), CScriptTime::BindScript);
    binder->SetGlobal(this, GetScriptTypeName(), "SceneManager");
    binder->SetGlobal(&m_globalFunctions, CGlobalScriptFunctions::GetScriptTypeName(), "Global");
    if (CGamePlayManager *const manager = CGamePlayManager::GetExisting())
        manager->Start();
    m_scriptStarted = true;
}

const char *CSceneManager::GetLevelName()
{
    const CScene *const scene = CScene::GetExisting();
    return scene ? scene->GetName() : nullptr;
}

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
    CFade *const fader = FindLevelFader();
    if (!fader) {
        m_pendingLevelName = m_stagedLevelName;
        m_stagedLevelName.clear();
        return;
    }
    m_fadePending = true;
    m_fader = fader;
    fader->FadeOut();
    fader->m_EventFadeOutDone.AddDelegate(this, &CSceneManager::OnFadeOutDone, 0);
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
        m_fader->m_EventFadeOutDone.RemoveDelegate(this, &CSceneManager::OnFadeOutDone);
    m_fader = nullptr;
    m_fadePending = false;
}

void CSceneManager::OnFaderDestroyed(CFade *fader)
{
    // A fader that goes before its fade-out ended would leave the change waiting for ever
    // (and every later request ignored): the change goes on without the fade.
    if (!m_fadePending || fader != m_fader)
        return;
    StopWaitingForFader();
    m_pendingLevelName = m_stagedLevelName;
    m_stagedLevelName.clear();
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

void CSceneManager::EnterLevel(const char *requested)
{
    if (CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting())
        info->AddRecentLevel(requested);
    std::string name = requested;
    if (name == "LOADED" || name == "CHEATED")
        name = "MAPMENU";
    // One scene at a time: a scene left over (a level entered twice without a switch) goes.
    if (CScene::GetExisting()) {
        CScene::GetExisting()->UnLoad();
        CScene::DestroyInstance();
    }
    CScene *const scene = CScene::Create();
    m_loadStartMs = g_clock();
    scene->Load(name.c_str());
    if (IsQuickLevel(name) || g_clock() - m_loadStartMs >= kMinimumLoadingMs) {
        FinishEnteringLevel();
        return;
    }
    // The rest of the loading time passes in frames that draw the loading page and answer the
    // window; the game stands still meanwhile.
    m_levelLoading = true;
    CLogicManager::HoldUntil([this] {
        if (g_clock() - m_loadStartMs < kMinimumLoadingMs)
            return false;
        FinishEnteringLevel();
        return true;
    });
}

void CSceneManager::FinishEnteringLevel()
{
    m_levelLoading = false;
    if (CFade *const fader = FindLevelFader())
        fader->SetFadedOut();
    m_levelEnterEvent.Raise(kSender);
    // The handlers may have deleted it: looked up again.
    if (CFade *const fader = FindLevelFader()) {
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
