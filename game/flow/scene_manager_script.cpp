// What the scripts see of the scene manager: its class, `SceneManager` and `Global`.
#include "game/flow/scene_manager.h"

#include "framework/binder/script_binder.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/game_play_state.h"
#include "game/flow/level_script_names.h"
#include "game/flow/script_call.h"

namespace {

// Bound as a raw script function because connecting a handler needs the script state itself. With
// no scene manager it connects nothing and returns 0, so the script gets no results.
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

// SceneManager:ShowAllRequesters(): the answers, a table of the label number answered by message
// type (the types not answered are missing).
int ScriptShowAllRequesters(scr_State *L)
{
    scr_newtable(L);
    if (CSceneManager *const manager = CSceneManager::GetExisting()) {
        const std::vector<CSceneManager::RequesterAnswer> answers = manager->ShowAllRequesters();
        for (const CSceneManager::RequesterAnswer &a : answers) {
            scr_pushnumber(L, scr_Number(a.answer));
            // The pushed answer is on top of the stack, so the table sits at -2. An answer of 5 to
            // type 6 becomes t[6] = 5. Types start at 0 and have gaps, so a script should look
            // answers up by type and not walk the table as a sequence.
            scr_rawseti(L, -2, a.type);
        }
    }
    // One result is returned even without a manager: the script then gets an empty table, not nil.
    return 1;
}

const CScriptTypeRegistration g_registration(CSceneManager::GetScriptTypeName(), CSceneManager::BindScript);

}  // namespace

void CSceneManager::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CSceneManager>(type, &CSceneManager::GetLevelName, "GetLevelName");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::GetLastLevelName, "GetLastLevelName");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::GetRequestedLevel, "GetRequestedLevel");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::LoadLevel, "LoadLevel");
    binder->AddMethod<CSceneManager>(type, &CSceneManager::QuitGame, "QuitGame");
    // These three take the script state directly and find the manager through GetExisting, where
    // the methods above are bound as member functions.
    binder->AddFunction(type, ScriptShowAllRequesters, "ShowAllRequesters");
    binder->AddFunction(type, ScriptLevelEnter, "LevelEnter");
    binder->AddFunction(type, ScriptLevelExit, "LevelExit");
}

void CSceneManager::StartScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // Named here so that the classes are bound wherever the scene manager is linked in.
    binder->RegisterType(CGlobalScriptFunctions::GetScriptTypeName(), CGlobalScriptFunctions::BindScript);
    binder->RegisterType(CScriptTime::GetScriptTypeName(), CScriptTime::BindScript);
    // Both globals must be set before the game script starts below, since it may use them at once.
    // The binder is handed pointers to this manager and to a member of it, so the destructor
    // removes the globals again.
    binder->SetGlobal(this, GetScriptTypeName(), kSceneManagerGlobal);
    binder->SetGlobal(&m_globalFunctions, CGlobalScriptFunctions::GetScriptTypeName(), kGameFunctionsGlobal);
    // A level the script asks for during this call is only noted as pending, because no last level
    // exists yet; CSceneManager::Start reads that name afterwards.
    if (CGamePlayManager *const manager = CGamePlayManager::GetExisting())
        manager->Start();
    // Set even when there was no game play manager to start, since the globals are published
    // either way and the destructor uses this flag to decide whether to take them back.
    m_scriptStarted = true;
}
