// The dispatch loop's inline steps for arithmetic, comparison and table access: the common
// case of each instruction, with the general case left to the functions of vm_internal.h.
// Only the loop includes this.
#pragma once

#include <functional>

#include "script/call.h"
#include "script/debug.h"
#include "script/lookup_cache.h"
#include "script/opcodes.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm_internal.h"

// The arithmetic opcodes: numbers directly, anything else through scrVM_arith.
template <typename Op>
SCR_FORCEINLINE void scrVM_arithop(scr_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS event, Op op)
{
    if (ttisnumber(rb) && ttisnumber(rc))
        setnvalue(L, ra, op(nvalue(rb), nvalue(rc)));
    else
        scrVM_arith(L, ra, rb, rc, event);
}

// The same with a number constant on the right.
template <typename Op>
SCR_FORCEINLINE void scrVM_arithkop(scr_State *L, StkId ra, const TValue *rb, const TValue *kc, TMS event, Op op)
{
    if (ttisnumber(rb))
        setnvalue(L, ra, op(nvalue(rb), nvalue(kc)));
    else
        scrVM_arith(L, ra, rb, kc, event);
}

// The translated comparisons: an operand the translation found to be a number constant
// needs no test of its type.
template <bool kNumberB, bool kNumberC>
SCR_FORCEINLINE int scrVM_lessthanop(scr_State *L, const TValue *b, const TValue *c)
{
    if ((kNumberB || ttisnumber(b)) && (kNumberC || ttisnumber(c)))
        return nvalue(b) < nvalue(c);
    return scrVM_lessthan(L, b, c);
}
template <bool kNumberB, bool kNumberC>
SCR_FORCEINLINE int scrVM_lessequalop(scr_State *L, const TValue *b, const TValue *c)
{
    if ((kNumberB || ttisnumber(b)) && (kNumberC || ttisnumber(c)))
        return nvalue(b) <= nvalue(c);
    return scrVM_lessequal(L, b, c);
}

// The array slot of a number key that is an integer inside the array part, else -1.
SCR_FORCEINLINE int scrVM_arrayslot(const Table *h, scr_Number n)
{
    if (!(n >= 1 && n <= scr_Number(h->sizearray)))
        return -1;
    const int key = int(n);
    return scr_Number(key) == n ? key - 1 : -1;
}

// SELF's common case, which calls nothing (so it saves no registers): a table whose method
// is found in it or in its class table, with both target registers holding nothing counted
// (a call's leftovers are cleared, a number result is not counted), so the two stores only
// add counts and no release can run in between. Anything else goes to scrVM_selfgeneral, which
// is kept out of the loop.
SCR_FORCEINLINE void scrVM_selfop(scr_State *L, StkId ra, StkId rb, const TValue *rc)
{
    const uint64_t object = rb->v;
    if (HasTag(object, SCR_TTABLE) && BothPlainBits(ra[0].v, ra[1].v)) {
        Table *const h = reinterpret_cast<Table *>(object & kPayloadMask);
        const uint64_t key = rc->v;
        uint64_t method = scrTable_strvalue(L, h, key);
        if (method == 0) {
            // The class table the metatable's "__index" names, as its last lookup found it
            // (scrMeta_indextm), and so on up the classes: a metatable changed since, or
            // with no table there, takes the general path (which looks again), as does a
            // chain as long as the general path's limit. An "__index" that is the cached
            // lookup function answers from the metatable's cache when it holds the key.
            const Table *const mt = h->metatable;
            if (!(mt->flags & kIndexTableFlag)) {
                if (!(mt->flags & kIndexLookupFlag))
                    return scrVM_selfgeneral(L, ra, rb, rc);
                method = scrLookup_get(L, mt, key);
                if (method == 0)
                    return scrVM_selfgeneral(L, ra, rb, rc);
                scrDebug_spendbudget(L, kLinkCost);
                goto found;
            }
            const Table *t = reinterpret_cast<const Table *>(mt->indexvalue.v & kPayloadMask);
            method = scrTable_strvalue(L, t, key);
            int depth = 1;
            if (method == 0) [[unlikely]] {
                for (depth = 2; method == 0; depth++) {
                    const Table *const up = t->metatable;
                    if (!(up->flags & kIndexTableFlag) || depth == kMaxTagLoop)
                        return scrVM_selfgeneral(L, ra, rb, rc);
                    t = reinterpret_cast<const Table *>(up->indexvalue.v & kPayloadMask);
                    method = scrTable_strvalue(L, t, key);
                }
                depth--;
            }
            // Every class table passed is paid (a chain given up above is paid by the general
            // path as it walks it again).
            scrDebug_spendbudget(L, depth * kLinkCost);
        }
    found:
        // Two plain stores (the count raised between them keeps the compiler from pairing
        // them into a vector store, which costs more instructions).
        scrCount_incref(h);
        ra[1].v = object;
        // A table's value never carries the dead-key tag: one shift tells a counted one.
        if (method >> (kTagShift + 2))
            scrCount_incref(reinterpret_cast<GCObject *>(method & kPayloadMask));
        ra[0].v = method;
        return;
    }
    return scrVM_selfgeneral(L, ra, rb, rc);
}

// GETGLOBAL: a global the function's table of globals holds is read directly.
SCR_FORCEINLINE void scrVM_getglobalop(scr_State *L, LClosure *cl, StkId ra, const TValue *kb)
{
    if (ttistable(&cl->g)) {
        const TValue *v = scrTable_getstrbits(L, hvalue(&cl->g), kb->v);
        if (!ttisnil(v)) {
            setobj(L, ra, v);
            return;
        }
    }
    scrVM_gettable(L, &cl->g, kb, ra);
}

// GETTABLE: a value a table holds under a string, or under an integer inside its array part
// (read directly), needs no metamethod.
SCR_FORCEINLINE void scrVM_gettableop(scr_State *L, StkId ra, StkId rb, TValue *rc)
{
    const uint64_t tb = rb->v;
    if (HasTag(tb, SCR_TTABLE)) {
        const Table *h = reinterpret_cast<const Table *>(tb & kPayloadMask);
        const uint64_t kb = rc->v;
        const TValue *v;
        if (HasTag(kb, SCR_TSTRING)) {
            v = scrTable_getstrbits(L, h, kb);
        } else {
            const int idx = HasTag(kb, SCR_TNUMBER) ? scrVM_arrayslot(h, nvalue(rc)) : -1;
            if (idx >= 0) {
                scrTable_payslot(L, h, idx);
                v = &h->array[idx];
            } else {
                v = scrTable_get(L, const_cast<Table *>(h), rc);
            }
        }
        if (!ttisnil(v)) {
            setobj(L, ra, v);
            return;
        }
    }
    scrVM_gettable(L, rb, rc, ra);
}

// GETFIELD: as GETTABLE with a string constant.
SCR_FORCEINLINE void scrVM_getfieldop(scr_State *L, StkId ra, StkId rb, const TValue *kc)
{
    const uint64_t tb = rb->v;
    if (HasTag(tb, SCR_TTABLE)) {
        const uint64_t v = scrTable_strvalue(L, reinterpret_cast<const Table *>(tb & kPayloadMask), kc->v);
        if (v != 0) {
            StoreBits(L, ra, v);
            return;
        }
    }
    scrVM_gettable(L, rb, kc, ra);
}

// SETGLOBAL: an existing global gets a new non-nil value directly, as for SETTABLE.
SCR_FORCEINLINE void scrVM_setglobalop(scr_State *L, LClosure *cl, StkId ra, const TValue *kb)
{
    if (ttistable(&cl->g) && !ttisnil(ra)) {
        Table *h = hvalue(&cl->g);
        TValue *slot = const_cast<TValue *>(scrTable_getstrbits(L, h, kb->v));
        if (!ttisnil(slot)) {
            h->flags = 0;
            setobj(L, slot, ra);
            scrTable_changed(L, h);
            return;
        }
    }
    scrVM_settable(L, &cl->g, kb, ra);
}

// SETTABLE: an existing field of a table gets a new non-nil value: no metamethod can take
// part, and the key stays. The store still clears the metatable cache.
SCR_FORCEINLINE void scrVM_settableop(scr_State *L, StkId ra, const TValue *rb, const TValue *rc)
{
    if (ttistable(ra) && !ttisnil(rc)) {
        Table *h = hvalue(ra);
        TValue *slot;
        if (ttisstring(rb)) {
            slot = const_cast<TValue *>(scrTable_getstrbits(L, h, rb->v));
        } else {
            const int idx = ttisnumber(rb) ? scrVM_arrayslot(h, nvalue(rb)) : -1;
            if (idx >= 0) {
                scrTable_payslot(L, h, idx);
                slot = &h->array[idx];
            } else {
                slot = const_cast<TValue *>(&scrObject_nilobject);
            }
        }
        if (!ttisnil(slot)) {
            h->flags = 0;
            setobj(L, slot, rc);
            scrTable_changed(L, h);
            return;
        }
    }
    scrVM_settable(L, ra, rb, rc);
}

// SETFIELD: as SETTABLE with a string constant.
SCR_FORCEINLINE void scrVM_setfieldop(scr_State *L, StkId ra, const TValue *kb, const TValue *rc)
{
    if (ttistable(ra) && !ttisnil(rc)) {
        Table *h = hvalue(ra);
        Node *n = scrTable_strnode(L, h, kb->v);
        if (n != nullptr && !ttisnil(&n->i_val)) {
            h->flags = 0;
            setobj(L, &n->i_val, rc);
            scrTable_changed(L, h);
            return;
        }
    }
    scrVM_settable(L, ra, kb, rc);
}

// NEWTABLE: b is the array part's size packed as three bits shifted by the bits above them,
// c the node part's size.
SCR_FORCEINLINE void scrVM_newtableop(scr_State *L, StkId ra, int b, int c)
{
    const int e = b >> 3;
    const int64_t asize = (e > 24) ? (b & 7 ? int64_t(kMaxArraySize) + 1 : 0) : int64_t(b & 7) << e;
    if (asize > kMaxArraySize)
        scrDebug_runerror(L, "table overflow");
    Table *t = scrTable_new(L, int(asize), c);
    setgcvalue(L, ra, t);
}

// SETLIST and SETLISTO: the list items of a table constructor, from R(A+1) up.
SCR_FORCEINLINE void scrVM_setlistop(scr_State *L, StkId ra, Instruction i)
{
    if (!ttistable(ra))
        scrDebug_runerror(L, "bad code: list items need a table");
    Table *h = hvalue(ra);
    int bc = GETARG_Bx(i);
    int n;
    StkId opentop = nullptr;
    if (GET_OPCODE(i) == OP_SETLIST) {
        n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
    } else {
        n = int(L->top - ra) - 1;
        opentop = L->top;
        L->top = L->ci->top;
    }
    bc &= ~(LFIELDS_PER_FLUSH - 1);
    for (; n > 0; n--)
        setobj(L, scrTable_setnum(L, h, bc + n), ra + n);
    // Precompiled code may list items into any table, one a lookup read too.
    scrTable_changed(L, h);
    if (opentop != nullptr && opentop > L->top) {
        // Open results reached above the frame: what they left there is released now, as
        // nothing of the frame's would ever clear it.
        StkId const frametop = L->top;
        L->top = opentop;
        scrCall_droptop(L, frametop);
    }
}

// UNM: a number, or a string that converts, else the __unm metamethod.
SCR_FORCEINLINE void scrVM_unmop(scr_State *L, StkId ra, const TValue *rb)
{
    TValue temp;
    if (ttisnumber(rb)) {
        setnvalue(L, ra, -nvalue(rb));
    } else if (const TValue *n = scrVM_tonumber(L, rb, &temp)) {
        setnvalue(L, ra, -nvalue(n));
    } else {
        const TValue nil = {0};
        const TValue operand = *rb;
        if (!scrVM_callbintm(L, &operand, &nil, ra, TM_UNM))
            scrDebug_aritherror(L, rb, &nil);
    }
}

// EQ's equality: the same bits are equal unless a NaN, numbers compare as numbers (+0 and
// -0), anything else with metamethods.
SCR_FORCEINLINE int scrVM_eqop(scr_State *L, const TValue *rb, const TValue *rc)
{
    if (rb->v == rc->v)
        return !ttisnumber(rb) || nvalue(rb) == nvalue(rc);
    if (ttisnumber(rb) && ttisnumber(rc))
        return nvalue(rb) == nvalue(rc);
    return scrVM_equalobj(L, rb, rc);
}

// FORLOOP's step: the index moves by the step; whether the loop goes on.
SCR_FORCEINLINE bool scrVM_forstep(scr_State *L, StkId ra)
{
    if (!ttisnumber(ra) || !ttisnumber(ra + 1) || !ttisnumber(ra + 2)) [[unlikely]]
        scrVM_foroperands(L, ra);
    const scr_Number step = nvalue(ra + 2);
    const scr_Number idx = nvalue(ra) + step;
    const scr_Number limit = nvalue(ra + 1);
    setrawbits(ra, NumberBits(idx));
    if (step > 0) [[likely]]
        return idx <= limit;
    return idx >= limit;
}

// TFORPREP: a table to iterate gets the global "next" as its iterator.
SCR_FORCEINLINE void scrVM_tforprep(scr_State *L, StkId ra)
{
    if (ttistable(ra)) {
        setobj(L, ra + 1, ra);
        const TValue *next =
            ttistable(gt(L)) ? scrTable_getstr(L, hvalue(gt(L)), scrString_new(L, "next")) : &scrObject_nilobject;
        setobj(L, ra, next);
    }
}

// TFORLOOP's call: the iterator called with its state and control value for nvar results,
// which go to the loop's variables; whether the loop goes on.
SCR_FORCEINLINE bool scrVM_tforcall(scr_State *L, StkId ra, int nvar)
{
    StkId cb = ra + nvar + 2;
    setobj(L, cb, ra);
    setobj(L, cb + 1, ra + 1);
    setobj(L, cb + 2, ra + 2);
    L->top = cb + 3;
    scrCall_call(L, cb, nvar);
    L->top = L->ci->top;
    StkId dest = ra + 2;
    cb = dest + nvar;
    for (int v = nvar - 1; v >= 0; v--)
        setobj(L, dest + v, cb + v);
    return !ttisnil(dest);
}
