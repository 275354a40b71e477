// Instruction encoding and opcode numbers. These numbers and fields are stored in
// precompiled chunks: never reorder them.
#pragma once

#include "script/object.h"

// Opcode in bits 0-5, C in bits 6-14, B in bits 15-23, A in bits 24-31; Bx = bits 6-23.
constexpr int SIZE_OP = 6;
constexpr int SIZE_A = 8;
constexpr int SIZE_B = 9;
constexpr int SIZE_C = 9;
constexpr int SIZE_Bx = SIZE_B + SIZE_C;
constexpr int POS_C = SIZE_OP;
constexpr int POS_B = POS_C + SIZE_C;
constexpr int POS_Bx = POS_C;
constexpr int POS_A = POS_B + SIZE_B;
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;  // 131071
constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;
constexpr int MAXSTACK = 250;  // registers per function; RK values from here are constants
constexpr int LFIELDS_PER_FLUSH = 32;
constexpr int NO_REG = MAXARG_A;

enum OpCode {
    OP_MOVE,
    OP_LOADK,
    OP_LOADBOOL,
    OP_LOADNIL,
    OP_GETUPVAL,
    OP_GETGLOBAL,
    OP_GETTABLE,
    OP_SETGLOBAL,
    OP_SETUPVAL,
    OP_SETTABLE,
    OP_NEWTABLE,
    OP_SELF,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_POW,
    OP_UNM,
    OP_NOT,
    OP_CONCAT,
    OP_JMP,
    OP_EQ,
    OP_LT,
    OP_LE,
    OP_TEST,
    OP_CALL,
    OP_TAILCALL,
    OP_RETURN,
    OP_FORLOOP,
    OP_TFORLOOP,
    OP_TFORPREP,
    OP_SETLIST,
    OP_SETLISTO,
    OP_CLOSE,
    OP_CLOSURE,
    NUM_OPCODES
};

inline OpCode GET_OPCODE(Instruction i) { return OpCode(i & ((1u << SIZE_OP) - 1)); }
inline int GETARG_A(Instruction i) { return int(i >> POS_A); }
inline int GETARG_B(Instruction i) { return int((i >> POS_B) & MAXARG_B); }
inline int GETARG_C(Instruction i) { return int((i >> POS_C) & MAXARG_C); }
inline int GETARG_Bx(Instruction i) { return int((i >> POS_Bx) & MAXARG_Bx); }
inline int GETARG_sBx(Instruction i) { return GETARG_Bx(i) - MAXARG_sBx; }

inline Instruction CREATE_ABC(OpCode o, int a, int b, int c)
{
    return Instruction(o) | (Instruction(a) << POS_A) | (Instruction(b) << POS_B) | (Instruction(c) << POS_C);
}
inline Instruction CREATE_ABx(OpCode o, int a, int bc)
{
    return Instruction(o) | (Instruction(a) << POS_A) | (Instruction(bc) << POS_Bx);
}
inline Instruction CREATE_AsBx(OpCode o, int a, int sbx) { return CREATE_ABx(o, a, sbx + MAXARG_sBx); }
inline void SETARG_A(Instruction *i, int a)
{
    *i = (*i & ~(Instruction(MAXARG_A) << POS_A)) | (Instruction(a) << POS_A);
}
inline void SETARG_B(Instruction *i, int b)
{
    *i = (*i & ~(Instruction(MAXARG_B) << POS_B)) | (Instruction(b) << POS_B);
}
inline void SETARG_C(Instruction *i, int c)
{
    *i = (*i & ~(Instruction(MAXARG_C) << POS_C)) | (Instruction(c) << POS_C);
}
inline void SETARG_Bx(Instruction *i, int bx)
{
    *i = (*i & ~(Instruction(MAXARG_Bx) << POS_Bx)) | (Instruction(bx) << POS_Bx);
}
inline void SETARG_sBx(Instruction *i, int sbx) { SETARG_Bx(i, sbx + MAXARG_sBx); }

// Operand modes, used by the code checker and the culprit naming.
enum OpMode { iABC, iABx, iAsBx };
enum OpModeMask {
    OpModeBreg = 2,  // B is a register
    OpModeBrk,       // B is a register or constant
    OpModeCrk,       // C is a register or constant
    OpModesetA,      // the instruction sets register A
    OpModeK,         // Bx is a constant
    OpModeT          // a test: the next instruction must be a jump
};
extern const uint8_t scrOpcode_opmodes[NUM_OPCODES];
extern const char *const scrOpcode_opnames[NUM_OPCODES];
inline OpMode getOpMode(OpCode m) { return OpMode(scrOpcode_opmodes[m] & 3); }
inline bool testOpMode(OpCode m, int b) { return (scrOpcode_opmodes[m] & (1 << b)) != 0; }
