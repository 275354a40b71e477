// brontavax against game scripts that misbehave: scripts that never end fail with "script ran
// too long" wherever the game calls them and the run goes on; scripts read files of the data
// folder only; nothing waits for the standard input.
#include "tests/app/game_data.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using app_test::RunGameOnData;
using app_test::WriteGameScriptData;
using testing_support::ScratchDir;

bool Has(const std::string &output, const std::string &text) { return output.find(text) != std::string::npos; }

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
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "script starts")) << r.output;
    EXPECT_TRUE(Has(r.output, "script error (GameScript.scr): [string \"GameScript.scr\"]:3: script ran too long"))
        << r.output;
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
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "script starts")) << r.output;
    EXPECT_FALSE(Has(r.output, "script ends")) << r.output;
    EXPECT_TRUE(Has(r.output, "script error (GameScript.scr): [string \"GameScript.scr\"]:3: script ran too long"))
        << r.output;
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

}  // namespace
