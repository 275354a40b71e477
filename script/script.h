// The script interpreter's C interface: states, the value stack, calls and errors.
// Numbers are 32-bit floats; every store into a counted place adjusts reference counts,
// and full collections run only when the host calls ScriptCollectGarbage.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct scr_State;
typedef float scr_Number;
typedef int (*scr_CFunction)(scr_State *L);

// The host's allocation function: newsize 0 frees block; otherwise realloc semantics.
typedef void *(*scr_Alloc)(void *ud, void *block, size_t oldsize, size_t newsize);

// Status codes.
enum {
    SCR_OK = 0,
    SCR_ERRRUN = 1,
    SCR_ERRFILE = 2,
    SCR_ERRSYNTAX = 3,
    SCR_ERRMEM = 4,
    SCR_ERRERR = 5,
};

// Type tags (the C interface reports SCR_TNONE for an index that holds no value).
enum {
    SCR_TNONE = -1,
    SCR_TNIL = 0,
    SCR_TBOOLEAN = 1,
    SCR_TLIGHTUSERDATA = 2,
    SCR_TNUMBER = 3,
    SCR_TSTRING = 4,
    SCR_TTABLE = 5,
    SCR_TFUNCTION = 6,
    SCR_TUSERDATA = 7,
    SCR_TTHREAD = 8,
};

constexpr int SCR_MULTRET = -1;
constexpr int SCR_MINSTACK = 20;
constexpr int SCR_REGISTRYINDEX = -10000;
constexpr int SCR_GLOBALSINDEX = -10001;
constexpr int scr_upvalueindex(int i) { return SCR_GLOBALSINDEX - i; }

// Hook events and masks.
enum { SCR_HOOKCALL = 0, SCR_HOOKRET = 1, SCR_HOOKLINE = 2, SCR_HOOKCOUNT = 3, SCR_HOOKTAILRET = 4 };
enum { SCR_MASKCALL = 1, SCR_MASKRET = 2, SCR_MASKLINE = 4, SCR_MASKCOUNT = 8 };

constexpr int SCR_IDSIZE = 60;  // size of scr_Debug::short_src

struct scr_Debug {
    int event;
    const char *name;      // (n)
    const char *namewhat;  // (n) "global", "local", "field", "method" or ""
    const char *what;      // (S) "Script", "C", "main" or "tail"
    const char *source;    // (S)
    int currentline;       // (l)
    int nups;              // (u)
    int linedefined;       // (S)
    char short_src[SCR_IDSIZE];
    int i_ci;  // private: call-record index, 0 inside lost tail calls
};
typedef void (*scr_Hook)(scr_State *L, scr_Debug *ar);

// Host hooks of the interpreter (plain globals, null when unused).
extern void (*ScriptStackOverflowHandler)(const char *message);
extern void (*ScriptSweepReportHandler)(int freedCount);
// The memory-category switch every block the interpreter takes is bracketed with: category 0
// is selected before the block is asked of the allocation function (or taken from the blocks
// the interpreter keeps for reuse), and the category it answered is selected again after. The
// host points it at its own switch; until then it is one that keeps nothing and answers 20.
// Never null.
extern int (*ScriptSetMemoryCategory)(int category);

// A memory limit for a state: ScriptLimitedAlloc, given to scr_open with a ScriptMemoryLimit
// as its data, refuses any block that would take the bytes held past the limit, so the
// request fails with the memory error ("not enough memory", catchable by pcall) and what
// the state already holds stays as it was. The ScriptMemoryLimit must outlive the state.
constexpr size_t kScriptDefaultMemoryLimit = size_t(256) << 20;
struct ScriptMemoryLimit {
    size_t limit = kScriptDefaultMemoryLimit;
    size_t inUse = 0;  // bytes held by the state's blocks
};
void *ScriptLimitedAlloc(void *limit, void *block, size_t oldsize, size_t newsize);

// An instruction budget for the host's calls into the state. With a budget of n above 0,
// each call the host makes while no script runs (a call or protected call, a metamethod run
// by a table access, a finaliser run by a release or a collection) may run about n
// instructions of script code, counted where the code jumps back, returns or makes a tail
// call. Work done in C for the script (calls of C functions, building, hashing, comparing and
// converting text, matching patterns, resizing, sorting and moving tables, compiling, every
// byte of memory taken, every error's unwinding, every read at a random place of a table or a
// string table too large for the processor's caches, every step a lookup, a store, a call or a
// comparison takes through a metatable) costs the budget too, in units of about an
// instruction's time, so a script stops within about the budget's time whatever it asks for.
// Past it the script fails with "script ran too long" (at the script line that was running or
// asked for the work), and again at every such point until the host's call has ended, each
// time naming that first line, so no script can catch the error and go on and the message that
// reaches the host names the code that ran away; calls the host makes from inside a running
// script share the budget of the call around them. 0, the default, sets no budget.
void ScriptSetCallBudget(scr_State *L, int64_t instructions);
int64_t ScriptGetCallBudget(scr_State *L);
// Whether the budget of the host's last call ran out (the call failed with "script ran too
// long"), told until the host's next call starts; *inCoroutine (when given) says whether a
// coroutine was running where it ran out: that coroutine has ended with the error, and no
// resume brings it back.
bool ScriptBudgetRanOut(scr_State *L, bool *inCoroutine);
// Work a host's C function does for a script, in the budget's units (about an instruction's
// time each), taken from the budget of the call it runs in: past the budget the script fails
// with "script ran too long" here, as its own code would. Outside a call nothing fails.
void ScriptSpendBudget(scr_State *L, int64_t units);

// Cached lookups, for a host's "__index" function whose answer for (t, key) depends only on
// the key, t's metatable and what the tables it read hold, each of which it names with
// ScriptWatchTable before it reads it, and whose answer, when it has one, is a value such a
// table holds under that very key (the class binder's class lookup). An index of a table
// through a metatable whose "__index" is that function answers, for a string key, what an
// earlier call found for that key in that metatable, kept where no script can reach it, and
// calls the function only for a key it has no answer for. Every change of a value in a
// watched table (by a script, by the host, by any instruction or library function), its
// metatable's replacement, every entry a collection takes from a weak one and the end of one
// voids every answer kept so far, at once and at a constant cost, so an index never answers
// what the function would no longer find. While a call hook is set every index calls the
// function. One function per state (null for none); setting another voids the answers kept.
void ScriptSetCachedIndex(scr_State *L, scr_CFunction f);
void ScriptWatchTable(scr_State *L, int index);

// The names a script function (the value at the index) and every function written inside it
// read and assign as globals, as its compiled code holds them: visit is called once for each
// read name and once for each assigned name, with assigned 0 or 1, in the order of the names'
// first use. Names reached through a table (_G["x"], setglobal-style library calls) are not
// seen. Returns 0, and visits nothing, for a value that is no script function.
typedef void (*ScriptGlobalNameVisitor)(void *data, const char *name, int assigned);
int ScriptVisitGlobalNames(scr_State *L, int index, ScriptGlobalNameVisitor visit, void *data);

// How scripts reach files. `loadfile', `dofile' and `require' read the files they name
// through the opener; without one the C library opens any name and a missing name means
// the standard input. An opener that returns null gives its reason (a text that lives on).
// A state with an opener never reads the standard input: `loadfile' without a name fails
// with "cannot read stdin: ..." and `debug.debug' returns at once.
typedef FILE *(*ScriptFileOpener)(void *data, const char *name, const char **reason);
void ScriptSetFileOpener(scr_State *L, ScriptFileOpener opener, void *data);
// The opener (null when none) and its data.
ScriptFileOpener ScriptGetFileOpener(scr_State *L, void **data);

// State.
scr_State *scr_open(scr_Alloc alloc = nullptr, void *allocData = nullptr);
inline scr_State *ScriptOpenWithLimit(ScriptMemoryLimit *limit) { return scr_open(ScriptLimitedAlloc, limit); }
void scr_close(scr_State *L);
scr_State *scr_newthread(scr_State *L);
scr_CFunction scr_atpanic(scr_State *L, scr_CFunction panicf);
void ScriptCollectGarbage(scr_State *L);

// Stack.
int scr_gettop(scr_State *L);
void scr_settop(scr_State *L, int idx);
void scr_pushvalue(scr_State *L, int idx);
void scr_remove(scr_State *L, int idx);
void scr_insert(scr_State *L, int idx);
void scr_replace(scr_State *L, int idx);
int scr_checkstack(scr_State *L, int size);
void scr_xmove(scr_State *from, scr_State *to, int n);
inline void scr_pop(scr_State *L, int n) { scr_settop(L, -(n)-1); }

// Queries and conversions.
int scr_isnumber(scr_State *L, int idx);
int scr_isstring(scr_State *L, int idx);
int scr_iscfunction(scr_State *L, int idx);
int scr_isuserdata(scr_State *L, int idx);
int scr_type(scr_State *L, int idx);
const char *scr_typename(scr_State *L, int tp);
int scr_equal(scr_State *L, int idx1, int idx2);
int scr_rawequal(scr_State *L, int idx1, int idx2);
int scr_lessthan(scr_State *L, int idx1, int idx2);
scr_Number scr_tonumber(scr_State *L, int idx);
int scr_toboolean(scr_State *L, int idx);
const char *scr_tostring(scr_State *L, int idx);
size_t scr_strlen(scr_State *L, int idx);
scr_CFunction scr_tocfunction(scr_State *L, int idx);
void *scr_touserdata(scr_State *L, int idx);
scr_State *scr_tothread(scr_State *L, int idx);
const void *scr_topointer(scr_State *L, int idx);

// Pushes.
void scr_pushnil(scr_State *L);
void scr_pushnumber(scr_State *L, scr_Number n);
void scr_pushlstring(scr_State *L, const char *s, size_t len);
void scr_pushstring(scr_State *L, const char *s);
const char *scr_pushvfstring(scr_State *L, const char *fmt, va_list argp);
const char *scr_pushfstring(scr_State *L, const char *fmt, ...);
void scr_pushcclosure(scr_State *L, scr_CFunction fn, int n);
void scr_pushboolean(scr_State *L, int b);
void scr_pushlightuserdata(scr_State *L, void *p);
int scr_pushupvalues(scr_State *L);  // all upvalues of the running C function
inline void scr_pushcfunction(scr_State *L, scr_CFunction f) { scr_pushcclosure(L, f, 0); }

// Tables, metatables and environments.
void scr_gettable(scr_State *L, int idx);
void scr_rawget(scr_State *L, int idx);
void scr_rawgeti(scr_State *L, int idx, int n);
// What the table at idx holds (raw) under the key at keyidx, read without pushing anything:
// the address of a light userdata or the block of a full userdata, null for anything else.
// *type gets the value's type (SCR_TNIL also when idx holds no table). For hosts that read
// their own pointers out of tables on every call.
void *scr_rawgetpointer(scr_State *L, int idx, int keyidx, int *type);
void scr_newtable(scr_State *L);
void *scr_newuserdata(scr_State *L, size_t size);
int scr_getmetatable(scr_State *L, int objindex);
void scr_getfenv(scr_State *L, int idx);
void scr_settable(scr_State *L, int idx);
void scr_rawset(scr_State *L, int idx);
void scr_rawseti(scr_State *L, int idx, int n);
int scr_setmetatable(scr_State *L, int objindex);
int scr_setfenv(scr_State *L, int idx);
int scr_next(scr_State *L, int idx);

// Calls, errors, coroutines.
void scr_call(scr_State *L, int nargs, int nresults);
int scr_pcall(scr_State *L, int nargs, int nresults, int errfunc);
int scr_cpcall(scr_State *L, scr_CFunction func, void *ud);
int scr_error(scr_State *L);
int scr_yield(scr_State *L, int nresults);
int scr_resume(scr_State *L, int narg);
void scr_concat(scr_State *L, int n);

// Loading and dumping chunks. The reader returns the next block of the chunk (null or a
// size of 0 ends it); the writer receives the bytes of a precompiled chunk piece by piece.
typedef const char *(*scr_Chunkreader)(scr_State *L, void *data, size_t *size);
typedef int (*scr_Chunkwriter)(scr_State *L, const void *p, size_t size, void *data);
// Source text or a precompiled chunk (first byte 0x1B) becomes a function pushed on the
// stack; on failure the message is pushed and the status returned.
int scr_load(scr_State *L, scr_Chunkreader reader, void *data, const char *chunkname);
// Writes the upvalue-free script function on the top as a precompiled chunk; 0 otherwise.
int scr_dump(scr_State *L, scr_Chunkwriter writer, void *data);
const char *scr_getupvalue(scr_State *L, int funcindex, int n);
const char *scr_setupvalue(scr_State *L, int funcindex, int n);

// Collection figures (no call here starts a collection).
int scr_getgcthreshold(scr_State *L);
int scr_getgccount(scr_State *L);
void scr_setgcthreshold(scr_State *L, int newthreshold);
const char *scr_version(void);

// Debug interface.
int scr_getstack(scr_State *L, int level, scr_Debug *ar);
int scr_getinfo(scr_State *L, const char *what, scr_Debug *ar);
const char *scr_getlocal(scr_State *L, const scr_Debug *ar, int n);
const char *scr_setlocal(scr_State *L, const scr_Debug *ar, int n);
int scr_sethook(scr_State *L, scr_Hook func, int mask, int count);
scr_Hook scr_gethook(scr_State *L);
int scr_gethookmask(scr_State *L);
int scr_gethookcount(scr_State *L);

// Convenience forms over the above.
inline int scr_isfunction(scr_State *L, int n) { return scr_type(L, n) == SCR_TFUNCTION; }
inline int scr_istable(scr_State *L, int n) { return scr_type(L, n) == SCR_TTABLE; }
inline int scr_isnil(scr_State *L, int n) { return scr_type(L, n) == SCR_TNIL; }
inline int scr_isboolean(scr_State *L, int n) { return scr_type(L, n) == SCR_TBOOLEAN; }
inline int scr_isthread(scr_State *L, int n) { return scr_type(L, n) == SCR_TTHREAD; }
inline int scr_isnone(scr_State *L, int n) { return scr_type(L, n) == SCR_TNONE; }
inline int scr_islightuserdata(scr_State *L, int n) { return scr_type(L, n) == SCR_TLIGHTUSERDATA; }
