// Arbitrary bytes become a tree of function prototypes; those the code checker accepts are
// run under an instruction budget and a memory budget. Checked code must never crash the
// virtual machine or read or write outside its stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/support/script_budget.h"
#include "script/allocation.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/string_table.h"

namespace {

// Turns input bytes into a tree of prototypes, checks the whole tree and runs its root as a
// closure without upvalues. Reader feeds BuildProto, which draws the fields in a fixed order. Past
// the end of the input Reader yields zeros, so even an empty input gives a complete prototype with
// one instruction. BuildAndRun does this work inside scr_cpcall and reaches the Reader through
// Input.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint32_t Word()
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; i++)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
};

// Depths 0 and 1 may have up to two children, so a tree holds at most 1 + 2 + 4 = 7 prototypes.
Proto *BuildProto(scr_State *L, Reader &r, int depth, TString *source)
{
    Proto *f = scrFunc_newproto(L);
    scrCount_incref(f);
    f->source = source;
    scrCount_incref(source);
    f->maxstacksize = uint8_t(r.Byte() % 252);
    f->numparams = uint8_t(r.Byte() % 8);
    f->is_vararg = r.Byte() & 1;
    f->nups = depth == 0 ? 0 : uint8_t(r.Byte() % 4);
    const int nk = r.Byte() % 8;
    f->k = scrAlloc_newvector<TValue>(L, nk);
    for (int i = 0; i < nk; i++)
        setnilraw(&f->k[i]);
    // The size is set once the slots hold nil, so the array never counts a slot that is still
    // unset while strings are created below.
    f->sizek = nk;
    for (int i = 0; i < nk; i++) {
        const uint8_t type = r.Byte() % 3;
        if (type == 1) {
            const uint32_t bits = r.Word();
            float n;
            std::memcpy(&n, &bits, sizeof n);
            setnvalue(L, &f->k[i], n);
        } else if (type == 2) {
            char text[8];
            const int len = r.Byte() % 8;
            for (int j = 0; j < len; j++)
                text[j] = char(r.Byte());
            setgcvalue(L, &f->k[i], scrString_newlstr(L, text, size_t(len)));
        }
    }
    const int np = depth < 2 ? r.Byte() % 3 : 0;
    f->p = scrAlloc_newvector<Proto *>(L, np);
    for (int i = 0; i < np; i++)
        f->p[i] = nullptr;
    f->sizep = np;
    for (int i = 0; i < np; i++)
        f->p[i] = BuildProto(L, r, depth + 1, source);
    const int ncode = 1 + r.Byte() % 64;
    f->code = scrAlloc_newvector<Instruction>(L, ncode);
    f->sizecode = ncode;
    for (int i = 0; i < ncode; i++)
        f->code[i] = r.Word();
    return f;
}

bool CheckAll(const Proto *f)
{
    if (!scrDebug_checkcode(f))
        return false;
    for (int i = 0; i < f->sizep; i++)
        if (!CheckAll(f->p[i]))
            return false;
    return true;
}

// Points at a local of the entry function, so it is valid only during the scr_cpcall that follows
// its assignment.
Reader *Input;

int BuildAndRun(scr_State *L)
{
    TString *source = scrString_new(L, "=fuzz");
    Proto *f = BuildProto(L, *Input, 0, source);
    if (!CheckAll(f))
        return 0;
    LClosure *cl = scrFunc_newLclosure(L, 0, gt(L));
    cl->p = f;
    scrCall_pushobject(L, ObjectBits(cl));
    // The hook fires after 5000 instructions and raises an error that ends the scr_pcall below, so
    // an endless loop stops. The call's result is dropped: a runtime error is an accepted outcome.
    scr_sethook(
        L, [](scr_State *L1, scr_Debug *) { scrDebug_runerror(L1, "instruction budget"); }, SCR_MASKCOUNT, 5000);
    scr_pcall(L, 0, SCR_MULTRET, 0);
    scr_sethook(L, nullptr, 0, 0);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Declared before the state because the allocator uses it until scr_close returns.
    fuzz_support::ScriptMemoryBudget budget;
    budget.totalLimit = size_t(128) << 20;  // bounds the memory handed out over the whole run too
    scr_State *L = scr_open(fuzz_support::ScriptBudgetAlloc, &budget);
    if (L == nullptr)
        return 0;
    Reader r{data, size};
    Input = &r;
    scr_cpcall(L, BuildAndRun, nullptr);
    ScriptCollectGarbage(L);
    scr_close(L);
    return 0;
}
