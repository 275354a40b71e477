// Interning strings: n strings of 1 KiB that differ only in bytes their table hash skips (it
// reads every 33rd byte of such a string), against n strings that differ everywhere. The time
// per string stays the same as n doubles: the string table places strings by a hash of all
// their bytes, so a new string is compared with a few others, not with all that share its table
// hash. The same for n keys of 4,112 bytes made to share the hash that needs no key, put into
// one table by a script: the string table's keyed hash spreads them, and the table finds a new
// key absent without reading the others'.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/script.h"
#include "tests/support/crafted_keys.h"

namespace {

// The i-th string, written over s (1 KiB of 'x' with a few bytes set).
void MakeString(std::string &s, int i, bool colliding)
{
    for (int b = 0; b < 5; b++) {
        const char c = char('a' + ((i >> (4 * b)) & 15));
        // Colliding: bytes at 1, 34, 67, ... which the table hash does not read.
        s[size_t(colliding ? 1 + 33 * b : 33 * b)] = c;
    }
}

// The state's memory comes from one block touched before the timing starts, handed out in
// order and never given back until the next run: what is measured is the string table, not
// the C library's allocator.
struct Arena {
    std::vector<char> memory;
    size_t used = 0;
};

void *ArenaAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    Arena *const a = static_cast<Arena *>(ud);
    if (newsize == 0)
        return nullptr;
    const size_t start = (a->used + 15) & ~size_t(15);
    if (start + newsize > a->memory.size())
        return nullptr;
    a->used = start + newsize;
    char *const p = a->memory.data() + start;
    if (block != nullptr)
        std::memcpy(p, block, oldsize < newsize ? oldsize : newsize);
    return p;
}

void Intern(benchmark::State &state, bool colliding)
{
    const int n = int(state.range(0));
    std::string s(1024, 'x');
    Arena arena;
    arena.memory.assign(size_t(192) << 20, 0);
    for (auto _ : state) {
        arena.used = 0;
        scr_State *L = scr_open(ArenaAlloc, &arena);
        scr_newtable(L);
        for (int i = 0; i < n; i++) {
            MakeString(s, i, colliding);
            scr_pushlstring(L, s.data(), s.size());
            scr_rawseti(L, 1, i + 1);  // kept, so every string stays interned
        }
        scr_close(L);
    }
    state.counters["strings/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_InternCollidingStrings(benchmark::State &state) { Intern(state, true); }
void BM_InternDistinctStrings(benchmark::State &state) { Intern(state, false); }
BENCHMARK(BM_InternCollidingStrings)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternDistinctStrings)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_InsertKeysMadeToShareTheUnkeyedHash(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<std::string> tails = test_support::CraftedTails(n);
    const char *const script = "local p = string.rep('y', 4096) local t = {} "
                               "for i = 1, table.getn(tails) do t[p .. tails[i]] = i end";
    for (auto _ : state) {
        scr_State *L = scr_open();
        ScriptOpenLibraries(L);
        scr_pushstring(L, "tails");
        scr_newtable(L);
        for (int i = 0; i < n; i++) {
            scr_pushlstring(L, tails[size_t(i)].data(), tails[size_t(i)].size());
            scr_rawseti(L, -2, i + 1);
        }
        scr_settable(L, SCR_GLOBALSINDEX);
        const bool ran = scrL_loadbuffer(L, script, std::strlen(script), "=keys") == 0 && scr_pcall(L, 0, 0, 0) == 0;
        scr_close(L);
        if (!ran) {
            state.SkipWithError("the script failed");
            break;
        }
    }
    state.counters["keys/s"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertKeysMadeToShareTheUnkeyedHash)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
