#include "game/flow/script_call.h"

#include "framework/runtime/debug_stream.h"
#include "game/flow/scene_manager.h"

void ScriptReportError(const char *context, const std::string &message)
{
    GetDebugStream() << "script error (" << (context ? context : "script") << "): " << message << std::endl;
}

namespace {

// Message handler of a protected call: while the failing frames still stand it keeps the
// error's traceback for the report (upvalue 1 points at the text) and hands the error on
// unchanged, so the caller's error text is the script's own.
int KeepTraceback(scr_State *L)
{
    std::string *const traceback = static_cast<std::string *>(scr_touserdata(L, scr_upvalueindex(1)));
    scr_settop(L, 1);
    scr_pushstring(L, "_TRACEBACK");
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (traceback && scr_isfunction(L, -1)) {
        scr_pushvalue(L, 1);
        if (scr_pcall(L, 1, 1, 0) == 0 && scr_isstring(L, -1))
            traceback->assign(scr_tostring(L, -1), scr_strlen(L, -1));
    }
    scr_settop(L, 1);
    return 1;
}

}  // namespace

bool ScriptProtectedCall(scr_State *L, int nargs, int nresults, const char *context, std::string *error)
{
    const int function = scr_gettop(L) - nargs;
    if (function < 1) {
        ScriptReportError(context, "no function to call");
        return false;
    }
    const int base = function - 1;
    std::string traceback;
    scr_pushlightuserdata(L, &traceback);
    scr_pushcclosure(L, KeepTraceback, 1);
    scr_insert(L, function);
    const int status = scr_pcall(L, nargs, nresults, function);
    if (status != 0) {
        const char *const text = scr_tostring(L, -1);
        const std::string message = text ? std::string(text, scr_strlen(L, -1)) : "(error object is not a string)";
        ScriptReportError(context, traceback.empty() ? message : traceback);
        // A coroutine that ran past the budget has ended with the error: whatever it played in
        // the level (the level's own script, an object's, the game's) is over.
        bool inCoroutine = false;
        if (ScriptBudgetRanOut(L, &inCoroutine) && inCoroutine)
            if (CSceneManager *const scenes = CSceneManager::GetExisting())
                scenes->OnScriptStopped(message);
        if (error)
            *error = message;
        scr_settop(L, base);
        return false;
    }
    scr_remove(L, function);
    return true;
}
