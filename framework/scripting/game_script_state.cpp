#include "framework/scripting/game_script_state.h"

#include "framework/scripting/debug_renderer.h"
#include "framework/scripting/rate_counter_script.h"
#include "framework/scripting/system_debug_info_script.h"
#include "script/binder/script_binder.h"
#include "script/libraries.h"

namespace {

// Protected, so a state that runs out of memory on the way is given up whole.
int PrepareState(scr_State *L)
{
    ScriptOpenLibraries(L);
    CRateCounterScript::BindScript();
    CSystemDebugInfo::BindScript();
    CDebugRenderer::BindScript();
    return 0;
}

}  // namespace

scr_State *ScriptOpenGameState(ScriptMemoryLimit *limit)
{
    scr_State *const L = ScriptOpenWithLimit(limit);
    if (!L)
        return nullptr;
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->SetState(L);
    if (scr_cpcall(L, PrepareState, nullptr) != 0) {
        ScriptCloseGameState(L);
        return nullptr;
    }
    CSystemDebugInfoScript::PublishInstance();
    CRateCounterScript::PublishInstance();
    return L;
}

void ScriptCloseGameState(scr_State *L)
{
    if (!L)
        return;
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    if (binder->GetState() == L)
        binder->SetState(nullptr);
    scr_close(L);
}

void ForwardToScriptPushString(scr_State *L, const char *text) { scr_pushstring(L, text); }
