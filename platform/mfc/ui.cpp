/*
 * Cuts a box type into bit fields: the icon picks the printed prefix, the button set and default
 * button pick the answer from a table.
 */
#include "platform/mfc/ui.h"

#include <cstdio>

int AfxMessageBox(const char* text, UINT type, UINT)
{
    const char* kind = "";
    switch (type & 0xF0) {
    case MB_ICONERROR: kind = "error: "; break;
    case MB_ICONWARNING: kind = "warning: "; break;
    default: break;
    }
    std::fprintf(stderr, "%s%s\n", kind, text ? text : "");
    std::fflush(stderr);

    return AfxMessageBoxDefaultAnswer(type);
}

int AfxMessageBoxDefaultAnswer(UINT type)
{
    // The buttons of each box kind, in order.
    static const int buttons[][3] = {
        {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDNO},         {IDRETRY, IDCANCEL, IDCANCEL},
    };
    const UINT kind_index = type & 0x0F;
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: row 4, column 1, so the answer is IDNO.
    const UINT default_index = (type >> 8) & 0x0F;
    // An unknown button set answers IDOK, an out-of-range default the set's first button.
    if (kind_index >= sizeof buttons / sizeof buttons[0] || default_index > 2) {
        return buttons[kind_index < 6 ? kind_index : 0][0];
    }
    return buttons[kind_index][default_index];
}
