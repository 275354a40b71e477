// The game's window on a virtual X display: it appears with its title and shows its frames.
//
// Every step waits for the state it needs instead of for a time: the display is used once Xvfb
// says it accepts clients, the screen is looked at once the window is mapped and has been
// painted, and the game runs until the test closes it, so it cannot end before it was seen.
#include "host/gfx/image.h"
#include "host/os/window.h"
#include "host/os/window_guard.h"
#include "tests/app/game_data.h"
#include "tests/support/x_display.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#if defined(BRONTAVAX_TEST_X11)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using testing_support::Child;
using testing_support::Clock;
using testing_support::VirtualDisplay;
using testing_support::WaitFor;
using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kWindowedGame = testing_support::BinaryPath("brontavax").string();

bool IsBlack(uint32_t argb) { return (argb & 0xFFFFFFu) == 0; }

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config");
        app_test::WriteEmptyGame(dir / "data");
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

    // The demo game: its first frames are black (nothing has drawn into the camera raster yet),
    // then its first level's loading screen shows.
    const auto shot = dir / "xshot.png";
    Child game;
    // On a display SDL brings up the X and D-Bus client libraries, which keep allocations to
    // the end of the process; the sanitizer build must not take those for the game's leaks.
    ASSERT_TRUE(game.Start(
        {kWindowedGame, "--data", app_test::DemoData(), "--frames", "100000000", "--screenshot", shot.string()},
        {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
         "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "share").string(),
         "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER"}));

    // The window is found by its title once the game has mapped it.
    std::string window;
    const bool mapped = WaitFor(std::chrono::seconds(60), [&] {
        window = RunCommand("xwininfo" + x + " -name 'Tovrandel Brontavax'").output;
        return !game.Running() || window.find("Map State: IsViewable") != std::string::npos;
    });
    ASSERT_TRUE(game.Running()) << "the game ended before its window was seen";
    ASSERT_TRUE(mapped) << window;

    // The frames drawn reach the window; the screen shows them from then on (the loading
    // screen's picture in the middle of the window).
    const auto screen = dir / "screen.png";
    gfx::Image shown;
    const bool painted = WaitFor(std::chrono::seconds(60), [&] {
        return RunCommand("import" + x + " -window root " + screen.string()).status == 0 &&
               gfx::ReadPng(screen.string(), &shown) && shown.width == 800 && !IsBlack(shown.At(320, 240));
    });
    ASSERT_TRUE(game.Running()) << "the game ended while it was looked at";
    EXPECT_TRUE(painted) << std::hex << (shown.pixels.empty() ? 0u : shown.At(320, 240));
    // The full-screen window sits at the top left of the screen, 640 by 480: the screen's own
    // black beside it.
    if (painted) {
        EXPECT_TRUE(IsBlack(shown.At(700, 500))) << std::hex << shown.At(700, 500);
    }

    // A close by signal ends the run as the player's close would, with the screenshot.
    kill(game.Pid(), SIGTERM);
    EXPECT_EQ(game.Wait(std::chrono::seconds(60)), 0);
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    // The last frame shown: the loading screen's or the level's, drawn.
    EXPECT_FALSE(std::all_of(image.pixels.begin(), image.pixels.end(), IsBlack));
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
// on: the window shows the loading screen, and closing it ends the game at once, with 0 (within a
// second on a quiet machine; the bound leaves room for a busy one, well short of the load's end).
TEST_F(WindowRun, ClosingTheWindowDuringALoadEndsTheGameBeforeTheLoadIsOver)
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
    EXPECT_LT(Clock::now() - closed, std::chrono::seconds(3));
#endif
}

#if defined(BRONTAVAX_TEST_X11)
// Destroys the window from another client of the display, as a window manager or a tool may.
bool DestroyWindowFromOutside(const std::string &display, unsigned long window)
{
    Display *const x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    // A window that is gone already is an error of this client's, which must not end the test.
    static bool failed;
    failed = false;
    const XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) {
        failed = true;
        return 0;
    });
    XDestroyWindow(x, window);
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
    return !failed;
}
#endif

// The window goes from under the game: xkill closes the game's display connection (its window and
// every request after it fail), or another client destroys the window itself (the game's next
// requests on it fail). Either way the game ends the ordinary way, with 0, whether the window's
// frames reach the screen through the display's own images or through a GL renderer (which makes
// the window anew under another id). The wait bounds it; a loaded machine takes seconds.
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
    for (const char *acceleration : {"0", "1"}) {
        for (const bool killClient : {true, false}) {
            SCOPED_TRACE(std::string(killClient ? "xkill" : "XDestroyWindow") + ", SDL_FRAMEBUFFER_ACCELERATION=" +
                         acceleration);
            Child game;
            ASSERT_TRUE(game.Start(
                {kWindowedGame, "--data", std::string(BRONTAVAX_BINARY_DIR) + "/data", "--frames", "100000000"},
                {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                 "XDG_CONFIG_HOME=" + (dir / "config").string(), "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                 "SDL_VIDEODRIVER", std::string("SDL_FRAMEBUFFER_ACCELERATION=") + acceleration}));
            // The window the game shows its frames in: a GL renderer replaces the first window
            // by another as the first frame is shown, so the id is taken once it stays the same.
            std::string window;
            unsigned long id = 0;
            int seen = 0;
            const bool settled = WaitFor(std::chrono::seconds(60), [&] {
                window = RunCommand("xwininfo" + x + " -name 'Tovrandel Brontavax'").output;
                const size_t at = window.find("Window id: ");
                const unsigned long now = at == std::string::npos ? 0 : std::strtoul(window.c_str() + at + 11, nullptr, 0);
                const bool viewable = window.find("Map State: IsViewable") != std::string::npos;
                seen = viewable && now == id ? seen + 1 : 0;
                id = now;
                if (seen < 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return !game.Running() || seen >= 3;
            });
            ASSERT_TRUE(game.Running()) << "the game ended before its window was seen";
            ASSERT_TRUE(settled) << window;
            if (killClient)
                ASSERT_EQ(RunCommand("xkill" + x + " -id " + std::to_string(id)).status, 0);
            else
                ASSERT_TRUE(DestroyWindowFromOutside(display.Name(), id));
            EXPECT_EQ(game.Wait(std::chrono::seconds(30)), 0);
        }
    }
#endif
}

#if defined(BRONTAVAX_TEST_X11)
// The video driver answers a window's move by asking the display for the window's parent and then
// for the parent's place: when another client destroyed the window in between, the first answer
// fails and the second request names whatever the failed answer left, a window that never was.
// Both are the window's loss, not an error that ends the process.
TEST(WindowGuard, RequestsThatFollowAGoneWindowAreItsLossNotTheEndOfTheProcess)
{
    if (RunCommand("command -v Xvfb").status != 0)
        GTEST_SKIP() << "Xvfb missing (package xvfb)";
    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    // The window is this process's own: its environment names the display for the test only.
    struct Environment {
        std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        std::string driver = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
        ~Environment()
        {
            display.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", display.c_str(), 1);
            driver.empty() ? unsetenv("SDL_VIDEODRIVER") : setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
        }
    } const restored;
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    os::WindowDesc desc;
    desc.width = 64;
    desc.height = 48;
    auto window = os::Window::Create(desc);
    ASSERT_NE(window, nullptr);
    window->Show();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(static_cast<SDL_Window *>(window->NativeHandle()), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display *const x = info.info.x11.display;
    const ::Window id = info.info.x11.window;
    ASSERT_TRUE(DestroyWindowFromOutside(display.Name(), id));

    ::Window root = 0;
    ::Window parent = 0x4;  // what a failed answer leaves
    ::Window *children = nullptr;
    unsigned int count = 0;
    EXPECT_EQ(XQueryTree(x, id, &root, &parent, &children, &count), 0);
    int placeX = 0;
    int placeY = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, parent, DefaultRootWindow(x), 0, 0, &placeX, &placeY, &child);
    XSync(x, False);
    EXPECT_TRUE(OsTakeWindowLoss());
    window.reset();
}

// Leaves the stack below the caller's frame zeroed.
[[gnu::noinline]] void ZeroStackBelow()
{
    volatile unsigned char stack[256 * 1024];
    for (size_t i = 0; i < sizeof stack; ++i)
        stack[i] = 0;
}

// The window is lost while still hidden (destroyed by another client, or its connection closed by
// the server), and the game then shows it. The video driver would wait for the display to say the
// window is mapped, an answer that never comes: the show is not asked and the loss is reported,
// whether the window's frames go through the display's own images or through a GL renderer (which
// makes the window anew as its surface is made). A connection once lost stays lost for the
// process, so each case runs in a child of its own, which an alarm ends if it waits after all.
TEST(WindowGuard, AWindowLostBeforeItIsShownIsNotWaitedFor)
{
    if (RunCommand("command -v Xvfb").status != 0)
        GTEST_SKIP() << "Xvfb missing (package xvfb)";
    const VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    for (const char *acceleration : {"0", "1"}) {
        for (const bool killClient : {true, false}) {
            SCOPED_TRACE(std::string(killClient ? "client killed" : "window destroyed") +
                         ", SDL_FRAMEBUFFER_ACCELERATION=" + acceleration);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                alarm(20);
                setenv("DISPLAY", display.Name().c_str(), 1);
                setenv("SDL_VIDEODRIVER", "x11", 1);
                setenv("SDL_FRAMEBUFFER_ACCELERATION", acceleration, 1);
                os::WindowDesc desc;
                desc.width = 64;
                desc.height = 48;
                auto window = os::Window::Create(desc);
                SDL_SysWMinfo info;
                SDL_VERSION(&info.version);
                if (!window || !SDL_GetWindowWMInfo(static_cast<SDL_Window *>(window->NativeHandle()), &info))
                    _exit(10);
                if (killClient) {
                    Display *const other = XOpenDisplay(display.Name().c_str());
                    if (!other)
                        _exit(11);
                    XKillClient(other, info.info.x11.window);
                    XSync(other, False);
                    XCloseDisplay(other);
                } else if (!DestroyWindowFromOutside(display.Name(), info.info.x11.window)) {
                    _exit(12);
                }
                // The video driver asks whether the window is mapped before it waits, and reads
                // the failed answer's fields unset: stack left zeroed reads as "unmapped".
                ZeroStackBelow();
                window->Show();
                _exit(OsTakeWindowLoss() ? 0 : 13);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                           << " (the alarm, 14: the show waited for the lost window)";
            if (WIFEXITED(status))
                EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}
#endif

}  // namespace
