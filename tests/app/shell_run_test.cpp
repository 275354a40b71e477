// The brontavax executable run as a player or a script would run it: headless frames, the
// screenshot, the second instance and a close request by signal.
#include "host/gfx/image.h"
#include "host/net/socket.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kShellGame = testing_support::BinaryPath("brontavax").string();

// Each run gets its own lock folder, settings folder and data root.
class ShellRun : public ::testing::Test {
protected:
    std::string Env() const
    {
        return "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
               " SDL_AUDIODRIVER=dummy ";
    }
    std::string Run(const std::string &arguments) const
    {
        return Env() + kShellGame + " --data " + (dir / "data").string() + " " + arguments + " 2>&1";
    }
    // The run's standard error alone; its standard output is dropped.
    testing_support::CommandResult RunForErrors(const std::string &arguments) const
    {
        return RunCommand("{ " + Env() + kShellGame + " --data " + (dir / "data").string() + " " + arguments +
                          " 2>&1 >/dev/null; }");
    }
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config");
        app_test::WriteEmptyGame(dir / "data");
    }
    // Runs headless for the frames and reads the screenshot of the last one.
    void RunForScreenshot(int frames, gfx::Image &image, const std::string &more = "") const
    {
        const auto shot = dir / "shot.png";
        const std::string arguments =
            "--headless --frames " + std::to_string(frames) + " --screenshot " + shot.string() + more;
        const auto r = RunCommand(Run(arguments));
        EXPECT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    }
    // The display size as the settings store keeps it, for the run to read at start-up.
    void StoreDisplaySize(unsigned width, unsigned height) const
    {
        std::filesystem::create_directories(dir / "config" / "brontavax");
        char values[96];
        std::snprintf(values, sizeof values, "\"VideoResWidth\"=dword:%08x\n\"VideoResHeight\"=dword:%08x\n", width,
                      height);
        std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg") << "[Software\\QEL\\TovrandelBrontavax]\n"
                                                                              << values;
    }
    ScratchDir dir;
};

// Pixels of the picture that are not black.
size_t NotBlack(const gfx::Image &image)
{
    return size_t(
        std::count_if(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) != 0; }));
}

// The demo level's sky dome: its far layer's blue checks veiled towards the clear colour
// (6C9CD0), blue over green over red, and not the plain clear colour.
bool IsDemoSky(uint32_t argb)
{
    const int red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    return (argb & 0xFFFFFFu) != 0x6C9CD0u && blue > green + 24 && green > red + 16 && blue >= 0x90;
}

// A game of nothing draws nothing: no loading screen, no level's camera. Its hundredth frame, in
// the first level's loading time, is the camera raster as the start made it: black, every pixel.
TEST_F(ShellRun, HeadlessHundredFramesExitsZeroWithAScreenshotOfThePresentedFrame)
{
    gfx::Image image;
    ASSERT_NO_FATAL_FAILURE(RunForScreenshot(100, image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    EXPECT_EQ(NotBlack(image), 0u) << std::hex << image.At(320, 240) << " " << image.At(0, 0);
}

// In design mode the connection page covers the whole frame from the first frame on: black,
// with the link's status and the version text from an eighth of the width.
TEST_F(ShellRun, DesignModeShowsTheConnectionPageOnBlack)
{
    std::filesystem::create_directories(dir / "config" / "brontavax");
    std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg")
        << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"SizeX\"=\"320\"\n\"SizeY\"=\"240\"\n";
    gfx::Image image;
    ASSERT_NO_FATAL_FAILURE(RunForScreenshot(3, image, " --design"));
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 240u);
    size_t black = 0, inked = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y) & 0xFFFFFFu;
            if (p == 0)
                ++black;
            else if (x >= 40 && y >= 120)
                ++inked;
            else
                ADD_FAILURE() << "ink outside the text at " << x << "," << y << ": " << std::hex << p;
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(black, size_t(320 * 200));
    EXPECT_GT(inked, 50u);  // the status and version texts
}

// With the built demo content as its data root the game shows the demo world: sky above, the
// board's rider in the middle of the view (the camera follows the board from the level's first
// frame), the checkered field below. (A level fades in from black over its first half second, 25
// frames of a headless run.)
TEST_F(ShellRun, BuiltDemoContentShowsTheWorldWithTheRider)
{
    const auto shot = dir / "world.png";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand(Env() + kShellGame + " --data " + data +
                              " --headless --frames-in-level 30 --frames 1000 --screenshot " + shot.string() +
                              app_test::EndBriefingInput(dir) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_TRUE(IsDemoSky(image.At(320, 40))) << std::hex << image.At(320, 40);  // the sky
    // The rider's boxes: warm wood, red over green over blue, in several shades, nearly all of a
    // square in the middle of its body (the edges between its boxes are darker).
    std::set<uint32_t> wood;
    int warm = 0, looked = 0;
    for (uint32_t y = 300; y < 330; y += 3) {
        for (uint32_t x = 305; x < 335; x += 3) {
            const uint32_t p = image.At(x, y);
            const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
            ++looked;
            if (red > green && green > blue) {
                ++warm;
                wood.insert(p);
            }
        }
    }
    EXPECT_GT(warm, looked * 9 / 10) << warm << " of " << looked;
    EXPECT_GT(wood.size(), 5u);
    // The field: green over red and blue.
    const uint32_t field = image.At(320, 440);
    EXPECT_GT((field >> 8) & 0xFF, (field >> 16) & 0xFF) << std::hex << field;
}

// What scripts/play runs without a display: the run ends once the first level has been shown
// for the frames asked for, however long its loading took, and says where the last frame is
// and what it shows (once the level has faded in from black, after 25 frames).
TEST_F(ShellRun, FramesInLevelEndsOnTheShownLevelAndSaysWhatTheFrameShows)
{
    const auto shot = dir / "level.png";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r =
        RunCommand("{ " + Env() + kShellGame + " --data " + data +
                   " --headless --frames-in-level 30 --frames 20000 --screenshot " + shot.string() + " 2>/dev/null; }");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "brontavax: the last frame is in " + shot.string() +
                            ": the level DEMO, 30 frames after the first level was entered\n");
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_TRUE(IsDemoSky(image.At(320, 40))) << std::hex << image.At(320, 40);  // the demo world's sky
}

TEST_F(ShellRun, FramesInLevelSaysSoWhenTheFirstLevelHasNoStreamAndShowsItsEmptyScene)
{
    // A game of nothing: the first level ("TESTLEVE") has no stream, and is entered as an empty
    // scene: no camera of a level draws, and nothing else does, so its frames show the camera
    // raster as the start made it, black.
    const auto shot = dir / "none.png";
    const auto r =
        RunCommand("{ " + Env() + kShellGame + " --data " + (dir / "data").string() +
                   " --headless --frames-in-level 2 --frames 1000 --screenshot " + shot.string() + " 2>/dev/null; }");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "brontavax: the last frame is in " + shot.string() +
                            ": an empty scene: the level TESTLEVE has no stream, 2 frames after the first level was "
                            "entered\n");
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(NotBlack(image), 0u) << std::hex << image.At(320, 240) << " " << image.At(0, 0);
}

// The demo level with the crate's resource declared a world while its data holds a clump: the
// resource is refused with a line on the debug output (a clump destroyed as a world corrupts the
// heap), it did not load, so the level is not loaded, and the game ends cleanly with status 1.
TEST_F(ShellRun, AResourceDeclaredAsAnotherTypeIsRefusedAndTheGameEndsCleanly)
{
    const std::filesystem::path data = dir / "demo";
    std::filesystem::copy(std::string(BRONTAVAX_BINARY_DIR) + "/data", data, std::filesystem::copy_options::recursive);
    const auto level = data / "bin" / "DirectX" / "DEMO.RWS";
    std::string bytes;
    {
        std::ifstream in(level, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("rwID_CLUMP");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 10, "rwID_WORLD");
    std::ofstream(level, std::ios::binary | std::ios::trunc) << bytes;
    const auto r = RunCommand(Env() + kShellGame + " --data " + data.string() + " --headless --frames 20 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    app_test::ExpectLinesInOrder(r.output,
                                 {"engine resource 'crate' (rwID_WORLD): its data holds chunk 0x10, not 0xb; refused\n",
                                  "the level DEMO is not loaded\n", "brontavax: the level DEMO could not be loaded\n"});
    EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
}

TEST_F(ShellRun, DisplaySettingsFromTheRegistrySizeTheFrame)
{
    StoreDisplaySize(800, 600);
    gfx::Image image;
    ASSERT_NO_FATAL_FAILURE(RunForScreenshot(3, image));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
}

// Sizes no device can make a camera of are not asked for: the display settings fall back to 640
// by 480 when either side is outside 1..16384, and so does a design-mode size.
TEST_F(ShellRun, DisplayAndDesignSizesOutsideWhatADeviceMakesGiveTheDefaultFrame)
{
    const struct {
        const char *name;
        const char *settings;  // the user's settings store
        const char *arguments;
        unsigned width, height;
    } cases[] = {
        {"no size", "[Software\\QEL\\TovrandelBrontavax]\n\"VideoResWidth\"=dword:00000000\n"
                    "\"VideoResHeight\"=dword:00000000\n",
         "", 640, 480},
        {"the largest words", "[Software\\QEL\\TovrandelBrontavax]\n\"VideoResWidth\"=dword:ffffffff\n"
                              "\"VideoResHeight\"=dword:ffffffff\n",
         "", 640, 480},
        {"one side too wide", "[Software\\QEL\\TovrandelBrontavax]\n\"VideoResWidth\"=dword:00004001\n"
                              "\"VideoResHeight\"=dword:00000258\n",
         "", 640, 480},
        {"a design width of 99999", "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n"
                                    "\"SizeX\"=\"99999\"\n\"SizeY\"=\"480\"\n",
         " --design", 640, 480},
        {"a negative design height", "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n"
                                     "\"SizeX\"=\"800\"\n\"SizeY\"=\"-600\"\n",
         " --design", 640, 480},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "config");
        std::filesystem::create_directories(dir / "config" / "brontavax");
        std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg") << c.settings;
        gfx::Image image;
        ASSERT_NO_FATAL_FAILURE(RunForScreenshot(3, image, c.arguments));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
    }
}

TEST_F(ShellRun, DisplaySizeWithoutAMatchingModeTakesTheNextLargerFullScreenMode)
{
    // 700 by 500: no such mode; the 32-bit full-screen 800 by 600 scores best.
    StoreDisplaySize(700, 500);
    gfx::Image image;
    ASSERT_NO_FATAL_FAILURE(RunForScreenshot(3, image));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    EXPECT_EQ(NotBlack(image), 0u);  // the raster of the mode's size, as it was made
}

// "VideoResDepth" is taken whatever word it holds. A depth no video mode has scores every mode
// alike on depth, so the first of the best modes wins: the device lists its 16-bit modes first,
// and the frame is the one a stored 16 gives, not the 32-bit one. (The frame is the demo level's
// loading screen; above the tip, which is chosen at random, every run draws the same picture.)
TEST_F(ShellRun, AStoredDepthNoModeHasTakesTheFirstOfTheBestModes)
{
    const auto frameAtDepth = [this](uint32_t depth, gfx::Image &image) {
        for (const char *sub : {"config", "share"})
            std::filesystem::remove_all(dir / sub);
        std::filesystem::create_directories(dir / "config" / "brontavax");
        char value[48];
        std::snprintf(value, sizeof value, "\"VideoResDepth\"=dword:%08x\n", depth);
        std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg")
            << "[Software\\QEL\\TovrandelBrontavax]\n" << value;
        const auto shot = dir / "shot.png";
        const auto r = RunCommand(Env() + "XDG_DATA_HOME=" + (dir / "share").string() + " " + kShellGame + " --data " +
                                  app_test::DemoData() + " --headless --level DEMO --frames 3 --screenshot " +
                                  shot.string() + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    };
    // The rows above the tip's line (at 0.83 of the height).
    const auto aboveTheTip = [](const gfx::Image &image) {
        return std::vector<uint32_t>(image.pixels.begin(), image.pixels.begin() + 380 * image.width);
    };
    gfx::Image sixteen, thirtyTwo;
    ASSERT_NO_FATAL_FAILURE(frameAtDepth(16, sixteen));
    ASSERT_NO_FATAL_FAILURE(frameAtDepth(32, thirtyTwo));
    ASSERT_EQ(sixteen.height, 480u);
    ASSERT_EQ(thirtyTwo.height, 480u);
    ASSERT_NE(aboveTheTip(sixteen), aboveTheTip(thirtyTwo)) << "the 16-bit mode shows the frame as the 32-bit one does";
    for (const uint32_t depth : {0u, 8u, 64u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(depth);
        gfx::Image image;
        ASSERT_NO_FATAL_FAILURE(frameAtDepth(depth, image));
        EXPECT_EQ(image.width, 640u);
        ASSERT_EQ(image.height, 480u);
        EXPECT_TRUE(aboveTheTip(image) == aboveTheTip(sixteen));
    }
}

// One line on standard error, naming the program.
void ExpectOneMessageLine(const std::string &errors, const char *about)
{
    EXPECT_EQ(errors.rfind("brontavax: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(about), std::string::npos) << errors;
}

// A store with a line the game cannot read: the run uses the values it could read, says so
// once, and leaves the file as it was (closing the window writes the placement otherwise).
TEST_F(ShellRun, ASettingsStoreWithADamagedLineIsUsedAndLeftAsItWas)
{
    StoreDisplaySize(800, 600);
    const auto store = dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg";
    std::ofstream(store, std::ios::app) << "this line is no setting\n";
    std::string before;
    {
        std::ifstream in(store, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto shot = dir / "shot.png";
    const auto r = RunForErrors("--headless --frames 3 --screenshot " + shot.string());
    EXPECT_EQ(r.status, 0) << r.output;
    ExpectOneMessageLine(r.output, "could not be read whole: line 4 is no value");
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_EQ(image.width, 800u);
    std::ifstream in(store, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(ShellRun, FailedEngineStartSaysWhyAndExitsNonZero)
{
    // Design mode takes the window size from the design settings: 16384 by 16384 is more than
    // the device starts on.
    std::filesystem::create_directories(dir / "config" / "brontavax");
    std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg")
        << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"SizeX\"=\"16384\"\n\"SizeY\"=\"16384\"\n";
    const auto r = RunForErrors("--design --headless --frames 5");
    EXPECT_EQ(r.status, 1);
    // The line that says design mode is on comes first.
    const size_t second = r.output.find('\n') + 1;
    EXPECT_EQ(r.output.rfind("brontavax: design mode (asked by --design)", 0), 0u) << r.output;
    ExpectOneMessageLine(r.output.substr(second), "cannot start");
}

// Design mode lets whoever connects to the workspace port run scripts in the game: the game
// enters it only when the user asks, and says so. The test holds the port itself, so a game in
// design mode also reports that it cannot listen there: what shows that it tried.
TEST_F(ShellRun, DesignModeIsEnteredOnlyWhenAskedAndSaysSo)
{
    const NetSocket holder = NetListen(kNetLoopbackAddress, 5607, 1);
    const struct {
        const char *name;
        const char *marker;     // put in the data folder, or null
        bool setting;           // DesignMode = "true" in the user's design settings
        const char *arguments;  // besides the run's own
        bool designMode;
        const char *said;  // on the standard error; "" for nothing at all
    } cases[] = {
        {"nothing asked", nullptr, false, "", false, ""},
        {"design.txt alone", "design.txt", false, "", false, "design.txt in the data folder does not start"},
        {"--design", nullptr, false, "--design", true,
         "design mode (asked by --design): a level-design workspace may connect on TCP port 5607 and run scripts"},
        {"the setting", nullptr, true, "", true, "design mode (asked by the design setting DesignMode)"},
        {"release.txt over --design", "release.txt", false, "--design", false,
         "design mode asked by --design, but release.txt in the data folder keeps it off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "data");
        std::filesystem::remove_all(dir / "config");
        app_test::WriteEmptyGame(dir / "data");
        std::filesystem::create_directories(dir / "config" / "brontavax");
        if (c.marker)
            std::ofstream(dir / "data" / c.marker) << "";
        if (c.setting)
            std::ofstream(dir / "config" / "brontavax" / "HKEY_CURRENT_USER.reg")
                << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"DesignMode\"=\"true\"\n";
        const auto r = RunForErrors(std::string(c.arguments) + " --headless --frames 3");
        EXPECT_EQ(r.status, 0) << r.output;
        const size_t listenerReport = r.output.find("workspace link: cannot listen on 127.0.0.1 port 5607");
        EXPECT_EQ(listenerReport != std::string::npos, c.designMode) << r.output;
        const std::string said = c.designMode ? r.output.substr(0, r.output.find('\n') + 1) : r.output;
        if (*c.said)
            ExpectOneMessageLine(said, c.said);
        else
            EXPECT_EQ(r.output, "");
    }
    NetClose(holder);
}

struct UnwritableShot {
    const char *name;
    void (*make)(const std::filesystem::path &shot);  // puts something at the path, or not
    bool (*untouched)(const std::filesystem::path &shot);
};

const UnwritableShot kUnwritableShots[] = {
    {"folder missing", [](const std::filesystem::path &) {},
     [](const std::filesystem::path &shot) { return !std::filesystem::exists(shot.parent_path()); }},
    {"symbolic link",
     [](const std::filesystem::path &shot) {
         std::filesystem::create_directories(shot.parent_path());
         std::ofstream(shot.parent_path() / "target") << "kept";
         std::filesystem::create_symlink(shot.parent_path() / "target", shot);
     },
     [](const std::filesystem::path &shot) {
         std::ifstream in(shot.parent_path() / "target");
         return std::filesystem::is_symlink(shot) && std::string(std::istreambuf_iterator<char>(in), {}) == "kept";
     }},
    {"FIFO",
     [](const std::filesystem::path &shot) {
         std::filesystem::create_directories(shot.parent_path());
         mkfifo(shot.c_str(), 0600);
     },
     [](const std::filesystem::path &shot) { return std::filesystem::is_fifo(shot); }},
    {"folder", [](const std::filesystem::path &shot) { std::filesystem::create_directories(shot); },
     [](const std::filesystem::path &shot) { return std::filesystem::is_directory(shot); }},
};

TEST_F(ShellRun, ScreenshotThatCannotBeWrittenSaysWhyExitsNonZeroAndReplacesNothing)
{
    for (const UnwritableShot &c : kUnwritableShots) {
        const auto shot = dir / c.name / "shot.png";
        c.make(shot);
        const auto r = RunForErrors("--headless --frames 2 --screenshot '" + shot.string() + "'");
        EXPECT_EQ(r.status, 1) << c.name;
        ExpectOneMessageLine(r.output, "screenshot");
        EXPECT_TRUE(c.untouched(shot)) << c.name;
        // Nothing is left beside the path either.
        if (std::filesystem::exists(shot.parent_path())) {
            for (const auto &entry : std::filesystem::directory_iterator(shot.parent_path())) {
                EXPECT_TRUE(entry.path().filename() == "shot.png" || entry.path().filename() == "target")
                    << entry.path();
            }
        }
    }
}

TEST_F(ShellRun, ScreenshotReplacesAnOlderOne)
{
    std::ofstream(dir / "shot.png") << "old";
    gfx::Image image;
    ASSERT_NO_FATAL_FAILURE(RunForScreenshot(2, image));
    EXPECT_EQ(image.width, 640u);
}

TEST_F(ShellRun, FifosNamedLikeTheDataFilesDoNotHoldTheStartUp)
{
    // Nothing ever writes to them: a start that opened one would wait for ever. (A version.dat
    // that is no regular file stops the start at once: DataFifoVersionRun.)
    for (const char *name : {"design.txt", "release.txt", "nosound.txt"})
        ASSERT_EQ(mkfifo((dir / "data" / name).c_str(), 0600), 0) << name;
    const auto r = RunCommand("timeout -s KILL 60 " + Run("--headless --frames 2"));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(ShellRun, BadCommandLinesPrintUsageAndExitTwo)
{
    for (const char *arguments :
         {"--frames", "--frames -3", "--frames x", "--level", "--screenshot", "--bogus", "--workspace-address",
          "--workspace-address localhost", "--sound-out", "--frames-in-level", "--frames-in-level -1",
          "--frames-in-level 2x", "--workspace-port", "--workspace-port 0", "--workspace-port 65536",
          "--workspace-port x"}) {
        const auto r = RunCommand(Run(arguments));
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << arguments;
    }
    const auto r = RunCommand(Env() + kShellGame + " --data " + (dir / "nowhere").string() + " 2>&1");
    EXPECT_EQ(r.status, 2);
}

TEST_F(ShellRun, HelpListsTheOptions)
{
    const auto r = RunCommand(kShellGame + " --help");
    EXPECT_EQ(r.status, 0);
    for (const char *option : {"--data", "--frames", "--frames-in-level", "--screenshot", "--headless", "--level",
                               "--design", "--workspace-address", "--workspace-port", "--sound-out", "--script-budget"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

// Starts the game in the background; the caller waits for it.
// Starts the program with the test's environment plus the given settings (the test process's own
// environment stays as it is: later runs in this process must not inherit a folder that is gone).
pid_t Spawn(const std::vector<std::string> &arguments, const std::vector<std::string> &settings)
{
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string &s) {
            const auto name = s.substr(0, s.find('=') + 1);
            return entry.substr(0, name.size()) == name;
        });
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string &s : settings)
        envp.push_back(const_cast<char *>(s.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// True once another process holds the lock (we take it only to look, and give it back).
bool LockHeldElsewhere(const std::filesystem::path &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        flock(fd, LOCK_UN);
    close(fd);
    return held;
}

// A lock file that cannot be opened is no other instance: the run says what it is.
TEST_F(ShellRun, ALockThatCannotBeTakenIsReportedAsWhatItIs)
{
    std::filesystem::create_directories(dir / "run" / "brontavax.lock");  // a folder in its place
    const auto r = RunForErrors("--headless --frames 1");
    EXPECT_EQ(r.status, 1) << r.output;
    ExpectOneMessageLine(r.output, "cannot take the single-instance lock");
    EXPECT_NE(r.output.find((dir / "run" / "brontavax.lock").string()), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("another instance"), std::string::npos) << r.output;
}

TEST_F(ShellRun, SecondInstanceExitsWith255SilentlyAndSigtermClosesTheFirst)
{
    const pid_t first =
        Spawn({kShellGame, "--headless", "--data", (dir / "data").string(), "--frames", "1000000"},
              {"XDG_RUNTIME_DIR=" + (dir / "run").string(), "XDG_CONFIG_HOME=" + (dir / "config").string()});
    ASSERT_GT(first, 0);
    const auto lock = dir / "run" / "brontavax.lock";
    // The first instance takes its lock early in its start, however long a busy machine makes
    // that start; a first instance that ended instead never will.
    bool held = false;
    bool ended = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!held && !ended && std::chrono::steady_clock::now() < giveUp) {
        held = LockHeldElsewhere(lock);
        if (!held) {
            int status = 0;
            ended = waitpid(first, &status, WNOHANG) == first;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    if (!held && !ended)
        kill(first, SIGKILL);
    ASSERT_TRUE(held) << "the first instance never took its lock" << (ended ? " (it ended)" : "");

    const auto second = RunForErrors("--headless --frames 1");
    EXPECT_EQ(second.status, 255) << second.output;
    EXPECT_EQ(second.output, "");

    kill(first, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of closing";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
