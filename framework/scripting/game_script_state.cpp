#include "framework/scripting/game_script_state.h"

#include "framework/binder/script_binder.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/scripting/debug_renderer.h"
#include "framework/scripting/rate_counter_script.h"
#include "framework/scripting/script_files.h"
#include "framework/scripting/system_debug_info_script.h"
#include "framework/shared/memory_category.h"
#include "script/libraries.h"

namespace {

// Protected, so a state that runs out of memory on the way is given up whole.
int PrepareState(scr_State *L)
{
    ScriptOpenLibraries(L);
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // Every global published so far, by objects made before this state, arrives here.
    binder->SetState(L);
    // The framework's classes, whether or not an object of theirs is there yet. Naming the
    // bind functions links their files in, with the registrations and hooks they install
    // before the program starts (the debug information publishes itself through one).
    const struct {
        const char *type;
        ScriptBindFunction bind;
    } classes[] = {
        {CRateCounterScript::GetScriptTypeName(), CRateCounterScript::BindScript},
        {CSystemDebugInfo::GetScriptTypeName(), CSystemDebugInfo::BindScript},
        {CDebugRenderer::GetScriptTypeName(), CDebugRenderer::BindScript},
    };
    for (const auto &c : classes) {
        binder->RegisterType(c.type, c.bind);  // already there: the first one stays
        binder->EnsureClassTable(c.type);
    }
    return 0;
}

}  // namespace

scr_State *ScriptOpenGameState(ScriptMemoryLimit *limit)
{
    // The state's blocks are bracketed by the framework's memory-category switch, as every
    // allocation of the framework and the game is.
    ScriptSetMemoryCategory = SetMemoryCategory;
    scr_State *const L = ScriptOpenWithLimit(limit);
    if (!L)
        return nullptr;
    // Scripts read files of the data folder only, and every call the game makes into them
    // has an instruction budget, so a script that runs away fails instead of the game.
    ConfineScriptFiles(L);
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    ScriptSetCallBudget(L, config ? config->GetScriptBudget() : kDefaultScriptBudget);
    if (scr_cpcall(L, PrepareState, nullptr) != 0) {
        ScriptCloseGameState(L);
        return nullptr;
    }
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
