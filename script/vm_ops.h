// The dispatch loop's inline steps for arithmetic, comparison and table access: the common
// case of each instruction, with the general case left to the functions of vm_internal.h.
// Only the loop includes this.
#pragma once

#include <functional>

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
            // chain as long as the general path's limit.
            const Table *const mt = h->metatable;
            if (!(mt->flags & kIndexTableFlag))
                return scrVM_selfgeneral(L, ra, rb, rc);
            const Table *t = reinterpret_cast<const Table *>(mt->indexvalue.v & kPayloadMask);
            method = scrTable_strvalue(L, t, key);
            if (method == 0) [[unlikely]] {
                for (int depth = 2; method == 0; depth++) {
                    const Table *const up = t->metatable;
                    if (!(up->flags & kIndexTableFlag) || depth == kMaxTagLoop)
                        return scrVM_selfgeneral(L, ra, rb, rc);
                    t = reinterpret_cast<const Table *>(up->indexvalue.v & kPayloadMask);
                    method = scrTable_strvalue(L, t, key);
                }
            }
        }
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

