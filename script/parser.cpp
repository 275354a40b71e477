// Recursive-descent parser: reads the grammar and drives the code generator as it goes.
#include "script/parser.h"

#include <climits>
#include <cstdio>

#include "script/allocation.h"
#include "script/codegen.h"
#include "script/function.h"
#include "script/string_table.h"
#include "script/table.h"

namespace {

// Compiles source text to bytecode in a single pass: no syntax tree is built, and instructions are
// emitted while tokens are being read. One LexState carries the current token and points to the
// innermost FuncState, and nested functions chain outwards through their prev links. Expression
// routines describe a value in an expdesc and delay its code, so the caller can still choose a
// register, a result count or a jump. Locals live in the lowest registers and temporaries above
// them, and between statements freereg equals nactvar. Scopes form a second chain through fs->bl,
// which decides where captured locals are closed and where breaks land.
constexpr int kMaxInt = INT_MAX - 2;

}  // namespace

// One lexical scope of the function being compiled. The records live in the stack frames of the
// parsing routines and are linked from the innermost outwards, so EnterBlock and LeaveBlock must
// pair up strictly.
struct BlockCnt {
    BlockCnt *previous;
    int breaklist;  // jumps out of this loop
    int nactvar;    // active locals outside the block
    bool upval;     // a local of the block is captured by a closure
    bool isbreakable;
};

namespace {

void Expr(LexState *ls, expdesc *v);
void Chunk(LexState *ls);

// The result is cut to 255 characters. Formats that use fewer placeholders are fine, because
// surplus arguments are ignored, but the order must stay two strings and then a number.
std::string Format(const char *fmt, const std::string &a, const std::string &b = "", int n = 0)
{
    char buff[256];
    std::snprintf(buff, sizeof buff, fmt, a.c_str(), b.c_str(), n);
    return buff;
}

// Maps an active local, whose index is also its register, to its debug record. The two numberings
// differ because locvars keeps the records of variables whose scope has ended.
inline LocVar &GetLocVar(FuncState *fs, int i) { return fs->f->locvars[fs->actvar[i]]; }

// Bounds the recursion of this parser, and so its use of the native stack. SubExpr, Chunk and
// Assignment each enter a level, and each must leave it again on its normal way out.
void EnterLevel(LexState *ls)
{
    if (++ls->nestlevel > MAXPARSERLEVEL)
        scrLex_syntaxerror(ls, "too many syntax levels");
}
inline void LeaveLevel(LexState *ls) { ls->nestlevel--; }

void Next(LexState *ls)
{
    // Remembers the line of the token being consumed before the lexer moves on; FuncArgs compares
    // it with the line of an opening parenthesis.
    ls->lastline = ls->linenumber;
    // TK_EOS doubles as the mark for an empty lookahead slot, so a token that was peeked at is
    // used up before the lexer is asked for another.
    if (ls->lookahead.token != TK_EOS) {
        ls->t = ls->lookahead;
        ls->lookahead.token = TK_EOS;
    } else {
        ls->t.token = scrLex_lex(ls, &ls->t.seminfo);
    }
}

// Overwrites the slot without looking, so it must not be called twice without a Next between them.
// Constructor uses it to tell `{x = 1}` from `{x}`.
void Lookahead(LexState *ls) { ls->lookahead.token = scrLex_lex(ls, &ls->lookahead.seminfo); }

[[noreturn]] void ErrorExpected(LexState *ls, int token)
{
    scrLex_syntaxerror(ls, "`" + scrLex_token2str(token) + "' expected");
}

bool TestNext(LexState *ls, int c)
{
    if (ls->t.token != c)
        return false;
    Next(ls);
    return true;
}

void Check(LexState *ls, int c)
{
    if (!TestNext(ls, c))
        ErrorExpected(ls, c);
}

void CheckCondition(LexState *ls, bool c, const char *msg)
{
    if (!c)
        scrLex_syntaxerror(ls, msg);
}

void CheckMatch(LexState *ls, int what, int who, int where)
{
    if (TestNext(ls, what))
        return;
    // When the opening token is on the current line, naming it and its line would add nothing, so
    // the short message is used.
    if (where == ls->linenumber)
        ErrorExpected(ls, what);
    scrLex_syntaxerror(
        ls, Format("`%s' expected (to close `%s' at line %d)", scrLex_token2str(what), scrLex_token2str(who), where));
}

TString *StrCheckName(LexState *ls)
{
    CheckCondition(ls, ls->t.token == TK_NAME, "<name> expected");
    // The string is taken before Next, which overwrites the current token and its value.
    TString *ts = ls->t.seminfo.ts;
    Next(ls);
    return ts;
}

void InitExp(expdesc *e, expkind k, int i)
{
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->info = i;
    e->aux = 0;
}

void CodeString(LexState *ls, expdesc *e, TString *s) { InitExp(e, VK, scrCode_stringK(ls->fs, s)); }

void CheckName(LexState *ls, expdesc *e) { CodeString(ls, e, StrCheckName(ls)); }

// Adds a debug record and returns its index in locvars. The name is not yet visible: SearchVar
// looks through active variables, which AdjustLocalVars extends later.
int RegisterLocalVar(LexState *ls, TString *varname)
{
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    int oldsize = f->sizelocvars;
    f->locvars = scrAlloc_growvector<LocVar>(ls->L, f->locvars, fs->nlocvars, &f->sizelocvars, kMaxInt, "");
    // Slots gained by growing are cleared, so the part beyond nlocvars never holds stray name
    // pointers.
    while (oldsize < f->sizelocvars)
        f->locvars[oldsize++] = LocVar{nullptr, 0, 0};
    f->locvars[fs->nlocvars].varname = varname;
    scrCount_incref(varname);
    return fs->nlocvars++;
}

// n is the position among the variables declared together but not yet active. With nactvar at 3,
// the names in `local a, b` go to actvar slots 3 and 4 while nactvar itself stays 3.
void NewLocalVar(LexState *ls, TString *name, int n)
{
    FuncState *fs = ls->fs;
    scrLex_checklimit(ls, fs->nactvar + n + 1, MAXVARS, "local variables");
    fs->actvar[fs->nactvar + n] = static_cast<unsigned short>(RegisterLocalVar(ls, name));
}

void NewLocalVarStr(LexState *ls, const char *name, int n) { NewLocalVar(ls, scrString_new(ls->L, name), n); }

// Makes the last nvars declared names visible from the current instruction on. Callers pick the
// moment: LocalStat waits until the initial values are parsed, LocalFunc does it before the body.
void AdjustLocalVars(LexState *ls, int nvars)
{
    FuncState *fs = ls->fs;
    fs->nactvar += nvars;
    for (; nvars; nvars--)
        GetLocVar(fs, fs->nactvar - nvars).startpc = fs->pc;
}

// Ends the scope of locals down to tolevel. Their debug records stay in the prototype, with endpc
// marking the first instruction where the variable is gone.
void RemoveVars(LexState *ls, int tolevel)
{
    FuncState *fs = ls->fs;
    while (fs->nactvar > tolevel)
        GetLocVar(fs, --fs->nactvar).endpc = fs->pc;
}

void CreateLocal(LexState *ls, const char *name)
{
    NewLocalVarStr(ls, name, 0);
    AdjustLocalVars(ls, 1);
}

// Returns the upvalue's index in this function, reusing the entry if the same source was captured
// before. Kind and number are compared rather than the name, since two different outer variables
// may share a name.
int IndexUpvalue(FuncState *fs, TString *name, expdesc *v)
{
    Proto *f = fs->f;
    for (int i = 0; i < f->nups; i++)
        if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->info)
            return i;
    scrLex_checklimit(fs->ls, f->nups + 1, MAXUPVALUES, "upvalues");
    int oldsize = f->sizeupvalues;
    f->upvalues = scrAlloc_growvector<TString *>(fs->L, f->upvalues, f->nups, &f->sizeupvalues, kMaxInt, "");
    while (oldsize < f->sizeupvalues)
        f->upvalues[oldsize++] = nullptr;
    f->upvalues[f->nups] = name;
    scrCount_incref(name);
    fs->upvalues[f->nups] = *v;
    return f->nups++;
}

int SearchVar(FuncState *fs, TString *n)
{
    // Searches from the newest local down, so an inner declaration hides an outer one of the same
    // name.
    for (int i = fs->nactvar - 1; i >= 0; i--)
        if (n == GetLocVar(fs, i).varname)
            return i;
    return -1;
}

// Finds the innermost block that contains the local with index level. Blocks with nactvar above
// level were opened after the local was declared, so the walk passes them. With no block left, the
// local belongs to the function's outermost scope and nothing is marked.
void MarkUpval(FuncState *fs, int level)
{
    BlockCnt *bl = fs->bl;
    int64_t walked = 0;
    while (bl && bl->nactvar > level) {
        bl = bl->previous;
        walked++;
    }
    if (bl)
        bl->upval = true;
    scrCode_paywalk(fs, walked);
}

// Resolves a name from the current function outwards. If C inside B inside A uses A's local x, the
// search finds x in A and marks its block; B then records an upvalue with source VLOCAL, and C
// records one with source VUPVAL that points at B's entry. Functions in between therefore get an
// entry even when they never use the name themselves.
void SingleVarAux(FuncState *fs, TString *n, expdesc *var, bool base)
{
    if (fs == nullptr) {
        // Past the outermost function the name is global. NO_REG only fills the field, until the
        // function that asked for the name replaces it with a constant index.
        InitExp(var, VGLOBAL, NO_REG);
        return;
    }
    // The function's locals searched, and its upvalues when the name is found further out.
    scrCode_paywalk(fs, fs->nactvar + fs->f->nups);
    const int v = SearchVar(fs, n);
    if (v >= 0) {
        InitExp(var, VLOCAL, v);
        if (!base)
            MarkUpval(fs, v);  // the local will be captured
        return;
    }
    SingleVarAux(fs->prev, n, var, false);
    if (var->k == VGLOBAL) {
        // Only the function that uses the global needs its name as a constant, so the ones passed
        // on the way add nothing to their tables.
        if (base)
            var->info = scrCode_stringK(fs, n);
    } else {
        // IndexUpvalue must see the kind that the enclosing function reported, so the kind is
        // changed to VUPVAL afterwards.
        var->info = IndexUpvalue(fs, n, var);
        var->k = VUPVAL;
    }
}

void SingleVar(LexState *ls, expdesc *var, bool base)
{
    TString *varname = StrCheckName(ls);
    SingleVarAux(ls->fs, varname, var, base);
}

// Makes nexps parsed expressions fill nvars registers, with the last expression e still open.
// `local a, b, c = 1` gives extra = 2, so the 1 is placed and two nils follow. `local a, b, c =
// f()` gives extra = 2, raised to 3 because the call's own slot counts too, and the call is asked
// for three results.
void AdjustAssign(LexState *ls, int nvars, int nexps, expdesc *e)
{
    FuncState *fs = ls->fs;
    int extra = nvars - nexps;
    if (e->k == VCALL) {
        extra++;  // the call itself
        // The call already occupies one register, so one less than the wanted results is reserved.
        // With surplus expressions the count is held at zero and the call is made for its effects
        // alone.
        if (extra <= 0)
            extra = 0;
        else
            scrCode_reserveregs(fs, extra - 1);
        scrCode_setcallreturns(fs, e, extra);
    } else {
        if (e->k != VVOID)
            scrCode_exp2nextreg(fs, e);
        if (extra > 0) {
            const int reg = fs->freereg;
            scrCode_reserveregs(fs, extra);
            scrCode_nil(fs, reg, extra);
        }
    }
}

void CodeParams(LexState *ls, int nparams, bool dots)
{
    FuncState *fs = ls->fs;
    AdjustLocalVars(ls, nparams);
    scrLex_checklimit(ls, fs->nactvar, MAXPARAMS, "parameters");
    // Taken before the hidden `arg` local is created, so numparams leaves it out. A method's
    // `self` is already active here and is counted.
    fs->f->numparams = uint8_t(fs->nactvar);
    fs->f->is_vararg = dots ? 1 : 0;
    if (dots)
        CreateLocal(ls, "arg");
    scrCode_reserveregs(fs, fs->nactvar);
}

void EnterBlock(FuncState *fs, BlockCnt *bl, bool isbreakable)
{
    bl->breaklist = NO_JUMP;
    bl->isbreakable = isbreakable;
    bl->nactvar = fs->nactvar;
    bl->upval = false;
    bl->previous = fs->bl;
    fs->bl = bl;
}

void LeaveBlock(FuncState *fs)
{
    BlockCnt *bl = fs->bl;
    fs->bl = bl->previous;
    // The order matters: the scope's variables end before OP_CLOSE is emitted, and the breaks are
    // patched after it, so a break lands behind this instruction.
    RemoveVars(fs->ls, bl->nactvar);
    if (bl->upval)
        scrCode_codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    fs->freereg = fs->nactvar;
    scrCode_patchtohere(fs, bl->breaklist);
}

// Emits the instruction that creates a closure of an already closed function. It runs after
// CloseFunc has made the enclosing function current again, so both the child prototype and the
// code go there.
void PushClosure(LexState *ls, FuncState *func, expdesc *v)
{
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    int oldsize = f->sizep;
    f->p = scrAlloc_growvector<Proto *>(ls->L, f->p, fs->np, &f->sizep, MAXARG_Bx, "constant table overflow");
    while (oldsize < f->sizep)
        f->p[oldsize++] = nullptr;
    f->p[fs->np++] = func->f;
    scrCount_incref(func->f);
    // Register A is left at 0 until the expression is given a register. The position is noted
    // before the capture instructions follow, so it names the OP_CLOSURE itself.
    InitExp(v, VRELOCABLE, scrCode_codeABx(fs, OP_CLOSURE, 0, fs->np - 1));
    // One instruction per upvalue follows directly, in index order: OP_MOVE names a register of
    // the enclosing function, OP_GETUPVAL one of its own upvalues. Their A field is unused, and
    // nothing may be emitted in between.
    for (int i = 0; i < func->f->nups; i++) {
        const OpCode o = (func->upvalues[i].k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
        scrCode_codeABC(fs, o, 0, func->upvalues[i].info, 0);
    }
}

// Makes fs the current function, linked to the one that encloses it. The caller supplies the
// storage, which must stay valid until CloseFunc and, in Body, until PushClosure has read the
// captures.
void OpenFunc(LexState *ls, FuncState *fs)
{
    scr_State *L = ls->L;
    Proto *f = scrFunc_newproto(L);
    fs->f = f;
    fs->prev = ls->fs;
    fs->ls = ls;
    fs->L = L;
    ls->fs = fs;
    fs->h = scrTable_new(L, 0, 0);
    scrCount_incref(fs->h);  // held until the function closes
    f->source = ls->source;
    scrCount_incref(ls->source);
    f->maxstacksize = 2;  // registers 0 and 1 are always valid
}

template <class T>
T *ShrinkVector(scr_State *L, T *block, int *size, int n)
{
    T *r = scrAlloc_reallocvector<T>(L, block, *size, n);
    *size = n;
    return r;
}

void CloseFunc(LexState *ls)
{
    scr_State *L = ls->L;
    FuncState *fs = ls->fs;
    Proto *f = fs->f;
    // Scopes end before the final return, so that instruction lies outside the range of the
    // locals. It has to be emitted before the vectors are trimmed to their used lengths.
    RemoveVars(ls, 0);
    scrCode_codeABC(fs, OP_RETURN, 0, 1, 0);  // the final return
    f->code = ShrinkVector(L, f->code, &f->sizecode, fs->pc);
    f->lineinfo = ShrinkVector(L, f->lineinfo, &f->sizelineinfo, fs->pc);
    f->k = ShrinkVector(L, f->k, &f->sizek, fs->nk);
    f->p = ShrinkVector(L, f->p, &f->sizep, fs->np);
    f->locvars = ShrinkVector(L, f->locvars, &f->sizelocvars, fs->nlocvars);
    f->upvalues = ShrinkVector(L, f->upvalues, &f->sizeupvalues, int(f->nups));
    ls->fs = fs->prev;
    Table *h = fs->h;
    fs->h = nullptr;
    scrCount_decref(L, h);  // frees the lookup table at once
}

// ---- Expressions ----

void Field(LexState *ls, expdesc *v)
{
    FuncState *fs = ls->fs;
    expdesc key;
    // The table goes into a register before the key is read, because VINDEXED keeps its table as a
    // register number.
    scrCode_exp2anyreg(fs, v);
    Next(ls);  // the dot or colon
    CheckName(ls, &key);
    scrCode_indexed(fs, v, &key);
}

void YIndex(LexState *ls, expdesc *v)
{
    Next(ls);  // '['
    Expr(ls, v);
    scrCode_exp2val(ls->fs, v);
    Check(ls, ']');
}

// State of a table constructor. The newest list item is held back in v, because it is treated
// differently if it turns out to be the last one.
struct ConsControl {
    expdesc v;    // last list item read
    expdesc *t;   // the table
    int nh;       // named items
    int na;       // list items
    int tostore;  // list items not yet stored
};

void RecField(LexState *ls, ConsControl *cc)
{
    FuncState *fs = ls->fs;
    const int reg = fs->freereg;
    expdesc key, val;
    // Named keys are counted for the size hint in OP_NEWTABLE; bracketed keys are not.
    if (ls->t.token == TK_NAME) {
        scrLex_checklimit(ls, cc->nh, kMaxInt, "items in a constructor");
        cc->nh++;
        CheckName(ls, &key);
    } else {
        YIndex(ls, &key);
    }
    Check(ls, '=');
    // The key is settled before the value is parsed, so that code for the key runs first. The
    // second call below then just returns its operand.
    scrCode_exp2RK(fs, &key);
    Expr(ls, &val);
    const int rkkey = scrCode_exp2RK(fs, &key);
    const int rkval = scrCode_exp2RK(fs, &val);
    scrCode_codeABC(fs, OP_SETTABLE, cc->t->info, rkkey, rkval);
    // Key and value were temporaries, so their registers are given back; waiting list items below
    // them stay.
    fs->freereg = reg;
}

void CloseListField(FuncState *fs, ConsControl *cc)
{
    if (cc->v.k == VVOID)
        return;
    scrCode_exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    // Items wait in the registers above the table and are stored in groups of 32, which keeps a
    // long list from using up the registers. At the 33rd item, the first 32 are stored with Bx =
    // 31, the zero-based index of the last one.
    if (cc->tostore == LFIELDS_PER_FLUSH) {
        scrCode_codeABx(fs, OP_SETLIST, cc->t->info, cc->na - 1);
        cc->tostore = 0;
        fs->freereg = cc->t->info + 1;
    }
}

// Stores what is left at the closing brace. If the last list item is a call, all its results go
// into the table, so `{1, f()}` may hold more than two items.
void LastListField(FuncState *fs, ConsControl *cc)
{
    if (cc->tostore == 0)
        return;
    if (cc->v.k == VCALL) {
        scrCode_setcallreturns(fs, &cc->v, SCR_MULTRET);
        scrCode_codeABx(fs, OP_SETLISTO, cc->t->info, cc->na - 1);
    } else {
        if (cc->v.k != VVOID)
            scrCode_exp2nextreg(fs, &cc->v);
        scrCode_codeABx(fs, OP_SETLIST, cc->t->info, cc->na - 1);
    }
    fs->freereg = cc->t->info + 1;
}

void ListField(LexState *ls, ConsControl *cc)
{
    Expr(ls, &cc->v);
    scrLex_checklimit(ls, cc->na, MAXARG_Bx, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

void Constructor(LexState *ls, expdesc *t)
{
    FuncState *fs = ls->fs;
    const int line = ls->linenumber;
    // The instruction's index is kept, not its address, because the code vector may move while the
    // items are compiled. Its sizes are filled in at the end.
    const int pc = scrCode_codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    InitExp(t, VRELOCABLE, pc);
    InitExp(&cc.v, VVOID, 0);
    // The table must be in a fixed register before any item, since items are stored through
    // cc.t->info and list values stack up right above it.
    scrCode_exp2nextreg(fs, t);
    Check(ls, '{');
    do {
        TestNext(ls, ';');
        // Checked before the held-back item is closed, so after a trailing comma, as in `{f(),}`,
        // the call is still the last item and keeps all its results.
        if (ls->t.token == '}')
            break;
        CloseListField(fs, &cc);
        switch (ls->t.token) {
        case TK_NAME:
            Lookahead(ls);
            if (ls->lookahead.token != '=')
                ListField(ls, &cc);
            else
                RecField(ls, &cc);
            break;
        case '[':
            RecField(ls, &cc);
            break;
        default:
            ListField(ls, &cc);
            break;
        }
    } while (TestNext(ls, ',') || TestNext(ls, ';'));
    CheckMatch(ls, '}', '{', line);
    LastListField(fs, &cc);
    SETARG_B(&fs->f->code[pc], scrObject_int2fb(unsigned(cc.na)));
    SETARG_C(&fs->f->code[pc], scrObject_log2(unsigned(cc.nh)) + 1);
}

void ParList(LexState *ls)
{
    int nparams = 0;
    bool dots = false;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
            case TK_DOTS:
                // Also ends the loop, so a name after `...` is an error.
                dots = true;
                Next(ls);
                break;
            case TK_NAME:
                NewLocalVar(ls, StrCheckName(ls), nparams++);
                break;
            default:
                scrLex_syntaxerror(ls, "<name> or `...' expected");
            }
        } while (!dots && TestNext(ls, ','));
    }
    CodeParams(ls, nparams, dots);
}

void Body(LexState *ls, expdesc *e, bool needself, int line)
{
    FuncState new_fs;
    OpenFunc(ls, &new_fs);
    new_fs.f->lineDefined = line;
    Check(ls, '(');
    // `self` becomes the first parameter, in register 0, ahead of those written in the list.
    if (needself)
        CreateLocal(ls, "self");
    ParList(ls);
    Check(ls, ')');
    Chunk(ls);
    CheckMatch(ls, TK_END, TK_FUNCTION, line);
    CloseFunc(ls);
    // Needs the captures in new_fs, which are complete only once the whole body has been parsed.
    PushClosure(ls, &new_fs, e);
}

// Puts every expression but the last into consecutive registers and returns the count. The last
// stays open in v, so the caller can still ask a final call for a different number of results.
int ExpList1(LexState *ls, expdesc *v)
{
    int n = 1;
    Expr(ls, v);
    while (TestNext(ls, ',')) {
        scrCode_exp2nextreg(ls->fs, v);
        Expr(ls, v);
        n++;
    }
    return n;
}

void FuncArgs(LexState *ls, expdesc *f)
{
    FuncState *fs = ls->fs;
    expdesc args;
    const int line = ls->linenumber;
    switch (ls->t.token) {
    case '(':
        // A `(` on a new line could continue the call or begin another statement, so it is
        // rejected instead of guessed.
        if (line != ls->lastline)
            scrLex_syntaxerror(ls, "ambiguous syntax (function call x new statement)");
        Next(ls);
        if (ls->t.token == ')') {
            args.k = VVOID;
        } else {
            ExpList1(ls, &args);
            scrCode_setcallreturns(fs, &args, SCR_MULTRET);
        }
        CheckMatch(ls, ')', '(', line);
        break;
    case '{':
        Constructor(ls, &args);
        break;
    case TK_STRING:
        CodeString(ls, &args, ls->t.seminfo.ts);
        Next(ls);
        break;
    default:
        scrLex_syntaxerror(ls, "function arguments expected");
    }
    const int base = f->info;
    int nparams;
    if (args.k == VCALL) {
        nparams = SCR_MULTRET;
    } else {
        if (args.k != VVOID)
            scrCode_exp2nextreg(fs, &args);
        // Function and arguments lie in consecutive registers. With base 5 and two arguments,
        // freereg is 8, so 8 - 6 = 2 and B becomes 3. For a method call, the object placed by
        // scrCode_self is counted as well.
        nparams = fs->freereg - (base + 1);
    }
    // B and C hold a count plus one, so C = 2 asks for one result. Callers change it later through
    // scrCode_setcallreturns.
    InitExp(f, VCALL, scrCode_codeABC(fs, OP_CALL, base, nparams + 1, 2));
    scrCode_fixline(fs, line);
    fs->freereg = base + 1;  // the call leaves one result (unless changed later)
}

void PrefixExp(LexState *ls, expdesc *v)
{
    switch (ls->t.token) {
    case '(': {
        const int line = ls->linenumber;
        Next(ls);
        Expr(ls, v);
        CheckMatch(ls, ')', '(', line);
        scrCode_dischargevars(ls->fs, v);
        return;
    }
    case TK_NAME:
        SingleVar(ls, v, true);
        return;
    default:
        scrLex_syntaxerror(ls, "unexpected symbol");
    }
}

// Reads a chain such as `a.b[c]:d(x)` from left to right. After each link, v describes the result
// so far and serves as the base of the next one.
void PrimaryExp(LexState *ls, expdesc *v)
{
    FuncState *fs = ls->fs;
    PrefixExp(ls, v);
    for (;;) {
        switch (ls->t.token) {
        case '.':
            Field(ls, v);
            break;
        case '[': {
            expdesc key;
            scrCode_exp2anyreg(fs, v);
            YIndex(ls, &key);
            scrCode_indexed(fs, v, &key);
            break;
        }
        case ':': {
            expdesc key;
            Next(ls);
            CheckName(ls, &key);
            scrCode_self(fs, v, &key);
            FuncArgs(ls, v);
            break;
        }
        case '(':
        case TK_STRING:
        case '{':
            scrCode_exp2nextreg(fs, v);
            FuncArgs(ls, v);
            break;
        default:
            return;
        }
    }
}

void SimpleExp(LexState *ls, expdesc *v)
{
    switch (ls->t.token) {
    case TK_NUMBER:
        InitExp(v, VK, scrCode_numberK(ls->fs, ls->t.seminfo.r));
        Next(ls);
        break;
    case TK_STRING:
        CodeString(ls, v, ls->t.seminfo.ts);
        Next(ls);
        break;
    case TK_NIL:
        InitExp(v, VNIL, 0);
        Next(ls);
        break;
    case TK_TRUE:
        InitExp(v, VTRUE, 0);
        Next(ls);
        break;
    case TK_FALSE:
        InitExp(v, VFALSE, 0);
        Next(ls);
        break;
    case '{':
        Constructor(ls, v);
        break;
    case TK_FUNCTION:
        Next(ls);
        Body(ls, v, false, ls->linenumber);
        break;
    default:
        PrimaryExp(ls, v);
        break;
    }
}

UnOpr GetUnOpr(int op)
{
    switch (op) {
    case TK_NOT:
        return OPR_NOT;
    case '-':
        return OPR_MINUS;
    default:
        return OPR_NOUNOPR;
    }
}

BinOpr GetBinOpr(int op)
{
    switch (op) {
    case '+':
        return OPR_ADD;
    case '-':
        return OPR_SUB;
    case '*':
        return OPR_MULT;
    case '/':
        return OPR_DIV;
    case '^':
        return OPR_POW;
    case TK_CONCAT:
        return OPR_CONCAT;
    case TK_NE:
        return OPR_NE;
    case TK_EQ:
        return OPR_EQ;
    case '<':
        return OPR_LT;
    case TK_LE:
        return OPR_LE;
    case '>':
        return OPR_GT;
    case TK_GE:
        return OPR_GE;
    case TK_AND:
        return OPR_AND;
    case TK_OR:
        return OPR_OR;
    default:
        return OPR_NOBINOPR;
    }
}

// Binding strengths, indexed by BinOpr, so the rows must keep the order of that enum. A left value
// above the right one makes an operator right associative: in `a..b..c` the inner call runs with
// limit 4, and 5 > 4 lets it take the second `..`. In `a-b-c`, 6 > 6 fails and the first
// subtraction is finished first.
const struct {
    uint8_t left;
    uint8_t right;
} kPriority[] = {
    {6, 6},  {6, 6}, {7, 7}, {7, 7},  // arithmetic
    {10, 9}, {5, 4},                  // power and concatenation (right associative)
    {3, 3},  {3, 3},                  // equality
    {3, 3},  {3, 3}, {3, 3}, {3, 3},  // order
    {2, 2},  {1, 1}                   // and, or
};
// Lies between multiplication (7) and power (10): `-x^2` negates the power, while `-x*y` negates x
// first.
constexpr int kUnaryPriority = 8;

// Precedence climbing: reads an operand, then takes operators that bind tighter than limit. It
// returns the first operator it did not take, still the current token, so the caller goes on from
// there.
BinOpr SubExpr(LexState *ls, expdesc *v, int limit)
{
    EnterLevel(ls);
    const UnOpr uop = GetUnOpr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        Next(ls);
        SubExpr(ls, v, kUnaryPriority);
        scrCode_prefix(ls->fs, uop, v);
    } else {
        SimpleExp(ls, v);
    }
    BinOpr op = GetBinOpr(ls->t.token);
    while (op != OPR_NOBINOPR && int(kPriority[op].left) > limit) {
        expdesc v2;
        Next(ls);
        // Must come before the right operand is parsed, so that the left one is prepared, or a
        // jump for `and` and `or` is emitted, ahead of the right operand's code.
        scrCode_infix(ls->fs, op, v);
        const BinOpr nextop = SubExpr(ls, &v2, int(kPriority[op].right));
        scrCode_posfix(ls->fs, op, v, &v2);
        op = nextop;
    }
    LeaveLevel(ls);
    return op;
}

// The limit -1 lies below every priority in the table, so any binary operator is accepted.
void Expr(LexState *ls, expdesc *v) { SubExpr(ls, v, -1); }

// ---- Statements ----

bool BlockFollow(int token)
{
    switch (token) {
    case TK_ELSE:
    case TK_ELSEIF:
    case TK_END:
    case TK_UNTIL:
    case TK_EOS:
        return true;
    default:
        return false;
    }
}

// The scope is not breakable, so a `break` inside looks further out for its loop.
void Block(LexState *ls)
{
    FuncState *fs = ls->fs;
    BlockCnt bl;
    EnterBlock(fs, &bl, false);
    Chunk(ls);
    LeaveBlock(fs);
}

// One target of a multiple assignment. The records sit in the recursive frames of Assignment and
// link back to the targets on their left.
struct LHS_assign {
    LHS_assign *prev;
    expdesc v;
};

// A local assigned after an indexed target that uses it as table or key: the earlier
// target works on a copy taken before any store.
void CheckConflict(LexState *ls, LHS_assign *lh, expdesc *v)
{
    FuncState *fs = ls->fs;
    // In `t[i], i = 1, 2` with t in register 0 and i in register 1, the first target has aux = 1.
    // It is redirected to the free register 2, and i is copied there. Constant keys start at 250
    // and cannot match a register. One copy serves all targets that conflict.
    const int extra = fs->freereg;
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k == VINDEXED) {
            if (lh->v.info == v->info) {
                conflict = true;
                lh->v.info = extra;
            }
            if (lh->v.aux == v->info) {
                conflict = true;
                lh->v.aux = extra;
            }
        }
    }
    if (conflict) {
        scrCode_codeABC(fs, OP_MOVE, fs->freereg, v->info, 0);
        scrCode_reserveregs(fs, 1);
    }
}

void Assignment(LexState *ls, LHS_assign *lh, int nvars)
{
    expdesc e;
    CheckCondition(ls, VLOCAL <= lh->v.k && lh->v.k <= VINDEXED, "syntax error");
    if (TestNext(ls, ',')) {
        // Each further target recurses once: the nesting limit bounds the chain.
        EnterLevel(ls);
        LHS_assign nv;
        nv.prev = lh;
        PrimaryExp(ls, &nv.v);
        if (nv.v.k == VLOCAL)
            CheckConflict(ls, lh, &nv.v);
        Assignment(ls, &nv, nvars + 1);
        LeaveLevel(ls);
    } else {
        Check(ls, '=');
        const int nexps = ExpList1(ls, &e);
        if (nexps != nvars) {
            AdjustAssign(ls, nvars, nexps, &e);
            // For `a, b = 1, 2, 3` one surplus value is on top. Lowering freereg by one leaves the
            // value for b in the highest used register.
            if (nexps > nvars)
                ls->fs->freereg -= nexps - nvars;  // drop the surplus values
        } else {
            scrCode_setcallreturns(ls->fs, &e, 1);
            // With matching counts the last value can go straight to the last target, without
            // passing through a temporary register.
            scrCode_storevar(ls->fs, &lh->v, &e);
            return;
        }
    }
    // Each frame stores the highest remaining value. The innermost target goes first, and storing
    // has to release the register, so that the frame to its left finds its own value on top.
    InitExp(&e, VNONRELOC, ls->fs->freereg - 1);
    scrCode_storevar(ls->fs, &lh->v, &e);
}

void Cond(LexState *ls, expdesc *v)
{
    Expr(ls, v);
    // Nil is turned into false, so a constant nil condition is handled as a false one. Afterwards
    // the true jumps are bound here, and v->f is left for the caller to patch.
    if (v->k == VNIL)
        v->k = VFALSE;
    scrCode_goiftrue(ls->fs, v);
    scrCode_patchtohere(ls->fs, v->t);
}

// The condition's code is moved behind the body, which saves a jump on every iteration.
void WhileStat(LexState *ls, int line)
{
    constexpr int kExtraExp = 5;  // what goiffalse may add to the condition
    Instruction codeexp[MAXEXPWHILE + kExtraExp];
    FuncState *fs = ls->fs;
    expdesc v;
    BlockCnt bl;
    Next(ls);
    // This jump, placed just before the condition, later leads the first entry over the body to
    // the moved condition.
    const int whileinit = scrCode_jump(fs);
    const int expinit = scrCode_getlabel(fs);
    Expr(ls, &v);
    // Constants in this kind are numbers and strings, all of which count as true.
    if (v.k == VK)
        v.k = VTRUE;
    const int lineexp = ls->linenumber;
    scrCode_goiffalse(fs, &v);
    // Jumps still waiting for the next instruction are false exits. They are moved to v.f, because
    // once the condition is cut out, the next instruction will be the start of the body.
    scrCode_concat(fs, &v.f, fs->jpc);
    fs->jpc = NO_JUMP;
    const int sizeexp = fs->pc - expinit;
    // Checked before the copy, so the buffer cannot overflow.
    if (sizeexp > MAXEXPWHILE)
        scrLex_syntaxerror(ls, "`while' condition too complex");
    for (int i = 0; i < sizeexp; i++)
        codeexp[i] = fs->f->code[expinit + i];
    // Drops the condition from the code; the body is written over its old place.
    fs->pc = expinit;
    EnterBlock(fs, &bl, true);
    Check(ls, TK_DO);
    const int blockinit = scrCode_getlabel(fs);
    Block(ls);
    scrCode_patchtohere(fs, whileinit);
    // The lists hold instruction positions, which must follow the move. If the condition began at
    // 10 and is emitted again at 20, both heads grow by 10.
    if (v.t != NO_JUMP)
        v.t += fs->pc - expinit;
    if (v.f != NO_JUMP)
        v.f += fs->pc - expinit;
    for (int i = 0; i < sizeexp; i++)
        scrCode_code(fs, codeexp[i], lineexp);
    CheckMatch(ls, TK_END, TK_WHILE, line);
    LeaveBlock(fs);
    // A true condition jumps back to the body; false exits go behind the loop, where the breaks
    // land too.
    scrCode_patchlist(fs, v.t, blockinit);
    scrCode_patchtohere(fs, v.f);
}

void RepeatStat(LexState *ls, int line)
{
    FuncState *fs = ls->fs;
    const int repeat_init = scrCode_getlabel(fs);
    expdesc v;
    BlockCnt bl;
    EnterBlock(fs, &bl, true);
    Next(ls);
    Block(ls);
    CheckMatch(ls, TK_UNTIL, TK_REPEAT, line);
    // Block has already ended the body's scope, so the condition cannot see locals declared in the
    // body.
    Cond(ls, &v);
    scrCode_patchlist(fs, v.f, repeat_init);
    LeaveBlock(fs);
}

void Exp1(LexState *ls)
{
    expdesc e;
    Expr(ls, &e);
    scrCode_exp2nextreg(ls->fs, &e);
}

void ForBody(LexState *ls, int base, int line, int nvars, bool isnum)
{
    BlockCnt bl;
    FuncState *fs = ls->fs;
    // The loop variables become active before the breakable block opens, so they belong to the
    // scope from ForStat. If one is captured, its OP_CLOSE comes once, behind the loop, where
    // breaks pass as well.
    AdjustLocalVars(ls, nvars);
    Check(ls, TK_DO);
    EnterBlock(fs, &bl, true);
    const int prep = scrCode_getlabel(fs);
    Block(ls);
    // The instruction just before the body is the jump or OP_TFORPREP from the caller. Nothing may
    // be emitted between that instruction and the label.
    scrCode_patchtohere(fs, prep - 1);
    // Of the nvars locals, two are hidden in a generic loop, so `for k, v` has nvars = 4 and C =
    // 1: the number of names beyond the first. The jump back is a separate instruction there,
    // while OP_FORLOOP carries its own.
    const int endfor =
        isnum ? scrCode_codeAsBx(fs, OP_FORLOOP, base, NO_JUMP) : scrCode_codeABC(fs, OP_TFORLOOP, base, 0, nvars - 3);
    scrCode_fixline(fs, line);
    scrCode_patchlist(fs, isnum ? endfor : scrCode_jump(fs), prep);
    LeaveBlock(fs);
}

void ForNum(LexState *ls, TString *varname, int line)
{
    FuncState *fs = ls->fs;
    const int base = fs->freereg;
    NewLocalVar(ls, varname, 0);
    NewLocalVarStr(ls, "(for limit)", 1);
    NewLocalVarStr(ls, "(for step)", 2);
    Check(ls, '=');
    Exp1(ls);  // initial value
    Check(ls, ',');
    Exp1(ls);  // limit
    if (TestNext(ls, ',')) {
        Exp1(ls);  // step
    } else {
        scrCode_codeABx(fs, OP_LOADK, fs->freereg, scrCode_numberK(fs, 1));
        scrCode_reserveregs(fs, 1);
    }
    // One step is taken off beforehand, because the loop is entered at OP_FORLOOP, which advances
    // the variable. For `for i = 1, 10, 2` the register starts at -1 and the first turn sees 1.
    scrCode_codeABC(fs, OP_SUB, fs->freereg - 3, fs->freereg - 3, fs->freereg - 1);
    scrCode_jump(fs);
    ForBody(ls, base, line, 3, true);
}

void ForList(LexState *ls, TString *indexname)
{
    FuncState *fs = ls->fs;
    expdesc e;
    int nvars = 0;
    const int base = fs->freereg;
    NewLocalVarStr(ls, "(for generator)", nvars++);
    NewLocalVarStr(ls, "(for state)", nvars++);
    NewLocalVar(ls, indexname, nvars++);
    while (TestNext(ls, ','))
        NewLocalVar(ls, StrCheckName(ls), nvars++);
    Check(ls, TK_IN);
    const int line = ls->linenumber;
    // The hidden pair and the names are filled like a local declaration: `for k, v in f()` asks
    // the call for four results.
    AdjustAssign(ls, nvars, ExpList1(ls, &e), &e);
    scrCode_checkstack(fs, 3);  // room to call the generator
    scrCode_codeAsBx(fs, OP_TFORPREP, base, NO_JUMP);
    ForBody(ls, base, line, nvars, false);
}

void ForStat(LexState *ls, int line)
{
    FuncState *fs = ls->fs;
    BlockCnt bl;
    EnterBlock(fs, &bl, false);  // scope of the control variables
    Next(ls);
    TString *varname = StrCheckName(ls);
    switch (ls->t.token) {
    case '=':
        ForNum(ls, varname, line);
        break;
    case ',':
    case TK_IN:
        ForList(ls, varname);
        break;
    default:
        scrLex_syntaxerror(ls, "`=' or `in' expected");
    }
    CheckMatch(ls, TK_END, TK_FOR, line);
    LeaveBlock(fs);
}

void TestThenBlock(LexState *ls, expdesc *v)
{
    Next(ls);  // IF or ELSEIF
    Cond(ls, v);
    Check(ls, TK_THEN);
    Block(ls);
}

void IfStat(LexState *ls, int line)
{
    FuncState *fs = ls->fs;
    expdesc v;
    int escapelist = NO_JUMP;
    TestThenBlock(ls, &v);
    while (ls->t.token == TK_ELSEIF) {
        // Each finished branch jumps to the end before the next test is compiled; the false exits
        // of the previous condition land right behind that jump.
        scrCode_concat(fs, &escapelist, scrCode_jump(fs));
        scrCode_patchtohere(fs, v.f);
        TestThenBlock(ls, &v);
    }
    if (ls->t.token == TK_ELSE) {
        scrCode_concat(fs, &escapelist, scrCode_jump(fs));
        scrCode_patchtohere(fs, v.f);
        Next(ls);  // after the patch, for the line information
        Block(ls);
    } else {
        // Without an else, a failed last condition goes to the same place as the finished
        // branches.
        scrCode_concat(fs, &escapelist, v.f);
    }
    scrCode_patchtohere(fs, escapelist);
    CheckMatch(ls, TK_END, TK_IF, line);
}

void LocalFunc(LexState *ls)
{
    expdesc v, b;
    FuncState *fs = ls->fs;
    NewLocalVar(ls, StrCheckName(ls), 0);
    InitExp(&v, VLOCAL, fs->freereg);
    scrCode_reserveregs(fs, 1);
    // Active before the body is parsed, so the function can call itself by name.
    AdjustLocalVars(ls, 1);
    Body(ls, &b, false, ls->linenumber);
    scrCode_storevar(fs, &v, &b);
    GetLocVar(fs, fs->nactvar - 1).startpc = fs->pc;  // debug information sees it from here
}

void LocalStat(LexState *ls)
{
    int nvars = 0;
    int nexps;
    expdesc e;
    do {
        NewLocalVar(ls, StrCheckName(ls), nvars++);
    } while (TestNext(ls, ','));
    if (TestNext(ls, '=')) {
        nexps = ExpList1(ls, &e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    AdjustAssign(ls, nvars, nexps, &e);
    // Activated after the values are parsed, so in `local x = x` the right side still means an
    // outer x.
    AdjustLocalVars(ls, nvars);
}

bool FuncName(LexState *ls, expdesc *v)
{
    bool needself = false;
    SingleVar(ls, v, true);
    while (ls->t.token == '.')
        Field(ls, v);
    if (ls->t.token == ':') {
        needself = true;
        Field(ls, v);
    }
    return needself;
}

void FuncStat(LexState *ls, int line)
{
    expdesc v, b;
    Next(ls);
    const bool needself = FuncName(ls, &v);
    Body(ls, &b, needself, line);
    scrCode_storevar(ls->fs, &v, &b);
    scrCode_fixline(ls->fs, line);  // the definition happens on the line of `function'
}

void ExprStat(LexState *ls)
{
    FuncState *fs = ls->fs;
    LHS_assign v;
    PrimaryExp(ls, &v.v);
    if (v.v.k == VCALL) {
        scrCode_setcallreturns(fs, &v.v, 0);  // a call statement keeps no result
    } else {
        v.prev = nullptr;
        Assignment(ls, &v, 1);
    }
}

void RetStat(LexState *ls)
{
    FuncState *fs = ls->fs;
    expdesc e;
    int first, nret;
    Next(ls);
    if (BlockFollow(ls->t.token) || ls->t.token == ';') {
        first = nret = 0;
    } else {
        nret = ExpList1(ls, &e);
        if (e.k == VCALL) {
            scrCode_setcallreturns(fs, &e, SCR_MULTRET);
            if (nret == 1) {  // a tail call
                Instruction &i = getcode(fs, &e);
                // Swaps the opcode in the low six bits and keeps the operands of the call. An
                // OP_RETURN still follows below.
                i = (i & ~Instruction(0x3F)) | Instruction(OP_TAILCALL);
            }
            // A statement starts with freereg equal to nactvar, so the values of the list begin at
            // that register.
            first = fs->nactvar;
            nret = SCR_MULTRET;
        } else if (nret == 1) {
            // A single value may be returned from wherever it already lies, so `return x` for a
            // local needs no copy.
            first = scrCode_exp2anyreg(fs, &e);
        } else {
            scrCode_exp2nextreg(fs, &e);
            first = fs->nactvar;
        }
    }
    scrCode_codeABC(fs, OP_RETURN, first, nret + 1, 0);
}

void BreakStat(LexState *ls)
{
    FuncState *fs = ls->fs;
    BlockCnt *bl = fs->bl;
    bool upval = false;
    Next(ls);
    while (bl && !bl->isbreakable) {
        // Collects captures from the blocks inside the loop, since the break jumps over the
        // OP_CLOSE at their ends and must close those locals itself.
        upval |= bl->upval;
        bl = bl->previous;
    }
    if (!bl)
        scrLex_syntaxerror(ls, "no loop to break");
    if (upval)
        scrCode_codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    scrCode_concat(fs, &bl->breaklist, scrCode_jump(fs));
}

// Returns true for a statement that must be the last of its block.
bool Statement(LexState *ls)
{
    // Noted before any token is consumed, so messages about a missing `end` give the line where
    // the statement began.
    const int line = ls->linenumber;
    switch (ls->t.token) {
    case TK_IF:
        IfStat(ls, line);
        return false;
    case TK_WHILE:
        WhileStat(ls, line);
        return false;
    case TK_DO:
        Next(ls);
        Block(ls);
        CheckMatch(ls, TK_END, TK_DO, line);
        return false;
    case TK_FOR:
        ForStat(ls, line);
        return false;
    case TK_REPEAT:
        RepeatStat(ls, line);
        return false;
    case TK_FUNCTION:
        FuncStat(ls, line);
        return false;
    case TK_LOCAL:
        Next(ls);
        if (TestNext(ls, TK_FUNCTION))
            LocalFunc(ls);
        else
            LocalStat(ls);
        return false;
    case TK_RETURN:
        RetStat(ls);
        return true;
    case TK_BREAK:
        BreakStat(ls);
        return true;
    default:
        ExprStat(ls);
        return false;
    }
}

void Chunk(LexState *ls)
{
    bool islast = false;
    EnterLevel(ls);
    // Nothing may follow `return` or `break` in a block: the loop stops, and the caller then
    // reports whatever stands in place of its closing token.
    while (!islast && !BlockFollow(ls->t.token)) {
        islast = Statement(ls);
        TestNext(ls, ';');
        // Temporaries of the statement are dropped here, which restores the rule that the next
        // statement builds on.
        ls->fs->freereg = ls->fs->nactvar;
    }
    LeaveLevel(ls);
}

}  // namespace

// Compiles a whole chunk as a function without parameters and returns its prototype. FuncState and
// LexState are local to the call. Next must run once before Chunk, to load the first token.
Proto *scrParse_chunk(scr_State *L, ChunkInput *z)
{
    LexState lexstate(L);
    FuncState funcstate;
    lexstate.nestlevel = 0;
    scrLex_setinput(L, &lexstate, z, scrString_new(L, z->name));
    OpenFunc(&lexstate, &funcstate);
    Next(&lexstate);
    Chunk(&lexstate);
    // Chunk also stops at tokens such as a stray `end`, so reaching the end of the input has to be
    // checked separately.
    CheckCondition(&lexstate, lexstate.t.token == TK_EOS, "<eof> expected");
    CloseFunc(&lexstate);
    return funcstate.f;
}
