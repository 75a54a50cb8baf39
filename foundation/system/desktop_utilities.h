// Window placement, message boxes shown once, text exchange and docking layouts for the suite's
// tools. There is no desktop here: the monitors are the list this process was given (none by
// default), no window of another program can be found, message boxes are written out and
// answered at once, and the clipboard is a text store inside this process.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <memory>
#include <vector>

// The screens, the primary one first, in desktop pixels. Empty when there is no desktop.
void SetMonitorRects(const std::vector<RECT>& monitors);
std::vector<RECT> GetMonitorRects();

// False: there is no desktop window to take a placement from. The rectangle is emptied.
bool GetDesktopNormalRect(RECT& rect);
// True when the rectangle's top-left point lies on a monitor.
bool IsPointOnMonitor(const RECT& rect);
// Moves a rectangle whose top-left point lies on no monitor onto the primary screen, keeping its
// size. Without any monitor it stays unchanged.
RECT& KeepRectOnScreen(RECT& rect);
RECT KeepRectOnScreen(const RECT& rect, int);
// False: no top-level window of another program can be found here.
bool ActivateWindowByClass(const char* class_name, bool activate);

// Shows the box unless the same text is already showing; 0 when it was not shown.
int ShowMessageOnce(const char* text, UINT type);
// The text of a string resource; this system has no string resources of its own, so the id is
// named in the text.
int ShowMessageOnce(UINT resource_id, UINT type);
// How message boxes are shown (the default hands them to AfxMessageBox).
using MessageBoxPresenter = int (*)(const char* text, UINT type);
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Plain text up to its first zero byte, shared by the whole process.
void CopyTextToClipboard(const CString& text);
// Leaves the text unchanged when nothing has been copied.
void GetClipboardText(CString& text);

// The saved layout of control bars, as far as checking it needs.
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;

class CControlBar {
public:
    CControlBar(UINT id, bool status_bar) : m_id(id), m_statusBar(status_bar) {}
    UINT GetDlgCtrlID() const { return m_id; }
    bool IsStatusBar() const { return m_statusBar; }
    void EnableDocking(DWORD style) { m_dockStyle = style; }
    DWORD GetDockStyle() const { return m_dockStyle; }

private:
    UINT m_id;
    bool m_statusBar;
    DWORD m_dockStyle = 0;
};

class CFrameWnd {
public:
    CControlBar& AddControlBar(UINT id, bool status_bar = false);
    CControlBar* GetControlBar(UINT id);

private:
    std::vector<std::unique_ptr<CControlBar>> m_bars;
};

struct CControlBarInfo {
    UINT m_nBarID = 0;
    bool m_bFloating = false;
    // Member entries: 0 for a gap, a bar id, or a value above 0xFFFF whose low 16 bits are the id.
    std::vector<uint32_t> m_arrBarID;
};

struct CDockState {
    // A null entry is a record that could not be loaded.
    std::vector<std::unique_ptr<CControlBarInfo>> m_arrBarInfo;
};

// True when every saved record names bars the frame has; lets a status bar dock at the bottom.
bool IsDockStateValid(CFrameWnd& frame, const CDockState& state);
