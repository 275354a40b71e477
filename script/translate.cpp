#include "script/translate.h"

#include <utility>

#include "script/allocation.h"

namespace {

// The constant an RK operand names, or null for a register or a constant out of range.
const TValue *ConstantOf(const Proto *p, int rk)
{
    if (rk < MAXSTACK || rk - MAXSTACK >= p->sizek)
        return nullptr;
    return &p->k[rk - MAXSTACK];
}

bool IsRegister(int rk) { return rk < MAXSTACK; }
bool IsNumberConstant(const Proto *p, int rk)
{
    const TValue *k = ConstantOf(p, rk);
    return k != nullptr && ttisnumber(k);
}
bool IsStringConstant(const Proto *p, int rk)
{
    const TValue *k = ConstantOf(p, rk);
    return k != nullptr && ttisstring(k);
}

Instruction WithOpcode(Instruction i, int op) { return (i & ~Instruction((1u << SIZE_OP) - 1)) | Instruction(op); }

// Arithmetic on a register and a register or a number constant.
Instruction Arithmetic(const Proto *p, Instruction i, int rr, int rn)
{
    const int b = GETARG_B(i), c = GETARG_C(i);
    if (!IsRegister(b))
        return i;
    if (IsRegister(c))
        return WithOpcode(i, rr);
    return IsNumberConstant(p, c) ? WithOpcode(i, rn) : i;
}

Instruction Comparison(const Proto *p, Instruction i, int rr, int rn, int nr)
{
    const int b = GETARG_B(i), c = GETARG_C(i);
    if (IsRegister(b) && IsRegister(c))
        return WithOpcode(i, rr);
    if (IsRegister(b) && IsNumberConstant(p, c))
        return WithOpcode(i, rn);
    if (IsNumberConstant(p, b) && IsRegister(c))
        return WithOpcode(i, nr);
    return i;
}

// Equality is symmetric when one side is a constant (no metamethod can take part), so the
// register goes to B and the constant to C.
Instruction Equality(const Proto *p, Instruction i)
{
    int b = GETARG_B(i), c = GETARG_C(i);
    if (!IsRegister(b) && IsRegister(c))
        std::swap(b, c);
    if (!IsRegister(b))
        return i;
    int op;
    if (IsNumberConstant(p, c))
        op = XOP_EQRN;
    else if (IsStringConstant(p, c))
        op = XOP_EQRS;
    else
        return i;
    return CREATE_ABC(OpCode(op), GETARG_A(i), b, c);
}

Instruction Translate(const Proto *p, Instruction i)
{
    const int op = int(GET_OPCODE(i));
    if (op >= NUM_OPCODES)
        return WithOpcode(i, XOP_NOP);
    switch (OpCode(op)) {
    case OP_ADD:
        return Arithmetic(p, i, XOP_ADDRR, XOP_ADDRN);
    case OP_SUB:
        return Arithmetic(p, i, XOP_SUBRR, XOP_SUBRN);
    case OP_MUL:
        return Arithmetic(p, i, XOP_MULRR, XOP_MULRN);
    case OP_DIV:
        return Arithmetic(p, i, XOP_DIVRR, XOP_DIVRN);
    case OP_LT:
        return Comparison(p, i, XOP_LTRR, XOP_LTRN, XOP_LTNR);
    case OP_LE:
        return Comparison(p, i, XOP_LERR, XOP_LERN, XOP_LENR);
    case OP_EQ:
        return Equality(p, i);
    case OP_GETTABLE:
        return IsStringConstant(p, GETARG_C(i)) ? WithOpcode(i, XOP_GETFIELD) : i;
    case OP_SETTABLE:
        return IsStringConstant(p, GETARG_B(i)) ? WithOpcode(i, XOP_SETFIELD) : i;
    case OP_SELF:
        return IsStringConstant(p, GETARG_C(i)) ? WithOpcode(i, XOP_SELFS) : i;
    case OP_CALL:
        if (GETARG_B(i) == 0 || GETARG_C(i) > 2 || GETARG_C(i) == 0)
            return i;
        return WithOpcode(i, GETARG_C(i) == 1 ? XOP_CALL0 : XOP_CALL1);
    case OP_RETURN:
        switch (GETARG_B(i)) {
        case 0:
            return i;
        case 1:
            return WithOpcode(i, XOP_RETURN0);
        case 2:
            return WithOpcode(i, XOP_RETURN1);
        default:
            return WithOpcode(i, XOP_RETURNN);
        }
    default:
        return i;
    }
}

// Instructions read as operands of the one before them keep their stored form: the jump
// after a test or comparison, and the upvalue descriptions after a closure.
bool IsOperandOfPrevious(const Proto *p, int pc)
{
    if (pc == 0)
        return false;
    const OpCode previous = GET_OPCODE(p->code[pc - 1]);
    return previous < NUM_OPCODES && testOpMode(previous, OpModeT);
}

}  // namespace

const Instruction *scrTranslate_make(scr_State *L, Proto *p)
{
    Instruction *exec = scrAlloc_newvector<Instruction>(L, p->sizecode);
    int closureOperands = 0;  // upvalue descriptions still to come after a CLOSURE
    bool closures = false;
    for (int pc = 0; pc < p->sizecode; pc++) {
        const Instruction i = p->code[pc];
        if (closureOperands > 0) {
            closureOperands--;
            exec[pc] = i;
            continue;
        }
        exec[pc] = IsOperandOfPrevious(p, pc) ? i : Translate(p, i);
        closures = closures || GET_OPCODE(i) == OP_CLOSURE;
        if (GET_OPCODE(i) == OP_CLOSURE && GETARG_Bx(i) < p->sizep && p->p[GETARG_Bx(i)] != nullptr)
            closureOperands = p->p[GETARG_Bx(i)]->nups;
    }
    p->exec = exec;
    p->plaincall = p->is_vararg ? 0 : 1;
    p->makesclosures = closures ? 1 : 0;
    return exec;
}
