// The main window as the shell sees it: shown, sized, placed, hidden when the player closes it,
// and read back for screenshots. It sits on the host window, which the engine's device presents
// into; a headless window is a surface in memory that nothing shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {
class Window;
}

enum class ShowCommand { Normal, Maximize, Minimize };

struct WindowPlacement {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;  // the normal (restored) rectangle
    bool maximized = false;
    bool minimized = false;
};

struct WindowRequest {
    std::string title;
    int x = 0;
    int y = 0;
    int width = 640;
    int height = 480;
    bool popup = false;     // full-screen style: no frame
    bool headless = false;  // no window on screen
};

class IShellWindow {
public:
    virtual ~IShellWindow() = default;
    virtual void Show(ShowCommand command) = 0;
    // Takes the window off the screen; the object stays until the engine has let go of it.
    virtual void Hide() = 0;
    virtual void GetClientSize(int &width, int &height) const = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual bool GetPlacement(WindowPlacement &placement) const = 0;
    virtual const std::string &GetTitle() const = 0;
    // What the client area shows now, 0xAARRGGBB, rows top to bottom.
    virtual bool ReadBack(std::vector<uint32_t> &pixels, int &width, int &height) const = 0;
    // The host window: the display the engine opens its device on.
    virtual os::Window *GetHostWindow() = 0;
};

// The main window on the host window: on screen, or a memory surface when headless or when no
// video driver opens at all. Null when the window cannot be made.
class CHostShellWindow : public IShellWindow {
public:
    static std::unique_ptr<CHostShellWindow> Create(const WindowRequest &request);
    ~CHostShellWindow() override;
    void Show(ShowCommand command) override;
    void Hide() override;
    void GetClientSize(int &width, int &height) const override;
    void SetClientSize(int width, int height) override;
    bool GetPlacement(WindowPlacement &placement) const override;
    const std::string &GetTitle() const override { return m_title; }
    bool ReadBack(std::vector<uint32_t> &pixels, int &width, int &height) const override;
    os::Window *GetHostWindow() override { return m_window.get(); }

private:
    CHostShellWindow() = default;
    std::unique_ptr<os::Window> m_window;
    std::string m_title;
    WindowRequest m_request;
    ShowCommand m_shown = ShowCommand::Normal;  // what a window without a window system keeps
    bool m_cursorHidden = false;
};

std::unique_ptr<IShellWindow> CreateShellWindow(const WindowRequest &request);
// The game's main window as the application shell makes it: a shell window for the request
// (a popup when exclusive, else an overlapped window at the request's place), brought to the
// top. Null when no window can be made.
std::unique_ptr<IShellWindow> CreateMainWindow(const WindowRequest &request);
