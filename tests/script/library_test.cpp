// The auxiliary library, the base library's host-facing behaviour (print hook, opening
// order, globals) and the script-run tool's exit codes and modes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "tests/support/test_paths.h"

namespace {

// Tests the script library on two levels. The in-process tests get a fresh state from the fixture,
// run chunks through its Do, and read answers back either from the stack or from a global the
// chunk has set. The tool tests write scripts into a scratch folder, start script-run as a
// separate process, and compare its exit status and output. The print hook is a plain function
// pointer with no context argument, so what it receives is gathered in this file-level list, which
// the fixture empties before each of its tests.
std::vector<std::string> g_printed;

// Stores the raw format and the expanded text joined by a bar, so a test sees how the hook was
// called as well as what it would show: the format "%s" with the argument "nil" is kept as
// "%s|nil".
void RecordPrint(const char *format, ...)
{
    // vsnprintf cuts longer text to 255 characters and a terminator, so a test that prints more
    // than that would compare against a shortened piece.
    char buff[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buff, sizeof buff, format, ap);
    va_end(ap);
    g_printed.push_back(std::string(format) + "|" + buff);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = scr_open();
        ScriptOpenLibraries(L);
        // The list outlives any one fixture object; without this a test would also see pieces
        // recorded by an earlier one.
        g_printed.clear();
    }
    void TearDown() override
    {
        // The handler belongs to the process, not to the state. Left set, it would keep recording
        // for later tests, and the test that needs print to run without a hook would depend on the
        // order of the tests.
        ScriptDebugPrintHandler = nullptr;
        scr_close(L);
    }
    // Runs src; returns "" or the error message.
    std::string Do(const std::string &src)
    {
        // The leading "=" makes the rest of the name appear as it stands in messages, which is why
        // the expected errors begin with "t:1:". Syntax errors come back from here and runtime
        // errors from the call below; both leave a message on the stack.
        int status = scrL_loadbuffer(L, src.data(), src.size(), "=t");
        if (status == 0)
            status = scr_pcall(L, 0, SCR_MULTRET, 0);
        // The text is copied before the pop, because the pointer belongs to a string of the state
        // that may be collected once it is off the stack.
        std::string msg = status != 0 ? scr_tostring(L, -1) : "";
        // A failed run leaves the stack as it was. After a successful one any values the chunk
        // returned stay there, so chunks that end in a return need clearing up by the caller.
        if (status != 0)
            scr_pop(L, 1);
        return msg;
    }

    scr_State *L = nullptr;
};

TEST_F(LibraryTest, PrintHandsTabbedPiecesAndANewlineToTheHook)
{
    ScriptDebugPrintHandler = RecordPrint;
    ASSERT_EQ(Do("print(1, nil, true) print()"), "");
    // Values travel as arguments of "%s", so a percent sign in them is not read as a format, while
    // the tab and the newline are themselves the format. The first print makes six calls, and the
    // empty one makes just the call for the newline.
    EXPECT_EQ(g_printed, (std::vector<std::string>{"%s|1", "\t|\t", "%s|nil", "\t|\t", "%s|true", "\n|\n", "\n|\n"}));
}

TEST_F(LibraryTest, PrintWithoutAHookStillRunsTostring)
{
    // The __tostring function counts its own calls in the global n, which gives the conversion a
    // visible effect even though no text is delivered anywhere.
    ASSERT_EQ(Do("n = 0 print(setmetatable({}, {__tostring = function() n = n + 1 return 'x' end}))"), "");
    scr_pushstring(L, "n");
    scr_gettable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(scr_tonumber(L, -1), 1);
}

TEST_F(LibraryTest, TheBaseLibraryAloneRegistersExactlyItsFunctions)
{
    // A second state is needed because the fixture's already has the other libraries in it. The
    // test owns this one and closes it itself.
    scr_State *B = scr_open();
    scr_baselibopen(B);
    // Clears whatever opening the library left, so that the nil pushed below is the sole entry and
    // acts as the starting key of the traversal.
    scr_settop(B, 0);
    std::vector<std::string> names;
    scr_pushnil(B);
    // Each step replaces the key on top with the next key and its value, and ends the loop with
    // nothing pushed when the table is exhausted. The globals pseudo-index does not shift as the
    // stack grows.
    while (scr_next(B, SCR_GLOBALSINDEX)) {
        // Globals that hold something other than a function are passed over, so the list below
        // says nothing about them.
        if (scr_isfunction(B, -1))
            names.push_back(scr_tostring(B, -2));
        // Takes off the value and leaves the key, which the next step needs to find its place.
        scr_pop(B, 1);
    }
    // Traversal order is unspecified, so the names are sorted before comparing; the expected list
    // has to be kept in the same byte order when a function is added.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"assert",   "collectgarbage", "dofile",  "error",    "gcinfo",
                                               "getfenv",  "getmetatable",   "ipairs",  "loadfile", "loadstring",
                                               "next",     "pairs",          "pcall",   "print",    "rawequal",
                                               "rawget",   "rawset",         "require", "setfenv",  "setmetatable",
                                               "tonumber", "tostring",       "type",    "unpack",   "xpcall"};
    EXPECT_EQ(names, expected);
    scr_close(B);
}

TEST_F(LibraryTest, OpeningLeavesAnEmptyStackAndEveryLibrary)
{
    EXPECT_EQ(scr_gettop(L), 0);
    EXPECT_EQ(Do("assert(table and string and math and debug and coroutine and _TRACEBACK and __pow)"), "");
    // These three globals must stay nil after the libraries are opened; a library added to the
    // opening routine that defines one of them fails here.
    EXPECT_EQ(Do("assert(loadlib == nil and io == nil and os == nil)"), "");
}

TEST_F(LibraryTest, CollectgarbageOnlyStoresTheThreshold)
{
    const int before = scr_getgccount(L);
    // Called with no argument, collectgarbage stores a threshold of 0, and gcinfo returns that
    // threshold as its second result, hence b.
    ASSERT_EQ(Do("collectgarbage() a, b = gcinfo()"), "");
    scr_pushstring(L, "b");
    scr_gettable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(scr_tonumber(L, -1), 0);
    EXPECT_EQ(scr_getgcthreshold(L), 0);
    // The count has not dropped below its starting value, where a collection during the call could
    // have lowered it.
    EXPECT_GE(scr_getgccount(L), before);
}

TEST_F(LibraryTest, GetnReadsTheFieldNOrCounts)
{
    // With no usable n the elements are counted up to the first nil, so {10, 20, nil, 40} gives 2.
    // A numeric string counts as a number ('4' gives 4), a negative n is ignored in favour of
    // counting (3), and an n of 0 is valid and wins over the one element present.
    struct Case {
        const char *table;
        int n;
    } cases[] = {{"{10, 20, nil, 40}", 2}, {"{n = '4'}", 4}, {"{1, 2, 3, n = -1}", 3}, {"{n = 0, 1}", 0}, {"{}", 0}};
    for (const Case &c : cases) {
        ASSERT_EQ(Do(std::string("t = ") + c.table), "");
        scr_pushstring(L, "t");
        scr_gettable(L, SCR_GLOBALSINDEX);
        EXPECT_EQ(scrL_getn(L, -1), c.n) << c.table;
        scr_settop(L, 0);
    }
}

TEST_F(LibraryTest, SetnCreatesTheField)
{
    scr_newtable(L);
    scrL_setn(L, -1, 7);
    scr_pushstring(L, "n");
    // The key on top is replaced by its value, with the table just below it at -2. The raw read
    // shows that the number is stored in the table itself under "n".
    scr_rawget(L, -2);
    EXPECT_EQ(scr_tonumber(L, -1), 7);
}

TEST_F(LibraryTest, TwoThousandCharactersMakeOneStringWithFewPieces)
{
    scrL_Buffer b;
    scrL_buffinit(L, &b);
    // The buffer parks finished pieces on the state's stack, so the greatest height seen while
    // adding characters tells how many pieces were waiting at once. It has to stay small because
    // pieces are joined along the way instead of piling up until the end.
    int most = 0;
    for (int i = 0; i < 2000; i++) {
        scrL_putchar(&b, char('a' + i % 26));
        most = std::max(most, scr_gettop(L));
    }
    scrL_pushresult(&b);
    // Pushing the result replaces the parked pieces with a single string, so nothing else of the
    // buffer remains.
    EXPECT_EQ(scr_gettop(L), 1);
    EXPECT_EQ(scr_strlen(L, -1), 2000u);
    EXPECT_LE(most, 4);
    EXPECT_EQ(std::string(scr_tostring(L, -1)).substr(0, 3), "abc");
}

// Mixes both kinds of value with plain text on either side, since a piece that goes to the stack
// must still end up after the characters already waiting in the block.
TEST_F(LibraryTest, AddvalueKeepsSmallValuesInTheBlockAndStacksBigOnes)
{
    scrL_Buffer b;
    scrL_buffinit(L, &b);
    scrL_addstring(&b, "head ");
    scr_pushstring(L, "small");
    // Takes the value from the top of the stack, so it has to follow its push directly, with
    // nothing pushed in between. The final height of 1 confirms that both values were consumed.
    scrL_addvalue(&b);
    const std::string big(2000, 'z');
    scr_pushlstring(L, big.data(), big.size());
    scrL_addvalue(&b);
    scrL_addstring(&b, " tail");
    scrL_pushresult(&b);
    EXPECT_EQ(std::string(scr_tostring(L, -1)), "head small" + big + " tail");
    EXPECT_EQ(scr_gettop(L), 1);
}

TEST_F(LibraryTest, ReferencesReuseFreedNumbers)
{
    // The table that holds the references stays at index 1 throughout, because each scrL_ref pops
    // the value it stores.
    scr_newtable(L);
    scr_pushstring(L, "a");
    const int a = scrL_ref(L, 1);
    scr_pushstring(L, "b");
    const int b = scrL_ref(L, 1);
    scr_pushnil(L);
    // A nil gets the fixed SCR_REFNIL and no slot of its own.
    EXPECT_EQ(scrL_ref(L, 1), SCR_REFNIL);
    // In a fresh table the numbers handed out begin at 3, so 1 and 2 are not available as
    // references.
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    // The freed number is given out again before a new one is made: "c" receives 3, not 5, and
    // slot 3 then reads back as "c".
    scrL_unref(L, 1, a);
    scr_pushstring(L, "c");
    EXPECT_EQ(scrL_ref(L, 1), a);
    scr_rawgeti(L, 1, a);
    EXPECT_STREQ(scr_tostring(L, -1), "c");
}

TEST_F(LibraryTest, MetatablesRegisterByName)
{
    // Returns 1 when it creates the table and 0 when the name is already registered, so a caller
    // can fill in the metatable just once.
    EXPECT_EQ(scrL_newmetatable(L, "Thing"), 1);
    EXPECT_EQ(scrL_newmetatable(L, "Thing"), 0);
    scr_settop(L, 0);
    scr_newuserdata(L, 4);
    scrL_getmetatable(L, "Thing");
    // Pops the metatable, which leaves the userdata on top for the two checks below.
    scr_setmetatable(L, -2);
    EXPECT_NE(scrL_checkudata(L, -1, "Thing"), nullptr);
    // A userdata of another type gives a null pointer and no script error, so callers have to test
    // the result.
    EXPECT_EQ(scrL_checkudata(L, -1, "Other"), nullptr);
}

TEST_F(LibraryTest, MethodCallsCountSelfInArgumentErrors)
{
    scr_pushstring(L, "obj");
    scr_newtable(L);
    scr_pushstring(L, "m");
    // The lambda captures nothing and therefore converts to a plain C function. It wants a string
    // first and a number second, so each call below fails on a chosen argument.
    scr_pushcfunction(L, [](scr_State *L1) {
        scrL_checkstring(L1, 1);
        scrL_checknumber(L1, 2);
        return 0;
    });
    // Stores the function as field m of the table, two below the top pair. The next call then
    // stores that table as the global obj, using the name pushed first.
    scr_settable(L, -3);
    scr_settable(L, SCR_GLOBALSINDEX);
    // With the colon the table itself is argument 1 and fails the string check. Argument numbers
    // in method calls leave self out, so a bad first argument is reported as a bad self and not as
    // number 1.
    EXPECT_EQ(Do("obj:m(5)"), "t:1: calling `m' on bad self (string expected, got table)");
    // With a dot there is no hidden self and arguments are numbered as written.
    EXPECT_EQ(Do("obj.m('s', 'x')"), "t:1: bad argument #2 to `m' (number expected, got string)");
    // A string has no metatable here, so getmetatable returns nil and the assignment fails on
    // indexing it.
    EXPECT_EQ(Do("getmetatable('').__index = nil"), "t:1: attempt to index a nil value");
    // The name in the message comes from how the function was reached at the call, here the local
    // f, and not from the field it was stored under.
    EXPECT_EQ(Do("local f = obj.m f('s', {})"), "t:1: bad argument #2 to `f' (number expected, got table)");
}

TEST_F(LibraryTest, LoadfileReadsSourceAndPrecompiledFiles)
{
    testing_support::ScratchDir dir;
    const std::string src = (dir / "a.scr").string();
    // The temporary stream is destroyed at the end of the statement, which closes and flushes the
    // file before it is loaded on the next line.
    std::ofstream(src) << "return 40 + 2\n";
    ASSERT_EQ(scrL_loadfile(L, src.c_str()), 0);
    std::string chunk;
    scr_dump(
        L,
        [](scr_State *, const void *p, size_t n, void *d) {
            // The dump may arrive in several pieces, so each is appended to the string passed
            // through the last argument. Returning 0 tells the dumper to go on.
            static_cast<std::string *>(d)->append(static_cast<const char *>(p), n);
            return 0;
        },
        &chunk);
    scr_settop(L, 0);
    const std::string bin = (dir / "a.scrc").string();
    // Binary mode keeps the bytes unchanged. The same loader then has to recognise the format from
    // the content, and running the result gives 40 + 2 = 42.
    std::ofstream(bin, std::ios::binary) << chunk;
    ASSERT_EQ(scrL_loadfile(L, bin.c_str()), 0) << scr_tostring(L, -1);
    ASSERT_EQ(scr_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(scr_tonumber(L, -1), 42);
    scr_settop(L, 0);
    EXPECT_EQ(scrL_loadfile(L, (dir / "missing.scr").string().c_str()), SCR_ERRFILE);
    EXPECT_EQ(std::string(scr_tostring(L, -1)),
              "cannot read " + (dir / "missing.scr").string() + ": No such file or directory");
    EXPECT_EQ(scr_gettop(L), 1);  // the chunk name is gone
    scr_settop(L, 0);
    // Just the words "cannot read" are compared below, so the system's own reason for failing on a
    // folder is left open.
    EXPECT_EQ(scrL_loadfile(L, dir.path().string().c_str()), SCR_ERRFILE);  // a folder cannot be read
    EXPECT_NE(std::string(scr_tostring(L, -1)).find("cannot read"), std::string::npos);
}

TEST_F(LibraryTest, RequireLoadsOncePerNameWithTheRequiredName)
{
    testing_support::ScratchDir dir;
    // The module counts its own runs in a global and returns its name with that count. A second
    // run would return 'mod2', so two results of 'mod1' prove that the second require used the
    // stored result.
    std::ofstream((dir / "mod.scr").string()) << "count = (count or 0) + 1 return _REQUIREDNAME .. count\n";
    std::ofstream((dir / "bad.scr").string()) << "x = = 1\n";
    std::ofstream((dir / "nothing.scr").string()) << "y = 1\n";
    const std::string path = (dir / "?.scr").string();
    // Entries are separated by semicolons and the question mark stands for the required name. The
    // first entry leads nowhere, so the search has to go on to the second.
    ASSERT_EQ(Do("SCRIPT_PATH = 'nope/?;" + path + "'"), "");
    ASSERT_EQ(Do("a = require('mod') b = require('mod') c = require('nothing')"), "");
    // A module that returns nothing yields true, and _REQUIREDNAME is nil again once loading is
    // over.
    ASSERT_EQ(Do("assert(a == 'mod1' and b == 'mod1' and c == true and _REQUIREDNAME == nil)"), "");
    const std::string err = Do("require('bad')");
    // The message is checked by its start and by the inner syntax error, because the scratch
    // folder's path lies between them.
    EXPECT_EQ(err.find("t:1: error loading package `bad' ("), 0u) << err;
    EXPECT_NE(err.find("unexpected symbol near `='"), std::string::npos) << err;
}

TEST_F(LibraryTest, DostringAlertsThroughTheGlobalAlert)
{
    ASSERT_EQ(Do("function _ALERT(m) alerted = m end"), "");
    // Level 0 keeps the position out of the message, so the global _ALERT receives exactly the
    // text given. The error is also reported to the host through the status.
    EXPECT_EQ(scr_dostring(L, "error('to alert', 0)"), SCR_ERRRUN);
    scr_pushstring(L, "alerted");
    scr_gettable(L, SCR_GLOBALSINDEX);
    EXPECT_STREQ(scr_tostring(L, -1), "to alert");
}

TEST_F(LibraryTest, TheSharedGeneratorFollowsItsRecurrence)
{
    ScriptRandomSeed(1);
    EXPECT_EQ(ScriptRandom(), 41);
    EXPECT_EQ(ScriptRandom(), 18467);
    EXPECT_EQ(ScriptRandom(), 6334);
    // Seeding again restarts the sequence, so math.random takes its first number: 41 / 32767,
    // about 0.00125.
    ScriptRandomSeed(1);
    ASSERT_EQ(Do("r = math.random()"), "");
    scr_pushstring(L, "r");
    scr_gettable(L, SCR_GLOBALSINDEX);
    EXPECT_FLOAT_EQ(scr_tonumber(L, -1), 41.0f / 32767.0f);
    EXPECT_EQ(ScriptRandom(), 18467);  // game code and scripts draw from the same state
}

TEST_F(LibraryTest, DeepPatternsAndAssignmentChainsRaiseErrors)
{
    // Each "a?" can match one of the 5,000 subject characters and leads to another level of
    // matching, so the depth grows with the pattern. The matcher must raise an error before the C
    // stack runs out.
    std::string pattern;
    for (int i = 0; i < 5000; i++)
        pattern += "a?";
    scr_pushstring(L, "p");
    scr_pushstring(L, pattern.c_str());
    scr_settable(L, SCR_GLOBALSINDEX);
    EXPECT_EQ(Do("string.find(string.rep('a', 5000), p)"), "t:1: pattern too complex");
    // Here the nesting is in the parser: 100,001 assignment targets stand before the equals sign.
    // The chunk fails while loading, and Do reports that just as it reports a runtime error.
    std::string chain;
    for (int i = 0; i < 100000; i++)
        chain += "a,";
    chain += "a = 1";
    EXPECT_EQ(Do(chain), "t:1: too many syntax levels near `a'");
}

// ---- script-run ----

testing_support::CommandResult ScriptRun(const std::string &args)
{
    // The arguments become part of a shell command line as they are, which lets callers add
    // redirections such as 2>&1 but obliges them to quote values that may be empty.
    return testing_support::RunCommand(testing_support::BinaryPath("script-run").string() + " " + args);
}

TEST(ScriptRunTool, UncaughtErrorsPrintTheirMessageAndExitWithOne)
{
    testing_support::ScratchDir dir;
    const std::string file = (dir / "e.scr").string();
    std::ofstream(file) << "print('before')\nerror('it broke')\n";
    const auto r = ScriptRun(file + " 2>&1");
    EXPECT_EQ(r.status, 1);
    // Both streams are merged into one, so text printed before the failure has to come out ahead
    // of the error message. The file's path serves as the chunk name in the position.
    EXPECT_EQ(r.output, "before\n" + file + ":2: it broke\n");
    std::ofstream((dir / "s.scr").string()) << "x = = 1\n";
    const auto s = ScriptRun((dir / "s.scr").string() + " 2>&1");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.output, (dir / "s.scr").string() + ":1: unexpected symbol near `='\n");
    EXPECT_EQ(ScriptRun((dir / "none.scr").string() + " 2>/dev/null").status, 1);
    EXPECT_NE(ScriptRun("").status, 0);
}

TEST(ScriptRunTool, CompiledFilesRunLikeTheirSource)
{
    testing_support::ScratchDir dir;
    const std::string src = (dir / "p.scr").string();
    const std::string out = (dir / "p.scrc").string();
    std::ofstream(src)
        << "local t = {}\nfor i = 1, 5 do t[i] = i * i end\nprint(table.concat(t, ' '), arg[1], arg.n)\n";
    const auto direct = ScriptRun(src + " one");
    ASSERT_EQ(direct.status, 0) << direct.output;
    EXPECT_EQ(direct.output, "1 4 9 16 25\tone\t1\n");
    // With -c the output path comes first and the source second; the source is compiled, and the
    // run that follows uses just the compiled file.
    ASSERT_EQ(ScriptRun("-c " + out + " " + src).status, 0);
    const auto compiled = ScriptRun(out + " one");
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.output, direct.output);
    std::ifstream in(out, std::ios::binary);
    // The file begins with the escape byte that marks a precompiled chunk, so -c did not merely
    // copy the source, which would have passed the comparison above as well.
    EXPECT_EQ(in.get(), 0x1B);
}

TEST(ScriptRunTool, RunsUnderAMemoryLimit)
{
    testing_support::ScratchDir dir;
    const std::string runaway = (dir / "runaway.scr").string();
    // Each string is over 1,000 bytes, differs from the others by its number and stays reachable
    // from t, so collecting garbage cannot help: fewer than 4,000 of them fit in the 4,000,000
    // bytes allowed.
    std::ofstream(runaway) << "local t, i = {}, 1\nwhile true do t[i] = string.rep('x', 1000) .. i; i = i + 1 end\n";
    const auto limited = ScriptRun("--memory-limit 4000000 " + runaway + " 2>&1");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.output, "not enough memory\n");
    // 50 MB fit under the default limit, not under a 10 MB one.
    const std::string big = (dir / "big.scr").string();
    std::ofstream(big) << "print(string.len(string.rep('x', 50000000)))\n";
    const auto byDefault = ScriptRun(big + " 2>&1");
    EXPECT_EQ(byDefault.status, 0);
    EXPECT_EQ(byDefault.output, "50000000\n");
    const auto small = ScriptRun("--memory-limit 10000000 " + big + " 2>&1");
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.output, "not enough memory\n");
    // Empty, zero, trailing letters, negative and too large for the type: each ends with status 2,
    // which sets a bad option apart from a failing script's 1. The quotes let the empty value
    // reach the tool as an argument of its own.
    for (const char *bad : {"", "0", "12x", "-5", "99999999999999999999999"})
        EXPECT_EQ(ScriptRun(std::string("--memory-limit '") + bad + "' " + big + " 2>/dev/null").status, 2) << bad;
}

TEST(ScriptRunTool, RunsAsLongAsItLikesUnlessGivenABudget)
{
    testing_support::ScratchDir dir;
    const std::string counting = (dir / "count.scr").string();
    std::ofstream(counting) << "local n = 0\nfor i = 1, 3000000 do n = n + 1 end\nprint(n)\n";
    const auto free = ScriptRun(counting + " 2>&1");
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(free.output, "3000000\n");
    const auto budgeted = ScriptRun("--budget 1000000 " + counting + " 2>&1");
    EXPECT_EQ(budgeted.status, 1);
    EXPECT_EQ(budgeted.output, counting + ":2: script ran too long\n");
    EXPECT_EQ(ScriptRun("--budget 10000000 --memory-limit 50000000 " + counting + " 2>&1").output, "3000000\n");
    for (const char *bad : {"", "0", "x", "-1", "99999999999999999999999"})
        EXPECT_EQ(ScriptRun(std::string("--budget '") + bad + "' " + counting + " 2>/dev/null").status, 2) << bad;
    // A backtracking match is ended by the budget as a loop is.
    const std::string matching = (dir / "match.scr").string();
    // The match is wrapped in pcall and followed by another print. Neither "after" nor a result of
    // pcall may appear in the output, which shows that the script cannot catch the end of its
    // budget.
    std::ofstream(matching) << "print(pcall(string.find, string.rep('a', 100000), string.rep('a*', 30) .. 'b'))\n"
                               "print('after')\n";
    const auto backtracking = ScriptRun("--budget 200000000 " + matching + " 2>&1");
    EXPECT_EQ(backtracking.status, 1);
    EXPECT_EQ(backtracking.output, matching + ":1: script ran too long\n");
}

// A count may be written with a power of ten and a fraction, as long as it names a whole
// number: 1e6 is the budget 1000000 is. What names no whole count above 0 is refused, saying
// which of those it is not.
TEST(ScriptRunTool, CountsMayBeWrittenWithAPowerOfTen)
{
    testing_support::ScratchDir dir;
    const std::string counting = (dir / "count.scr").string();
    std::ofstream(counting) << "local n = 0\nfor i = 1, 3000000 do n = n + 1 end\nprint(n)\n";
    const std::string stopped = counting + ":2: script ran too long\n", done = "3000000\n";
    // The first five spellings all come to 1,000,000, for example 0.001 times 10^9 and 10000 times
    // 10^2, and stop the loop. The others are 10, 25 and 100 million and let it finish. The output
    // members are references to the two strings above, which must outlive the array.
    const struct {
        const char *budget;
        const std::string &output;
    } accepted[] = {{"1e6", stopped},     {"1E6", stopped}, {"1.0e+6", stopped}, {"0.001e9", stopped},
                    {"10000e2", stopped}, {"1e7", done},    {"2.5e7", done},     {"100000000", done}};
    for (const auto &c : accepted) {
        SCOPED_TRACE(c.budget);
        const auto r = ScriptRun(std::string("--budget ") + c.budget + " " + counting + " 2>&1");
        EXPECT_EQ(r.status, c.output == done ? 0 : 1);
        EXPECT_EQ(r.output, c.output);
    }
    // The memory limit is a count too: 50 MB of text do not fit under 1e7 bytes.
    const std::string big = (dir / "big.scr").string();
    std::ofstream(big) << "print(string.len(string.rep('x', 50000000)))\n";
    const auto small = ScriptRun("--memory-limit 1e7 " + big + " 2>&1");
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.output, "not enough memory\n");

    // A value can fail by leaving a fraction (1e-3 is 0.001), by being zero whatever its exponent
    // (0e5), by exceeding the largest signed 64-bit number, or by lacking digits on one side of
    // the e. Each has its own message, so a change in the order of these checks can show up here.
    const struct {
        const char *budget;
        const char *says;
    } refused[] = {
        {"1.5", "--budget 1.5 is not a whole number"},
        {"1e-3", "--budget 1e-3 is not a whole number"},
        {"2.5e0", "--budget 2.5e0 is not a whole number"},
        {"0e5", "--budget needs an instruction count above 0, not 0e5"},
        {"1e30", "--budget 1e30 is more than it can take (at most 9223372036854775807)"},
        {"1e", "--budget needs an instruction count above 0, written in digits such as 100000000 or 1e8, not '1e'"},
        {"e8", "--budget needs an instruction count above 0, written in digits such as 100000000 or 1e8, not 'e8'"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.budget);
        const auto r = ScriptRun(std::string("--budget ") + c.budget + " " + counting);
        EXPECT_EQ(r.status, 2);
        // The first line alone is compared; anything the tool prints after it is left open.
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), std::string("script-run: ") + c.says);
    }
}

TEST(ScriptRunTool, WorkDoneInCCountsAgainstTheBudget)
{
    testing_support::ScratchDir dir;
    // A few thousand instructions that have 20 MB of text built.
    const std::string building = (dir / "build.scr").string();
    std::ofstream(building) << "local n = 0\nfor i = 1, 200 do n = n + string.len(string.rep('x', 100000)) end\n"
                               "print(n)\n";
    EXPECT_EQ(ScriptRun(building + " 2>&1").output, "20000000\n");
    // The loop makes 200 rounds of a few instructions, far below 1,000,000. Stopping it shows that
    // the 100,000 bytes built in each round are charged too.
    const auto budgeted = ScriptRun("--budget 1000000 " + building + " 2>&1");
    EXPECT_EQ(budgeted.status, 1);
    EXPECT_EQ(budgeted.output, building + ":2: script ran too long\n");
    // 20,000 keys of 4 KB that share a prefix and a tail: their insertion is linear work, about
    // 5,000 units a key with its block (walking chains of a good part of the others would add
    // some 10,000).
    const std::string keys = (dir / "keys.scr").string();
    std::ofstream(keys) << "local t, p = {}, string.rep('y', 4096)\n"
                           "for i = 1, 20000 do t[p .. i .. 'w'] = i end\n"
                           "local n = 0 for k in pairs(t) do n = n + 1 end print(n)\n";
    // At about 5,000 units a key, 20,000 keys cost some 100 million and fit in the 200 million
    // given. With 10,000 more units a key the total would be about 300 million and the script
    // would be stopped.
    EXPECT_EQ(ScriptRun("--budget 200000000 " + keys + " 2>&1").output, "20000\n");
}

TEST(ScriptRunTool, ScriptsLoadAnyFileAndTheStandardInput)
{
    testing_support::ScratchDir dir;
    // Opening an output stream does not create folders, so this has to come before the file inside
    // is written.
    std::filesystem::create_directories(dir / "elsewhere");
    std::ofstream((dir / "elsewhere/lib.scr").string()) << "return 'lib'";
    const std::string main = (dir / "main.scr").string();
    // The path goes up and back into the folder, and dofile must still open it. On the second line
    // loadfile without a name compiles the standard input and returns a function, which the second
    // pair of parentheses calls.
    std::ofstream(main) << "print(dofile('" << (dir / "elsewhere/../elsewhere/lib.scr").string() << "'))\n"
                        << "loadfile()()\n";
    // The pipe has to stand before the tool's name, so the command is put together here and not by
    // ScriptRun, which can just append arguments.
    const auto r =
        testing_support::RunCommand("printf \"print('from stdin')\" | " +
                                    testing_support::BinaryPath("script-run").string() + " " + main + " 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "lib\nfrom stdin\n");
}

TEST_F(LibraryTest, PatternClassesAreTheCLocaleClassesForEveryByte)
{
    // For each class letter, in both cases, the bytes "%x" matches, as a 256-character map.
    ASSERT_EQ(
        Do("local out = {}\n"
           "for _, l in ipairs({'a','c','d','l','p','s','u','w','x','z','A','C','D','L','P','S','U','W','X','Z'}) do\n"
           "  local m = {}\n"
           "  for c = 0, 255 do\n"
           "    m[c + 1] = string.find(string.char(c), '^%' .. l .. '$') and '1' or '0'\n"
           "  end\n"
           "  out[table.getn(out) + 1] = table.concat(m)\n"
           "end\n"
           "result = table.concat(out, ',')"),
        "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    const std::string got = scr_tostring(L, -1);
    std::string want;
    // The letters must come in the same order as in the script's list, because both sides are
    // joined into one string and compared as a whole.
    for (const char letter : std::string("acdlpsuwxzACDLPSUWXZ")) {
        if (!want.empty())
            want += ',';
        // An int from 0 to 255 is what the C classification functions accept; a signed char would
        // turn negative for the upper half of the bytes.
        for (int c = 0; c < 256; c++) {
            bool in = false;
            // Setting bit 0x20 turns an ASCII capital into its small letter, 'A' (0x41) into 'a'
            // (0x61), so both cases share one branch.
            switch (letter | 0x20) {
            case 'a':
                in = std::isalpha(c);
                break;
            case 'c':
                in = std::iscntrl(c);
                break;
            case 'd':
                in = std::isdigit(c);
                break;
            case 'l':
                in = std::islower(c);
                break;
            case 'p':
                in = std::ispunct(c);
                break;
            case 's':
                in = std::isspace(c);
                break;
            case 'u':
                in = std::isupper(c);
                break;
            case 'w':
                in = std::isalnum(c);
                break;
            case 'x':
                in = std::isxdigit(c);
                break;
            // Of the letters in the list just z is left for this branch, the class of the zero
            // byte. The script's subject is then a string holding a zero, so the matcher has to go
            // by length and not by a terminator.
            default:
                in = c == 0;
                break;
            }
            // Capitals sort before 'a' in ASCII and stand for the complement: for the byte '7',
            // 'd' gives 1 and 'D' gives 0.
            if (letter < 'a')
                in = !in;
            want += in ? '1' : '0';
        }
    }
    EXPECT_EQ(got, want);
}

TEST_F(LibraryTest, RepeatedClassesTakeTheRunTheirSingleMatchGives)
{
    // For each class and byte, the greedy repetition of the class over three copies of the
    // byte takes all three exactly when the class alone matches the byte, and the one-or-more
    // repetition finds them then and nothing otherwise.
    ASSERT_EQ(Do("local classes = {'.', 'x', ';', '%d', '%D', '%a', '%W', '%z', '%Z', '%%', '%.', '[^;]', '[^]]',\n"
                 "  '[^-]', '[;]', '[%d.]', '[^%d]', '[a-c]', '[^a-c]', '[%a_]'}\n"
                 "local bad = {}\n"
                 "for _, cl in ipairs(classes) do\n"
                 "  for c = 0, 255 do\n"
                 "    local one = string.find(string.char(c), '^' .. cl .. '$') and 3 or 0\n"
                 "    local s = string.char(c, c, c)\n"
                 "    local _, e = string.find(s, '^' .. cl .. '*')\n"
                 "    local _, p = string.find(s, '^' .. cl .. '+')\n"
                 "    if e ~= one or p ~= (one > 0 and 3 or nil) then\n"
                 "      table.insert(bad, cl .. ' ' .. c)\n"
                 "    end\n"
                 "  end\n"
                 "end\n"
                 "result = table.concat(bad, ',')\n"),
              "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // An empty result means that no pair disagreed; otherwise it lists each class with its byte.
    // Where the class does not match, the star still succeeds with an empty match whose end is 0,
    // while the plus finds nothing and gives nil.
    EXPECT_STREQ(scr_tostring(L, -1), "");
    // Runs that stop at the end of the subject, and a run before a part that needs it shorter.
    ASSERT_EQ(Do("local r = {}\n"
                 "for _, t in ipairs({{'x12=3.5;x7=;', 'x(%d+)=([^;]*)'}, {'aaa', 'a*'}, {'aaab', '(a*)(a)b'},\n"
                 "                    {'k=v', '([^=]*)=(.*)'}, {'', '[^;]*'}, {'12ab', '(%d*)(%a+)$'}}) do\n"
                 "  for a, b in string.gfind(t[1], t[2]) do table.insert(r, tostring(a) .. '|' .. tostring(b)) end\n"
                 "end\n"
                 "result = table.concat(r, ' ')\n"),
              "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // 'a*' on 'aaa' yields the whole run and then one empty match at the end, hence "aaa|nil
    // |nil". In '(a*)(a)b' the star first takes all three letters and has to give one back,
    // leaving "aa|a".
    EXPECT_STREQ(scr_tostring(L, -1), "12|3.5 7| aaa|nil |nil aa|a k|v |nil 12|ab");
}

TEST_F(LibraryTest, GfindFindsMatchesThatOpenWithAPlainCharacterWhereverTheyStart)
{
    // Patterns whose first character is plain (passed over to its next appearance) and ones
    // whose first character is special or repeated, on subjects with matches at the start,
    // in the middle, at the end, and none.
    ASSERT_EQ(Do("local r = {}\n"
                 "local cases = {{'x1=a;x22=bb;;x3=', 'x(%d+)=([^;]*)'}, {'abcabc', 'c'}, {'aaa', 'a'},\n"
                 "  {'ba', 'a*'}, {'ba', 'b?a'}, {'xyz', 'q'}, {'', 'a'}, {'^a^b', '^.'}, {'a.b', '.b'},\n"
                 "  {'ab', 'a-b'}, {'k1 k2', 'k(%d)'}, {'zzab', 'ab$'}, {'tt', 't+'}}\n"
                 "for _, c in ipairs(cases) do\n"
                 "  local got = {}\n"
                 "  for a, b in string.gfind(c[1], c[2]) do table.insert(got, a .. (b and ('/' .. b) or '')) end\n"
                 "  table.insert(r, table.concat(got, ' '))\n"
                 "end\n"
                 "result = table.concat(r, '|')\n"),
              "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // 'a*' on 'ba' matches empty before the b, then 'a', then empty at the end, which joins to " a
    // ". The two empty fields after "ba" are the subjects without a match. In '^.' the caret is an
    // ordinary character for gfind, so both '^a' and '^b' are found.
    EXPECT_STREQ(scr_tostring(L, -1), "1/a 22/bb 3/|c c|a a a| a |ba|||^a ^b|.b|ab|1 2|ab|tt");
}

TEST_F(LibraryTest, ByteAndLenReadTheirArgumentsLikeTheChecksDo)
{
    // Positions from the end, out of range, fractional, not a number, given as text or as
    // nil; a number for the string; a missing string.
    ASSERT_EQ(Do("local s = 'hello'\n"
                 "local function first(x) return tostring(x) end\n"
                 "local r = {string.byte(s), string.byte(s, 2), string.byte(s, -1), string.byte(s, 2.7),\n"
                 "  first(string.byte(s, 0)), first(string.byte(s, 6)), first(string.byte(s, -6)),\n"
                 "  string.byte(s, '3'), string.byte(s, nil), string.byte(123, 2), first(string.byte(s, 0/0)),\n"
                 "  first(string.byte(s, 1e30)), string.byte(s, 1, 2),\n"
                 "  string.len(s), string.len(''), string.len(12.5), string.len('a\\0b')}\n"
                 "local ok1, e1 = pcall(string.byte)\n"
                 "local ok2, e2 = pcall(string.len, {})\n"
                 "local ok3, e3 = pcall(string.byte, 'x', {})\n"
                 "result = table.concat(r, ' ') .. '|' .. e1 .. '|' .. e2 .. '|' .. e3\n"),
              "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // Fractions are cut off, so 2.7 reads position 2, and the number 123 is read as text whose
    // second byte is 50. The helper first turns a missing result into the text 'nil', since
    // table.concat cannot join a nil. Functions reached through pcall have no name at the call,
    // hence the `?' in the messages.
    EXPECT_STREQ(scr_tostring(L, -1),
                 "104 101 111 101 nil nil nil 108 104 50 nil nil 104 5 0 4 3|"
                 "bad argument #1 to `?' (string expected, got no value)|"
                 "bad argument #1 to `?' (string expected, got table)|"
                 "bad argument #2 to `?' (number expected, got table)");
}

TEST_F(LibraryTest, FindReadsItsArgumentsLikeTheChecksDo)
{
    // Plain and pattern searches; starts from the end, before the start and past the end;
    // the flag given as false, nil, a number and true; numbers for the strings; a start given
    // as text or as nil; bad arguments.
    ASSERT_EQ(Do("local s = 'a;b;;c'\n"
                 "local function pair(a, b) return tostring(a) .. ':' .. tostring(b) end\n"
                 "local r = {pair(string.find(s, ';')), pair(string.find(s, ';', 3)), pair(string.find(s, ';', -2)),\n"
                 "  pair(string.find(s, ';', -20)), pair(string.find(s, ';', 20)), pair(string.find(s, ';;', 1, true)),\n"
                 "  pair(string.find(s, '.;', 1, false)), pair(string.find(s, '.;', 1, nil)),\n"
                 "  pair(string.find(s, '.;', 1, 0)), pair(string.find(s, '.;', 1)), pair(string.find(s, '.;', 1, true)),\n"
                 "  pair(string.find(12345, 34)), pair(string.find(s, 'b', '2')), pair(string.find(s, 'b', nil)),\n"
                 "  pair(string.find(s, '')), pair(string.find(s, '', 10)), pair(string.find(s, 'c', 1, true, 'x')),\n"
                 "  pair(string.find(s, ';', 2.9))}\n"
                 "local ok1, e1 = pcall(string.find, 'x')\n"
                 "local ok2, e2 = pcall(string.find, 'x', 'x', {})\n"
                 "result = table.concat(r, ' ') .. '|' .. e1 .. '|' .. e2\n"),
              "");
    scr_pushstring(L, "result");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // A start of -2 in six characters means position 5, and -20 is raised to 1. A start past the
    // end is lowered to just behind the text, so the empty pattern at 10 gives 7:6. The flag 0
    // counts as true and makes the search plain, so '.;' is not found, while false and nil leave
    // it a pattern.
    EXPECT_STREQ(scr_tostring(L, -1),
                 "2:2 4:4 5:5 2:2 nil:nil 4:5 1:2 1:2 nil:nil 1:2 nil:nil 3:4 3:3 3:3 1:0 7:6 6:6 2:2|"
                 "bad argument #2 to `?' (string expected, got no value)|"
                 "bad argument #3 to `?' (number expected, got table)");
}

}  // namespace
