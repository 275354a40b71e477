#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "host/gfx/image.h"
#include "host/os/clock.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using testing_support::ScratchDir;

class DesignSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { OsRegistrySetFolder(dir.path()); }
    void TearDown() override { OsRegistrySetFolder({}); }
    ScratchDir dir;
};

TEST_F(DesignSettingsTest, MissingEverywhereGivesTheDefaultAndCreatesTheUserKey)
{
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "PosX", "300"), "300");
    OsRegKey key;
    EXPECT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\Framework\\GameFrameWork\\GameSettings", key));
}

TEST_F(DesignSettingsTest, MachineValuesAreCopiedToTheUserOnFirstRead)
{
    OsRegKey machine;
    ASSERT_TRUE(
        OsRegCreateKey(OsRegHive::LocalMachine, "Software\\QEL\\Framework\\GameFrameWork\\GameSettings", machine));
    OsRegSetString(machine, "SizeX", "1024");
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "SizeX", "640"), "1024");
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "SizeY", "480"), "480");  // now from the user key
    OsRegKey user;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\Framework\\GameFrameWork\\GameSettings", user));
    std::string text;
    EXPECT_TRUE(OsRegQueryText(user, "SizeX", text));
    EXPECT_EQ(text, "1024");
}

TEST_F(DesignSettingsTest, ClosingSavesTheRestoredRectangleAndTheRealShowState)
{
    const auto window = CreateShellWindow(WindowRequest{"t", 300, 10, 640, 480, false, true});
    ASSERT_NE(window, nullptr);
    window->Show(ShowCommand::Normal);
    ASSERT_TRUE(SaveWindowPlacement(window.get()));
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "PosX", ""), "300");
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "SizeY", ""), "480");
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "Maximized", ""), "false");
    window->Show(ShowCommand::Maximize);
    SaveWindowPlacement(window.get());
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "Maximized", ""), "true");
    EXPECT_EQ(GetDesignSetting(kDesignSection, kDesignSubSection, "Minimized", ""), "false");
}

TEST(ShellText, DecimalAndTrueTexts)
{
    EXPECT_EQ(ParseDecimal("-12", 0), -12);
    EXPECT_EQ(ParseDecimal("abc", 7), 7);
    EXPECT_EQ(ParseDecimal("", 7), 7);
    EXPECT_EQ(ParseDecimal("99999999999", 7), 7);
    EXPECT_EQ(FormatDecimal(-5), "-5");
    EXPECT_TRUE(IsTrueText("true"));
    EXPECT_FALSE(IsTrueText("TRUE"));
}

TEST(ShellText, ReadTextFileStopsAtZeroAndReportsMissingFiles)
{
    ScratchDir dir;
    std::ofstream(dir / "version.dat", std::ios::binary) << std::string("1.0\0junk", 8);
    std::string text = "kept";
    EXPECT_FALSE(ReadTextFile(dir / "missing.dat", text, 257));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(ReadTextFile(dir / "version.dat", text, 257));
    EXPECT_EQ(text, "1.0");
}

TEST(ShellText, ReadTextFileReadsNoMoreThanItsBound)
{
    ScratchDir dir;
    std::ofstream(dir / "version.dat", std::ios::binary) << std::string(1000, 'v');
    std::string text;
    EXPECT_TRUE(ReadTextFile(dir / "version.dat", text, 257));
    EXPECT_EQ(text, std::string(257, 'v'));
}

// A FIFO whose writer is a thread that opens it only once a reader does. Opening the FIFO for
// reading would hand whatever the thread writes to the reader; a reader that never opens it
// is released at the end by opening and closing it without waiting.
class NamedPipe {
public:
    explicit NamedPipe(std::filesystem::path path) : m_path(std::move(path))
    {
        m_made = mkfifo(m_path.c_str(), 0600) == 0;
        if (m_made)
            m_writer = std::thread([this] {
                const int fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t put = write(fd, "from the pipe", 13);
                    close(fd);
                }
            });
    }
    ~NamedPipe()
    {
        if (!m_made)
            return;
        const int fd = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_writer.join();
        if (fd >= 0)
            close(fd);
    }
    bool Made() const { return m_made; }

private:
    std::filesystem::path m_path;
    bool m_made = false;
    std::thread m_writer;
};

TEST(ShellText, ReadTextFileReadsOnlyRegularFiles)
{
    ScratchDir dir;
    const NamedPipe pipe(dir / "version.dat");
    ASSERT_TRUE(pipe.Made());
    std::string text = "kept";
    EXPECT_FALSE(ReadTextFile(dir / "version.dat", text, 257));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(ReadTextFile(dir.path(), text, 257));
}

TEST(MarkerFiles, OnlyRegularFilesCountAndNoneIsOpened)
{
    ScratchDir dir;
    const NamedPipe pipe(dir / "design.txt");
    ASSERT_TRUE(pipe.Made());
    std::filesystem::create_directory(dir / "nosound.txt");
    std::ofstream(dir / "devel.txt") << "";
    EXPECT_FALSE(MarkerFileExists(dir / "design.txt"));
    EXPECT_FALSE(MarkerFileExists(dir / "nosound.txt"));
    EXPECT_TRUE(MarkerFileExists(dir / "devel.txt"));
    EXPECT_FALSE(MarkerFileExists(dir / "release.txt"));
}

class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        LinkMsg(&counter, iMsgSetFrozenMode, nullptr);
    }
    void TearDown() override
    {
        UnLinkMsg(&counter, iMsgSetFrozenMode);
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
    }
    struct Counter : RWS::CEventHandler {
        int count = 0;
        void HandleEvents(const EventMessage &) override { ++count; }
    } counter;
};

TEST_F(ActivationTest, DeactivationFreezesOnceAndActivationResumes)
{
    WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Frozen);
    WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
    EXPECT_EQ(counter.count, 1);
    WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
}

TEST_F(ActivationTest, ActivationWithoutAFreezeDoesNotResume)
{
    WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
    EXPECT_EQ(CLogicManager::GetPauseDepth(), 0);
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
}

}  // namespace

namespace {

struct FrameCounter {
    int frames = 0;
    void OnRender(RwCamera *)
    {
        if (++frames == 6)
            OsPostQuitMessage(7);
    }
};

TEST(MessageLoop, PassWithoutATickSleepsTenMillisecondsAndOneWithATickDoesNot)
{
    OsManualClock clock;
    OsClockSource *const previous = OsSetClockSource(&clock);
    OsClearMessages();
    CLogicManager::Reset();
    MainLoop::ResetTimestamp();
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    StartSystem(32, 24, 32);
    FrameCounter counter;
    CameraRenderEvent.AddDelegate(&counter, &FrameCounter::OnRender, 0);

    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_EQ(counter.frames, 6);
    // Passes 1, 2, 4 and 6 run no tick and sleep 10 ms each; passes 3 and 5 tick.
    EXPECT_EQ(GetSystemClockTicks(), 2u);
    EXPECT_EQ(clock.GetTotalSlept(), 40u);

    CameraRenderEvent.RemoveDelegate(&counter, &FrameCounter::OnRender);
    StopSystem();
    CLogicManager::Reset();
    OsClearMessages();
    OsSetClockSource(previous);
}

}  // namespace

namespace {

// What a frame of a whole run sees of the screen and the main camera.
struct RunProbe {
    int frames = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int rasterWidth = 0;
    int rasterHeight = 0;
    void OnRender(RwCamera *camera)
    {
        ++frames;
        const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
        screenWidth = config ? config->GetScreenWidth() : 0;
        screenHeight = config ? config->GetScreenHeight() : 0;
        rasterWidth = camera ? RwRasterGetWidth(RwCameraGetRaster(camera)) : 0;
        rasterHeight = camera ? RwRasterGetHeight(RwCameraGetRaster(camera)) : 0;
    }
};

// A whole headless run of the shell in this process, with the settings store in the folder; the
// caller may change the options last.
int RunHeadless(const std::filesystem::path &folder, int frames, RunProbe *probe = nullptr,
                const std::string &level = "", const std::function<void(ApplicationOptions &)> &adjust = nullptr)
{
    OsClearMessages();
    RwD3D9Install();
    if (probe)
        CameraRenderEvent.AddDelegate(probe, &RunProbe::OnRender, 0);
    ApplicationOptions options;
    options.dataRoot = folder;
    options.frames = frames;
    options.headless = true;
    options.level = level;
    // Tests run side by side: each process takes a lock of its own.
    options.instanceName = "brontavax-application-test-" + std::to_string(getpid());
    if (adjust)
        adjust(options);
    const int result = RunApplication(options);
    if (probe)
        CameraRenderEvent.RemoveDelegate(probe, &RunProbe::OnRender);
    RwEngineSetDriver(nullptr, nullptr);
    OsClearMessages();
    return result;
}

TEST(ApplicationRun, FullScreenModeOfAnotherSizeIsTheScreenAndTheCameraSize)
{
    ScratchDir dir;
    OsRegistrySetFolder(dir.path());
    // 700 by 500 is no mode of the display: the full-screen 800 by 600 is taken.
    std::ofstream(dir / "HKEY_CURRENT_USER.reg")
        << "[Software\\QEL\\TovrandelBrontavax]\n\"VideoResWidth\"=dword:000002bc\n\"VideoResHeight\"=dword:000001f4\n";
    RunProbe probe;
    EXPECT_EQ(RunHeadless(dir.path(), 3, &probe), 0);
    OsRegistrySetFolder({});

    EXPECT_GE(probe.frames, 3);
    EXPECT_EQ(probe.screenWidth, 800);
    EXPECT_EQ(probe.screenHeight, 600);
    EXPECT_EQ(probe.rasterWidth, 800);
    EXPECT_EQ(probe.rasterHeight, 600);
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    EXPECT_EQ(GetMainCamera(), nullptr);
}

// The loop of a later run, or a modal frame without one (a test's, a tool's), starts from the
// loop's own state: no frame limit reached and no close asked for by the run before (the level
// asked for goes to the game's scene manager; the shell keeps none).
TEST(ApplicationRun, ARunLeavesTheLoopAsItFoundIt)
{
    ScratchDir dir;
    OsRegistrySetFolder(dir.path());
    EXPECT_EQ(RunHeadless(dir.path(), 3, nullptr, "SOMELEVEL"), 0);
    OsRegistrySetFolder({});

    EXPECT_EQ(GetFramesRun(), 0);
    EXPECT_TRUE(RunModalFrame());
    EXPECT_EQ(GetFramesRun(), 1);
}

// The clocks are never reset: a run counts on from where they stood (here a run's worth of ticks
// left in both) and leaves them where it brought them.
TEST(ApplicationRun, TheClocksRunOnFromWhereTheyStoodAndAreLeftThere)
{
    ScratchDir dir;
    OsRegistrySetFolder(dir.path());
    CGameClocks::SetTickCounts(CUInt128(1234u), CUInt128(567u));
    uint32_t systemAtStart = 0, gameAtStart = 0, systemAtLastFrame = 0;
    EXPECT_EQ(RunHeadless(dir.path(), 5, nullptr, "",
                          [&](ApplicationOptions &options) {
                              options.fixedStep = true;  // a tick a frame
                              options.onStart = [&] {
                                  systemAtStart = GetSystemClockTicks();
                                  gameAtStart = GetGameClockTicks();
                                  return true;
                              };
                              options.onFrame = [&](int) { systemAtLastFrame = GetSystemClockTicks(); };
                          }),
              0);
    OsRegistrySetFolder({});

    EXPECT_EQ(systemAtStart, 1234u);
    EXPECT_EQ(gameAtStart, 567u);
    EXPECT_GE(systemAtLastFrame, 1234u + 3u);  // the run ticked on from there
    EXPECT_LE(systemAtLastFrame, 1234u + 5u);
    EXPECT_EQ(GetSystemClockTicks(), systemAtLastFrame);
    EXPECT_GE(GetGameClockTicks(), gameAtStart);
    EXPECT_EQ(GetSystemClockMs(), systemAtLastFrame * 20u);
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
}

// The shell draws nothing of its own: in a run without a game nothing draws into the main
// camera, and every frame, whatever the game clock says, shows its raster as it was made: black.
TEST(ApplicationRun, FramesNobodyDrawsIntoShowTheCameraRasterAsItWasMade)
{
    ScratchDir dir;
    OsRegistrySetFolder(dir.path());
    const std::filesystem::path shot = dir / "shot.png";
    RunProbe probe;
    EXPECT_EQ(RunHeadless(dir.path(), 120, &probe, "",
                          [&](ApplicationOptions &options) {
                              options.fixedStep = true;  // a tick a frame: over two seconds of game time
                              options.screenshot = shot;
                          }),
              0);
    OsRegistrySetFolder({});
    CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));

    EXPECT_GE(probe.frames, 120);
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    EXPECT_EQ(std::count_if(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return (p & 0xFFFFFFu) != 0; }),
              0)
        << std::hex << image.At(320, 240) << " " << image.At(0, 470);
}

// A start that fails part-way takes down what it had made, the last made first, and nothing
// else: the game's stop runs while the engine and the window are still there, the singletons and
// the fixed-step clock go after them, and the loop is back at its own state.
TEST(ApplicationRun, AFailedStartTakesDownWhatItMadeTheLastFirst)
{
    struct Case {
        const char *failing;
        bool configured, started, stopped;
    };
    const Case cases[] = {
        {"onConfigured", false, true, false},
        {"onStart", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        ScratchDir dir;
        OsRegistrySetFolder(dir.path());
        OsClearMessages();
        RwD3D9Install();
        OsClockSource *const clockBefore = &OsGetClockSource();
        struct Seen {
            bool stopped = false, engineRunning = false, windowThere = false, configThere = false;
            bool fixedClock = false;
        } seen;
        ApplicationOptions options;
        options.dataRoot = dir.path();
        options.frames = 3;
        options.headless = true;
        options.fixedStep = true;
        options.instanceName = "brontavax-application-test-" + std::to_string(getpid());
        options.onConfigured = [&c] { return c.configured; };
        options.onStart = [&c] { return c.started; };
        options.onStop = [&seen, clockBefore] {
            seen.stopped = true;
            seen.engineRunning = RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED;
            seen.windowThere = GetShellWindow() != nullptr;
            seen.configThere = CRuntimeConfiguration::GetExisting() != nullptr;
            seen.fixedClock = &OsGetClockSource() != clockBefore;
        };
        EXPECT_EQ(RunApplication(options), kRunFailed);
        RwEngineSetDriver(nullptr, nullptr);
        OsClearMessages();
        OsRegistrySetFolder({});

        EXPECT_EQ(seen.stopped, c.stopped);
        if (c.stopped) {
            EXPECT_TRUE(seen.engineRunning);
            EXPECT_TRUE(seen.windowThere);
            EXPECT_TRUE(seen.configThere);
            EXPECT_TRUE(seen.fixedClock);
        }
        EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
        EXPECT_EQ(GetShellWindow(), nullptr);
        EXPECT_EQ(GetMainCamera(), nullptr);
        EXPECT_EQ(CRuntimeConfiguration::GetExisting(), nullptr);
        EXPECT_EQ(&OsGetClockSource(), clockBefore);
        EXPECT_EQ(GetFramesRun(), 0);
    }
}

TEST(ApplicationRun, SettingsStoreIsReadOnceAndWrittenOnlyWhenChanged)
{
    ScratchDir dir;
    OsRegistrySetFolder(dir.path());
    ASSERT_EQ(RunHeadless(dir.path(), 5), 0);
    const OsRegistryTraffic first = OsRegistryGetTraffic();
    // The user's hive, and the machine's for the design settings the user does not have yet.
    EXPECT_EQ(first.reads, 2);
    // The design-settings key made for the user, then the six values of the closing placement.
    EXPECT_EQ(first.writes, 7);

    OsRegistrySetFolder(dir.path());
    ASSERT_EQ(RunHeadless(dir.path(), 5), 0);
    const OsRegistryTraffic second = OsRegistryGetTraffic();
    EXPECT_EQ(second.reads, 1);   // the user's hive has everything now
    EXPECT_EQ(second.writes, 0);  // the same placement again: nothing changed
    OsRegistrySetFolder({});
}

}  // namespace
