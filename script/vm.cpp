// The dispatch loop: runs a script frame's instructions, entering and leaving script calls
// without recursion.
#include "script/vm.h"

#include <cassert>
#include <cstdlib>

#include "script/call.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/opcodes.h"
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

// Goes on after a call or return step (scrVM_Step).
#define NEXT_STEP(step)                                                                                                \
    {                                                                                                                  \
        const scrVM_Step next = (step);                                                                                \
        if (next == kStepCall)                                                                                         \
            goto callentry;                                                                                            \
        if (next == kStepReturn)                                                                                       \
            goto retentry;                                                                                             \
        if (next == kStepYield)                                                                                        \
            return nullptr;                                                                                            \
        if (next == kStepLeave)                                                                                        \
            return ra;                                                                                                 \
        vmbreak;                                                                                                       \
    }

// The return of N values (N fixed by the instruction, or a constant for the two commonest
// counts, which the compiler then folds into the steps): the caller's frame taken up inline,
// or through the general step.
#define RETURN_FIXED(N)                                                                                                \
    {                                                                                                                  \
        CallInfo *resumed;                                                                                             \
        const scrVM_Step next = scrVM_returnfixed(L, cl, ra, (N), base, pc, &pcslot, &resumed);                        \
        if (next != kStepNext) [[unlikely]] {                                                                          \
            if (next == kStepLeave)                                                                                    \
                return ra;                                                                                             \
            goto retentry;                                                                                             \
        }                                                                                                              \
        cl = resumed->closure;                                                                                         \
        k = resumed->k;                                                                                                \
        vmbreak;                                                                                                       \
    }

// The call of the function in ra with its arguments up to top, for C - 1 results (C fixed by
// the instruction, or a constant for the commonest counts, which the compiler then folds into
// the steps): a script function's frame entered inline, anything else through the general step.
#define CALL_STEP(TOP, C)                                                                                              \
    {                                                                                                                  \
        StkId const top = (TOP);                                                                                       \
        const int c = (C);                                                                                             \
        LClosure *ncl;                                                                                                 \
        if (scrVM_plainscriptcall(L, ra, top, &ncl)) {                                                                 \
            base = scrVM_enterscript(L, ra, top, ncl, cl, k, pc, &pcslot, scrVM_wantbits(c));                          \
            cl = ncl;                                                                                                  \
            k = ncl->k;                                                                                                \
            pc = ncl->exec;                                                                                            \
            vmbreak;                                                                                                   \
        }                                                                                                              \
        L->top = top;                                                                                                  \
        NEXT_STEP(scrVM_callother(L, ra, c - 1, pc));                                                                  \
    }

#if defined(__GNUC__) && !defined(__clang__)
// Keeps the compiler from merging the instructions' identical dispatch tails into one jump.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
StkId scrVM_execute(scr_State *L)
{
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    // The running closure and its constants stay in registers: left to itself, the allocator
    // of this one large function keeps them in memory, a load for every instruction with a
    // constant operand, and one more at the head of every upvalue's chain of reads, which a
    // call waits on when it calls a function held in an upvalue.
    register LClosure *cl asm("r13");
    register TValue *k asm("r15");
#else
    LClosure *cl;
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
        &&LX_RETURN0, &&LX_RETURN1, &&LX_CALL0,   &&LX_CALL1,  &&L_NOP,      &&L_NOP,       &&L_NOP,      &&L_NOP};
    static_assert(XOP_ADDRR == 36 && XOP_RETURNN == 55 && XOP_RETURN1 == 57 && XOP_CALL1 == 59,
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
                scrVM_getglobalop(L, cl, ra, KBx(i));
                vmbreak;
            }
            vmcase(GETTABLE)
            {
                scrVM_gettableop(L, ra, RB(i), RKC(i));
                vmbreak;
            }
            vmcase(SETGLOBAL)
            {
                scrVM_setglobalop(L, cl, ra, KBx(i));
                vmbreak;
            }
            vmcase(SETUPVAL)
            {
                setobj(L, lupvalues(cl)[GETARG_B(i)]->v, ra);
                vmbreak;
            }
            vmcase(SETTABLE)
            {
                scrVM_settableop(L, ra, RKB(i), RKC(i));
                vmbreak;
            }
            vmcase(NEWTABLE)
            {
                scrVM_newtableop(L, ra, GETARG_B(i), GETARG_C(i));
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
                scrVM_unmop(L, ra, RB(i));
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
                CONDJUMP(scrVM_eqop(L, RKB(i), RKC(i)) == GETARG_A(i));
                vmbreak;
            }
            vmcase(LT)
            {
                CONDJUMP((scrVM_lessthanop<false, false>(L, RKB(i), RKC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmcase(LE)
            {
                CONDJUMP((scrVM_lessequalop<false, false>(L, RKB(i), RKC(i))) == GETARG_A(i));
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
                CALL_STEP((b != 0) ? ra + b : L->top, GETARG_C(i));
            }
            vmcase(TAILCALL)
            {
                // What ran of this function since its start (a bound: jumps back paid their way).
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b;  // else the previous instruction set the top
                NEXT_STEP(scrVM_tailcall(L, ra, GETARG_C(i) - 1, pc));
            }
            vmcase(RETURN)
            {
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b - 1;
                NEXT_STEP(scrVM_return(L, ra, base, pc));
            }
            vmcase(FORLOOP)
            {
                if (!scrVM_forstep(L, ra)) [[unlikely]]
                    vmbreak;
                // Back, unless the code was made by hand: its length either way.
                const int offset = GETARG_sBx(i);
                CHARGE(std::abs(offset));
                dojump(pc, offset);
                vmbreak;
            }
            vmcase(TFORLOOP)
            {
                CONDJUMP(scrVM_tforcall(L, ra, GETARG_C(i) + 1));
                vmbreak;
            }
            vmcase(TFORPREP)
            {
                scrVM_tforprep(L, ra);
                dojump(pc, GETARG_sBx(i));
                vmbreak;
            }
            vmcase(SETLIST) vmcase(SETLISTO)
            {
                scrVM_setlistop(L, ra, i);
                vmbreak;
            }
            vmcase(CLOSE)
            {
                scrFunc_close(L, ra);
                vmbreak;
            }
            vmcase(CLOSURE)
            {
                scrVM_closureop(L, cl, ra, base, cl->p->p[GETARG_Bx(i)], pc, pcslot);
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
                // A string constant: a value equal to it is the same string (one text, one
                // string), and no metamethod takes part.
                CONDJUMP(int(RB(i)->v == KC(i)->v) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(GETFIELD)
            {
                scrVM_getfieldop(L, ra, RB(i), KC(i));
                vmbreak;
            }
            vmxcase(SETFIELD)
            {
                scrVM_setfieldop(L, ra, KB(i), RKC(i));
                vmbreak;
            }
            vmxcase(SELFS)
            {
                scrVM_selfop(L, ra, RB(i), KC(i));
                vmbreak;
            }
            vmxcase(CALL0)
            {
                CALL_STEP(ra + GETARG_B(i), 1);
            }
            vmxcase(CALL1)
            {
                CALL_STEP(ra + GETARG_B(i), 2);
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
