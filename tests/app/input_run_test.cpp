// brontavax --input FILE: a scripted keyboard and pad drive a headless run, and --trace-input
// shows the actions and axes arriving on the ticks the file names.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

// Runs the game as a separate process and judges it from outside, by its exit status, its printed
// text and the pictures it writes. SetUp lays out a scratch folder with empty run and config
// folders and an empty game. Run then writes a script there, starts the program on it and returns
// what came back, which the tests compare as whole text, line by line or by searching for a
// message. Two tests call RunCommand themselves, as Run always passes an existing input file. A
// status of 0 stands for a good run, 1 for a shot that could not be written and 2 for refused
// input.
class InputRun : public ::testing::Test {
protected:
    // The folders have to exist before Run, which points the program's environment and its data
    // option at them. Googletest builds a new fixture for each test, so each starts with its own
    // folders.
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config");
        app_test::WriteEmptyGame(dir / "data");
    }
    // Each call overwrites input.txt, so a test may run several scripts in turn in the same
    // folders.
    testing_support::CommandResult Run(const std::string &script, const std::string &arguments)
    {
        // The temporary stream closes at the end of this statement, so the script is wholly on
        // disk before the program starts.
        std::ofstream(dir / "input.txt") << script;
        // Standard error is merged into the output, so a test that expects empty output also rules
        // out error messages.
        return RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                          " XDG_CONFIG_HOME=" + (dir / "config").string() + " SDL_AUDIODRIVER=dummy " +
                          testing_support::BinaryPath("brontavax").string() + " --data " + (dir / "data").string() +
                          " --headless --input " + (dir / "input.txt").string() + " " + arguments + " 2>&1");
    }
    // Line ends are dropped but blank lines are kept as empty strings, so an unexpected blank line
    // still breaks a comparison. Empty output gives an empty list.
    static std::vector<std::string> Lines(const std::string &output)
    {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    ScratchDir dir;
};

// While the window lacks the keyboard focus (ticks 16 to 19) the game has no input at all: the
// pad's axes rest as the actions do, and Return, gone down meanwhile, is pressed as the focus
// comes back.
TEST_F(InputRun, ActionsArriveOnTheTicksTheFileGives)
{
    // A time may be a tick number or milliseconds: 240ms lands on tick 12, at 20 ms a tick,
    // between the lines for ticks 9 and 13. One key can drive several actions and an axis at once,
    // as UP does here.
    const auto r = Run("# the board accelerates, fires and steers with the pad\n"
                       "5 key UP down\n"
                       "9 key UP up\n"
                       "240ms key LCONTROL down\n"
                       "13 key LCONTROL up\n"
                       "15 axis 0 -1000\n"
                       "16 focus off\n"
                       "17 key RETURN down\n"
                       "19 focus on\n"
                       "24 quit\n",
                       "--frames 100000 --trace-input");
    ASSERT_EQ(r.status, 0) << r.output;
    // The whole output has to match in order: by tick, then actions by number, then axes. Only
    // changes are reported, so UP held from tick 5 to tick 9 gives lines at those two ticks and
    // none between.
    const std::vector<std::string> expected = {
        "tick 5: action 0 pressed",   "tick 5: action 18 pressed",  "tick 5: action 25 pressed",
        "tick 5: action 32 pressed",  "tick 5: action 41 pressed",  "tick 5: action 42 pressed",
        "tick 5: axis 0 1.000",       "tick 9: action 0 released",  "tick 9: action 18 released",
        "tick 9: action 25 released", "tick 9: action 32 released", "tick 9: action 41 released",
        "tick 9: action 42 released", "tick 9: axis 0 0.000",       "tick 12: action 4 pressed",
        "tick 12: action 43 pressed", "tick 13: action 4 released", "tick 13: action 43 released",
        "tick 15: axis 1 1.000",      "tick 15: axis 4 1.000",      "tick 16: axis 1 0.000",
        "tick 16: axis 4 0.000",      "tick 19: action 14 pressed", "tick 19: action 20 pressed",
        "tick 19: action 24 pressed", "tick 19: axis 1 1.000",      "tick 19: axis 4 1.000",
    };
    EXPECT_EQ(Lines(r.output), expected) << r.output;
}

TEST_F(InputRun, WithoutTraceTheRunIsQuietAndEndsWhenTheScriptSaysSo)
{
    // The frame limit lies far beyond tick 10, leaving the script's quit to end the run.
    const auto r = Run("3 key A down\n10 quit\n", "--frames 100000");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST_F(InputRun, ABadFileIsAUsageErrorNamingTheLine)
{
    const auto r = Run("1 key A down\n2 key NOSUCHKEY down\n", "--frames 10");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("line 2: unknown key 'NOSUCHKEY'"), std::string::npos) << r.output;
    // The one line says it all: the whole usage text would only bury it.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(r.output.find("usage:"), std::string::npos) << r.output;
}

// Each file is refused whole, with the line that is wrong; nothing of it plays.
TEST_F(InputRun, FilesTheFormatDoesNotAllowAreRefusedWithTheirLine)
{
    // Each comment line is 1025 bytes with its line end. After the 13 bytes of the first line,
    // 4092 of them bring the file to 4194313 bytes, just over the 4194304 of 4 MiB. The lines are
    // comments, so size is the only ground for refusal.
    const std::string hugeComment = "# " + std::string(1022, 'x') + "\n";
    std::string huge = "1 key A down\n";
    while (huge.size() <= (4u << 20))
        huge += hugeComment;
    huge += "2 quit\n";
    // The zero-byte script gives its length, 44, because a string built from the bare literal
    // would stop at the zero and leave an ordinary quit line.
    const struct {
        const char *name;
        std::string script;
        const char *error;
    } cases[] = {
        {"key 0", "1 key A down\n2 key 0 down\n", "line 2: key '0' is no scan code 1..255"},
        {"zero byte", std::string("1 key A down\n2 quit\0 garbage after the zero\n", 44), "line 2: holds a zero byte"},
        {"over 4 MiB", huge, "larger than 4 MiB"},
    };
    for (const auto &c : cases) {
        const auto r = Run(c.script, "--frames 10");
        EXPECT_EQ(r.status, 2) << c.name;
        // The output is cut to 400 characters in the failure message only; the search covers all
        // of it.
        EXPECT_NE(r.output.find(c.error), std::string::npos) << c.name << ": " << r.output.substr(0, 400);
    }
}

// A shot writes the frame shown at its tick; the one at the quit's tick is the last frame, which
// the screenshot also writes. A shot that cannot be written fails the run, which still ends.
TEST_F(InputRun, ShotsWriteTheFramesShownAtTheirTicks)
{
    const auto shot = [&](const char *name) { return (dir / name).string(); };
    const auto r = Run("3 shot " + shot("early.png") + "\n8 shot " + shot("last.png") + "\n8 quit\n",
                       "--frames 100000 --screenshot " + shot("screenshot.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    // Searching for both messages as one piece of text checks their order and that nothing is
    // printed between them.
    EXPECT_NE(r.output.find("brontavax: the frame is in " + shot("early.png") + "\nbrontavax: the frame is in " +
                            shot("last.png") + "\n"),
              std::string::npos)
        << r.output;
    gfx::Image early, last, screenshot;
    ASSERT_TRUE(gfx::ReadPng(shot("early.png"), &early)) << r.output;
    ASSERT_TRUE(gfx::ReadPng(shot("last.png"), &last)) << r.output;
    ASSERT_TRUE(gfx::ReadPng(shot("screenshot.png"), &screenshot)) << r.output;
    EXPECT_EQ(early.width, 640u);
    EXPECT_EQ(early.height, 480u);
    EXPECT_EQ(last.width, screenshot.width);
    EXPECT_EQ(last.height, screenshot.height);
    EXPECT_TRUE(last.pixels == screenshot.pixels);

    // A folder already holds this name, so no picture file can be opened there. The space in it
    // also checks that a shot's path runs on past a blank.
    std::filesystem::create_directories(dir / "a folder");
    const auto refused = Run("2 shot " + shot("a folder") + "\n4 quit\n", "--frames 100000");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("brontavax: cannot write the shot " + shot("a folder")), std::string::npos)
        << refused.output;
}

TEST_F(InputRun, AMissingFileIsAUsageError)
{
    const auto r = RunCommand(testing_support::BinaryPath("brontavax").string() + " --headless --input " +
                              (dir / "nothing.txt").string() + " 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("cannot read the input file"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

TEST_F(InputRun, HeadlessWithoutAScriptHasNoDevicesAndRuns)
{
    // With no script to quit it, the run ends at its 20 frames. Tracing is on, so the empty output
    // shows that no action or axis changed.
    const auto r =
        RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
                   " SDL_AUDIODRIVER=dummy " + testing_support::BinaryPath("brontavax").string() + " --data " +
                   (dir / "data").string() + " --headless --frames 20 --trace-input 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

}  // namespace
