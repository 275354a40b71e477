// A million calls of a bound game-object method from a script, beside a million calls of a
// script function and of a script method found through a metatable: the cost of the class
// binder's lookup through `_funcs`, the live-object check and the argument reads.
#include <benchmark/benchmark.h>

#include <cstring>

#include "framework/binder/script_binder.h"
#include "script/auxlib.h"
#include "script/libraries.h"

namespace {

class CBenchCounter : public IObject {
public:
    static const char *GetScriptTypeName() { return "CBenchCounter*"; }
    static void BindScript()
    {
        CScriptBinder *const binder = CScriptBinder::GetInstance();
        binder->CreateClassTable(GetScriptTypeName());
        binder->AddMethod<CBenchCounter>(GetScriptTypeName(), &CBenchCounter::Add, "Add");
    }
    void Add(int amount) { count += amount; }
    long count = 0;
};

class CBenchChild : public CBenchCounter {
public:
    static const char *GetScriptTypeName() { return "CBenchChild*"; }
    static void BindScript()
    {
        CScriptBinder *const binder = CScriptBinder::GetInstance();
        binder->CreateClassTable(GetScriptTypeName());
        binder->LinkBase(GetScriptTypeName(), CBenchCounter::GetScriptTypeName());
    }
};

const CScriptTypeRegistration g_counter(CBenchCounter::GetScriptTypeName(), CBenchCounter::BindScript);
const CScriptTypeRegistration g_child(CBenchChild::GetScriptTypeName(), CBenchChild::BindScript);

constexpr int kCalls = 1000000;

// The object in a local, as the other scripts keep their function and table: each row then
// times the call alone.
const char kBoundCalls[] = "local counter = counter\n"
                           "for i = 1, 1000000 do counter:Add(1) end";
const char kFunctionCalls[] = "local n = 0\n"
                              "local function add(k) n = n + k end\n"
                              "for i = 1, 1000000 do add(1) end";
const char kMetatableCalls[] = "local Counter = {}\n"
                               "Counter.__index = Counter\n"
                               "function Counter:Add(k) self.n = self.n + k end\n"
                               "local c = setmetatable({n = 0}, Counter)\n"
                               "for i = 1, 1000000 do c:Add(1) end";

template <class T>
void Run(benchmark::State &state, const char *code)
{
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenWithLimit(&memory);
    ScriptOpenLibraries(L);
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->SetState(L);
    T counter;
    binder->SetGlobal(&counter, T::GetScriptTypeName(), "counter");
    if (scrL_loadbuffer(L, code, std::strlen(code), "=bench") != 0) {
        state.SkipWithError(scr_tostring(L, -1));
    } else {
        const int chunk = scr_gettop(L);  // the compiled chunk stays here
        for (auto _ : state) {
            scr_pushvalue(L, chunk);
            if (scr_pcall(L, 0, 0, 0) != 0) {
                state.SkipWithError(scr_tostring(L, -1));
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * kCalls);
    }
    binder->SetState(nullptr);
    scr_close(L);
}

void BM_BoundMethodCalls(benchmark::State &state) { Run<CBenchCounter>(state, kBoundCalls); }
// The method found one class up, through `_bases`.
void BM_InheritedBoundMethodCalls(benchmark::State &state) { Run<CBenchChild>(state, kBoundCalls); }
void BM_ScriptFunctionCalls(benchmark::State &state) { Run<CBenchCounter>(state, kFunctionCalls); }
void BM_ScriptMetatableMethodCalls(benchmark::State &state) { Run<CBenchCounter>(state, kMetatableCalls); }

BENCHMARK(BM_BoundMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InheritedBoundMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMetatableMethodCalls)->Unit(benchmark::kMillisecond);

}  // namespace
