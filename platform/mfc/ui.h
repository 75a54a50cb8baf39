// The few user-interface calls of the classic code, for a program without a desktop: a message
// box writes its text to the standard error stream and is answered at once with its default
// button (the first one unless MB_DEFBUTTON2/3 says otherwise); the wait cursor shows nothing.
#pragma once

#include "platform/win32/win32_types.h"

// Returns the answer: IDOK, IDYES, IDABORT, IDRETRY ... as the box's default button.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT help_id = 0);
// The answer a box of that type gives when nobody is there to choose: its default button.
int AfxMessageBoxDefaultAnswer(UINT type);

// An hourglass for the duration of a scope on Windows; nothing to show here.
class CWaitCursor {
public:
    CWaitCursor() = default;
    ~CWaitCursor() = default;
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore() {}
};
