/*
 * Checks that AfxMessageBox answers at once with the default button and writes its text to
 * standard error, which each case captures.
 */
#include "platform/mfc/ui.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, AnswersWithTheDefaultButtonAndWritesTheText)
{
    // MB_DEFBUTTON2 selects the second button of the set, so Abort, Retry, Ignore answers with
    // Retry. Without such a flag the first button counts.
    const std::pair<UINT, int> cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const auto& [type, answer] : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(AfxMessageBox("File x.spd:\nCorrupt SCN file detected.", type), answer) << type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "File x.spd:\nCorrupt SCN file detected.\n");
    }
    testing::internal::CaptureStderr();
    // The error icon adds a prefix to the text; the question icon in the table adds none.
    AfxMessageBox("disk full", MB_OK | MB_ICONERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: disk full\n");
}

} // namespace
