// A window as the classic code addresses it: a target of messages. There is no desktop here;
// a window is an object whose WindowProc handles the messages sent to it.
#pragma once

#include "platform/mfc/thread.h"
#include "platform/win32/win32_types.h"

#include <mutex>

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Delivers the message to WindowProc and returns its result once it has been handled.
    // Messages from several threads are handled one at a time, as by a window's own thread.
    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);

protected:
    // The default handler ignores the message.
    virtual LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam);

private:
    std::recursive_mutex m_dispatch;
};
