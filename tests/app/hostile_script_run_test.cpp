// brontavax against game scripts that misbehave: scripts that never end fail with "script ran
// too long" wherever the game calls them, naming the line that ran away, and the run goes on,
// unless a level's coroutine was stopped, which ends the level (the player is told); scripts
// read files of the data folder only; nothing waits for the standard input.
#include "tests/app/game_data.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace {

using app_test::ExpectLinesInOrder;
using app_test::RunGameHeadless;
using app_test::RunGameOnData;
using app_test::WriteGameScriptData;
using testing_support::ScratchDir;

bool Has(const std::string &output, const std::string &text) { return output.find(text) != std::string::npos; }

// A game script that printed "script starts" was stopped at the line, before it printed
// "script ends", and the run went on to its end.
void ExpectStoppedAtLine(const testing_support::CommandResult &r, int line)
{
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "script starts")) << r.output;
    EXPECT_FALSE(Has(r.output, "script ends")) << r.output;
    EXPECT_TRUE(Has(r.output, "script error (GameScript.scr): [string \"GameScript.scr\"]:" + std::to_string(line) +
                                  ": script ran too long"))
        << r.output;
}

// A game script that prints "script starts", sets up what its loop needs (its second line) and
// then runs the round over and over (its third): it is stopped at the loop's line, after no more
// rounds than paidFor.
void ExpectLoopStoppedWithinItsRounds(const std::string &setUp, const std::string &round, long paidFor,
                                      const std::string &options)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "print('script starts')\n" + setUp +
                                 "\n"
                                 "while true do " +
                                 round + " n = n + 1 if n == " + std::to_string(paidFor + 1) +
                                 " then print('more rounds than paid for') end end\n");
    const auto r = RunGameOnData(dir, options);
    ExpectStoppedAtLine(r, 3);
    EXPECT_FALSE(Has(r.output, "more rounds than paid for")) << r.output;
}

TEST(HostileScriptRun, ScriptsThatNeverEndFailWhereverTheGameCallsThem)
{
    ScratchDir dir;
    WriteGameScriptData(
        dir, "Root = {"
             "  EnterState = function() print('entering') SceneManager:LoadLevel('NOWHERE') while true do end end,"
             "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
             "    function() print('handler runs')"
             "      local t = setmetatable({}, {__call = function(self) return self() end}) t() end } }\n"
             "Root._State = ParseState(Root)\n"
             "ticks = 0\n"
             "function ResumeCoroutines()\n"
             "  ticks = ticks + 1\n"
             "  if ticks == 3 then while true do end end\n"
             "  if ticks == 8 then print('still ticking') end\n"
             "end\n"
             "return Root");
    app_test::WriteEmptyLevel(dir / "data", "NOWHERE");
    const auto r = RunGameOnData(dir, "--frames-in-level 60 --frames 1000 --script-budget 3000000");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *line : {"script error (EnterState): [string \"GameScript.scr\"]:1: script ran too long",
                             "script error (event handler): [string \"GameScript.scr\"]:1: script ran too long",
                             "script error (ResumeCoroutines): [string \"GameScript.scr\"]:6: script ran too long"})
        EXPECT_TRUE(Has(r.output, line)) << line << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "entering")) << r.output;
    EXPECT_TRUE(Has(r.output, "handler runs")) << r.output;
    EXPECT_TRUE(Has(r.output, "still ticking")) << r.output;
}

TEST(HostileScriptRun, AGameScriptThatNeverEndsFailsUnderTheDefaultBudget)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "print('script starts')\nlocal n = 0\nwhile true do n = n + 1 end\n");
    const auto r = RunGameOnData(dir, "--frames 20");
    ExpectStoppedAtLine(r, 3);
}

TEST(HostileScriptRun, AGameScriptWhoseWorkIsDoneInCFailsWithinTheBudget)
{
    // Few instructions, but text built, matched and sorted far past the budget's worth.
    ScratchDir dir;
    WriteGameScriptData(dir, "print('script starts')\n"
                             "local t, s = {}, string.rep('ab', 50000)\n"
                             "for i = 1, 1000 do t[i] = string.upper(s) .. i end\n"
                             "table.sort(t)\n"
                             "print('script ends')\n");
    const auto r = RunGameOnData(dir, "--frames 20 --script-budget 3000000");
    ExpectStoppedAtLine(r, 3);
}

TEST(HostileScriptRun, AGameScriptSearchingLongTextsForWhatIsNotThereFailsUnderTheDefaultBudget)
{
    // Each search reads its 1 MiB subject through and finds nothing: few instructions, but the
    // reading is paid, and the loop is stopped about halfway, as an endless loop would be.
    ScratchDir dir;
    WriteGameScriptData(dir, "print('script starts')\n"
                             "local s = string.rep('a', 1048576)\n"
                             "for i = 1, 16000 do local p, q = string.find(s, 'b', 1, true), string.find(s, 'b') end\n"
                             "print('script ends')\n");
    const auto r = RunGameOnData(dir, "--frames 20");
    ExpectStoppedAtLine(r, 3);
}

// A backtracking match that would run for years is ended by the game's budget, as an endless
// loop is; the script cannot catch that and go on.
TEST(HostileScriptRun, AGameScriptMatchingABacktrackingPatternFailsUnderTheDefaultBudget)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "print('script starts')\n"
                             "local ok, e = pcall(string.find, string.rep('a', 100000), string.rep('a*', 30) .. 'b')\n"
                             "print('script ends', e)\n");
    const auto r = RunGameOnData(dir, "--frames 20");
    // pcall returns, and the script fails again at its next call, still naming the search's line.
    ExpectStoppedAtLine(r, 2);
}

// Loops of calls that do much work in C for few instructions, at the game's default budget of
// 1,000,000,000 units: a large string.rep (its blocks fresh from the system each time, a page
// fault for every 4 KiB), a compile failing deep in nested brackets (the parser's recursion
// unwound) and a key added to a table as the one 500,000 rounds back is removed. Each stops with
// "script ran too long" as an endless loop does, after no more rounds than the budget pays for:
// a round of the first takes two blocks of 10 MB (a unit for every two bytes), of the second an
// unwinding of 190 levels (more than a hundred units each); the third reads the large table and
// string table at random, and every few thousand rounds the table, filled with the removed keys,
// is placed again whole, each entry reaching memory twice: some 4,000 units a round on average,
// where fewer than 600 were paid. Priced at a fraction of that, such loops held the game up for
// half a minute to two minutes.
TEST(HostileScriptRun, AGameScriptLoopingOnLargeResultsOrFailingCompilesFailsUnderTheDefaultBudget)
{
    const struct {
        const char *what;
        const char *round;
        int paidFor;  // at most, in the default budget
    } cases[] = {
        {"a large string.rep", "local s = string.rep('ab', 5000000)", 100},
        {"a failing compile", "local f, e = loadstring(string.rep('(', 190))", 50000},
        {"fresh string keys", "t['k' .. n] = n t['k' .. (n - 500000)] = nil", 600000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLoopStoppedWithinItsRounds("local n, t = 0, {}", c.round, c.paidFor, "--frames 20");
    }
}

// Loops of lookups and stores through 90 tables linked by "__index" or "__newindex" (small
// ones, or of 1000 keys each; the last one's lookups going on into a game object's class):
// each stops with "script ran too long" as an endless loop does, after no more rounds than the
// budget pays for at a unit for each table a round passes (a step through a metatable takes
// about two instructions' time). Their instructions are a handful a round: with the walk
// unpaid, they ran some fifty times as many rounds, and held the game up that much longer.
TEST(HostileScriptRun, AGameScriptLoopingThroughLongChainsOfMetatablesFailsWithinTheBudget)
{
    constexpr long kBudget = 30000000;
    constexpr long kLinks = 90;
    const struct {
        const char *what;
        const char *event;
        int keys;
        const char *last;  // what the chain's last table holds, or where it leads
        const char *round;
    } cases[] = {
        {"lookups", "__index", 0, "last.key = 1", "local x = top.key"},
        {"lookups through large tables", "__index", 1000, "last.key = 1", "local x = top.key"},
        {"methods", "__index", 0, "last.m = type", "top:m()"},
        {"missed lookups into a game object's class", "__index", 0, "setmetatable(last, {__index = Global})",
         "local x = top.Missing"},
        {"methods of a game object's class", "__index", 0, "setmetatable(last, {__index = Global})",
         "local x = top.GetTimer"},
        {"stores", "__newindex", 0, "", "top.key = 1"},
        {"stores through large tables", "__newindex", 1000, "", "top.key = 1"},
    };
    const long paidFor = kBudget / kLinks;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExpectLoopStoppedWithinItsRounds("local top = {} local last = top for i = 1, " + std::to_string(kLinks) +
                                             " do local u = {} for j = 1, " + std::to_string(c.keys) +
                                             " do u['k' .. j] = j end setmetatable(last, {" + c.event +
                                             " = u}) last = u end " + c.last + " local n = 0",
                                         c.round, paidFor, "--frames 20 --script-budget " + std::to_string(kBudget));
    }
}

// The robot level's script runs into a loop that never ends, 150 ticks into the level (plain,
// inside a protected call, or in a coroutine of its own) or at its top as the level is entered.
// The message names the robot script's line that ran away (not the game script's line that
// resumed it), the player is told on screen that the level cannot go on, and the run on the level
// ends with status 1 at once, as for a level that cannot be loaded; before, the message named the
// game script's line, nothing showed, and the level, its script gone, could never be won.
TEST(HostileScriptRun, ALevelScriptThatNeverEndsIsNamedAndTheLevelEndsWithThePlayerTold)
{
    const std::string inMain = "            FollowMusic(music)\n";
    const std::string atTick = "            RobotTicks = (RobotTicks or 0) + 1\n"
                               "            if RobotTicks == 150 then\n"
                               "                print('ROBOTS: the loop starts')\n"
                               "                ";
    const struct {
        const char *what;
        const std::string &after;  // the source line after which the lines go in
        std::string lines;         // each with "while true do end" in it once
    } cases[] = {
        {"a plain loop", inMain, atTick + "while true do end\n            end\n"},
        {"a loop inside a protected call", inMain, atTick + "pcall(function() while true do end end)\n            end\n"},
        {"a loop in a coroutine of the script's own", inMain,
         atTick + "coroutine.wrap(function() while true do end end)()\n            end\n"},
        {"a loop at the script's top", "local kBriefingHint = 143\n",
         "print('ROBOTS: the loop starts') while true do end\n"},
    };
    std::ifstream source(testing_support::SourcePath("content/demo/ROBOTS.scr"));
    const std::string script((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    const std::string told = "CDiskErrorHandler: the player is told: A script ran too long and was stopped, and the "
                             "level cannot go on.\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t at = script.find(c.after);
        ASSERT_NE(at, std::string::npos) << c.after;
        std::string looping = script;
        looping.insert(at + c.after.size(), c.lines);
        const size_t loop = looping.find("while true do end", at);
        const std::string stopped = "[string \"ROBOTS.scr\"]:" +
                                    std::to_string(std::count(looping.begin(), looping.begin() + long(loop), '\n') + 1) +
                                    ": script ran too long";
        const ScratchDir dir;
        ASSERT_NO_FATAL_FAILURE(app_test::RebuildDemoLevel(dir, "robots", "ROBOTS.scr", looping));

        const auto r = RunGameHeadless(dir, (dir / "data").string(), "--level ROBOTS --frames 3000 --trace-texts", 400,
                                       "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 1) << r.output;
        ExpectLinesInOrder(r.output, {"ROBOTS: the loop starts\n", "script error (", stopped + "\n", told,
                                      "brontavax: the level ROBOTS cannot go on: a script was stopped in it\n"});
        // Every report of the stop names the robot script's line.
        EXPECT_EQ(testing_support::CountOccurrences(r.output, ": script ran too long"),
                  testing_support::CountOccurrences(r.output, stopped))
            << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, told), 1) << r.output;
        // The requester's message on the screen.
        const size_t error = r.output.find("script error (");
        EXPECT_NE(r.output.find("the screen shows \"A script ran too long", error), std::string::npos) << r.output;
        EXPECT_FALSE(Has(r.output, "level ROBOTS: won")) << r.output;
    }
}

TEST(HostileScriptRun, TimersDroppedBetweenUsesOfLocalsLeaveTheLocalsAlone)
{
    // Each dropped timer is finalised in the middle of the script, on top of its frame.
    ScratchDir dir;
    WriteGameScriptData(dir, "for i = 1, 1000 do local t = Global:GetTimer() end\n"
                             "local x, y, z = type(tostring), type(pairs), type(print)\n"
                             "print('locals: ' .. x .. ' ' .. y .. ' ' .. z)\n"
                             "function ResumeCoroutines() for i = 1, 200 do local t = Global:GetSystemTimer() end "
                             "local a = type(print) print('ticked: ' .. a) end\n");
    const auto r = RunGameOnData(dir, "--frames-in-level 10 --frames 1000");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "locals: function function function")) << r.output;
    EXPECT_TRUE(Has(r.output, "ticked: function")) << r.output;
    EXPECT_FALSE(Has(r.output, "attempt to")) << r.output;
}

TEST(HostileScriptRun, ScriptsReadOnlyFilesOfTheDataFolder)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "print('inside: ' .. dofile('Scripts/Inside.scr'))\n"
                             "local f, e = loadfile('/etc/os-release') print('etc: ' .. tostring(f) .. ' ' .. e)\n"
                             "local ok, e2 = pcall(dofile, '../secret.scr') print('parent: ' .. e2)\n"
                             "SCRIPT_PATH = '../?.scr'\n"
                             "local ok3, e3 = pcall(require, 'secret') print('require: ' .. e3)\n"
                             "ticks = 0 function ResumeCoroutines() ticks = ticks + 1 "
                             "if ticks == 5 then print('still ticking') end end\n");
    std::filesystem::create_directories(dir / "data/scripts");
    std::ofstream(dir / "data/scripts/inside.scr") << "return 'read'";
    std::ofstream(dir / "secret.scr") << "print('the secret ran') return 'secret'";
    const auto r = RunGameOnData(dir, "--frames-in-level 20 --frames 1000");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char *line : {"inside: read", "etc: nil cannot read /etc/os-release: outside the data folder",
                             "parent: cannot read ../secret.scr: outside the data folder",
                             "require: could not load package `secret' from path `../?.scr'", "still ticking"})
        EXPECT_TRUE(Has(r.output, line)) << line << "\n" << r.output;
    EXPECT_FALSE(Has(r.output, "the secret ran")) << r.output;
    EXPECT_FALSE(Has(r.output, "PRETTY_NAME")) << r.output;
}

TEST(HostileScriptRun, NothingWaitsForTheStandardInput)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "print('before')\n"
                             "debug.debug()\n"
                             "local f, e = loadfile() print('stdin: ' .. tostring(f) .. ' ' .. e)\n"
                             "print('after')\n");
    // The standard input is a pipe that stays open and never has anything to read.
    ASSERT_EQ(::mkfifo((dir / "input").c_str(), 0600), 0);
    const auto r = RunGameOnData(dir, "--frames 10", "0<>" + (dir / "input").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "stdin: nil cannot read stdin: scripts do not read the standard input")) << r.output;
    EXPECT_TRUE(Has(r.output, "after")) << r.output;
}

// A script that writes file after file stops at the run's quota with a script error: by default
// 256 files, and fewer when the settings lower the count or the bytes.
TEST(HostileScriptRun, ScriptFileWritesStopAtTheRunsQuota)
{
    const struct {
        const char *name;
        const char *settings;  // the game's key in the settings store, or null
        int files;             // written before the error
        const char *error;
    } cases[] = {
        {"the default", nullptr, 256,
         "this run's scripts have written 256 files, all the setting ScriptTextWritesPerRun"},
        {"a lower count", "\"ScriptTextWritesPerRun\"=dword:00000005\n", 5,
         "this run's scripts have written 5 files, all the setting ScriptTextWritesPerRun"},
        {"fewer bytes", "\"ScriptTextBytesPerRun\"=dword:00002800\n", 10,
         "a text of 1024 bytes would take this run's scripts past the 10240 bytes the setting ScriptTextBytesPerRun"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteGameScriptData(dir, "local text = string.rep('w', 1024)\n"
                                 "ticks = 0\n"
                                 "function ResumeCoroutines()\n"
                                 "  ticks = ticks + 1\n"
                                 "  if ticks == 3 then\n"
                                 "    for i = 1, 300 do Global:WriteTextToFile(text, 'file' .. i .. '.txt') end\n"
                                 "    print('all 300 written')\n"
                                 "  end\n"
                                 "  if ticks == 8 then print('still ticking') end\n"
                                 "end\n");
        if (c.settings) {
            std::filesystem::create_directories(dir / "config/brontavax");
            std::ofstream(dir / "config/brontavax/HKEY_CURRENT_USER.reg") << "[Software\\QEL\\TovrandelBrontavax]\n"
                                                                          << c.settings;
        }
        const auto r = RunGameOnData(dir, "--frames-in-level 20 --frames 300");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r.output, std::string("script error (ResumeCoroutines): [string \"GameScript.scr\"]:6: "
                                              "WriteTextToFile: ") +
                                      c.error))
            << r.output;
        EXPECT_FALSE(Has(r.output, "all 300 written")) << r.output;
        EXPECT_TRUE(Has(r.output, "still ticking")) << r.output;
        int files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir / "data/X"))
            files += entry.path().extension() == ".txt" ? 1 : 0;
        EXPECT_EQ(files, c.files);
    }
}

// The bytes of the files in the folder, and how many there are.
std::pair<uintmax_t, int> FolderTotal(const std::filesystem::path &folder)
{
    std::pair<uintmax_t, int> total{0, 0};
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        total.first += entry.is_regular_file() ? entry.file_size() : 0;
        ++total.second;
    }
    return total;
}

std::string FileText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A game script that keeps its state in its folder from run to run: a counter it reads back and
// up to 14 files of 1 MiB it adds each run, catching a refusal; then it writes one of the first
// run's files again, as large as it was.
constexpr const char *kGrowingScript =
    "local text, again = string.rep('w', 1048576), string.rep('r', 1048576)\n"
    "local function write(t, name) return pcall(function() return Global:WriteTextToFile(t, name) end) end\n"
    "ticks = 0\n"
    "function ResumeCoroutines()\n"
    "  ticks = ticks + 1\n"
    "  if ticks ~= 3 then return end\n"
    "  local counter = loadfile('X/count.txt')\n"
    "  local run = counter and counter() or 0\n"
    "  local _, counted = write('return ' .. (run + 1), 'count.txt')\n"
    "  local added = 0\n"
    "  for i = 1, 14 do\n"
    "    local ok, e = write(text, 'run' .. run .. '-' .. i .. '.txt')\n"
    "    if not ok then print('refused: ' .. e) break end\n"
    "    added = i\n"
    "  end\n"
    "  local ok, rewritten = write(again, 'run0-1.txt')\n"
    "  print('run ' .. run .. ': counter ' .. tostring(counted) .. ', ' .. added .. ' added, rewritten '\n"
    "    .. tostring(ok and rewritten))\n"
    "end\n";

// Run after run the folder's files stay within its total of 64 MiB, counting what is there at
// start-up whoever put it there; the write past it is a script error the script can catch, a
// write in place of a file counts only what it adds, and the player's save and settings are left
// as they were.
TEST(HostileScriptRun, ScriptFileWritesStayWithinTheFoldersTotalAcrossRuns)
{
    constexpr uintmax_t kMiB = 1u << 20, kTotal = 64 * kMiB;
    ScratchDir dir;
    WriteGameScriptData(dir, kGrowingScript);
    // Someone else's file of 34 MiB in the folder.
    std::filesystem::create_directories(dir / "data/X");
    std::ofstream(dir / "data/X/left-there.dat", std::ios::binary) << std::string(34 * kMiB, 'o');
    const auto save = dir / "share/brontavax/TovrandelBrontavax.sav";
    const auto settings = dir / "config/brontavax/HKEY_CURRENT_USER.reg";
    std::filesystem::create_directories(save.parent_path());
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(save, std::ios::binary) << "the player's own save";
    std::ofstream(settings) << "[Software\\QEL\\TovrandelBrontavax]\n\"Language\"=dword:00000000\n";
    const std::string saveBefore = FileText(save);
    std::string settingsKept;  // as the first run leaves them, with the window's place beside

    // Full, the folder holds 63 MiB and the counter's 8 bytes: another 1 MiB would pass 64 MiB.
    const std::string refused = "' would take the scripts' folder past the 67108864 bytes the setting "
                                "ScriptTextFolderBytes allows (66060296 there)";
    const struct {
        int added;
        uintmax_t total;  // after the run: the counter's 8 bytes besides the files of 1 MiB
    } runs[] = {{14, 48 * kMiB + 8}, {14, 62 * kMiB + 8}, {1, 63 * kMiB + 8}, {0, 63 * kMiB + 8}};
    int files = 2;  // someone else's and the counter
    for (size_t run = 0; run < std::size(runs); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto r = RunGameHeadless(dir, (dir / "data").string(), "--frames-in-level 10 --frames 400", 400,
                                       "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(Has(r.output, "run " + std::to_string(run) + ": counter true, " + std::to_string(runs[run].added) +
                                      " added, rewritten true"))
            << r.output;
        const std::string refusal = "WriteTextToFile: writing 1048576 bytes to 'run" + std::to_string(run) + "-" +
                                    std::to_string(runs[run].added + 1) + ".txt" + refused;
        EXPECT_EQ(Has(r.output, refusal), runs[run].added < 14) << refusal << "\n" << r.output;
        files += runs[run].added;
        EXPECT_LE(FolderTotal(dir / "data/X").first, kTotal);
        EXPECT_EQ(FolderTotal(dir / "data/X"), std::make_pair(runs[run].total, files));
        if (run == 0)
            settingsKept = FileText(settings);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "data/X/run2-1.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data/X/run2-2.txt"));
    EXPECT_EQ(FileText(dir / "data/X/run0-1.txt"), std::string(kMiB, 'r'));
    EXPECT_EQ(FileText(dir / "data/X/count.txt"), "return 4");
    EXPECT_EQ(FileText(save), saveBefore);
    EXPECT_EQ(FileText(settings), settingsKept);
    EXPECT_TRUE(Has(settingsKept, "[Software\\QEL\\TovrandelBrontavax]\n\"Language\"=dword:00000000\n"))
        << settingsKept;
    EXPECT_EQ(FolderTotal(save.parent_path()).second, 1);
}

// A folder someone filled with more files than the total allows takes no new file, and counting
// it does not hold the game up.
TEST(HostileScriptRun, AFolderOfVeryManyFilesTakesNoMoreFromScripts)
{
    ScratchDir dir;
    WriteGameScriptData(dir, kGrowingScript);
    std::filesystem::create_directories(dir / "data/X");
    for (int i = 0; i < 5000; ++i)
        std::ofstream(dir / "data/X" / ("put-there-" + std::to_string(i)));
    const auto r = RunGameOnData(dir, "--frames-in-level 10 --frames 400");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string refusal = "WriteTextToFile: the scripts' folder holds more than the 1024 files the setting "
                                "ScriptTextFolderFiles allows";
    ExpectLinesInOrder(r.output, {"refused: ", refusal, "run 0: counter ", refusal, ", 0 added, rewritten false"});
    EXPECT_EQ(FolderTotal(dir / "data/X"), std::make_pair(uintmax_t(0), 5000));
}

}  // namespace
