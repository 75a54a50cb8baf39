// Survey lines written into a CAD project through the engine and read back.
#include "cad/surveylines/cad_project_lines.h"

#include "cad/engine/engine_model.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

Vexlo::CSurveyLine route_with_arc()
{
    Vexlo::CSurveyLine line;
    line.SetProperties("Route A", "Route A", Vexlo::LINE_TYPE_ROUTE, 7, Vexlo::color{1.0f, 0.0f, 0.0f, 1.0f});
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0].start_x = 0;
    defs[0].end_x = 100;
    defs[0].end_kp = 100;
    defs[1].start_x = 100;
    defs[1].end_x = 200;
    defs[1].radius = 100.0; // chord 100, radius 100: an arc of 60 degrees
    defs[1].start_kp = 100;
    defs[1].end_kp = 100 + 100.0 * M_PI / 3.0;
    line.SetSections(defs);
    return line;
}

} // namespace

TEST(CadProjectLines, ARouteSurvivesTheProjectAndAZeroOffsetCopy)
{
    Vexlo::TmEngine::reset_engine();
    CTMProjectFile::SetAttributeFolder("");
    const Vexlo::CSurveyLine line = route_with_arc();
    ASSERT_EQ(line.sections.size(), 2u);
    Vexlo::CSurveyLine copy;
    Vexlo::cad::SessionLineOffsetter offsetter;
    ASSERT_TRUE(offsetter.OffsetLine(line, 0.0, copy));
    ASSERT_EQ(copy.sections.size(), 2u);
    EXPECT_NEAR(copy.sections[1].end.x, 200.0, 1e-9);
    EXPECT_NEAR(copy.sections[1].geometry.radius, 100.0, 1e-9);
    EXPECT_NEAR(copy.sections[1].end.kp, line.sections[1].end.kp, 1e-6);
    // Offset 10 to the right of an eastward route: 10 south; the arc turning clockwise about a
    // centre on the right gets radius 90.
    Vexlo::CSurveyLine right;
    ASSERT_TRUE(offsetter.OffsetLine(line, 10.0, right));
    ASSERT_GE(right.sections.size(), 2u);
    EXPECT_NEAR(right.sections[0].start.y, -10.0, 1e-9);
    EXPECT_NEAR(right.sections.back().geometry.radius, 90.0, 1e-9);
}

TEST(CadProjectLines, ALineDatabaseIsReadFromASavedProject)
{
    namespace fs = std::filesystem;
    Vexlo::TmEngine::reset_engine();
    CTMProjectFile::SetAttributeFolder("");
    const fs::path dir = fs::temp_directory_path() / ("cad_project_lines_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "lines.pro").string();
    {
        CTMProjectFile project(path.c_str(), TRUE, FALSE, TRUE);
        ASSERT_EQ(project.m_nStatus, 0);
        Vexlo::cad::SessionCadElements elements;
        ASSERT_TRUE(elements.LineToCadElement(route_with_arc(), &project));
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }
    std::vector<Vexlo::CSurveyLine> lines;
    Vexlo::cad::SessionLineDatabases databases;
    ASSERT_TRUE(databases.ReadLineDatabase(path.c_str(), lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].sections.size(), 2u);
    EXPECT_EQ(lines[0].description, "Route A");
    EXPECT_FALSE(databases.ReadLineDatabase((dir / "lines.sgf").string().c_str(), lines));
    fs::remove_all(dir);
}

// An SGF line database (written by tests/data/gen_line_database.py): named points, lines and
// areas of its groups, by object id; the unnamed and the locked ('islk') objects left out, and
// the point and area of the WGS84 group too when no grid is given (geo2/startup's tests give
// one); a cut file imports nothing and leaves the session as it was.
TEST(CadProjectLines, AnSgfLineDatabaseIsReadObjectByObject)
{
    const std::string path = std::string(vexlo_test::data_dir()) + "/line_database.sgf";
    Vexlo::cad::SessionLineDatabases databases;
    std::vector<Vexlo::CSurveyLine> lines;
    ASSERT_TRUE(databases.ReadLineDatabase(path.c_str(), lines));
    ASSERT_EQ(lines.size(), 4u);
    const struct {
        const char* description;
        int32_t id;
        int32_t type;
        size_t sections;
        Vexlo::color colour;
    } expected[] = {
        {"Buoy", 11, Vexlo::LINE_TYPE_POINT, 1, {0.0f, 1.0f, 0.0f, 1.0f}},  // the group's colour
        {"Run 1", 12, Vexlo::LINE_TYPE_ROUTE, 2, {1.0f, 0.0f, 0.0f, 1.0f}}, // its own
        {"Box", 14, Vexlo::LINE_TYPE_ROUTE, 3, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"Wline", 22, Vexlo::LINE_TYPE_LINE, 1, {0.0f, 0.0f, 0.0f, 1.0f}}, // no colour: black
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].description);
        EXPECT_EQ(lines[i].name, path);
        EXPECT_EQ(lines[i].description, expected[i].description);
        EXPECT_EQ(lines[i].line_id, expected[i].id);
        EXPECT_EQ(lines[i].line_type, expected[i].type);
        EXPECT_EQ(lines[i].sections.size(), expected[i].sections);
        EXPECT_EQ(lines[i].colour, expected[i].colour);
    }
    const Vexlo::CSection& buoy = lines[0].sections[0];
    EXPECT_DOUBLE_EQ(buoy.start.x, 10.0);
    EXPECT_DOUBLE_EQ(buoy.start.y, 20.0);
    EXPECT_DOUBLE_EQ(buoy.start.z, -5.0);
    EXPECT_DOUBLE_EQ(buoy.geometry.radius, 2.5);
    EXPECT_DOUBLE_EQ(lines[1].sections[1].end.y, 50.0);

    // Through the session: imported once, merged on the second import; the cut file changes
    // nothing.
    CSession session;
    session.SetLineDatabases(&databases);
    EXPECT_EQ(session.ImportLineDatabase(path.c_str(), true), 4);
    EXPECT_EQ(session.ImportLineDatabase(path.c_str(), false), 0);
    EXPECT_EQ(session.m_Lines.size(), 4u);
    EXPECT_EQ(session.m_Priorities.size(), 4u);
    const std::string cut = std::string(vexlo_test::data_dir()) + "/line_database_cut.sgf";
    EXPECT_FALSE(databases.ReadLineDatabase(cut.c_str(), lines));
    EXPECT_EQ(session.ImportLineDatabase(cut.c_str(), false), 0);
    EXPECT_EQ(session.m_Lines.size(), 4u);
    // The extension is compared exactly: ".SGF" is not an SGF database (nor a project).
    EXPECT_FALSE(databases.ReadLineDatabase((path.substr(0, path.size() - 3) + "SGF").c_str(), lines));
}
