/*
 * Answers where a running function is and what its values are called, builds the error messages
 * thrown to scripts, and checks that a function's code is well formed. The position in a call
 * record is worked out first; SymbExec then walks the function's code up to it to find the
 * instruction that last wrote a register, and GetObjName turns that instruction into a variable
 * name. Errors take one path: the text is pushed on the stack, then scrDebug_errormsg passes it to
 * the error handler, if one is set, and throws. For the host, scr_getstack must fill the call
 * index in the scr_Debug before scr_getinfo, scr_getlocal or scr_setlocal use it to reach a call.
 */
#include "script/debug.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "script/call.h"
#include "script/function.h"
#include "script/opcodes.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm.h"

namespace {

// Index of the instruction being executed, or -1 for a record that is not a script's. The index is
// counted in exec but used by callers on code and lineinfo, so the translated copy must keep one
// entry for each original instruction.
int CurrentPc(CallInfo *ci)
{
    if (!isScript(ci))
        return -1;
    // While the interpreter has a frame for this record the live position is behind ci->pc and
    // savedpc is stale, so it is refreshed first. scrDebug_inithooks calls this function for that
    // side effect alone.
    if ((ci->state & CI_HASFRAME) && ci->pc != nullptr)
        ci->savedpc = *ci->pc;
    // The saved position points at the next instruction, hence the minus one: with savedpc at exec
    // + 5, instruction 4 is running. A function that has not begun yet gives -1.
    return int(ci->savedpc - ci_func(ci)->p->exec) - 1;  // the running code is the translated copy
}

// Answers 0, not -1, when there is no line for pc; scrDebug_currentline tests for a missing table
// itself so that it can answer -1.
int GetLine(const Proto *p, int pc)
{
    return (p->lineinfo != nullptr && pc >= 0 && pc < p->sizelineinfo) ? p->lineinfo[pc] : 0;
}

Proto *GetScriptProto(CallInfo *ci) { return isScript(ci) ? ci_func(ci)->p : nullptr; }

// An operand below maxstacksize is a register, and one from MAXSTACK up is constant r - MAXSTACK.
// The values between the two ranges are neither and are refused.
bool CheckRK(const Proto *pt, int r) { return r < pt->maxstacksize || (r >= MAXSTACK && r - MAXSTACK < pt->sizek); }

// A call with an open number of results leaves its count only in the stack top, so the very next
// instruction must be one that reads up to the top: a call or return with B equal to 0, or
// OP_SETLISTO.
bool CheckOpenOp(const Proto *pt, int pc)
{
    if (pc + 1 >= pt->sizecode)
        return false;
    const Instruction i = pt->code[pc + 1];
    switch (GET_OPCODE(i)) {
    case OP_CALL:
    case OP_TAILCALL:
    case OP_RETURN:
        return GETARG_B(i) == 0;
    case OP_SETLISTO:
        return true;
    default:
        return false;
    }
}

// Leaves the enclosing function with false at the first failed condition, so later checks may rely
// on earlier ones. Both macros are undefined again after SymbExec.
#define check(x)                                                                                                       \
    do {                                                                                                               \
        if (!(x))                                                                                                      \
            return false;                                                                                              \
    } while (0)
#define checkreg(pt, reg) check((reg) < (pt)->maxstacksize)

// Checks what the walk in SymbExec takes for granted. The size must be tested before the last
// instruction is read, and that instruction must be a RETURN, so that code cannot run off its end
// and the walk has a valid default answer.
bool PreCheck(const Proto *pt)
{
    check(pt->maxstacksize <= MAXSTACK);
    check(pt->numparams + pt->is_vararg <= pt->maxstacksize);
    check(pt->sizelineinfo == pt->sizecode || pt->sizelineinfo == 0);
    check(pt->sizecode > 0);
    check(GET_OPCODE(pt->code[pt->sizecode - 1]) == OP_RETURN);
    check(pt->sizeupvalues == 0 || pt->sizeupvalues == pt->nups);
    return true;
}

// Symbolic execution up to lastpc; *last receives the instruction that last changed reg
// (the final RETURN when none did). False when the code is malformed.
bool SymbExec(const Proto *pt, int lastpc, int reg, Instruction *lastins)
{
    // The final RETURN stands for "no instruction changed the register"; callers recognise it
    // because its opcode matches none of those they name a value from.
    int last = pt->sizecode - 1;
    check(PreCheck(pt));
    if (lastpc > pt->sizecode)
        lastpc = pt->sizecode;
    for (int pc = 0; pc < lastpc; pc++) {
        const Instruction i = pt->code[pc];
        const OpCode op = GET_OPCODE(i);
        const int a = GETARG_A(i);
        int b = 0;
        int c = 0;
        check(op < NUM_OPCODES);
        // A is tested as a register for every instruction, whatever its opcode, before the
        // operands that depend on the format.
        checkreg(pt, a);
        switch (getOpMode(op)) {
        case iABC:
            b = GETARG_B(i);
            c = GETARG_C(i);
            if (testOpMode(op, OpModeBreg)) {
                checkreg(pt, b);
            } else if (testOpMode(op, OpModeBrk)) {
                check(CheckRK(pt, b));
            }
            if (testOpMode(op, OpModeCrk))
                check(CheckRK(pt, c));
            break;
        case iABx:
            b = GETARG_Bx(i);
            if (testOpMode(op, OpModeK))
                check(b < pt->sizek);
            break;
        case iAsBx:
            b = GETARG_sBx(i);
            break;
        }
        if (testOpMode(op, OpModesetA) && a == reg)
            last = pc;
        // A test either goes on to the jump after it or skips that jump, so a JMP must follow and
        // an instruction must exist beyond it.
        if (testOpMode(op, OpModeT)) {
            check(pc + 2 < pt->sizecode);
            check(GET_OPCODE(pt->code[pc + 1]) == OP_JMP);
        }
        switch (op) {
        case OP_LOADBOOL:
            // With C set, the instruction after this one is skipped, so there has to be one to
            // land on.
            check(c == 0 || pc + 2 < pt->sizecode);
            break;
        case OP_LOADNIL:
            // Sets the whole range of registers from A to B, not just A, so any register inside it
            // counts as changed here.
            if (a <= reg && reg <= b)
                last = pc;
            break;
        case OP_GETUPVAL:
        case OP_SETUPVAL:
            check(b < pt->nups);
            break;
        case OP_GETGLOBAL:
        case OP_SETGLOBAL:
            check(ttisstring(&pt->k[b]));
            break;
        case OP_SELF:
            // Writes two registers: the function goes to A and the object to A + 1, and the second
            // needs its own test because the general one above looks at A alone.
            checkreg(pt, a + 1);
            if (reg == a + 1)
                last = pc;
            break;
        case OP_CONCAT:
            check(c < MAXSTACK && b < c);
            checkreg(pt, c);
            break;
        case OP_TFORPREP: {
            checkreg(pt, a + 1);
            const int dest = pc + 1 + b;
            check(0 <= dest && dest < pt->sizecode);
            break;
        }
        case OP_TFORLOOP:
            checkreg(pt, a + c + 5);
            // Everything from A upwards may be overwritten by the iterator call, so any such
            // register counts as changed here.
            if (reg >= a)
                last = pc;
            [[fallthrough]];
        case OP_FORLOOP:
            checkreg(pt, a + 2);
            [[fallthrough]];
        case OP_JMP: {
            const int dest = pc + 1 + b;
            check(0 <= dest && dest < pt->sizecode);
            // When a register is being traced, a forward jump that lands no later than lastpc is
            // followed, so writes in the skipped code do not count. At pc 3 with b = 4, dest is 8:
            // pc becomes 7 and the loop's increment makes it 8. A jump beyond lastpc is not
            // followed, since the instruction of interest lies inside the skipped part. With
            // NO_REG nothing is skipped and every instruction is checked.
            if (reg != NO_REG && pc < dest && dest <= lastpc)
                pc += b;
            break;
        }
        case OP_CALL:
        case OP_TAILCALL:
            // B is the number of arguments plus one, and 0 means "up to the top". With a = 3 and b
            // = 3 the function is in register 3 and the arguments in 4 and 5, so register 5 is the
            // highest to check.
            if (b != 0)
                checkreg(pt, a + b - 1);
            // C is the number of results plus one, so after the decrement SCR_MULTRET marks an
            // open call and any other nonzero value is a count of registers starting at A.
            c--;
            if (c == SCR_MULTRET) {
                check(CheckOpenOp(pt, pc));
            } else if (c != 0) {
                checkreg(pt, a + c - 1);
            }
            // A call uses the registers from A up for its arguments and results, so none of them
            // keeps an earlier value.
            if (reg >= a)
                last = pc;
            break;
        case OP_RETURN:
            // B is the number of returned values plus one. An open return, B = 0, becomes -1 here
            // and has no fixed last register to check.
            b--;
            if (b > 0)
                checkreg(pt, a + b - 1);
            break;
        case OP_SETLIST:
            // The mask takes the position within the current batch, which works as a remainder
            // only while LFIELDS_PER_FLUSH is a power of two.
            checkreg(pt, a + (b & (LFIELDS_PER_FLUSH - 1)) + 1);
            break;
        case OP_CLOSURE: {
            check(b < pt->sizep && pt->p[b] != nullptr);
            // One instruction for each upvalue of the new function follows the CLOSURE and tells
            // where to capture it from: GETUPVAL names an upvalue of this function, MOVE one of
            // its registers. They must all fit in the code before any is read.
            int nup = pt->p[b]->nups;
            check(pc + nup < pt->sizecode);
            for (; nup > 0; nup--) {
                const Instruction u = pt->code[pc + nup];
                const OpCode op1 = GET_OPCODE(u);
                check(op1 == OP_GETUPVAL || op1 == OP_MOVE);
                if (op1 == OP_GETUPVAL)
                    check(GETARG_B(u) < pt->nups);
                else
                    checkreg(pt, GETARG_B(u));
            }
            break;
        }
        default:
            break;
        }
    }
    if (lastins != nullptr)
        *lastins = pt->code[last];
    return true;
}

#undef check
#undef checkreg

// Name of a constant operand used as a key: MAXSTACK + 2 means k[2]. A key held in a register
// gives a negative index here, and like a constant that is not a string it is answered with "?".
const char *KName(const Proto *p, int c)
{
    c -= MAXSTACK;
    if (c >= 0 && c < p->sizek && ttisstring(&p->k[c]))
        return svalue(&p->k[c]);
    return "?";
}

// Tells what kind of variable the value in register stackpos came from and sets *name, or returns
// null when it cannot tell. A local active at this point wins; otherwise the instruction that
// loaded the register decides.
const char *GetObjName(CallInfo *ci, int stackpos, const char **name)
{
    if (!isScript(ci))
        return nullptr;
    const Proto *p = ci_func(ci)->p;
    const int pc = CurrentPc(ci);
    *name = scrFunc_getlocalname(p, stackpos + 1, pc);
    if (*name != nullptr)
        return "local";
    Instruction i;
    if (!SymbExec(p, pc, stackpos, &i))
        return nullptr;
    switch (GET_OPCODE(i)) {
    case OP_GETGLOBAL: {
        const int g = GETARG_Bx(i);
        if (g < p->sizek && ttisstring(&p->k[g])) {
            *name = svalue(&p->k[g]);
            return "global";
        }
        break;
    }
    case OP_MOVE: {
        const int a = GETARG_A(i);
        const int b = GETARG_B(i);
        // The value was copied from register b, so the search goes on there. Following only copies
        // from a lower register makes each step go down, so the recursion ends.
        if (b < a)
            return GetObjName(ci, b, name);
        break;
    }
    case OP_GETTABLE:
        *name = KName(p, GETARG_C(i));
        return "field";
    case OP_SELF:
        *name = KName(p, GETARG_C(i));
        return "method";
    default:
        break;
    }
    return nullptr;
}

// Names a function by the way it was called, which means looking at the caller's current
// instruction. After a tail call the record below is not the one that made the call, and a C
// caller has no instructions to look at.
const char *GetFuncName(CallInfo *ci, const char **name)
{
    if ((isScript(ci) && ci->tailcalls > 0) || !isScript(ci - 1))
        return nullptr;
    ci--;
    const Proto *p = ci_func(ci)->p;
    const int pc = CurrentPc(ci);
    if (pc < 0 || pc >= p->sizecode)
        return nullptr;
    const Instruction i = p->code[pc];
    // Register A of a call instruction holds the called function, so naming that register names
    // the function.
    if (GET_OPCODE(i) == OP_CALL || GET_OPCODE(i) == OP_TAILCALL)
        return GetObjName(ci, GETARG_A(i), name);
    return nullptr;
}

// Compares addresses, not values: only a value that sits in a slot of this frame has a register
// number, and constants or upvalues do not.
bool IsInStack(CallInfo *ci, const TValue *o)
{
    for (StkId p = ci->base; p < ci->top; p++)
        if (o == p)
            return true;
    return false;
}

// Pushes the error message, making room in the spare slots when the stack is full.
void PushErrorString(scr_State *L, const std::string &msg)
{
    // On a full stack the message overwrites the last slot, so an overflow can still be reported.
    if (L->top >= L->stack + L->stacksize)
        L->top = L->stack + L->stacksize - 1;
    TString *ts = scrString_newlstr(L, msg.data(), msg.size());
    setgcvalue(L, L->top, ts);
    L->top++;
}

// "chunk:line: " for a script function's record, else nothing.
std::string Where(CallInfo *ci)
{
    // A C function has no line of its own, so messages raised in it carry no position.
    if (!isScript(ci))
        return {};
    char buff[SCR_IDSIZE];
    const Proto *p = ci_func(ci)->p;
    scrObject_chunkid(buff, p->source ? getstr(p->source) : "?", SCR_IDSIZE);
    char line[32];
    scrObject_num2str(scr_Number(scrDebug_currentline(ci)), line, sizeof line);
    return std::string(buff) + ":" + line + ": ";
}

// A push from the debug functions: they run from hooks and host reports, so a full stack
// gets nothing pushed rather than an error.
void DebugPush(scr_State *L, uint64_t bits)
{
    // The last slot is kept free: with 10 slots, a top at index 8 still takes the push and a top
    // at index 9 does not.
    if (L->top >= L->stack + L->stacksize - 1)
        return;
    StoreBits(L, L->top, bits);
    L->top++;
}

void FuncInfo(scr_Debug *ar, const TValue *func)
{
    Closure *cl = clvalue(func);
    if (cl->isC) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->what = "C";
    } else {
        const Proto *p = static_cast<LClosure *>(cl)->p;
        ar->source = p->source ? getstr(p->source) : "=?";
        ar->linedefined = p->lineDefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Script";
    }
    scrObject_chunkid(ar->short_src, ar->source, SCR_IDSIZE);
}

// Looks through the globals for a string key whose value is this very function. When it is stored
// under several names, the one in the highest node is answered.
const char *TravGlobals(scr_State *L, const TValue *o)
{
    if (!ttistable(gt(L)))
        return nullptr;
    Table *g = hvalue(gt(L));
    int i = sizenode(g);
    while (i--) {
        Node *n = gnode(g, i);
        if (scrObject_rawequalObj(o, gval(n)) && ttisstring(gkey(n)))
            return svalue(gkey(n));
    }
    return nullptr;
}

// A tail call leaves no record of its own, only a count in the one that replaced it, so fixed
// answers are filled in.
void InfoTailCall(scr_Debug *ar)
{
    ar->name = ar->namewhat = "";
    ar->what = "tail";
    ar->linedefined = ar->currentline = -1;
    ar->source = "=(tail call)";
    scrObject_chunkid(ar->short_src, ar->source, SCR_IDSIZE);
    ar->nups = 0;
}

int GetInfo(scr_State *L, const char *what, scr_Debug *ar, const TValue *f, CallInfo *ci)
{
    int status = 1;
    // An unknown letter makes the result 0 but does not stop the rest from being filled in.
    for (; *what; what++) {
        switch (*what) {
        case 'S':
            FuncInfo(ar, f);
            break;
        case 'l':
            ar->currentline = (ci != nullptr) ? scrDebug_currentline(ci) : -1;
            break;
        case 'u':
            ar->nups = clvalue(f)->nupvalues;
            break;
        case 'n':
            ar->namewhat = (ci != nullptr) ? GetFuncName(ci, &ar->name) : nullptr;
            // When the calling instruction gives no name, the globals are searched. If that fails
            // too, name stays null and namewhat is an empty string, so namewhat can always be
            // read.
            if (ar->namewhat == nullptr) {
                if ((ar->name = TravGlobals(L, f)) != nullptr)
                    ar->namewhat = "global";
                else
                    ar->namewhat = "";
            }
            break;
        // Accepted here so that it is not reported as unknown; scr_getinfo itself leaves or pushes
        // the function.
        case 'f':
            break;
        default:
            status = 0;
        }
    }
    return status;
}

}  // namespace

int scrDebug_currentline(CallInfo *ci)
{
    const int pc = CurrentPc(ci);
    if (pc < 0)
        return -1;
    const Proto *p = ci_func(ci)->p;
    if (p->lineinfo == nullptr)
        return -1;
    return GetLine(p, pc);
}

// Brings savedpc up to date in every record above the base one; the index returned is not needed.
// hookinit marks this as done until scr_sethook clears it.
void scrDebug_inithooks(scr_State *L)
{
    for (CallInfo *ci = L->ci; ci != L->base_ci; ci--)
        CurrentPc(ci);
    L->hookinit = 1;
}

// NO_REG keeps the walk from following jumps, so each instruction up to the end is checked.
bool scrDebug_checkcode(const Proto *pt) { return SymbExec(pt, pt->sizecode, NO_REG, nullptr); }

// Expects the message in the slot just below the top and does not return. errfunc is an offset
// into the stack, with 0 for no handler.
void scrDebug_errormsg(scr_State *L)
{
    if (L->errfunc != 0) {
        StkId errfunc = restorestack(L, L->errfunc);
        if (!ttisfunction(errfunc))
            scrCall_throw(L, SCR_ERRERR);
        // Calling the handler takes one more slot; without room the error becomes SCR_ERRERR
        // instead of growing the stack.
        if (L->top + 1 >= L->stack + L->stacksize)
            scrCall_throw(L, SCR_ERRERR);
        // The message moves up one slot and the handler takes its place below it, which is the
        // layout a call needs. The handler's single result then stands where the message was and
        // is what gets thrown.
        setobj(L, L->top, L->top - 1);
        setobj(L, L->top - 1, errfunc);
        L->top++;
        // A script stopped for running too long still has its error described (a traceback
        // takes some work); the handler gets an allowance of its own, and the script stays
        // stopped after it, however the handler ends.
        struct Allowance {
            global_State *g;
            bool spent;
            ~Allowance()
            {
                if (spent)
                    g->budgetLeft = -1;
            }
        } allowance{G(L), G(L)->callBudget > 0 && G(L)->budgetLeft < 0};
        // Set only when the budget had already run out. A handler for an ordinary error runs on
        // what is left of the script's own budget.
        if (allowance.spent)
            allowance.g->budgetLeft = kErrorHandlerBudget;
        scrCall_call(L, L->top - 2, 1);
    }
    scrCall_throw(L, SCR_ERRRUN);
}

void scrDebug_budgetspent(scr_State *L)
{
    global_State *g = G(L);
    // No budget is in force, so the counter merely ran down: it is refilled and the script goes
    // on.
    if (g->callBudget <= 0) {
        g->budgetLeft = kNoBudgetCount;
        return;
    }
    g->budgetLeft = -1;  // spent for the rest of the host's call: the next check fails too
    if (!g->budgetSpent) {
        // Work a C function does for a script is told at the script's line that called it. The
        // place is kept: where the call fails again (the caller of a protected call, the resumer
        // of a coroutine, each stopped in turn) the message still names the code that ran away.
        CallInfo *ci = L->ci;
        // Stops at the base record when no script function is found, and the message then has no
        // position.
        while (ci > L->base_ci && !isScript(ci))
            ci--;
        const std::string where = Where(ci);
        // Longer positions are cut to leave room for the terminating zero.
        const size_t n = std::min(where.size(), sizeof g->budgetSpentAt - 1);
        where.copy(g->budgetSpentAt, n);
        g->budgetSpentAt[n] = '\0';
        g->budgetSpentInCoroutine = L != g->mainthread;
        g->budgetSpent = true;
    }
    PushErrorString(L, std::string(g->budgetSpentAt) + "script ran too long");
    scrDebug_errormsg(L);
}

// Does not return. The position is that of the current call record, so an error raised while a C
// function is running has no line in front of it.
void scrDebug_runerror(scr_State *L, const char *fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    std::string msg = scrObject_vformat(fmt, argp);
    va_end(argp);
    PushErrorString(L, Where(L->ci) + msg);
    scrDebug_errormsg(L);
}

// The value can be named only when o points into the current frame, because its distance from
// L->base is then its register. A named value gives, for example, "attempt to call global `f' (a
// nil value)"; otherwise only the type is told.
void scrDebug_typeerror(scr_State *L, const TValue *o, const char *op)
{
    const char *name = nullptr;
    const char *t = scrObject_typenames[ttype(o)];
    const char *kind = IsInStack(L->ci, o) ? GetObjName(L->ci, int(o - L->base), &name) : nullptr;
    if (kind != nullptr)
        scrDebug_runerror(L, "attempt to %s %s `%s' (a %s value)", op, kind, name, t);
    scrDebug_runerror(L, "attempt to %s a %s value", op, t);
}

void scrDebug_concaterror(scr_State *L, StkId p1, StkId p2)
{
    if (ttisstring(p1))
        p1 = p2;
    scrDebug_typeerror(L, p1, "concatenate");
}

// Blames the first operand that is not a number or convertible to one: for "10" + nil the string
// converts, so the nil is reported.
void scrDebug_aritherror(scr_State *L, const TValue *p1, const TValue *p2)
{
    TValue temp;
    if (scrVM_tonumber(L, p1, &temp) == nullptr)
        p2 = p1;
    scrDebug_typeerror(L, p2, "perform arithmetic on");
}

void scrDebug_ordererror(scr_State *L, const TValue *p1, const TValue *p2)
{
    const char *t1 = scrObject_typenames[ttype(p1)];
    const char *t2 = scrObject_typenames[ttype(p2)];
    if (t1[2] == t2[2])
        scrDebug_runerror(L, "attempt to compare two %s values", t1);
    scrDebug_runerror(L, "attempt to compare %s with %s", t1, t2);
}

// ---- C interface of the debug functions ----

int scr_getstack(scr_State *L, int level, scr_Debug *ar)
{
    CallInfo *ci;
    // Each record passed uses up one level, and a script's record also one for every tail call it
    // replaced. From level 2, passing a record with one tail call leaves 0 and selects the record
    // below; with three it leaves -2, one of the lost calls.
    for (ci = L->ci; level > 0 && ci > L->base_ci; ci--) {
        level--;
        if (!(ci->state & CI_C))
            level -= ci->tailcalls;
    }
    scrDebug_spendbudget(L, int64_t(L->ci - ci) / kSlotsPerUnit);  // the records passed
    if (level < 0) {  // among the tail calls lost under the last record passed
        // Index 0 can stand for a lost tail call because the base record is never answered as a
        // level.
        ar->i_ci = 0;
        return 1;
    }
    if (level > 0 || ci == L->base_ci)
        return 0;
    ar->i_ci = int(ci - L->base_ci);
    return 1;
}

int scr_getinfo(scr_State *L, const char *what, scr_Debug *ar)
{
    int status;
    const bool wantsfunc = std::strchr(what, 'f') != nullptr;
    // In this form the function to describe is on the stack top and there is no call to look at,
    // so line and call name are unknown.
    if (*what == '>') {
        StkId f = L->top - 1;
        if (L->top <= L->base || !ttisfunction(f)) {
            scrCall_guard(
                L, [](scr_State *L1, void *) { scrDebug_runerror(L1, "value for `scr_getinfo' is not a function"); },
                nullptr, savestack(L, L->top));
            return 0;
        }
        status = GetInfo(L, what + 1, ar, f, nullptr);
        // The function is popped unless 'f' asked for it, in which case leaving it there is the
        // answer. The slot is also cleared, so that it does not go on referring to the function
        // above the top.
        if (!wantsfunc) {
            L->top--;
            setnilvalue(L, L->top);
        }
        return status;
    }
    // ar keeps an index, which stays usable when the array of records is moved. One deeper than
    // the present stack is answered like a lost tail call.
    if (ar->i_ci != 0 && ar->i_ci <= L->ci - L->base_ci) {
        CallInfo *ci = L->base_ci + ar->i_ci;
        // The function being called sits in the slot just below its frame's base.
        status = GetInfo(L, what, ar, ci->base - 1, ci);
        if (wantsfunc)
            DebugPush(L, (ci->base - 1)->v);
    } else {
        InfoTailCall(ar);
        status = 1;
        // Unknown letters must give 0 here too, so this list has to match the letters GetInfo
        // handles.
        for (const char *w = what; *w; w++)
            if (std::strchr("Slunf", *w) == nullptr)
                status = 0;
        if (wantsfunc)
            DebugPush(L, 0);
    }
    return status;
}

// Locals are numbered from 1, so local n is in slot base + n - 1. Null means no such local, and
// then nothing is pushed.
const char *scr_getlocal(scr_State *L, const scr_Debug *ar, int n)
{
    if (ar->i_ci <= 0 || ar->i_ci > L->ci - L->base_ci)
        return nullptr;
    CallInfo *ci = L->base_ci + ar->i_ci;
    const Proto *fp = GetScriptProto(ci);
    if (fp == nullptr || n < 1 || n > fp->maxstacksize)
        return nullptr;
    const char *name = scrFunc_getlocalname(fp, n, CurrentPc(ci));
    if (name != nullptr)
        DebugPush(L, (ci->base + (n - 1))->v);
    return name;
}

// The new value is taken from the stack top and popped in every case, even when no local was set,
// so the caller's stack stays balanced.
const char *scr_setlocal(scr_State *L, const scr_Debug *ar, int n)
{
    const char *name = nullptr;
    if (ar->i_ci > 0 && ar->i_ci <= L->ci - L->base_ci) {
        CallInfo *ci = L->base_ci + ar->i_ci;
        const Proto *fp = GetScriptProto(ci);
        if (fp != nullptr && n >= 1 && n <= fp->maxstacksize) {
            name = scrFunc_getlocalname(fp, n, CurrentPc(ci));
            // A name starting with a parenthesis belongs to a variable the compiler made for
            // itself, such as loop state; scr_getlocal shows these, but they may not be changed.
            if (name == nullptr || name[0] == '(')
                name = nullptr;
            else
                setobj(L, ci->base + (n - 1), L->top - 1);
        }
    }
    L->top--;
    setnilvalue(L, L->top);
    return name;
}

int scr_sethook(scr_State *L, scr_Hook func, int mask, int count)
{
    // Either a missing function or an empty mask turns hooks off, and both are cleared so that the
    // two fields always agree.
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    L->hook = func;
    L->basehookcount = count;
    // The new base count must be stored first, since the running count starts again from it.
    scrDebug_resethookcount(L);
    L->hookmask = uint8_t(mask);
    // This call and the next are given only the state, so the hook fields must already hold their
    // new values.
    scrState_setcallend(L);
    scrVM_sethookdispatch(L);
    // The saved positions may be stale by now, so they have to be refreshed by scrDebug_inithooks
    // again.
    L->hookinit = 0;
    return 1;
}

scr_Hook scr_gethook(scr_State *L) { return L->hook; }
int scr_gethookmask(scr_State *L) { return L->hookmask; }
// Answers the interval that was set, not how much of it is left.
int scr_gethookcount(scr_State *L) { return L->basehookcount; }
