// What a player sees first: the game started in a window on a virtual X display (Xvfb), timed
// from the moment the process is made to the first frame the window shows (anything but the
// black of a window nobody drew into), and to the first frame of the loading screen (its bar,
// grey or filled green), as the display itself holds them: the window's pixels are read back
// from the server every 2 ms. Each run starts on a fresh save, settings and lock folder, so it
// opens the first level and its loading screen.
//
// The game's sound goes nowhere (ALSOFT_DRIVERS=null), as on a desktop whose sound server answers
// at once; a machine without one spends its time probing for a device instead. Run it on the
// processors a player would have, for instance two:
//   taskset -c 0,1 build/bin/bench_app_first_frame
// Counters (milliseconds, the mean of the iterations): first_frame_ms, loading_screen_ms, and
// loading_screen_unseen, the runs whose loading screen was not recognised within a minute; the
// benchmark's time is the loading screen's (the first frame's where it was unseen). BRONTAVAX_BENCH_GAME names another build's game to
// time instead (with its own default data), for a before and after in one sitting.
#include <benchmark/benchmark.h>

#include "tests/support/x_display.h"
#include "tests/support/test_paths.h"

#if defined(BRONTAVAX_BENCH_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

#if defined(BRONTAVAX_BENCH_X11)

using testing_support::Child;
using testing_support::Clock;

// The game's top-level window, by its title; 0 while there is none.
Window FindGameWindow(Display *display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, "Tovrandel Brontavax") == 0)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

int Channel(unsigned long pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// The loading screen's bar (0.3 to 0.74 of the width across, 0.555 of the width down): its
// background's grey checker or its green fill, along most of the row.
bool ShowsLoadingBar(XImage *image, int width)
{
    const int y = int(0.555f * float(width));
    if (y >= image->height)
        return false;
    int bar = 0, samples = 0;
    for (int x = int(0.3f * float(width)); x < int(0.74f * float(width)); x += 8, ++samples) {
        const unsigned long p = XGetPixel(image, x, y);
        const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
        const bool grey = std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 0x50 && r < 0x98;
        const bool green = g > r + 60 && g > b + 60;
        bar += grey || green;
    }
    return samples > 0 && bar * 5 >= samples * 4;
}

bool ShowsAnything(XImage *image)
{
    for (int y = 0; y < image->height; y += image->height / 8 + 1)
        for (int x = 0; x < image->width; x += image->width / 8 + 1)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != 0)
                return true;
    return false;
}

struct StartTimes {
    double firstFrameMs = -1, loadingScreenMs = -1;
};

// One start of the game on the display, until its loading screen shows (at most a minute).
StartTimes TimeOneStart(Display *display, const std::string &displayName)
{
    const testing_support::ScratchDir dir;
    for (const char *sub : {"run", "config", "share"})
        std::filesystem::create_directories(dir / sub);
    StartTimes times;
    const auto started = Clock::now();
    Child game;
    const char *const other = std::getenv("BRONTAVAX_BENCH_GAME");
    const std::string program = other && *other ? other : testing_support::BinaryPath("brontavax").string();
    if (!game.Start({program, "--frames", "100000000"},
                    {"DISPLAY=" + displayName, "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                     "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "share").string(),
                     "ALSOFT_DRIVERS=null", "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER"}))
        return times;
    const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - started).count(); };
    Window window = 0;
    while (times.loadingScreenMs < 0 && since() < 60000 && game.Running()) {
        if (!window)
            window = FindGameWindow(display);
        XWindowAttributes attributes;
        if (window && !XGetWindowAttributes(display, window, &attributes)) {
            window = 0;  // re-created under another id (a GL surface does that): look again
            continue;
        }
        if (window && attributes.map_state == IsViewable) {
            XImage *const image =
                XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
            if (image) {
                if (times.firstFrameMs < 0 && ShowsAnything(image))
                    times.firstFrameMs = since();
                if (ShowsLoadingBar(image, attributes.width))
                    times.loadingScreenMs = since();
                XDestroyImage(image);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(game.Pid(), SIGTERM);
    game.Wait(std::chrono::seconds(60));
    return times;
}

// A failed request (the window went between two calls) is no reason to end the bench.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

void BM_StartToFirstFrame(benchmark::State &state)
{
    const testing_support::VirtualDisplay server;
    Display *const display = server.Name().empty() ? nullptr : XOpenDisplay(server.Name().c_str());
    if (!display) {
        state.SkipWithError("no virtual display (package xvfb)");
        return;
    }
    XSetErrorHandler(IgnoreXError);
    double first = 0, loading = 0;
    int runs = 0, loadingRuns = 0;
    for (auto _ : state) {
        const StartTimes times = TimeOneStart(display, server.Name());
        if (times.firstFrameMs < 0) {
            state.SkipWithError("the game showed nothing within a minute");
            break;
        }
        // A build whose loading screen looks otherwise (an older one) still has its first frame timed.
        state.SetIterationTime((times.loadingScreenMs < 0 ? times.firstFrameMs : times.loadingScreenMs) / 1000.0);
        first += times.firstFrameMs;
        ++runs;
        if (times.loadingScreenMs >= 0) {
            loading += times.loadingScreenMs;
            ++loadingRuns;
        }
    }
    if (runs > 0)
        state.counters["first_frame_ms"] = first / runs;
    if (loadingRuns > 0)
        state.counters["loading_screen_ms"] = loading / loadingRuns;
    state.counters["loading_screen_unseen"] = runs - loadingRuns;
    XCloseDisplay(display);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#else

void BM_StartToFirstFrame(benchmark::State &state) { state.SkipWithError("built without the X client library"); }
BENCHMARK(BM_StartToFirstFrame);

#endif

}  // namespace
