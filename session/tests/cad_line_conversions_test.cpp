/*
 * Converts a survey line to a CAD element and back through an in-memory project, and checks what
 * survives the trip. SurveyLineToCadElement stores the line and returns the record number that the
 * other two conversions need. Sections hold a start and an end each, while the element holds one
 * vertex per control point, so neighbouring sections share a vertex. An update in place therefore
 * works only while the number of control points stays the same.
 */
#include "session/cad_line_conversions.h"
#include "session/tests/memory_cad_project.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using session_testing::MemoryProject;

// Three joined sections with distinct attribute values. The first section's end value 9 disagrees
// on purpose with the second's start value 3, to show which one the shared vertex keeps.
Vexlo::CSurveyLine CadRoute()
{
    std::vector<Vexlo::sSectionDef> defs(3);
    defs[0] = {0, 0, 0, 0, 100, 0, 0, 0, 100, {{Vexlo::kAttrSos1, 1}, {Vexlo::kAttrSos2, 2}, {Vexlo::kAttrEos1, 9}}};
    defs[1] = {0, 100, 0, 100, 100, 0, 0, 100, 200, {{Vexlo::kAttrSos1, 3}, {Vexlo::kAttrSos2, 4}}};
    defs[2] = {100, 100, 0, 100, 0, 0, 0, 200, 300,
               {{Vexlo::kAttrSos1, 5}, {Vexlo::kAttrSos2, 6}, {Vexlo::kAttrEos1, 7}, {Vexlo::kAttrEos2, 8}}};
    Vexlo::CSurveyLine route;
    route.SetSections(defs);
    route.name = "/db/lines.ldb";
    route.description = "Route A";
    return route;
}

TEST(CadLineConversions, RouteToElementAndBack)
{
    MemoryProject project;
    Vexlo::CSurveyLine route = CadRoute();
    const int32_t record = SurveyLineToCadElement(route, project);
    const auto& vertices = project.elements[record].vertices;
    // Three joined sections have four control points: the three starts and the last end.
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(project.current, "/db/lines.ldb");
    // The 100 given in the section definition appears as 0.1 in the vertex, and the final 300 as
    // 0.3.
    EXPECT_DOUBLE_EQ(vertices[1].kp, 0.1);      // the second section's start KP
    EXPECT_DOUBLE_EQ(vertices[1].attr1, 3.0);   // and its start attributes
    EXPECT_DOUBLE_EQ(vertices[3].kp, 0.3);
    EXPECT_DOUBLE_EQ(vertices[3].attr2, 8.0);   // the last section's end attributes

    Vexlo::CSurveyLine back;
    ASSERT_TRUE(CadElementToSurveyLine(project, record, back));
    EXPECT_EQ(back.name, "/db/lines.ldb");
    EXPECT_EQ(back.description, "Route A");
    EXPECT_EQ(back.line_id, record);
    ASSERT_EQ(back.sections.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.sections[i].end, route.sections[i].end);
        EXPECT_NEAR(back.sections[i].start.kp, route.sections[i].start.kp, 1e-9);
    }
    EXPECT_EQ(back.sections[0].Attribute(Vexlo::kAttrEos1), 3.0); // the next start's, not 9
    EXPECT_EQ(back.sections[2].Attribute(Vexlo::kAttrEos1), 0.0);
}

TEST(CadLineConversions, UpdateNeedsMatchingControlPoints)
{
    MemoryProject project;
    Vexlo::CSurveyLine route = CadRoute();
    const int32_t record = SurveyLineToCadElement(route, project);
    route.AddPoint(200, 0, 0); // four sections on an element with three
    // Creating the element has already counted writes; from zero, the counter shows that the
    // refused update touched nothing.
    project.writes = 0;
    EXPECT_FALSE(UpdateCadElementFromLine(route, project, record));
    EXPECT_EQ(project.writes, 0);
    Vexlo::CSurveyLine moved = CadRoute();
    // Only the last end point moves, from x 100 to x 120, so the four control points still match
    // the element's four vertices.
    moved.sections[2].SetPoints(100, 100, 0, 120, 0, 0);
    EXPECT_TRUE(UpdateCadElementFromLine(moved, project, record));
    EXPECT_DOUBLE_EQ(project.elements[record].vertices[3].x, 120.0);
    EXPECT_FALSE(UpdateCadElementFromLine(moved, project, 99)); // no such element

    Vexlo::CSurveyLine point;
    point.SetPoint(5, 6, 7, 1, 2);
    // The element's name holds 80 characters, so this description of 100 is cut.
    point.description = std::string(100, 'n');
    const int32_t p = SurveyLineToCadElement(point, project);
    EXPECT_EQ(project.elements[p].name.size(), 80u);
    Vexlo::CSurveyLine read;
    ASSERT_TRUE(CadElementToSurveyLine(project, p, read));
    EXPECT_EQ(read.line_type, Vexlo::LINE_TYPE_POINT);
    EXPECT_DOUBLE_EQ(read.sections[0].start.x, 5.0);
}

} // namespace
