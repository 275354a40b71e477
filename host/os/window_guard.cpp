#include "host/os/window_guard.h"

#include <atomic>

#if defined(BRONTAVAX_HAVE_X11)
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace {

std::atomic<bool> g_lost{false};
// Sticks: a display connection once lost stays lost.
std::atomic<bool> g_connectionLost{false};

#if defined(BRONTAVAX_HAVE_X11)

// The guarded window (one at a time: the game has one) and the handlers that were there before.
Display *g_display = nullptr;
::Window g_window = 0;
XErrorHandler g_previousErrorHandler = nullptr;
// A request about the guarded window failed: the window is gone.
bool g_windowFailed = false;

// A request about the guarded window that failed because the window is gone is the loss; any
// other error goes where it went before.
// Once the window has failed, a window error that follows on its display is the same loss: the
// video driver asks about the window's parent and then about the parent's place, and when the
// first answer fails, the second request names whatever the failed answer left behind.
int OnError(Display *display, XErrorEvent *error)
{
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (g_window != 0 && display == g_display && gone && (error->resourceid == g_window || g_windowFailed)) {
        g_windowFailed = true;
        g_lost = true;
        return 0;
    }
    return g_previousErrorHandler ? g_previousErrorHandler(display, error) : 0;
}

// The connection is gone: the display library marks it dead and its calls do nothing from now
// on, instead of ending the process.
void OnConnectionLost(Display *, void *)
{
    g_connectionLost = true;
    g_lost = true;
}

// The display library's own report of a lost connection ends the process itself (after its line
// on standard error) before the exit handler above is asked; this one only notes the loss and
// leaves the rest to the exit handler.
int OnIOError(Display *)
{
    g_connectionLost = true;
    g_lost = true;
    return 0;
}

#endif

}  // namespace

#if defined(BRONTAVAX_HAVE_X11)
namespace {

// The window's display and X window as the video driver holds them now.
bool X11WindowOf(SDL_Window *window, Display **display, ::Window *id)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *id = info.info.x11.window;
    return true;
}

}  // namespace
#endif

void OsGuardWindow([[maybe_unused]] SDL_Window *window)
{
#if defined(BRONTAVAX_HAVE_X11)
    if (!X11WindowOf(window, &g_display, &g_window))
        return;
    g_lost = false;
    g_windowFailed = false;
    const XErrorHandler previous = XSetErrorHandler(OnError);
    if (previous != OnError)
        g_previousErrorHandler = previous;
    XSetIOErrorHandler(OnIOError);
    XSetIOErrorExitHandler(g_display, OnConnectionLost, nullptr);
#endif
}

void OsFollowWindow([[maybe_unused]] SDL_Window *window)
{
#if defined(BRONTAVAX_HAVE_X11)
    Display *display = nullptr;
    ::Window id = 0;
    if (g_window != 0 && X11WindowOf(window, &display, &id) && display == g_display)
        g_window = id;
#endif
}

void OsUnguardWindow([[maybe_unused]] SDL_Window *window)
{
#if defined(BRONTAVAX_HAVE_X11)
    // The display's answers to the last requests about the window (its own destruction among
    // them, which fails on a window that is gone) are taken while the guard still holds: the
    // video driver puts the display library's own handler back when it stops, and that one ends
    // the process on such an error. The handlers stay for whatever comes later.
    if (g_display && g_window != 0 && !g_connectionLost)
        XSync(g_display, False);
    g_window = 0;
#endif
}

bool OsWindowAnswers()
{
#if defined(BRONTAVAX_HAVE_X11)
    if (g_connectionLost)
        return false;
    if (!g_display || g_window == 0)
        return true;
    XWindowAttributes attributes;
    XGetWindowAttributes(g_display, g_window, &attributes);
    return !g_connectionLost && !g_windowFailed;
#else
    return true;
#endif
}

bool OsTakeWindowLoss() { return g_lost.exchange(false); }

bool OsDisplayConnectionLost() { return g_connectionLost; }
