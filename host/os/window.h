// The game window: an SDL2 window when a video driver can be opened, a surface in memory
// otherwise. The graphics device presents 32-bit frames into it; tests read them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace os {

struct WindowDesc {
    std::string title = "Tovrandel Brontavax";
    int width = 640;
    int height = 480;
    bool visible = false;
    bool memoryOnly = false;  // never open a video driver
};

class Window {
public:
    // Null only for a non-positive size.
    static std::unique_ptr<Window> Create(const WindowDesc &desc);
    ~Window();
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // True when nothing reaches a screen: a memory surface, or SDL's offscreen or dummy driver.
    bool IsHeadless() const;
    // True when an SDL window stands behind this one.
    bool HasSdlWindow() const { return sdlWindow_ != nullptr; }
    // The SDL_Window, or null for a memory surface.
    void *NativeHandle() const { return sdlWindow_; }

    int Width() const;  // client area
    int Height() const;
    // A memory surface can be sized down to an empty client area (a width or height of 0), as
    // a window dragged down to its frame; an SDL window keeps at least one pixel each way.
    // Negative sizes are ignored.
    void SetSize(int width, int height);
    const std::string &Title() const { return title_; }
    void SetTitle(const std::string &title);
    void Show();
    void Hide();
    bool IsVisible() const { return visible_; }
    // Minimised windows keep their client size, as SDL reports it. A memory surface, and an
    // SDL window under a driver without a screen (offscreen, dummy) that cannot minimise,
    // keep the state themselves; a window on a screen reports what the window system says.
    void Minimise();
    void Restore();
    bool IsMinimised() const;

    // Copies a frame of 0xAARRGGBB pixels into the window's client area (clipped to it).
    bool Present(const uint32_t *pixels, int width, int height, int pitchBytes);
    // Copies rows [top, bottom) of such a frame into a memory surface, as Present copies them;
    // threads may copy different rows at once (while nothing else uses the window). False for
    // an SDL window, which takes whole frames through Present, and for what Present refuses.
    bool PresentRows(const uint32_t *pixels, int width, int height, int pitchBytes, int top, int bottom);
    // What the client area shows now, as 0xAARRGGBB pixels (alpha forced to 0xFF).
    bool ReadBack(std::vector<uint32_t> *pixels, int *width, int *height) const;

private:
    Window() = default;
    SDL_Window *sdlWindow_ = nullptr;
    bool videoInitialised_ = false;
    std::string title_;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = false;
    bool minimised_ = false;
    std::vector<uint32_t> memory_;  // memory surface, width_ x height_
};

}  // namespace os
