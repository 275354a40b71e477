/*
 * Passes position, frame, resizing and maximise requests straight to the SDL window behind an
 * os::Window. A memory surface has no such window, so there these requests do nothing and
 * OsWindowGetPlacement answers false. The cursor calls use SDL's global state and depend only on
 * whether the video subsystem runs.
 */
#include "host/os/window_placement.h"

#include "host/os/window.h"

#include <SDL.h>

namespace {
SDL_Window *Native(const os::Window &window) { return static_cast<SDL_Window *>(window.NativeHandle()); }
}  // namespace

void OsWindowSetPosition(os::Window &window, int x, int y)
{
    if (SDL_Window *native = Native(window))
        SDL_SetWindowPosition(native, x, y);
}

void OsWindowSetBorderless(os::Window &window, bool borderless)
{
    if (SDL_Window *native = Native(window))
        SDL_SetWindowBordered(native, borderless ? SDL_FALSE : SDL_TRUE);
}

void OsWindowSetResizable(os::Window &window, bool resizable)
{
    if (SDL_Window *native = Native(window))
        SDL_SetWindowResizable(native, resizable ? SDL_TRUE : SDL_FALSE);
}

void OsWindowMaximise(os::Window &window)
{
    if (SDL_Window *native = Native(window))
        SDL_MaximizeWindow(native);
}

// Goes through Window, which also keeps the minimised state itself for memory surfaces and drivers
// without a screen; a direct SDL call would leave IsMinimised behind.
void OsWindowMinimise(os::Window &window) { window.Minimise(); }

bool OsWindowGetPlacement(const os::Window &window, OsWindowPlacement &placement)
{
    SDL_Window *const native = Native(window);
    if (!native)
        return false;
    const Uint32 flags = SDL_GetWindowFlags(native);
    placement.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    placement.minimised = (flags & SDL_WINDOW_MINIMIZED) != 0;
    SDL_GetWindowPosition(native, &placement.x, &placement.y);
    SDL_GetWindowSize(native, &placement.width, &placement.height);
    return true;
}

void OsShowCursor(bool show)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Without video OsShowCursor changes nothing, so the answer stays true. SDL_QUERY reads the state
// without changing it.
bool OsIsCursorShown() { return !SDL_WasInit(SDL_INIT_VIDEO) || SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
