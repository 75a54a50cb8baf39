// Sections: the position at a KP on straight and arc sections in both KP directions against the
// circle's closed form, reversal, side codes, parallel copies, splitting and the 3-D chord
// queries. Expected values are hand geometry; the reasoning is beside each table.
#include "session/section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vexlo;

namespace section_edit_test {

constexpr double kPi = std::numbers::pi;

CSection make(double sx, double sy, double ex, double ey, double skp, double ekp, double radius = 0.0)
{
    CSection s;
    s.Set(sx, sy, 0.0, ex, ey, 0.0, skp, ekp, radius);
    return s;
}

TEST(SectionPointAtKp, StraightSectionsBothKpDirections)
{
    // North-running section (0, 0) to (0, 100). Increasing KPs 0..100: KP k lies at y = k and
    // the right is east. Decreasing KPs 100..0: KP k lies at y = 100 - k and, facing the
    // increasing KP (south), the right is west. Outside the KP range the line runs on.
    struct Case {
        double skp, ekp, kp, offset, x, y;
    };
    const Case cases[] = {
        {0, 100, 50, 10, 10, 50},   {0, 100, 50, -10, -10, 50}, {0, 100, -20, 0, 0, -20},
        {0, 100, 150, 5, 5, 150},   {0, 100, 100, 3, 3, 100},   {100, 0, 25, 0, 0, 75},
        {100, 0, 25, 10, -10, 75},  {100, 0, 120, 0, 0, -20},   {100, 0, -30, 2, -2, 130},
        {1000, 1200, 1100, 0, 0, 50}, // KP scale 2: 100 KP metres are 50 metres of line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "KPs " << c.skp << ".." << c.ekp << " kp " << c.kp << " offset " << c.offset);
        CSection s = make(0, 0, 0, 100, c.skp, c.ekp);
        double x = 0.0;
        double y = 0.0;
        double z = -1.0;
        s.GetPointAtKp(c.kp, c.offset, x, y, &z);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
        EXPECT_NEAR(z, 0.0, 1e-12);
    }
}

TEST(SectionPointAtKp, ArcsAgainstTheCircle)
{
    // Quarter circles of radius 100 from (0, 0) to (+-100, 100). Clockwise (radius +100): centre
    // (100, 0), the point at fraction F of the arc is at angle phi = F * 90 deg from the start:
    // (100 - rho cos phi, rho sin phi) with rho = 100 - offset for an offset to the right (the
    // centre side). Counter-clockwise (radius -100): centre (-100, 0), (-100 + rho cos phi,
    // rho sin phi), rho = 100 + offset. With decreasing KPs the fraction is counted from the
    // start still (F = (start KP - kp) / 100) and the right (facing increasing KP) swaps sides.
    struct Case {
        double radius;
        bool increasing;
    };
    for (const Case& c : {Case{100, true}, Case{-100, true}, Case{100, false}, Case{-100, false}}) {
        const double ex = c.radius > 0 ? 100 : -100;
        CSection arc = make(0, 0, ex, 100, c.increasing ? 0 : 100, c.increasing ? 100 : 0, c.radius);
        ASSERT_TRUE(arc.TreatedAsArc());
        for (double kp : {0.0, 12.5, 50.0, 87.5, 100.0}) {
            for (double offset : {0.0, 10.0, -10.0}) {
                SCOPED_TRACE(testing::Message() << "radius " << c.radius << (c.increasing ? " up" : " down") << " kp "
                                                << kp << " offset " << offset);
                const double f = c.increasing ? kp / 100.0 : (100.0 - kp) / 100.0;
                const double phi = f * kPi / 2.0;
                // Right of the travel from start to end: toward the centre for a clockwise arc.
                const double right = c.increasing ? offset : -offset;
                const double rho = c.radius > 0 ? 100.0 - right : 100.0 + right;
                const double want_x = c.radius > 0 ? 100.0 - rho * std::cos(phi) : -100.0 + rho * std::cos(phi);
                const double want_y = rho * std::sin(phi);
                double x = 0.0;
                double y = 0.0;
                arc.GetPointAtKp(kp, offset, x, y);
                EXPECT_NEAR(x, want_x, 1e-6);
                EXPECT_NEAR(y, want_y, 1e-6);
                // The evaluation of the point, a separate algorithm, gives back KP and offset.
                EXPECT_NEAR(arc.GetKpAt(x, y), kp, 1e-6);
                EXPECT_NEAR(arc.GetSignedOffset(x, y), offset, 1e-6);
            }
        }
    }
    // Outside the KP range the arc's end tangents carry on: the clockwise arc ends heading east
    // at (100, 100) and starts heading north at (0, 0); 20 KP metres are 0.2 of the arc length.
    CSection arc = make(0, 0, 100, 100, 0, 100, 100);
    const double run = 0.2 * 50.0 * kPi;
    double x = 0.0;
    double y = 0.0;
    arc.GetPointAtKp(120, 0, x, y);
    EXPECT_NEAR(x, 100 + run, 1e-9);
    EXPECT_NEAR(y, 100, 1e-9);
    arc.GetPointAtKp(120, 5, x, y); // right of east is south
    EXPECT_NEAR(y, 95, 1e-9);
    arc.GetPointAtKp(-20, 5, x, y);
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, -run, 1e-9);
}

TEST(SectionPointAtKp, DegenerateSections)
{
    // A point section gives its point, without offset.
    CSection point = make(3, 4, 3, 4, 7, 8);
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    point.GetPointAtKp(100, 50, x, y, &z);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
    // Its KP at a query is the start KP plus the along distance against the reference
    // direction, measured with the bearing from the query to the point: 10 m north of it,
    // with reference north, is 10 m "before" it.
    EXPECT_NEAR(point.Evaluate(3, 14, 0, 0).kp, -3.0, 1e-12);
    EXPECT_NEAR(point.Evaluate(3, 14, 0, 0).offset, 0.0, 1e-12);
    EXPECT_NEAR(point.Evaluate(13, 4, 0, 0).kp, 7.0, 1e-9); // abeam: along 0
    // Equal KPs: no fraction exists; every KP names the start, the offset lies right of it.
    CSection flat = make(0, 0, 0, 100, 5, 5);
    flat.GetPointAtKp(60, 10, x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
    // Heights run with the KP; past the end they keep rising.
    CSection slope;
    slope.Set(0, 0, 10, 0, 100, 20, 0, 100, 0);
    slope.GetPointAtKp(50, 0, x, y, &z);
    EXPECT_NEAR(z, 15, 1e-12);
    slope.GetPointAtKp(-50, 0, x, y, &z);
    EXPECT_NEAR(z, 5, 1e-12);
}

TEST(SectionQueries, HeightBearingToGoAndChordDistances)
{
    CSection s;
    s.Set(0, 0, 0, 0, 100, 10, 0, 100, 0);
    EXPECT_NEAR(s.GetHeightDifference(0, 50, 7), 2.0, 1e-12); // section height 5 at y = 50
    EXPECT_NEAR(s.GetHeightDifference(0, 150, 7), -3.0, 1e-12); // end height past the end
    EXPECT_NEAR(s.GetDistanceToGo(3, 30), 70.0, 1e-9);
    // On the section the way on is to the end; before it or past it, to the start.
    const double deg = 180.0 / kPi;
    EXPECT_NEAR(s.GetBearingToGo(10, 50), 360.0 + std::atan2(-10.0, 50.0) * deg, 1e-9);
    EXPECT_NEAR(s.GetBearingToGo(0, -10), 0.0, 1e-9);
    EXPECT_NEAR(s.GetBearingToGo(10, 150), 360.0 + std::atan2(-10.0, -150.0) * deg, 1e-9);

    // The 3-D chord from (0, 0, 0) to (0, 100, 10): a point beside it, past its end and before
    // its start, with the closest chord point (the parameter clamped to the ends).
    struct Case {
        double x, y, z, distance, cx, cy, cz;
    };
    // Beside: the foot lies at t = (P . E) / |E|^2 = 5070 / 10100 of the chord, and the distance
    // is |P x E| / |E| = |(-200, -50, 500)| / sqrt(10100).
    const Case cases[] = {
        {5, 50, 7, std::sqrt(292500.0 / 10100.0), 0, 5070.0 / 101.0, 507.0 / 101.0},
        {0, 130, 10, 30, 0, 100, 10},
        {3, -4, 0, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_NEAR(s.GetDistance3D(c.x, c.y, c.z), c.distance, 1e-9);
        double cx = 0.0;
        double cy = 0.0;
        double cz = 0.0;
        s.GetClosestPoint(c.x, c.y, c.z, cx, cy, cz);
        EXPECT_NEAR(cx, c.cx, 1e-9);
        EXPECT_NEAR(cy, c.cy, 1e-9);
        EXPECT_NEAR(cz, c.cz, 1e-9);
        EXPECT_NEAR(std::sqrt(std::pow(c.x - cx, 2) + std::pow(c.y - cy, 2) + std::pow(c.z - cz, 2)), c.distance, 1e-9);
    }
    CSection point = make(1, 1, 1, 1, 0, 1);
    EXPECT_NEAR(point.GetDistance3D(4, 5, 0), 5.0, 1e-12);
}

TEST(SectionSide, CompassSidesOfRunningDirections)
{
    // Sections running north, east, south and west from (0, 0); a point 10 m to the right and
    // one 10 m to the left of each. Right of north is east (1), left west (2); right of east is
    // south (4), left north (3); and so on round.
    struct Case {
        double ex, ey;
        int32_t right, left;
        double rx, ry; // a point 10 m to the right, at mid-section
    };
    const Case cases[] = {
        {0, 100, SIDE_EAST, SIDE_WEST, 10, 50},
        {100, 0, SIDE_SOUTH, SIDE_NORTH, 50, -10},
        {0, -100, SIDE_WEST, SIDE_EAST, -10, -50},
        {-100, 0, SIDE_NORTH, SIDE_SOUTH, -50, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.ex << "," << c.ey);
        CSection s = make(0, 0, c.ex, c.ey, 0, 100);
        EXPECT_EQ(s.GetSide(c.rx, c.ry), c.right);
        EXPECT_EQ(s.GetSide(c.ex / 2 - (c.rx - c.ex / 2), c.ey / 2 - (c.ry - c.ey / 2)), c.left);
        EXPECT_EQ(s.GetSide(c.ex / 2, c.ey / 2 + (c.ex != 0 ? 0.005 : 0)), SIDE_ON_LINE);
    }
    // A point section: the compass direction from it to the query.
    CSection point = make(0, 0, 0, 0, 0, 1);
    EXPECT_EQ(point.GetSide(0, 10), SIDE_NORTH);
    EXPECT_EQ(point.GetSide(10, 1), SIDE_EAST);
    EXPECT_EQ(point.GetSide(-1, -10), SIDE_SOUTH);
    EXPECT_EQ(point.GetSide(-10, 0), SIDE_WEST);
    EXPECT_EQ(point.GetSide(0.001, 0), SIDE_ON_LINE);
}

TEST(SectionReverse, SwapsEndsAttributesFlagsAndTurn)
{
    CSection arc;
    arc.Set(0, 0, 1, 100, 100, 2, 0, 100, 100);
    arc.flags = SECTION_EXTEND_START;
    arc.attributes = {{kAttrSos1, 1.0}, {kAttrEos1, 2.0}, {kAttrSos2, 5.0}};
    const double kp_before = arc.GetKpAt(20, 50);
    const double offset_before = arc.GetOffset(20, 50);
    const CSection original = arc;

    arc.Reverse();
    EXPECT_EQ(arc.start, original.end);
    EXPECT_EQ(arc.end, original.start);
    EXPECT_EQ(arc.geometry.radius, -100.0);
    EXPECT_EQ(arc.flags, SECTION_EXTEND_END);
    EXPECT_EQ(arc.Attribute(kAttrSos1), 2.0);
    EXPECT_EQ(arc.Attribute(kAttrEos1), 1.0);
    EXPECT_EQ(arc.attributes.count(kAttrSos2), 0u); // a lone start value moves to the end
    EXPECT_EQ(arc.Attribute(kAttrEos2), 5.0);
    // Same circle, same KPs at the same place; the cached query was refreshed, so its offset
    // now lies on the other hand.
    EXPECT_NEAR(arc.geometry.centre_x, 100.0, 1e-9);
    EXPECT_NEAR(arc.position.offset, -offset_before, 1e-9);
    EXPECT_NEAR(arc.GetKpAt(20, 50), kp_before, 1e-9);

    arc.Reverse();
    EXPECT_TRUE(arc.IsEqual(original));
    EXPECT_EQ(arc.attributes, original.attributes);

    // A section never queried stays unqueried, so two reversals give back an equal section.
    CSection fresh = make(0, 0, 0, 100, 0, 100);
    CSection twice = fresh;
    twice.Reverse();
    twice.Reverse();
    EXPECT_TRUE(twice.IsEqual(fresh));

    CSection point = make(5, 5, 5, 5, 0, 1);
    point.flags = SECTION_EXTEND_START;
    point.Reverse();
    EXPECT_EQ(point.flags, SECTION_EXTEND_START);
    EXPECT_EQ(point.start.kp, 0.0);
}

TEST(SectionOffsetCopy, StraightAndArcCopies)
{
    // Straight north section: right is east, ahead is north; mirrored both turn round.
    struct Case {
        double cross, along;
        bool mirrored;
        double sx, sy, ex, ey;
    };
    const Case cases[] = {
        {10, 5, false, 10, 5, 10, 105},
        {10, 5, true, -10, -5, -10, 95},
        {-3, 0, false, -3, 0, -3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cross << "," << c.along << (c.mirrored ? " mirrored" : ""));
        CSection source;
        source.Set(0, 0, 4, 0, 100, 4, 0, 100, 0);
        CSection copy = make(0, 0, 1, 1, 7, 9);
        copy.attributes = {{kAttrSos1, 3.0}};
        copy.MakeOffsetCopy(source, c.cross, c.along, c.mirrored);
        EXPECT_NEAR(copy.start.x, c.sx, 1e-12);
        EXPECT_NEAR(copy.start.y, c.sy, 1e-12);
        EXPECT_NEAR(copy.end.x, c.ex, 1e-12);
        EXPECT_NEAR(copy.end.y, c.ey, 1e-12);
        EXPECT_EQ(copy.start.z, 0.0);
        EXPECT_EQ(copy.start.kp, 7.0); // this section's KPs and attributes stay
        EXPECT_EQ(copy.end.kp, 9.0);
        EXPECT_EQ(copy.Attribute(kAttrSos1), 3.0);
        EXPECT_EQ(copy.geometry.radius, 0.0);
    }

    // Clockwise quarter circle, centre (100, 0), radius 100. A copy 10 m right (toward the
    // centre) and 10 m ahead keeps the centre: its ends lie sqrt(10^2 + 90^2) from it, the
    // start moved by 10 east (toward the centre) and 10 north (the start tangent).
    CSection arc = make(0, 0, 100, 100, 0, 100, 100);
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        CSection copy;
        copy.MakeOffsetCopy(arc, 10, 10, mirrored);
        const double rho = mirrored ? std::hypot(10.0, 110.0) : std::hypot(10.0, 90.0);
        EXPECT_NEAR(copy.geometry.radius, rho, 1e-9);
        EXPECT_NEAR(copy.geometry.centre_x, 100.0, 1e-9);
        EXPECT_NEAR(copy.geometry.centre_y, 0.0, 1e-9);
        EXPECT_NEAR(std::hypot(copy.start.x - 100, copy.start.y), rho, 1e-9);
        EXPECT_NEAR(std::hypot(copy.end.x - 100, copy.end.y), rho, 1e-9);
        EXPECT_NEAR(copy.start.x, mirrored ? -10 : 10, 1e-9);
        EXPECT_NEAR(copy.start.y, mirrored ? -10 : 10, 1e-9);
    }

    // A point section has no direction: the copy takes north (right is east) and stays finite.
    CSection copy;
    copy.MakeOffsetCopy(make(2, 2, 2, 2, 0, 1), 10, 0, false);
    EXPECT_NEAR(copy.start.x, 12, 1e-12);
    EXPECT_NEAR(copy.start.y, 2, 1e-12);
}

TEST(SectionSubdivide, PiecesOfStraightSectionsOnly)
{
    struct Case {
        double length, max_length;
        bool ok;
        size_t pieces;
    };
    const Case cases[] = {
        {100.000004, 25, true, 4}, // rounded to 100 first
        {100, 30, true, 4},        // pieces of 25
        {100, 90, true, 1},        // 90 / 100 > 0.8: kept whole
        {100, 0.05, true, 1},      // below 0.1: kept whole
        {0, 10, false, 0},
        {1e12, 0.1, false, 0}, // would be 1e13 pieces: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " by " << c.max_length);
        CSection s;
        s.Set(0, 0, 0, c.length * 0.6, c.length * 0.8, 10, 3, 3 + c.length, 0);
        std::vector<CSection> out(2);
        ASSERT_EQ(s.Subdivide(out, c.max_length), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out.size(), 2u); // untouched
            continue;
        }
        ASSERT_EQ(out.size(), c.pieces);
        if (c.pieces == 1) {
            EXPECT_TRUE(out[0].IsEqual(s));
            continue;
        }
        const double piece = std::round(c.length) / static_cast<double>(c.pieces);
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(out[i].geometry.horizontal_length, piece, 1e-9);
            EXPECT_NEAR(out[i].start.x, 0.6 * piece * static_cast<double>(i), 1e-9);
            EXPECT_NEAR(out[i].start.y, 0.8 * piece * static_cast<double>(i), 1e-9);
            EXPECT_NEAR(out[i].end.z, 10.0 * static_cast<double>(i + 1) / static_cast<double>(c.pieces), 1e-9);
            EXPECT_EQ(out[i].start.kp, 0.0);
            EXPECT_TRUE(out[i].attributes.empty());
            EXPECT_EQ(out[i].flags, 0);
        }
    }
    CSection arc = make(0, 0, 100, 100, 0, 100, 100);
    std::vector<CSection> out;
    ASSERT_TRUE(arc.Subdivide(out, 10));
    EXPECT_EQ(out.size(), 1u);
}

TEST(SectionDefinitions, PointByPointListsAndLines)
{
    std::vector<sSectionDef> list;
    AppendSectionDefPoint(list, 0, 0, 0, 0, 1, 10);
    AppendSectionDefArcPoint(list, 100, 0, 100, 0, 100, 2, 20);
    AppendSectionDefPoint(list, 100, 200, 0, 250, 3, 30);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].end_y, 100.0);
    EXPECT_EQ(list[0].end_kp, 100.0);
    EXPECT_EQ(list[0].attributes.at(kAttrEos1), 2.0);
    EXPECT_EQ(list[1].radius, 100.0);
    EXPECT_EQ(list[1].attributes.at(kAttrSos2), 20.0);
    EXPECT_EQ(list[1].attributes.at(kAttrEos2), 30.0);

    CSection built(list[1], true, false);
    EXPECT_EQ(built.flags, SECTION_EXTEND_START);
    const sSectionDef back = built.GetDefinition();
    EXPECT_EQ(back.start_y, 100.0);
    EXPECT_EQ(back.end_x, 100.0);
    EXPECT_EQ(back.radius, 100.0);
    EXPECT_EQ(back.end_kp, 250.0);
    EXPECT_EQ(back.attributes, list[1].attributes);
}

} // namespace section_edit_test
