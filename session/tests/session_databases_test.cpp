// Line databases merged into the session through the line-database service, single lines
// added or refreshed, and the selection operations that look at texts and geometry.
#include "foundation/text/text_fields.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <utime.h>

using Vexlo::CSurveyLine;

namespace session_databases_test {

// A database as the service reads it: the line ids it holds (a route for id 3), or unreadable.
struct FakeDatabases : Vexlo::ISessionLineDatabases {
    bool ReadLineDatabase(const CString& path, std::vector<CSurveyLine>& lines) override
    {
        ++reads;
        if (!readable) {
            return false;
        }
        for (int32_t id : ids) {
            CSurveyLine line(path.str(), "L" + std::to_string(id), 1, id, Vexlo::color{0, 0, 0, 1});
            line.AddPoint(0, 0, 0);
            line.AddPoint(0, 100.0 * id, 0);
            if (id == 3) {
                line.AddPoint(100, 300, 0);
            }
            lines.push_back(line);
        }
        return true;
    }
    std::vector<int32_t> ids{1, 2, 3};
    bool readable = true;
    int reads = 0;
};

class SessionDatabases : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-session-db-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        db = dir + "/lines.sgf";
        std::ofstream(db) << "x";
        session.SetLineDatabases(&databases);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::vector<int32_t> Selected() const
    {
        std::vector<int32_t> out;
        for (const auto& p : session.m_Priorities) {
            out.push_back(p.nRecordNr);
        }
        return out;
    }
    std::string dir;
    std::string db;
    FakeDatabases databases;
    CSession session;
};

TEST_F(SessionDatabases, ImportMergesRefreshesAndDropsVanishedLines)
{
    session.m_MruFiles = {"/other.sgf", CString(db.c_str()).MakeUpper()};
    EXPECT_EQ(session.ImportLineDatabase(db.c_str(), true), 3);
    EXPECT_EQ(session.m_Lines.size(), 3u);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(session.IsLineDatabase(db.c_str()));
    ASSERT_EQ(session.m_MruFiles.size(), 1u); // its name left the recently used list
    EXPECT_STREQ(session.m_MruFiles[0], "/other.sgf");

    // Again: nothing added, selection and direction kept.
    session.m_Lines[1]->Reverse(false);
    EXPECT_EQ(session.ImportLineDatabase(db.c_str(), false), 0);
    EXPECT_EQ(session.m_Lines.size(), 3u);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_NE(session.m_Lines[1]->flags & Vexlo::LINE_REVERSED, 0u);

    // An object deleted from the database: its line and selection entry go; a new one comes.
    databases.ids = {1, 3, 4};
    EXPECT_EQ(session.ImportLineDatabase(db.c_str(), false), 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(session.m_Lines.size(), 3u);
    EXPECT_EQ(session.m_Lines[2]->line_id, 4);
    EXPECT_EQ(session.m_Lines[2]->flags & Vexlo::LINE_ACTIVE, 0u);
    EXPECT_EQ(session.m_Priorities[1].nLineIndex, 1);

    // Unreadable, or a missing file: nothing changes.
    databases.readable = false;
    EXPECT_EQ(session.ImportLineDatabase(db.c_str(), true), 0);
    EXPECT_EQ(session.m_Lines.size(), 3u);
    databases.readable = true;
    const int reads = databases.reads;
    EXPECT_EQ(session.ImportLineDatabase((dir + "/missing.sgf").c_str(), true), 0);
    EXPECT_EQ(databases.reads, reads);

    // A database without elements drops every line of it.
    databases.ids.clear();
    EXPECT_EQ(session.ImportLineDatabase(db.c_str(), false), 0);
    EXPECT_TRUE(session.m_Lines.empty());
    EXPECT_TRUE(session.m_Priorities.empty());

    // Without the service nothing is imported.
    CSession alone;
    EXPECT_EQ(alone.ImportLineDatabase(db.c_str(), true), 0);
    EXPECT_TRUE(alone.m_Lines.empty());
}

TEST_F(SessionDatabases, ReloadTakesChangedDatabasesOnly)
{
    ASSERT_EQ(session.ImportLineDatabase(db.c_str(), false), 3);
    const int reads = databases.reads;
    EXPECT_FALSE(session.ReloadChangedDatabases(false, false));
    EXPECT_EQ(databases.reads, reads);

    utimbuf times{1600000000, 1600000000};
    ASSERT_EQ(utime(db.c_str(), &times), 0);
    databases.ids = {1, 2, 3, 5};
    EXPECT_TRUE(session.ReloadChangedDatabases(true, false));
    EXPECT_EQ(session.m_Lines.size(), 4u);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{5})); // only the added line is selected
    EXPECT_FALSE(session.ReloadChangedDatabases(false, false)); // the new time was stored
    EXPECT_TRUE(session.ReloadChangedDatabases(false, true));
}

TEST_F(SessionDatabases, AddOrUpdateLine)
{
    ASSERT_EQ(session.ImportLineDatabase(db.c_str(), true), 3);
    CSurveyLine extra(db, "X", 1, 9, Vexlo::color{0, 0, 0, 1});
    extra.AddPoint(0, 0, 0);
    extra.AddPoint(10, 0, 0);
    session.AddOrUpdateLine(extra, 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 9, 2, 3}));
    CSurveyLine far(db, "Y", 1, 10, Vexlo::color{0, 0, 0, 1});
    session.AddOrUpdateLine(far, 99); // beyond the end: appended
    CSurveyLine unselected(db, "Z", 1, 11, Vexlo::color{0, 0, 0, 1});
    session.AddOrUpdateLine(unselected, -1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 9, 2, 3, 10}));
    EXPECT_EQ(session.m_Lines.size(), 6u);
    EXPECT_EQ(session.m_Lines[5]->flags & Vexlo::LINE_ACTIVE, 0u);

    // A known line at position 0 is refreshed and rotated to the top.
    extra.description = "X2";
    session.AddOrUpdateLine(extra, 0);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{9, 2, 3, 10, 1}));
    EXPECT_EQ(session.m_Lines.size(), 6u);
    EXPECT_EQ(session.GetActiveLine()->description, "X2");
}

TEST(SessionLineTexts, LeadingNumbers)
{
    const double none = static_cast<double>(std::numeric_limits<float>::max());
    const std::pair<const char*, double> cases[] = {
        {"Line 12.5b", 12.5}, {"L-3", -3.0}, {"a-b7", 7.0}, {"", none}, {"none", none}, {"7", 7.0}, {"x-", none},
        {"- 4", 4.0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(CSession::ExtractLeadingNumber(text), value) << text;
    }
}

TEST_F(SessionDatabases, SortingByKey)
{
    databases.ids = {1, 2, 3, 4};
    ASSERT_EQ(session.ImportLineDatabase(db.c_str(), true), 4);
    const char* const names[] = {"Run 2", "Run 10", "Run 1", "spare"};
    for (int i = 0; i < 4; ++i) {
        session.m_Lines[static_cast<size_t>(i)]->description = names[i];
    }
    session.SortPriorities(3, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4, 2, 1, 3})); // no number sorts as the largest float
    session.SortPriorities(3, true);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 1, 2, 4}));
    session.SortPriorities(0, true); // case-sensitive text order
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1, 4}));
    session.SortPriorities(2, false); // the route (id 3) first, ties keep their order
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1, 4}));
    session.m_Lines[3]->flags |= 0x100;
    session.SortPriorities(5, true);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{4, 3, 2, 1}));
    session.SortPriorities(5, false);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1, 4}));
    session.SortPriorities(4, true); // no line-query service: unchanged
    session.SortPriorities(6, true);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1, 4}));
}

// Answers of the line-query library, given per line id.
struct FakeQueries : Vexlo::ISessionLineQueries {
    double GetOffsetAt(CSurveyLine& line, double, double) override { return offsets[line.line_id]; }
    double GetSectionBearing(CSurveyLine&) override { return bearing; }
    double GetSectionStartBearing(CSurveyLine& line) override { return offsets[line.line_id]; }
    double GetDistanceToStart(CSurveyLine&, double, double) override { return to_start; }
    double GetDistanceToEnd(CSurveyLine&, double, double) override { return to_end; }
    std::map<int32_t, double> offsets;
    double bearing = 0.0;
    double to_start = 0.0;
    double to_end = 0.0;
};

TEST_F(SessionDatabases, NearestLineAndAutoReverse)
{
    ASSERT_EQ(session.ImportLineDatabase(db.c_str(), true), 3);
    EXPECT_FALSE(session.SelectNearestLine(0, 0)); // no line-query service
    FakeQueries queries;
    session.SetLineQueries(&queries);
    queries.offsets = {{1, 50.0}, {2, -7.0}, {3, 7.0}};
    EXPECT_TRUE(session.SelectNearestLine(0, 0)); // a later entry wins the tie
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_TRUE(session.SelectNearestLine(0, 0)); // the tie again: the later entry
    EXPECT_EQ(Selected(), (std::vector<int32_t>{2, 3, 1}));
    queries.offsets[3] = 1.0;
    queries.offsets[2] = 0.9;
    queries.offsets[1] = 0.5;
    session.m_Lines[0]->line_type = Vexlo::LINE_TYPE_POINT; // a point line is no candidate
    EXPECT_FALSE(session.SelectNearestLine(0, 0));
    session.m_Lines[0]->line_type = Vexlo::LINE_TYPE_LINE;
    queries.offsets = {{1, 50.0}, {2, -7.0}, {3, 7.0}};
    session.SortPriorities(4, false); // start bearings through the service, largest first
    EXPECT_EQ(Selected(), (std::vector<int32_t>{1, 3, 2}));

    struct Case {
        int32_t mode;
        double heading, bearing, to_start, to_end;
        bool reversed;
    };
    const Case cases[] = {
        {1, 0.0, 135.0, 0, 0, true},   {1, 0.0, 95.0, 0, 0, false}, {1, -999.9, 180.0, 0, 0, false},
        {2, 0.0, 0.0, 50.0, 10.0, true}, {2, 0.0, 0.0, 10.0, 50.0, false}, {0, 0.0, 180.0, 50.0, 10.0, false},
    };
    for (const Case& c : cases) {
        session.m_AutoSurvey.m_nLineBearingType = c.mode;
        queries.bearing = c.bearing;
        queries.to_start = c.to_start;
        queries.to_end = c.to_end;
        const uint32_t before = session.GetActiveLine()->flags & Vexlo::LINE_REVERSED;
        EXPECT_EQ(session.CheckAutoReverse(0, 0, c.heading), c.reversed) << c.mode << " " << c.bearing;
        EXPECT_EQ((session.GetActiveLine()->flags & Vexlo::LINE_REVERSED) != before, c.reversed);
    }
}

struct FakeCad : Vexlo::ISessionCadElements {
    bool LineToCadElement(const CSurveyLine& line, CTMProjectFile*) override
    {
        written = line.line_id;
        return true;
    }
    bool CadElementToLine(CTMProjectFile*, int32_t element, CSurveyLine& line) override
    {
        line.line_id = element;
        return true;
    }
    int32_t written = 0;
};

TEST(SessionDialogLists, OptionComboAndCadHandOffs)
{
    SetStringResource(42282, "first");
    SetStringResource(42283, "second");
    SetStringResource(42284, "third");
    CSession session;
    CComboBox combo;
    combo.AddString("stale");
    EXPECT_EQ(session.FillOptionCombo(combo), 3);
    EXPECT_STREQ(combo.GetLBText(2), "third");
    EXPECT_EQ(combo.GetItemData(2), 2u);

    CSurveyLine line("/db/a.sgf", "A", 1, 4, Vexlo::color{0, 0, 0, 1});
    auto* project = reinterpret_cast<CTMProjectFile*>(&combo); // never looked at by the session
    EXPECT_FALSE(session.LineToCadElement(line, project));
    FakeCad cad;
    session.SetCadElements(&cad);
    EXPECT_TRUE(session.LineToCadElement(line, project));
    EXPECT_EQ(cad.written, 4);
    EXPECT_FALSE(session.CadElementToLine(nullptr, 8, line));
    EXPECT_TRUE(session.CadElementToLine(project, 8, line));
    EXPECT_EQ(line.line_id, 8);
}

} // namespace session_databases_test
