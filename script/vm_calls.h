// The dispatch loop's inline steps for calls and returns: the common cases that need none of
// the general call step's work. Only the loop includes this.
#pragma once

#include "script/call.h"
#include "script/function.h"
#include "script/table.h"
#include "script/vm_internal.h"

// Clears a slot whose value is not counted, or counted and held elsewhere too (its count is
// lowered, nothing is released); false, with the slot as it was, for a value its clearing
// would release. The returning function may be among them: the caller still holds its
// function slot's count, so its clearing releases nothing, and the caller then finds the
// count it is left with.
SCR_FORCEINLINE bool scrVM_clearheldslot(StkId slot)
{
    const uint64_t v = slot->v;
    if (IsCollectableBits(v)) {
        GCObject *const o = reinterpret_cast<GCObject *>(v & kPayloadMask);
        const uint16_t count = o->count;
        // Counts 2 to kCountLimit - 1, the common case, with one unsigned compare; a
        // saturated count stays, a last one is the caller's to release.
        if (uint16_t(count - 2) < uint16_t(kCountLimit - 2)) [[likely]]
            o->count = uint16_t(count - 1);
        else if (count <= 1)
            return false;
    }
    slot->v = 0;
    return true;
}

// Clears the n slots from `from` (n from 1 to kWideClearMax) from the top down with
// scrVM_clearheldslot while it releases nothing; whether all of them were cleared. When one was
// not, it and the slots below it are as they were, and those above it are cleared.
SCR_FORCEINLINE bool scrVM_clearheldslots(StkId from, ptrdiff_t n)
{
    static_assert(kWideClearMax == 8, "one case for each slot");
    switch (n) {
    case 8:
        if (!scrVM_clearheldslot(from + 7))
            return false;
        [[fallthrough]];
    case 7:
        if (!scrVM_clearheldslot(from + 6))
            return false;
        [[fallthrough]];
    case 6:
        if (!scrVM_clearheldslot(from + 5))
            return false;
        [[fallthrough]];
    case 5:
        if (!scrVM_clearheldslot(from + 4))
            return false;
        [[fallthrough]];
    case 4:
        if (!scrVM_clearheldslot(from + 3))
            return false;
        [[fallthrough]];
    case 3:
        if (!scrVM_clearheldslot(from + 2))
            return false;
        [[fallthrough]];
    case 2:
        if (!scrVM_clearheldslot(from + 1))
            return false;
        [[fallthrough]];
    case 1:
        return scrVM_clearheldslot(from);
    default:
        return false;
    }
}


// A script-to-script call that needs none of the call step's slow cases: code translated by
// an earlier call, no hook to call, no variable arguments, room for the frame and for one more
// call record.
SCR_FORCEINLINE bool scrVM_plainscriptcall(scr_State *L, const TValue *func, StkId top, LClosure **callee)
{
    if (!ttisfunction(func))
        return false;
    Closure *c = clvalue(func);
    if (!c->plain)
        return false;
    LClosure *lc = static_cast<LClosure *>(c);
    // The general step's room check, as a comparison of slots rather than of a count.
    if (L->ci + 1 >= L->callend || L->stack_last - lc->p->maxstacksize <= top)
        return false;
    *callee = lc;
    return true;
}

// The C function a CALL can run without the general call step, or null: a C function, or
// a table whose metatable's __call is one (a bound game-object method), when no call hook
// is set and there is room for one more record and, above the top, for the metamethod and a
// C function's 20 free slots. For a table the values from the function's slot up move one
// slot up, counts and all, and the metamethod takes the function's slot; the slot above the
// top must be empty then, as releasing what it holds could run a finaliser in the middle of
// the move.
SCR_FORCEINLINE scr_CFunction scrVM_inlinecfunction(scr_State *L, StkId func)
{
    if (L->ci + 1 >= L->callend || L->stack_last - L->top <= SCR_MINSTACK + 1)
        return nullptr;
    const uint64_t bits = func->v;
    if (HasTag(bits, SCR_TFUNCTION)) {
        Closure *const c = reinterpret_cast<Closure *>(bits & kPayloadMask);
        return c->isC ? static_cast<CClosure *>(c)->f : nullptr;
    }
    if (!HasTag(bits, SCR_TTABLE) || L->top->v != 0)
        return nullptr;
    Table *const mt = reinterpret_cast<Table *>(bits & kPayloadMask)->metatable;
    const TValue *const tm = scrTable_getstrbits(L, mt, G(L)->tmbits[TM_CALL]);
    if (!ttisfunction(tm) || !clvalue(tm)->isC)
        return nullptr;
    CClosure *const handler = static_cast<CClosure *>(clvalue(tm));
    // A carried value rather than a backward copy, which the compiler makes a library call
    // of; there are only a few values.
    uint64_t carried = func->v;
    for (StkId p = func + 1; p <= L->top; p++) {
        const uint64_t next = p->v;
        p->v = carried;
        carried = next;
    }
    L->top++;
    scrCount_incref(handler);
    func->v = ObjectBits(handler);
    return handler->f;
}

