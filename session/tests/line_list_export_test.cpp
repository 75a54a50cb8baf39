// The line-list export read back as a table (CR LF lines split into columns) and the direction
// check on tables of bearings.
#include "session/session.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

using Vexlo::CSurveyLine;

namespace line_list_export_test {

void AddLine(CSession& s, const char* db, const char* description, int32_t type, int32_t id,
             std::vector<std::array<double, 4>> points_and_kps)
{
    auto line = std::make_unique<CSurveyLine>(db, description, type, id, Vexlo::color{0, 0, 0, 1});
    std::vector<Vexlo::sSectionDef> defs;
    // Neighbouring sections share a vertex, so n points give n - 1 sections; testing i + 1 <
    // size() keeps an empty list from wrapping the unsigned count.
    for (size_t i = 0; i + 1 < points_and_kps.size(); ++i) {
        Vexlo::sSectionDef d;
        d.start_x = points_and_kps[i][0];
        d.start_y = points_and_kps[i][1];
        d.start_kp = points_and_kps[i][2];
        d.end_x = points_and_kps[i + 1][0];
        d.end_y = points_and_kps[i + 1][1];
        d.end_kp = points_and_kps[i + 1][2];
        defs.push_back(d);
    }
    if (type == Vexlo::LINE_TYPE_POINT) {
        line->SetPoint(points_and_kps[0][0], points_and_kps[0][1], 0.0, 0.0, 0.0);
    } else {
        line->SetSections(defs);
    }
    // Set after the geometry calls, so that the type asked for stands whatever they did to it.
    line->line_type = type;
    CSession::PRIORITY p;
    // Read before the push_back, while the size still equals the slot this line will take.
    p.nLineIndex = static_cast<int32_t>(s.m_Lines.size());
    p.nRecordNr = id;
    s.m_Lines.push_back(std::move(line));
    s.m_Priorities.push_back(p);
}

// The file's lines (each must end in CR LF), each split at ", " into columns.
std::vector<std::vector<std::string>> Table(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::vector<std::vector<std::string>> rows;
    size_t from = 0;
    while (from < all.size()) {
        const size_t end = all.find("\r\n", from);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        // EXPECT_NE does not stop the function, and npos + 2 wraps to 1, so without this break the
        // loop would start over near the beginning of the text and never end.
        if (end == std::string::npos) {
            break;
        }
        const std::string line = all.substr(from, end - from);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        std::vector<std::string> columns;
        size_t a = 0;
        // Empty fields are kept as empty columns: "a, , b" gives "a", "" and "b", and a blank line
        // gives one empty column.
        for (size_t b; (b = line.find(", ", a)) != std::string::npos; a = b + 2) {
            columns.push_back(line.substr(a, b - a));
        }
        columns.push_back(line.substr(a));
        rows.push_back(columns);
        from = end + 2;
    }
    return rows;
}

std::string TempPath()
{
    return testing::TempDir() + "linelist_" + std::to_string(getpid()) + ".txt";
}

TEST(LineListExport, GroupsRecordsAndKpUnits)
{
    CSession s;
    AddLine(s, "/db/one.pro", "Route A", Vexlo::LINE_TYPE_ROUTE, 12,
            {{0, 0, 0, 0}, {0, 1000, 1000, 0}, {500, 1000, 1500, 0}, {500, 2000, 2500, 0}});
    // This path differs from the first only in case, and the expected rows keep both lines under
    // one PRO= heading.
    AddLine(s, "/DB/ONE.pro", "Line B", Vexlo::LINE_TYPE_LINE, 3, {{10, 20, 0, 0}, {10, 120, 100, 0}});
    AddLine(s, "/db/two.pro", "Point C", Vexlo::LINE_TYPE_POINT, 4, {{7.125, 8.5, 0, 0}});
    s.m_Lines[1]->flags |= Vexlo::LINE_REVERSED;
    const std::string path = TempPath();
    ASSERT_TRUE(s.ExportLineList(path.c_str()));
    const auto rows = Table(path);
    // Removed before the assertions, since a failing ASSERT leaves the test at once.
    std::remove(path.c_str());

    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(rows[0][0], "Version=8");
    EXPECT_EQ(rows[1][0], "");
    EXPECT_EQ(rows[2][0], "; Column1:\tLineType ('P'=Point");
    EXPECT_EQ(rows[8][0], "; Records are preceeded with their linedatabase filename");
    EXPECT_EQ(rows[9][0], "");
    EXPECT_EQ(rows[10][0], "PRO=/db/one.pro");
    // A route takes one row per section, with the record number and description on the first row
    // only, and its KPs in kilometres (1500 as 1.500); a plain line keeps metres (100.00). 7.125
    // is exact in binary, so the tie rounds to the even digit, 7.12.
    const std::vector<std::vector<std::string>> expected = {
        {"R", " 12", "0.00", "0.00", "0.00", "1000.00", "0.000", "1.000", "", "Route A"},
        {"R", "  0", "0.00", "1000.00", "500.00", "1000.00", "1.000", "1.500", "", ""},
        {"R", "  0", "500.00", "1000.00", "500.00", "2000.00", "1.500", "2.500", "", ""},
        {"L", "  3", "10.00", "20.00", "10.00", "120.00", "0.00", "100.00", "r", "Line B"},
        {""},
        {"PRO=/db/two.pro"},
        {"P", "  4", "7.12", "8.50", "", "", "", "", "", "Point C"},
        {"EOF"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[11 + i], expected[i]) << "row " << 11 + i;
    }
}

TEST(LineListExport, NothingWithoutAnActiveLine)
{
    CSession s;
    const std::string path = TempPath();
    // A file left by an earlier run would defeat the check that an empty session succeeds without
    // creating one.
    std::remove(path.c_str());
    EXPECT_TRUE(s.ExportLineList(path.c_str()));
    EXPECT_FALSE(std::ifstream(path).good());
    AddLine(s, "/db/one.pro", "L", Vexlo::LINE_TYPE_LINE, 3, {{0, 0, 0, 0}, {0, 10, 10, 0}});
    EXPECT_FALSE(s.ExportLineList("/nonexistent-folder/x.txt"));
}

TEST(LineListExport, DirectionCheck)
{
    auto line_at = [](double bearing_degrees) {
        const double r = bearing_degrees * std::numbers::pi / 180.0;
        return std::vector<std::array<double, 4>>{{0, 0, 0, 0}, {100 * std::sin(r), 100 * std::cos(r), 100, 0}};
    };
    struct Case {
        std::vector<double> bearings; // a negative entry: a point
        int32_t expected;
    };
    // Successive lines must run in opposite directions, and a point is passed over when that is
    // judged but changes the code: 42297 for a wrong direction, 42299 for a point, 42298 for both.
    // The last two cases bracket the tolerance: 11.9 passes, 1.9 degrees off the first line though
    // 3.4 off the reverse of 188.5, while 187 fails, 3 degrees off the reverse of 10.
    const Case cases[] = {
        {{90}, 0},
        {{90, 270, 91}, 0},
        {{90, 90, 270}, 42297},
        {{90, -1, 270}, 42299},
        {{90, -1, 90}, 42298},
        {{10, 188.5, 11.9}, 0},
        {{10, 187, 10}, 42297},
    };
    for (const Case& c : cases) {
        CSession s;
        int32_t id = 1;
        for (double b : c.bearings) {
            if (b < 0) {
                AddLine(s, "/db/p.pro", "P", Vexlo::LINE_TYPE_POINT, id++, {{1, 1, 0, 0}});
            } else {
                AddLine(s, "/db/p.pro", "L", Vexlo::LINE_TYPE_LINE, id++, line_at(b));
            }
        }
        EXPECT_EQ(s.CheckLineDirections(), c.expected) << ::testing::PrintToString(c.bearings);
    }
}

} // namespace line_list_export_test
