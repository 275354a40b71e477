// A million calls of a bound game-object method from a script, beside a million calls of a
// script function and of a script method found through a metatable: the cost of the class
// binder's lookup (answered from what the interpreter kept of an earlier one, or through
// `_funcs` after an edit of a class), the live-object check and the argument reads. Then how
// long a script takes to be stopped by its budget when it looks up methods through bases it
// linked itself, or changes a class whose lookups kept many answers, beside an endless loop
// stopped by the same budget.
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
// Each call right after a script's edit of the class's `_funcs`: an edit of a class voids what
// the lookups kept, so every call here looks its method up in the class again.
const char kBoundCallsAfterEdits[] = "local counter, funcs = counter, _G['CBenchCounter*']._funcs\n"
                                     "for i = 1, 1000000 do funcs.Edited = i counter:Add(1) end";
const char kFunctionCalls[] = "local n = 0\n"
                              "local function add(k) n = n + k end\n"
                              "for i = 1, 1000000 do add(1) end";
const char kMetatableCalls[] = "local Counter = {}\n"
                               "Counter.__index = Counter\n"
                               "function Counter:Add(k) self.n = self.n + k end\n"
                               "local c = setmetatable({n = 0}, Counter)\n"
                               "for i = 1, 1000000 do c:Add(1) end";

// Runs the code once per iteration after the set-up code (run once, without a budget), under
// the budget given (0 for none); with a budget the code must be stopped by it.
template <class T>
void Run(benchmark::State &state, const char *code, const char *setUp = "", int64_t budget = 0)
{
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenWithLimit(&memory);
    ScriptOpenLibraries(L);
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->SetState(L);
    T counter;
    binder->SetGlobal(&counter, T::GetScriptTypeName(), "counter");
    if (scrL_loadbuffer(L, setUp, std::strlen(setUp), "=setup") != 0 || scr_pcall(L, 0, 0, 0) != 0 ||
        scrL_loadbuffer(L, code, std::strlen(code), "=bench") != 0) {
        state.SkipWithError(scr_tostring(L, -1));
    } else {
        ScriptSetCallBudget(L, budget);
        const int chunk = scr_gettop(L);  // the compiled chunk stays here
        for (auto _ : state) {
            scr_pushvalue(L, chunk);
            const bool failed = scr_pcall(L, 0, 0, 0) != 0;
            if (failed != (budget > 0) || (failed && !std::strstr(scr_tostring(L, -1), "script ran too long"))) {
                state.SkipWithError(failed ? scr_tostring(L, -1) : "the budget did not stop the script");
                break;
            }
            scr_settop(L, chunk);
        }
        if (budget == 0)
            state.SetItemsProcessed(state.iterations() * kCalls);
    }
    binder->SetState(nullptr);
    scr_close(L);
}

void BM_BoundMethodCalls(benchmark::State &state) { Run<CBenchCounter>(state, kBoundCalls); }
// The method found one class up, through `_bases`.
void BM_InheritedBoundMethodCalls(benchmark::State &state) { Run<CBenchChild>(state, kBoundCalls); }
void BM_BoundMethodCallsAfterEdits(benchmark::State &state) { Run<CBenchCounter>(state, kBoundCallsAfterEdits); }
void BM_ScriptFunctionCalls(benchmark::State &state) { Run<CBenchCounter>(state, kFunctionCalls); }
void BM_ScriptMetatableMethodCalls(benchmark::State &state) { Run<CBenchCounter>(state, kMetatableCalls); }

BENCHMARK(BM_BoundMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InheritedBoundMethodCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundMethodCallsAfterEdits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptFunctionCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptMetatableMethodCalls)->Unit(benchmark::kMillisecond);

// Scripts stopped by a budget of a million units.
constexpr int64_t kBudget = 1000000;
// Four bases at each of fourteen levels, all four the next level's one class: 4^14 paths.
const char kSharedLevels[] = "local level = {_funcs = {}, _bases = {}}\n"
                             "_G['CBenchCounter*']._bases.graph = level\n"
                             "for i = 1, 14 do\n"
                             "  local below = {_funcs = {}, _bases = {}}\n"
                             "  for k = 1, 4 do level._bases[k] = below end\n"
                             "  level = below\n"
                             "end";
// A hundred thousand classes, none shared, linked one level below the counter's.
const char kWideLevel[] = "local top, funcs, bases = {_funcs = {}, _bases = {}}, {}, {}\n"
                          "_G['CBenchCounter*']._bases.graph = top\n"
                          "for i = 1, 100000 do top._bases[i] = {_funcs = funcs, _bases = bases} end";
const char kMissedLookups[] = "local counter = counter\n"
                              "while true do local x = counter.Missing end";

void BM_EndlessLoopUntilBudget(benchmark::State &state) { Run<CBenchCounter>(state, "while true do end", "", kBudget); }
void BM_MissedLookupsThroughSharedBasesUntilBudget(benchmark::State &state)
{
    Run<CBenchCounter>(state, kMissedLookups, kSharedLevels, kBudget);
}
void BM_MissedLookupThroughWideBasesUntilBudget(benchmark::State &state)
{
    Run<CBenchCounter>(state, "local x = counter.Missing", kWideLevel, kBudget);
}

// A hundred thousand names of the counter's class, each looked up once, then a change of the
// class and a lookup, over and over: each change costs the same however many answers were kept.
const char kManyKeptAnswers[] = "local funcs = _G['CBenchCounter*']._funcs\n"
                                "for i = 1, 100000 do funcs['k' .. i] = i end\n"
                                "for i = 1, 100000 do local x = counter['k' .. i] end";
const char kChangesAndLookups[] = "local counter, funcs = counter, _G['CBenchCounter*']._funcs\n"
                                  "while true do funcs.k1 = 1 local x = counter.k2 end";
void BM_ClassChangesWithManyKeptAnswersUntilBudget(benchmark::State &state)
{
    Run<CBenchCounter>(state, kChangesAndLookups, kManyKeptAnswers, kBudget);
}

BENCHMARK(BM_EndlessLoopUntilBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassChangesWithManyKeptAnswersUntilBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissedLookupsThroughSharedBasesUntilBudget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissedLookupThroughWideBasesUntilBudget)->Unit(benchmark::kMillisecond);

}  // namespace
