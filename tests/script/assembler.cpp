/*
 * Gathers the parts of a hand-written bytecode function and turns them into a prototype or a
 * closure that tests can run. Setters return the assembler so that calls chain, while adding a
 * constant, an instruction or a nested function returns the index that later instructions or
 * patches use. No script state is touched until Build, which copies the parts into a new Proto and
 * calls itself for nested functions. Build leaves the assembler unchanged, and its caller must
 * take over the one hold on the result; Push does so by giving it to a closure.
 */
#include "tests/script/assembler.h"

#include "script/allocation.h"
#include "script/call.h"
#include "script/function.h"
#include "script/string_table.h"

ScriptAsm::ScriptAsm(int numparams, bool vararg) : numparams_(numparams), vararg_(vararg) {}

ScriptAsm &ScriptAsm::Source(const std::string &name)
{
    source_ = name;
    return *this;
}
ScriptAsm &ScriptAsm::MaxStack(int n)
{
    maxstack_ = n;
    return *this;
}
ScriptAsm &ScriptAsm::LineDefined(int line)
{
    lineDefined_ = line;
    return *this;
}
// The count and the names are independent: n becomes nups, while the names alone set the size of
// the prototype's name array.
ScriptAsm &ScriptAsm::Upvalues(int n, std::vector<std::string> names)
{
    nups_ = n;
    upnames_ = std::move(names);
    return *this;
}
ScriptAsm &ScriptAsm::NoLines()
{
    lines_ = false;
    return *this;
}

// Equal constants share a slot: K(1), K("x"), K(1) gives 0, 1, 0. A NaN equals nothing, so each
// one gets a new slot.
int ScriptAsm::K(scr_Number n)
{
    for (size_t i = 0; i < k_.size(); i++)
        if (k_[i].type == SCR_TNUMBER && k_[i].n == n)
            return int(i);
    k_.push_back({SCR_TNUMBER, n, {}});
    return int(k_.size()) - 1;
}
int ScriptAsm::K(const std::string &s)
{
    // The type is compared first because number and nil entries also carry a string member, which
    // is empty.
    for (size_t i = 0; i < k_.size(); i++)
        if (k_[i].type == SCR_TSTRING && k_[i].s == s)
            return int(i);
    k_.push_back({SCR_TSTRING, 0, s});
    return int(k_.size()) - 1;
}
int ScriptAsm::KNil()
{
    for (size_t i = 0; i < k_.size(); i++)
        if (k_[i].type == SCR_TNIL)
            return int(i);
    k_.push_back({SCR_TNIL, 0, {}});
    return int(k_.size()) - 1;
}

int ScriptAsm::Raw(Instruction i, int line)
{
    if (line != 0)
        lastLine_ = line;
    code_.push_back(i);
    lineinfo_.push_back(lastLine_);
    return int(code_.size()) - 1;
}
int ScriptAsm::ABC(OpCode op, int a, int b, int c, int line) { return Raw(CREATE_ABC(op, a, b, c), line); }
int ScriptAsm::ABx(OpCode op, int a, int bx, int line) { return Raw(CREATE_ABx(op, a, bx), line); }
int ScriptAsm::AsBx(OpCode op, int a, int sbx, int line) { return Raw(CREATE_AsBx(op, a, sbx), line); }

// Offsets count from the instruction after the jump: from 2 to 6 stores 3, and from 6 back to 2
// stores -5.
void ScriptAsm::JumpTo(int pc, int target) { SETARG_sBx(&code_[size_t(pc)], target - (pc + 1)); }

void ScriptAsm::Local(const std::string &name, int startpc, int endpc) { locals_.push_back({name, startpc, endpc}); }

int ScriptAsm::Nested(ScriptAsm child)
{
    nested_.push_back(std::move(child));
    return int(nested_.size()) - 1;
}

namespace {
TString *HeldString(scr_State *L, const std::string &s)
{
    TString *ts = scrString_newlstr(L, s.data(), s.size());
    // The hold is taken at once and passes to the prototype field that stores the pointer.
    scrCount_incref(ts);
    return ts;
}
}  // namespace

Proto *ScriptAsm::Build(scr_State *L, TString *parentSource) const
{
    Proto *f = scrFunc_newproto(L);
    scrCount_incref(f);  // held while it is filled
    // A nested function shares its parent's string under a hold of its own, and its own source_ is
    // ignored.
    if (parentSource != nullptr) {
        f->source = parentSource;
        scrCount_incref(parentSource);
    } else {
        f->source = HeldString(L, source_);
    }
    f->lineDefined = lineDefined_;
    f->nups = uint8_t(nups_);
    f->numparams = uint8_t(numparams_);
    f->is_vararg = vararg_ ? 1 : 0;
    f->maxstacksize = uint8_t(maxstack_);
    f->code = scrAlloc_newvector<Instruction>(L, int(code_.size()));
    f->sizecode = int(code_.size());
    for (size_t i = 0; i < code_.size(); i++)
        f->code[i] = code_[i];
    if (lines_) {
        f->lineinfo = scrAlloc_newvector<int>(L, int(lineinfo_.size()));
        f->sizelineinfo = int(lineinfo_.size());
        for (size_t i = 0; i < lineinfo_.size(); i++)
            f->lineinfo[i] = lineinfo_[i];
    }
    f->k = scrAlloc_newvector<TValue>(L, int(k_.size()));
    // Every slot is made nil before sizek announces the array, so no unset value is visible while
    // the strings below are created. KNil entries simply stay nil.
    for (size_t i = 0; i < k_.size(); i++)
        setnilraw(&f->k[i]);
    f->sizek = int(k_.size());
    for (size_t i = 0; i < k_.size(); i++) {
        if (k_[i].type == SCR_TNUMBER)
            setnvalue(L, &f->k[i], k_[i].n);
        if (k_[i].type == SCR_TSTRING) {
            TString *ts = scrString_newlstr(L, k_[i].s.data(), k_[i].s.size());
            setgcvalue(L, &f->k[i], ts);
        }
    }
    f->locvars = scrAlloc_newvector<LocVar>(L, int(locals_.size()));
    // Blank entries come before the size here too, because HeldString allocates while the array is
    // only partly filled.
    for (size_t i = 0; i < locals_.size(); i++)
        f->locvars[i] = {nullptr, 0, 0};
    f->sizelocvars = int(locals_.size());
    for (size_t i = 0; i < locals_.size(); i++)
        f->locvars[i] = {HeldString(L, locals_[i].name), locals_[i].startpc, locals_[i].endpc};
    f->upvalues = scrAlloc_newvector<TString *>(L, int(upnames_.size()));
    for (size_t i = 0; i < upnames_.size(); i++)
        f->upvalues[i] = nullptr;
    f->sizeupvalues = int(upnames_.size());
    for (size_t i = 0; i < upnames_.size(); i++)
        f->upvalues[i] = HeldString(L, upnames_[i]);
    f->p = scrAlloc_newvector<Proto *>(L, int(nested_.size()));
    // Null children first: each nested Build allocates while later entries are still unfilled.
    for (size_t i = 0; i < nested_.size(); i++)
        f->p[i] = nullptr;
    f->sizep = int(nested_.size());
    for (size_t i = 0; i < nested_.size(); i++) {
        f->p[i] = nested_[i].Build(L, f->source);  // the parent takes over Build's hold
    }
    return f;
}

void ScriptAsm::Push(scr_State *L) const
{
    Proto *f = Build(L);
    // The closure gets no upvalues, and the thread's globals become its environment.
    LClosure *cl = scrFunc_newLclosure(L, 0, gt(L));
    cl->p = f;  // takes over the hold Build took
    scrCall_pushobject(L, ObjectBits(cl));
}
