/*
 * Implements the shell's window twice: one form is pure bookkeeping in memory, the other drives a
 * host window. The factory at the end hands out the host form even for a headless request, which
 * then becomes a memory-only surface. The host form keeps the original request, because showing
 * the window applies its position again and placement queries fall back on it. Both forms report
 * placement as edges, not as origin and size.
 */
#include "framework/shell_window.h"

#include "host/os/window.h"
#include "host/os/window_placement.h"


CHeadlessWindow::CHeadlessWindow(const WindowRequest &request) : m_title(request.title)
{
    m_placement.left = request.x;
    m_placement.top = request.y;
    m_placement.right = request.x + request.width;
    m_placement.bottom = request.y + request.height;
}

void CHeadlessWindow::Show(ShowCommand command)
{
    // Both flags are rewritten on each call, so Normal clears them; the stored rectangle stays the
    // restored one.
    m_placement.maximized = command == ShowCommand::Maximize;
    m_placement.minimized = command == ShowCommand::Minimize;
}

void CHeadlessWindow::GetClientSize(int &width, int &height) const
{
    width = m_placement.right - m_placement.left;
    height = m_placement.bottom - m_placement.top;
}

bool CHeadlessWindow::GetPlacement(WindowPlacement &placement) const
{
    placement = m_placement;
    return true;
}

void CHeadlessWindow::Present(const uint32_t *argb, int width, int height)
{
    // A rejected frame leaves the previous pixels and the count as they were.
    if (!argb || width <= 0 || height <= 0)
        return;
    // Widened before multiplying, so a large frame's pixel count does not overflow int.
    m_frame.assign(argb, argb + size_t(width) * size_t(height));
    ++m_presents;
}

CHostShellWindow::~CHostShellWindow()
{
    // Only the window that hid the cursor shows it again.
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
    // A window without an SDL window behind it skips position, border and cursor.
    if (window->HasSdlWindow()) {
        OsWindowSetPosition(*window, request.x, request.y);
        OsWindowSetBorderless(*window, request.popup);
        OsWindowSetResizable(*window, !request.popup);
        // The full-screen setting hides the cursor for the whole run.
        if (request.popup && !window->IsHeadless()) {
            OsShowCursor(false);
            shell->m_cursorHidden = true;
        }
    }
    // Moved last, since the steps above still use the local pointer.
    shell->m_window = std::move(window);
    return shell;
}

void CHostShellWindow::Show(ShowCommand command)
{
    m_window->Show();
    // Some window systems place a window only once it is mapped.
    OsWindowSetPosition(*m_window, m_request.x, m_request.y);
    if (command == ShowCommand::Maximize)
        OsWindowMaximise(*m_window);
    else if (command == ShowCommand::Minimize)
        OsWindowMinimise(*m_window);
}

void CHostShellWindow::GetClientSize(int &width, int &height) const
{
    width = m_window->Width();
    height = m_window->Height();
}

bool CHostShellWindow::GetPlacement(WindowPlacement &placement) const
{
    OsWindowPlacement host;
    // Without a host answer the requested origin is paired with the current size: a request at
    // 10,20 with a 640 by 480 window gives 10,20,650,500.
    if (!OsWindowGetPlacement(*m_window, host)) {
        placement.left = m_request.x;
        placement.top = m_request.y;
        placement.right = m_request.x + m_window->Width();
        placement.bottom = m_request.y + m_window->Height();
        placement.maximized = placement.minimized = false;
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

void CHostShellWindow::Present(const uint32_t *argb, int width, int height)
{
    // Rows are tightly packed at four bytes a pixel, so a width of 640 gives 2560 bytes a row.
    if (argb && width > 0 && height > 0)
        m_window->Present(argb, width, height, width * 4);
}

std::unique_ptr<IShellWindow> CreateShellWindow(const WindowRequest &request)
{
    return CHostShellWindow::Create(request);
}
