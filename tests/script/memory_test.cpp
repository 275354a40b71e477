// Memory limits: a state opened with a limit fails a runaway script with the catchable
// memory error and stays usable; an allocation failure at any point of a varied workload
// leaves a state that runs, collects and closes cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/state.h"
#include "script/string_table.h"

namespace {

// Loads and runs src protected, leaving its one result or its error message on the stack.
int RunChunk(scr_State *L, const std::string &src)
{
    const int status = scrL_loadbuffer(L, src.data(), src.size(), "=t");
    return status != 0 ? status : scr_pcall(L, 0, 1, 0);
}

// What RunChunk left: "=" and the result's text on success, else the error message; the stack
// is emptied.
std::string Take(scr_State *L, int status)
{
    const char *s = scr_tostring(L, -1);
    const std::string text = s != nullptr ? s : (status != 0 ? "<no message>" : "");
    scr_settop(L, 0);
    return status != 0 ? text : "=" + text;
}

std::string Do(scr_State *L, const std::string &src, int *status = nullptr)
{
    const int st = RunChunk(L, src);
    if (status != nullptr)
        *status = st;
    return Take(L, st);
}

const char *const kRunaway = "local t, i = {}, 1\n"
                             "while true do t[i] = string.rep('x', 1000) .. i; i = i + 1 end\n";

class LimitedState : public ::testing::Test {
protected:
    void SetUp() override
    {
        limit.limit = size_t(8) << 20;
        L = ScriptOpenWithLimit(&limit);
        ASSERT_NE(L, nullptr);
        ScriptOpenLibraries(L);
    }
    void TearDown() override
    {
        scr_close(L);
        EXPECT_EQ(limit.inUse, 0u);  // everything went back through the allocator
    }

    ScriptMemoryLimit limit;
    scr_State *L = nullptr;
};

TEST(ScriptMemoryLimit, DefaultsToAGenerousNamedLimit)
{
    EXPECT_EQ(ScriptMemoryLimit{}.limit, size_t(256) << 20);
    EXPECT_EQ(kScriptDefaultMemoryLimit, size_t(256) << 20);
}

TEST_F(LimitedState, RunawayScriptFailsWithTheMemoryError)
{
    int status = 0;
    EXPECT_EQ(Do(L, kRunaway, &status), "not enough memory");
    EXPECT_EQ(status, SCR_ERRMEM);
    EXPECT_LE(limit.inUse, limit.limit);
}

TEST_F(LimitedState, ScriptsCatchTheMemoryErrorAndGoOn)
{
    // What the state holds besides the string table's buckets, which grow with the strings and
    // shrink at a collection.
    const auto held = [this] { return limit.inUse - scrString_tablebytes(G(L)->strt.size); };
    const size_t before = held();
    EXPECT_EQ(
        Do(L, std::string("local ok, msg = pcall(function() ") + kRunaway + " end)\nreturn tostring(ok) .. ' ' .. msg"),
        "=false not enough memory");
    // The runaway table was released with the failed call: the memory is back.
    EXPECT_LT(held(), before + 64 * 1024);
    EXPECT_EQ(Do(L, "local t = {} for i = 1, 1000 do t[i] = i .. '' end return table.concat(t, ',', 998)"),
              "=998,999,1000");
}

// Short strings that die leave their blocks for the next strings of their lengths; the host
// gets them back at a collection, and at once when it has no room for something else.
// The table holds 2,000 of them at once, so that they die together.
const char kShortStringsDie[] = "local n, t = 0, {}\n"
                                "for i = 1, 5000 do local s = 'k' .. i; n = n + string.len(s .. '=' .. i) end\n"
                                "for i = 1, 2000 do t[i] = 'k' .. i end\n"
                                "t = nil\n"
                                "return n";

TEST_F(LimitedState, KeptStringBlocksGoBackToTheHostAtACollection)
{
    EXPECT_EQ(Do(L, kShortStringsDie), "=47786");
    const global_State *g = G(L);
    EXPECT_GT(g->freeStringBytes, 0u);
    EXPECT_LE(g->freeStringBytes, size_t(16 * 1024));
    EXPECT_EQ(limit.inUse, g->nblocks + g->freeStringBytes);  // the script's count leaves them out
    ScriptCollectGarbage(L);
    EXPECT_EQ(g->freeStringBytes, 0u);
    EXPECT_EQ(limit.inUse, g->nblocks);
}

TEST_F(LimitedState, KeptStringBlocksMakeRoomWhenTheLimitIsReached)
{
    EXPECT_EQ(Do(L, kShortStringsDie), "=47786");
    const size_t kept = G(L)->freeStringBytes;
    ASSERT_GT(kept, size_t(4096));
    // Room for a block only once the kept ones are given back.
    limit.limit = limit.inUse + 1024;
    void *const block = scr_newuserdata(L, kept / 2 + 1024);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(G(L)->freeStringBytes, 0u);
    EXPECT_LE(limit.inUse, limit.limit);
    scr_settop(L, 0);
    limit.limit = size_t(8) << 20;
}

TEST_F(LimitedState, HostCallsReportTheMemoryErrorAndTheStateStaysUsable)
{
    ASSERT_EQ(scrL_loadbuffer(L, kRunaway, std::strlen(kRunaway), "=t"), 0);
    EXPECT_EQ(scr_pcall(L, 0, 0, 0), SCR_ERRMEM);
    EXPECT_STREQ(scr_tostring(L, -1), "not enough memory");
    scr_settop(L, 0);
    // A block larger than the whole limit fails at once, and only that request fails.
    EXPECT_EQ(Do(L, "return string.rep('x', 16 * 1024 * 1024)"), "not enough memory");
    EXPECT_EQ(Do(L, "return string.len(string.rep('ab', 1000))"), "=2000");
    ScriptCollectGarbage(L);
    EXPECT_EQ(Do(L, "return 1 + 1"), "=2");
}

// ---- The lexer under the limit ----

// Source text made on the fly, block by block: a prefix, then `fill' bytes of filler, then a
// suffix. It counts what the loader has taken.
struct MadeSource {
    std::string prefix, suffix;
    char filler = 'x';
    size_t fill = 0;
    size_t delivered = 0;  // filler bytes handed out
    int stage = 0;
    std::string block;
};

const char *ReadMadeSource(scr_State *, void *data, size_t *size)
{
    MadeSource *const s = static_cast<MadeSource *>(data);
    switch (s->stage) {
    case 0:
        s->stage = 1;
        *size = s->prefix.size();
        return s->prefix.data();
    case 1:
        if (s->delivered < s->fill) {
            const size_t n = std::min(s->fill - s->delivered, size_t(64) << 10);
            s->block.assign(n, s->filler);
            s->delivered += n;
            *size = n;
            return s->block.data();
        }
        s->stage = 2;
        *size = s->suffix.size();
        return s->suffix.data();
    default:
        return nullptr;
    }
}

TEST_F(LimitedState, TheTextOfATokenCountsAgainstTheLimit)
{
    // A 64 MiB string literal under an 8 MiB limit: the load fails with the memory error
    // before it has read much more than the limit's worth of it.
    const struct {
        const char *prefix, *suffix;
    } tokens[] = {{"return '", "'"}, {"return [[", "]]"}, {"return 1", ""}, {"return x", ""}};
    for (const auto &t : tokens) {
        SCOPED_TRACE(t.prefix);
        MadeSource source;
        source.prefix = t.prefix;
        source.suffix = t.suffix;
        source.filler = t.prefix[7] == '1' ? '1' : 'x';
        source.fill = size_t(64) << 20;
        EXPECT_EQ(scr_load(L, ReadMadeSource, &source, "=big"), SCR_ERRMEM);
        EXPECT_STREQ(scr_tostring(L, -1), "not enough memory");
        scr_settop(L, 0);
        EXPECT_LE(source.delivered, limit.limit);
        EXPECT_LE(limit.inUse, limit.limit);
    }
    EXPECT_EQ(Do(L, "return 'still ' .. 'here'"), "=still here");
}

TEST_F(LimitedState, ALongCommentTakesNoMemory)
{
    // A comment's text is never kept, so 64 MiB of it load under the 8 MiB limit.
    MadeSource source;
    source.prefix = "local a = 1 --[[";
    source.suffix = "]] return a + 1";
    source.fill = size_t(64) << 20;
    const size_t before = limit.inUse;
    ASSERT_EQ(scr_load(L, ReadMadeSource, &source, "=comment"), 0);
    EXPECT_LT(limit.inUse, before + 64 * 1024);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(scr_tonumber(L, -1), 2);
    scr_settop(L, 0);
}

// ---- Failure at every allocation of a workload ----

// Fails every allocation that grows memory once `remaining' allocations have succeeded.
struct FailingAllocator {
    long remaining = -1;  // -1: never fail
    long grants = 0;
    size_t inUse = 0;
};

void *FailingAlloc(void *ud, void *block, size_t oldsize, size_t newsize)
{
    FailingAllocator *const f = static_cast<FailingAllocator *>(ud);
    const size_t old = block != nullptr ? oldsize : 0;
    if (newsize == 0) {
        std::free(block);
        f->inUse -= old;
        return nullptr;
    }
    if (newsize > old) {
        if (f->remaining == 0)
            return nullptr;
        if (f->remaining > 0)
            f->remaining--;
        f->grants++;
    }
    void *const p = std::realloc(block, newsize);
    if (p != nullptr)
        f->inUse = f->inUse - old + newsize;
    return p;
}

// Touches tables (both parts, rehashes), interning, concatenation, closures and upvalues,
// coroutines, variable arguments, metatables, the compiler, the chunk loader and the string
// and table libraries.
const char *const kWorkload = R"(
local t = {}
for i = 1, 40 do t[i] = i; t['k' .. i] = {i} end
local parts = {}
for k, v in pairs(t) do table.insert(parts, tostring(k)) end
table.sort(parts)
local s = table.concat(parts, ',')
local function counter() local n = 0 return function() n = n + 1 return n end end
local c = counter(); c(); c()
local co = coroutine.create(function(a) local b = coroutine.yield(a .. 'x') return b .. 'y' end)
coroutine.resume(co, 'a'); coroutine.resume(co, 'b')
local mt = {__index = function(_, k) return k .. '!' end}
local p = setmetatable({}, mt)
local q = p.hello .. string.rep('ab', 50) .. string.format('%5.2f %q', 3.14159, 'x"y')
local r = string.gsub('hello world from here', '(%w+)', '<%1>')
local f = loadstring('local a, b = 1, 2 return a + b, "' .. s .. '"')
local g = loadstring(string.dump(f))
local u = g() + f()
table.remove(parts, 1)
local function va(...) return arg.n end
return string.len(s) + string.len(q) + string.len(r) + u + c() + va(1, 2, 3)
)";

TEST(ScriptAllocationFailure, EveryFailurePointLeavesAUsableState)
{
    FailingAllocator probe;
    scr_State *L = scr_open(FailingAlloc, &probe);
    ASSERT_NE(L, nullptr);
    ScriptOpenLibraries(L);
    const long opened = probe.grants;
    const std::string expected = Do(L, kWorkload);
    ASSERT_EQ(expected.substr(0, 1), "=") << expected;
    const long needed = probe.grants - opened;
    scr_close(L);
    ASSERT_GT(needed, 100);

    for (long n = 0; n <= needed; n++) {
        FailingAllocator fa;
        L = scr_open(FailingAlloc, &fa);
        ASSERT_NE(L, nullptr);
        ScriptOpenLibraries(L);
        fa.remaining = n;
        const int status = RunChunk(L, kWorkload);
        fa.remaining = -1;  // reading the result may convert it, which needs memory
        const std::string got = Take(L, status);
        if (status == 0) {
            EXPECT_EQ(got, expected) << "failure point " << n;
        } else {
            EXPECT_NE(got.find("not enough memory"), std::string::npos) << "failure point " << n << ": " << got;
        }
        // The state goes on: a full collection, the same workload again, and a clean close.
        ScriptCollectGarbage(L);
        EXPECT_EQ(Do(L, kWorkload), expected) << "after failure point " << n;
        scr_close(L);
        EXPECT_EQ(fa.inUse, 0u) << "failure point " << n;
    }
}

}  // namespace
