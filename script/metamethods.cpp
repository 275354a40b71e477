/*
 * Creates the event names once per state and finds metamethods by them. scrMeta_init must run
 * first, since lookups read tmname and tmbits. The "__index" search leaves its outcome in the
 * metatable's flags, sparing scrMeta_indextm a repeat.
 */
#include "script/metamethods.h"

#include <cstddef>

#include "script/string_table.h"
#include "script/table.h"

void scrMeta_init(scr_State *L)
{
    // Must stay in TMS order: a name's position is the event number that indexes tmname and
    // tmbits.
    static const char *const names[TM_N] = {"__index", "__newindex", "__gc",  "__mode",   "__eq",
                                            "__add",   "__sub",      "__mul", "__div",    "__pow",
                                            "__unm",   "__lt",       "__le",  "__concat", "__call"};
    for (int i = 0; i < TM_N; i++) {
        G(L)->tmname[i] = scrString_new(L, names[i]);
        scrString_fix(G(L)->tmname[i]);
        G(L)->tmbits[i] = StringBits(G(L)->tmname[i]);
    }
}

const TValue *scrMeta_indexslow(scr_State *L, Table *mt, uint64_t kb)
{
    const TValue *tm = scrTable_getstrbits(L, mt, kb);
    if (ttisnil(tm)) {
        mt->flags |= uint8_t(1u << TM_INDEX);
        return nullptr;
    }
    mt->indexvalue = *tm;
    // A value that is neither table nor lookup function keeps this flag alone.
    uint16_t known = kIndexCachedFlag;
    if (ttistable(tm))
        known |= kIndexTableFlag;
    else if (scrMeta_islookupfunction(G(L), tm))
        known |= kIndexLookupFlag;
    mt->flags |= known;
    return tm;
}

// Absence comes back as a nil object, not as null like scrMeta_indexslow.
const TValue *scrMeta_gettmbyobj(scr_State *L, const TValue *o, TMS event)
{
    TString *ename = G(L)->tmname[event];
    switch (ttype(o)) {
    case SCR_TTABLE:
        return scrTable_getstr(L, hvalue(o)->metatable, ename);
    case SCR_TUSERDATA:
        return scrTable_getstr(L, uvalue(o)->metatable, ename);
    default:
        return &scrObject_nilobject;
    }
}
