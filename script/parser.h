// The one-pass parser and register code generator: source text becomes a prototype.
#pragma once

#include "script/lexer.h"
#include "script/opcodes.h"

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
Proto *scrParse_chunk(scr_State *L, ChunkInput *z);
