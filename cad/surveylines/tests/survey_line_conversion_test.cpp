// CAD curves to survey lines and back: records, merging of near points, arcs, circles, areas.
#include "cad/surveylines/survey_line_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo;
using namespace Vexlo::cad;

namespace survey_line_conversion_test {

// Returns a raw owning pointer for the caller to push into a curve list. Empty kps leave the kp
// column absent instead of adding it with no values.
geom::line* polyline(std::vector<vertex2d> v, std::vector<double> kps = {})
{
    auto* l = new geom::line(std::move(v));
    if (!kps.empty()) {
        l->double_columns[geom::kp_column] = std::move(kps);
    }
    return l;
}

} // namespace survey_line_conversion_test

TEST(SurveyLineConversion, LinesMergeSharedPointsFromTheLaterCurve)
{
    using survey_line_conversion_test::polyline;
    line l;
    l.curves.push_back(polyline({{0, 0}, {10, 0}}, {0, 10}));
    // Both curves hold (10, 0), with kp 10 in the first and 11 in the second. Four vertices
    // therefore give three points, and the middle one carries the later value, 11.
    l.curves.push_back(polyline({{10, 0}, {10, 10}}, {11, 21}));
    geom::surveyline_visitor v;
    geom::accept_all(l.curves, v);
    ASSERT_EQ(v.points.size(), 3u);
    EXPECT_DOUBLE_EQ(v.points[1].kp, 11.0);
    const auto s = survey_line_from_line(l);
    ASSERT_EQ(s->sections.size(), 2u);

    geom::surveyline_visitor near;
    near.add_point({0, 0, 0});
    near.add_point({0.003, 0, 0});
    EXPECT_EQ(near.points.size(), 1u);
    // This point is 0.007 from the first and 0.004 from the second. A merge distance below 0.003
    // would fail the previous check, and one of 0.007 or more would fail this one.
    near.add_point({0.003 + 0.004, 0, 0});
    EXPECT_EQ(near.points.size(), 2u);

    // One vertex gives no pair of points to form a section, so the result is a line without
    // sections, not a null pointer.
    line single;
    single.curves.push_back(polyline({{1, 1}}));
    EXPECT_TRUE(survey_line_from_line(single)->sections.empty());
}

TEST(SurveyLineConversion, ArcsAndCircles)
{
    using survey_line_conversion_test::polyline;
    line l;
    // The visitor enters this quarter circle at (0, 10) and leaves it at (10, 0), where the
    // polyline begins. The shared point merges, so 2 + 2 vertices give 3 points.
    l.curves.push_back(new geom::arc(0.0, M_PI / 2.0, 0, 0, 10, false));
    l.curves.push_back(polyline({{10, 0}, {10, -5}}));
    geom::surveyline_visitor v;
    geom::accept_all(l.curves, v);
    ASSERT_EQ(v.points.size(), 3u);
    EXPECT_NEAR(v.points[0].y, 10.0, 1e-12);
    EXPECT_DOUBLE_EQ(v.points[0].radius, 10.0);
    // A point's radius describes the section that starts there, so the straight curve's 0 stands
    // at the joint.
    EXPECT_DOUBLE_EQ(v.points[1].radius, 0.0);
    const auto s = survey_line_from_line(l);
    ASSERT_EQ(s->sections.size(), 2u);

    line circle;
    // Start and end coincide on a full circle, yet its section must survive. The true flag shows
    // up as a negative radius, and the start has the centre's x of 5, where angle 0 would give 8.
    circle.curves.push_back(new geom::arc(0.0, 2.0 * M_PI, 5, 5, 3, true));
    const auto c = survey_line_from_line(circle);
    ASSERT_EQ(c->sections.size(), 1u);
    sSectionDef d;
    ASSERT_TRUE(c->GetSectionDefinition(0, d));
    EXPECT_DOUBLE_EQ(d.radius, -3.0);
    EXPECT_DOUBLE_EQ(d.start_x, 5.0);
}

TEST(SurveyLineConversion, AreasGiveClosedLinesPerEdge)
{
    using survey_line_conversion_test::polyline;
    area a;
    a.edges.emplace_back().curves.push_back(polyline({{0, 0}, {10, 0}, {10, 10}}));
    auto& hole = a.edges.emplace_back();
    hole.is_inner = true;
    hole.curves.push_back(polyline({{2, 2}, {3, 2}, {3, 3}, {2, 2}}));
    const auto lines = survey_lines_from_area(a);
    // Lines come in the order of the edges, and is_inner selects the description.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->description, "outer edge");
    EXPECT_EQ(lines[1]->description, "inner edge");
    EXPECT_EQ(lines[0]->sections.size(), 3u) << "closed back to the first point";
    EXPECT_EQ(lines[1]->sections.size(), 3u) << "the zero-length closing section is dropped";
}

TEST(SurveyLineConversion, CadLineFromSurveyLine)
{
    CSurveyLine s;
    // A radius of 0 marks a straight section.
    auto def = [](double sx, double sy, double ex, double ey, double r, double ks, double ke) {
        sSectionDef d;
        d.start_x = sx;
        d.start_y = sy;
        d.end_x = ex;
        d.end_y = ey;
        d.radius = r;
        d.start_kp = ks;
        d.end_kp = ke;
        return d;
    };
    // The curved section splits the straight ones, so they cannot join into one polyline. Its
    // chord of 10 fits a radius of 8, since the diameter is 16.
    s.SetSections({def(0, 0, 10, 0, 0, 0, 10), def(10, 0, 20, 0, 8, 10, 20), def(20, 0, 30, 0, 0, 20, 30)});
    const auto l = line_from_survey_line(s);
    ASSERT_EQ(l->curves.size(), 3u);
    // The cast to a reference throws std::bad_cast for a wrong curve type, which fails the test.
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(l->curves[0]).vertices.size(), 2u);
    const auto& a = dynamic_cast<const geom::arc_3d&>(l->curves[1]);
    EXPECT_DOUBLE_EQ(a.radius, 8.0);
    EXPECT_EQ(dynamic_cast<const geom::line_3d&>(l->curves[2]).vertices.size(), 2u);

    CSurveyLine straight;
    // Adjacent straight sections share one polyline. The kp jumps from 10 to 11 at (10, 0), and
    // the joint keeps the start value of the later section.
    straight.SetSections({def(0, 0, 10, 0, 0, 0, 10), def(10, 0, 10, 10, 0, 11, 21)});
    const auto two = line_from_survey_line(straight);
    ASSERT_EQ(two->curves.size(), 1u);
    const auto& p = dynamic_cast<const geom::line_3d&>(two->curves[0]);
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_DOUBLE_EQ(p.double_columns.at(geom::kp_column)[1], 11.0);
    EXPECT_TRUE(line_from_survey_line(CSurveyLine())->curves.empty());
}
