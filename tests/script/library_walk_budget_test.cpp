// Every function of every library table a script can reach, found at run time from the tables
// themselves (a function added to a library is walked as well), called over and over with
// large arguments under one instruction budget: each loop stops with "script ran too long", and
// what the calls took from the allocator stays within what the budget paid for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/debug.h"
#include "script/libraries.h"
#include "tests/script/support.h"
#include "tests/support/script_chunks.h"

namespace {

// Level scripts open no file outside the data folder (and never the standard input); here they
// open none at all.
FILE *RefuseEveryFile(void *, const char *, const char **reason)
{
    *reason = "no files here";
    return nullptr;
}

scr_State *OpenWalkState(CountedScriptMemory *memory)
{
    scr_State *L = scr_open(CountedScriptAlloc, memory);
    ScriptOpenLibraries(L);
    ScriptSetFileOpener(L, RefuseEveryFile, nullptr);
    return L;
}

// The name by which a script reaches each library function: "name" for a global function,
// "table.name" for a function in a global table.
std::vector<std::string> LibraryFunctionNames()
{
    CountedScriptMemory memory;
    scr_State *L = OpenWalkState(&memory);
    const std::string list = test_support::EvalScriptExpression(
        L, "(function() local names = {} "
           "for k, v in pairs(_G) do "
           "  if type(v) == 'function' then table.insert(names, k) "
           "  elseif type(v) == 'table' and v ~= _G then "
           "    for k2, v2 in pairs(v) do if type(v2) == 'function' then table.insert(names, k .. '.' .. k2) end end "
           "  end "
           "end "
           "return table.concat(names, ' ') end)()");
    scr_close(L);
    std::vector<std::string> names;
    std::istringstream in(list);
    for (std::string name; in >> name;)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Large arguments, in lists of the shapes library functions take: long texts (one of open
// brackets, which nest as deep as the compiler allows and open captures in a pattern), a
// formatting text with its numbers, large counts, a long table and a script function.
constexpr const char *kLargeArguments =
    "local sa, sd = string.rep('a', 262144), string.rep('(', 4096) "
    "local sf, numbers = string.rep('%99.99f', 64), {} "
    "for i = 1, 64 do numbers[i] = 1e30 end "
    "local t = {} for i = 1, 16384 do t[i] = 'x' .. i end "
    "local f = function(...) return unpack(arg) end "
    "lists = {{sa, 16}, {sa, sa}, {sa, '.', '%0%0'}, {sa, 'a', 16}, {sd, 16}, {sd, sd}, "
    "  {t, 65536}, {t, f}, {t, sa}, {f, t}, {65536, sa}, {sf, unpack(numbers)}} ";

// Calls the function with the arguments of list i, and any function it returns with the same
// arguments (an iterator, a compiled chunk, a wrapped coroutine).
std::string OneCall(const std::string &i)
{
    return "local ok, r = pcall(f, unpack(lists[" + i + "])) if type(r) == 'function' then pcall(r, unpack(lists[" + i +
           "])) end ";
}
// The calls with each list, endlessly, counting the rounds in "done".
std::string CallingLoop(const std::string &name)
{
    return "local f, getn, unpack, pcall, type = " + name + ", table.getn, unpack, pcall, type " +
           "done = 0 while true do for i = 1, getn(lists) do " + OneCall("i") + "end done = done + 1 end";
}

TEST(LibraryWalkBudget, EveryLibraryFunctionOnLargeArgumentsStopsAndPaysForTheBlocksItTakes)
{
    constexpr int64_t kBudget = 10000000;
    const std::vector<std::string> names = LibraryFunctionNames();
    // The base library, the coroutine, string, table, math and debug tables at least.
    ASSERT_GE(names.size(), 80u);
    for (const char *known : {"loadstring", "string.rep", "table.concat", "coroutine.wrap", "debug.traceback"})
        ASSERT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        CountedScriptMemory memory;
        scr_State *L = OpenWalkState(&memory);
        ASSERT_EQ(test_support::RunScriptChunk(L, kLargeArguments), "");
        // Each call once without a budget: the most the last call before the stop can take.
        uint64_t mostInOneCall = 0;
        const int lists = std::stoi(test_support::EvalScriptExpression(L, "table.getn(lists)"));
        for (int i = 1; i <= lists; i++) {
            const uint64_t before = memory.given;
            ASSERT_EQ(test_support::RunScriptChunk(L, "local f, unpack, pcall, type = " + name +
                                                          ", unpack, pcall, type " + OneCall(std::to_string(i))),
                      "");
            mostInOneCall = std::max(mostInOneCall, memory.given - before);
        }
        scr_sethook(L, nullptr, 0, 0);
        ScriptSetCallBudget(L, kBudget);
        const uint64_t before = memory.given;
        const std::string error = test_support::RunScriptChunk(L, CallingLoop(name));
        const uint64_t taken = memory.given - before;
        EXPECT_NE(error.find("script ran too long"), std::string::npos) << error;
        // A block costs the budget a unit for every kAllocBytesPerUnit of its bytes. (The
        // loop's own chunk is compiled before its call, outside the budget: a few KiB.)
        EXPECT_LE(taken, uint64_t(kAllocBytesPerUnit * kBudget) + mostInOneCall + (64 << 10))
            << "one call takes up to " << mostInOneCall << " bytes";
        scr_close(L);
    }
}

}  // namespace
