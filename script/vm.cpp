// The dispatch loop: runs a script frame's instructions, entering and leaving script calls
// without recursion.
#include "script/vm.h"

#include <cassert>
#include <cstdlib>

#include "script/allocation.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/opcodes.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/translate.h"
#include "script/vm_calls.h"
#include "script/vm_internal.h"
#include "script/vm_ops.h"

namespace {

// The count and line hooks, called before an instruction while either is set.
void TraceExec(scr_State *L)
{
    const uint8_t mask = L->hookmask;
    if (mask & SCR_MASKCOUNT) {
        if (L->hookcount == 0) {
            scrDebug_resethookcount(L);
            scrCall_callhook(L, SCR_HOOKCOUNT, -1);
            return;
        }
    }
    if (mask & SCR_MASKLINE) {
        CallInfo *ci = L->ci;
        const Proto *p = ci_func(ci)->p;
        const int npc = int(*ci->pc - p->exec) - 1;
        const int newline = (p->lineinfo != nullptr && npc >= 0 && npc < p->sizelineinfo) ? p->lineinfo[npc] : 0;
        if (!L->hookinit) {
            scrDebug_inithooks(L);
            return;
        }
        if (npc == 0)
            ci->savedpc = *ci->pc;
        const int spc = int(ci->savedpc - p->exec) - 1;
        const int oldline = (p->lineinfo != nullptr && spc >= 0 && spc < p->sizelineinfo) ? p->lineinfo[spc] : 0;
        if (*ci->pc <= ci->savedpc || newline != oldline) {
            scrCall_callhook(L, SCR_HOOKLINE, newline);
            ci = L->ci;
        }
        ci->savedpc = *ci->pc;
    }
}

}  // namespace

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) ((GETARG_B(i) < MAXSTACK) ? RB(i) : k + GETARG_B(i) - MAXSTACK)
#define RKC(i) ((GETARG_C(i) < MAXSTACK) ? base + GETARG_C(i) : k + GETARG_C(i) - MAXSTACK)
#define KBx(i) (k + GETARG_Bx(i))
// Operands the translation found to be registers or constants.
#define RC(i) (base + GETARG_C(i))
#define KB(i) (k + GETARG_B(i) - MAXSTACK)
#define KC(i) (k + GETARG_C(i) - MAXSTACK)
#define dojump(pc, i) ((pc) += (i))

// A frame ends below the stack's last slot; a wide clear of its registers reaches at most
// kWideClearMax - 2 slots past its end.
static_assert(kWideClearMax - 3 <= kStackSpare, "the spare slots take a wide clear's overreach");

// Takes n instructions from the budget: jumps back pay for what they may run again, returns
// and tail calls for what ran of their function.
#define CHARGE(n) scrDebug_chargebudget(L, (n))

// The conditional jump after a comparison or test: skip it, or take it.
#define CONDJUMP(cond)                                                                                                 \
    do {                                                                                                               \
        if (cond) {                                                                                                    \
            const int offset = GETARG_sBx(*pc) + 1;                                                                    \
            if (offset < 0)                                                                                            \
                CHARGE(1 - offset);                                                                                    \
            dojump(pc, offset);                                                                                        \
        } else {                                                                                                       \
            pc++;                                                                                                      \
        }                                                                                                              \
    } while (0)

namespace {
// The two jump tables of the threaded loop, published by its first run (see scrVM_execute).
const void *const *g_plainDispatch = nullptr;
const void *const *g_hookDispatch = nullptr;
}  // namespace

void scrVM_sethookdispatch(scr_State *L)
{
#if defined(__GNUC__)
    if (g_plainDispatch == nullptr)
        scrVM_execute(nullptr);
    L->vmdispatch = (L->hookmask & (SCR_MASKLINE | SCR_MASKCOUNT)) ? g_hookDispatch : g_plainDispatch;
#else
    L->vmdispatch = nullptr;
#endif
}

// The return of N values (N fixed by the instruction, or a constant for the two commonest
// counts, which the compiler then folds into the checks below).
#define RETURN_FIXED(N)                                                                                                \
    do {                                                                                                               \
        Proto *const cp = cl->p;  /* read once: the byte stores below may alias it */                                  \
        CHARGE(pc - cp->exec + kCallCost);                                                                             \
        const int n = (N);                                                                                             \
        /* Runs nothing: the values move into the upvalues. Only a closure made by */                                  \
        /* this code opens an upvalue on its frame (and a callee closes its own). */                                   \
        if (cp->makesclosures)                                                                                         \
            scrFunc_close(L, base);                                                                                    \
        CallInfo *ci = L->ci - 1;                                                                                      \
        /* A caller marked by the inline call step has no return hook to run. */                                       \
        const bool hooked = !(ci->state & CI_PLAINRET);                                                                \
        if (hooked && !(ci->state & CI_CALLING)) {                                                                     \
            L->top = ra + n;                                                                                           \
            L->ci->state = CI_SAVEDPC;                                                                                 \
            L->ci->savedpc = pc;                                                                                       \
            return ra;                                                                                                 \
        }                                                                                                              \
        const int nresults = GETARG_C(*(ci->savedpc - 1)) - 1;                                                         \
        if (unsigned(nresults) > 1u || nresults > n || hooked) {                                                       \
            L->top = ra + n;                                                                                           \
            L->ci->state = CI_SAVEDPC;                                                                                 \
            L->ci->savedpc = pc;                                                                                       \
            ci->state = CI_SAVEDPC;  /* no longer calling: see RETURN */                                               \
            scrCall_poscall(L, nresults, ra);                                                                          \
            if (nresults >= 0)                                                                                         \
                L->top = L->ci->top;                                                                                   \
            goto retentry;                                                                                             \
        }                                                                                                              \
        /* The return step for none or one of the results wanted, inline: the result */                                \
        /* moves into the function's slot with its count, the function is released and */                              \
        /* the callee's registers are cleared after it, as scrCall_poscall does. The */                                \
        /* results lie inside the frame, so the frame's top bounds what is cleared. */                                 \
        StkId const res = base - 1;                                                                                    \
        StkId const limit = L->ci->top;                                                                                \
        /* The slot below the frame holds the running closure, a counted object. */                                    \
        GCObject *const function = gcvalue(res);                                                                       \
        if (nresults == 1) {                                                                                           \
            res->v = ra->v;                                                                                            \
            ra->v = 0;                                                                                                 \
        } else {                                                                                                       \
            res->v = 0;                                                                                                \
        }                                                                                                              \
        L->ci = ci;                                                                                                    \
        L->base = base = ci->base;                                                                                     \
        /* The callee's registers, in many functions numbers and nothing counted, go */                                \
        /* with a few wide stores (the frame lies below the stack's last slot, its call */                             \
        /* checked, so the slots past it that the stores reach are inside the block); */                               \
        /* a function found to keep counted values there (a method's object) has them */                               \
        /* cleared one by one, lowering the counts of objects held elsewhere too. The */                               \
        /* first slot whose clearing would release something, and those below it, are */                               \
        /* left to the general step, which clears them in the same order. */                                           \
        /* The function's slot, cleared or holding the result, is not among them. */                                   \
        StkId const end = res + 1;                                                                                     \
        const ptrdiff_t used = limit - end;                                                                            \
        bool cleared = used <= 0;                                                                                      \
        if (!cleared && used <= kWideClearMax) {                                                                       \
            if (!cp->countedframe) {                                                                                   \
                cleared = scrCall_clearuncounted(end, used);                                                           \
                if (!cleared)                                                                                          \
                    cp->countedframe = 1;                                                                              \
            }                                                                                                          \
            if (!cleared && function->count > 1)                                                                       \
                cleared = scrVM_clearheldslots(end, used);                                                                   \
        }                                                                                                              \
        /* Nothing is released: the caller takes up its frame again directly. A count */                               \
        /* from 2 below the limit, the common case, takes one unsigned compare. */                                     \
        const uint16_t fcount = function->count;                                                                       \
        if (cleared && uint16_t(fcount - 2) < uint16_t(kCountLimit - 2)) [[likely]] {                                  \
            function->count = uint16_t(fcount - 1);                                                                    \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        } else if (cleared && fcount == kCountLimit) {                                                                 \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        } else {                                                                                                       \
            /* The caller is no longer calling while the releases run (see RETURN). */                                 \
            ci->state = CI_SAVEDPC;                                                                                    \
            scrCount_decref(L, function);                                                                              \
            if (!cleared) {                                                                                            \
                L->top = limit;                                                                                        \
                scrCall_dropframe(L, end);                                                                             \
            }                                                                                                          \
            /* Releases may have run finalisers that moved the record array. */                                        \
            ci = L->ci;                                                                                                \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        }                                                                                                              \
        ci->pc = &pcslot;                                                                                              \
        pc = ci->savedpc;                                                                                              \
        cl = static_cast<LClosure *>(clvalue(base - 1));                                                               \
        k = cl->p->k;                                                                                                  \
        vmbreak;                                                                                                       \
                                                                                                                       \
    } while (0)

#if defined(__GNUC__) && !defined(__clang__)
// Keeps the compiler from merging the instructions' identical dispatch tails into one jump.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
StkId scrVM_execute(scr_State *L)
{
    LClosure *cl;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    // The constants stay in a register: left to itself, the allocator of this one large
    // function keeps them in memory, a load for every instruction with a constant operand.
    register TValue *k asm("r15");
#else
    TValue *k;
#endif
    StkId base;
    // The position is kept in a register; the record points at pcslot, which every dispatch
    // updates, so hooks, errors, finalisers and the debug interface see the position without
    // the loop reading it back from memory.
    const Instruction *pc;
    const Instruction *pcslot = nullptr;
    Instruction i;
    StkId ra;
#if defined(__GNUC__)
    // Threaded dispatch: each instruction jumps straight to the next one's code.
    static const void *const kDispatch[64] = {
        &&L_MOVE,     &&L_LOADK,    &&L_LOADBOOL, &&L_LOADNIL, &&L_GETUPVAL, &&L_GETGLOBAL, &&L_GETTABLE, &&L_SETGLOBAL,
        &&L_SETUPVAL, &&L_SETTABLE, &&L_NEWTABLE, &&L_SELF,    &&L_ADD,      &&L_SUB,       &&L_MUL,      &&L_DIV,
        &&L_POW,      &&L_UNM,      &&L_NOT,      &&L_CONCAT,  &&L_JMP,      &&L_EQ,        &&L_LT,       &&L_LE,
        &&L_TEST,     &&L_CALL,     &&L_TAILCALL, &&L_RETURN,  &&L_FORLOOP,  &&L_TFORLOOP,  &&L_TFORPREP, &&L_SETLIST,
        &&L_SETLISTO, &&L_CLOSE,    &&L_CLOSURE,  &&L_NOP,     &&LX_ADDRR,   &&LX_ADDRN,    &&LX_SUBRR,   &&LX_SUBRN,
        &&LX_MULRR,   &&LX_MULRN,   &&LX_DIVRR,   &&LX_DIVRN,  &&LX_LTRR,    &&LX_LTRN,     &&LX_LTNR,    &&LX_LERR,
        &&LX_LERN,    &&LX_LENR,    &&LX_EQRN,    &&LX_EQRS,   &&LX_GETFIELD, &&LX_SETFIELD, &&LX_SELFS,  &&LX_RETURNN,
        &&LX_RETURN0, &&LX_RETURN1, &&L_NOP,      &&L_NOP,     &&L_NOP,      &&L_NOP,       &&L_NOP,      &&L_NOP};
    static_assert(XOP_ADDRR == 36 && XOP_RETURNN == 55 && XOP_RETURN1 == 57,
                  "the jump table follows the translated opcodes");
#define HOOK8 &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck
    // While a count or line hook is set the thread's table is this one: every instruction
    // goes through the hook check first, and a thread without such a hook pays no test.
    static const void *const kHookDispatch[64] = {HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8};
#undef HOOK8
    if (L == nullptr) [[unlikely]] {  // scrVM_sethookdispatch asks for the tables
        g_plainDispatch = kDispatch;
        g_hookDispatch = kHookDispatch;
        return nullptr;
    }
#define vmdispatch(o) goto *kDispatch[o];
#define vmcase(l) L_##l:
#define vmxcase(l) LX_##l:
// Each instruction's code ends with its own fetch and jump (predicted per instruction)
// through the thread's table, which sends every instruction to the hook check while a count
// or line hook is set (scr_sethook changes it at once).
#define vmbreak                                                                                                        \
    do {                                                                                                               \
        i = *pc++;                                                                                                     \
        pcslot = pc;                                                                                                   \
        ra = RA(i);                                                                                                    \
        goto * L->vmdispatch[GET_OPCODE(i)];                                                                           \
    } while (0)
#define vmdefault                                                                                                      \
    L_NOP:
#else
#define vmdispatch(o) switch (o)
#define vmcase(l) case OP_##l:
#define vmxcase(l) case XOP_##l:
#define vmbreak break
#define vmdefault default:
#endif
callentry:
    if (L->hookmask & SCR_MASKCALL) {
        L->ci->pc = &pcslot;
        scrCall_callhook(L, SCR_HOOKCALL, -1);
    }
retentry:
    assert(isScript(L->ci));
    L->ci->pc = &pcslot;
    L->ci->state = CI_HASFRAME;
    pc = L->ci->savedpc;
    cl = static_cast<LClosure *>(clvalue(L->base - 1));
    k = cl->p->k;
    base = L->base;
    for (;;) {
        i = *pc++;
        pcslot = pc;
#if defined(__GNUC__)
    hookcheck:
#endif
        // The count and line hooks: one test of the mask while no hook is set.
        if ((L->hookmask & (SCR_MASKLINE | SCR_MASKCOUNT)) && (--L->hookcount == 0 || (L->hookmask & SCR_MASKLINE)))
            [[unlikely]] {
            TraceExec(L);
            if (L->ci->state & CI_YIELD) {
                L->ci->savedpc = pc - 1;
                L->ci->state = CI_YIELD | CI_SAVEDPC;
                return nullptr;
            }
        }
        // The compiler and the code checker keep every register inside the frame.
        assert(GETARG_A(i) < cl->p->maxstacksize && base == L->base);
        ra = RA(i);
        vmdispatch(GET_OPCODE(i))
        {
            vmcase(MOVE)
            {
                setobj(L, ra, RB(i));
                vmbreak;
            }
            vmcase(LOADK)
            {
                setobj(L, ra, KBx(i));
                vmbreak;
            }
            vmcase(LOADBOOL)
            {
                setbvalue(L, ra, GETARG_B(i));
                if (GETARG_C(i))
                    pc++;
                vmbreak;
            }
            vmcase(LOADNIL)
            {
                TValue *rb = RB(i);
                do {
                    setnilvalue(L, rb--);
                } while (rb >= ra);
                vmbreak;
            }
            vmcase(GETUPVAL)
            {
                setobj(L, ra, lupvalues(cl)[GETARG_B(i)]->v);
                vmbreak;
            }
            vmcase(GETGLOBAL)
            {
                TValue *rb = KBx(i);
                if (ttistable(&cl->g)) {
                    const TValue *v = scrTable_getstrbits(L, hvalue(&cl->g), rb->v);
                    if (!ttisnil(v)) {
                        setobj(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, &cl->g, rb, ra);
                vmbreak;
            }
            vmcase(GETTABLE)
            {
                StkId rb = RB(i);
                TValue *rc = RKC(i);
                const uint64_t tb = rb->v;
                if (HasTag(tb, SCR_TTABLE)) {
                    const Table *h = reinterpret_cast<const Table *>(tb & kPayloadMask);
                    const uint64_t kb = rc->v;
                    const TValue *v;
                    if (HasTag(kb, SCR_TSTRING)) {
                        v = scrTable_getstrbits(L, h, kb);
                    } else {
                        // An integer inside the array part is read directly.
                        const int idx = HasTag(kb, SCR_TNUMBER) ? scrVM_arrayslot(h, nvalue(rc)) : -1;
                        v = (idx >= 0) ? &h->array[idx] : scrTable_get(L, const_cast<Table *>(h), rc);
                    }
                    if (!ttisnil(v)) {
                        setobj(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, rb, rc, ra);
                vmbreak;
            }
            vmcase(SETGLOBAL)
            {
                // An existing global gets a new non-nil value: as for SETTABLE below.
                const TValue *kb = KBx(i);
                if (ttistable(&cl->g) && !ttisnil(ra)) {
                    Table *h = hvalue(&cl->g);
                    TValue *slot = const_cast<TValue *>(scrTable_getstrbits(L, h, kb->v));
                    if (!ttisnil(slot)) {
                        h->flags = 0;
                        setobj(L, slot, ra);
                        vmbreak;
                    }
                }
                scrVM_settable(L, &cl->g, kb, ra);
                vmbreak;
            }
            vmcase(SETUPVAL)
            {
                setobj(L, lupvalues(cl)[GETARG_B(i)]->v, ra);
                vmbreak;
            }
            vmcase(SETTABLE)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                // An existing field of a table gets a new non-nil value: no metamethod can
                // take part, and the key stays. The Set still clears the metatable cache.
                if (ttistable(ra) && !ttisnil(rc)) {
                    Table *h = hvalue(ra);
                    TValue *slot;
                    if (ttisstring(rb)) {
                        slot = const_cast<TValue *>(scrTable_getstrbits(L, h, rb->v));
                    } else {
                        const int idx = ttisnumber(rb) ? scrVM_arrayslot(h, nvalue(rb)) : -1;
                        slot = (idx >= 0) ? &h->array[idx] : const_cast<TValue *>(&scrObject_nilobject);
                    }
                    if (!ttisnil(slot)) {
                        h->flags = 0;
                        setobj(L, slot, rc);
                        vmbreak;
                    }
                }
                scrVM_settable(L, ra, rb, rc);
                vmbreak;
            }
            vmcase(NEWTABLE)
            {
                const int b = GETARG_B(i);
                const int e = b >> 3;
                const int64_t asize = (e > 24) ? (b & 7 ? int64_t(kMaxArraySize) + 1 : 0) : int64_t(b & 7) << e;
                if (asize > kMaxArraySize)
                    scrDebug_runerror(L, "table overflow");
                Table *t = scrTable_new(L, int(asize), GETARG_C(i));
                setgcvalue(L, ra, t);
                vmbreak;
            }
            vmcase(SELF)
            {
                const TValue *rc = RKC(i);
                if (!ttisstring(rc))
                    scrDebug_runerror(L, "bad code: method name is not a string");
                scrVM_selfop(L, ra, RB(i), rc);
                vmbreak;
            }
            vmcase(ADD)
            {
                scrVM_arithop(L, ra, RKB(i), RKC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmcase(SUB)
            {
                scrVM_arithop(L, ra, RKB(i), RKC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmcase(MUL)
            {
                scrVM_arithop(L, ra, RKB(i), RKC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmcase(DIV)
            {
                scrVM_arithop(L, ra, RKB(i), RKC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmcase(POW)
            {
                scrVM_arith(L, ra, RKB(i), RKC(i), TM_POW);
                vmbreak;
            }
            vmcase(UNM)
            {
                const TValue *rb = RB(i);
                TValue temp;
                if (ttisnumber(rb)) {
                    setnvalue(L, ra, -nvalue(rb));
                } else if (const TValue *n = scrVM_tonumber(L, rb, &temp)) {
                    setnvalue(L, ra, -nvalue(n));
                } else {
                    const TValue nil = {0};
                    const TValue operand = *rb;
                    if (!scrVM_callbintm(L, &operand, &nil, ra, TM_UNM))
                        scrDebug_aritherror(L, RB(i), &nil);
                }
                vmbreak;
            }
            vmcase(NOT)
            {
                setbvalue(L, ra, l_isfalse(RB(i)));
                vmbreak;
            }
            vmcase(CONCAT)
            {
                const int b = GETARG_B(i);
                const int c = GETARG_C(i);
                scrVM_concat(L, c - b + 1, c);
                setobj(L, RA(i), base + b);
                vmbreak;
            }
            vmcase(JMP)
            {
                const int offset = GETARG_sBx(i);
                if (offset < 0)
                    CHARGE(1 - offset);
                dojump(pc, offset);
                vmbreak;
            }
            vmcase(EQ)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                int eq;
                if (rb->v == rc->v)  // the same value, unless a NaN
                    eq = !ttisnumber(rb) || nvalue(rb) == nvalue(rc);
                else if (ttisnumber(rb) && ttisnumber(rc))
                    eq = nvalue(rb) == nvalue(rc);  // +0 and -0
                else
                    eq = scrVM_equalobj(L, rb, rc);
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmcase(LT)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                const int lt = (ttisnumber(rb) && ttisnumber(rc)) ? nvalue(rb) < nvalue(rc) : scrVM_lessthan(L, rb, rc);
                CONDJUMP(lt == GETARG_A(i));
                vmbreak;
            }
            vmcase(LE)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                const int le =
                    (ttisnumber(rb) && ttisnumber(rc)) ? nvalue(rb) <= nvalue(rc) : scrVM_lessequal(L, rb, rc);
                CONDJUMP(le == GETARG_A(i));
                vmbreak;
            }
            vmcase(TEST)
            {
                TValue *rb = RB(i);
                if (l_isfalse(rb) == GETARG_C(i)) {
                    pc++;
                } else {
                    setobj(L, ra, rb);
                    dojump(pc, GETARG_sBx(*pc) + 1);
                }
                vmbreak;
            }
            vmcase(CALL)
            {
                const int b = GETARG_B(i);
                // Else the previous instruction set the top.
                StkId const top = (b != 0) ? ra + b : L->top;
                LClosure *ncl;
                if (scrVM_plainscriptcall(L, ra, top, &ncl)) {
                    // The call step for a script function, inline: a new record, its frame
                    // cleared above the arguments, and the loop goes on in the callee.
                    const Proto *p = ncl->p;
                    const Instruction *const entry = p->exec;
                    CallInfo *ci = ++L->ci;
                    base = ra + 1;
                    L->base = ci->base = base;
                    StkId const frametop = base + p->maxstacksize;
                    ci->top = frametop;
                    ci->tailcalls = 0;
                    const ptrdiff_t fill = frametop - top;
                    int callerstate = CI_SAVEDPC | CI_CALLING | CI_PLAINRET;
                    // The arguments may fill the frame (a method's object and arguments, in
                    // a function of no more registers): nothing to clear then.
                    if (size_t(fill) <= size_t(kWideClearMax) && (fill == 0 || scrCall_clearuncounted(top, fill))) {
                        // Nothing released: the records are where they were. The record's
                        // position is only read through its pc once it has a frame (below).
                        L->top = frametop;
                    } else {
                        L->top = top;
                        ci->savedpc = entry;
                        ci->state = CI_SAVEDPC;
                        ci->pc = nullptr;
                        if (fill < 0)
                            scrCall_droptop(L, frametop);
                        else
                            scrCall_fillframe(L, frametop);
                        // Releases may have run finalisers that moved the record array, or
                        // set a return hook.
                        ci = L->ci;
                        if (L->hookmask & SCR_MASKRET)
                            callerstate = CI_SAVEDPC | CI_CALLING;
                    }
                    (ci - 1)->savedpc = pc;
                    (ci - 1)->state = callerstate;
                    // Enter the callee: what the loop's entry would read back is known here.
                    ci->pc = &pcslot;
                    ci->state = CI_HASFRAME;
                    cl = ncl;
                    k = p->k;
                    pc = entry;
                    vmbreak;
                }
                L->top = top;
                const int nresults = GETARG_C(i) - 1;
                StkId firstResult;
                if (const scr_CFunction f = scrVM_inlinecfunction(L, ra)) {
                    // The call step for a C function, inline: a record with 20 free slots.
                    CallInfo *ci = ++L->ci;
                    L->base = ci->base = ra + 1;
                    ci->top = L->top + SCR_MINSTACK;
                    ci->state = CI_C;
                    ci->pc = nullptr;
                    ci->savedpc = nullptr;
                    ci->tailcalls = 0;
                    scrDebug_spendbudget(L, kCCallCost);
                    const int n = f(L);
                    firstResult = L->top - n;
                    if (nresults == 0 && n >= 0 && !(L->hookmask & SCR_MASKRET)) {
                        // No result wanted (a statement call): the return step is the release
                        // of what the call left, the function's slot down, as in
                        // scrCall_poscall.
                        StkId const res = L->base - 1;
                        L->ci--;
                        L->base = L->ci->base;
                        scrCall_droptop(L, res);
                        L->top = L->ci->top;
                        vmbreak;
                    }
                    if (nresults == 1 && n >= 1 && !(L->hookmask & SCR_MASKRET)) {
                        // One result wanted (an expression's call): it goes to the function's
                        // slot and what the call left above it is released, as in
                        // scrCall_poscall.
                        StkId const res = L->base - 1;
                        L->ci--;
                        L->base = L->ci->base;
                        setobj(L, res, firstResult);
                        scrCall_droptop(L, res + 1);
                        L->top = L->ci->top;
                        vmbreak;
                    }
                } else {
                    firstResult = scrCall_precall(L, ra);
                }
                if (firstResult != nullptr) {
                    if (firstResult > L->top) {  // the C function yielded
                        (L->ci - 1)->savedpc = pc;
                        (L->ci - 1)->state = CI_SAVEDPC;
                        return nullptr;
                    }
                    scrCall_poscall(L, nresults, firstResult);
                    if (nresults >= 0)
                        L->top = L->ci->top;
                } else {
                    (L->ci - 1)->savedpc = pc;
                    (L->ci - 1)->state = CI_SAVEDPC | CI_CALLING;
                    goto callentry;
                }
                vmbreak;
            }
            vmcase(TAILCALL)
            {
                // What ran of this function since its start (a bound: jumps back paid their way).
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b;  // else the previous instruction set the top
                StkId firstResult = scrCall_precall(L, ra);
                if (firstResult != nullptr) {
                    if (firstResult > L->top) {  // the C function yielded
                        (L->ci - 1)->savedpc = pc;
                        (L->ci - 1)->state = CI_SAVEDPC;
                        return nullptr;
                    }
                    const int nresults = GETARG_C(i) - 1;
                    scrCall_poscall(L, nresults, firstResult);
                    if (nresults >= 0)
                        L->top = L->ci->top;
                } else {  // the new frame replaces the current one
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
                    goto callentry;
                }
                vmbreak;
            }
            vmcase(RETURN)
            {
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b - 1;
                scrFunc_close(L, base);
                CallInfo *ci = L->ci - 1;  // read after anything that may run a finaliser
                L->ci->state = CI_SAVEDPC;
                L->ci->savedpc = pc;
                if (!(ci->state & CI_CALLING))
                    return ra;
                const int nresults = GETARG_C(*(ci->savedpc - 1)) - 1;
                // The caller is no longer calling: a script finaliser run by the releases of
                // the move below is a call of its own, whose return must end its own loop
                // instead of going on with this caller.
                ci->state = CI_SAVEDPC;
                scrCall_poscall(L, nresults, ra);
                if (nresults >= 0)
                    L->top = L->ci->top;
                goto retentry;
            }
            vmcase(FORLOOP)
            {
                if (!ttisnumber(ra) || !ttisnumber(ra + 1) || !ttisnumber(ra + 2)) [[unlikely]]
                    scrVM_foroperands(L, ra);
                const scr_Number step = nvalue(ra + 2);
                const scr_Number idx = nvalue(ra) + step;
                const scr_Number limit = nvalue(ra + 1);
                setrawbits(ra, NumberBits(idx));
                if (step > 0 ? idx <= limit : idx >= limit) {
                    // Back, unless the code was made by hand: its length either way.
                    const int offset = GETARG_sBx(i);
                    CHARGE(std::abs(offset));
                    dojump(pc, offset);
                }
                vmbreak;
            }
            vmcase(TFORLOOP)
            {
                const int nvar = GETARG_C(i) + 1;
                StkId cb = ra + nvar + 2;
                setobj(L, cb, ra);
                setobj(L, cb + 1, ra + 1);
                setobj(L, cb + 2, ra + 2);
                L->top = cb + 3;
                scrCall_call(L, cb, nvar);
                L->top = L->ci->top;
                StkId dest = RA(i) + 2;
                cb = dest + nvar;
                for (int v = nvar - 1; v >= 0; v--)
                    setobj(L, dest + v, cb + v);
                CONDJUMP(!ttisnil(dest));
                vmbreak;
            }
            vmcase(TFORPREP)
            {
                if (ttistable(ra)) {
                    setobj(L, ra + 1, ra);
                    const TValue *next = ttistable(gt(L)) ? scrTable_getstr(L, hvalue(gt(L)), scrString_new(L, "next"))
                                                          : &scrObject_nilobject;
                    setobj(L, ra, next);
                }
                dojump(pc, GETARG_sBx(i));
                vmbreak;
            }
            vmcase(SETLIST) vmcase(SETLISTO)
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
                if (opentop != nullptr && opentop > L->top) {
                    // Open results reached above the frame: what they left there is released
                    // now, as nothing of the frame's would ever clear it.
                    StkId const frametop = L->top;
                    L->top = opentop;
                    scrCall_droptop(L, frametop);
                }
                vmbreak;
            }
            vmcase(CLOSE)
            {
                scrFunc_close(L, ra);
                vmbreak;
            }
            vmcase(CLOSURE)
            {
                Proto *p = cl->p->p[GETARG_Bx(i)];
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
                vmbreak;
            }
            // ---- The translated instructions (translate.h) ----
            vmxcase(ADDRR)
            {
                scrVM_arithop(L, ra, RB(i), RC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmxcase(ADDRN)
            {
                scrVM_arithkop(L, ra, RB(i), KC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmxcase(SUBRR)
            {
                scrVM_arithop(L, ra, RB(i), RC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmxcase(SUBRN)
            {
                scrVM_arithkop(L, ra, RB(i), KC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmxcase(MULRR)
            {
                scrVM_arithop(L, ra, RB(i), RC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmxcase(MULRN)
            {
                scrVM_arithkop(L, ra, RB(i), KC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmxcase(DIVRR)
            {
                scrVM_arithop(L, ra, RB(i), RC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmxcase(DIVRN)
            {
                scrVM_arithkop(L, ra, RB(i), KC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmxcase(LTRR)
            {
                CONDJUMP((scrVM_lessthanop<false, false>(L, RB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LTRN)
            {
                CONDJUMP((scrVM_lessthanop<false, true>(L, RB(i), KC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LTNR)
            {
                CONDJUMP((scrVM_lessthanop<true, false>(L, KB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LERR)
            {
                CONDJUMP((scrVM_lessequalop<false, false>(L, RB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LERN)
            {
                CONDJUMP((scrVM_lessequalop<false, true>(L, RB(i), KC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LENR)
            {
                CONDJUMP((scrVM_lessequalop<true, false>(L, KB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(EQRN)
            {
                // A value of another type is unequal to a number, and no metamethod takes part.
                const TValue *rb = RB(i);
                const int eq = ttisnumber(rb) && nvalue(rb) == nvalue(KC(i));
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmxcase(EQRS)
            {
                // A constant is a string of the string table: the same string, or a loose
                // string with its text.
                const uint64_t rb = RB(i)->v;
                const uint64_t kc = KC(i)->v;
                int eq = rb == kc;
                if (!eq && HasTag(rb, SCR_TSTRING)) [[unlikely]]
                    eq = scrVM_sametext(L, rb, kc);
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmxcase(GETFIELD)
            {
                StkId rb = RB(i);
                const TValue *kc = KC(i);
                const uint64_t tb = rb->v;
                if (HasTag(tb, SCR_TTABLE)) {
                    const uint64_t v = scrTable_strvalue(L, reinterpret_cast<const Table *>(tb & kPayloadMask), kc->v);
                    if (v != 0) {
                        StoreBits(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, rb, kc, ra);
                vmbreak;
            }
            vmxcase(SETFIELD)
            {
                // As SETTABLE: an existing field of a table gets a new non-nil value directly.
                const TValue *kb = KB(i);
                const TValue *rc = RKC(i);
                if (ttistable(ra) && !ttisnil(rc)) {
                    Table *h = hvalue(ra);
                    Node *n = scrTable_strnode(L, h, kb->v);
                    if (n != nullptr && !ttisnil(&n->i_val)) {
                        h->flags = 0;
                        setobj(L, &n->i_val, rc);
                        vmbreak;
                    }
                }
                scrVM_settable(L, ra, kb, rc);
                vmbreak;
            }
            vmxcase(SELFS)
            {
                scrVM_selfop(L, ra, RB(i), KC(i));
                vmbreak;
            }
            vmxcase(RETURNN)
            {
                RETURN_FIXED(GETARG_B(i) - 1);
            }
            vmxcase(RETURN0)
            {
                RETURN_FIXED(0);
            }
            vmxcase(RETURN1)
            {
                RETURN_FIXED(1);
            }
            vmdefault  // opcodes 35 to 63 do nothing
            {
                vmbreak;
            }
        }
    }
}
