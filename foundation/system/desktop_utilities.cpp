/*
 * Keeps window rectangles on screen, shows message boxes without stacking repeats, holds a text
 * clipboard and checks saved dock layouts. Monitor rectangles and clipboard text live in this
 * process: callers supply them through setters, and each store has its own mutex. Rectangle checks
 * work on a copy of the monitor list, so SetMonitorRects must run before they can have any effect.
 * Message boxes go through a replaceable presenter, which has no lock.
 */
#include "foundation/system/desktop_utilities.h"

#include "platform/mfc/ui.h"

#include <mutex>
#include <set>
#include <string>

namespace {

std::vector<RECT> g_monitors;
std::mutex g_monitorsMutex;

// The text of the box on screen; used from the user-interface thread only.
CString g_messageOnScreen;

int default_presenter(const char* text, UINT type)
{
    return AfxMessageBox(text, type);
}
MessageBoxPresenter g_presenter = default_presenter;

std::mutex g_clipboardMutex;
bool g_clipboardHasText = false;
std::string g_clipboard;

// Right and bottom edges are exclusive, so a point on the border of two adjacent monitors belongs
// to just one of them.
bool on_monitor(const std::vector<RECT>& monitors, LONG x, LONG y)
{
    for (const RECT& m : monitors) {
        if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) {
            return true;
        }
    }
    return false;
}

} // namespace

void SetMonitorRects(const std::vector<RECT>& monitors)
{
    std::lock_guard<std::mutex> lock(g_monitorsMutex);
    g_monitors = monitors;
}

std::vector<RECT> GetMonitorRects()
{
    std::lock_guard<std::mutex> lock(g_monitorsMutex);
    return g_monitors;
}

bool GetDesktopNormalRect(RECT& rect)
{
    rect = RECT {0, 0, 0, 0};
    return false;
}

bool IsPointOnMonitor(const RECT& rect)
{
    return on_monitor(GetMonitorRects(), rect.left, rect.top);
}

// Changes the caller's rectangle in place, and only when its top-left corner is on no monitor. It
// is then shifted, size unchanged, against the first monitor's width and height. With one monitor
// of 0,0,1920,1080, the rectangle 1900,-50,2300,250 moves left by 380 and down by 50 to
// 1520,0,1920,300.
RECT& KeepRectOnScreen(RECT& rect)
{
    const std::vector<RECT> monitors = GetMonitorRects();
    if (monitors.empty() || on_monitor(monitors, rect.left, rect.top)) {
        return rect;
    }
    const LONG width = monitors.front().right - monitors.front().left;
    const LONG height = monitors.front().bottom - monitors.front().top;
    if (rect.left < 0) {
        const LONG shift = -rect.left;
        rect.left += shift;
        rect.right += shift;
    } else if (rect.right >= width) {
        const LONG shift = rect.right - width;
        rect.left -= shift;
        rect.right -= shift;
    }
    if (rect.top < 0) {
        const LONG shift = -rect.top;
        rect.top += shift;
        rect.bottom += shift;
    } else if (rect.bottom >= height) {
        const LONG shift = rect.bottom - height;
        rect.top -= shift;
        rect.bottom -= shift;
    }
    return rect;
}

RECT KeepRectOnScreen(const RECT& rect, int)
{
    RECT copy = rect;
    return KeepRectOnScreen(copy);
}

bool ActivateWindowByClass(const char*, bool)
{
    return false;
}

// Null restores the default presenter; the returned one lets the caller put the earlier presenter
// back.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    MessageBoxPresenter previous = g_presenter;
    g_presenter = presenter ? presenter : default_presenter;
    return previous;
}

int ShowMessageOnce(const char* text, UINT type)
{
    const char* message = text ? text : "";
    if (g_messageOnScreen.Compare(message) == 0) {
        return 0;
    }
    // Recorded before the presenter runs, so a call with the same text made while the box is open
    // returns 0.
    g_messageOnScreen = message;
    const int result = g_presenter(message, type);
    g_messageOnScreen.Empty();
    return result;
}

int ShowMessageOnce(UINT resource_id, UINT type)
{
    const std::string text = "Message " + std::to_string(resource_id);
    return ShowMessageOnce(text.c_str(), type);
}

void CopyTextToClipboard(const CString& text)
{
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    // Plain text ends at its first zero byte.
    g_clipboard.assign(text.GetString());
    g_clipboardHasText = true;
}

void GetClipboardText(CString& text)
{
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    // Until something has been copied, the caller's text stays as it was; a copied empty text does
    // replace it.
    if (g_clipboardHasText) {
        text = g_clipboard.c_str();
    }
}

CControlBar& CFrameWnd::AddControlBar(UINT id, bool status_bar)
{
    // Each bar has its own allocation, so returned references stay valid as the list grows.
    m_bars.push_back(std::make_unique<CControlBar>(id, status_bar));
    return *m_bars.back();
}

CControlBar* CFrameWnd::GetControlBar(UINT id)
{
    for (auto& bar : m_bars) {
        if (bar->GetDlgCtrlID() == id) {
            return bar.get();
        }
    }
    return nullptr;
}

bool IsDockStateValid(CFrameWnd& frame, const CDockState& state)
{
    std::set<UINT> seen;
    for (const auto& info : state.m_arrBarInfo) {
        if (!info || !seen.insert(info->m_nBarID).second || info->m_arrBarID.size() > 256) {
            return false;
        }
        CControlBar* bar = frame.GetControlBar(info->m_nBarID);
        if (bar) {
            if (bar->IsStatusBar()) {
                bar->EnableDocking(CBRS_ALIGN_BOTTOM);
            }
        } else if (!info->m_bFloating) {
            return false;
        }
        for (uint32_t entry : info->m_arrBarID) {
            if (entry == 0) {
                continue;
            }
            // Larger entries carry the bar id in their low 16 bits: 0x1E800 is looked up as
            // 0xE800.
            const UINT id = entry > 0xFFFF ? (entry & 0xFFFF) : entry;
            if (!frame.GetControlBar(id)) {
                return false;
            }
        }
    }
    return true;
}
