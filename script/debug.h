// Debug interface: activation records, run-time errors naming their culprit, the code
// checker for precompiled prototypes, and hook bookkeeping.
#pragma once

#include "script/state.h"

// Formats the message (scr_pushfstring subset), puts "chunk:line: " in front when a script
// function runs, and raises it.
[[noreturn]] void scrDebug_runerror(scr_State *L, const char *fmt, ...);
// The instruction count ran out: "script ran too long" when a budget is set (the count stays
// spent), else the count starts again.
void scrDebug_budgetspent(scr_State *L);
// What a call with its return costs the budget, in instructions of a simple kind.
constexpr int kCallCost = 10;
// Takes n instructions from the budget.
inline void scrDebug_chargebudget(scr_State *L, int64_t n)
{
    global_State *g = G(L);
    g->budgetLeft -= n;
    if (g->budgetLeft < 0) [[unlikely]]
        scrDebug_budgetspent(L);
}
// Raises the value on the stack top through the innermost error handler.
[[noreturn]] void scrDebug_errormsg(scr_State *L);
[[noreturn]] void scrDebug_typeerror(scr_State *L, const TValue *o, const char *opname);
[[noreturn]] void scrDebug_concaterror(scr_State *L, StkId p1, StkId p2);
[[noreturn]] void scrDebug_aritherror(scr_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void scrDebug_ordererror(scr_State *L, const TValue *p1, const TValue *p2);

// The code checker: true when the prototype's code is well formed.
bool scrDebug_checkcode(const Proto *pt);
int scrDebug_currentline(CallInfo *ci);
void scrDebug_inithooks(scr_State *L);
inline void scrDebug_resethookcount(scr_State *L) { L->hookcount = L->basehookcount; }
