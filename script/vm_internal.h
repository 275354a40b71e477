// What the virtual machine's files share beyond vm.h: the metamethod calls, and the slow
// paths that the dispatch loop keeps out of line so that they take none of its registers.
#pragma once

#include <cstdint>

#include "script/metamethods.h"
#include "script/vm.h"

#if defined(__GNUC__)
#define SCR_FORCEINLINE __attribute__((always_inline)) inline
#define SCR_NOINLINE __attribute__((noinline))
#else
#define SCR_FORCEINLINE inline
#define SCR_NOINLINE
#endif

// Calls f(p1, p2) for one result, stored (counted) into res.
void scrVM_calltmres(scr_State *L, StkId res, const TValue *f, const TValue *p1, const TValue *p2);
// Calls the binary metamethod of p1, else of p2, for one result into res; false when
// neither has one.
bool scrVM_callbintm(scr_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event);

// Arithmetic on any operands: numbers and strings that convert, else a metamethod.
void scrVM_arith(scr_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op);
// The checks of a numeric for loop's operands, and the conversion of a limit or step given
// as a string.
SCR_NOINLINE void scrVM_foroperands(scr_State *L, StkId ra);
// SELF in general: R(A+1) := R(B); R(A) := R(B)[key] for a string key.
SCR_NOINLINE void scrVM_selfgeneral(scr_State *L, StkId ra, StkId rb, const TValue *rc);
