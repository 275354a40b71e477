// Scripts stopped by their instruction budget: an endless loop of plain instructions against
// endless loops of library calls given the inputs that make each do the most work (a search
// that finds nothing, a backtracking pattern, a long set, a deep stack walked, ...) and endless
// loops of work on data grown large (fresh keys in a table of 500,000, growing tables, strings
// made among 500,000, reads at random places of large tables), and endless loops of lookups and
// stores through long chains of metatables or of metamethod calls. Each row is the time from the
// call's start to its "script ran too long" under the same budget, so a row far above
// "endless_loop" is work the budget does not pay for. ("calls" counts the calls or steps the
// last run made before it was stopped.)
//
// The C library's allocator runs as it does in the game: large blocks are handed back to the
// system when freed and mapped again for the next request, each 4 KiB touched then costing a
// page fault. The budget pays for that too (a unit for every two bytes of a block), so a loop
// that builds large results stops as soon as one of plain instructions does.
#include <benchmark/benchmark.h>

#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/script.h"
#include "tests/support/data_work_loops.h"
#include "tests/support/library_worst_cases.h"
#include "tests/support/metatable_chain_loops.h"

namespace {

constexpr int64_t kBudget = 100000000;
// The entries of the data the data-work loops start from: tables, arrays and the string table
// far larger than the processor's caches.
constexpr long kEntries = 500000;

void RunStopped(benchmark::State &state, const std::string &setup, const std::string &loop)
{
    scr_State *L = scr_open();
    ScriptOpenLibraries(L);
    test_support::OpenChainFunctions(L);  // for the loops that index from C
    if (scrL_loadbuffer(L, setup.data(), setup.size(), "=setup") != 0 || scr_pcall(L, 0, 0, 0) != 0) {
        state.SkipWithError(scr_tostring(L, -1));
        scr_close(L);
        return;
    }
    ScriptSetCallBudget(L, kBudget);
    std::string error;
    for (auto _ : state) {
        if (scrL_loadbuffer(L, loop.data(), loop.size(), "=loop") != 0 || scr_pcall(L, 0, 0, 0) == 0) {
            state.SkipWithError("the loop was not stopped");
            break;
        }
        error = scr_tostring(L, -1);
        scr_settop(L, 0);
    }
    scr_pushstring(L, "done");
    scr_gettable(L, SCR_GLOBALSINDEX);
    state.counters["calls"] = scr_tonumber(L, -1);  // of the last run
    scr_settop(L, 0);
    if (error.find("script ran too long") == std::string::npos && !error.empty())
        state.SkipWithError(error.c_str());
    scr_close(L);
}

void EndlessLoop(benchmark::State &state) { RunStopped(state, "", "local n = 0 while true do n = n + 1 end"); }
BENCHMARK(EndlessLoop)->Name("endless_loop")->Unit(benchmark::kMillisecond);

// Rows to set beside the data-work loops: the same churn of fresh keys in a table small enough
// for the caches, an array grown in order from empty, and strings made and released in bulk.
const test_support::DataWorkLoop kNearDataLoops[] = {
    {"growing_array", "t = {} n = 0", "n = n + 1 t[n] = n", 0},
    {"small_fresh_string_keys", "t = {} for i = 1, 1000 do t['a' .. i] = i end n = 0",
     "n = n + 1 t['b' .. n] = n t['b' .. (n - 20)] = nil", 0},
    {"strings_made_and_released", "a = {} r = 0",
     "r = r + 1 for i = 1, 100000 do a[i] = 'r' .. i .. 'r' .. r end for i = 1, 100000 do a[i] = nil end", 0},
};

const bool kRegistered = [] {
    const auto registerLoop = [](const test_support::DataWorkLoop &c) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &state) {
            RunStopped(state, test_support::WithCount(c.setup, kEntries), test_support::DataWorkLoopScript(c, kEntries, 0));
        })->Unit(benchmark::kMillisecond);
    };
    for (const test_support::DataWorkLoop &c : test_support::kDataWorkLoops)
        registerLoop(c);
    for (const test_support::DataWorkLoop &c : kNearDataLoops)
        registerLoop(c);
    const auto registerChain = [](const test_support::MetatableChainLoop &c) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &state) {
            RunStopped(state, c.setup, test_support::MetatableChainLoopScript(c, 0));
        })->Unit(benchmark::kMillisecond);
    };
    for (const test_support::MetatableChainLoop &c : test_support::kMetatableChainLoops)
        registerChain(c);
    for (const test_support::MetatableChainLoop &c : test_support::kMetamethodCallLoops)
        registerChain(c);
    for (const test_support::LibraryWorstCase &c : test_support::kLibraryWorstCases) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State &state) {
            RunStopped(state, c.setup, test_support::LibraryWorstLoop(c, 0));
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
