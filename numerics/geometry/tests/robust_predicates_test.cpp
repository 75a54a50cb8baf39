// Orientation and in-circle signs on nearly degenerate inputs (points within an ulp of a line or
// a circle, far from the origin) against exact rational arithmetic: the table is written by
// tests/data/gen_oracles.py with Python's fractions module.
#include "numerics/geometry/robust_predicates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Vexlo::cg;

TEST(RobustPredicates, SignsMatchExactRationalArithmetic)
{
    std::ifstream file(std::string(VEXLO_TEST_DATA_DIR) + "/predicate_signs.txt");
    ASSERT_TRUE(file) << "oracle table missing";
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        double v[8] = {};
        int expected = 0;
        const int count = kind == "O" ? 6 : 8;
        for (int i = 0; i < count; ++i) {
            in >> v[i];
        }
        in >> expected;
        ASSERT_TRUE(in) << line;
        const int got = kind == "O" ? orientation_sign(v[0], v[1], v[2], v[3], v[4], v[5])
                                    : in_circle_sign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        EXPECT_EQ(got, expected) << line;
        ++cases;
    }
    EXPECT_EQ(cases, 600);
}

TEST(RobustPredicates, ExactZerosAndSymmetry)
{
    // Exactly collinear and exactly cocircular points far from the origin give 0; moving the
    // last point by one ulp decides the sign.
    const double big = 1e15;
    EXPECT_EQ(orientation_sign(big, big, big + 1, big + 1, big + 3, big + 3), 0);
    EXPECT_EQ(orientation_sign(0.5, 0.5, 12.0, 12.0, 24.0, std::nextafter(24.0, 30.0)), 1);
    EXPECT_EQ(orientation_sign(0.5, 0.5, 12.0, 12.0, 24.0, std::nextafter(24.0, 0.0)), -1);
    const double cx = 1e9;
    const double cy = -3e8;
    // Circle of radius 5 through Pythagorean points, counter-clockwise.
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, cy - 4), 0);
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, std::nextafter(cy - 4, cy)), 1);
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, std::nextafter(cy - 4, -1e9)), -1);
    // Clockwise order flips the sign.
    EXPECT_EQ(in_circle_sign(cx - 5, cy, cx, cy + 5, cx + 5, cy, cx, cy), -1);
}
