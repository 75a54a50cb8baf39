/*
 * Runs WindowProc under a recursive lock, so a handler may send to its own window.
 */
#include "platform/mfc/wnd.h"

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam)
{
    std::lock_guard<std::recursive_mutex> lock(m_dispatch);
    return WindowProc(message, wparam, lparam);
}

LRESULT CWnd::WindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}
