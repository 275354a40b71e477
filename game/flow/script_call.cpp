#include "game/flow/script_call.h"

#include "framework/runtime/debug_stream.h"

void ScriptReportError(const char *context, const std::string &message)
{
    GetDebugStream() << "script error (" << (context ? context : "script") << "): " << message << std::endl;
}

bool ScriptProtectedCall(scr_State *L, int nargs, int nresults, const char *context, std::string *error)
{
    const int function = scr_gettop(L) - nargs;
    if (function < 1) {
        ScriptReportError(context, "no function to call");
        return false;
    }
    const int base = function - 1;
    // The traceback is taken while the failing frames still stand: the message handler runs
    // before the stack unwinds.
    scr_pushstring(L, "_TRACEBACK");
    scr_rawget(L, SCR_GLOBALSINDEX);
    int handler = 0;
    if (scr_isfunction(L, -1)) {
        scr_insert(L, function);
        handler = function;
    } else {
        scr_pop(L, 1);
    }
    const int status = scr_pcall(L, nargs, nresults, handler);
    if (status != 0) {
        const char *const text = scr_tostring(L, -1);
        const std::string message = text ? text : "(error object is not a string)";
        ScriptReportError(context, message);
        if (error)
            *error = message;
        scr_settop(L, base);
        return false;
    }
    if (handler)
        scr_remove(L, handler);
    return true;
}
