// The virtual machine and the metamethod-aware operations it shares with the C interface.
#pragma once

#include "script/scr_state.h"

// Runs the current script frame until its outermost RETURN; returns the first result,
// or null when the thread yielded.
StkId scrV_execute(scr_State *L);

// Number of a number or of a string that converts (into *n); null otherwise.
const TValue *scrV_tonumber(const TValue *obj, TValue *n);
// Converts a number in place into its "%.14g" string; 0 when obj is not a number.
int scrV_tostring(scr_State *L, StkId obj);
inline bool tostring(scr_State *L, StkId o) { return ttisstring(o) || scrV_tostring(L, o); }

// t[key] with metamethods, stored (counted) into val.
void scrV_gettable(scr_State *L, const TValue *t, const TValue *key, StkId val);
// t[key] = val with metamethods; assigning nil removes the key from the node part.
void scrV_settable(scr_State *L, const TValue *t, const TValue *key, const TValue *val);
int scrV_equalval(scr_State *L, const TValue *t1, const TValue *t2);
inline int scrV_equalobj(scr_State *L, const TValue *o1, const TValue *o2)
{
    return ttype(o1) == ttype(o2) && scrV_equalval(L, o1, o2);
}
int scrV_lessthan(scr_State *L, const TValue *l, const TValue *r);
int scrV_lessequal(scr_State *L, const TValue *l, const TValue *r);
// Concatenates total values ending at register last (relative to base) into the lowest.
void scrV_concat(scr_State *L, int total, int last);
