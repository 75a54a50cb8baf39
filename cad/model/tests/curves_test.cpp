// Curve construction by bearing angles, chord arcs, spline degree checks, cloning and visiting.
#include "cad/model/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Vexlo::cad;

TEST(Curves, ArcsFollowBearingsAndFullCirclesAreExact)
{
    // Angle 0 points along +y and pi/2 along +x, so the quarter arc runs from (0, 10) to (10, 0).
    // With angles measured from the x axis, the two ends would be swapped.
    const geom::arc a(0.0, M_PI / 2.0, 0.0, 0.0, 10.0, false);
    EXPECT_NEAR(a.start.x, 0.0, 1e-12);
    EXPECT_NEAR(a.start.y, 10.0, 1e-12);
    EXPECT_NEAR(a.end.x, 10.0, 1e-12);
    EXPECT_NEAR(a.end.y, 0.0, 1e-12);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a.vertex_count(), 2);
    const geom::arc_3d h(0.0, 1.0, 5.0, 5.0, 2.0, true, 2.0, 4.0);
    // The centre's height is the mean of the end heights, (2 + 4) / 2.
    EXPECT_DOUBLE_EQ(h.centre.z, 3.0);
    EXPECT_DOUBLE_EQ(h.start.z, 2.0);
    EXPECT_DOUBLE_EQ(h.end.z, 4.0);
    EXPECT_TRUE(geom::arc(0.0, 2.0 * M_PI, 0, 0, 1, false).is_full_circle());
    // The full-circle test is an exact comparison: this angle is only about 7e-9 short, yet it
    // does not count.
    EXPECT_FALSE(geom::arc(0.0, 6.2831853, 0, 0, 1, false).is_full_circle());
    EXPECT_EQ(geom::arc(0.0, 1.0, 0, 0, -3, false).vertex_count(), 2); // any radius is accepted
}

TEST(Curves, ArcFromChordPutsTheCentreBySignOfRadius)
{
    // Chord from (0, 0) to (10, 0), radius 5: the centre is the chord's middle either way;
    // radius 13 puts it 12 below (right of the eastward chord) or 12 above (left).
    const vertex3d s{0, 0, 1};
    const vertex3d e{10, 0, 3};
    const geom::arc_3d right = geom::arc_3d_from_chord(s, e, 13.0);
    // Half the chord is 5, so the centre sits sqrt(169 - 25) = 12 away from the chord's middle.
    EXPECT_NEAR(right.centre.x, 5.0, 1e-9);
    EXPECT_NEAR(right.centre.y, -12.0, 1e-9);
    EXPECT_DOUBLE_EQ(right.centre.z, 2.0);
    EXPECT_FALSE(right.counter_clockwise);
    const geom::arc_3d left = geom::arc_3d_from_chord(s, e, -13.0);
    EXPECT_NEAR(left.centre.y, 12.0, 1e-9);
    EXPECT_TRUE(left.counter_clockwise);
    // The stored angles point from the centre to the ends.
    for (const geom::arc_3d* a : {&right, &left}) {
        EXPECT_NEAR(a->centre.x + 13.0 * std::sin(a->start_angle), 0.0, 1e-9);
        EXPECT_NEAR(a->centre.y + 13.0 * std::cos(a->start_angle), 0.0, 1e-9);
        EXPECT_NEAR(a->centre.x + 13.0 * std::sin(a->end_angle), 10.0, 1e-9);
        EXPECT_NEAR(a->centre.y + 13.0 * std::cos(a->end_angle), 0.0, 1e-9);
        // The ends are compared exactly, height included, because they are copied from the
        // arguments, whereas the angles go through trigonometry and need a tolerance.
        EXPECT_EQ(a->start, s);
        EXPECT_EQ(a->end, e);
    }
    // A chord longer than the diameter: centre on the chord, |r| from the start.
    const geom::arc_3d short_radius = geom::arc_3d_from_chord(s, e, 2.0);
    // The ratio 5 / 2 is clamped to 1, which makes the angle off the chord 0 and moves the centre
    // 2 units from the start towards the end.
    EXPECT_NEAR(short_radius.centre.x, 2.0, 1e-9);
    EXPECT_NEAR(short_radius.centre.y, 0.0, 1e-9);
}

TEST(Curves, SplineDegreeIsChecked)
{
    const std::vector<geom::control_point> three{{0, 0, 1}, {1, 1, 1}, {2, 0, 1}};
    // Five knots and three control points give degree 5 - 3 - 1 = 1.
    const geom::spline ok(three, {0, 0, 1, 2, 2});
    EXPECT_EQ(ok.degree, 1);
    EXPECT_EQ(ok.start_point(), (vertex2d{0, 0}));
    EXPECT_EQ(ok.end_point(), (vertex2d{2, 0}));
    // Returns the exception's text, or an empty string if construction succeeds, so a missing
    // throw fails the comparison as well. The text is needed because both checks throw the same
    // type.
    auto message = [](std::vector<geom::control_point> c, std::vector<double> k) -> std::string {
        try {
            geom::spline s(std::move(c), std::move(k));
        } catch (const std::logic_error& e) {
            return e.what();
        }
        return "";
    };
    // Here the degree is 4 - 3 - 1 = 0.
    EXPECT_EQ(message(three, {0, 0, 1, 1}), "spline degree must be positive");
    // The degree is 6 - 2 - 1 = 3, which needs at least four control points.
    EXPECT_EQ(message({{0, 0, 1}, {1, 1, 1}}, {0, 0, 0, 1, 1, 1}),
              "spline does not have enough control points for the given polynomial degree");
}

namespace curves_test {

// Overrides a single overload; the other kinds fall through to the base's empty operations when
// visited through a visitor reference.
struct line_counter : geom::visitor {
    int lines = 0;
    void visit(geom::line&) override { ++lines; }
};

} // namespace curves_test

TEST(Curves, ClonesAreIndependentAndVisitorsDispatchByKind)
{
    geom::primitive_vector curves;
    // This reference remains usable after the later push_back calls, since the list holds pointers
    // and growth does not move the curves.
    geom::line& l = geom::append_new_line(curves);
    l.vertices = {{0, 0}, {1, 1}};
    l.double_columns[0x76786D70] = {1.5, 2.5};
    curves.push_back(new geom::line_3d({{0, 0, 0}}));
    curves.push_back(new geom::arc(0, 1, 0, 0, 1, false));
    curves.push_back(new geom::arc_3d(0, 1, 0, 0, 1, false, 0, 0));
    curves.push_back(new geom::elliptical_arc(0, 1, 0, 0, {1, 2, 3}, true));
    curves.push_back(new geom::spline({{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, {0, 0, 1, 2, 2}));

    // Copying the list clones each curve through new_clone, so the edits below must not show up in
    // the original's columns or vertices.
    geom::primitive_vector copy = curves;
    auto& copied = dynamic_cast<geom::line&>(copy[0]);
    EXPECT_EQ(copied.double_columns, l.double_columns);
    copied.double_columns[0x76786D70][0] = 9.0;
    copied.vertices[0].x = 7.0;
    EXPECT_DOUBLE_EQ(l.double_columns[0x76786D70][0], 1.5);
    EXPECT_DOUBLE_EQ(l.vertices[0].x, 0.0);

    curves_test::line_counter counter;
    geom::accept_all(curves, counter);
    // The list holds one curve of each kind. The 3-D polyline is not counted, because line_3d is a
    // separate class and not derived from line.
    EXPECT_EQ(counter.lines, 1);
}
