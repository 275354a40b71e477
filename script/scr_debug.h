// Debug interface: activation records, run-time errors naming their culprit, the code
// checker for precompiled prototypes, and hook bookkeeping.
#pragma once

#include "script/scr_state.h"

// Formats the message (scr_pushfstring subset), puts "chunk:line: " in front when a script
// function runs, and raises it.
[[noreturn]] void scrG_runerror(scr_State *L, const char *fmt, ...);
// Raises the value on the stack top through the innermost error handler.
[[noreturn]] void scrG_errormsg(scr_State *L);
[[noreturn]] void scrG_typeerror(scr_State *L, const TValue *o, const char *opname);
[[noreturn]] void scrG_concaterror(scr_State *L, StkId p1, StkId p2);
[[noreturn]] void scrG_aritherror(scr_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void scrG_ordererror(scr_State *L, const TValue *p1, const TValue *p2);

// The code checker: true when the prototype's code is well formed.
bool scrG_checkcode(const Proto *pt);
int scrG_currentline(CallInfo *ci);
void scrG_inithooks(scr_State *L);
inline void scrG_resethookcount(scr_State *L) { L->hookcount = L->basehookcount; }
