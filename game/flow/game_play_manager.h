// The game-script manager: the one script state of the whole game. It opens the state, creates
// the globals the game-flow machinery relies on, registers the game-flow functions scripts
// call (states, event handlers, script loading, mode queries), loads "GameScript.scr" and
// enters the root state it returns, and on every running and paused logic tick lets the script
// resume its coroutines through its global `ResumeCoroutines`.
#pragma once

#include "framework/shared/singleton.h"
#include "script/script.h"

#include <cstdint>
#include <set>
#include <string>

class CGamePlayState;

// A key of `ScriptFunctionTable`; kNoReference stands for none.
constexpr int32_t kNoReference = -1;

class CGamePlayManager : public CSingleton<CGamePlayManager, 20> {
public:
    ~CGamePlayManager() override;

    // The script state (null only when it could not be opened).
    scr_State *GetState() const { return m_state; }
    // The game's one script state, which every binding uses: the existing manager's, or null
    // when there is no manager.
    static scr_State *GetScriptState();

    // Loads "GameScript.scr" and enters the state its returned table holds under `_State`.
    // A script that yields no such state is reported and the game runs without a root state.
    void Start();
    // The per-tick delegate.
    void Update();
    // Leaves the current state, then the root state; nothing when no state was ever set.
    void ExitAllStates();

    // Stores the value at the stack index under a new key (1, 2, 3 ...); the stack stays.
    int32_t AddFunctionReference(scr_State *L, int index);
    // Calls the function stored under the first key with the value under the second as its
    // argument (none for kNoReference), protected, no results; the stack stays.
    void CallFunctionReference(scr_State *L, int32_t function, int32_t argument, const char *context);
    int32_t GetReferenceCount() const { return m_referenceCounter; }

    CGamePlayState *GetRootState() const { return m_rootState; }
    // The global names the state held once made: its libraries' and the game's own functions
    // and tables (none of what scripts or objects published later).
    const std::set<std::string> &GetNamesOfTheMadeState() const { return m_madeNames; }

    // The script's loader shared by `LoadScript`, `LoadLibrary` and Start: the name at the top
    // of the stack is replaced by the chunk's first result (the error text when it failed).
    static void LoadScriptByName(scr_State *L);

private:
    friend class CSingleton<CGamePlayManager, 20>;
    CGamePlayManager();

    CGamePlayState *m_rootState = nullptr;
    scr_State *m_state = nullptr;
    int32_t m_referenceCounter = 0;
    ScriptMemoryLimit m_memory;
    std::set<std::string> m_madeNames;
};

// The state last entered by `SetState` (distinct from the root state); null when none.
CGamePlayState *GetCurrentGamePlayState();
void SetCurrentGamePlayState(CGamePlayState *state);
// Keeps the userdata at the top of the stack (popped) alive as the current state's.
void AnchorCurrentGamePlayState(scr_State *L);
