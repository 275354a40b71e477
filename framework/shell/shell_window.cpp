#include "framework/shell/shell_window.h"

#include "host/os/window.h"
#include "host/os/window_placement.h"

CHostShellWindow::~CHostShellWindow()
{
    if (m_cursorHidden)
        OsShowCursor(true);
}

std::unique_ptr<CHostShellWindow> CHostShellWindow::Create(const WindowRequest &request)
{
    // Headless frames go to a memory surface: SDL's offscreen driver would bring up a software
    // GL stack through EGL only to hold pixels that never reach a screen.
    os::WindowDesc desc;
    desc.memoryOnly = request.headless;
    desc.title = request.title;
    desc.width = request.width;
    desc.height = request.height;
    desc.visible = false;
    std::unique_ptr<os::Window> window = os::Window::Create(desc);
    if (!window)
        return nullptr;
    std::unique_ptr<CHostShellWindow> shell(new CHostShellWindow());
    shell->m_title = request.title;
    shell->m_request = request;
    if (window->HasSdlWindow()) {
        OsWindowSetPosition(*window, request.x, request.y);
        OsWindowSetBorderless(*window, request.popup);
        OsWindowSetResizable(*window, !request.popup);
        // The game draws what the player points at: the system cursor stays hidden over the
        // window for the whole run, framed or full screen.
        OsShowCursor(false);
        shell->m_cursorHidden = true;
    }
    shell->m_window = std::move(window);
    return shell;
}

void CHostShellWindow::Show(ShowCommand command)
{
    m_shown = command;
    m_window->Show();
    // Some window systems place a window only once it is mapped.
    OsWindowSetPosition(*m_window, m_request.x, m_request.y);
    if (command == ShowCommand::Maximize)
        OsWindowMaximise(*m_window);
    else if (command == ShowCommand::Minimize)
        OsWindowMinimise(*m_window);
}

void CHostShellWindow::Hide() { m_window->Hide(); }

void CHostShellWindow::GetClientSize(int &width, int &height) const
{
    width = m_window->Width();
    height = m_window->Height();
}

void CHostShellWindow::SetClientSize(int width, int height) { m_window->SetSize(width, height); }

bool CHostShellWindow::GetPlacement(WindowPlacement &placement) const
{
    OsWindowPlacement host;
    if (!OsWindowGetPlacement(*m_window, host)) {
        // No window system: the requested rectangle and the last show command.
        placement.left = m_request.x;
        placement.top = m_request.y;
        placement.right = m_request.x + m_window->Width();
        placement.bottom = m_request.y + m_window->Height();
        placement.maximized = m_shown == ShowCommand::Maximize;
        placement.minimized = m_shown == ShowCommand::Minimize;
        return true;
    }
    placement.left = host.x;
    placement.top = host.y;
    placement.right = host.x + host.width;
    placement.bottom = host.y + host.height;
    placement.maximized = host.maximised;
    placement.minimized = host.minimised;
    return true;
}

bool CHostShellWindow::ReadBack(std::vector<uint32_t> &pixels, int &width, int &height) const
{
    return m_window->ReadBack(&pixels, &width, &height);
}

std::unique_ptr<IShellWindow> CreateShellWindow(const WindowRequest &request)
{
    return CHostShellWindow::Create(request);
}

// A new window of the host comes up on top of the others already: the shell window is all.
std::unique_ptr<IShellWindow> CreateMainWindow(const WindowRequest &request) { return CreateShellWindow(request); }
