// The virtual machine and the metamethod-aware operations it shares with the C interface.
#pragma once

#include "script/state.h"

// Runs the current script frame until its outermost RETURN; returns the first result,
// or null when the thread yielded.
StkId scrVM_execute(scr_State *L);
// Chooses the thread's jump table after its hook mask changed.
void scrVM_sethookdispatch(scr_State *L);

// Number of a number or of a string that converts (into *n); null otherwise. Converting a
// string costs the budget a unit for each of its bytes.
const TValue *scrVM_tonumber(scr_State *L, const TValue *obj, TValue *n);
// Converts a number in place into its "%.14g" string; 0 when obj is not a number.
int scrVM_tostring(scr_State *L, StkId obj);
inline bool tostring(scr_State *L, StkId o) { return ttisstring(o) || scrVM_tostring(L, o); }

// t[key] with metamethods, stored (counted) into val.
void scrVM_gettable(scr_State *L, const TValue *t, const TValue *key, StkId val);
// t[key] = val with metamethods; assigning nil removes the key from the node part.
void scrVM_settable(scr_State *L, const TValue *t, const TValue *key, const TValue *val);
int scrVM_equalval(scr_State *L, const TValue *t1, const TValue *t2);
inline int scrVM_equalobj(scr_State *L, const TValue *o1, const TValue *o2)
{
    return ttype(o1) == ttype(o2) && scrVM_equalval(L, o1, o2);
}
int scrVM_lessthan(scr_State *L, const TValue *l, const TValue *r);
int scrVM_lessequal(scr_State *L, const TValue *l, const TValue *r);
// Concatenates total values ending at register last (relative to base) into the lowest.
void scrVM_concat(scr_State *L, int total, int last);
