/*
 * Exercises the desktop helpers without a real desktop: the tests supply the monitor rectangles,
 * the message box presenter and the frames with their control bars. Monitors, presenter and
 * clipboard text outlive a single call, so the order of steps inside a test matters. Dock states
 * are built per case and judged against a new frame.
 */
#include "foundation/system/desktop_utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool same(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(Desktop, KeepRectOnScreen)
{
    // Primary 1920x1080 at the origin, a second monitor to its right.
    SetMonitorRects({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    struct Case {
        RECT in;
        RECT out;
    };
    // The top-left corner decides: if it lies on a monitor the rectangle stays, even when it
    // reaches past the edge. Otherwise it is shifted, not shrunk. The first case starts at -50
    // with width 200, so it becomes 0 to 200; the fourth is 200 by 200, so ending at 1920, 1080
    // puts its corner at 1720, 880.
    const Case cases[] = {
        {{-50, 10, 150, 110}, {0, 10, 200, 110}},             // left of every monitor
        {{2000, 100, 3500, 1200}, {2000, 100, 3500, 1200}},   // on the second one, reaching past it
        {{100, 100, 300, 200}, {100, 100, 300, 200}},         // on the primary
        {{3300, 1100, 3500, 1300}, {1720, 880, 1920, 1080}},  // past both: right and bottom to the primary's edge
        {{10, -40, 110, 60}, {10, 0, 110, 100}},              // above
        {{-10, -20, 90, 80}, {0, 0, 100, 100}},               // above and left
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        EXPECT_TRUE(same(KeepRectOnScreen(r), c.out)) << c.in.left << "," << c.in.top;
        EXPECT_TRUE(same(r, c.out));
        EXPECT_TRUE(same(KeepRectOnScreen(c.in, 0), c.out));
        EXPECT_EQ(r.right - r.left, c.in.right - c.in.left);
        EXPECT_EQ(r.bottom - r.top, c.in.bottom - c.in.top);
    }
    EXPECT_TRUE(IsPointOnMonitor({1919, 1079, 0, 0}));
    // Right and bottom edges are exclusive: x 1920 is just past the primary, and y 1024 is just
    // past the second monitor.
    EXPECT_FALSE(IsPointOnMonitor({1920, 1024, 0, 0}));

    // Without a desktop nothing is on screen and nothing moves.
    SetMonitorRects({});
    RECT r {-50, 10, 150, 110};
    EXPECT_FALSE(IsPointOnMonitor(r));
    EXPECT_TRUE(same(KeepRectOnScreen(r), {-50, 10, 150, 110}));
    // Starts with nonzero values to show that the failing call clears the rectangle.
    RECT desktop {1, 2, 3, 4};
    EXPECT_FALSE(GetDesktopNormalRect(desktop));
    EXPECT_TRUE(same(desktop, {0, 0, 0, 0}));
    EXPECT_FALSE(ActivateWindowByClass("AnyClass", true));
}

// Shared with the presenter, a plain function that has no other way to hand back what it was
// shown.
std::vector<std::string> g_shown;

int reentrant_presenter(const char* text, UINT)
{
    // Recording comes before the size check, so the size is 1 only for the first box. The nested
    // "Second message" makes it 2 and nests no deeper; the repeated text returns 0 without
    // reaching this function.
    g_shown.push_back(text);
    if (g_shown.size() == 1) {
        // While the first box is open a timer repeats it, then shows another message.
        EXPECT_EQ(ShowMessageOnce(text, MB_OK), 0);
        EXPECT_EQ(ShowMessageOnce("Second message", MB_OK), IDYES);
    }
    return IDYES;
}

TEST(Desktop, ShowMessageOnceSkipsTheMessageOnScreen)
{
    g_shown.clear();
    MessageBoxPresenter previous = SetMessageBoxPresenter(reentrant_presenter);
    EXPECT_EQ(ShowMessageOnce("Disk full", MB_YESNO), IDYES);
    EXPECT_EQ(g_shown, (std::vector<std::string> {"Disk full", "Second message"}));
    // Once closed, the same text shows again.
    EXPECT_EQ(ShowMessageOnce("Disk full", MB_YESNO), IDYES);
    EXPECT_EQ(g_shown.size(), 3u);
    SetMessageBoxPresenter(previous);
}

TEST(Desktop, ClipboardTextRoundTrip)
{
    CString text("unchanged");
    // Relies on no earlier copy in this process; the text then stays as it was passed in.
    GetClipboardText(text); // nothing copied yet
    EXPECT_EQ(text.str(), "unchanged");
    CopyTextToClipboard(CString("line one\r\nline two \xC3\xA9"));
    GetClipboardText(text);
    EXPECT_EQ(text.str(), "line one\r\nline two \xC3\xA9");
    // Plain text ends at the first zero byte.
    CopyTextToClipboard(CString(std::string_view("head\0tail", 9)));
    GetClipboardText(text);
    EXPECT_EQ(text.str(), "head");
    // An empty copy still counts as a copy: it replaces "head", whereas the very first read
    // changed nothing.
    CopyTextToClipboard(CString(""));
    GetClipboardText(text);
    EXPECT_EQ(text.str(), "");
}

std::unique_ptr<CControlBarInfo> record(UINT id, bool floating, std::vector<uint32_t> members = {})
{
    auto info = std::make_unique<CControlBarInfo>();
    info->m_nBarID = id;
    info->m_bFloating = floating;
    info->m_arrBarID = std::move(members);
    return info;
}

TEST(Desktop, DockStateValidation)
{
    struct Case {
        const char* what;
        // A function instead of ready records, because unique_ptr cannot be copied out of a const
        // table.
        std::vector<std::unique_ptr<CControlBarInfo>> (*make)();
        bool valid;
    };
    // In a member list the extra bit of 0x10000 | 102 is ignored and bar 102 is found, while
    // 0x20000 | 777 fails because 777 is unknown. Zero entries are accepted, so the 257 zeros fail
    // on their count alone. Repeats within a member list are allowed, unlike two records for one
    // bar.
    const Case cases[] = {
        {"all known", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false, {0, 101, 0x10000u | 102u, 0}));
             v.push_back(record(59393, false));
             return v;
         }, true},
        {"empty", [] { return std::vector<std::unique_ptr<CControlBarInfo>> {}; }, true},
        {"unknown floating bar", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(500, true));
             return v;
         }, true},
        {"missing record", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false));
             v.push_back(nullptr);
             return v;
         }, false},
        {"same bar twice", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false));
             v.push_back(record(100, false));
             return v;
         }, false},
        {"unknown docked bar", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(500, false));
             return v;
         }, false},
        {"unknown member", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false, {101, 0x20000u | 777u}));
             return v;
         }, false},
        {"257 members", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false, std::vector<uint32_t>(257, 0)));
             return v;
         }, false},
        {"256 members", [] {
             std::vector<std::unique_ptr<CControlBarInfo>> v;
             v.push_back(record(100, false, std::vector<uint32_t>(256, 101)));
             return v;
         }, true},
    };
    for (const Case& c : cases) {
        CFrameWnd frame;
        frame.AddControlBar(100);
        frame.AddControlBar(101);
        frame.AddControlBar(102);
        CControlBar& status = frame.AddControlBar(59393, true);
        CDockState state;
        state.m_arrBarInfo = c.make();
        EXPECT_EQ(IsDockStateValid(frame, state), c.valid) << c.what;
        if (std::string(c.what) == "all known") {
            EXPECT_EQ(status.GetDockStyle(), CBRS_ALIGN_BOTTOM);
            // Bar 100 is part of the same state, yet it must end without a dock style.
            EXPECT_EQ(frame.GetControlBar(100)->GetDockStyle(), 0u);
        }
    }
}

} // namespace
