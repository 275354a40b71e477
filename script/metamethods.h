// Metamethod lookup with the per-metatable cache of absent events.
#pragma once

#include "script/state.h"

void scrMeta_init(scr_State *L);
// Raw lookup of an event in a metatable; caches absence (events up to TM_EQ) in its flags.
const TValue *scrMeta_gettm(Table *events, TMS event, TString *ename);
// The metamethod of a value (tables and userdata only), or the nil object.
const TValue *scrMeta_gettmbyobj(scr_State *L, const TValue *o, TMS event);

inline const TValue *fasttm(scr_State *L, Table *et, TMS e)
{
    return (et->flags & (1u << e)) ? nullptr : scrMeta_gettm(et, e, G(L)->tmname[e]);
}
