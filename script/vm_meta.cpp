// Indexing, equality and order with metamethods: what the dispatch loop falls back on, and
// what the C interface shares with it.
#include <cstring>

#include "script/call.h"
#include "script/debug.h"
#include "script/lookup_cache.h"
#include "script/metamethods.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm_internal.h"

namespace {

// Pushes the function and its arguments and calls it for nresults results. The values are
// all taken before the first push, as a store may release what a later one points at. The call
// is made from C, a script function's in a run of the machine of its own: it costs what a call
// of a C function does, beyond the function's own price.
template <int N>
void PushAndCall(scr_State *L, const TValue *const (&values)[N], int nresults)
{
    scrDebug_spendbudget(L, kCCallCost);
    scrCall_checkstack(L, N);
    uint64_t bits[N];
    for (int k = 0; k < N; k++)
        bits[k] = values[k]->v;
    StkId func = L->top;
    for (uint64_t b : bits) {
        StoreBits(L, L->top, b);
        L->top++;
    }
    scrCall_call(L, func, nresults);
}

}  // namespace

// Calls f(p1, p2) for one result, stored (counted) into res.
void scrVM_calltmres(scr_State *L, StkId res, const TValue *f, const TValue *p1, const TValue *p2)
{
    PushAndCall(L, {f, p1, p2}, 1);
    L->top--;
    setobj(L, res, L->top);
    setnilvalue(L, L->top);
}

namespace {

// Calls f(p1, p2) and tells whether its result is true.
bool CallTMtest(scr_State *L, const TValue *f, const TValue *p1, const TValue *p2)
{
    PushAndCall(L, {f, p1, p2}, 1);
    L->top--;
    const bool result = !l_isfalse(L->top);
    setnilvalue(L, L->top);
    return result;
}

void CallTM(scr_State *L, const TValue *f, const TValue *p1, const TValue *p2, const TValue *p3)
{
    PushAndCall(L, {f, p1, p2, p3}, 0);
}

}  // namespace

bool scrVM_callbintm(scr_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event)
{
    const TValue *tm = scrMeta_gettmbyobj(L, p1, event);
    if (ttisnil(tm))
        tm = scrMeta_gettmbyobj(L, p2, event);
    if (!ttisfunction(tm))
        return false;
    scrDebug_spendbudget(L, kLinkCost);
    scrVM_calltmres(L, res, tm, p1, p2);
    return true;
}

namespace {

const TValue *GetCompTM(scr_State *L, Table *mt1, Table *mt2, TMS event)
{
    const TValue *tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr)
        return nullptr;
    if (mt1 == mt2)
        return tm1;
    const TValue *tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr)
        return nullptr;
    if (scrObject_rawequalObj(tm1, tm2))
        return tm1;
    return nullptr;
}

int CallOrderTM(scr_State *L, const TValue *p1, const TValue *p2, TMS event)
{
    const TValue *tm1 = scrMeta_gettmbyobj(L, p1, event);
    if (ttisnil(tm1))
        return -1;
    const TValue *tm2 = scrMeta_gettmbyobj(L, p2, event);
    if (!scrObject_rawequalObj(tm1, tm2))
        return -1;
    scrDebug_spendbudget(L, kLinkCost);
    return CallTMtest(L, tm1, p1, p2) ? 1 : 0;
}

// Byte-wise by the C runtime's collation, segment by segment across embedded zeros.
int StrCmp(scr_State *L, const TString *ls, const TString *rs)
{
    const char *l = getstr(ls);
    size_t ll = ls->len;
    const char *r = getstr(rs);
    size_t lr = rs->len;
    scrDebug_spendcopy(L, ll < lr ? ll : lr);
    for (;;) {
        const int temp = strcoll(l, r);
        if (temp != 0)
            return temp;
        size_t len = std::strlen(l);
        if (len == lr)
            return (len == ll) ? 0 : 1;
        if (len == ll)
            return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// An index through a metatable whose "__index" is the cached lookup function: the answer the
// metatable's cache keeps for the key, else the function's, which the cache then keeps when
// nothing a lookup reads changed while it ran.
void LookupIndex(scr_State *L, Table *mt, const TValue *t, const TValue *key, StkId val)
{
    const uint64_t kept = scrLookup_key(key);
    if (kept != 0) {
        const uint64_t found = scrLookup_get(L, mt, kept);
        if (found != 0) {
            StoreBits(L, val, found);
            return;
        }
    }
    global_State *const g = G(L);
    const TValue f = mt->indexvalue;
    const bool keep = kept != 0 && scrMeta_islookupfunction(g, &f);
    // A change of the metatable, or its end while the function runs, voids the answer too.
    mt->lookuprole |= kLookupSourceRole;
    const uint64_t generation = g->lookupGeneration;
    scrVM_calltmres(L, val, &f, t, key);
    if (keep && g->lookupGeneration == generation && !ttisnil(val))
        scrLookup_store(L, mt, kept, val->v);
}

}  // namespace

void scrVM_gettable(scr_State *L, const TValue *t, const TValue *key, StkId val)
{
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            const TValue *res = scrTable_get(L, h, key);
            if (!ttisnil(res) || (tm = scrMeta_indextm(L, h->metatable)) == nullptr) {
                setobj(L, val, res);
                return;
            }
            if (h->metatable->flags & kIndexLookupFlag) {
                scrDebug_spendbudget(L, kLinkCost);
                LookupIndex(L, h->metatable, t, key, val);
                return;
            }
        } else if (ttisnil(tm = scrMeta_gettmbyobj(L, t, TM_INDEX))) {
            scrDebug_typeerror(L, t, "index");
        }
        // Each step through a metatable is paid, so a loop over a long chain costs what it runs.
        scrDebug_spendbudget(L, kLinkCost);
        if (ttisfunction(tm)) {
            const TValue f = *tm;
            scrVM_calltmres(L, val, &f, t, key);
            return;
        }
        t = tm;
    }
    scrDebug_runerror(L, "loop in gettable");
}

void scrVM_settable(scr_State *L, const TValue *t, const TValue *key, const TValue *val)
{
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            TValue *oldval = scrTable_set(L, h, key);
            if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                if (!ttisnil(val)) {
                    setobj(L, oldval, val);
                    scrTable_changed(L, h);
                    return;
                }
                // The released old value may run a finaliser that drops the table: hold it.
                scrCount_incref(h);
                setnilvalue(L, oldval);
                scrTable_removekey(L, h, key);
                scrTable_changed(L, h);
                scrCount_decref(L, h);
                return;
            }
        } else if (ttisnil(tm = scrMeta_gettmbyobj(L, t, TM_NEWINDEX))) {
            scrDebug_typeerror(L, t, "index");
        }
        scrDebug_spendbudget(L, kStoreLinkCost);
        if (ttisfunction(tm)) {
            const TValue f = *tm;
            if (ttistable(t)) {
                Table *h = hvalue(t);
                const TValue k = *key;
                // Held across the call: the metamethod may drop every other reference to h or key.
                scrCount_incref(h);
                if (iscollectable(&k))
                    scrCount_incref(gcvalue(&k));
                CallTM(L, &f, t, key, val);
                if (ttisnil(scrTable_get(L, h, &k)))
                    scrTable_removekey(L, h, &k);
                if (iscollectable(&k))
                    scrCount_decref(L, gcvalue(&k));
                scrCount_decref(L, h);
            } else {
                CallTM(L, &f, t, key, val);
            }
            return;
        }
        t = tm;
    }
    scrDebug_runerror(L, "loop in settable");
}

int scrVM_equalval(scr_State *L, const TValue *t1, const TValue *t2)
{
    const TValue *tm;
    switch (ttype(t1)) {
    case SCR_TNIL:
        return 1;
    case SCR_TNUMBER:
        return nvalue(t1) == nvalue(t2);
    case SCR_TBOOLEAN:
        return bvalue(t1) == bvalue(t2);
    case SCR_TLIGHTUSERDATA:
        return pvalue(t1) == pvalue(t2);
    case SCR_TUSERDATA:
        if (uvalue(t1) == uvalue(t2))
            return 1;
        tm = GetCompTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
        break;
    case SCR_TTABLE:
        if (hvalue(t1) == hvalue(t2))
            return 1;
        tm = GetCompTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default:
        return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr)
        return 0;
    scrDebug_spendbudget(L, kLinkCost);
    const TValue f = *tm;
    return CallTMtest(L, &f, t1, t2) ? 1 : 0;
}

int scrVM_lessthan(scr_State *L, const TValue *l, const TValue *r)
{
    int res;
    if (ttype(l) != ttype(r))
        scrDebug_ordererror(L, l, r);
    if (ttisnumber(l))
        return nvalue(l) < nvalue(r);
    if (ttisstring(l))
        return StrCmp(L, tsvalue(l), tsvalue(r)) < 0;
    if ((res = CallOrderTM(L, l, r, TM_LT)) != -1)
        return res;
    scrDebug_ordererror(L, l, r);
}

int scrVM_lessequal(scr_State *L, const TValue *l, const TValue *r)
{
    int res;
    if (ttype(l) != ttype(r))
        scrDebug_ordererror(L, l, r);
    if (ttisnumber(l))
        return nvalue(l) <= nvalue(r);
    if (ttisstring(l))
        return StrCmp(L, tsvalue(l), tsvalue(r)) <= 0;
    if ((res = CallOrderTM(L, l, r, TM_LE)) != -1)
        return res;
    if ((res = CallOrderTM(L, r, l, TM_LT)) != -1)
        return !res;
    scrDebug_ordererror(L, l, r);
}

// A method found in the object, or in the table its metatable's __index names, is stored
// without a metamethod call.
void scrVM_selfgeneral(scr_State *L, StkId ra, StkId rb, const TValue *rc)
{
    const TValue key = *rc;
    if (ttistable(rb)) {
        Table *h = hvalue(rb);
        const TValue *v = scrTable_getstrbits(L, h, key.v);
        if (ttisnil(v)) {
            const TValue *tm = scrMeta_indextm(L, h->metatable);
            if (tm != nullptr && ttistable(tm)) {
                scrDebug_spendbudget(L, kLinkCost);
                v = scrTable_getstrbits(L, hvalue(tm), key.v);
            } else {
                v = nullptr;
            }
        }
        if (v != nullptr && !ttisnil(v)) {
            const uint64_t method = v->v;
            const uint64_t object = rb->v;
            if (!IsCollectableBits(ra[1].v)) {
                // Nothing is released by the object's store, so nothing can drop the method
                // before it is stored.
                StoreBits(L, ra + 1, object);
                StoreBits(L, ra, method);
                return;
            }
            if (IsCollectableBits(method))
                scrCount_incref(reinterpret_cast<GCObject *>(method & kPayloadMask));
            setobj(L, ra + 1, rb);
            StoreBits(L, ra, method);
            if (IsCollectableBits(method))
                scrCount_decref(L, reinterpret_cast<GCObject *>(method & kPayloadMask));
            return;
        }
    }
    scrCount_incref(gcvalue(&key));  // held: storing R[A+1] may release a register key
    setobj(L, ra + 1, rb);
    // Index the object in R[B], not its copy: an error then names the variable it lives in.
    // The copy keeps it alive when R[A] is R[B] and the result replaces it.
    scrVM_gettable(L, rb, &key, ra);
    scrCount_decref(L, gcvalue(&key));
}

