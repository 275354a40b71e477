// Code generator: emits register-machine instructions for the parser, with jump lists
// chained through the JMP offsets, constant slots shared by equal values and LOADNIL merging.
#include <climits>
#include <cstdlib>

#include "script/allocation.h"
#include "script/codegen.h"
#include "script/debug.h"
#include "script/table.h"

namespace {

constexpr int kMaxInt = INT_MAX - 2;

// A jump sits in one of the two lists at most, so equal heads mean that both are empty (NO_JUMP).
inline bool hasjumps(const expdesc *e) { return e->t != e->f; }

// Offsets count from the instruction after the jump: a jump at 10 to 15 stores 4. The same field
// serves as the link to the next jump while a list waits for its target.
void FixJump(FuncState *fs, int pc, int dest)
{
    Instruction *jmp = &fs->f->code[pc];
    const int offset = dest - (pc + 1);
    if (std::abs(offset) > MAXARG_sBx)
        scrLex_syntaxerror(fs->ls, "control structure too long");
    SETARG_sBx(jmp, offset);
}

// Follows one link of a list. A jump at 20 that stores -9 links to the one at 12, since 21 - 9 =
// 12; an offset of NO_JUMP ends the list.
int GetJump(FuncState *fs, int pc)
{
    const int offset = GETARG_sBx(fs->f->code[pc]);
    return offset == NO_JUMP ? NO_JUMP : (pc + 1) + offset;
}

// A conditional jump is a pair, the test and the JMP right after it. Gives the test if there is
// one, else the JMP itself; the check of pc keeps it from reading before the first instruction.
Instruction *GetJumpControl(FuncState *fs, int pc)
{
    Instruction *pi = &fs->f->code[pc];
    if (pc >= 1 && testOpMode(GET_OPCODE(*(pi - 1)), OpModeT))
        return pi - 1;
    return pi;
}

// True when some jump of the list does not come from a TEST producing the value itself.
bool NeedValue(FuncState *fs, int list, int cond)
{
    for (; list != NO_JUMP; list = GetJump(fs, list)) {
        const Instruction i = *GetJumpControl(fs, list);
        // A TEST whose C equals cond can copy the tested value into the result register. A
        // comparison leaves no value behind, so its exit needs a LOADBOOL.
        if (GET_OPCODE(i) != OP_TEST || GETARG_C(i) != cond)
            return true;
    }
    return false;
}

void PatchTestReg(Instruction *i, int reg)
{
    // With no register wanted, the TEST copies its operand onto itself, which changes nothing.
    if (reg == NO_REG)
        reg = GETARG_B(*i);
    SETARG_A(i, reg);
}

// Sends a whole list to its targets by the kind of control instruction: a TEST with C set goes to
// ttarget and keeps its value in treg, a TEST with C clear goes to ftarget with freg, and the rest
// go to dtarget.
void PatchListAux(FuncState *fs, int list, int ttarget, int treg, int ftarget, int freg, int dtarget)
{
    while (list != NO_JUMP) {
        // Read before FixJump, which overwrites the link with the final offset.
        const int next = GetJump(fs, list);
        Instruction *i = GetJumpControl(fs, list);
        if (GET_OPCODE(*i) != OP_TEST) {
            FixJump(fs, list, dtarget);
        } else if (GETARG_C(*i)) {
            PatchTestReg(i, treg);
            FixJump(fs, list, ttarget);
        } else {
            PatchTestReg(i, freg);
            FixJump(fs, list, ftarget);
        }
        list = next;
    }
}

// Gives the jumps waiting in jpc the position of the next instruction. scrCode_code calls it just
// before it writes there; no tested value is kept.
void DischargeJpc(FuncState *fs)
{
    PatchListAux(fs, fs->jpc, fs->pc, NO_REG, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

// Frees temporaries only: registers below nactvar belong to active locals, and operands from
// MAXSTACK up are constants. It merely lowers freereg, so registers have to be given back in the
// reverse order of their reservation.
void FreeReg(FuncState *fs, int reg)
{
    if (reg >= fs->nactvar && reg < MAXSTACK)
        fs->freereg--;
}

void FreeExp(FuncState *fs, expdesc *e)
{
    if (e->k == VNONRELOC)
        FreeReg(fs, e->info);
}

// Finds or adds a constant; key k identifies it in the lookup table, v is stored.
int AddK(FuncState *fs, const TValue *k, const TValue *v)
{
    // The table maps a constant to its slot number, so a value met before gets its old slot and no
    // new one.
    const TValue *idx = scrTable_get(fs->L, fs->h, k);
    if (ttisnumber(idx))
        return int(nvalue(idx));
    Proto *f = fs->f;
    int oldsize = f->sizek;
    f->k = scrAlloc_growvector<TValue>(fs->L, f->k, fs->nk, &f->sizek, MAXARG_Bx, "constant table overflow");
    // One growth may add several slots; the ones not used yet are made nil so that they hold valid
    // values.
    while (oldsize < f->sizek)
        setnilraw(&f->k[oldsize++]);
    setobj(fs->L, &f->k[fs->nk], v);
    setnvalue(fs->L, scrTable_set(fs->L, fs->h, k), scr_Number(fs->nk));
    return fs->nk++;
}

int NilConstant(FuncState *fs)
{
    // nil cannot be a key: the lookup table's own address stands for it.
    TValue k, v;
    setrawbits(&k, PointerBits(fs->h));
    setnilraw(&v);
    return AddK(fs, &k, &v);
}

// Returns the position of the jump, not of the test. The two must stay adjacent, because
// GetJumpControl finds the test at the position before the jump.
int CondJump(FuncState *fs, OpCode op, int a, int b, int c)
{
    scrCode_codeABC(fs, op, a, b, c);
    return scrCode_jump(fs);
}

int CodeLabel(FuncState *fs, int a, int b, int jump)
{
    scrCode_getlabel(fs);  // these instructions may be jump targets
    return scrCode_codeABC(fs, OP_LOADBOOL, a, b, jump);
}

// Puts the plain value into reg and leaves the lists t and f alone; Exp2Reg deals with those. A
// VJMP comes back unchanged, as it has no value in a register yet.
void Discharge2Reg(FuncState *fs, expdesc *e, int reg)
{
    scrCode_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
        scrCode_nil(fs, reg, 1);
        break;
    case VFALSE:
    case VTRUE:
        scrCode_codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0);
        break;
    case VK:
        scrCode_codeABx(fs, OP_LOADK, reg, e->info);
        break;
    case VRELOCABLE:
        // The instruction is already emitted with its target open; filling in A saves a MOVE.
        SETARG_A(&getcode(fs, e), reg);
        break;
    case VNONRELOC:
        if (reg != e->info)
            scrCode_codeABC(fs, OP_MOVE, reg, e->info, 0);
        break;
    default:
        return;  // VVOID or VJMP: nothing to do
    }
    e->info = reg;
    e->k = VNONRELOC;
}

void Discharge2AnyReg(FuncState *fs, expdesc *e)
{
    if (e->k != VNONRELOC) {
        scrCode_reserveregs(fs, 1);
        Discharge2Reg(fs, e, fs->freereg - 1);
    }
}

// Leaves the final value in reg whichever way control arrives. For a comparison with LT at 5 and
// its JMP at 6, the LOADBOOL false lands at 7 and the LOADBOOL true at 8: the jump is patched to
// 8, while falling through reaches 7, which then skips 8. Both paths meet at 9.
void Exp2Reg(FuncState *fs, expdesc *e, int reg)
{
    Discharge2Reg(fs, e, reg);
    // The comparison's own jump is taken when it holds, so it joins the true exits.
    if (e->k == VJMP)
        scrCode_concat(fs, &e->t, e->info);
    if (hasjumps(e)) {
        int p_f = NO_JUMP;  // position of an eventual LOADBOOL false
        int p_t = NO_JUMP;  // position of an eventual LOADBOOL true
        if (NeedValue(fs, e->t, 1) || NeedValue(fs, e->f, 0)) {
            // A value already in reg has to jump over the two LOADBOOLs. A comparison has none and
            // must fall into the first.
            const int fj = (e->k == VJMP) ? NO_JUMP : scrCode_jump(fs);
            p_f = CodeLabel(fs, reg, 0, 1);
            p_t = CodeLabel(fs, reg, 1, 0);
            scrCode_patchtohere(fs, fj);
        }
        const int final = scrCode_getlabel(fs);
        // Tests that carry their own value copy it to reg and go straight to the end; the other
        // exits pass through the LOADBOOL of their list.
        PatchListAux(fs, e->f, p_f, NO_REG, final, reg, p_f);
        PatchListAux(fs, e->t, final, reg, p_t, NO_REG, p_t);
    }
    e->f = e->t = NO_JUMP;
    e->info = reg;
    e->k = VNONRELOC;
}

// In a comparison A holds the outcome it is tested for, so flipping A makes the jump be taken in
// the opposite case.
void InvertJump(FuncState *fs, expdesc *e)
{
    Instruction *pc = GetJumpControl(fs, e->info);
    SETARG_A(pc, !(GETARG_A(*pc)));
}

// Emits a jump taken when the truth of e equals cond, and returns its position. The TEST gets
// NO_REG for A until PatchTestReg knows whether the value is wanted.
int JumpOnCond(FuncState *fs, expdesc *e, int cond)
{
    if (e->k == VRELOCABLE) {
        const Instruction ie = getcode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {
            // Works because the NOT is the last instruction emitted; the TEST takes its place.
            fs->pc--;  // drop the NOT and test its operand the other way round
            return CondJump(fs, OP_TEST, NO_REG, GETARG_B(ie), !cond);
        }
    }
    Discharge2AnyReg(fs, e);
    FreeExp(fs, e);
    return CondJump(fs, OP_TEST, NO_REG, e->info, cond);
}

void CodeNot(FuncState *fs, expdesc *e)
{
    scrCode_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
    case VFALSE:
        e->k = VTRUE;
        break;
    // Numbers and strings count as true, so their negation is known without code.
    case VK:
    case VTRUE:
        e->k = VFALSE;
        break;
    case VJMP:
        InvertJump(fs, e);
        break;
    case VRELOCABLE:
    case VNONRELOC:
        Discharge2AnyReg(fs, e);
        FreeExp(fs, e);
        // The operand's register is freed first, so the result can go back into it; A stays open
        // until the target is known.
        e->info = scrCode_codeABC(fs, OP_NOT, 0, e->info, 0);
        e->k = VRELOCABLE;
        break;
    default:
        break;
    }
    const int temp = e->f;  // true and false exits change places
    e->f = e->t;
    e->t = temp;
}

// Takes operands as scrCode_exp2RK returns them. Arithmetic leaves a relocatable instruction; a
// comparison leaves a VJMP whose jump is taken when it holds.
void CodeBinOp(FuncState *fs, expdesc *res, BinOpr op, int o1, int o2)
{
    if (op <= OPR_POW) {
        // Needs the arithmetic operators and their opcodes to be declared in the same order.
        const OpCode opc = OpCode((op - OPR_ADD) + OP_ADD);
        res->info = scrCode_codeABC(fs, opc, 0, o1, o2);
        res->k = VRELOCABLE;
        return;
    }
    // Indexed from OPR_NE, so the order follows the enum. "a > b" is coded as LT on b and a, and
    // "a ~= b" as EQ with a condition of 0.
    static const OpCode ops[] = {OP_EQ, OP_EQ, OP_LT, OP_LE, OP_LT, OP_LE};
    int cond = 1;
    if (op >= OPR_GT) {  // `>' and `>=' swap their operands
        const int temp = o1;
        o1 = o2;
        o2 = temp;
    } else if (op == OPR_NE) {
        cond = 0;
    }
    res->info = CondJump(fs, ops[op - OPR_NE], cond, o1, o2);
    res->k = VJMP;
}

}  // namespace

// Every instruction is appended here. Code and line table grow in step, so one index serves both,
// and that index is returned.
int scrCode_code(FuncState *fs, Instruction i, int line)
{
    Proto *f = fs->f;
    DischargeJpc(fs);  // pending jumps land on this instruction
    f->code = scrAlloc_growvector<Instruction>(fs->L, f->code, fs->pc, &f->sizecode, kMaxInt, "code size overflow");
    f->code[fs->pc] = i;
    f->lineinfo = scrAlloc_growvector<int>(fs->L, f->lineinfo, fs->pc, &f->sizelineinfo, kMaxInt, "code size overflow");
    f->lineinfo[fs->pc] = line;
    return fs->pc++;
}

int scrCode_codeABC(FuncState *fs, OpCode o, int a, int b, int c)
{
    return scrCode_code(fs, CREATE_ABC(o, a, b, c), fs->ls->lastline);
}

int scrCode_codeABx(FuncState *fs, OpCode o, int a, int bx)
{
    return scrCode_code(fs, CREATE_ABx(o, a, bx), fs->ls->lastline);
}

// Changes the line of the last instruction emitted, so there must be one.
void scrCode_fixline(FuncState *fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

// Sets n registers from "from" on to nil. After a LOADNIL of 2 to 3, a request for 2 registers
// from 4 widens it to 2 to 5 and emits nothing.
void scrCode_nil(FuncState *fs, int from, int n)
{
    // With a jump landing here, widening the previous LOADNIL would leave the added registers
    // unset on the path that skips it.
    if (fs->pc > fs->lasttarget) {  // no jump lands here
        Instruction *previous = &fs->f->code[fs->pc - 1];
        if (GET_OPCODE(*previous) == OP_LOADNIL) {
            const int pfrom = GETARG_A(*previous);
            const int pto = GETARG_B(*previous);
            if (pfrom <= from && from <= pto + 1) {  // adjacent or overlapping: widen it
                if (from + n - 1 > pto)
                    SETARG_B(previous, from + n - 1);
                return;
            }
        }
    }
    scrCode_codeABC(fs, OP_LOADNIL, from, from + n - 1, 0);
}

int scrCode_jump(FuncState *fs)
{
    const int jpc = fs->jpc;  // jumps to here now go on to the new jump's target
    // Cleared before the JMP is emitted; otherwise scrCode_code would patch the waiting jumps to
    // the JMP itself. They join its list below and save a hop.
    fs->jpc = NO_JUMP;
    int j = scrCode_codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    scrCode_concat(fs, &j, jpc);
    return j;
}

// Marks the current position as a jump target, which keeps scrCode_nil from merging across it.
int scrCode_getlabel(FuncState *fs)
{
    fs->lasttarget = fs->pc;
    return fs->pc;
}

void scrCode_patchlist(FuncState *fs, int list, int target)
{
    // Jumps to the current position wait in jpc, since the next instruction may be a JMP that
    // takes them over. Other targets are final and are patched at once.
    if (target == fs->pc)
        scrCode_patchtohere(fs, list);
    else
        PatchListAux(fs, list, target, NO_REG, target, NO_REG, target);
}

void scrCode_patchtohere(FuncState *fs, int list)
{
    scrCode_getlabel(fs);
    scrCode_concat(fs, &fs->jpc, list);
}

// Appends l2 to the end of l1, with *l1 as the head. Either list may be empty.
void scrCode_concat(FuncState *fs, int *l1, int l2)
{
    if (l2 == NO_JUMP)
        return;
    if (*l1 == NO_JUMP) {
        *l1 = l2;
        return;
    }
    int list = *l1;
    int next;
    int64_t steps = 0;
    while ((next = GetJump(fs, list)) != NO_JUMP) {
        list = next;
        steps++;
    }
    // The last jump of the first list now links to the head of the second.
    FixJump(fs, list, l2);
    scrCode_paywalk(fs, steps);
}

// Charges the links walked to the budget and then checks it: appending to a long list again and
// again walks it from the head each time.
void scrCode_paywalk(FuncState *fs, int64_t steps)
{
    scrDebug_spendbudget(fs->L, steps);
    scrDebug_checkbudget(fs->L);
}

// Makes room for n more registers. maxstacksize keeps the highest use seen, so it grows here and
// does not shrink when registers are freed.
void scrCode_checkstack(FuncState *fs, int n)
{
    const int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= MAXSTACK)
            scrLex_syntaxerror(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = uint8_t(newstack);
    }
}

void scrCode_reserveregs(FuncState *fs, int n)
{
    scrCode_checkstack(fs, n);
    fs->freereg += n;
}

int scrCode_stringK(FuncState *fs, TString *s)
{
    TValue o;
    setrawbits(&o, ObjectBits(s));
    return AddK(fs, &o, &o);
}

int scrCode_numberK(FuncState *fs, scr_Number r)
{
    TValue o;
    setrawbits(&o, NumberBits(r));
    return AddK(fs, &o, &o);
}

void scrCode_setcallreturns(FuncState *fs, expdesc *e, int nresults)
{
    if (e->k == VCALL) {
        // C holds the number of results plus one, so a single result is coded as 2.
        SETARG_C(&getcode(fs, e), nresults + 1);
        if (nresults == 1) {
            e->k = VNONRELOC;
            // A single result arrives in the register named by the call's A, so the expression
            // becomes an ordinary value there. With other counts it stays a VCALL.
            e->info = GETARG_A(getcode(fs, e));
        }
    }
}

// Turns a variable or a call into a value, emitting the read where one is needed. Constants, jumps
// and values already in registers pass through unchanged.
void scrCode_dischargevars(FuncState *fs, expdesc *e)
{
    switch (e->k) {
    case VLOCAL:
        // A local already has its register in info, so no code is needed.
        e->k = VNONRELOC;
        break;
    case VUPVAL:
        e->info = scrCode_codeABC(fs, OP_GETUPVAL, 0, e->info, 0);
        e->k = VRELOCABLE;
        break;
    case VGLOBAL:
        e->info = scrCode_codeABx(fs, OP_GETGLOBAL, 0, e->info);
        e->k = VRELOCABLE;
        break;
    case VINDEXED:
        // Key before table, the reverse of their reservation. Both go before the read is emitted,
        // so its result can reuse the space; a constant key is passed over by FreeReg.
        FreeReg(fs, e->aux);
        FreeReg(fs, e->info);
        e->info = scrCode_codeABC(fs, OP_GETTABLE, 0, e->info, e->aux);
        e->k = VRELOCABLE;
        break;
    case VCALL:
        scrCode_setcallreturns(fs, e, 1);
        break;
    default:
        break;
    }
}

void scrCode_exp2nextreg(FuncState *fs, expdesc *e)
{
    scrCode_dischargevars(fs, e);
    // Freed before the new register is reserved, so a temporary on top stays where it is: with
    // freereg at 5 and the value in 4, it drops to 4, the reservation takes 4 again and no MOVE is
    // emitted.
    FreeExp(fs, e);
    scrCode_reserveregs(fs, 1);
    Exp2Reg(fs, e, fs->freereg - 1);
}

int scrCode_exp2anyreg(FuncState *fs, expdesc *e)
{
    scrCode_dischargevars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasjumps(e))
            return e->info;
        if (e->info >= fs->nactvar) {  // a temporary: the value can go into it
            Exp2Reg(fs, e, e->info);
            return e->info;
        }
    }
    // Also reached by a local with pending jumps: storing the merged value in its own register
    // would change the variable.
    scrCode_exp2nextreg(fs, e);
    return e->info;
}

void scrCode_exp2val(FuncState *fs, expdesc *e)
{
    // Pending exits can only be merged in a register; without them a constant may stay a constant.
    if (hasjumps(e))
        scrCode_exp2anyreg(fs, e);
    else
        scrCode_dischargevars(fs, e);
}

// Returns an operand for an instruction: a register number below MAXSTACK, or MAXSTACK plus the
// slot for a constant, so slot 3 gives MAXSTACK + 3.
int scrCode_exp2RK(FuncState *fs, expdesc *e)
{
    scrCode_exp2val(fs, e);
    switch (e->k) {
    case VNIL:
        // Tested with nk, the slot a new nil would get; one already stored has a lower number and
        // fits as well.
        if (fs->nk + MAXSTACK <= MAXARG_C) {
            e->info = NilConstant(fs);
            e->k = VK;
            return e->info + MAXSTACK;
        }
        break;
    case VK:
        if (e->info + MAXSTACK <= MAXARG_C)
            return e->info + MAXSTACK;
        break;
    default:
        break;
    }
    return scrCode_exp2anyreg(fs, e);  // not a constant in range: into a register
}

void scrCode_storevar(FuncState *fs, expdesc *var, expdesc *ex)
{
    switch (var->k) {
    case VLOCAL:
        // A temporary is given up first, and the value is then built directly in the local's own
        // register.
        FreeExp(fs, ex);
        Exp2Reg(fs, ex, var->info);
        return;
    case VUPVAL: {
        const int e = scrCode_exp2anyreg(fs, ex);
        scrCode_codeABC(fs, OP_SETUPVAL, e, var->info, 0);
        break;
    }
    case VGLOBAL: {
        const int e = scrCode_exp2anyreg(fs, ex);
        scrCode_codeABx(fs, OP_SETGLOBAL, e, var->info);
        break;
    }
    case VINDEXED: {
        // SETTABLE takes a constant as its value, so it need not be loaded into a register first.
        const int e = scrCode_exp2RK(fs, ex);
        scrCode_codeABC(fs, OP_SETTABLE, var->info, var->aux, e);
        break;
    }
    default:
        break;
    }
    // Frees the stored value only; the registers of the table and the key are left to the caller.
    FreeExp(fs, ex);
}

// Prepares a method call: SELF puts the function in func and the object in the register after it,
// where the first argument belongs. The object's old register is freed first so that func can
// reuse it.
void scrCode_self(FuncState *fs, expdesc *e, expdesc *key)
{
    scrCode_exp2anyreg(fs, e);
    FreeExp(fs, e);
    const int func = fs->freereg;
    scrCode_reserveregs(fs, 2);
    scrCode_codeABC(fs, OP_SELF, func, e->info, scrCode_exp2RK(fs, key));
    FreeExp(fs, key);
    e->info = func;
    e->k = VNONRELOC;
}

// Makes control fall through when e is true; the jump for the false case is added to e->f.
void scrCode_goiftrue(FuncState *fs, expdesc *e)
{
    int pc;  // pc of the last jump
    scrCode_dischargevars(fs, e);
    switch (e->k) {
    case VK:
    case VTRUE:
        pc = NO_JUMP;  // always true
        break;
    case VFALSE:
        pc = scrCode_jump(fs);  // always jump
        break;
    case VJMP:
        // A comparison jumps when it holds, but here the jump is wanted when it fails.
        InvertJump(fs, e);
        pc = e->info;
        break;
    default:
        pc = JumpOnCond(fs, e, 0);
        break;
    }
    scrCode_concat(fs, &e->f, pc);
}

// The mirror of scrCode_goiftrue: falls through when e is false and collects the other exits in
// e->t. A comparison already jumps when it holds and needs no inversion.
void scrCode_goiffalse(FuncState *fs, expdesc *e)
{
    int pc;
    scrCode_dischargevars(fs, e);
    switch (e->k) {
    case VNIL:
    case VFALSE:
        pc = NO_JUMP;  // always false
        break;
    case VTRUE:
        pc = scrCode_jump(fs);
        break;
    case VJMP:
        pc = e->info;
        break;
    default:
        pc = JumpOnCond(fs, e, 1);
        break;
    }
    scrCode_concat(fs, &e->t, pc);
}

// The table must already be in a register, as info is later used as one. The key becomes a
// register or constant operand in aux.
void scrCode_indexed(FuncState *fs, expdesc *t, expdesc *k)
{
    t->aux = scrCode_exp2RK(fs, k);
    t->k = VINDEXED;
}

void scrCode_prefix(FuncState *fs, UnOpr op, expdesc *e)
{
    if (op == OPR_MINUS) {
        scrCode_exp2val(fs, e);
        if (e->k == VK && ttisnumber(&fs->f->k[e->info])) {
            // For -5 the constant -5 is added and the slot of 5 remains. A value with pending
            // jumps does not get here, since scrCode_exp2val has put it into a register.
            e->info = scrCode_numberK(fs, -nvalue(&fs->f->k[e->info]));  // the only folding done
        } else {
            scrCode_exp2anyreg(fs, e);
            FreeExp(fs, e);
            e->info = scrCode_codeABC(fs, OP_UNM, 0, e->info, 0);
            e->k = VRELOCABLE;
        }
    } else {
        CodeNot(fs, e);
    }
}

// Runs between the two operands, once the first has been read and before code for the second is
// emitted; scrCode_posfix finishes the job afterwards.
void scrCode_infix(FuncState *fs, BinOpr op, expdesc *v)
{
    switch (op) {
    case OPR_AND:
        scrCode_goiftrue(fs, v);
        // True exits of the first operand continue with the second, so they land here. Its false
        // exits stay in v->f and skip the second.
        scrCode_patchtohere(fs, v->t);
        v->t = NO_JUMP;
        break;
    case OPR_OR:
        scrCode_goiffalse(fs, v);
        scrCode_patchtohere(fs, v->f);
        v->f = NO_JUMP;
        break;
    case OPR_CONCAT:
        scrCode_exp2nextreg(fs, v);  // operands of a concatenation sit in consecutive registers
        break;
    default:
        // Fixes the first operand as a register or constant before the second operand's code
        // follows.
        scrCode_exp2RK(fs, v);
        break;
    }
}

void scrCode_posfix(FuncState *fs, BinOpr op, expdesc *e1, expdesc *e2)
{
    switch (op) {
    case OPR_AND:
        scrCode_dischargevars(fs, e2);
        // False exits of both operands end up in one list, and the result is otherwise the second
        // operand. e1->t can be overwritten because scrCode_infix emptied it.
        scrCode_concat(fs, &e1->f, e2->f);
        e1->k = e2->k;
        e1->info = e2->info;
        e1->aux = e2->aux;
        e1->t = e2->t;
        break;
    case OPR_OR:
        scrCode_dischargevars(fs, e2);
        scrCode_concat(fs, &e1->t, e2->t);
        e1->k = e2->k;
        e1->info = e2->info;
        e1->aux = e2->aux;
        e1->f = e2->f;
        break;
    case OPR_CONCAT:
        scrCode_exp2val(fs, e2);
        // With operands in 3, 4 and 5, the right part is already a CONCAT of 4 to 5; lowering B to
        // 3 joins the three in one step, without building the middle string.
        if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
            FreeExp(fs, e1);  // widen the CONCAT that follows down to this operand
            SETARG_B(&getcode(fs, e2), e1->info);
            e1->k = e2->k;
            e1->info = e2->info;
        } else {
            // Places the second operand right after the first, as CONCAT takes a run of registers.
            scrCode_exp2nextreg(fs, e2);
            FreeExp(fs, e2);
            FreeExp(fs, e1);
            e1->info = scrCode_codeABC(fs, OP_CONCAT, 0, e1->info, e2->info);
            e1->k = VRELOCABLE;
        }
        break;
    default: {
        // scrCode_infix has already settled this operand, so the call just returns its number
        // again.
        const int o1 = scrCode_exp2RK(fs, e1);
        const int o2 = scrCode_exp2RK(fs, e2);
        // Second operand first, in the reverse order of reservation, and both before the result
        // gets a register.
        FreeExp(fs, e2);
        FreeExp(fs, e1);
        CodeBinOp(fs, e1, op, o1, o2);
        break;
    }
    }
}
