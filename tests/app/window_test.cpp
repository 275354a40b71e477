// The game's window on a virtual X display: it appears with its title and shows its frames.
//
// Every step waits for the state it needs instead of for a time: the display is used once Xvfb
// says it accepts clients, the screen is looked at once the window is mapped and has been
// painted, and the game runs until the test closes it, so it cannot end before it was seen.
#include "host/gfx/image.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#if defined(BRONTAVAX_TEST_X11)
#include <X11/Xlib.h>
#endif

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;
using Clock = std::chrono::steady_clock;

const std::string kWindowedGame = testing_support::BinaryPath("brontavax").string();

// The backdrop the render step shows until the game camera draws (dark blue, breathing).
bool IsWindowBackdrop(uint32_t argb)
{
    const uint32_t blue = argb & 0xFF;
    return (argb & 0xFFFFFF00u) == 0xFF1C2400u && blue >= 0x30 && blue < 0x70;
}

// A child process, killed and reaped when the object goes unless it was waited for.
class Child {
public:
    // The child's environment is this process's, with the given variables set (NAME=value) or,
    // for a bare NAME, removed.
    bool Start(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
               const posix_spawn_file_actions_t *actions = nullptr)
    {
        std::vector<std::string> variables;
        for (char **e = environ; *e; ++e) {
            const std::string variable = *e;
            bool replaced = false;
            for (const std::string &change : environment) {
                const std::string name = change.substr(0, change.find('='));
                replaced = replaced || variable.rfind(name + "=", 0) == 0;
            }
            if (!replaced)
                variables.push_back(variable);
        }
        for (const std::string &change : environment)
            if (change.find('=') != std::string::npos)
                variables.push_back(change);
        std::vector<char *> argv, envp;
        for (const std::string &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string &v : variables)
            envp.push_back(const_cast<char *>(v.c_str()));
        envp.push_back(nullptr);
        return posix_spawnp(&m_pid, argv[0], actions, nullptr, argv.data(), envp.data()) == 0;
    }
    ~Child()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == 0; }
    // The exit status once the child has ended within the time; -1 when it was ended by a
    // signal or had to be killed.
    int Wait(std::chrono::seconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (waitpid(m_pid, &m_status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &m_status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    mutable int m_status = 0;
};

// An Xvfb server on a display number it picks itself; it writes the number to a pipe once it
// accepts clients, which is when the display can be used.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const bool started = m_server.Start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                             "-nolisten", "tcp", "-noreset"},
                                            {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd ready = {fds[0], POLLIN, 0};
        while (started && poll(&ready, 1, 60000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    // ":N", or empty when the server did not come up.
    const std::string &Name() const { return m_name; }

private:
    Child m_server;
    std::string m_name;
};

// Waits until the test holds, at most the time given; true when it did.
template <class Test>
bool WaitFor(std::chrono::seconds limit, Test test)
{
    const auto deadline = Clock::now() + limit;
    while (!test()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "data");
    }
    ScratchDir dir;
};

TEST_F(WindowRun, WindowUnderXvfbCarriesItsTitleAndShowsTheFrames)
{
    if (RunCommand("command -v Xvfb && command -v xwininfo && command -v import").status != 0)
        GTEST_SKIP() << "Xvfb, xwininfo or import missing (packages xvfb, x11-utils, imagemagick)";
    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    const std::string x = " -display " + display.Name();

    const auto shot = dir / "xshot.png";
    Child game;
    // On a display SDL brings up the X and D-Bus client libraries, which keep allocations to
    // the end of the process; the sanitizer build must not take those for the game's leaks.
    ASSERT_TRUE(
        game.Start({kWindowedGame, "--data", (dir / "data").string(), "--frames", "100000000", "--screenshot", shot.string()},
                   {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                    "XDG_CONFIG_HOME=" + (dir / "config").string(), "SDL_AUDIODRIVER=dummy",
                    "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER"}));

    // The window is found by its title once the game has mapped it.
    std::string window;
    const bool mapped = WaitFor(std::chrono::seconds(60), [&] {
        window = RunCommand("xwininfo" + x + " -name 'Tovrandel Brontavax'").output;
        return !game.Running() || window.find("Map State: IsViewable") != std::string::npos;
    });
    ASSERT_TRUE(game.Running()) << "the game ended before its window was seen";
    ASSERT_TRUE(mapped) << window;

    // The frame after the mapping paints the window; the screen shows it from then on.
    const auto screen = dir / "screen.png";
    gfx::Image shown;
    const bool painted = WaitFor(std::chrono::seconds(60), [&] {
        return RunCommand("import" + x + " -window root " + screen.string()).status == 0 &&
               gfx::ReadPng(screen.string(), &shown) && shown.width == 800 && IsWindowBackdrop(shown.At(320, 240));
    });
    ASSERT_TRUE(game.Running()) << "the game ended while it was looked at";
    EXPECT_TRUE(painted) << std::hex << (shown.pixels.empty() ? 0u : shown.At(320, 240));
    // The full-screen window sits at the top left of the screen, 640 by 480.
    if (painted) {
        EXPECT_FALSE(IsWindowBackdrop(shown.At(700, 500))) << std::hex << shown.At(700, 500);
    }

    // A close by signal ends the run as the player's close would, with the screenshot.
    kill(game.Pid(), SIGTERM);
    EXPECT_EQ(game.Wait(std::chrono::seconds(60)), 0);
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_TRUE(IsWindowBackdrop(image.At(320, 240))) << std::hex << image.At(320, 240);
}

// The loading screen's bar, filled while the level waits for its loading time: the green of
// content/demo/loading.pictures ("lgreen").
bool IsLoadingBarFill(uint32_t argb)
{
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    return g > r + 60 && g > b + 60;
}

#if defined(BRONTAVAX_TEST_X11)
// Asks the window to close as a window manager does when its close button is pressed.
bool SendDeleteWindow(const std::string &display, unsigned long window)
{
    Display *const x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(x, window, False, NoEventMask, &event) != 0;
    XSync(x, False);
    XCloseDisplay(x);
    return sent;
}
#endif

// While the first level loads (at least 4000 ms of the wall clock in a windowed run) the loop goes
// on: the window shows the loading screen, and closing it ends the game at once, with 0.
TEST_F(WindowRun, ClosingTheWindowDuringALoadEndsTheGameWithinASecond)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (RunCommand("command -v Xvfb && command -v xwininfo && command -v import").status != 0)
        GTEST_SKIP() << "Xvfb, xwininfo or import missing (packages xvfb, x11-utils, imagemagick)";
    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    const std::string x = " -display " + display.Name();
    Child game;
    ASSERT_TRUE(game.Start({kWindowedGame, "--data", std::string(BRONTAVAX_BINARY_DIR) + "/data", "--frames", "100000000"},
                           {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                            "XDG_CONFIG_HOME=" + (dir / "config").string(), "SDL_AUDIODRIVER=dummy",
                            "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER"}));
    std::string window;
    const bool mapped = WaitFor(std::chrono::seconds(60), [&] {
        window = RunCommand("xwininfo" + x + " -name 'Tovrandel Brontavax'").output;
        return !game.Running() || window.find("Map State: IsViewable") != std::string::npos;
    });
    ASSERT_TRUE(game.Running()) << "the game ended before its window was seen";
    ASSERT_TRUE(mapped) << window;
    const size_t at = window.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << window;
    const unsigned long id = std::strtoul(window.c_str() + at + 11, nullptr, 0);

    // The level's loading screen in the 640 by 480 window at the screen's corner: its bar (0.48
    // of the width, centred, from 0.53 to 0.58 of the width down) filled from the left.
    const auto screen = dir / "screen.png";
    gfx::Image shown;
    const bool loading = WaitFor(std::chrono::seconds(3), [&] {
        return RunCommand("import" + x + " -window root " + screen.string()).status == 0 &&
               gfx::ReadPng(screen.string(), &shown) && shown.width == 800 && IsLoadingBarFill(shown.At(180, 345));
    });
    ASSERT_TRUE(loading) << std::hex << (shown.pixels.empty() ? 0u : shown.At(180, 345));
    ASSERT_TRUE(game.Running());

    const auto closed = Clock::now();
    ASSERT_TRUE(SendDeleteWindow(display.Name(), id));
    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 0);
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(1));
#endif
}

TEST_F(WindowRun, DestroyingTheWindowFromOutsideEndsTheGameCleanly)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (RunCommand("command -v Xvfb && command -v xwininfo && command -v xkill").status != 0)
        GTEST_SKIP() << "Xvfb, xwininfo or xkill missing (packages xvfb, x11-utils)";
    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    const std::string x = " -display " + display.Name();
    Child game;
    ASSERT_TRUE(game.Start({kWindowedGame, "--data", std::string(BRONTAVAX_BINARY_DIR) + "/data", "--frames", "100000000"},
                           {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                            "XDG_CONFIG_HOME=" + (dir / "config").string(), "SDL_AUDIODRIVER=dummy",
                            "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER"}));
    std::string window;
    const bool mapped = WaitFor(std::chrono::seconds(60), [&] {
        window = RunCommand("xwininfo" + x + " -name 'Tovrandel Brontavax'").output;
        return !game.Running() || window.find("Map State: IsViewable") != std::string::npos;
    });
    ASSERT_TRUE(game.Running()) << "the game ended before its window was seen";
    ASSERT_TRUE(mapped) << window;
    const size_t at = window.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << window;
    const unsigned long id = std::strtoul(window.c_str() + at + 11, nullptr, 0);
    // xkill closes the game's display connection: its window and every request after it fail.
    // The game ends the ordinary way (the wait bounds it; a loaded machine takes seconds).
    ASSERT_EQ(RunCommand("xkill" + x + " -id " + std::to_string(id)).status, 0);
    EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 0);
#endif
}

}  // namespace
