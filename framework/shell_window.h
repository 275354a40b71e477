// The main window as the shell sees it: shown, sized, placed and presented into. The on-screen
// form sits on the host window; the headless form keeps the last presented frame in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class ShowCommand { Normal, Maximize, Minimize };

struct WindowPlacement {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;       // the normal (restored) rectangle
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
    virtual void GetClientSize(int &width, int &height) const = 0;
    virtual bool GetPlacement(WindowPlacement &placement) const = 0;
    virtual void Present(const uint32_t *argb, int width, int height) = 0;
    virtual const std::string &GetTitle() const = 0;
};

// A window that never reaches the screen: it keeps its placement and the last frame.
class CHeadlessWindow : public IShellWindow {
public:
    explicit CHeadlessWindow(const WindowRequest &request);
    void Show(ShowCommand command) override;
    void GetClientSize(int &width, int &height) const override;
    bool GetPlacement(WindowPlacement &placement) const override;
    void Present(const uint32_t *argb, int width, int height) override;
    const std::string &GetTitle() const override { return m_title; }

    int GetPresentCount() const { return m_presents; }
    const std::vector<uint32_t> &GetLastFrame() const { return m_frame; }

private:
    std::string m_title;
    WindowPlacement m_placement;
    std::vector<uint32_t> m_frame;
    int m_presents = 0;
};

// Creates the main window: on screen through the host window when a display is there and the
// request is not headless, else headless. Null when the window cannot be made.
std::unique_ptr<IShellWindow> CreateShellWindow(const WindowRequest &request);

namespace os {
class Window;
}

// The main window on the host window: on screen, or a memory surface when headless or when no
// video driver opens at all.
class CHostShellWindow : public IShellWindow {
public:
    static std::unique_ptr<CHostShellWindow> Create(const WindowRequest &request);
    ~CHostShellWindow() override;
    void Show(ShowCommand command) override;
    void GetClientSize(int &width, int &height) const override;
    bool GetPlacement(WindowPlacement &placement) const override;
    void Present(const uint32_t *argb, int width, int height) override;
    const std::string &GetTitle() const override { return m_title; }

    os::Window &GetHostWindow() { return *m_window; }

private:
    CHostShellWindow() = default;
    std::unique_ptr<os::Window> m_window;
    std::string m_title;
    WindowRequest m_request;
    bool m_cursorHidden = false;
};
