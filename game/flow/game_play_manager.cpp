#include "game/flow/game_play_manager.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/scripting/game_script_state.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_state.h"
#include "game/flow/scene_manager.h"
#include "game/flow/script_call.h"
#include "script/auxlib.h"
#include "script/libraries.h"

#include <cstdarg>
#include <cstdio>

#include <string>

namespace {

CGamePlayState *g_currentState = nullptr;

// Registry keys of the anchors that keep an entered state's userdata alive: a script that drops
// the last reference to the state it is in must not free the state under the game's feet.
constexpr const char *kRootAnchor = "GamePlay.RootState";
constexpr const char *kCurrentAnchor = "GamePlay.CurrentState";

CRealtimeProfilerItem g_updateSection("GamePlayManager::Update");

void SetGlobal(scr_State *L, const char *name)
{
    scr_pushstring(L, name);
    scr_insert(L, -2);
    scr_settable(L, SCR_GLOBALSINDEX);
}

void RegisterFunction(scr_State *L, const char *name, scr_CFunction function)
{
    scr_pushcfunction(L, function);
    SetGlobal(L, name);
}

int ScriptLoadScript(scr_State *L)
{
    scr_settop(L, 1);
    CGamePlayManager::LoadScriptByName(L);
    return 1;
}

int ScriptLoadLibrary(scr_State *L)
{
    scr_settop(L, 1);
    CGamePlayManager::LoadScriptByName(L);
    return 0;
}

int ScriptScriptError(scr_State *L)
{
    // Scripts report their own errors here (the coroutine prelude does): they go to the debug
    // stream like every other script error.
    std::string message;
    if (const char *const text = scr_tostring(L, 1))
        message.assign(text, scr_strlen(L, 1));
    else
        message = "(no message)";
    // With the traceback of the script that reports it.
    scr_settop(L, 0);
    scr_pushstring(L, "_TRACEBACK");
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (scr_isfunction(L, -1)) {
        scr_pushlstring(L, message.data(), message.size());
        if (scr_pcall(L, 1, 1, 0) == 0 && scr_isstring(L, -1))
            message.assign(scr_tostring(L, -1), scr_strlen(L, -1));
    }
    scr_settop(L, 0);
    ScriptReportError("script", message);
    return 0;
}

int ScriptIsDesignMode(scr_State *L)
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    scr_pushboolean(L, config && config->IsDesignMode());
    return 1;
}

int ScriptIsDevelopmentMode(scr_State *L)
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    scr_pushboolean(L, config && config->IsDevelopmentMode());
    return 1;
}

int ScriptTestForGarbage(scr_State *L)
{
    scr_settop(L, 0);
    ScriptCollectGarbage(L);
    return 0;
}

// The scripts' `print' goes to the debug stream.
void PrintToDebugStream(const char *format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    GetDebugStream() << text << std::flush;
}

// Registry[key] = the value at the top (popped).
void Anchor(scr_State *L, const char *key)
{
    scr_pushstring(L, key);
    scr_insert(L, -2);
    scr_rawset(L, SCR_REGISTRYINDEX);
}

}  // namespace

CGamePlayManager::CGamePlayManager()
{
    if (!ScriptDebugPrintHandler)
        ScriptDebugPrintHandler = PrintToDebugStream;
    m_state = ScriptOpenGameState(&m_memory);
    if (!m_state)
        return;
    scr_State *const L = m_state;
    scr_settop(L, 0);
    scr_newtable(L);
    SetGlobal(L, "ScriptFunctionTable");
    scr_newtable(L);
    SetGlobal(L, "EventGroupTable");
    scr_pushstring(L, "Default");
    SetGlobal(L, "Default");
    RegisterFunction(L, "ParseEventHandler", ScriptParseEventHandler);
    RegisterFunction(L, "ParseState", ScriptParseState);
    RegisterFunction(L, "SetState", ScriptSetState);
    RegisterFunction(L, "LoadScript", ScriptLoadScript);
    RegisterFunction(L, "LoadLibrary", ScriptLoadLibrary);
    RegisterFunction(L, "ScriptError", ScriptScriptError);
    RegisterFunction(L, "IsDesignMode", ScriptIsDesignMode);
    RegisterFunction(L, "IsDevelopmentMode", ScriptIsDevelopmentMode);
    RegisterFunction(L, "TestForGarbage", ScriptTestForGarbage);
    scr_pushnil(L);
    while (scr_next(L, SCR_GLOBALSINDEX) != 0) {
        if (scr_type(L, -2) == SCR_TSTRING)
            m_madeNames.emplace(scr_tostring(L, -2), scr_strlen(L, -2));
        scr_pop(L, 1);
    }
    ScriptCollectGarbage(L);
    RunningTickEvent.AddDelegate(this, &CGamePlayManager::Update, 0);
    PausedTickEvent.AddDelegate(this, &CGamePlayManager::Update, 0);
}

CGamePlayManager::~CGamePlayManager()
{
    RunningTickEvent.RemoveDelegate(this, &CGamePlayManager::Update);
    PausedTickEvent.RemoveDelegate(this, &CGamePlayManager::Update);
    // Closing the state frees every state and handler object.
    g_currentState = nullptr;
    m_rootState = nullptr;
    ScriptCloseGameState(m_state);
    m_state = nullptr;
}

int32_t CGamePlayManager::AddFunctionReference(scr_State *L, int index)
{
    if (index < 0 && index > SCR_REGISTRYINDEX)
        index = scr_gettop(L) + 1 + index;
    ++m_referenceCounter;
    scr_pushstring(L, "ScriptFunctionTable");
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (scr_istable(L, -1)) {
        scr_pushvalue(L, index);
        scr_rawseti(L, -2, m_referenceCounter);
    }
    scr_pop(L, 1);
    return m_referenceCounter;
}

void CGamePlayManager::CallFunctionReference(scr_State *L, int32_t function, int32_t argument, const char *context)
{
    if (function == kNoReference)
        return;
    const int top = scr_gettop(L);
    scr_pushstring(L, "ScriptFunctionTable");
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (!scr_istable(L, -1)) {
        scr_settop(L, top);
        return;
    }
    scr_rawgeti(L, -1, function);
    int arguments = 0;
    if (argument != kNoReference) {
        scr_rawgeti(L, -2, argument);
        arguments = 1;
    }
    scr_remove(L, top + 1);
    ScriptProtectedCall(L, arguments, 0, context);
    scr_settop(L, top);
}

void CGamePlayManager::LoadScriptByName(scr_State *L)
{
    const char *const text = scr_tostring(L, -1);
    const std::string name = text ? std::string(text, scr_strlen(L, -1)) : std::string();
    scr_pop(L, 1);
    uint32_t size = 0;
    const char *data = static_cast<const char *>(ResourceRegistry::FindByName(name.c_str(), nullptr, nullptr, &size));
    if (!data)
        size = 0;
    if (scrL_loadbuffer(L, data ? data : "", size, name.c_str()) != 0) {
        const char *const message = scr_tostring(L, -1);
        ScriptReportError(name.c_str(), message ? message : "cannot compile");
        // The message stays where the chunk would be: calling it fails, and the caller gets
        // that failure's text as every failed chunk gives its own.
    }
    std::string error;
    if (!ScriptProtectedCall(L, 0, 1, name.c_str(), &error)) {
        scr_pushlstring(L, error.data(), error.size());
        // A script stopped for running too long while it loads has defined only part of what it
        // was to define (a level's script loaded as the level is entered: the level's play).
        if (ScriptBudgetRanOut(L, nullptr))
            if (CSceneManager *const scenes = CSceneManager::GetExisting())
                scenes->OnScriptStopped(error);
    }
}

void CGamePlayManager::Start()
{
    scr_State *const L = m_state;
    if (!L)
        return;
    const int top = scr_gettop(L);
    scr_pushstring(L, "GameScript.scr");
    LoadScriptByName(L);
    CGamePlayState *root = nullptr;
    if (scr_istable(L, -1)) {
        scr_pushstring(L, "_State");
        scr_gettable(L, -2);
        root = ScriptToGamePlayState(L, -1);
        if (root) {
            scr_pushvalue(L, -1);
            Anchor(L, kRootAnchor);
        }
    }
    scr_settop(L, top);
    // Data without a game script runs without one, quietly; a game script that yields no
    // state is a fault of the script.
    if (!root && !ResourceRegistry::FindByName("GameScript.scr"))
        return;
    if (!root) {
        ScriptReportError("GameScript.scr", "the script returned no table with a state under _State");
        return;
    }
    m_rootState = root;
    root->Enter(L);
    ScriptCollectGarbage(L);
}

void CGamePlayManager::Update()
{
    const ProfileSection section(g_updateSection);
    scr_State *const L = m_state;
    if (!L)
        return;
    const int top = scr_gettop(L);
    scr_pushstring(L, "ResumeCoroutines");
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (scr_isfunction(L, -1))
        ScriptProtectedCall(L, 0, 0, "ResumeCoroutines");
    scr_settop(L, top);
}

void CGamePlayManager::ExitAllStates()
{
    scr_State *const L = m_state;
    if (!L || !g_currentState)
        return;
    g_currentState->Exit(L);
    if (m_rootState)
        m_rootState->Exit(L);
    g_currentState = nullptr;
    m_rootState = nullptr;
    scr_pushnil(L);
    Anchor(L, kCurrentAnchor);
    scr_pushnil(L);
    Anchor(L, kRootAnchor);
    ScriptCollectGarbage(L);
}

scr_State *CGamePlayManager::GetScriptState()
{
    CGamePlayManager *const manager = CGamePlayManager::GetExisting();
    return manager ? manager->GetState() : nullptr;
}

CGamePlayState *GetCurrentGamePlayState() { return g_currentState; }

void SetCurrentGamePlayState(CGamePlayState *state) { g_currentState = state; }

// The anchor of the current state's userdata (at the top of the stack, popped).
void AnchorCurrentGamePlayState(scr_State *L) { Anchor(L, kCurrentAnchor); }
