// brontavax against game scripts that misbehave: scripts that never end fail with "script ran
// too long" wherever the game calls them and the run goes on; scripts read files of the data
// folder only; nothing waits for the standard input.
#include "framework/level_stream_writer.h"
#include "tests/support/test_paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

// A data folder whose GLOBAL stream carries the game script.
void WriteDataFolder(const ScratchDir &dir, const std::string &script)
{
    for (const char *sub : {"run", "config", "data/bin/DirectX"})
        std::filesystem::create_directories(dir / sub);
    LevelResourceHeader header;
    header.name = "GameScript.scr";
    header.guid = RwsGuid{{0x5C42, 1, 2, 3}};
    header.type = "SCRIPT";
    header.lock = true;
    LevelStreamWriter writer;
    writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()));
    std::ofstream(dir / "data/bin/DirectX/GLOBAL.RWS", std::ios::binary)
        .write(reinterpret_cast<const char *>(writer.Bytes().data()), std::streamsize(writer.Bytes().size()));
}

// Runs the game headless on the folder's data; the options go after the usual ones. A run that
// hangs is ended after a minute (status 124).
testing_support::CommandResult RunGame(const ScratchDir &dir, const std::string &options, const std::string &input = "")
{
    return RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                      " XDG_CONFIG_HOME=" + (dir / "config").string() + " SDL_AUDIODRIVER=dummy timeout 60 " +
                      testing_support::BinaryPath("brontavax").string() + " --data " + (dir / "data").string() +
                      " --headless " + options + " " + input + " 2>&1");
}

bool Has(const std::string &output, const std::string &text) { return output.find(text) != std::string::npos; }

TEST(HostileScriptRun, ScriptsThatNeverEndFailWhereverTheGameCallsThem)
{
    ScratchDir dir;
    WriteDataFolder(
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
    const auto r = RunGame(dir, "--frames 60 --script-budget 3000000");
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
    WriteDataFolder(dir, "print('script starts')\nlocal n = 0\nwhile true do n = n + 1 end\n");
    const auto r = RunGame(dir, "--frames 20");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "script starts")) << r.output;
    EXPECT_TRUE(Has(r.output, "script error (GameScript.scr): [string \"GameScript.scr\"]:3: script ran too long"))
        << r.output;
}

TEST(HostileScriptRun, ScriptsReadOnlyFilesOfTheDataFolder)
{
    ScratchDir dir;
    WriteDataFolder(dir, "print('inside: ' .. dofile('Scripts/Inside.scr'))\n"
                         "local f, e = loadfile('/etc/os-release') print('etc: ' .. tostring(f) .. ' ' .. e)\n"
                         "local ok, e2 = pcall(dofile, '../secret.scr') print('parent: ' .. e2)\n"
                         "SCRIPT_PATH = '../?.scr'\n"
                         "local ok3, e3 = pcall(require, 'secret') print('require: ' .. e3)\n"
                         "ticks = 0 function ResumeCoroutines() ticks = ticks + 1 "
                         "if ticks == 5 then print('still ticking') end end\n");
    std::filesystem::create_directories(dir / "data/scripts");
    std::ofstream(dir / "data/scripts/inside.scr") << "return 'read'";
    std::ofstream(dir / "secret.scr") << "print('the secret ran') return 'secret'";
    const auto r = RunGame(dir, "--frames 20");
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
    WriteDataFolder(dir, "print('before')\n"
                         "debug.debug()\n"
                         "local f, e = loadfile() print('stdin: ' .. tostring(f) .. ' ' .. e)\n"
                         "print('after')\n");
    // The standard input is a pipe that stays open and never has anything to read.
    ASSERT_EQ(::mkfifo((dir / "input").c_str(), 0600), 0);
    const auto r = RunGame(dir, "--frames 10", "0<>" + (dir / "input").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r.output, "stdin: nil cannot read stdin: scripts do not read the standard input")) << r.output;
    EXPECT_TRUE(Has(r.output, "after")) << r.output;
}

}  // namespace
