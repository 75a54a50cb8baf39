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

// The record numbers of the selection in run order.
std::vector<int32_t> SelectedIds(const CSession& session)
{
    std::vector<int32_t> out;
    for (const auto& p : session.m_Priorities) {
        out.push_back(p.nRecordNr);
    }
    return out;
}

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
    std::vector<int32_t> Selected() const { return SelectedIds(session); }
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
    session.SortPriorities(6, true); // no such key: unchanged
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 2, 1, 4}));
}

// Straight lines added to a session and selected in order; the selection's geometric choices
// use the lines' own queries.
CSurveyLine Straight(const char* description, int32_t id, double x0, double y0, double x1, double y1)
{
    CSurveyLine line("/db/plan.sgf", description, 1, id, Vexlo::color{0, 0, 0, 1});
    line.AddPoint(x0, y0, 0);
    line.AddPoint(x1, y1, 0);
    return line;
}

TEST(SessionGeometry, NearestLineAndStartBearingOrder)
{
    CSession session;
    session.AddOrUpdateLine(Straight("A", 1, 0, 0, 0, 100), 99);   // north at x = 0
    session.AddOrUpdateLine(Straight("B", 2, 10, 0, 110, 0), 99);  // east from (10, 0)
    session.AddOrUpdateLine(Straight("C", 3, 20, 0, 120, 100), 99); // north-east from (20, 0)
    ASSERT_EQ(SelectedIds(session), (std::vector<int32_t>{1, 2, 3}));
    // Start bearings 0, 90 and 45: largest first, then smallest first.
    session.SortPriorities(4, false);
    EXPECT_EQ(SelectedIds(session), (std::vector<int32_t>{2, 3, 1}));
    session.SortPriorities(4, true);
    EXPECT_EQ(SelectedIds(session), (std::vector<int32_t>{1, 3, 2}));

    // (40, 20): 40 m off A, 20 m off B, and on C's line (offset 0).
    EXPECT_TRUE(session.SelectNearestLine(40, 20));
    EXPECT_EQ(SelectedIds(session), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_FALSE(session.SelectNearestLine(40, 20)); // already first
    // (5, 5): 5 m off A and 5 m off B: the later entry wins the tie.
    EXPECT_TRUE(session.SelectNearestLine(5, 5));
    EXPECT_EQ(SelectedIds(session), (std::vector<int32_t>{2, 1, 3}));
    // A point line on the position is no candidate.
    CSurveyLine point("/db/plan.sgf", "P", 0, 4, Vexlo::color{0, 0, 0, 1});
    point.SetPoint(60, 60, 0, 0, 0);
    session.AddOrUpdateLine(point, 99);
    EXPECT_TRUE(session.SelectNearestLine(60, 61)); // C: about 0.7 m
    EXPECT_EQ(SelectedIds(session).front(), 3);
}

TEST(SessionGeometry, AutoReverse)
{
    struct Case {
        int32_t mode;
        double x, y, heading;
        bool reversed;
    };
    // The active line runs north from (0, 0) to (0, 100).
    const Case cases[] = {
        {1, 0, 50, 135.0, true},  {1, 0, 50, 95.0, false},  {1, 0, 50, 280.0, false}, {1, 0, 50, 260.0, true}, {1, 0, 50, -999.9, false},
        {2, 0, 90, 0.0, true},    {2, 0, 10, 0.0, false},   {0, 0, 90, 180.0, false},
    };
    for (const Case& c : cases) {
        CSession session;
        session.AddOrUpdateLine(Straight("A", 1, 0, 0, 0, 100), 0);
        session.GetActiveLine()->FindSection(c.x, c.y);
        session.m_AutoSurvey.m_nLineBearingType = c.mode;
        EXPECT_EQ(session.CheckAutoReverse(c.x, c.y, c.heading), c.reversed) << c.mode << " " << c.heading;
        EXPECT_EQ((session.GetActiveLine()->flags & Vexlo::LINE_REVERSED) != 0, c.reversed);
    }
}

// A closed square route of side 100 with its south-west corner at (x, 0).
CSurveyLine Square(const char* file, const char* description, int32_t id, double x)
{
    CSurveyLine line(file, description, 2, id, Vexlo::color{0, 0, 0, 1});
    line.AddPoint(x, 0, 0);
    line.AddPoint(x, 100, 0);
    line.AddPoint(x + 100, 100, 0);
    line.AddPoint(x + 100, 0, 0);
    return line;
}

TEST(SessionAreas, AreaDefinitionsFromRoutes)
{
    CSession session;
    session.AddOrUpdateLine(Square("/db/Areas.sgf", "Block 1", 5, 0), -1);
    session.AddOrUpdateLine(Square("/x/AutoPilot.SGFLINE", "swath_track 3", 6, 200), -1); // skipped
    session.AddOrUpdateLine(Square("/x/AutoPilot.SGFLINE", "Block 2", 7, 400), -1);
    session.AddOrUpdateLine(Straight("single", 8, 0, 0, 0, 50), -1); // not a route
    CSurveyLine long_route("/db/Areas.sgf", "long", 2, 9, Vexlo::color{0, 0, 0, 1});
    for (int i = 0; i <= 51; ++i) {
        long_route.AddPoint(i * 10.0, (i % 2) * 10.0, 0); // 51 sections: more than an area takes
    }
    session.AddOrUpdateLine(long_route, -1);

    auto rule = [](int32_t what, const char* file, const char* line, int32_t id) {
        sAreaRule r;
        r.m_nWhat = what;
        r.m_Where.m_sFile = file;
        r.m_Where.m_sLine = line;
        r.m_Where.m_nId = id;
        return r;
    };
    auto& rules = session.m_AutoSurvey.m_AreaRules;
    rules = {rule(0, "/x/autopilot.sgfline", "Block 2", 7), // no action: not in use
             rule(1, "/DB/areas.SGF", "block 1", 5),       // case differs: still the line
             rule(1, "/db/other.sgf", "Block 2", 7),       // another file: no outline
             rule(2, "/x/autopilot.sgfline", "Block 2", 7)};
    rules[2].m_Where.m_Polygon.SetRectangle(0, 0, 1, 1); // an outline left from before goes

    session.UpdateAreaDefinitions();
    const auto& defs = session.m_AutoSurvey.m_AreaDefs;
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_STREQ(defs[0].m_sLine, "Block 1");
    EXPECT_STREQ(defs[0].m_sFile, "/db/Areas.sgf");
    EXPECT_EQ(defs[0].m_nId, 5);
    EXPECT_EQ(defs[1].m_nId, 7);
    // The closed outline: four corners and the first again.
    ASSERT_EQ(defs[0].m_Polygon.GetCount(), 5u);
    EXPECT_TRUE(defs[0].m_Polygon.m_Points.front() == defs[0].m_Polygon.m_Points.back());
    EXPECT_EQ(defs[0].m_Polygon.m_Points[2].x, 100.0);
    EXPECT_EQ(defs[0].m_Polygon.m_Points[2].y, 100.0);
    EXPECT_EQ(rules[0].m_Where.m_Polygon.GetCount(), 5u);
    EXPECT_TRUE(rules[1].m_Where.m_Polygon.m_Points == defs[0].m_Polygon.m_Points);
    EXPECT_EQ(rules[2].m_Where.m_Polygon.GetCount(), 0u);
    EXPECT_EQ(rules[3].m_Where.m_Polygon.m_Points[0].x, 400.0);

    // Only the area-based type names lines: the rules with an action and an outline, in order.
    EXPECT_STREQ(session.GetAreaLineNames(", "), "");
    session.m_AutoSurvey.m_nType = 5;
    EXPECT_STREQ(session.GetAreaLineNames(", "), "block 1, Block 2");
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
    {
        CSession session;
        CComboBox types;
        types.AddString("stale");
        EXPECT_EQ(session.FillAutoSurveyTypeCombo(types), 6);
        EXPECT_STREQ(types.GetLBText(5), "Area based");
        EXPECT_EQ(types.GetItemData(5), 5u);
        EXPECT_EQ(types.GetItemData(0), 0u);
    }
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
