#include "framework/shell_window.h"

CHeadlessWindow::CHeadlessWindow(const WindowRequest &request) : m_title(request.title)
{
    m_placement.left = request.x;
    m_placement.top = request.y;
    m_placement.right = request.x + request.width;
    m_placement.bottom = request.y + request.height;
}

void CHeadlessWindow::Show(ShowCommand command)
{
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
    if (!argb || width <= 0 || height <= 0)
        return;
    m_frame.assign(argb, argb + size_t(width) * size_t(height));
    ++m_presents;
}
