// The game's scripts reach files of the data folder only (the working folder), named as the
// game names its files, and never the standard input; every call into them has the
// configuration's instruction budget.
#include "game_state_fixture.h"

#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/scripting/script_files.h"
#include "tests/support/test_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace scripting_test {
namespace {

namespace fs = std::filesystem;

// Builds a scratch tree whose data folder becomes the working folder, with readable scripts inside
// it and one file just outside. TearDown undoes the steps in reverse order.
class ScriptFiles : public GameStateTest {
protected:
    void SetUp() override
    {
        // The working folder belongs to the whole process, so it is saved here for the tests that
        // follow.
        previous = fs::current_path();
        fs::create_directories(scratch / "data/Sub");
        fs::create_directories(scratch / "data/Resources/Localiza");
        Write("data/inside.scr", "return 'inside'");
        Write("data/Sub/Lib.scr", "return 'lib'");
        Write("data/mod.scr", "return 'module'");
        Write("data/Resources/Localiza/texts.scr", "return 'mapped'");
        Write("outside.scr", "return 'outside'");
        // The link's own name lies inside the folder but its target does not, so checking the name
        // alone would let it through.
        fs::create_symlink(scratch / "outside.scr", scratch / "data/link.scr");
        // A pipe that nobody writes to: an ordinary blocking open for reading would hang the test
        // instead of failing it.
        ASSERT_EQ(::mkfifo((scratch / "data/pipe.scr").c_str(), 0600), 0);
        fs::current_path(scratch / "data");
        CFilePathMapper::Create()->InstallRules();
        GameStateTest::SetUp();
        // A failed loadfile gives nil and a message, and a failed pcall gives false and a message.
        // This helper picks the message so that Eval can return it.
        ASSERT_EQ(Run("function second(a, b) return b end"), "");
    }
    void TearDown() override
    {
        GameStateTest::TearDown();
        CFilePathMapper::DestroyInstance();
        // Leaves the scratch tree before the scratch member is destroyed.
        fs::current_path(previous);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step runs.
    void Write(const std::string &name, const std::string &text) { std::ofstream(scratch / name) << text; }

    testing_support::ScratchDir scratch;
    fs::path previous;
};

TEST_F(ScriptFiles, ScriptsReadFilesOfTheDataFolderOnly)
{
    // Backslashes are unescaped twice, by C++ and by the script: four in the source become one in
    // the file name. 'Sub/../../outside.scr' goes down one folder and up two, so it ends outside
    // although it starts inside. require puts its argument in place of each question mark, so
    // 'mod' is found as mod.scr through the second pattern.
    const struct {
        const char *expression;
        const char *expected;
    } cases[] = {
        {"loadfile('inside.scr')()", "inside"},
        {"dofile('inside.scr')", "inside"},
        {"dofile('SUB/lib.SCR')", "lib"},  // any letter case, either separator
        {"dofile('sub\\\\lib.scr')", "lib"},
        {"require('mod')", "module"},
        {"dofile('Localiza/texts.scr')", "mapped"},  // through the virtual paths
        {"second(loadfile('/etc/os-release'))", "cannot read /etc/os-release: outside the data folder"},
        {"second(loadfile('C:\\\\etc\\\\passwd'))", "cannot read C:\\etc\\passwd: outside the data folder"},
        {"second(loadfile('../outside.scr'))", "cannot read ../outside.scr: outside the data folder"},
        {"second(loadfile('Sub/../../outside.scr'))", "cannot read Sub/../../outside.scr: outside the data folder"},
        {"second(loadfile('link.scr'))", "cannot read link.scr: outside the data folder"},
        {"second(loadfile('Sub'))", "cannot read Sub: not a regular file"},
        {"second(loadfile('pipe.scr'))", "cannot read pipe.scr: not a regular file"},
        {"second(loadfile('missing.scr'))", "cannot read missing.scr: No such file or directory"},
        {"second(pcall(dofile, '/etc/os-release'))", "cannot read /etc/os-release: outside the data folder"},
        {"second(pcall(require, 'nothing'))", "could not load package `nothing' from path `?;?.scr'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
    // A search path that points out of the folder finds nothing there.
    ASSERT_EQ(Run("SCRIPT_PATH = '/etc/?'"), "");
    // The pattern expands to /etc/os-release, and the refusal surfaces as an ordinary package that
    // could not be loaded.
    EXPECT_EQ(Eval("second(pcall(require, 'os-release'))"), "could not load package `os-release' from path `/etc/?'");
}

// The standard input holds a chunk; a script that asks for it gets none, and it stays unread.
TEST_F(ScriptFiles, ScriptsNeverReadTheStandardInput)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // If the first line were run as a chunk it would set x, which is what the later check on x
    // looks for.
    const std::string waiting = "x = 'read'\ncont\n";
    ASSERT_EQ(::write(pipeEnds[1], waiting.data(), waiting.size()), ssize_t(waiting.size()));
    // Keeps the real standard input under another descriptor so that it can be put back at the
    // end.
    const int savedInput = ::dup(0);
    ASSERT_GE(savedInput, 0);
    ::dup2(pipeEnds[0], 0);
    ::close(pipeEnds[0]);
    // Clears an end-of-file or error mark left on stdin, which could otherwise make a read fail
    // early and hide a real attempt.
    std::clearerr(stdin);
    EXPECT_EQ(Eval("second(loadfile())"), "cannot read stdin: scripts do not read the standard input");
    EXPECT_EQ(Run("debug.debug()"), "");
    EXPECT_EQ(Eval("x"), "nil");
    // Everything is still waiting in the pipe.
    ::close(pipeEnds[1]);
    // Zero-filled and longer than the 16 bytes waiting, so the text stays terminated when made
    // into a string.
    char buffer[64] = {};
    // Reads the descriptor directly, past stdio: bytes that stdin had already buffered would be
    // missing here. With the write end closed, an emptied pipe returns 0 instead of blocking.
    EXPECT_EQ(::read(0, buffer, sizeof buffer), ssize_t(waiting.size()));
    EXPECT_EQ(std::string(buffer), waiting);
    ::dup2(savedInput, 0);
    ::close(savedInput);
    std::clearerr(stdin);
}

TEST_F(ScriptFiles, TheOpenerRefusesWhatLeavesTheFolderWhateverTheName)
{
    // Covers an empty name, bare roots, upward steps, a drive letter and a rooted path. In
    // "a/../.." one step down and two up leave the folder, whether or not a exists.
    for (const char *name : {"", "/", "\\", "..", "a/../..", "D:x", "\\etc\\passwd", "./../outside.scr"}) {
        // Reset for each name, so a reason left by an earlier refusal cannot satisfy the check.
        const char *reason = nullptr;
        EXPECT_EQ(OpenScriptDataFile(nullptr, name, &reason), nullptr) << name;
        EXPECT_NE(reason, nullptr) << name;
    }
    const char *reason = nullptr;
    FILE *const file = OpenScriptDataFile(nullptr, "inside.scr", &reason);
    ASSERT_NE(file, nullptr);
    char text[32] = {};
    // The file holds 15 characters. Reading at most 31 into the zeroed buffer keeps a terminator
    // for the comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 15u);
    EXPECT_STREQ(text, "return 'inside'");
    // An opened file belongs to the caller, who has to close it.
    std::fclose(file);
}

TEST_F(GameStateTest, CallsIntoTheGameStateHaveTheConfiguredBudget)
{
    EXPECT_EQ(ScriptGetCallBudget(L), kDefaultScriptBudget);
    // The endless loop must be stopped with an error when the budget runs out, or this test would
    // never finish.
    EXPECT_NE(Run("while true do end").find("script ran too long"), std::string::npos);
    // The budget applies to each call anew, so the state still works after one call has used its
    // budget up.
    EXPECT_EQ(Eval("1 + 1"), "2");
    CRuntimeConfiguration::Create()->SetScriptBudget(12345);
    ScriptCloseGameState(L);
    L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(ScriptGetCallBudget(L), 12345);
    // Zero must reach the state as zero and not be replaced by the default.
    CRuntimeConfiguration::GetExisting()->SetScriptBudget(0);
    ScriptCloseGameState(L);
    L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(ScriptGetCallBudget(L), 0);
    // The first check of this test expects the default budget, so the changed configuration must
    // not outlive it.
    CRuntimeConfiguration::DestroyInstance();
}

}  // namespace
}  // namespace scripting_test
