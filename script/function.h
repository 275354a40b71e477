// Closures, upvalues and function prototypes.
#pragma once

#include "script/state.h"

CClosure *scrFunc_newCclosure(scr_State *L, int nelems);
// The globals value e is stored counted; upvalues are filled by the caller.
LClosure *scrFunc_newLclosure(scr_State *L, int nelems, const TValue *e);
Proto *scrFunc_newproto(scr_State *L);
// Finds or creates the open upvalue of a stack slot (the thread's list is ordered by
// decreasing slot).
UpVal *scrFunc_findupval(scr_State *L, StkId level);
// Closes the thread's open upvalues at or above level: their values move into them.
void scrFunc_closeupvals(scr_State *L, StkId level);
inline void scrFunc_close(scr_State *L, StkId level)
{
    // The list is ordered by decreasing slot: its head tells whether any is at or above.
    if (L->openupval != nullptr && static_cast<UpVal *>(L->openupval)->v >= level)
        scrFunc_closeupvals(L, level);
}
// Frees without releasing anything (collector and state close).
void scrFunc_freeproto(scr_State *L, Proto *f);
void scrFunc_freeclosure(scr_State *L, Closure *c);
void scrFunc_freeupval(scr_State *L, UpVal *u);
// Name of the n-th local active at pc, or null.
const char *scrFunc_getlocalname(const Proto *func, int local_number, int pc);
