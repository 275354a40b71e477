// The auxiliary library: argument checks with fixed messages, errors with a position,
// library registration, a string buffer that spills onto the stack, the array size of
// tables (kept in their field "n"), references, and loading from files and memory.
#pragma once

#include <cstddef>

#include "script/script.h"

struct scrL_reg {
    const char *name;
    scr_CFunction func;
};

void scrL_openlib(scr_State *L, const char *libname, const scrL_reg *l, int nup);
int scrL_getmetafield(scr_State *L, int obj, const char *event);
int scrL_callmeta(scr_State *L, int obj, const char *event);
int scrL_typerror(scr_State *L, int narg, const char *tname);
int scrL_argerror(scr_State *L, int numarg, const char *extramsg);
const char *scrL_checklstring(scr_State *L, int numArg, size_t *l);
const char *scrL_optlstring(scr_State *L, int numArg, const char *def, size_t *l);
scr_Number scrL_checknumber(scr_State *L, int numArg);
scr_Number scrL_optnumber(scr_State *L, int nArg, scr_Number def);
void scrL_checkstack(scr_State *L, int sz, const char *msg);
void scrL_checktype(scr_State *L, int narg, int t);
void scrL_checkany(scr_State *L, int narg);
int scrL_newmetatable(scr_State *L, const char *tname);
void scrL_getmetatable(scr_State *L, const char *tname);
void *scrL_checkudata(scr_State *L, int ud, const char *tname);
void scrL_where(scr_State *L, int lvl);
int scrL_error(scr_State *L, const char *fmt, ...);
int scrL_findstring(const char *st, const char *const lst[]);
int scrL_ref(scr_State *L, int t);
void scrL_unref(scr_State *L, int t, int ref);
int scrL_getn(scr_State *L, int t);
void scrL_setn(scr_State *L, int t, int n);
int scrL_loadfile(scr_State *L, const char *filename);
int scrL_loadbuffer(scr_State *L, const char *buff, size_t sz, const char *name);

constexpr int SCR_NOREF = -2;
constexpr int SCR_REFNIL = -1;

inline bool scr_isnoneornil(scr_State *L, int n) { return scr_type(L, n) <= SCR_TNIL; }
inline void scrL_argcheck(scr_State *L, bool cond, int numarg, const char *extramsg)
{
    if (!cond)
        scrL_argerror(L, numarg, extramsg);
}
inline const char *scrL_checkstring(scr_State *L, int n) { return scrL_checklstring(L, n, nullptr); }
inline const char *scrL_optstring(scr_State *L, int n, const char *d) { return scrL_optlstring(L, n, d, nullptr); }
// A number truncated toward zero to an int; out-of-range values saturate and NaN gives 0.
inline int scrL_toint(scr_Number x)
{
    if (!(x == x))
        return 0;
    if (x >= 2147483520.0f)
        return 2147483647;
    if (x <= -2147483648.0f)
        return -2147483647 - 1;
    return int(x);
}
inline int scrL_checkint(scr_State *L, int n) { return scrL_toint(scrL_checknumber(L, n)); }
inline long scrL_checklong(scr_State *L, int n) { return scrL_toint(scrL_checknumber(L, n)); }
inline int scrL_optint(scr_State *L, int n, int d) { return scr_isnoneornil(L, n) ? d : scrL_checkint(L, n); }
inline long scrL_optlong(scr_State *L, int n, long d) { return scr_isnoneornil(L, n) ? d : scrL_checklong(L, n); }

// ---- String buffer ----
constexpr size_t SCRL_BUFFERSIZE = 512;

struct scrL_Buffer {
    char *p;  // current position in buffer
    int lvl;  // number of pieces on the stack
    scr_State *L;
    char buffer[SCRL_BUFFERSIZE];
};

void scrL_buffinit(scr_State *L, scrL_Buffer *B);
char *scrL_prepbuffer(scrL_Buffer *B);
void scrL_addlstring(scrL_Buffer *B, const char *s, size_t l);
void scrL_addstring(scrL_Buffer *B, const char *s);
void scrL_addvalue(scrL_Buffer *B);
void scrL_pushresult(scrL_Buffer *B);
inline void scrL_putchar(scrL_Buffer *B, char c)
{
    if (B->p >= B->buffer + SCRL_BUFFERSIZE)
        scrL_prepbuffer(B);
    *B->p++ = c;
}
inline void scrL_addsize(scrL_Buffer *B, size_t n) { B->p += n; }

// Load, then call with all results; a failure's message goes to the alert routine.
int scr_dofile(scr_State *L, const char *filename);
int scr_dostring(scr_State *L, const char *str);
int scr_dobuffer(scr_State *L, const char *buff, size_t sz, const char *n);
