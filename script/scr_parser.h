// The one-pass parser and register code generator: source text becomes a prototype.
#pragma once

#include "script/scr_lex.h"
#include "script/scr_opcodes.h"

// Limits of one function.
constexpr int MAXVARS = 200;  // active local variables
constexpr int MAXUPVALUES = 32;
constexpr int MAXPARAMS = 100;
constexpr int MAXPARSERLEVEL = 200;  // nesting of blocks, sub-expressions and assignments
constexpr int MAXEXPWHILE = 100;     // instructions of a `while' condition moved behind its body
constexpr int NO_JUMP = -1;

enum expkind {
    VVOID,  // no value
    VNIL,
    VTRUE,
    VFALSE,
    VK,          // info = constant index
    VLOCAL,      // info = local register
    VUPVAL,      // info = upvalue index
    VGLOBAL,     // info = constant index of the name
    VINDEXED,    // info = table register, aux = key register or constant
    VJMP,        // info = pc of the conditional jump
    VRELOCABLE,  // info = pc of an instruction whose target register is still open
    VNONRELOC,   // info = result register
    VCALL        // info = pc of the CALL
};

struct expdesc {
    expkind k;
    int info, aux;
    int t;  // exits when true
    int f;  // exits when false
};

struct BlockCnt;

struct FuncState {
    Proto *f = nullptr;
    Table *h = nullptr;  // constant lookup: value -> index
    FuncState *prev = nullptr;
    LexState *ls = nullptr;
    scr_State *L = nullptr;
    BlockCnt *bl = nullptr;
    int pc = 0;
    int lasttarget = 0;
    int jpc = NO_JUMP;  // jumps pending to the next instruction
    int freereg = 0;
    int nk = 0;
    int np = 0;
    int nlocvars = 0;
    int nactvar = 0;
    expdesc upvalues[MAXUPVALUES];
    unsigned short actvar[MAXVARS];
};

// Parses the chunk behind z; the main prototype is returned (count 0, held by nothing).
Proto *scrY_parser(scr_State *L, ZIO *z);

// ---- Code generator ----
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

int scrK_code(FuncState *fs, Instruction i, int line);
int scrK_codeABC(FuncState *fs, OpCode o, int a, int b, int c);
int scrK_codeABx(FuncState *fs, OpCode o, int a, int bx);
inline int scrK_codeAsBx(FuncState *fs, OpCode o, int a, int sbx) { return scrK_codeABx(fs, o, a, sbx + MAXARG_sBx); }
void scrK_fixline(FuncState *fs, int line);
void scrK_nil(FuncState *fs, int from, int n);
void scrK_reserveregs(FuncState *fs, int n);
void scrK_checkstack(FuncState *fs, int n);
int scrK_stringK(FuncState *fs, TString *s);
int scrK_numberK(FuncState *fs, scr_Number r);
void scrK_dischargevars(FuncState *fs, expdesc *e);
int scrK_exp2anyreg(FuncState *fs, expdesc *e);
void scrK_exp2nextreg(FuncState *fs, expdesc *e);
void scrK_exp2val(FuncState *fs, expdesc *e);
int scrK_exp2RK(FuncState *fs, expdesc *e);
void scrK_self(FuncState *fs, expdesc *e, expdesc *key);
void scrK_indexed(FuncState *fs, expdesc *t, expdesc *k);
void scrK_goiftrue(FuncState *fs, expdesc *e);
void scrK_goiffalse(FuncState *fs, expdesc *e);
void scrK_storevar(FuncState *fs, expdesc *var, expdesc *e);
void scrK_setcallreturns(FuncState *fs, expdesc *e, int nresults);
int scrK_jump(FuncState *fs);
void scrK_patchlist(FuncState *fs, int list, int target);
void scrK_patchtohere(FuncState *fs, int list);
void scrK_concat(FuncState *fs, int *l1, int l2);
int scrK_getlabel(FuncState *fs);
void scrK_prefix(FuncState *fs, UnOpr op, expdesc *v);
void scrK_infix(FuncState *fs, BinOpr op, expdesc *v);
void scrK_posfix(FuncState *fs, BinOpr op, expdesc *v1, expdesc *v2);
