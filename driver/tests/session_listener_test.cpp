// The driver's session reader at CMD_SETTINGS: the active line handed on as a snapshot, a
// damaged image logged and kept from the writers, the previous line kept.
#include "driver/session_listener.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace session_listener_test {

struct Lines : Vexlo::Logging::ILogger {
    void write(int32_t level, const std::string& text) override { lines.push_back(std::to_string(level) + " " + text); }
    std::vector<std::string> lines;
};

TEST(SessionListener, ActiveLineSnapshotsAndRefusedImages)
{
    const std::string name = "SESSIONLISTENER_" + std::to_string(getpid());
    auto log = std::make_shared<Lines>();
    CSessionListener listener(log, name);
    CIpcRecordBuffer settings(CString((name + "_SETTINGS").c_str()), 1);
    listener.OnSettings(settings);
    EXPECT_EQ(listener.GetSurveyLine(), nullptr);

    CSession published;
    published.m_Lines.push_back(std::make_unique<Vexlo::CSurveyLine>("/l/a.pro", "Run 1", 1, 3, Vexlo::color{0, 0, 0, 1}));
    published.m_Lines[0]->AddPoint(0, 0, 0);
    published.m_Lines[0]->AddPoint(0, 500, 0);
    CSession::PRIORITY p;
    p.nLineIndex = 0;
    p.nRecordNr = 3;
    published.m_Priorities.push_back(p);
    CControlSessionBuffer writer(name);
    ASSERT_TRUE(writer.WriteSession(&published));
    listener.OnSettings(settings);
    const auto line = listener.GetSurveyLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->description, "Run 1");
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back(), "1 Active survey line: Run 1");

    // A damaged image (a schema this program does not know): logged, the line kept.
    ASSERT_TRUE(writer.WriteData({9, 0, 0, 0, 0xFF, 0xFF, 0, 0}));
    listener.OnSettings(settings);
    ASSERT_NE(listener.GetSurveyLine(), nullptr);
    EXPECT_EQ(listener.GetSurveyLine()->line_id, 3);
    EXPECT_EQ(log->lines.back().rfind("3 The host's survey session was not taken over", 0), 0u) << log->lines.back();
    // The snapshot taken earlier stays valid whatever the reader does next.
    EXPECT_EQ(line->sections.size(), 1u);
}

} // namespace session_listener_test
