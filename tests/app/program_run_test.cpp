// The game run as a program on the built demo content: the same run twice gives the same frames,
// a level holds its heap flat, and the command line's messages say what is wrong in one line.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kProgramGame = testing_support::BinaryPath("brontavax").string();
const std::string kProgramData = std::string(BRONTAVAX_BINARY_DIR) + "/data";

std::string ReadBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *sub : {"run", "config"})
            std::filesystem::create_directories(dir / sub);
    }
    // The game on the demo data with its own lock and settings folders; the environment given
    // before the game.
    std::string Game(const std::string &environment = "") const
    {
        return "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
               " SDL_AUDIODRIVER=dummy " + environment + " timeout 400 " + kProgramGame + " --data " + kProgramData + " ";
    }
    ScratchDir dir;
};

// The game clock moves one tick per frame in a headless run, so the same run gives the same
// picture and the same output every time, whatever the count of raster threads; the demo level
// moves with the clock (its crate among others), so a clock that followed the wall would not.
TEST_F(ProgramRun, TwoHeadlessRunsGiveTheSameFrames)
{
    std::vector<std::string> outputs, pictures;
    for (const char *threads : {"1", "3"}) {
        const auto shot = dir / ("run" + std::string(threads) + ".png");
        // Each run starts from no save, as the save it reads is part of what makes a run.
        const auto share = dir / ("share" + std::string(threads));
        const auto r = RunCommand(Game(std::string("BRONTAVAX_GFX_THREADS=") + threads + " XDG_DATA_HOME=" +
                                       share.string()) +
                                  "--headless --frames 300 --screenshot " + shot.string() + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        // The path of the picture differs; the rest of the output is the run's.
        std::string output = r.output;
        output.replace(output.find(shot.string()), shot.string().size(), "SHOT");
        outputs.push_back(output);
        pictures.push_back(ReadBytes(shot));
        ASSERT_FALSE(pictures.back().empty());
    }
    EXPECT_NE(outputs[0].find("entered the level DEMO"), std::string::npos) << outputs[0];
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the two runs ended on different pictures";
}

// A level that runs holds its live heap (what the game allocated and has not freed, counted by the
// engine's memory routing): between the first and the last thousand frames it grows by less than
// 64 KiB. The call logs of the graphics device and the sound system once grew it by about 3 KB
// a frame.
TEST_F(ProgramRun, ALevelThatRunsHoldsItsHeapFlat)
{
    const auto r = RunCommand(Game() + "--headless --frames 2000 --heap-report 1000 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<unsigned long long> live;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long bytes = 0;
        int frame = 0;
        if (std::sscanf(line.c_str(), "brontavax: heap at frame %d: %llu bytes", &frame, &bytes) == 2)
            live.push_back(bytes);
    }
    ASSERT_EQ(live.size(), 2u) << r.output;
    EXPECT_NE(r.output.find("entered the level DEMO"), std::string::npos) << r.output;
    EXPECT_GT(live[0], 1000000u);  // the level's world and textures are in it
    EXPECT_LT(live[1], live[0] + 64 * 1024) << r.output;
    // At the end the game has given back nearly all of it.
    EXPECT_NE(r.output.find("brontavax: heap at end: "), std::string::npos) << r.output;
}

// A level that is not in the data folder is refused before anything starts, in one line on the
// standard error that names the levels there are.
TEST_F(ProgramRun, ALevelThatIsNotThereIsRefusedInOneLine)
{
    const auto r = RunCommand("{ " + Game() + "--headless --frames 5 --level NOWHERE 2>&1 >/dev/null; }");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.output, "brontavax: no level 'NOWHERE' in the data folder " + kProgramData + " (levels: BOSS, BOSSDRILL, CHASE, DEMO, ROBOTS, SOUNDS, WORKS)\n");
    // A name that would leave the level folder is no level either.
    const auto up = RunCommand("{ " + Game() + "--headless --frames 5 --level ../DEMO 2>&1 >/dev/null; }");
    EXPECT_NE(up.status, 0);
    EXPECT_EQ(Lines(up.output), 1u) << up.output;
    // A level that is there, named in another case, plays (the game's opens match any case).
    const auto lower = RunCommand(Game() + "--headless --frames-in-level 2 --frames 1000 --level demo 2>&1");
    EXPECT_EQ(lower.status, 0) << lower.output;
}

// A data folder that holds no game (nothing, the sources instead of the built data, or levels
// without the persistent stream the game starts from) is refused in one line that says what is
// missing; the game does not run on with an empty screen.
TEST_F(ProgramRun, ADataFolderWithoutTheGameIsRefusedInOneLine)
{
    const auto empty = dir / "empty";
    std::filesystem::create_directories(empty);
    const auto levelsOnly = dir / "levels-only";
    std::filesystem::create_directories(levelsOnly / "bin/DirectX");
    std::filesystem::copy_file(kProgramData + "/bin/DirectX/DEMO.RWS", levelsOnly / "bin/DirectX/DEMO.RWS");
    struct Case {
        std::filesystem::path data;
        const char *says;
    };
    const Case cases[] = {
        {empty, "(\"Streams\\GLOBAL.RWS\") is missing and it holds no level; "},
        {testing_support::SourcePath("content/demo"), "(\"Streams\\GLOBAL.RWS\") is missing and it holds no level; "},
        {levelsOnly, "(\"Streams\\GLOBAL.RWS\") is missing; "},
    };
    for (const Case &c : cases) {
        for (const char *mode : {"--headless --frames 100", "--frames 100"}) {
            const auto r = RunCommand("{ " + Game("SDL_VIDEODRIVER=offscreen") + mode + " --data " + c.data.string() +
                                      " 2>&1 >/dev/null; }");
            EXPECT_EQ(r.status, 1) << c.data << " " << mode;
            EXPECT_EQ(Lines(r.output), 1u) << r.output;
            EXPECT_EQ(r.output.rfind("brontavax: the data folder " + std::filesystem::weakly_canonical(c.data).string() +
                                         " holds no game: its stream GLOBAL ",
                                     0),
                      0u)
                << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        }
    }
}

// What a data folder holds decides first whether there is a game at all, and only then whether
// it holds the level the command line names: a folder without the GLOBAL stream (empty, or levels
// alone) is refused for that with status 1, whatever --level names; a folder with the game but
// not the level named is refused with the levels it has and status 2. The help says so.
TEST_F(ProgramRun, AFolderWithoutTheGameIsRefusedForThatWhateverLevelIsNamed)
{
    const auto empty = dir / "empty";
    std::filesystem::create_directories(empty);
    const auto levelsOnly = dir / "levels-only";
    std::filesystem::create_directories(levelsOnly / "bin/DirectX");
    std::filesystem::copy_file(kProgramData + "/bin/DirectX/DEMO.RWS", levelsOnly / "bin/DirectX/DEMO.RWS");
    const auto gameOnly = dir / "game-only";
    std::filesystem::create_directories(gameOnly / "bin/DirectX");
    std::filesystem::copy_file(kProgramData + "/bin/DirectX/GLOBAL.RWS", gameOnly / "bin/DirectX/GLOBAL.RWS");
    const auto noGame = [](const std::filesystem::path &data, bool levels) {
        return "brontavax: the data folder " + std::filesystem::weakly_canonical(data).string() +
               " holds no game: its stream GLOBAL (\"Streams\\GLOBAL.RWS\") is missing" +
               (levels ? "" : " and it holds no level") + "; build the demo content (scripts/play does) or name a built "
                                                          "data folder with --data\n";
    };
    const struct {
        std::filesystem::path data;
        const char *arguments;
        int status;
        std::string said;
    } cases[] = {
        {empty, "", 1, noGame(empty, false)},
        {empty, "--level DEMO", 1, noGame(empty, false)},
        {levelsOnly, "", 1, noGame(levelsOnly, true)},
        {levelsOnly, "--level DEMO", 1, noGame(levelsOnly, true)},
        {levelsOnly, "--level NOWHERE", 1, noGame(levelsOnly, true)},
        {gameOnly, "--level DEMO", 2, "brontavax: no level 'DEMO' in the data folder " + gameOnly.string() +
                                          " (levels: none)\n"},
        {kProgramData, "--level NOWHERE", 2,
         "brontavax: no level 'NOWHERE' in the data folder " + kProgramData +
             " (levels: BOSS, BOSSDRILL, CHASE, DEMO, ROBOTS, SOUNDS, WORKS)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.string() + " " + c.arguments);
        const auto r = RunCommand("{ " + Game() + "--headless --frames 100 --data " + c.data.string() + " " +
                                  c.arguments + " 2>&1 >/dev/null; }");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(r.output, c.said);
    }
    const auto help = RunCommand(kProgramGame + " --help 2>&1");
    EXPECT_NE(help.output.find("1 when it could not start (among others on a data folder\n"
                               "  that holds no game: no GLOBAL stream, whatever --level names)"),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("2 for\n  a wrong command line (a --level the game's data folder does not hold)"),
              std::string::npos)
        << help.output;
}

// The help names the levels the data folder holds, the controls and the environment variables.
TEST_F(ProgramRun, TheHelpListsTheLevelsTheControlsAndTheEnvironment)
{
    const auto r = RunCommand(kProgramGame + " --data " + kProgramData + " --help 2>&1");
    EXPECT_EQ(r.status, 0);
    for (const char *text : {"usage: brontavax", "levels in " , ": BOSS, BOSSDRILL, CHASE, DEMO, ROBOTS, SOUNDS, WORKS\n", "controls:", "Escape", "environment:",
                             "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "BRONTAVAX_GFX_THREADS", "--frames N",
                             "(0: start up and end without one)", "--fixed-step", "--heap-report", "--trace-board",
                             "--trace-health-bars"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    // No data folder of levels: none are listed.
    ScratchDir empty;
    const auto none = RunCommand(kProgramGame + " --data " + empty.path().string() + " --help 2>&1");
    EXPECT_NE(none.output.find(": none\n"), std::string::npos) << none.output;
}

// Without a sound device the game says once, in its own words, that it runs silent; the sound
// libraries' own lines stay out of it. The graphics run on the offscreen driver, not headless.
TEST_F(ProgramRun, WithoutASoundDeviceOneLineSaysTheGameRunsSilent)
{
    const auto r = RunCommand("{ " + Game("SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=nosuchdriver") +
                              "--frames 3 2>&1 >/dev/null; }");
    EXPECT_EQ(r.status, 0) << r.output;
    // The standard error holds that line, and besides it only what the game script printed.
    std::istringstream lines(r.output);
    std::vector<std::string> others;
    size_t silent = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "brontavax: no sound device could be opened: the game runs silent")
            ++silent;
        else if (line.rfind("GameScript: ", 0) != 0)
            others.push_back(line);
    }
    EXPECT_EQ(silent, 1u) << r.output;
    EXPECT_TRUE(others.empty()) << r.output;
}

// --frames 0 starts the game up and ends it without running a frame.
TEST_F(ProgramRun, FramesZeroRunsNoFrame)
{
    const auto r = RunCommand(Game() + "--headless --frames 0 --heap-report 1 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("heap at frame"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("entered the level"), std::string::npos) << r.output;
}

}  // namespace
