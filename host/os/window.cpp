#include "host/os/window.h"

#include "host/os/window_guard.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define OS_WINDOW_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OS_WINDOW_LEAK_CHECKED 1
#endif
#endif
#if defined(OS_WINDOW_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace os {

namespace {

// The video drivers load system libraries (EGL, display clients) that keep allocations for the
// life of the process and are unloaded before the leak checker could name them. What SDL
// allocates inside these calls is theirs, not ours, so leak-checked builds do not count it.
struct SystemLibraryAllocations {
#if defined(OS_WINDOW_LEAK_CHECKED)
    SystemLibraryAllocations() { __lsan_disable(); }
    ~SystemLibraryAllocations() { __lsan_enable(); }
#endif
};

// The frames are drawn in memory, so the window's surface is only copied to the screen. On an X
// display the video driver would otherwise put it through an OpenGL renderer of its own, which
// starts a software GL (seconds of a busy machine before the first frame) and makes the window
// anew; the display's shared-memory images copy it directly. The offscreen driver's surface is
// plain memory: asking whether a renderer would be faster loads the system's GL there too, whose
// threads outlive the window and can still be ending when the process exits. Other video drivers
// (Wayland) have no surface of their own and keep the renderer. SDL_FRAMEBUFFER_ACCELERATION
// still decides.
void PreferTheDisplaysOwnFramebuffer()
{
    const char *const driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "offscreen") == 0))
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
}

}  // namespace

std::unique_ptr<Window> Window::Create(const WindowDesc &desc)
{
    if (desc.width <= 0 || desc.height <= 0)
        return nullptr;
    std::unique_ptr<Window> w(new Window());
    w->title_ = desc.title;
    w->width_ = desc.width;
    w->height_ = desc.height;
    [[maybe_unused]] SystemLibraryAllocations systemLibraries;
    if (!desc.memoryOnly && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        w->videoInitialised_ = true;
        const Uint32 flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        w->sdlWindow_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width,
                                         desc.height, flags);
        if (w->sdlWindow_ == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            w->videoInitialised_ = false;
        } else {
            OsGuardWindow(w->sdlWindow_);
            PreferTheDisplaysOwnFramebuffer();
            // The window's surface is made now, while the window may still be hidden: a surface
            // that needs a renderer of its own makes the window anew, and on a shown window that
            // waits for the display's answer, which never comes once the window is lost.
            SDL_GetWindowSurface(w->sdlWindow_);
            OsFollowWindow(w->sdlWindow_);
        }
    }
    if (w->sdlWindow_ == nullptr)
        w->memory_.assign(size_t(desc.width) * desc.height, 0xFF000000u);
    w->visible_ = desc.visible;
    return w;
}

Window::~Window()
{
    // With the display gone, the video driver's teardown would wait on (or spin over) a connection
    // that no longer answers; the window and the driver's state go with the process instead.
    if (sdlWindow_ != nullptr && OsDisplayConnectionLost())
        return;
    if (sdlWindow_ != nullptr) {
        SDL_DestroyWindow(sdlWindow_);
        // Before the video driver stops: its requests about the window may fail on a window
        // that is gone.
        OsUnguardWindow(sdlWindow_);
    }
    if (videoInitialised_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::IsHeadless() const
{
    if (sdlWindow_ == nullptr)
        return true;
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

int Window::Width() const
{
    if (sdlWindow_ == nullptr)
        return width_;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    return w;
}

int Window::Height() const
{
    if (sdlWindow_ == nullptr)
        return height_;
    int w = 0, h = 0;
    SDL_GetWindowSize(sdlWindow_, &w, &h);
    return h;
}

void Window::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        return;
    if (sdlWindow_ != nullptr) {
        if (width > 0 && height > 0)
            SDL_SetWindowSize(sdlWindow_, width, height);
        return;
    }
    std::vector<uint32_t> resized(size_t(width) * height, 0xFF000000u);
    for (int y = 0; y < std::min(height, height_); ++y)
        std::copy_n(memory_.begin() + size_t(y) * width_, std::min(width, width_), resized.begin() + size_t(y) * width);
    memory_.swap(resized);
    width_ = width;
    height_ = height;
}

void Window::SetTitle(const std::string &title)
{
    title_ = title;
    if (sdlWindow_ != nullptr)
        SDL_SetWindowTitle(sdlWindow_, title.c_str());
}

void Window::Show()
{
    visible_ = true;
    // The video driver waits for the display to answer a show or a hide, without end once the
    // window or the connection is gone: then the pump reports the loss instead.
    if (sdlWindow_ != nullptr && OsWindowAnswers())
        SDL_ShowWindow(sdlWindow_);
}

void Window::Hide()
{
    visible_ = false;
    if (sdlWindow_ != nullptr && OsWindowAnswers())
        SDL_HideWindow(sdlWindow_);
}

void Window::Minimise()
{
    minimised_ = true;
    if (sdlWindow_ != nullptr)
        SDL_MinimizeWindow(sdlWindow_);
}

void Window::Restore()
{
    minimised_ = false;
    if (sdlWindow_ != nullptr)
        SDL_RestoreWindow(sdlWindow_);
}

bool Window::IsMinimised() const
{
    if (sdlWindow_ == nullptr || IsHeadless())
        return minimised_;
    return (SDL_GetWindowFlags(sdlWindow_) & SDL_WINDOW_MINIMIZED) != 0;
}

bool Window::Present(const uint32_t *pixels, int width, int height, int pitchBytes)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return false;
    if (sdlWindow_ == nullptr)
        return PresentRows(pixels, width, height, pitchBytes, 0, height);
    [[maybe_unused]] SystemLibraryAllocations systemLibraries;
    SDL_Surface *surface = SDL_GetWindowSurface(sdlWindow_);
    OsFollowWindow(sdlWindow_);
    if (surface == nullptr)
        return false;
    const int w = std::min(width, surface->w), h = std::min(height, surface->h);
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    const int converted = SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, pixels, pitchBytes, surface->format->format,
                                            surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    return converted == 0 && SDL_UpdateWindowSurface(sdlWindow_) == 0;
}

bool Window::PresentRows(const uint32_t *pixels, int width, int height, int pitchBytes, int top, int bottom)
{
    if (sdlWindow_ != nullptr || pixels == nullptr || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return false;
    const int w = std::min(width, width_), end = std::min({bottom, height, height_});
    for (int y = std::max(top, 0); y < end; ++y) {
        const uint32_t *src =
            reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + size_t(y) * pitchBytes);
        std::copy_n(src, w, memory_.begin() + size_t(y) * width_);
    }
    return true;
}

bool Window::ReadBack(std::vector<uint32_t> *pixels, int *width, int *height) const
{
    if (pixels == nullptr || width == nullptr || height == nullptr)
        return false;
    if (sdlWindow_ == nullptr) {
        *pixels = memory_;
        for (uint32_t &p : *pixels)
            p |= 0xFF000000u;
        *width = width_;
        *height = height_;
        return true;
    }
    SDL_Surface *surface = SDL_GetWindowSurface(sdlWindow_);
    if (surface == nullptr)
        return false;
    pixels->assign(size_t(surface->w) * surface->h, 0);
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    const int converted = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                            surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels->data(), surface->w * 4);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (converted != 0)
        return false;
    for (uint32_t &p : *pixels)
        p |= 0xFF000000u;
    *width = surface->w;
    *height = surface->h;
    return true;
}

}  // namespace os
