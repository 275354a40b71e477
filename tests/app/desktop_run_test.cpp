// The desktop: the game started the way scripts/play starts it on a display (no arguments, the
// built demo content) opens its window, enters the game script's first level, and the keys
// pressed in that window drive the board, whose place the level reports in the game's output;
// under a window manager that leaves the keyboard with the pointer, the keys that come to the
// window walk the works level's rider on foot; each of the demo level's requesters takes one Return.
//
// Every step polls for the state it needs, with generous limits: a loaded machine or the
// sanitizer build takes many seconds for the loading screen and the level's first frames.
#include "tests/app/game_data.h"
#include "tests/support/x_display.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#if defined(BRONTAVAX_TEST_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::Child;
using testing_support::VirtualDisplay;
using testing_support::WaitFor;
using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kGame = testing_support::BinaryPath("brontavax").string();

// Starts the game with its standard output and error going to the file.
bool StartWithOutput(Child &game, const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
                     const std::string &file)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool started = game.Start(arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

std::string ReadAll(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BoardPlace {
    float x, y, z;
};

// The board's places the demo level reports while the board moves.
std::vector<BoardPlace> BoardPlaces(const std::string &output)
{
    std::vector<BoardPlace> places;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        BoardPlace p;
        if (std::sscanf(line.c_str(), "DEMO: board at (%f, %f, %f)", &p.x, &p.y, &p.z) == 3)
            places.push_back(p);
    }
    return places;
}

float Distance(const BoardPlace &a, const BoardPlace &b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

#if defined(BRONTAVAX_TEST_X11)
// The game's window once it shows on the display (0 when it does not within a minute); what
// xwininfo said last goes to *said.
unsigned long ViewableGameWindow(const VirtualDisplay &display, std::string *said)
{
    const bool shown = WaitFor(std::chrono::seconds(60), [&] {
        *said = RunCommand("xwininfo -display " + display.Name() + " -name 'Tovrandel Brontavax'").output;
        return said->find("Map State: IsViewable") != std::string::npos;
    });
    const size_t at = said->find("Window id: ");
    return shown && at != std::string::npos ? std::strtoul(said->c_str() + at + 11, nullptr, 0) : 0;
}

// A key pressed or released in the window, as the X server hands it to the window's clients,
// with the server's time of it (CurrentTime: none).
bool SendKey(Display *x, unsigned long window, KeySym symbol, bool press, Time time = CurrentTime)
{
    XKeyEvent key = {};
    key.type = press ? KeyPress : KeyRelease;
    key.display = x;
    key.window = window;
    key.root = DefaultRootWindow(x);
    key.subwindow = None;
    key.time = time;
    key.x = key.y = key.x_root = key.y_root = 1;
    key.keycode = XKeysymToKeycode(x, symbol);
    key.same_screen = True;
    XEvent event = {};
    event.xkey = key;
    const bool sent = key.keycode != 0 &&
                      XSendEvent(x, window, True, press ? KeyPressMask : KeyReleaseMask, &event) != 0;
    XFlush(x);
    return sent;
}

// What keeps the window tests from running here ("" when nothing does).
std::string WindowToolsMissing()
{
    return RunCommand("command -v Xvfb && command -v xwininfo").status != 0
               ? "Xvfb or xwininfo missing (packages xvfb, x11-utils)"
               : "";
}

// The game in a window on a virtual display of its own, its runtime, settings and save folders in
// a scratch folder, and its output (the level's lines come on the standard error) in a file there
// that the test reads while the game runs.
class WindowedGame {
public:
    WindowedGame()
    {
        for (const char *sub : {"run", "config", "share"})
            std::filesystem::create_directories(dir / sub);
    }

    // On a display SDL brings up the X and D-Bus client libraries, which keep allocations to the
    // end of the process; the sanitizer build must not take those for the game's leaks.
    bool Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), kGame);
        return StartWithOutput(game, arguments,
                               {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                "XDG_DATA_HOME=" + (dir / "share").string(), "SDL_AUDIODRIVER=dummy",
                                "ALSOFT_DRIVERS=null", "ASAN_OPTIONS=detect_leaks=0", "SDL_VIDEODRIVER",
                                "WAYLAND_DISPLAY"},
                               OutputFile());
    }

    std::string Output() const { return ReadAll(OutputFile()); }

    // Waits (long: a loaded machine or the sanitizer build takes many seconds for the loading
    // screen and the level's first frames) until the output tells the line or the game ends.
    bool WaitForLine(const std::string &line)
    {
        return WaitFor(std::chrono::seconds(300),
                       [&] { return !game.Running() || Output().find(line) != std::string::npos; }) &&
               game.Running();
    }

    unsigned long Window(std::string *said) const { return ViewableGameWindow(display, said); }

    // Once the window shows: its id in *id and a connection of the test's to the display (the
    // test closes it), the window holding the keyboard focus. Without a window manager the window
    // takes the focus from the test, as a click into it would give it. Null (and what xwininfo
    // said last in *said) when the window does not show or the display does not open.
    Display *OpenFocused(unsigned long *id, std::string *said) const
    {
        *id = Window(said);
        Display *const x = *id != 0 ? XOpenDisplay(display.Name().c_str()) : nullptr;
        if (x) {
            XSetInputFocus(x, *id, RevertToParent, CurrentTime);
            XSync(x, False);
        }
        return x;
    }

    // Closing the game ends it the ordinary way: its exit status.
    int Close()
    {
        kill(game.Pid(), SIGTERM);
        return game.Wait(std::chrono::seconds(60));
    }

    ScratchDir dir;
    const VirtualDisplay display;
    Child game;

private:
    std::string OutputFile() const { return (dir / "output.txt").string(); }
};
#endif

TEST(DesktopRun, TheFirstLevelOpensInTheWindowAndTheArrowKeyDrivesTheBoard)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (const std::string missing = WindowToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    WindowedGame run;
    ASSERT_FALSE(run.display.Name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.Start({}));
    const auto output = [&] { return run.Output(); };

    // The game script's first level has been entered once its script puts the player on the board.
    ASSERT_TRUE(run.WaitForLine("DEMO: the player rides the board")) << output();

    std::string window;
    unsigned long id = 0;
    Display *const x = run.OpenFocused(&id, &window);
    ASSERT_NE(x, nullptr) << window;
    // The board stands at its start until the player thrusts.
    EXPECT_TRUE(BoardPlaces(output()).empty()) << output();

    // Up held: the board thrusts forwards. The press is repeated, as a held key repeats, until
    // the board has come some way from where it was first reported moving.
    std::vector<BoardPlace> places;
    const bool moved = WaitFor(std::chrono::seconds(180), [&] {
        if (!run.game.Running() || !SendKey(x, id, XK_Up, true))
            return true;
        places = BoardPlaces(output());
        return places.size() >= 2 && Distance(places.front(), places.back()) > 3.0f;
    });
    SendKey(x, id, XK_Up, false);
    XCloseDisplay(x);
    ASSERT_TRUE(run.game.Running()) << "the game ended while it was played\n" << output();
    EXPECT_TRUE(moved) << output();
    ASSERT_GE(places.size(), 2u) << output();
    EXPECT_GT(Distance(places.front(), places.back()), 3.0f) << output();

    // Closing the game ends it the ordinary way.
    EXPECT_EQ(run.Close(), 0) << output();
    EXPECT_EQ(output().find("script error"), std::string::npos) << output();
#endif
}

// The rider's places the works level reports while the player walks it on foot.
std::vector<BoardPlace> RiderPlaces(const std::string &output)
{
    std::vector<BoardPlace> places;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        BoardPlace p = {0, 0, 0};
        if (std::sscanf(line.c_str(), "WORKS: the rider at (%f, %f)", &p.x, &p.z) == 2)
            places.push_back(p);
    }
    return places;
}

// The works level in a window under a window manager that lets the keyboard follow the pointer,
// as twm does: the server's focus stays "the window under the pointer", and no focus event ever
// tells SDL that the game's window has the keyboard, yet the keys come to it. The keys walk the
// rider, as the same keys of an input file do. The game used to believe the window lacked the
// keyboard and drop every action (the rider walks on them) while the axes (the board rides on
// them) went on: the rider never moved.
TEST(DesktopRun, KeysThatComeToTheWindowWalkTheRiderWithoutAFocusEvent)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (const std::string missing = WindowToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    WindowedGame run;
    ASSERT_FALSE(run.display.Name().empty()) << "Xvfb did not start";
    // The window manager, as far as the game's window system library looks for one: the root
    // window names a window that names itself (so the library leaves the focus to it), and the
    // focus stays with the pointer, which stands in the middle of the screen, on the game's window.
    Display *const x = XOpenDisplay(run.display.Name().c_str());
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    Window manager = XCreateSimpleWindow(x, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(x, root, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&manager), 1);
    XChangeProperty(x, manager, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&manager), 1);
    XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x, False);

    ASSERT_TRUE(run.Start({"--level", "WORKS", "--trace-input"}));
    const auto output = [&] { return run.Output(); };
    ASSERT_TRUE(run.WaitForLine("WORKS: the player walks the rider, the on-foot camera follows it")) << output();

    std::string window;
    const unsigned long id = run.Window(&window);
    ASSERT_NE(id, 0ul) << window;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    ASSERT_EQ(focus, Window(PointerRoot));

    // Up held (repeated, as a held key repeats): the game sees it (its trace tells the axis the
    // key drives), and the rider walks.
    std::vector<BoardPlace> places;
    const bool walked = WaitFor(std::chrono::seconds(120), [&] {
        if (!run.game.Running() || !SendKey(x, id, XK_Up, true))
            return true;
        places = RiderPlaces(output());
        return places.size() >= 2 && Distance(places.front(), places.back()) > 1.0f;
    });
    SendKey(x, id, XK_Up, false);
    XCloseDisplay(x);
    ASSERT_TRUE(run.game.Running()) << "the game ended while it was played\n" << output();
    EXPECT_NE(output().find(": axis 0 1.000"), std::string::npos) << "the key never came\n" << output();
    EXPECT_NE(output().find(": action 0 pressed"), std::string::npos) << output();
    EXPECT_TRUE(walked) << output();
    ASSERT_GE(places.size(), 2u) << output();
    EXPECT_GT(Distance(places.front(), places.back()), 1.0f) << output();

    EXPECT_EQ(run.Close(), 0) << output();
    EXPECT_EQ(output().find("script error"), std::string::npos) << output();
#endif
}

// For each press of the action the input trace tells of: the ticks until its release (-1: the
// trace tells of no release, the press was over within its tick).
std::vector<int> TicksHeld(const std::string &output, int action)
{
    std::vector<int> held;
    std::istringstream lines(output);
    std::string line;
    long pressedAt = -1;
    while (std::getline(lines, line)) {
        unsigned long tick = 0;
        int seen = -1;
        char what[16] = {};
        if (std::sscanf(line.c_str(), "tick %lu: action %d %15s", &tick, &seen, what) != 3 || seen != action)
            continue;
        if (std::string(what) == "pressed") {
            if (pressedAt >= 0)
                held.push_back(-1);
            pressedAt = long(tick);
        } else if (std::string(what) == "released" && pressedAt >= 0) {
            held.push_back(int(long(tick) - pressedAt));
            pressedAt = -1;
        }
    }
    if (pressedAt >= 0)
        held.push_back(-1);
    return held;
}

// A tap of Left of 50 ms, as a person makes it: once while the game runs its frames, once while
// the game cannot take its events (stopped for a quarter second, as a very slow frame keeps it
// from them), so that the next frame takes press and release at once. The X server's times of the
// two events tell their moments, and the steering is held for as many ticks either way: those
// whose moments fall within the 50 ms, two or three of them.
TEST(DesktopRun, ATapOfLeftHoldsTheSteeringAsLongInASlowFrameAsAtFullFrameRate)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (const std::string missing = WindowToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    WindowedGame run;
    ASSERT_FALSE(run.display.Name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.Start({"--trace-input"}));
    const auto output = [&] { return run.Output(); };
    ASSERT_TRUE(run.WaitForLine("DEMO: the player rides the board")) << output();
    std::string window;
    unsigned long id = 0;
    Display *const x = run.OpenFocused(&id, &window);
    ASSERT_NE(x, nullptr) << window;

    // The server's times for the sent events: a clock of the test's, in milliseconds.
    const auto origin = std::chrono::steady_clock::now();
    const auto serverTime = [&] {
        return Time(100000 + std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - origin)
                                 .count());
    };
    constexpr int kTapMs = 50;
    const auto tap = [&](bool stopped) {
        if (stopped)
            kill(run.game.Pid(), SIGSTOP);
        const Time down = serverTime();
        SendKey(x, id, XK_Left, true, down);
        std::this_thread::sleep_for(std::chrono::milliseconds(kTapMs));
        SendKey(x, id, XK_Left, false, down + kTapMs);
        if (stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            kill(run.game.Pid(), SIGCONT);
        }
    };
    constexpr int kSteerLeft = 34;
    const bool tapped = WaitFor(std::chrono::seconds(120), [&] {
        // A first press ties the server's clock to the game's.
        if (!run.game.Running())
            return true;
        tap(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return !TicksHeld(output(), kSteerLeft).empty();
    });
    ASSERT_TRUE(tapped) << output();
    tap(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    tap(true);
    // Until the last tap's release is in the trace too: on a busy machine its line can come a
    // frame or two after the press's.
    const bool seen = WaitFor(std::chrono::seconds(60), [&] {
        if (!run.game.Running())
            return true;
        const std::vector<int> held = TicksHeld(output(), kSteerLeft);
        return held.size() >= 3 && held.back() >= 0;
    });
    XCloseDisplay(x);
    ASSERT_TRUE(run.game.Running()) << output();
    ASSERT_TRUE(seen) << output();
    const std::vector<int> held = TicksHeld(output(), kSteerLeft);
    ASSERT_GE(held.size(), 3u);
    const int fullRate = held[held.size() - 2], slowFrame = held.back();
    const int fewest = kTapMs / 20, most = (kTapMs + 19) / 20;
    EXPECT_GE(fullRate, fewest) << output();
    EXPECT_LE(fullRate, most) << output();
    EXPECT_GE(slowFrame, fewest) << output();
    EXPECT_LE(slowFrame, most) << output();

    EXPECT_EQ(run.Close(), 0) << output();
#endif
}

// Escape in the demo level shows the game's requesters one after another; a person at the
// window answers each with one Return, the last tapped, or held on past the box. Each Return
// answers one box, in the frame it comes (24 leave the last box asking), and goes to the box alone:
// the level's own OK (which shakes the view) does not fire after the last. The box used to poll the
// keys only up to the moment of the tick it opened in: the keys pressed while it stood waited for
// an unrelated event a second later, so the first Return did nothing, and a second one answered
// and then reached the level too.
TEST(DesktopRun, OneReturnAnswersTheRequesterAndOnlyTheRequester)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (const std::string missing = WindowToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    WindowedGame run;
    ASSERT_FALSE(run.display.Name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(run.Start({}));
    const auto output = [&] { return run.Output(); };
    // The briefing holds the keys until it goes by itself.
    ASSERT_TRUE(run.WaitForLine("DEMO: the briefing ends")) << output();
    std::string window;
    unsigned long id = 0;
    Display *const x = run.OpenFocused(&id, &window);
    ASSERT_NE(x, nullptr) << window;
    const auto tap = [&](KeySym key) {
        SendKey(x, id, key, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        SendKey(x, id, key, false);
    };
    // Whether the line comes after the output's position `from`; where it ends goes to *end.
    const auto lineAfter = [&](const std::string &line, size_t from, size_t *end) {
        const std::string out = output();
        const size_t at = from <= out.size() ? out.find(line, from) : std::string::npos;
        if (at == std::string::npos)
            return false;
        *end = at + line.size();
        return true;
    };
    const struct {
        const char *what;
        bool holdReturn;  // the last Return let go only once the box has answered
    } cases[] = {{"the last Return tapped", false}, {"the last Return held on", true}};
    size_t from = output().size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        size_t asked = 0;
        const bool asking = WaitFor(std::chrono::seconds(60), [&] {
            if (!run.game.Running())
                return true;
            tap(XK_Escape);
            return WaitFor(std::chrono::seconds(2),
                           [&] { return lineAfter("DEMO: Escape shows the game's requesters", from, &asked); });
        });
        ASSERT_TRUE(asking && run.game.Running()) << output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 1; i < app_test::kRequesterSeries; ++i) {
            tap(XK_Return);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // One box still asks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        size_t answered = 0;
        EXPECT_FALSE(lineAfter("DEMO: the requesters have gone", asked, &answered)) << output();
        SendKey(x, id, XK_Return, true);
        if (!c.holdReturn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            SendKey(x, id, XK_Return, false);
        }
        // One Return, and nothing else comes: the box answers by itself.
        EXPECT_TRUE(WaitFor(std::chrono::seconds(20), [&] {
            return !run.game.Running() || lineAfter("DEMO: the requesters have gone", asked, &answered);
        })) << output();
        ASSERT_TRUE(run.game.Running()) << output();
        if (c.holdReturn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            SendKey(x, id, XK_Return, false);
        }
        // The level plays on for a while (its clock reports another five seconds).
        size_t later = 0;
        ASSERT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
            return !run.game.Running() || lineAfter(" seconds in the level", answered, &later);
        })) << output();
        ASSERT_TRUE(run.game.Running()) << output();
        size_t fired = 0;
        EXPECT_FALSE(lineAfter("DEMO: the OK action fired", asked, &fired)) << output();
        from = later;
    }
    XCloseDisplay(x);
    EXPECT_EQ(run.Close(), 0) << output();
    EXPECT_EQ(output().find("script error"), std::string::npos) << output();
#endif
}

#if defined(BRONTAVAX_TEST_X11)
// Whether the window has been told of a press of the key (waiting a while for it); the presses
// told before it are taken too.
bool PressCameTo(Display *x, Window window, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode(x, symbol);
    return WaitFor(std::chrono::seconds(20), [&] {
        XEvent event;
        while (XCheckWindowEvent(x, window, KeyPressMask, &event))
            if (event.xkey.keycode == code)
                return true;
        return false;
    });
}
#endif

// A person on the robot level's high-score table turns to another window now and then, while
// typing the initials with xdotool, whose keys go where the keyboard's focus is: B tapped there,
// J in the game's window, O pressed there and let go only once the game's window has the focus
// again, then I and M in the game's window. The other window gets B and O; the table shows
// neither and takes JIM, into the save too: the letters typed without the focus reach no screen,
// and those typed once it is back, also right after a letter let go there, are all taken.
TEST(DesktopRun, LettersTypedWhileAnotherWindowHasTheFocusAreNoInitials)
{
#if !defined(BRONTAVAX_TEST_X11)
    GTEST_SKIP() << "built without the X client library (libx11-dev)";
#else
    if (const std::string missing = WindowToolsMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    if (RunCommand("command -v xdotool").status != 0)
        GTEST_SKIP() << "xdotool missing (package xdotool)";
    WindowedGame run;
    ASSERT_FALSE(run.display.Name().empty()) << "Xvfb did not start";
    // A save with the demo level complete: the game goes on to the robot level.
    const auto first = app_test::RunGameHeadless(run.dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20",
                                                 400, "XDG_DATA_HOME=" + (run.dir / "share").string());
    ASSERT_EQ(first.status, 0) << first.output;
    const auto save = run.dir / "share" / "brontavax" / "TovrandelBrontavax.sav";
    app_test::PutSaveText(save, "levels entered 1; completed DEMO");
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(run.Start({"--trace-texts"}));
    const auto output = [&] { return run.Output(); };
    ASSERT_TRUE(run.WaitForLine("ROBOTS: the player rides the board")) << output();
    std::string said;
    unsigned long id = 0;
    Display *const x = run.OpenFocused(&id, &said);
    ASSERT_NE(x, nullptr) << said;
    const auto xdotool = [&](const std::string &arguments) {
        return RunCommand("DISPLAY=" + run.display.Name() + " xdotool " + arguments + " 2>&1").status == 0;
    };
    const auto lineAfter = [&](const std::string &line, size_t from) {
        const std::string out = output();
        return from <= out.size() && out.find(line, from) != std::string::npos;
    };

    // The level won as its unattended run wins it: Up sets the board off through the gun's gate
    // just ahead (held, repeating, until the board carries the gun), and the gun, fired on, downs
    // both robots as they come along their rails.
    const bool armed = WaitFor(std::chrono::seconds(120), [&] {
        return !run.game.Running() || !xdotool("keydown Up") || lineAfter("ROBOTS: the board carries weapon", 0);
    });
    xdotool("keyup Up");
    ASSERT_TRUE(armed && run.game.Running()) << output();
    ASSERT_TRUE(xdotool("keydown Control_L"));
    const bool won = run.WaitForLine("GameScript: the level ROBOTS is won, score ");
    xdotool("keyup Control_L");
    ASSERT_TRUE(won) << output();
    int score = -1;
    const std::string wonLine = "GameScript: the level ROBOTS is won, score ";
    std::sscanf(output().c_str() + output().find(wonLine) + wonLine.size(), "%d", &score);
    ASSERT_GT(score, 0) << output();
    const std::string s = std::to_string(score);
    const std::string table = "GameScript: the high scores show, the score " + s + " takes row 0";
    ASSERT_TRUE(run.WaitForLine(table)) << output();
    const size_t shown = output().find(table);
    // Drawn: the table reads the keys.
    ASSERT_TRUE(WaitFor(std::chrono::seconds(120), [&] {
        return !run.game.Running() || lineAfter("the screen shows \"New high score!\"", shown);
    }) && run.game.Running()) << output();

    // The other window, the game's beside it.
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(x, other, KeyPressMask);
    XMapWindow(x, other);
    XSync(x, False);
    const std::string toOther = "windowfocus --sync " + std::to_string(other);
    const std::string toGame = "windowfocus --sync " + std::to_string(id);
    // A letter typed in the game's window is on the table before the focus goes again.
    const auto typeInGame = [&](const char *key, const char *letter) {
        const size_t from = output().size();
        EXPECT_TRUE(xdotool(std::string("key ") + key));
        EXPECT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
            return !run.game.Running() || lineAfter(std::string("the screen shows \"") + letter + "\"", from);
        })) << letter << "\n" << output();
    };
    ASSERT_TRUE(xdotool(toOther));
    ASSERT_TRUE(xdotool("key b"));
    EXPECT_TRUE(PressCameTo(x, other, XK_b));
    ASSERT_TRUE(xdotool(toGame));
    typeInGame("j", "J");
    ASSERT_TRUE(xdotool(toOther));
    ASSERT_TRUE(xdotool("keydown o"));
    EXPECT_TRUE(PressCameTo(x, other, XK_o));
    ASSERT_TRUE(xdotool(toGame));
    ASSERT_TRUE(xdotool("keyup o"));
    typeInGame("i", "I");
    ASSERT_TRUE(xdotool("key m"));

    const std::string entered = "GameScript: the high score " + s + " goes to ";
    ASSERT_TRUE(run.WaitForLine(entered)) << output();
    // The save follows before the next level is asked for.
    ASSERT_TRUE(run.WaitForLine("GameScript: asking for the level CHASE")) << output();
    XCloseDisplay(x);
    const std::string out = output();
    const size_t at = out.find(entered);
    EXPECT_EQ(out.substr(at + entered.size(), 4), "JIM\n") << out;
    for (const char *letter : {"B", "O"}) {
        const size_t onScreen = out.find(std::string("the screen shows \"") + letter + "\"", shown);
        EXPECT_TRUE(onScreen == std::string::npos || onScreen > at) << letter << "\n" << out;
    }
    std::ifstream in(save, std::ios::binary);
    const std::string saved(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(saved.substr(0, saved.find('\0')).find("ROBOTS=JIM:" + s + "/"), std::string::npos) << out;

    EXPECT_EQ(run.Close(), 0) << out;
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
#endif
}

}  // namespace
