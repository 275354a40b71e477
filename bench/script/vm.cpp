// Virtual machine throughput on hand-built prototypes: float additions in a numeric for
// loop, recursive calls (fib) and table writes and reads through the array part.
#include <benchmark/benchmark.h>

#include <vector>

#include "script/allocation.h"
#include "script/call.h"
#include "script/function.h"
#include "script/opcodes.h"
#include "script/state.h"
#include "script/string_table.h"

namespace {

// Operands below MAXSTACK name registers and those from MAXSTACK up name constants, so constant 3
// is passed as MAXSTACK + 3.
constexpr int RK(int k) { return MAXSTACK + k; }

// A function prototype from code and number/string constants (no nested functions).
struct Program {
    std::vector<Instruction> code;
    std::vector<float> numbers;
    std::vector<const char *> strings;  // constants after the numbers
    int numparams = 0;
    // Must cover the highest register used; TableLoop, the widest program here, reaches register
    // 5.
    int maxstack = 16;

    int Num(float n)
    {
        numbers.push_back(n);
        return int(numbers.size()) - 1;
    }
    int Str(const char *s)
    {
        strings.push_back(s);
        return int(numbers.size() + strings.size()) - 1;  // valid once all numbers are added
    }
    int Emit(Instruction i)
    {
        code.push_back(i);
        return int(code.size()) - 1;
    }
    // A jump counts from the instruction after it. In AdditionLoop the JMP at 5 to the FORLOOP at
    // 7 stores 1, and the FORLOOP back to the body at 6 stores -2.
    void Jump(int pc, int target) { SETARG_sBx(&code[size_t(pc)], target - (pc + 1)); }

    // Builds a new prototype and closure on each call and leaves the closure on top of the stack;
    // the Program is unchanged, so it can be pushed again for the next run.
    void Push(scr_State *L) const
    {
        Proto *f = scrFunc_newproto(L);
        scrCount_incref(f);
        f->source = scrString_new(L, "=bench");
        scrCount_incref(f->source);
        f->numparams = uint8_t(numparams);
        f->maxstacksize = uint8_t(maxstack);
        f->sizecode = int(code.size());
        f->code = scrAlloc_newvector<Instruction>(L, f->sizecode);
        for (size_t i = 0; i < code.size(); i++)
            f->code[i] = code[i];
        f->sizek = int(numbers.size() + strings.size());
        f->k = scrAlloc_newvector<TValue>(L, f->sizek);
        // Gives each slot a valid value before the setters below write to it and before
        // scrString_new allocates with the array half filled.
        for (int i = 0; i < f->sizek; i++)
            setnilraw(&f->k[i]);
        for (size_t i = 0; i < numbers.size(); i++)
            setnvalue(L, &f->k[i], numbers[i]);
        for (size_t i = 0; i < strings.size(); i++)
            setgcvalue(L, &f->k[numbers.size() + i], scrString_new(L, strings[i]));
        LClosure *cl = scrFunc_newLclosure(L, 0, gt(L));
        // The count taken right after scrFunc_newproto is not dropped, so it now stands for the
        // closure's hold on f.
        cl->p = f;
        scrCall_pushobject(L, ObjectBits(cl));
    }
};

// for i = 1, n do sum = sum + 1.5 end
Program AdditionLoop(float n)
{
    Program p;
    const int k0 = p.Num(0), k1 = p.Num(1), kn = p.Num(n), kadd = p.Num(1.5f);
    p.Emit(CREATE_ABx(OP_LOADK, 0, k0));
    p.Emit(CREATE_ABx(OP_LOADK, 1, k1));
    p.Emit(CREATE_ABx(OP_LOADK, 2, kn));
    p.Emit(CREATE_ABx(OP_LOADK, 3, k1));
    // FORLOOP adds the step before it tests, so the index starts one step low (1 - 1 = 0) and the
    // jump below enters at the FORLOOP, which makes it 1 and compares it with n. Index, limit and
    // step must sit in registers 1, 2 and 3 in that order.
    p.Emit(CREATE_ABC(OP_SUB, 1, 1, 3));
    const int jmp = p.Emit(CREATE_AsBx(OP_JMP, 0, 0));
    const int body = p.Emit(CREATE_ABC(OP_ADD, 0, 0, RK(kadd)));
    const int loop = p.Emit(CREATE_AsBx(OP_FORLOOP, 1, 0));
    p.Jump(jmp, loop);
    p.Jump(loop, body);
    p.Emit(CREATE_ABC(OP_RETURN, 0, 2, 0));
    return p;
}

// function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end
Program Fib()
{
    Program p;
    p.numparams = 1;
    const int k1 = p.Num(1), k2 = p.Num(2), kfib = p.Str("fib");
    // With A = 0 a true comparison skips the next instruction: n < 2 skips the jump and returns n,
    // otherwise the jump passes over the return to the first GETGLOBAL.
    p.Emit(CREATE_ABC(OP_LT, 0, 0, RK(k2)));
    p.Emit(CREATE_AsBx(OP_JMP, 0, 1));
    p.Emit(CREATE_ABC(OP_RETURN, 0, 2, 0));
    p.Emit(CREATE_ABx(OP_GETGLOBAL, 1, kfib));
    p.Emit(CREATE_ABC(OP_SUB, 2, 0, RK(k1)));
    // One argument and one result, each coded as its count plus one. The result replaces the
    // function in register 1, out of reach of the second call, which is built from register 2 up.
    p.Emit(CREATE_ABC(OP_CALL, 1, 2, 2));
    p.Emit(CREATE_ABx(OP_GETGLOBAL, 2, kfib));
    p.Emit(CREATE_ABC(OP_SUB, 3, 0, RK(k2)));
    p.Emit(CREATE_ABC(OP_CALL, 2, 2, 2));
    p.Emit(CREATE_ABC(OP_ADD, 1, 1, 2));
    p.Emit(CREATE_ABC(OP_RETURN, 1, 2, 0));
    return p;
}

// t = {}; for i = 1, n do t[i] = i end; for i = 1, n do sum = sum + t[i] end
Program TableLoop(float n)
{
    Program p;
    const int k0 = p.Num(0), k1 = p.Num(1), kn = p.Num(n);
    // Created with no preset size, so the first pass also times the table's growth.
    p.Emit(CREATE_ABC(OP_NEWTABLE, 0, 0, 0));
    p.Emit(CREATE_ABx(OP_LOADK, 1, k0));  // sum
    // Both passes keep index, limit and step in registers 2, 3 and 4; register 5 holds the value
    // read in the second.
    for (int pass = 0; pass < 2; pass++) {
        p.Emit(CREATE_ABx(OP_LOADK, 2, k1));
        p.Emit(CREATE_ABx(OP_LOADK, 3, kn));
        p.Emit(CREATE_ABx(OP_LOADK, 4, k1));
        p.Emit(CREATE_ABC(OP_SUB, 2, 2, 4));
        const int jmp = p.Emit(CREATE_AsBx(OP_JMP, 0, 0));
        int body;
        if (pass == 0) {
            body = p.Emit(CREATE_ABC(OP_SETTABLE, 0, 2, 2));
        } else {
            body = p.Emit(CREATE_ABC(OP_GETTABLE, 5, 0, 2));
            p.Emit(CREATE_ABC(OP_ADD, 1, 1, 5));
        }
        const int loop = p.Emit(CREATE_AsBx(OP_FORLOOP, 2, 0));
        p.Jump(jmp, loop);
        p.Jump(loop, body);
    }
    p.Emit(CREATE_ABC(OP_RETURN, 1, 2, 0));
    return p;
}

void BM_FloatAdditionLoop(benchmark::State &state)
{
    scr_State *L = scr_open();
    // 1e7 is below 2^24 (16,777,216), up to which a float holds every whole number, so a float
    // index still advances by exactly 1.
    const Program p = AdditionLoop(1e7f);
    for (auto _ : state) {
        p.Push(L);
        if (scr_pcall(L, 0, 1, 0) != 0)
            state.SkipWithError(scr_tostring(L, -1));
        benchmark::DoNotOptimize(scr_tonumber(L, -1));
        scr_settop(L, 0);
    }
    state.counters["additions/s"] = benchmark::Counter(1e7 * double(state.iterations()), benchmark::Counter::kIsRate);
    scr_close(L);
}
BENCHMARK(BM_FloatAdditionLoop)->Unit(benchmark::kMillisecond);

void BM_RecursiveFib(benchmark::State &state)
{
    scr_State *L = scr_open();
    const Program p = Fib();
    // The key goes below the value for scr_settable. The closure's globals are gt(L), so the
    // GETGLOBAL in its recursive calls finds this entry.
    scr_pushstring(L, "fib");
    p.Push(L);
    scr_settable(L, SCR_GLOBALSINDEX);
    const int n = int(state.range(0));
    // Both start at 1 for fib(1) and fib(0), which return at once; then k = 2 gives 3, k = 3 gives
    // 5, and k = 25 gives 242,785.
    double callsPerRun = 1, previous = 1;  // calls made by fib(k): 1 + calls(k-1) + calls(k-2)
    for (int k = 2; k <= n; k++) {
        const double c = 1 + callsPerRun + previous;
        previous = callsPerRun;
        callsPerRun = c;
    }
    double calls = 0;
    for (auto _ : state) {
        scr_pushstring(L, "fib");
        scr_gettable(L, SCR_GLOBALSINDEX);
        scr_pushnumber(L, scr_Number(n));
        if (scr_pcall(L, 1, 1, 0) != 0)
            state.SkipWithError(scr_tostring(L, -1));
        benchmark::DoNotOptimize(scr_tonumber(L, -1));
        calls += callsPerRun;
        scr_settop(L, 0);
    }
    state.counters["calls/s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    scr_close(L);
}
BENCHMARK(BM_RecursiveFib)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_TableWriteRead(benchmark::State &state)
{
    scr_State *L = scr_open();
    const float n = 1e6f;
    const Program p = TableLoop(n);
    for (auto _ : state) {
        p.Push(L);
        if (scr_pcall(L, 0, 1, 0) != 0)
            state.SkipWithError(scr_tostring(L, -1));
        benchmark::DoNotOptimize(scr_tonumber(L, -1));
        scr_settop(L, 0);
    }
    // Each index is written once and read once: 2,000,000 accesses per run.
    state.counters["accesses/s"] =
        benchmark::Counter(2.0 * n * double(state.iterations()), benchmark::Counter::kIsRate);
    scr_close(L);
}
BENCHMARK(BM_TableWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
