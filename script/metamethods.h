// Metamethod lookup with the per-metatable cache of absent events.
#pragma once

#include "script/state.h"
#include "script/table.h"

void scrMeta_init(scr_State *L);
// Raw lookup of an event in a metatable; caches absence (events up to TM_EQ) in its flags.
inline const TValue *scrMeta_gettm(scr_State *L, Table *events, TMS event, TString *ename)
{
    const TValue *tm = scrTable_getstr(L, events, ename);
    if (ttisnil(tm)) {
        if (event < 8)
            events->flags |= uint8_t(1u << event);
        return nullptr;
    }
    return tm;
}
// The metamethod of a value (tables and userdata only), or the nil object.
const TValue *scrMeta_gettmbyobj(scr_State *L, const TValue *o, TMS event);

inline const TValue *fasttm(scr_State *L, Table *et, TMS e)
{
    return (et->flags & (1u << e)) ? nullptr : scrMeta_gettm(L, et, e, G(L)->tmname[e]);
}

const TValue *scrMeta_indexslow(scr_State *L, Table *mt, uint64_t kb);
// Whether the value is the state's cached lookup function (ScriptSetCachedIndex).
inline bool scrMeta_islookupfunction(const global_State *g, const TValue *o)
{
    if (g->lookupIndex == nullptr || !ttisfunction(o) || !clvalue(o)->isC)
        return false;
    return static_cast<const CClosure *>(clvalue(o))->f == g->lookupIndex;
}
// The "__index" metamethod of a metatable, or null (fasttm for TM_INDEX). A lookup that
// finds it keeps a copy of its value in the metatable (Table::indexvalue), which serves
// until the next change of any value in the metatable clears its flags; the flags also tell
// whether it is a table (kIndexTableFlag) or the cached lookup function (kIndexLookupFlag).
inline const TValue *scrMeta_indextm(scr_State *L, Table *mt)
{
    if (mt->flags & kIndexCachedFlag)
        return &mt->indexvalue;
    if (mt->flags & (1u << TM_INDEX))
        return nullptr;
    return scrMeta_indexslow(L, mt, G(L)->tmbits[TM_INDEX]);
}
