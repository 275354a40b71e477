// The dispatch loop's inline steps for calls and returns: the common cases that need none of
// the general call step's work. Only the loop includes this.
#pragma once

#include <cassert>

#include "script/call.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/opcodes.h"
#include "script/table.h"
#include "script/vm_internal.h"

// A frame ends below the stack's last slot; a wide clear of its registers reaches at most
// kWideClearMax - 2 slots past its end.
static_assert(kWideClearMax - 3 <= kStackSpare, "the spare slots take a wide clear's overreach");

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
    if (L->ci + 1 >= L->callend || L->stack_last - lc->maxstacksize <= top)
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
    // The common counts (the method table, the object and a few arguments) as straight moves
    // from the top down; more by a carried value rather than a backward copy, which the
    // compiler makes a library call of.
    StkId const top = L->top;
    switch (top - func) {
    case 5:
        func[5].v = func[4].v;
        [[fallthrough]];
    case 4:
        func[4].v = func[3].v;
        [[fallthrough]];
    case 3:
        func[3].v = func[2].v;
        [[fallthrough]];
    case 2:
        func[2].v = func[1].v;
        [[fallthrough]];
    case 1:
        func[1].v = func[0].v;
        break;
    default: {
        uint64_t carried = func->v;
        for (StkId p = func + 1; p <= top; p++) {
            const uint64_t next = p->v;
            p->v = carried;
            carried = next;
        }
        break;
    }
    }
    L->top = top + 1;
    scrCount_incref(handler);
    func->v = ObjectBits(handler);
    return handler->f;
}

// What the loop does after a call or return step.
enum scrVM_Step {
    kStepNext,    // go on with the next instruction
    kStepCall,    // enter the new script frame (through the call hook)
    kStepReturn,  // take up the caller's frame, whose position is saved
    kStepYield,   // a C function yielded: leave the loop with nothing
    kStepLeave,   // the frame the loop was entered for returned: leave with its results
};

// The caller's note of the results a call wants, from the CALL's C operand (their count plus
// one).
constexpr int scrVM_wantbits(int c)
{
    static_assert(CI_WANTNONE == 1 << 6 && CI_WANTONE == 2 << 6, "the count of results wanted, plus one");
    return unsigned(c - 1) < 2u ? c << 6 : 0;
}

// CALL's step for a script function, inline: a new record, its frame cleared above the
// arguments; returns the callee's base. The caller's position is saved as pc and its note of
// the results wanted as want (scrVM_wantbits), and the callee's position is read through pcslot.
SCR_FORCEINLINE StkId scrVM_enterscript(scr_State *L, StkId ra, StkId top, const LClosure *callee, LClosure *caller,
                                        TValue *callerk, const Instruction *pc, const Instruction **pcslot, int want)
{
    CallInfo *ci = ++L->ci;
    StkId const base = ra + 1;
    L->base = ci->base = base;
    StkId const frametop = base + callee->maxstacksize;
    ci->top = frametop;
    ci->tailcalls = 0;
    const ptrdiff_t fill = frametop - top;
    int callerstate = CI_SAVEDPC | CI_CALLING | want;
    // The arguments may fill the frame (a method's object and arguments, in a function of no
    // more registers): nothing to clear then.
    if (size_t(fill) <= size_t(kWideClearMax) && (fill == 0 || scrCall_clearuncounted(top, fill))) {
        // Nothing released: the records are where they were. The record's position is only
        // read through its pc once it has a frame (below).
        L->top = frametop;
    } else {
        L->top = top;
        ci->savedpc = callee->exec;
        ci->state = CI_SAVEDPC;
        ci->pc = nullptr;
        if (fill < 0)
            scrCall_droptop(L, frametop);
        else
            scrCall_fillframe(L, frametop);
        // Releases may have run finalisers that moved the record array, or set a return hook.
        ci = L->ci;
        if (L->hookmask & SCR_MASKRET)
            callerstate = CI_SAVEDPC | CI_CALLING;
    }
    (ci - 1)->savedpc = pc;
    (ci - 1)->closure = caller;
    (ci - 1)->k = callerk;
    (ci - 1)->state = callerstate;
    // Enter the callee: what the loop's entry would read back is known here.
    ci->pc = pcslot;
    ci->state = CI_HASFRAME;
    return base;
}

// Lowers the top to newtop after a C function's call, as scrCall_droptop: the function (or
// the __call handler, which its metatable holds too) and a method's table and object, held
// elsewhere as well, most often only lose a count here, with no release; from the first
// slot whose clearing would release something down, the general drop takes over.
SCR_FORCEINLINE void scrVM_dropcallslots(scr_State *L, StkId newtop)
{
    StkId t = L->top;
    while (t > newtop && scrVM_clearheldslot(t - 1))
        --t;
    L->top = t;
    if (t > newtop) [[unlikely]]
        scrCall_droptop(L, newtop);
}

// The call step for a C function f, inline: a record with 20 free slots. For none or one
// result wanted, the return step too (null then); else the first result, for the general
// return step.
SCR_FORCEINLINE StkId scrVM_callcfunction(scr_State *L, StkId ra, scr_CFunction f, int nresults)
{
    CallInfo *ci = ++L->ci;
    L->base = ci->base = ra + 1;
    ci->top = L->top + SCR_MINSTACK;
    ci->state = CI_C;
    ci->pc = nullptr;
    ci->savedpc = nullptr;
    ci->tailcalls = 0;
    scrDebug_spendbudget(L, kCCallCost);
    const int n = f(L);
    StkId const firstResult = L->top - n;
    if (nresults == 0 && n >= 0 && !(L->hookmask & SCR_MASKRET)) {
        // No result wanted (a statement call): the return step is the release of what the
        // call left, the function's slot down, as in scrCall_poscall.
        StkId const res = L->base - 1;
        L->ci--;
        L->base = L->ci->base;
        scrVM_dropcallslots(L, res);
        L->top = L->ci->top;
        return nullptr;
    }
    if (nresults == 1 && n >= 1 && !(L->hookmask & SCR_MASKRET)) {
        // One result wanted (an expression's call): it goes to the function's slot and what
        // the call left above it is released, as in scrCall_poscall.
        StkId const res = L->base - 1;
        L->ci--;
        L->base = L->ci->base;
        setobj(L, res, firstResult);
        scrVM_dropcallslots(L, res + 1);
        L->top = L->ci->top;
        return nullptr;
    }
    return firstResult;
}

// The general return step of a C function's call, unless it yielded.
SCR_FORCEINLINE scrVM_Step scrVM_aftercall(scr_State *L, StkId firstResult, int nresults, const Instruction *pc)
{
    if (firstResult > L->top) {  // the C function yielded
        (L->ci - 1)->savedpc = pc;
        (L->ci - 1)->state = CI_SAVEDPC;
        return kStepYield;
    }
    scrCall_poscall(L, nresults, firstResult);
    if (nresults >= 0)
        L->top = L->ci->top;
    return kStepNext;
}

// CALL of anything but a plain script function: a C function (or a table whose __call is
// one) inline, else the general call step.
SCR_FORCEINLINE scrVM_Step scrVM_callother(scr_State *L, StkId ra, int nresults, const Instruction *pc)
{
    StkId firstResult;
    if (const scr_CFunction f = scrVM_inlinecfunction(L, ra)) {
        firstResult = scrVM_callcfunction(L, ra, f, nresults);
        if (firstResult == nullptr)
            return kStepNext;
    } else {
        firstResult = scrCall_precall(L, ra);
        if (firstResult == nullptr) {
            (L->ci - 1)->savedpc = pc;
            (L->ci - 1)->state = CI_SAVEDPC | CI_CALLING;
            return kStepCall;
        }
    }
    return scrVM_aftercall(L, firstResult, nresults, pc);
}

// TAILCALL: a C function is called as by CALL; a script function's new frame replaces the
// current one.
SCR_FORCEINLINE scrVM_Step scrVM_tailcall(scr_State *L, StkId ra, int nresults, const Instruction *pc)
{
    StkId const firstResult = scrCall_precall(L, ra);
    if (firstResult != nullptr)
        return scrVM_aftercall(L, firstResult, nresults, pc);
    StkId cfunc = (L->ci - 1)->base - 1;
    StkId nfunc = L->ci->base - 1;
    scrFunc_close(L, cfunc + 1);
    int aux = 0;
    for (; nfunc + aux < L->top; aux++)
        setobj(L, cfunc + aux, nfunc + aux);
    StkId newtop = cfunc + aux;
    (L->ci - 1)->top = newtop;
    (L->ci - 1)->savedpc = L->ci->savedpc;
    (L->ci - 1)->tailcalls++;
    (L->ci - 1)->state = CI_SAVEDPC;
    L->ci--;
    L->base = L->ci->base;
    scrCall_droptop(L, newtop);
    L->top = newtop;
    return kStepCall;
}

// The general return step from ra up to the top, to the calling script caller ci, once the
// returning record has saved its position.
SCR_FORCEINLINE scrVM_Step scrVM_returngeneral(scr_State *L, CallInfo *ci, StkId ra)
{
    const int nresults = GETARG_C(*(ci->savedpc - 1)) - 1;
    // The caller is no longer calling: a script finaliser run by the releases of the move
    // below is a call of its own, whose return must end its own loop instead of going on
    // with this caller.
    ci->state = CI_SAVEDPC;
    scrCall_poscall(L, nresults, ra);
    if (nresults >= 0)
        L->top = L->ci->top;
    return kStepReturn;
}

// RETURN: the general return step, from ra up to the top.
SCR_FORCEINLINE scrVM_Step scrVM_return(scr_State *L, StkId ra, StkId base, const Instruction *pc)
{
    scrFunc_close(L, base);
    CallInfo *ci = L->ci - 1;  // read after anything that may run a finaliser
    L->ci->state = CI_SAVEDPC;
    L->ci->savedpc = pc;
    if (!(ci->state & CI_CALLING))
        return kStepLeave;
    return scrVM_returngeneral(L, ci, ra);
}

// The callee's registers from end (used of them), in many functions numbers and nothing
// counted, go with a few wide stores (the frame lies below the stack's last slot, its call
// checked, so the slots past it that the stores reach are inside the block); a function found
// to keep counted values there (a method's object) has them cleared one by one, lowering the
// counts of objects held elsewhere too. Whether all were cleared: the first slot whose
// clearing would release something, and those below it, are left to the general step, which
// clears them in the same order.
SCR_FORCEINLINE bool scrVM_clearcallee(LClosure *callee, StkId end, ptrdiff_t used)
{
    bool cleared = used <= 0;
    if (!cleared && used <= kWideClearMax) {
        if (!callee->countedframe) [[likely]] {
            cleared = scrCall_clearuncounted(end, used);
            if (!cleared)
                callee->countedframe = 1;
        }
        if (!cleared && callee->count > 1)
            cleared = scrVM_clearheldslots(end, used);
    }
    return cleared;
}

// The caller's record ci taken up again after the callee's frame was cleared (or not) from
// end to limit, and the returning function released; returns the record, which releases may
// have moved.
SCR_FORCEINLINE CallInfo *scrVM_resumecaller(scr_State *L, CallInfo *ci, GCObject *function, bool cleared, StkId end,
                                             StkId limit)
{
    // Nothing is released: the caller takes up its frame again directly. A count from 2
    // below the limit, the common case, takes one unsigned compare.
    const uint16_t fcount = function->count;
    if (cleared && uint16_t(fcount - 2) < uint16_t(kCountLimit - 2)) [[likely]] {
        function->count = uint16_t(fcount - 1);
        L->top = ci->top;
        ci->state = CI_HASFRAME;
    } else if (cleared && fcount == kCountLimit) {
        L->top = ci->top;
        ci->state = CI_HASFRAME;
    } else {
        // The caller is no longer calling while the releases run (see scrVM_return).
        ci->state = CI_SAVEDPC;
        scrCount_decref(L, function);
        if (!cleared) {
            L->top = limit;
            scrCall_dropframe(L, end);
        }
        // Releases may have run finalisers that moved the record array.
        ci = L->ci;
        L->top = ci->top;
        ci->state = CI_HASFRAME;
    }
    return ci;
}

// The return of n values from ra (n fixed by the instruction, or a constant for the two
// commonest counts, which the compiler then folds into the checks below). For none or one
// of the results wanted, the return step runs inline and the caller's frame is taken up
// (kStepNext: base and pc are the caller's, and resumed its record, which holds its closure and
// constants).
SCR_FORCEINLINE scrVM_Step scrVM_returnfixed(scr_State *L, LClosure *cl, StkId ra, int n, StkId &base,
                                             const Instruction *&pc, const Instruction **pcslot, CallInfo **resumed)
{
    scrDebug_chargebudget(L, pc - cl->exec + kCallCost);
    // Runs nothing: the values move into the upvalues. Only a closure made by this code
    // opens an upvalue on its frame (and a callee closes its own).
    if (cl->makesclosures)
        scrFunc_close(L, base);
    CallInfo *ci = L->ci - 1;
    // A caller marked by the inline call step is calling, has no return hook to run, and says
    // whether it wants none or one of the results (only a caller so marked says it).
    const int state = ci->state;
    const int want = state & (CI_WANTNONE | CI_WANTONE);
    if (want == 0 || (want == CI_WANTONE && n < 1)) [[unlikely]] {
        L->top = ra + n;
        L->ci->state = CI_SAVEDPC;
        L->ci->savedpc = pc;
        if (!(state & CI_CALLING))
            return kStepLeave;
        return scrVM_returngeneral(L, ci, ra);
    }
    // The return step for none or one of the results wanted, inline: the result moves into
    // the function's slot with its count, the function is released and the callee's
    // registers are cleared after it, as scrCall_poscall does. The results lie inside the
    // frame, so the frame's top bounds what is cleared.
    StkId const res = base - 1;
    StkId const limit = L->ci->top;
    // The slot below the frame holds the running closure, a counted object.
    assert(gcvalue(res) == cl);
    GCObject *const function = cl;
    if (want == CI_WANTONE) [[likely]] {
        res->v = ra->v;
        ra->v = 0;
    } else {
        res->v = 0;
    }
    L->ci = ci;
    L->base = base = ci->base;
    // The function's slot, cleared or holding the result, is not among those cleared.
    StkId const end = res + 1;
    const bool cleared = scrVM_clearcallee(cl, end, limit - end);
    ci = scrVM_resumecaller(L, ci, function, cleared, end, limit);
    ci->pc = pcslot;
    pc = ci->savedpc;
    *resumed = ci;
    return kStepNext;
}

// CLOSURE: a closure of the function's nested prototype p, its upvalues named by the
// GETUPVAL or MOVE pseudo-instructions that follow (pc passes them, pcslot follows it).
SCR_FORCEINLINE void scrVM_closureop(scr_State *L, LClosure *cl, StkId ra, StkId base, Proto *p, const Instruction *&pc,
                                     const Instruction *&pcslot)
{
    const int nup = p->nups;
    LClosure *ncl = scrFunc_newLclosure(L, nup, &cl->g);
    ncl->p = p;
    scrCount_incref(p);
    for (int j = 0; j < nup; j++, pcslot = ++pc) {
        assert(GET_OPCODE(*pc) == OP_GETUPVAL || GET_OPCODE(*pc) == OP_MOVE);  // checked code
        UpVal *uv;
        if (GET_OPCODE(*pc) == OP_GETUPVAL)
            uv = lupvalues(cl)[GETARG_B(*pc)];
        else
            uv = scrFunc_findupval(L, base + GETARG_B(*pc));
        lupvalues(ncl)[j] = uv;
        scrCount_incref(uv);
    }
    setgcvalue(L, ra, ncl);
}
