// The debug library (stack and hook access) and the traceback used as "_TRACEBACK".
#include <cstdio>
#include <cstring>

#include "script/auxlib.h"
#include "script/libraries.h"

namespace {

// Lets scripts examine and alter running functions, set hooks and build tracebacks. The one piece
// of shared state is a registry entry keyed by this variable's address: SetHook writes the
// script's hook function there, HookDispatch fetches it on each event and GetHook reports it.
// HookDispatch is the native function installed for all script hooks, so comparing against it
// tells them from hooks set by the host. scr_dblibopen registers the functions and also publishes
// the traceback as a global.
const char kHookKey = 'h';  // its address keys the script hook in the registry

// Expects the target table on top; the two pushes move it to -3, and the store brings it back to
// the top.
void SetTabSS(scr_State *L, const char *i, const char *v)
{
    scr_pushstring(L, i);
    scr_pushstring(L, v);
    scr_rawset(L, -3);
}

void SetTabSI(scr_State *L, const char *i, int v)
{
    scr_pushstring(L, i);
    scr_pushnumber(L, scr_Number(v));
    scr_rawset(L, -3);
}

// Describes a stack level or a function as a table. The option letters choose both what
// scr_getinfo fills in and which fields are copied below.
int GetInfo(scr_State *L)
{
    scr_Debug ar;
    const char *options = scrL_optstring(L, 2, "flnSu");
    if (scr_isnumber(L, 1)) {
        if (!scr_getstack(L, scrL_toint(scr_tonumber(L, 1)), &ar)) {
            scr_pushnil(L);  // no such level
            return 1;
        }
    } else if (scr_isfunction(L, 1)) {
        // The ">" makes scr_getinfo take the function from the top of the stack instead of from
        // ar. The new string stays on the stack while options points into it, and the function is
        // pushed last so that it is on top.
        scr_pushfstring(L, ">%s", options);
        options = scr_tostring(L, -1);
        scr_pushvalue(L, 1);
    } else {
        return scrL_argerror(L, 1, "function or level expected");
    }
    if (!scr_getinfo(L, options, &ar))
        return scrL_argerror(L, 2, "invalid option");
    scr_newtable(L);
    for (; *options; options++) {
        switch (*options) {
        case 'S':
            SetTabSS(L, "source", ar.source);
            SetTabSS(L, "short_src", ar.short_src);
            SetTabSI(L, "linedefined", ar.linedefined);
            SetTabSS(L, "what", ar.what);
            break;
        case 'l':
            SetTabSI(L, "currentline", ar.currentline);
            break;
        case 'u':
            SetTabSI(L, "nups", ar.nups);
            break;
        case 'n':
            SetTabSS(L, "name", ar.name);
            SetTabSS(L, "namewhat", ar.namewhat);
            break;
        case 'f':
            scr_pushstring(L, "func");
            // scr_getinfo left the function just below the new table; with the key pushed as well,
            // it is at -3.
            scr_pushvalue(L, -3);
            scr_rawset(L, -3);
            break;
        // Also passes over the ">" added for a function argument.
        default:
            break;
        }
    }
    return 1;
}

int GetLocal(scr_State *L)
{
    scr_Debug ar;
    if (!scr_getstack(L, scrL_checkint(L, 1), &ar))
        return scrL_argerror(L, 1, "level out of range");
    const char *name = scr_getlocal(L, &ar, scrL_checkint(L, 2));
    if (name) {
        scr_pushstring(L, name);
        // The variable's value was pushed first and the name above it, so a copy of the value is
        // needed to return them as name, value.
        scr_pushvalue(L, -2);
        return 2;
    }
    scr_pushnil(L);
    return 1;
}

int SetLocal(scr_State *L)
{
    scr_Debug ar;
    if (!scr_getstack(L, scrL_checkint(L, 1), &ar))
        return scrL_argerror(L, 1, "level out of range");
    // The new value has to be present, since scr_setlocal takes it from the stack.
    scrL_checkany(L, 3);
    scr_pushstring(L, scr_setlocal(L, &ar, scrL_checkint(L, 2)));
    return 1;
}

// Shared by both upvalue functions: reading returns name and value, writing returns the name
// alone. An index with no upvalue gives no results.
int AuxUpvalue(scr_State *L, bool get)
{
    const int n = scrL_checkint(L, 2);
    scrL_checktype(L, 1, SCR_TFUNCTION);
    if (scr_iscfunction(L, 1))
        return 0;  // C upvalues stay out of reach
    const char *name = get ? scr_getupvalue(L, 1, n) : scr_setupvalue(L, 1, n);
    if (name == nullptr)
        return 0;
    scr_pushstring(L, name);
    // When reading, this is -2 and moves the name below the value; when writing, it is -1 and
    // changes nothing.
    scr_insert(L, -(int(get) + 1));
    return int(get) + 1;
}

int GetUpvalue(scr_State *L) { return AuxUpvalue(L, true); }
int SetUpvalue(scr_State *L)
{
    // Checked here because AuxUpvalue looks only at the first two arguments, and the write
    // consumes the third.
    scrL_checkany(L, 3);
    return AuxUpvalue(L, false);
}

void HookDispatch(scr_State *L, scr_Debug *ar)
{
    // Indexed by the event code, so the order must follow the numbering of the hook events.
    static const char *const kHookNames[] = {"call", "return", "line", "count", "tail return"};
    scr_pushlightuserdata(L, const_cast<char *>(&kHookKey));
    scr_rawget(L, SCR_REGISTRYINDEX);
    if (scr_isfunction(L, -1)) {
        scr_pushstring(L, kHookNames[ar->event]);
        // Events without a known line pass nil as the second argument.
        if (ar->currentline >= 0)
            scr_pushnumber(L, scr_Number(ar->currentline));
        else
            scr_pushnil(L);
        scr_call(L, 2, 0);
    } else {
        scr_pop(L, 1);
    }
}

// The string "cl" with a count of 100 selects call, line and count events. Counting is switched on
// by a positive count alone, not by a letter.
int MakeMask(const char *smask, int count)
{
    int mask = 0;
    if (std::strchr(smask, 'c'))
        mask |= SCR_MASKCALL;
    if (std::strchr(smask, 'r'))
        mask |= SCR_MASKRET;
    if (std::strchr(smask, 'l'))
        mask |= SCR_MASKLINE;
    if (count > 0)
        mask |= SCR_MASKCOUNT;
    return mask;
}

int SetHook(scr_State *L)
{
    if (scr_isnoneornil(L, 1)) {
        // Makes index 1 exist even when no argument was given, so that the store below writes nil
        // and clears the old hook function.
        scr_settop(L, 1);
        scr_sethook(L, nullptr, 0, 0);
    } else {
        const char *smask = scrL_checkstring(L, 2);
        const int count = scrL_optint(L, 3, 0);
        scrL_checktype(L, 1, SCR_TFUNCTION);
        scr_sethook(L, HookDispatch, MakeMask(smask, count), count);
    }
    scr_pushlightuserdata(L, const_cast<char *>(&kHookKey));
    scr_pushvalue(L, 1);
    scr_rawset(L, SCR_REGISTRYINDEX);
    return 0;
}

int GetHook(scr_State *L)
{
    const int mask = scr_gethookmask(L);
    scr_Hook hook = scr_gethook(L);
    // A hook installed by the host has no script function to return, so a fixed text stands in its
    // place.
    if (hook != nullptr && hook != HookDispatch) {
        scr_pushstring(L, "external hook");
    } else {
        scr_pushlightuserdata(L, const_cast<char *>(&kHookKey));
        scr_rawget(L, SCR_REGISTRYINDEX);
    }
    // Room for the three letters and the terminating zero; the count event shows only in the third
    // result.
    char smask[4];
    int i = 0;
    if (mask & SCR_MASKCALL)
        smask[i++] = 'c';
    if (mask & SCR_MASKRET)
        smask[i++] = 'r';
    if (mask & SCR_MASKLINE)
        smask[i++] = 'l';
    smask[i] = '\0';
    scr_pushstring(L, smask);
    scr_pushnumber(L, scr_Number(scr_gethookcount(L)));
    return 3;
}

int Debug(scr_State *L)
{
    if (ScriptGetFileOpener(L, nullptr) != nullptr)
        return 0;  // the host keeps its standard input from scripts
    for (;;) {
        char buffer[250];
        std::fputs("scr_debug> ", stderr);
        // Only a line that is exactly "cont" leaves the loop, apart from the end of input. Lines
        // over 249 characters arrive in pieces, each run as its own chunk.
        if (std::fgets(buffer, sizeof buffer, stdin) == nullptr || std::strcmp(buffer, "cont\n") == 0)
            return 0;
        scr_dostring(L, buffer);
        // Clears whatever the line left behind, so that repeated input does not fill the stack.
        scr_settop(L, 0);
    }
}

constexpr int kLevels1 = 12;  // levels shown before the "..."
constexpr int kLevels2 = 10;  // levels shown after it

// Appends one line per active call to the message. Long stacks are cut in the middle: with levels
// 1 to 30, it lists 1 to 11, then "...", then 21 to 30.
int Traceback(scr_State *L)
{
    int level = 1;  // level 0 is this function
    bool firstpart = true;
    scr_Debug ar;
    if (scr_gettop(L) == 0) {
        scr_pushstring(L, "");
    } else if (!scr_isstring(L, 1)) {
        return 1;  // not a message: returned unchanged
    } else {
        scr_settop(L, 1);
        scr_pushstring(L, "\n");
    }
    scr_pushstring(L, "stack traceback:");
    // The increment happens in the test, so inside the loop level is already one past the call
    // held in ar.
    while (scr_getstack(L, level++, &ar)) {
        if (level > kLevels1 && firstpart) {
            if (!scr_getstack(L, level + kLevels2, &ar)) {
                // The level just fetched has not been printed, so it is stepped back and fetched
                // again.
                level--;  // few enough levels: show them all
            } else {
                scr_pushstring(L, "\n\t...");
                // Moves on until exactly kLevels2 calls remain to be listed.
                while (scr_getstack(L, level + kLevels2, &ar))
                    level++;
            }
            firstpart = false;
            continue;
        }
        scr_pushstring(L, "\n\t");
        scr_getinfo(L, "Snl", &ar);
        scr_pushfstring(L, "%s:", ar.short_src);
        if (ar.currentline > 0)
            scr_pushfstring(L, "%d:", ar.currentline);
        // The first letter tells how the function was called. Without a usable name, the default
        // branch falls back on the kind of function and where it was defined.
        switch (*ar.namewhat) {
        case 'g':
        case 'l':
        case 'f':
        case 'm':
            scr_pushfstring(L, " in function `%s'", ar.name);
            break;
        default:
            if (*ar.what == 'm')
                scr_pushstring(L, " in main chunk");
            else if (*ar.what == 'C' || *ar.what == 't')
                scr_pushstring(L, " ?");
            else
                scr_pushfstring(L, " in function <%s:%d>", ar.short_src, ar.linedefined);
        }
        // Joins the pieces after each level, so the stack holds one string however deep the trace
        // goes.
        scr_concat(L, scr_gettop(L));
    }
    // Still needed when the loop adds no levels, as the message and heading are then separate
    // strings.
    scr_concat(L, scr_gettop(L));
    return 1;
}

const scrL_reg kDbLib[] = {{"getlocal", GetLocal},     {"getinfo", GetInfo}, {"gethook", GetHook},
                           {"getupvalue", GetUpvalue}, {"sethook", SetHook}, {"setlocal", SetLocal},
                           {"setupvalue", SetUpvalue}, {"debug", Debug},     {"traceback", Traceback},
                           {nullptr, nullptr}};

}  // namespace

int scr_dblibopen(scr_State *L)
{
    scrL_openlib(L, "debug", kDbLib, 0);
    scr_pushstring(L, "_TRACEBACK");  // the same function as debug.traceback
    scr_pushstring(L, "traceback");
    // The library table is at -3, under the two strings. The lookup replaces "traceback" with the
    // function, leaving a key and value for the global store and then the table as the result.
    scr_gettable(L, -3);
    scr_settable(L, SCR_GLOBALSINDEX);
    return 1;
}
