// The code the virtual machine runs: a copy of each prototype's code made at its first call,
// in which instructions whose operand kinds are known from the code and its constants become
// specialised instructions. The stored code stays as it was: dumps, the code checker and the
// debug interface read it. The copy has the same length and positions; every instruction other
// code reads from it keeps its operands (a call, whose results the return step counts), or its
// stored form (the jump after a test, what follows a closure).
#pragma once

#include "script/opcodes.h"
#include "script/state.h"

// Opcodes of the translated code beyond the stored ones, which keep their numbers (0 to 34).
enum ExecOpCode {
    XOP_NOP = NUM_OPCODES,  // a stored opcode from 35 to 63: does nothing
    // R(A) := R(B) op R(C), and R(A) := R(B) op K(C) with K(C) a number.
    XOP_ADDRR,
    XOP_ADDRN,
    XOP_SUBRR,
    XOP_SUBRN,
    XOP_MULRR,
    XOP_MULRN,
    XOP_DIVRR,
    XOP_DIVRN,
    // Comparisons of two registers, of a register with a number constant (R < K, R <= K) and
    // of a number constant with a register (K < R, K <= R).
    XOP_LTRR,
    XOP_LTRN,
    XOP_LTNR,
    XOP_LERR,
    XOP_LERN,
    XOP_LENR,
    // R(B) == K(C), K(C) a number; R(B) == K(C), K(C) a string (an identity test). An EQ with
    // the constant first is translated with its operands swapped.
    XOP_EQRN,
    XOP_EQRS,
    // R(A) := R(B)[K(C)] and R(A)[K(B)] := RK(C) with a string constant key.
    XOP_GETFIELD,
    XOP_SETFIELD,
    // SELF with a string constant method name.
    XOP_SELFS,
    // RETURN of a fixed number of values (B != 0): of none and of one, then of any other count.
    XOP_RETURNN,
    XOP_RETURN0,
    XOP_RETURN1,
    // CALL of a fixed number of arguments (B != 0) for no result (C = 1) and for one (C = 2).
    XOP_CALL0,
    XOP_CALL1,
    NUM_EXEC_OPCODES
};
static_assert(NUM_EXEC_OPCODES <= 64, "translated opcodes fit the opcode field");

// Makes p's translated code (raises the memory error when there is no room for it).
const Instruction *scrTranslate_make(scr_State *L, Proto *p);
// The translated code of p, made now when p has none yet.
inline const Instruction *scrTranslate_code(scr_State *L, Proto *p)
{
    return p->exec != nullptr ? p->exec : scrTranslate_make(L, p);
}
