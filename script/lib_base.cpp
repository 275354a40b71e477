// The base library (global functions, _G, _VERSION, _LOADED) and the coroutine table.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/auxlib.h"
#include "script/debug.h"
#include "script/libraries.h"

// Gives scripts their basic global functions and the coroutine table. Each native function reads
// its arguments from stack index 1 upward, pushes its results and returns how many there are.
// scr_baselibopen registers both function tables and creates _LOADED, the cache that Require
// consults before it searches the path. Printed text goes only to ScriptDebugPrintHandler and is
// dropped while that pointer is null. Work that grows with the size of a string or table is
// charged to the script's budget in several places, such as Print, ToNumber and Unpack.
void (*ScriptDebugPrintHandler)(const char *format, ...) = nullptr;

namespace {

// Declared ahead of its body because kBaseFuncs refers to it before the definition.
int ToString(scr_State *L);

// Converts each argument through the global tostring, so a script that replaces that function
// changes what is printed. The conversion runs even with no handler set, so its errors and its
// cost do not depend on whether output is shown.
int Print(scr_State *L)
{
    const int n = scr_gettop(L);
    // The function is fetched once and stays on top of the stack; each pass calls a copy, because
    // a call consumes the function it runs.
    scr_pushstring(L, "tostring");
    scr_gettable(L, SCR_GLOBALSINDEX);
    for (int i = 1; i <= n; i++) {
        scr_pushvalue(L, -1);
        scr_pushvalue(L, i);
        scr_call(L, 1, 1);
        if (scr_type(L, -1) != SCR_TSTRING)
            return scrL_error(L, "`tostring' must return a string to `print'");
        const char *s = scr_tostring(L, -1);
        // Integer division: a string shorter than kCopyBytesPerUnit adds nothing to the charge.
        scrDebug_chargebudget(L, int64_t(scr_strlen(L, -1) / kCopyBytesPerUnit));
        if (ScriptDebugPrintHandler != nullptr) {
            if (i > 1)
                ScriptDebugPrintHandler("\t");
            // Passed as an argument to "%s", so percent signs in script text are not taken as
            // format directives.
            ScriptDebugPrintHandler("%s", s);
        }
        // Brings tostring back to the top, where the next pass expects it at index -1.
        scr_pop(L, 1);
    }
    if (ScriptDebugPrintHandler != nullptr)
        ScriptDebugPrintHandler("\n");
    return 0;
}

// Base 10 accepts numbers and numeric strings through the state's own conversion; the other bases
// parse the text with strtoul. Text that does not convert gives nil, while a bad base or a missing
// argument raises an error.
int ToNumber(scr_State *L)
{
    const int base = scrL_optint(L, 2, 10);
    if (scr_type(L, 1) == SCR_TSTRING)
        scrDebug_chargebudget(L, int64_t(scr_strlen(L, 1)));  // converted a byte at a time
    if (base == 10) {
        scrL_checkany(L, 1);
        if (scr_isnumber(L, 1)) {
            scr_pushnumber(L, scr_tonumber(L, 1));
            return 1;
        }
    } else {
        const char *s1 = scrL_checkstring(L, 1);
        scrL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
        char *s2;
        // Stores in s2 where parsing stopped. In base 16 "ff " yields 255 with s2 on the space,
        // which the loop below skips to reach the terminating zero. In base 8 "19" stops at the 9,
        // so the end test fails and the result is nil.
        const unsigned long n = std::strtoul(s1, &s2, base);
        if (s1 != s2) {  // at least one digit
            while (std::isspace(static_cast<unsigned char>(*s2)))
                s2++;
            if (*s2 == '\0') {
                scr_pushnumber(L, scr_Number(n));
                return 1;
            }
        }
    }
    scr_pushnil(L);
    return 1;
}

// Raises argument 1 as the error value. Level 0 or a value that is not a string leaves it
// untouched, so a table can be thrown and caught intact.
int Error(scr_State *L)
{
    const int level = scrL_optint(L, 2, 1);
    scrL_checkany(L, 1);
    if (!scr_isstring(L, 1) || level == 0) {
        scr_pushvalue(L, 1);
    } else {
        // The position goes on the stack first, so the concatenation puts it in front of the
        // message.
        scrL_where(L, level);
        scr_pushvalue(L, 1);
        scr_concat(L, 2);
    }
    return scr_error(L);
}

int GetMetatable(scr_State *L)
{
    scrL_checkany(L, 1);
    if (!scr_getmetatable(L, 1)) {
        scr_pushnil(L);
        return 1;
    }
    // If the field exists, its value is now on top and is returned in place of the metatable.
    // Otherwise nothing was pushed and the real metatable is still on top.
    scrL_getmetafield(L, 1, "__metatable");
    return 1;
}

int SetMetatable(scr_State *L)
{
    const int t = scr_type(L, 2);
    scrL_checktype(L, 1, SCR_TTABLE);
    // The nil must be explicit: an absent second argument has a different type and is rejected.
    scrL_argcheck(L, t == SCR_TNIL || t == SCR_TTABLE, 2, "nil or table expected");
    // A metatable with a __metatable field cannot be replaced, which matches GetMetatable hiding
    // it.
    if (scrL_getmetafield(L, 1, "__metatable"))
        scrL_error(L, "cannot change a protected metatable");
    // Drops extra arguments so that the new metatable is on top for the next call, which removes
    // it and leaves the table as the result.
    scr_settop(L, 2);
    scr_setmetatable(L, 1);
    return 1;
}

// Pushes the function that argument 1 selects, given either directly or as a stack level. Level 0
// is the running native function, and the default of 1 is its caller.
void GetFunc(scr_State *L)
{
    if (scr_isfunction(L, 1)) {
        scr_pushvalue(L, 1);
        return;
    }
    scr_Debug ar;
    const int level = scrL_optint(L, 1, 1);
    scrL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (scr_getstack(L, level, &ar) == 0)
        scrL_argerror(L, 1, "invalid level");
    scr_getinfo(L, "f", &ar);
    // A level lost to a tail call has no function to report, so nil is found here instead.
    if (scr_isnil(L, -1))
        scrL_error(L, "no function environment for tail call at level %d", level);
}

// Expects a function on top and pushes two values: its environment, then the raw __fenv field of
// that environment. Callers must remove or use both; true means the field is set.
bool AuxGetFenv(scr_State *L)
{
    scr_getfenv(L, -1);
    scr_pushstring(L, "__fenv");
    scr_rawget(L, -2);
    return !scr_isnil(L, -1);
}

int GetFenv(scr_State *L)
{
    GetFunc(L);
    if (!AuxGetFenv(L))
        scr_pop(L, 1);  // no __fenv: the real environment
    return 1;
}

// Changes the environment of the selected function, unless its present environment carries a
// __fenv field.
int SetFenv(scr_State *L)
{
    scrL_checktype(L, 2, SCR_TTABLE);
    GetFunc(L);
    if (AuxGetFenv(L))
        scrL_error(L, "`setfenv' cannot change a protected environment");
    // Removes the nil field and the old environment, leaving the function on top; once the new
    // table is pushed, the function is at -2.
    scr_pop(L, 2);
    scr_pushvalue(L, 2);
    // Level 0 means the running thread: its global table is replaced, and the function pushed by
    // GetFunc goes unused.
    if (scr_isnumber(L, 1) && scr_tonumber(L, 1) == 0)
        scr_replace(L, SCR_GLOBALSINDEX);
    else if (scr_setfenv(L, -2) == 0)
        scrL_error(L, "`setfenv' cannot change environment of given function");
    return 0;
}

int RawEqual(scr_State *L)
{
    scrL_checkany(L, 1);
    scrL_checkany(L, 2);
    scr_pushboolean(L, scr_rawequal(L, 1, 2));
    return 1;
}

int RawGet(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    scrL_checkany(L, 2);
    scr_rawget(L, 1);
    return 1;
}

// The raw store removes the key and value, which leaves the table on top as the result.
int RawSet(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    scrL_checkany(L, 2);
    scrL_checkany(L, 3);
    scr_rawset(L, 1);
    return 1;
}

int GcInfo(scr_State *L)
{
    scr_pushnumber(L, scr_Number(scr_getgccount(L)));
    scr_pushnumber(L, scr_Number(scr_getgcthreshold(L)));
    return 2;
}

int CollectGarbage(scr_State *L)
{
    scr_setgcthreshold(L, scrL_optint(L, 1, 0));  // stored only: nothing is collected here
    return 0;
}

int Type(scr_State *L)
{
    // Without this check a call with no argument would return a type name instead of raising an
    // error.
    scrL_checkany(L, 1);
    scr_pushstring(L, scr_typename(L, scr_type(L, 1)));
    return 1;
}

int Next(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    // Pads a missing key with nil, which starts the traversal, and drops extras so that the key is
    // on top.
    scr_settop(L, 2);
    if (scr_next(L, 1))
        return 2;
    scr_pushnil(L);
    return 1;
}

// Returns the three values a generic for needs: the iterator, the table and the nil starting key.
// The iterator is whatever the global next holds at the time of the call.
int Pairs(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    scr_pushstring(L, "next");
    scr_rawget(L, SCR_GLOBALSINDEX);
    scr_pushvalue(L, 1);
    scr_pushnil(L);
    return 3;
}

// Serves as both the starter and its own iterator. ipairs(t) returns ipairs, t and 0; the loop
// then calls ipairs(t, 0), which returns 1 and t[1], then ipairs(t, 1), and so on.
int IPairs(scr_State *L)
{
    scr_Number i = scr_tonumber(L, 2);
    scrL_checktype(L, 1, SCR_TTABLE);
    // A missing index also reads as 0, so only the test for an absent argument tells the first
    // call from the first step.
    if (i == 0 && scr_isnone(L, 2)) {
        scr_pushstring(L, "ipairs");
        scr_rawget(L, SCR_GLOBALSINDEX);
        scr_pushvalue(L, 1);
        scr_pushnumber(L, 0);
        return 3;
    }
    i++;
    scr_pushnumber(L, i);
    scr_rawgeti(L, 1, scrL_toint(i));
    // No results means nil for the loop, so iteration ends at the first nil element.
    return scr_isnil(L, -1) ? 0 : 2;
}

// Turns a load status into script results. On success the compiled chunk is already on top; on
// failure the message is, and nil is moved beneath it.
int LoadAux(scr_State *L, int status)
{
    if (status == 0)
        return 1;
    scr_pushnil(L);
    scr_insert(L, -2);
    return 2;  // nil and the message
}

int LoadString(scr_State *L)
{
    size_t l;
    const char *s = scrL_checklstring(L, 1, &l);
    // With no name given, the source text itself names the chunk.
    const char *chunkname = scrL_optstring(L, 2, s);
    return LoadAux(L, scrL_loadbuffer(L, s, l, chunkname));
}

int LoadFile(scr_State *L)
{
    const char *fname = scrL_optstring(L, 1, nullptr);
    return LoadAux(L, scrL_loadfile(L, fname));
}

int DoFile(scr_State *L)
{
    const char *fname = scrL_optstring(L, 1, nullptr);
    // Taken before loading, so that only values pushed above the arguments count as results.
    const int base = scr_gettop(L);
    if (scrL_loadfile(L, fname) != 0)
        scr_error(L);
    scr_call(L, 0, SCR_MULTRET);
    return scr_gettop(L) - base;
}

int Assert(scr_State *L)
{
    scrL_checkany(L, 1);
    if (!scr_toboolean(L, 1))
        return scrL_error(L, "%s", scrL_optstring(L, 2, "assertion failed!"));
    // Only the tested value is returned; a message passed along with it is dropped.
    scr_settop(L, 1);
    return 1;
}

int Unpack(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    const int n = scrL_getn(L, 1);
    // Room is reserved before any push, since the loop adds one stack slot per element.
    scrL_checkstack(L, n, "table too big to unpack");
    scrDebug_chargebudget(L, kEntryCost * int64_t(n));  // each read and returned
    for (int i = 1; i <= n; i++)
        scr_rawgeti(L, 1, i);
    return n;
}

int PCall(scr_State *L)
{
    scrL_checkany(L, 1);
    // Everything above the function is an argument. On pcall(f, 1, 2) the top is 3, so two are
    // passed. A failure leaves just the error value, which then follows false.
    const int status = scr_pcall(L, scr_gettop(L) - 1, SCR_MULTRET, 0);
    scr_pushboolean(L, status == 0);
    scr_insert(L, 1);
    return scr_gettop(L);
}

int XPCall(scr_State *L)
{
    scrL_checkany(L, 2);
    scr_settop(L, 2);
    scr_insert(L, 1);  // the handler goes below the function
    const int status = scr_pcall(L, 0, SCR_MULTRET, 1);
    scr_pushboolean(L, status == 0);
    // The status takes over the handler's slot, so the top counts the status plus the results.
    scr_replace(L, 1);
    return scr_gettop(L);
}

// ---- require ----

std::string GetPath(scr_State *L)
{
    // The global SCRIPT_PATH wins if it is a string, then the environment variable of that name,
    // then the built-in default. The stack is left as it was found.
    scr_pushstring(L, "SCRIPT_PATH");
    scr_gettable(L, SCR_GLOBALSINDEX);
    if (scr_type(L, -1) == SCR_TSTRING) {
        scrDebug_spendcopy(L, scr_strlen(L, -1));
        std::string path(scr_tostring(L, -1), scr_strlen(L, -1));
        scr_pop(L, 1);
        return path;
    }
    scr_pop(L, 1);
    const char *env = std::getenv("SCRIPT_PATH");
    return env != nullptr ? env : "?;?.scr";
}

// Pushes the template's file name with every "?" replaced by the package name (index 1).
void PushComposeName(scr_State *L, const std::string &tmpl)
{
    // For package "a", the template "lib/?.scr" pushes "lib/", "a" and ".scr", so n goes from 1 to
    // 3. Without a mark the single piece is the whole name.
    size_t pos = 0;
    int n = 1;
    size_t wild;
    while ((wild = tmpl.find('?', pos)) != std::string::npos) {
        // Three slots cover this piece, the package name and the tail pushed after the loop.
        scrL_checkstack(L, 3, "too many marks in a path component");
        scr_pushlstring(L, tmpl.data() + pos, wild - pos);
        scr_pushvalue(L, 1);
        pos = wild + 1;
        n += 2;
    }
    scr_pushlstring(L, tmpl.data() + pos, tmpl.size() - pos);
    scr_concat(L, n);
}

// Returns the cached value of a package, or runs the first file on the path that can be opened and
// caches its result. Index 1 holds the name, 2 the _LOADED table and 3 the cache lookup.
int Require(scr_State *L)
{
    int status = SCR_ERRFILE;  // not found yet
    scrL_checkstring(L, 1);
    scr_settop(L, 1);
    scr_pushstring(L, "_LOADED");
    scr_gettable(L, SCR_GLOBALSINDEX);
    if (!scr_istable(L, 2))
        return scrL_error(L, "`_LOADED' is not a table");
    const std::string path = GetPath(L);
    scr_pushvalue(L, 1);
    scr_rawget(L, 2);
    if (scr_toboolean(L, -1))
        return 1;  // already loaded
    size_t pos = 0;
    while (status == SCR_ERRFILE) {
        // Discards the file name and message of the previous attempt.
        scr_settop(L, 3);
        if (pos >= path.size())
            break;
        // After the first template pos rests on the separator. The path "?;?.scr" gives "?" from 0
        // to 1, then "?.scr" from 2 to 7, where the search ends.
        if (path[pos] == ';')
            pos++;
        size_t end = path.find(';', pos);
        if (end == std::string::npos)
            end = path.size();
        // Each template tried opens a file: a long path of them is paid as it goes.
        scrDebug_checkbudget(L);
        PushComposeName(L, path.substr(pos, end - pos));
        pos = end;
        // Only SCR_ERRFILE moves on to the next template; a file that opens but does not compile
        // stops the search and is reported.
        status = scrL_loadfile(L, scr_tostring(L, -1));
    }
    switch (status) {
    case 0:
        scr_pushstring(L, "_REQUIREDNAME");
        scr_gettable(L, SCR_GLOBALSINDEX);
        scr_insert(L, -2);  // the previous name goes below the chunk
        // The chunk can read its own package name from this global. The old value waits below the
        // chunk, so a nested require hands the outer name back when it finishes.
        scr_pushstring(L, "_REQUIREDNAME");
        scr_pushvalue(L, 1);
        scr_settable(L, SCR_GLOBALSINDEX);
        scr_call(L, 0, 1);
        scr_insert(L, -2);  // the result goes below the previous name
        scr_pushstring(L, "_REQUIREDNAME");
        scr_insert(L, -2);
        scr_settable(L, SCR_GLOBALSINDEX);
        // A chunk that returns nothing is recorded as true; otherwise the next require would run
        // it again.
        if (scr_isnil(L, -1)) {
            scr_pushboolean(L, 1);
            scr_replace(L, -2);
        }
        scr_pushvalue(L, 1);
        scr_pushvalue(L, -2);
        scr_rawset(L, 2);
        return 1;
    case SCR_ERRFILE:
        return scrL_error(L, "could not load package `%s' from path `%s'", scr_tostring(L, 1), GetPath(L).c_str());
    default:
        return scrL_error(L, "error loading package `%s' (%s)", scr_tostring(L, 1), scr_tostring(L, -1));
    }
}

const scrL_reg kBaseFuncs[] = {{"error", Error},
                               {"getmetatable", GetMetatable},
                               {"setmetatable", SetMetatable},
                               {"getfenv", GetFenv},
                               {"setfenv", SetFenv},
                               {"next", Next},
                               {"ipairs", IPairs},
                               {"pairs", Pairs},
                               {"print", Print},
                               {"tonumber", ToNumber},
                               {"tostring", ToString},
                               {"type", Type},
                               {"assert", Assert},
                               {"unpack", Unpack},
                               {"rawequal", RawEqual},
                               {"rawget", RawGet},
                               {"rawset", RawSet},
                               {"pcall", PCall},
                               {"xpcall", XPCall},
                               {"collectgarbage", CollectGarbage},
                               {"gcinfo", GcInfo},
                               {"loadfile", LoadFile},
                               {"dofile", DoFile},
                               {"loadstring", LoadString},
                               {"require", Require},
                               {nullptr, nullptr}};

// ---- Coroutines ----

int AuxResume(scr_State *L, scr_State *co, int narg)
{
    // Both stacks are checked before values move, as a transfer does not go through the usual
    // argument checks. Returns the number of results moved to L, or -1 with the error value on top
    // of L.
    if (!scr_checkstack(co, narg))
        scrL_error(L, "too many arguments to resume");
    scr_xmove(L, co, narg);
    const int status = scr_resume(co, narg);
    if (status == 0) {
        const int nres = scr_gettop(co);
        if (!scr_checkstack(L, nres))
            scrL_error(L, "too many results to resume");
        scr_xmove(co, L, nres);  // the coroutine's stack is left empty
        return nres;
    }
    scr_xmove(co, L, 1);  // the error message
    return -1;
}

int CoResume(scr_State *L)
{
    scr_State *co = scr_tothread(L, 1);
    scrL_argcheck(L, co != nullptr, 1, "coroutine expected");
    // The coroutine itself is at index 1 and is not passed on.
    const int r = AuxResume(L, co, scr_gettop(L) - 1);
    if (r < 0) {
        scr_pushboolean(L, 0);
        scr_insert(L, -2);
        return 2;
    }
    scr_pushboolean(L, 1);
    // Places true below the results: with r = 2 it is inserted at -3, giving true, a, b.
    scr_insert(L, -(r + 1));
    return r + 1;
}

// The body of a wrapped coroutine, which is held as upvalue 1, so every stack value is an
// argument. Unlike CoResume it raises failures again, with a position added in front of string
// errors.
int AuxWrap(scr_State *L)
{
    scr_State *co = scr_tothread(L, scr_upvalueindex(1));
    const int r = AuxResume(L, co, scr_gettop(L));
    if (r < 0) {
        if (scr_isstring(L, -1)) {
            scrL_where(L, 1);
            scr_insert(L, -2);
            scr_concat(L, 2);
        }
        scr_error(L);
    }
    return r;
}

int CoCreate(scr_State *L)
{
    scrL_argcheck(L, scr_isfunction(L, 1) && !scr_iscfunction(L, 1), 1, "script function expected");
    scr_State *NL = scr_newthread(L);
    (void)NL;
    // The thread is now on top of L. A copy of the function is pushed and moved to the new stack,
    // which leaves the thread as the result.
    scr_pushvalue(L, 1);
    scr_xmove(L, NL, 1);
    return 1;
}

int CoWrap(scr_State *L)
{
    // Leaves the new thread on top, where the closure takes it as its single upvalue.
    CoCreate(L);
    scr_pushcclosure(L, AuxWrap, 1);
    return 1;
}

int CoYield(scr_State *L) { return scr_yield(L, scr_gettop(L)); }

int CoStatus(scr_State *L)
{
    scr_State *co = scr_tothread(L, 1);
    scrL_argcheck(L, co != nullptr, 1, "coroutine expected");
    if (L == co) {
        scr_pushstring(L, "running");
    } else {
        scr_Debug ar;
        // Finished means no active call and an empty stack. A coroutine not yet started still
        // holds its function there, so it counts as suspended.
        if (scr_getstack(co, 0, &ar) == 0 && scr_gettop(co) == 0)
            scr_pushstring(L, "dead");
        else
            scr_pushstring(L, "suspended");
    }
    return 1;
}

const scrL_reg kCoFuncs[] = {{"create", CoCreate}, {"wrap", CoWrap},     {"resume", CoResume},
                             {"yield", CoYield},   {"status", CoStatus}, {nullptr, nullptr}};

int ToString(scr_State *L)
{
    scrL_checkany(L, 1);
    // The result of __tostring is returned whatever its type, which is why Print checks for a
    // string itself.
    if (scrL_callmeta(L, 1, "__tostring"))
        return 1;
    char buff[64];
    const char *kind = nullptr;
    const void *p = nullptr;
    switch (scr_type(L, 1)) {
    case SCR_TNUMBER:
        scr_pushstring(L, scr_tostring(L, 1));
        return 1;
    case SCR_TSTRING:
        scr_pushvalue(L, 1);
        return 1;
    case SCR_TBOOLEAN:
        scr_pushstring(L, scr_toboolean(L, 1) ? "true" : "false");
        return 1;
    case SCR_TNIL:
        scr_pushstring(L, "nil");
        return 1;
    case SCR_TTABLE:
        kind = "table";
        p = scr_topointer(L, 1);
        break;
    case SCR_TFUNCTION:
        kind = "function";
        p = scr_topointer(L, 1);
        break;
    case SCR_TUSERDATA:
    case SCR_TLIGHTUSERDATA:
        kind = "userdata";
        p = scr_touserdata(L, 1);
        break;
    default:
        kind = "thread";
        p = scr_tothread(L, 1);
        break;
    }
    // Addresses show as eight hex digits: the low 32 bits of the object's address.
    std::snprintf(buff, sizeof buff, "%s: 0x%08X", kind, unsigned(uintptr_t(p)));
    scr_pushstring(L, buff);
    return 1;
}

}  // namespace

// Fills the global table, adds the coroutine table and creates an empty _LOADED for Require.
int scr_baselibopen(scr_State *L)
{
    scr_pushstring(L, "_G");
    // The "_G" key and the global table stay on the stack while functions and _VERSION are added,
    // ready for the closing raw store.
    scr_pushvalue(L, SCR_GLOBALSINDEX);
    scrL_openlib(L, nullptr, kBaseFuncs, 0);  // into the global table
    scr_pushstring(L, "_VERSION");
    scr_pushstring(L, scr_version());
    scr_rawset(L, -3);
    scr_rawset(L, -1);  // _G: the table on the top is also the value stored
    scrL_openlib(L, "coroutine", kCoFuncs, 0);
    scr_newtable(L);
    scr_pushstring(L, "_LOADED");
    // Puts the key under the new table, the order the store expects.
    scr_insert(L, -2);
    scr_settable(L, SCR_GLOBALSINDEX);
    return 0;
}
