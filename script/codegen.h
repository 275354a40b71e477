// The register code generator the parser drives: expression descriptors become
// instructions, jumps are chained and patched, constants are shared per function.
#pragma once

#include "script/parser.h"

enum BinOpr {
    OPR_ADD,
    OPR_SUB,
    OPR_MULT,
    OPR_DIV,
    OPR_POW,
    OPR_CONCAT,
    OPR_NE,
    OPR_EQ,
    OPR_LT,
    OPR_LE,
    OPR_GT,
    OPR_GE,
    OPR_AND,
    OPR_OR,
    OPR_NOBINOPR
};
enum UnOpr { OPR_MINUS, OPR_NOT, OPR_NOUNOPR };

inline Instruction &getcode(FuncState *fs, const expdesc *e) { return fs->f->code[e->info]; }

int scrCode_code(FuncState *fs, Instruction i, int line);
int scrCode_codeABC(FuncState *fs, OpCode o, int a, int b, int c);
int scrCode_codeABx(FuncState *fs, OpCode o, int a, int bx);
inline int scrCode_codeAsBx(FuncState *fs, OpCode o, int a, int sbx)
{
    return scrCode_codeABx(fs, o, a, sbx + MAXARG_sBx);
}
void scrCode_fixline(FuncState *fs, int line);
void scrCode_nil(FuncState *fs, int from, int n);
void scrCode_reserveregs(FuncState *fs, int n);
void scrCode_checkstack(FuncState *fs, int n);
int scrCode_stringK(FuncState *fs, TString *s);
int scrCode_numberK(FuncState *fs, scr_Number r);
void scrCode_dischargevars(FuncState *fs, expdesc *e);
int scrCode_exp2anyreg(FuncState *fs, expdesc *e);
void scrCode_exp2nextreg(FuncState *fs, expdesc *e);
void scrCode_exp2val(FuncState *fs, expdesc *e);
int scrCode_exp2RK(FuncState *fs, expdesc *e);
void scrCode_self(FuncState *fs, expdesc *e, expdesc *key);
void scrCode_indexed(FuncState *fs, expdesc *t, expdesc *k);
void scrCode_goiftrue(FuncState *fs, expdesc *e);
void scrCode_goiffalse(FuncState *fs, expdesc *e);
void scrCode_storevar(FuncState *fs, expdesc *var, expdesc *e);
void scrCode_setcallreturns(FuncState *fs, expdesc *e, int nresults);
int scrCode_jump(FuncState *fs);
void scrCode_patchlist(FuncState *fs, int list, int target);
void scrCode_patchtohere(FuncState *fs, int list);
void scrCode_concat(FuncState *fs, int *l1, int l2);
// Pays the budget for a walk of the compiler that a few bytes of source can make long (the
// names of every enclosing function searched for a name, a list of pending jumps followed to
// its end), and fails when the budget is gone: such walks can make a compile cost far more than
// its bytes do.
void scrCode_paywalk(FuncState *fs, int64_t steps);
int scrCode_getlabel(FuncState *fs);
void scrCode_prefix(FuncState *fs, UnOpr op, expdesc *v);
void scrCode_infix(FuncState *fs, BinOpr op, expdesc *v);
void scrCode_posfix(FuncState *fs, BinOpr op, expdesc *v1, expdesc *v2);
